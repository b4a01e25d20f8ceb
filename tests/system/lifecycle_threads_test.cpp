// Concurrent first use, from 16 threads, of the context slot, of the life-cycle registry
// (registrations racing the dispatches, dynamic loads) and of the race-free creation the
// registry's manager uses. Run under TSan in the thread-sanitizer build.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "QALSysContext.h"
#include "QALSysLifeCycle.h"
#include "system/internal/PublishOnce.h"

namespace {

constexpr int kThreads = 16;

// Starts every thread's body at once.
template <class Body>
void RunTogether(Body body) {
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      body(i);
    });
  }
  for (std::thread& t : threads) t.join();
}

std::array<std::atomic<int>, kThreads> g_inits{};
std::array<std::atomic<int>, kThreads> g_finals{};
std::array<std::atomic<int>, kThreads> g_others{};

template <int N>
void Init(void*) {
  g_inits[N].fetch_add(1);
}
template <int N>
void State(int v) {
  (v == 0 ? g_finals : g_others)[N].fetch_add(1);
}

template <size_t... N>
constexpr std::array<std::pair<QALSysLifeCycleInitFunc, QALSysLifeCycleStateChangeFunc>, kThreads>
MakeCallbacks(std::index_sequence<N...>) {
  return {std::pair{&Init<N>, &State<N>}...};
}
constexpr auto kCallbacks = MakeCallbacks(std::make_index_sequence<kThreads>());

}  // namespace

TEST(QALSysContextThreads, FirstUseOfTheSlotFromSixteenThreads) {
  std::array<int, kThreads> contexts{};
  std::array<void*, kThreads> seen{};
  RunTogether([&](int i) {
    ASSERT_EQ(QALSysContextSetCurrentContext(&contexts[i]), 0);
    seen[i] = QALSysContextGetCurrentContext();
  });
  void* root = QALSysContextGetRootContext();
  int roots = 0;
  for (int i = 0; i < kThreads; ++i) {
    if (&contexts[i] == root) {
      ++roots;
      EXPECT_NE(seen[i], nullptr) << "the root's thread reads the last set";
    } else {
      EXPECT_EQ(seen[i], &contexts[i]) << "thread " << i << " reads its own context";
    }
  }
  EXPECT_EQ(roots, 1) << "exactly one of them became the root";
}

TEST(QALSysLifeCycleThreads, RegistrationsRacingTheDispatchesRunOnceEach) {
  constexpr int kPerThread = 20;
  std::atomic<int> dispatchedHere{0};
  RunTogether([&](int i) {
    for (int k = 0; k < kPerThread; ++k) {
      const unsigned short priority = k % 2 ? 0xA000 + static_cast<unsigned short>(k) : 0;
      ASSERT_EQ(QALSysLifeCycleGlobalFactoryPrivate(priority, kCallbacks[i].first,
                                                    kCallbacks[i].second, nullptr),
                0);
      if (k == kPerThread / 2 && i % 4 == 0 && QALSysLifeCycleDispatchInitialization() == 0)
        dispatchedHere.fetch_add(1);
      if (k == kPerThread / 2 && i % 4 == 1) QALSysLifeCycleDispatchStateChange(1);
      (void)QALSysContextGetCurrentContext();
    }
  });
  EXPECT_EQ(dispatchedHere.load(), 1) << "one initialise dispatch ran";
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(g_inits[i].load(), kPerThread) << "thread " << i;
  RunTogether([](int i) {
    if (i % 2) QALSysLifeCycleDispatchFinalization();
  });
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(g_finals[i].load(), kPerThread) << "thread " << i;
}

TEST(QALSysLifeCycleThreads, DynamicLoadsFromManyThreads) {
  ASSERT_EQ(QALSysLifeCycleDispatchInitialization(), 0);
  std::array<void*, kThreads> modules{};
  RunTogether([&](int i) {
    ASSERT_EQ(QALSysLifeCycleDynamicLoad(i % 2 ? "TstLifeA" : "TstLifeB", &modules[i]), 0);
    EXPECT_NE(QALSysLifeCycleDynamicGetFunction(modules[i], "TstLifeLetter"), nullptr);
    ASSERT_EQ(QALSysLifeCycleGlobalFactory(kCallbacks[i].first, kCallbacks[i].second, nullptr), 0);
  });
  std::set<void*> distinct(modules.begin(), modules.end());
  EXPECT_EQ(distinct.size(), 2u);
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(g_inits[i].load(), 1) << "thread " << i;
  QALSysLifeCycleDispatchFinalization();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(g_finals[i].load(), 1) << "thread " << i;
}

TEST(PublishOnce, OneObjectSurvivesSixteenCreators) {
  struct Counted {
    int value;
  };
  std::atomic<Counted*> slot{nullptr};
  std::atomic<int> made{0}, destroyed{0};
  std::array<Counted*, kThreads> got{};
  RunTogether([&](int i) {
    got[i] = vek::internal::PublishOnce(
        slot,
        [&] {
          made.fetch_add(1);
          return new Counted{i};
        },
        [&](Counted* c) {
          destroyed.fetch_add(1);
          delete c;
        });
  });
  for (Counted* c : got) EXPECT_EQ(c, slot.load());
  EXPECT_EQ(made.load() - destroyed.load(), 1);
  delete slot.load();
}
