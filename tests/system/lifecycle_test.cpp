// The life-cycle registry without modules: priority order and ties, registration order,
// finalisation in reverse, once-only dispatches, registrations made late or during a
// dispatch, the one-registration finalise, the state-change and system-call dispatches.
// Each test runs in its own process, so each starts before the initialise dispatch (the
// library's own registration with priority 0xA001 is always there and writes nothing).
#include <gtest/gtest.h>

#include "LifeCycleSupport.h"
#include "QALSysLifeCycle.h"
#include "platform/base.h"

using lifetest::Register;
using lifetest::TakeLog;

TEST(QALSysLifeCycle, PrioritiesFirstThenRegistrationOrderAndTheReverseAtTheEnd) {
  Register(0, "A00A", 0xA00A);
  Register(1, "A001", 0xA001);
  Register(2, "A002", 0xA002);
  Register(3, "A", 0);
  Register(4, "B", 0x9FFF);  // below 0xA000: ordinary
  EXPECT_EQ(TakeLog(), "") << "nothing runs before the dispatch";
  EXPECT_EQ(QALSysLifeCycleDispatchInitialization(), 0);
  EXPECT_EQ(TakeLog(), "A001.init A002.init A00A.init A.init B.init");
  QALSysLifeCycleDispatchFinalization();
  EXPECT_EQ(TakeLog(), "B.state0 A.state0 A00A.state0 A002.state0 A001.state0");
}

TEST(QALSysLifeCycle, EqualPrioritiesKeepRegistrationOrder) {
  struct Row {
    const char* name;
    unsigned short priority;
  } rows[] = {
      {"X1", 0xA003}, {"Y", 0xA007}, {"X2", 0xA003}, {"Z", 0xA000}, {"X3", 0xA003}, {"W", 0xFFFF},
  };
  int n = 0;
  for (const Row& row : rows) Register(n++, row.name, row.priority);
  ASSERT_EQ(QALSysLifeCycleDispatchInitialization(), 0);
  EXPECT_EQ(TakeLog(), "Z.init X1.init X2.init X3.init Y.init W.init");
}

TEST(QALSysLifeCycle, InitialiseDispatchRunsOnceEvenAfterFinalisation) {
  Register(0, "A", 0);
  EXPECT_EQ(QALSysLifeCycleDispatchInitialization(), 0);
  EXPECT_EQ(QALSysLifeCycleDispatchInitialization(), -1);
  EXPECT_EQ(QALSysLifeCycleDispatchInitializationEx(&lifetest::g_context), -1);
  EXPECT_EQ(TakeLog(), "A.init");
  QALSysLifeCycleDispatchFinalization();
  QALSysLifeCycleDispatchFinalization();
  EXPECT_EQ(TakeLog(), "A.state0") << "the second finalisation calls nothing";
  EXPECT_EQ(QALSysLifeCycleDispatchInitialization(), -1);
  EXPECT_EQ(TakeLog(), "");
}

TEST(QALSysLifeCycle, LateRegistrationIsInitialisedAtOnceAndOnlyThen) {
  ASSERT_EQ(QALSysLifeCycleDispatchInitializationEx(&lifetest::g_context), 0);
  QALSysLifeCycleStruct* late = Register(0, "Late", 0);
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(TakeLog(), "Late.init");
  EXPECT_EQ(lifetest::g_contexts[0], &lifetest::g_context) << "with the dispatch's context";
  EXPECT_EQ(late->init, nullptr) << "cleared once called";
  Register(1, "LatePriority", 0xA003);
  EXPECT_EQ(TakeLog(), "LatePriority.init");
  QALSysLifeCycleDispatchFinalization();
  EXPECT_EQ(TakeLog(), "Late.state0 LatePriority.state0");
  // After finalisation registrations are still taken and initialised at once.
  Register(2, "AfterEnd", 0);
  EXPECT_EQ(TakeLog(), "AfterEnd.init");
}

TEST(QALSysLifeCycle, ContextGoesToEveryInitCallback) {
  Register(0, "A", 0);
  Register(1, "P", 0xA004);
  int context = 0;
  ASSERT_EQ(QALSysLifeCycleDispatchInitializationEx(&context), 0);
  EXPECT_EQ(lifetest::g_contexts[0], &context);
  EXPECT_EQ(lifetest::g_contexts[1], &context);
  ASSERT_NE(Register(2, "B", 0), nullptr);
  EXPECT_EQ(lifetest::g_contexts[2], &context);
  EXPECT_EQ(TakeLog(), "P.init A.init B.init");
}

TEST(QALSysLifeCycle, RegistrationWithoutInitIsRefused) {
  const lifetest::Callbacks& c = lifetest::kCallbacks[0];
  lifetest::g_names[0] = "Refused";
  EXPECT_EQ(QALSysLifeCycleGlobalFactory(nullptr, c.state, c.sys), -1);
  EXPECT_EQ(QALSysLifeCycleGlobalFactoryPrivate(0xA003, nullptr, c.state, c.sys), -1);
  EXPECT_EQ(QALSysLifeCycleGlobalFactoryInternal("x", nullptr, c.state, c.sys, 0), nullptr);
  EXPECT_EQ(QALSysLifeCycleGlobalFactory(c.init, nullptr, nullptr), 0) << "init alone is enough";
  ASSERT_EQ(QALSysLifeCycleDispatchInitialization(), 0);
  QALSysLifeCycleDispatchFinalization();
  EXPECT_EQ(TakeLog(), "Refused.init") << "nothing of the refused ones ran";
}

