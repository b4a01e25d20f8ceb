// VEKThreads: running, joining, ending and killing threads, status bits and return codes,
// the main-thread object, contexts handed to new threads, the per-thread locale, objects
// destroyed while their thread runs, and memory shortage. Each test runs in its own
// process; the cases that read the environment are in threads_env.cpp.
#include "VEKThreads.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "QALSysContext.h"
#include "VEKListThreads.h"
#include "platform/base.h"
#include "platform/sync.h"
#include "platform/threads.h"
#include "support/TestSupport.h"
#include "threads/ThreadTestSupport.h"
#include "threads/internal/CrtVersion.h"

using vektest::Gate;
using vektest::Until;

namespace {

// The bits of an object whose construction succeeded. The tests compare the whole status with this
// plus the bits they expect, so a stray extra bit fails them too.
constexpr uint32_t kBuilt = VEKThreads::kCreated | VEKThreads::kConstructed;

int32_t Returns42(void*) { return 42; }

// A loop that only a cancel ends. Its cancellation point is not a blocking call that the
// thread sanitizer intercepts: it loses track of a thread cancelled inside one of those.
[[noreturn]] void SpinUntilCancelled() {
  for (;;) {
    pthread_testcancel();
    std::this_thread::yield();
  }
}

// Waits for the gate given as argument, then returns 5.
int32_t WaitsForGate(void* gate) {
  static_cast<Gate*>(gate)->Wait();
  return 5;
}

// Records into a Probe what the thread sees.
struct Probe {
  std::atomic<VEKThreads*> current{nullptr};
  std::atomic<void*> context{nullptr};
  std::atomic<uint32_t> id{0};
  std::atomic<bool> ran{false};
  // Stays -1 until the thread has recorded something; then it is 1 for a locale of its own and 0
  // for the global one.
  std::atomic<int> perThreadLocale{-1};
};

int32_t Records(void* p) {
  auto* probe = static_cast<Probe*>(p);
  probe->current = VEKThreads::GetCurrentThread();
  probe->context = QALSysContextGetCurrentContext();
  probe->id = VEKThreads::GetCurrentThreadId();
  // A null argument only asks for the thread's locale and does not change it.
  probe->perThreadLocale = uselocale(nullptr) != LC_GLOBAL_LOCALE ? 1 : 0;
  // Set last, so whoever sees it true also sees the other fields filled in.
  probe->ran = true;
  return 0;
}

// Waits until every thread started since the count was taken has ended and dropped its
// thread object.
void UntilObjectCountIs(long count) {
  Until([&] { return vekplat::test::KernelObjectCount() == count; });
}

bool Listed(const VEKThreads* t) {
  // Nothing here holds the list still during the walk, so use it only while no other thread
  // creates or destroys objects.
  for (VEKListThreadsElem* e = GetFirstThreadsFromMainList(); e; e = e->GetNext())
    if (e->GetThread() == t) return true;
  return false;
}

}  // namespace

TEST(VEKThreads, RunJoinGivesTheFunctionsResult) {
  VEKThreads t("T", nullptr, 0, 0, 0);
  EXPECT_EQ(t.GetStatus(), kBuilt);
  EXPECT_EQ(t.GetThreadId(), 0u) << "no thread yet";
  EXPECT_EQ(t.GetThreadReturnCode(), 1) << "1 at construction";
  ASSERT_EQ(t.SetFunction(&Returns42, nullptr), 0);
  ASSERT_EQ(t.Run(), 0);
  EXPECT_NE(t.GetThreadId(), 0u) << "known once Run returns";
  EXPECT_NE(QALSysGetThreadHandle(t), nullptr);
  t.Join();
  EXPECT_EQ(t.GetThreadReturnCode(), 42);
  EXPECT_EQ(t.IsRunning(), 0);
  // The run bits are gone after the join, while the ended and join-requested bits stay.
  EXPECT_EQ(t.GetStatus(), kBuilt | VEKThreads::kEnded | VEKThreads::kJoinRequested);
  EXPECT_EQ(QALSysGetThreadHandle(t), nullptr) << "closed by Join";
}

