// Per-thread contexts: the root context, the last-set context, threads that never set one,
// and freeing the slot. Each test runs in its own process.
#include <gtest/gtest.h>

#include <thread>

#include "QALSysContext.h"
#include "QALSysLifeCycle.h"

namespace {

// Only the addresses count: three distinct non-null pointers that stand for contexts.
int X, Y, Z;

// Runs f on a new thread and joins it before returning, so f may capture the caller's locals by
// reference and the caller can read what f wrote.
template <class F>
void OnThread(F f) {
  std::thread t(f);
  t.join();
}

}  // namespace

TEST(QALSysContext, ThreadThatSetNothingReadsTheRoot) {
  // Holds only while nothing in the process has set a context: the root is written once, and no
  // call in these tests takes it back.
  EXPECT_EQ(QALSysContextGetCurrentContext(), nullptr) << "no root yet";
  EXPECT_EQ(QALSysContextGetRootContext(), nullptr);
  ASSERT_EQ(QALSysContextSetCurrentContext(&X), 0);
  EXPECT_EQ(QALSysContextGetRootContext(), &X);
  void* seen = nullptr;
  OnThread([&] { seen = QALSysContextGetCurrentContext(); });
  EXPECT_EQ(seen, &X);
}

TEST(QALSysContext, SlotHoldingTheRootReadsTheLastSet) {
  // The main thread's slot now holds X, which is also the root. Such a slot counts as having no
  // choice of its own, so the read below follows the set made on another thread and gives Y.
  ASSERT_EQ(QALSysContextSetCurrentContext(&X), 0);  // the root
  OnThread([] { ASSERT_EQ(QALSysContextSetCurrentContext(&Y), 0); });
  EXPECT_EQ(QALSysContextGetCurrentContext(), &Y) << "this slot holds the root X";
  EXPECT_EQ(QALSysContextGetRootContext(), &X);
  void* own = nullptr;
  OnThread([&] {
    QALSysContextSetCurrentContext(&Z);
    own = QALSysContextGetCurrentContext();
  });
  EXPECT_EQ(own, &Z) << "a context other than the root is the thread's own";
  EXPECT_EQ(QALSysContextGetCurrentContext(), &Z) << "Z is the last set now";
}

TEST(QALSysContext, NullNeverBecomesTheRoot) {
  ASSERT_EQ(QALSysContextSetCurrentContext(nullptr), 0);
  EXPECT_EQ(QALSysContextGetRootContext(), nullptr);
  ASSERT_EQ(QALSysContextSetCurrentContext(&Y), 0);
  EXPECT_EQ(QALSysContextGetRootContext(), &Y);
  ASSERT_EQ(QALSysContextSetCurrentContext(&Z), 0);
  EXPECT_EQ(QALSysContextGetRootContext(), &Y) << "written once";
  // Clears this thread's slot only. The read then gives the root Y, not Z, although Z was set
  // after it.
  ASSERT_EQ(QALSysContextSetCurrentContext(nullptr), 0);
  EXPECT_EQ(QALSysContextGetCurrentContext(), &Y) << "a null slot reads the root";
}

TEST(QALSysContext, FreeingTheSlotForgetsEveryThreadsContext) {
  EXPECT_EQ(QALSysContextFinalize(), -1) << "no slot yet";
  EXPECT_EQ(QALSysContextInitialize(), 0);
  EXPECT_EQ(QALSysContextInitialize(), 0) << "already there";
  ASSERT_EQ(QALSysContextSetCurrentContext(&X), 0);
  ASSERT_EQ(QALSysContextSetCurrentContext(&Z), 0);
  EXPECT_EQ(QALSysContextGetCurrentContext(), &Z);
  // Finalising drops the slot but not the root: Z was read just before, and X is read afterwards.
  EXPECT_EQ(QALSysContextFinalize(), 0);
  EXPECT_EQ(QALSysContextGetCurrentContext(), &X) << "without a slot: the root";
  EXPECT_EQ(QALSysContextFinalize(), -1);
  EXPECT_EQ(QALSysContextInitialize(), 0);
  EXPECT_EQ(QALSysContextGetCurrentContext(), &X) << "a new slot starts empty";
  ASSERT_EQ(QALSysContextSetCurrentContext(&Y), 0) << "setting makes a slot when needed";
  EXPECT_EQ(QALSysContextGetCurrentContext(), &Y);
}

// The contexts are the library's registration with priority 0xA001: the initialise
// dispatch makes the slot and finalisation frees it.
TEST(QALSysContext, LifeCycleMakesAndFreesTheSlot) {
  ASSERT_EQ(QALSysLifeCycleDispatchInitialization(), 0);
  EXPECT_EQ(QALSysContextFinalize(), 0) << "the dispatch made the slot";
  // The check above freed the slot, so it is made again to give the finalisation dispatch
  // something to free.
  EXPECT_EQ(QALSysContextInitialize(), 0);
  QALSysLifeCycleDispatchFinalization();
  EXPECT_EQ(QALSysContextFinalize(), -1) << "finalisation freed it";
}