TEST(QALSysLifeCycle, MemoryShortageRegistersNothing) {
  const lifetest::Callbacks& c = lifetest::kCallbacks[0];
  lifetest::g_names[0] = "Short";
  for (long n = 1; n <= 2; ++n) {
    vekplat::test::FailNthAllocation(n);  // the record, then the list element
    EXPECT_EQ(QALSysLifeCycleGlobalFactory(c.init, c.state, c.sys), -1) << "allocation " << n;
    vekplat::test::FailNthAllocation(0);
  }
  ASSERT_EQ(QALSysLifeCycleDispatchInitialization(), 0);
  QALSysLifeCycleDispatchFinalization();
  EXPECT_EQ(TakeLog(), "");
}

TEST(QALSysLifeCycle, InternalCheckFinalisesOneRegistrationOnce) {
  QALSysLifeCycleStruct* a = Register(0, "A", 0);
  Register(1, "B", 0);
  lifetest::g_names[2] = "NoState";
  QALSysLifeCycleStruct* noState =
      QALSysLifeCycleGlobalFactoryInternal(nullptr, lifetest::kCallbacks[2].init, nullptr, nullptr, 0);
  ASSERT_EQ(QALSysLifeCycleDispatchInitialization(), 0);
  TakeLog();
  EXPECT_EQ(QALSysLifeCycleGlobalFactoryInternalCheck(a), 0);
  EXPECT_EQ(TakeLog(), "A.state0");
  EXPECT_EQ(QALSysLifeCycleGlobalFactoryInternalCheck(a), -1) << "already finalised";
  EXPECT_EQ(QALSysLifeCycleGlobalFactoryInternalCheck(noState), -1);
  EXPECT_EQ(QALSysLifeCycleGlobalFactoryInternalCheck(nullptr), -1);
  QALSysLifeCycleStruct stranger{0, lifetest::kCallbacks[3].init, lifetest::kCallbacks[3].state,
                                 nullptr};
  EXPECT_EQ(QALSysLifeCycleGlobalFactoryInternalCheck(&stranger), -1) << "not the registry's";
  EXPECT_EQ(TakeLog(), "");
  QALSysLifeCycleDispatchFinalization();
  EXPECT_EQ(TakeLog(), "B.state0");
}

TEST(QALSysLifeCycle, StateChangeAndSystemCallReachEveryRegistrationWithoutClearing) {
  Register(0, "O", 0);
  Register(1, "P", 0xA004);
  Register(2, "O2", 0);
  QALSysLifeCycleDispatchStateChange(5);
  EXPECT_EQ(TakeLog(), "P.state5 O.state5 O2.state5") << "also before the initialise dispatch";
  QALSysLifeCycleDispatchStateChange(6);
  EXPECT_EQ(TakeLog(), "P.state6 O.state6 O2.state6");
  QALSysLifeCycleDispatchSystemCall(7);
  EXPECT_EQ(TakeLog(), "P.sys7 O.sys7 O2.sys7");
  ASSERT_EQ(QALSysLifeCycleDispatchInitialization(), 0);
  TakeLog();
  QALSysLifeCycleDispatchFinalization();
  EXPECT_EQ(TakeLog(), "O2.state0 O.state0 P.state0") << "still set for finalisation";
  QALSysLifeCycleDispatchStateChange(8);
  EXPECT_EQ(TakeLog(), "") << "cleared by finalisation";
  QALSysLifeCycleDispatchSystemCall(9);
  EXPECT_EQ(TakeLog(), "P.sys9 O.sys9 O2.sys9");
}

namespace {

// Init callbacks that register more, or ask for the dispatch again, while it runs.
int g_again = 0;
void RegistersMore(void*) {
  lifetest::Log().push_back("R.init");
  Register(5, "NewOrdinary", 0);
  Register(6, "NewLowPriority", 0xA000);  // before every priority registration walked
  Register(7, "NewHighPriority", 0xFFFF);
}
void AsksAgain(void*) {
  lifetest::Log().push_back("Q.init");
  g_again = QALSysLifeCycleDispatchInitialization();
}

}  // namespace

TEST(QALSysLifeCycle, RegistrationsDuringTheDispatchAreInitialisedOnce) {
  lifetest::g_names[0] = "R";
  ASSERT_EQ(QALSysLifeCycleGlobalFactoryPrivate(0xA003, &RegistersMore, nullptr, nullptr), 0);
  Register(1, "A", 0);
  ASSERT_EQ(QALSysLifeCycleGlobalFactory(&AsksAgain, nullptr, nullptr), 0);
  ASSERT_EQ(QALSysLifeCycleDispatchInitialization(), 0);
  EXPECT_EQ(TakeLog(), "R.init NewOrdinary.init NewLowPriority.init NewHighPriority.init A.init Q.init");
  EXPECT_EQ(g_again, -1) << "a dispatch asked for inside the dispatch";
  QALSysLifeCycleDispatchFinalization();
  EXPECT_EQ(TakeLog(),
            "NewOrdinary.state0 A.state0 NewHighPriority.state0 NewLowPriority.state0");
}