TEST(VEKThreads, SecondRunIsRefusedWhileRunningAndChangesNothing) {
  Gate gate;
  VEKThreads t;
  t.SetFunction(&WaitsForGate, &gate);
  ASSERT_EQ(t.Run(), 0);
  // Run can return before the new thread has marked itself as running, so the status is read only
  // after this poll.
  Until([&] { return t.IsRunning() == 4; });
  const uint32_t running = t.GetStatus();
  EXPECT_EQ(running, kBuilt | VEKThreads::kRunning);
  EXPECT_EQ(t.GetThreadReturnCode(), 1) << "1 while running";
  // Run has three answers: 0 for started, 1 for refused, and -1 when the system can't create the
  // thread.
  EXPECT_EQ(t.Run(), 1);
  EXPECT_EQ(t.GetStatus(), running) << "a refused Run leaves the bits alone";
  gate.Open();
  t.Join();
  EXPECT_EQ(t.GetThreadReturnCode(), 5);
  EXPECT_EQ(t.GetStatus() & (VEKThreads::kRunRequested | VEKThreads::kRunning), 0u);
}

TEST(VEKThreads, RunAgainAfterJoinStartsANewThread) {
  Probe first, second;
  VEKThreads t;
  t.SetFunction(&Records, &first);
  ASSERT_EQ(t.Run(), 0);
  t.Join();
  ASSERT_TRUE(first.ran);
  t.SetFunction(&Records, &second);
  ASSERT_EQ(t.Run(), 0);
  // The first round left the join-requested bit set, and a Join that finds it returns at once. The
  // check of second.ran shows that the new Run made this Join wait again.
  t.Join();
  ASSERT_TRUE(second.ran);
  EXPECT_EQ(t.GetStatus(), kBuilt | VEKThreads::kEnded | VEKThreads::kJoinRequested);
  EXPECT_EQ(second.current.load(), &t);
}

// Join records the request even when there is no thread to wait for, and the second call leaves
// the status as it is.
TEST(VEKThreads, JoinWithoutThreadReturnsAndSecondJoinReturnsAtOnce) {
  VEKThreads t;
  t.Join();
  EXPECT_EQ(t.GetStatus(), kBuilt | VEKThreads::kJoinRequested);
  t.Join();
  EXPECT_EQ(t.GetStatus(), kBuilt | VEKThreads::kJoinRequested);
}

TEST(VEKThreads, TwoThreadsJoiningOneThreadBothReturn) {
  Gate gate;
  VEKThreads t;
  t.SetFunction(&WaitsForGate, &gate);
  ASSERT_EQ(t.Run(), 0);
  std::atomic<int> joined{0};
  std::thread a([&] {
    t.Join();
    ++joined;
  });
  std::thread b([&] {
    t.Join();
    ++joined;
  });
  // Opened without knowing whether either thread has reached its Join yet; both must return
  // whether they come before or after the end of the thread.
  gate.Open();
  a.join();
  b.join();
  EXPECT_EQ(joined.load(), 2);
  EXPECT_EQ(t.GetThreadReturnCode(), 5);
}

TEST(VEKThreads, NoFunctionGivesZero) {
  VEKThreads t;
  ASSERT_EQ(t.Run(), 0);
  t.Join();
  // The code is 1 from construction on, so 0 shows that the thread ran and stored a result.
  EXPECT_EQ(t.GetThreadReturnCode(), 0);
}

TEST(VEKThreads, ThreadFindsItsOwnObjectAndTheMainThreadIsListed) {
  Probe probe;
  VEKThreads t;
  t.SetFunction(&Records, &probe);
  ASSERT_EQ(t.Run(), 0);
  t.Join();
  EXPECT_EQ(probe.current.load(), &t);
  EXPECT_EQ(probe.id.load(), t.GetThreadId());

  VEKThreads* main = VEKThreads::GetMainThread();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(VEKThreads::GetMainThread(), main) << "made once";
  EXPECT_EQ(VEKThreads::GetCurrentThread(), main) << "this thread built the first object";
  EXPECT_EQ(main->IsRunning(), 4);
  EXPECT_EQ(main->GetThreadId(), VEKThreads::GetCurrentThreadId());
  EXPECT_EQ(GetFirstThreadsFromMainList()->GetThread(), main) << "listed before the first object";
  EXPECT_TRUE(Listed(&t));

  // Starts as a non-null pointer so that the null expected below can only come from the other
  // thread's call.
  VEKThreads* fromOther = &t;
  std::thread other([&] { fromOther = VEKThreads::GetCurrentThread(); });
  other.join();
  EXPECT_EQ(fromOther, nullptr) << "a thread without object";
}

// Here the main-thread object is itself the first one built. Its construction must not set off the
// making of another, so the list has one element.
TEST(VEKThreads, MainThreadMadeOnceWhenItIsTheFirstConstruction) {
  VEKThreads* main = VEKThreads::GetMainThread();
  ASSERT_NE(main, nullptr);
  int mains = 0;
  for (VEKListThreadsElem* e = GetFirstThreadsFromMainList(); e; e = e->GetNext()) ++mains;
  EXPECT_EQ(mains, 1);
  EXPECT_EQ(VEKThreads::GetCurrentThread(), main);
}

TEST(VEKThreads, ConcurrentFirstUsersShareOneMainThread) {
  std::vector<std::thread> threads;
  std::atomic<VEKThreads*> seen[8] = {};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      // Odd threads reach the main-thread object by constructing an object of their own, even ones
      // by asking for it directly. Both ways race to create it.
      if (i % 2) {
        VEKThreads t;
        (void)t;
      }
      seen[i] = VEKThreads::GetMainThread();
    });
  for (auto& th : threads) th.join();
  for (auto& s : seen) EXPECT_EQ(s.load(), seen[0].load());
  int mains = 0;
  for (VEKListThreadsElem* e = GetFirstThreadsFromMainList(); e; e = e->GetNext()) ++mains;
  EXPECT_EQ(mains, 1) << "the main-thread object alone is left";
}

TEST(VEKThreads, AlreadyRunningStandsForTheCallingThread) {
  // Makes the main-thread object on this thread first. Otherwise the adopted object would be the
  // first construction, and the main-thread object would be made on the other thread.
  VEKThreads::GetMainThread();
  std::string out;
  uint32_t status = 0, id = 0;
  VEKThreads* found = nullptr;
  void* self = nullptr;
  std::thread other([&] {
    vektest::CaptureStdout capture;
    VEKThreads adopted("A", nullptr, 0, 0, 1);
    out = capture.Finish();
    status = adopted.GetStatus();
    id = adopted.GetThreadId();
    found = VEKThreads::GetCurrentThread();
    // Kept for comparison only: the object ends with the lambda, so the pointer must not be
    // followed after the join.
    self = &adopted;
  });
  other.join();
  EXPECT_EQ(out,
            " Argument IThreadAlreadyRunning in VEKThreads constructor should never be used ! "
            "Please contact VEKThreads responsible.\n");
  EXPECT_EQ(status, kBuilt | VEKThreads::kRunning);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(found, self);
}

TEST(VEKThreads, CompareThreadId) {
  const uint32_t a = 7, b = 7, c = 8;
  EXPECT_EQ(VEKThreads::CompareThreadId(a, b), 1);
  EXPECT_EQ(VEKThreads::CompareThreadId(a, c), 0);
}

TEST(VEKThreads, NewThreadInheritsTheCreatorsContext) {
  // Only the addresses matter. The test thread holds root and the creator holds mine, so a new
  // thread that took its context from anywhere but its creator would fail the comparison.
  static int root, mine;
  ASSERT_EQ(QALSysContextSetCurrentContext(&root), 0);
  Probe probe;
  // A creator whose own context is not the root: the new thread reads the creator's.
  std::thread creator([&] {
    QALSysContextSetCurrentContext(&mine);
    VEKThreads t;
    t.SetFunction(&Records, &probe);
    ASSERT_EQ(t.Run(), 0);
    t.Join();
  });
  creator.join();
  ASSERT_TRUE(probe.ran);
  EXPECT_EQ(probe.context.load(), &mine);
}

TEST(VEKThreads, ThreadFunctionRunsWithAPerThreadLocale) {
  Probe probe;
  VEKThreads t;
  t.SetFunction(&Records, &probe);
  ASSERT_EQ(t.Run(), 0);
  t.Join();
  EXPECT_EQ(probe.perThreadLocale.load(), 1) << "switched on by the sibling library";
  EXPECT_EQ(uselocale(nullptr), LC_GLOBAL_LOCALE) << "only the thread's";
}

// Each number has its own lower limit instead of the version being compared from left to right. So
// 10.0.19041.1 fails because revision 1 is below 9, although its build is above 10586.
TEST(VEKThreads, RuntimeVersionTestComparesTheNumbersSeparately) {
  struct Row {
    uint16_t version[4];
    bool passes;
  } rows[] = {
      {{10, 0, 10586, 9}, true},      // the first runtime with per-thread locales
      {{10, 0, 22621, 3527}, true},   // what the platform reports
      {{11, 0, 10586, 9}, true},      // a later major version
      {{9, 9, 60000, 60000}, false},  // an older major version
      {{10, 0, 10585, 9}, false},     // an older build
      {{10, 0, 10586, 8}, false},     // an older revision
      {{10, 0, 19041, 1}, false},     // a later build with a smaller revision
  };
  for (const Row& r : rows)
    EXPECT_EQ(vek::internal::CrtHasPerThreadLocale(r.version), r.passes)
        << r.version[0] << "." << r.version[1] << "." << r.version[2] << "." << r.version[3];
  uint16_t here[4];
  vekplat::GetCrtFileVersion(here);
  EXPECT_TRUE(vek::internal::CrtHasPerThreadLocale(here));
}

TEST(VEKThreads, EndOnTheThreadItselfEndsItWithTheCode) {
  struct Self {
    VEKThreads thread;
    std::atomic<bool> after{false};
  } self;
  self.thread.SetFunction(
      [](void* p) -> int32_t {
        auto* s = static_cast<Self*>(p);
        // End does not return on the thread it ends, so the code is 7 and the 3 below is never
        // given back.
        s->thread.End(7);
        s->after = true;  // not reached
        return 3;
      },
      &self);
  ASSERT_EQ(self.thread.Run(), 0);
  self.thread.Join();
  EXPECT_FALSE(self.after.load());
  EXPECT_EQ(self.thread.GetThreadReturnCode(), 7);
  EXPECT_EQ(self.thread.GetStatus(), kBuilt | VEKThreads::kEnded | VEKThreads::kJoinRequested);
}

TEST(VEKThreads, KilledThreadStopsAndKeepsItsCode) {
  struct Sleeper {
    std::atomic<bool> started{false};
    std::atomic<bool> unwound{false};
  } sleeper;
  // Counted before the thread starts, so that returning to this number means that the killed
  // thread's object has been released.
  const long objects = vekplat::test::KernelObjectCount();
  VEKThreads t;
  t.SetFunction(
      [](void* p) -> int32_t {
        auto* s = static_cast<Sleeper*>(p);
        // Its destructor runs when the cancel unwinds the thread's stack, which tells the test
        // that the thread has really stopped.
        struct Mark {
          std::atomic<bool>& flag;
          ~Mark() { flag = true; }
        } mark{s->unwound};
        // Set after the mark exists; a kill before that would leave no destructor to report the
        // unwinding, and the poll for it would not end.
        s->started = true;
        SpinUntilCancelled();
      },
      &sleeper);
  ASSERT_EQ(t.Run(), 0);
  Until([&] { return sleeper.started.load(); });
  const uint32_t id = t.GetThreadId();
  t.Kill(9);
  EXPECT_EQ(t.GetStatus(), kBuilt | VEKThreads::kEnded);
  EXPECT_EQ(QALSysGetThreadHandle(t), nullptr) << "Kill closes the handle";
  // Kill changes the object's status before it returns, but the thread itself may stop a little
  // later, so its end is polled for.
  Until([&] { return sleeper.unwound.load(); });
  UntilObjectCountIs(objects);
  // Once the thread's object is gone its id, saved before the kill, no longer opens anything.
  EXPECT_EQ(vekplat::OpenThread(vekplat::THREAD_TERMINATE, FALSE, id), nullptr);
  EXPECT_EQ(t.GetThreadReturnCode(), 1) << "Kill stores no code";
  t.Kill(10);  // no longer running: nothing
  EXPECT_EQ(t.GetStatus(), kBuilt | VEKThreads::kEnded);
}

TEST(VEKThreads, EndFromAnotherThreadStopsItWithTheCode) {
  std::atomic<bool> started{false};
  VEKThreads t;
  t.SetFunction(
      [](void* p) -> int32_t {
        static_cast<std::atomic<bool>*>(p)->store(true);
        SpinUntilCancelled();
      },
      &started);
  ASSERT_EQ(t.Run(), 0);
  Until([&] { return started.load(); });
  // The test's own handle stays valid whatever End does with the object's, so the system's exit
  // code can be compared with the one the object stores.
  HANDLE h = vekplat::DuplicateHandle(QALSysGetThreadHandle(t));
  t.End(11);
  EXPECT_EQ(t.GetThreadReturnCode(), 11);
  ASSERT_EQ(vekplat::WaitForSingleObject(h, vekplat::INFINITE), vekplat::WAIT_OBJECT_0);
  uint32_t code = 0;
  ASSERT_TRUE(vekplat::GetExitCodeThread(h, &code));
  EXPECT_EQ(code, 11u);
  vekplat::CloseHandle(h);
  t.Join();
}

// No function is set: an overridden Begin takes the place of the one that would call it.
TEST(VEKThreads, DerivedBeginIsTheThreadBody) {
  class Worker : public VEKThreads {
   public:
    int32_t Begin(void*) override { return 9; }
  } w;
  ASSERT_EQ(w.Run(), 0);
  w.Join();
  EXPECT_EQ(w.GetThreadReturnCode(), 9);
}

TEST(VEKThreads, DestroyedWhileRunningDetachesTheThread) {
  // The thread keeps running on its own and ends without touching the object.
  constexpr int kObjects = 32;
  Gate gate;
  std::atomic<int> finished{0};
  struct Arg {
    Gate* gate;
    std::atomic<int>* finished;
  } arg{&gate, &finished};
  const long objects = vekplat::test::KernelObjectCount();
  for (int i = 0; i < kObjects; ++i) {
    auto* t = new VEKThreads;
    t->SetFunction(
        [](void* p) -> int32_t {
          auto* a = static_cast<Arg*>(p);
          a->gate->Wait();
          a->finished->fetch_add(1);
          return 0;
        },
        &arg);
    ASSERT_EQ(t->Run(), 0);
    // An object deleted before its thread enters the body may never have its function called. Only
    // the odd half is sure to run it, so the checks below ask for at least 16 of 32.
    if (i % 2) Until([&] { return t->IsRunning() == 4; });  // half of them inside the body
    delete t;
  }
  EXPECT_EQ(GetFirstThreadsFromMainList()->GetNext(), nullptr) << "only the main thread left";
  gate.Open();
  Until([&] { return finished.load() >= kObjects / 2; });
  // The detached threads use the gate, the counter and arg on this stack, so the test must not
  // return before they have all ended.
  UntilObjectCountIs(objects);
  EXPECT_GE(finished.load(), kObjects / 2);
}

TEST(VEKThreads, HostClassEndsItsThreadInItsDestructor) {
  // The members of a host class go with its own destructor: it joins its thread there.
  struct Shared {
    Gate inBegin, release;
    std::atomic<bool> returned{false};
  } shared;
  class Worker : public VEKThreads {
   public:
    explicit Worker(Shared& s) : m_s(s) {}
    // Joining in the base destructor would be too late: by then m_s and the overridden Begin no
    // longer belong to a live Worker, and the base only detaches the thread.
    ~Worker() override { Join(); }
    int32_t Begin(void*) override {
      m_s.inBegin.Open();
      m_s.release.Wait();
      m_s.returned = true;
      return 0;
    }

   private:
    Shared& m_s;
  };
  auto* w = new Worker(shared);
  ASSERT_EQ(w->Run(), 0);
  // The deletion has to start while the thread is inside Begin, held there by the second gate.
  shared.inBegin.Wait();
  std::atomic<bool> deleted{false};
  std::thread deleter([&] {
    delete w;
    EXPECT_TRUE(shared.returned.load()) << "the destructor returned before Begin";
    deleted = true;
  });
  shared.release.Open();
  deleter.join();
  EXPECT_TRUE(deleted.load());
}

TEST(VEKThreads, ThreadMayDestroyItsOwnObject) {
  struct Arg {
    VEKThreads* self;
    Gate go;
    std::atomic<bool> done{false};
  } arg;
  const long objects = vekplat::test::KernelObjectCount();
  arg.self = new VEKThreads;
  arg.self->SetFunction(
      [](void* p) -> int32_t {
        auto* a = static_cast<Arg*>(p);
        // Holds the thread until Run has returned on the test thread, which is still working on
        // the object until then.
        a->go.Wait();
        // From here on only the argument struct may be used, not the object. With the object gone
        // there is nothing to join, so the test polls the flag and the kernel object count.
        delete a->self;
        a->done = true;
        return 0;
      },
      &arg);
  ASSERT_EQ(arg.self->Run(), 0);
  arg.go.Open();
  Until([&] { return arg.done.load(); });
  UntilObjectCountIs(objects);
  EXPECT_EQ(GetFirstThreadsFromMainList()->GetNext(), nullptr) << "only the main thread left";
}

TEST(VEKThreads, ThreadListUnderConcurrentCreationAndEnding) {
  constexpr int kWorkers = 8;
  constexpr int kRounds = 200;
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  // Ties the main-thread object to this thread before the others start. Made by the finder, it
  // would be the finder's own object and the null check there would fail.
  VEKThreads::GetMainThread();  // this thread's
  std::thread finder([&] {
    while (!stop.load()) {
      // The look-up goes on while the workers add and remove 1600 objects in all, 8 times 200.
      if (VEKThreads::GetCurrentThread() != nullptr) ++wrong;  // the finder has no object
      VEKThreads::GetMainThread()->GetThreadId();
    }
  });
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        Probe probe;
        VEKThreads t;
        t.SetFunction(&Records, &probe);
        if (t.Run() != 0) ++wrong;
        t.Join();
        // Every new thread must find exactly the object that started it, even while neighbouring
        // elements come and go.
        if (probe.current.load() != &t) ++wrong;
      }
    });
  for (auto& w : workers) w.join();
  stop = true;
  finder.join();
  EXPECT_EQ(wrong.load(), 0);
  int listed = 0;
  for (VEKListThreadsElem* e = GetFirstThreadsFromMainList(); e; e = e->GetNext()) ++listed;
  EXPECT_EQ(listed, 1) << "only the main-thread object is left";
}

TEST(VEKThreads, FailedThreadCreationLeavesTheObjectAbleToRun) {
  VEKThreads t;
  t.SetFunction(&Returns42);
  // Affects one creation only, so the second Run on the same object goes through.
  vekplat::test::FailNextThreadCreation();
  EXPECT_EQ(t.Run(), -1);
  EXPECT_EQ(t.GetStatus(), kBuilt) << "not requested to run any more";
  EXPECT_EQ(QALSysGetThreadHandle(t), nullptr);
  ASSERT_EQ(t.Run(), 0);
  t.Join();
  EXPECT_EQ(t.GetThreadReturnCode(), 42);
}

TEST(VEKThreads, WithoutStateEveryOperationAnswersAsMissing) {
  // Made beforehand so that the allocations counted below are those of the tested object alone.
  VEKThreads::GetMainThread();
  // The state and its mutex are the object's allocations; either failing leaves no state.
  for (long n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    vekplat::test::FailNthAllocation(n);
    VEKThreads t;
    // Switched off right after the construction, so the expectations run with memory available.
    vekplat::test::FailNthAllocation(0);
    EXPECT_EQ(t.Run(), 1);
    EXPECT_EQ(t.Begin(nullptr), -1);
    EXPECT_EQ(t.SetFunction(&Returns42), -1);
    EXPECT_EQ(t.SetFunction(&Returns42, nullptr), -1);
    // Differs from the 0 of a healthy object that has no thread yet.
    EXPECT_EQ(t.GetThreadId(), 0xFFFFFFFFu);
    EXPECT_EQ(t.GetStatus(), 0u);
    EXPECT_EQ(t.IsRunning(), 0);
    EXPECT_EQ(t.GetThreadReturnCode(), 1);
    EXPECT_EQ(QALSysGetThreadHandle(t), nullptr);
    // These calls have no result to check; they only have to return without the state.
    t.Join();
    t.End(1);
    t.Kill(1);
    char msg[] = "m";
    t.EmitTrace(msg);
    EXPECT_FALSE(Listed(&t));
  }
  vekplat::test::FailNthAllocation(3);
  VEKThreads listedless;  // the list element fails: a working object that is not listed
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(listedless.GetStatus(), kBuilt);
  EXPECT_FALSE(Listed(&listedless));
  listedless.SetFunction(&Returns42);
  ASSERT_EQ(listedless.Run(), 0);
  listedless.Join();
  EXPECT_EQ(listedless.GetThreadReturnCode(), 42);
}

TEST(VEKThreads, MainThreadObjectWithoutMemoryIsTriedAgain) {
  VEKThreads* main = nullptr;
  // Lets a later allocation fail on each pass until an object comes back. A failed attempt must
  // leave nothing that blocks the next one, and the limit of 20 ends the loop if none succeeds.
  for (long n = 1; !main; ++n) {
    vekplat::test::FailNthAllocation(n);
    main = VEKThreads::GetMainThread();
    vekplat::test::FailNthAllocation(0);
    ASSERT_LT(n, 20);
  }
  EXPECT_EQ(VEKThreads::GetMainThread(), main);
  EXPECT_EQ(VEKThreads::GetCurrentThread(), main);
  EXPECT_EQ(GetFirstThreadsFromMainList()->GetNext(), nullptr) << "made once";
}

TEST(VEKSysCallOnFirstThread, RunsAtTheFirstConstructionInOrder) {
  // Static because the registered functions are lambdas without captures, which can't reach a
  // local variable.
  static std::vector<int> calls;
  EXPECT_EQ(VEKSysCallOnFirstThread(nullptr), E_FAIL);
  for (int i = 0; i < 25; ++i)  // past two steps of the table
    ASSERT_EQ(VEKSysCallOnFirstThread([] { calls.push_back(static_cast<int>(calls.size())); }),
              S_OK);
  ASSERT_EQ(VEKSysCallOnFirstThread([] {
              calls.push_back(100);
              // registered during the run: runs in this run too
              VEKSysCallOnFirstThread([] { calls.push_back(200); });
            }),
            S_OK);
  // Registering alone runs nothing while no object has been built.
  EXPECT_TRUE(calls.empty());
  {
    VEKThreads first;
  }
  // 25 functions from the loop, the one that pushes 100, and the one it registers itself. Each of
  // the first 25 pushes the size it finds, so they read 0 to 24.
  ASSERT_EQ(calls.size(), 27u);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(calls[i], i);
  EXPECT_EQ(calls[25], 100);
  EXPECT_EQ(calls[26], 200);
  VEKThreads second;
  EXPECT_EQ(calls.size(), 27u) << "only the first construction";
  // After the first construction there is no later run to wait for, so the function is called
  // during its registration.
  ASSERT_EQ(VEKSysCallOnFirstThread([] { calls.push_back(300); }), S_OK);
  EXPECT_EQ(calls.back(), 300) << "called at once";
}

TEST(VEKSysCallOnFirstThread, TableThatCannotGrowRefusesTheFunction) {
  static int calls = 0;
  for (int i = 0; i < 10; ++i) ASSERT_EQ(VEKSysCallOnFirstThread([] { ++calls; }), S_OK);
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(VEKSysCallOnFirstThread([] { calls += 100; }), E_OUTOFMEMORY) << "the 11th grows";
  vekplat::test::FailNthAllocation(0);
  ASSERT_EQ(VEKSysCallOnFirstThread([] { calls += 1000; }), S_OK);
  VEKThreads first;
  // Ten times 1 plus 1000. The missing 100 shows that the refused function was not kept, and the
  // 1000 that the table could still grow afterwards.
  EXPECT_EQ(calls, 1010);
}

// With multithreading allowed the number is the one the standard library reports for the machine.
TEST(VEKThreads, ProcessorsNumberWhenMultithreadingIsAllowed) {
  EXPECT_EQ(VEKThreads::IsMultiThreadingAllowed(), -1) << "variable not set";
  EXPECT_EQ(VEKThreads::GetProcessorsNumber(),
            static_cast<int>(std::thread::hardware_concurrency()));
}
