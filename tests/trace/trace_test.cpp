// Trace objects and the trace manager: attachment, kinds, levels and prefixes, the raw
// prints, activation, the trace slots, the manager's stream table and options, traces that
// outlive the manager, concurrent first use, the life cycle and memory shortage. Each test
// runs in its own process; lines are matched by pattern.
#include "QALSysTrace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "QALSysLifeCycle.h"
#include "QALSysTraceStream.h"
#include "platform/base.h"
#include "support/TestSupport.h"
#include "trace/TraceTestSupport.h"

using tracetest::kUtcStamp;
using tracetest::Quote;
using vektest::TempDir;
using tracetest::ThreadPiece;

namespace {

// "[I]<time>[<name>][<thread>]", the prefix of a QALSysTrace line on the console.
std::string Prefix(const std::string& tag, const std::string& name) {
  return Quote(tag) + kUtcStamp + Quote("[" + name + "]" + ThreadPiece());
}

void ExpectLines(const std::string& out, const std::string& pattern) {
  EXPECT_TRUE(std::regex_match(out, std::regex(pattern))) << "output: " << out << "\npattern: "
                                                          << pattern;
}

}  // namespace

TEST(QALSysTrace, WithoutConfigurationOnlyCommonPrintsToStandardOutput) {
  vektest::ScopedEnv noEnv("QALSysTrace", std::nullopt);
  vektest::CaptureStdout capture;
  QALSysTrace common;
  QALSysTrace rpc("RPC");
  EXPECT_EQ(common.Info("hello %d", 5), 0);
  EXPECT_EQ(rpc.Info("not listed"), -1);
  EXPECT_EQ(rpc.IsConfigured(), 0);
  EXPECT_EQ(common.IsConfigured(), 1);
  EXPECT_EQ(common.IsActive(), 1);
  ExpectLines(capture.Finish(), Prefix("[I]", "COMMON") + " hello 5\n");
}

TEST(QALSysTrace, NullOrEmptyNameIsCommon) {
  vektest::CaptureStdout capture;
  QALSysTrace a(nullptr), b(""), c;
  QALSysVEKTrace raw(nullptr);
  EXPECT_EQ(a.Debug("a"), 0);
  EXPECT_EQ(b.Warning("b"), 0);
  EXPECT_EQ(c.Info("c"), 0);
  EXPECT_EQ(raw.TraPutLN("d"), 0);
  ExpectLines(capture.Finish(), Prefix("[D]", "COMMON") + " a\n" + Prefix("[W]", "COMMON") +
                                    " b\n" + Prefix("[I]", "COMMON") + " c\n" + " d\n");
}

TEST(QALSysTrace, KindsLevelsAndSourcesMakeThePrefix) {
  ASSERT_EQ(QALSysTraceCreateManager("-o LV -l100 -i2", nullptr), 0);
  QALSysTrace t("LV");
  struct Row {
    const char* what;
    int (*print)(QALSysTrace&);
    const char* expected;  // pattern after the tag and time stamp; null: not printed
  } rows[] = {
      {"below the minimum", [](QALSysTrace& t) { return t.Info(1, "x"); }, nullptr},
      {"the minimum is inclusive", [](QALSysTrace& t) { return t.Info(2, "x"); },
       R"(\[LV\]T\[00000002\] x\n)"},
      {"below the maximum", [](QALSysTrace& t) { return t.Debug(99, "x"); },
       R"(\[LV\]T\[00000063\] x\n)"},
      {"the maximum is exclusive", [](QALSysTrace& t) { return t.Warning(100, "x"); }, nullptr},
      {"a negative level", [](QALSysTrace& t) { return t.Info(-1, "x"); }, nullptr},
      {"level 0 is below this minimum", [](QALSysTrace& t) { return t.Info("x"); }, nullptr},
      {"an error with its source",
       [](QALSysTrace& t) { return t.Error("src.cpp", 12, 3, "boom %s", "now"); },
       R"(\[LV\]T\[00000003\]\(src\.cpp : 12\) boom now\n)"},
  };
  for (const Row& r : rows) {
    vektest::CaptureStdout capture;
    const int result = r.print(t);
    const std::string out = capture.Finish();
    EXPECT_EQ(result, r.expected ? 0 : -1) << r.what;
    if (!r.expected) {
      EXPECT_EQ(out, "") << r.what;
      continue;
    }
    std::string pattern = r.expected;
    pattern.replace(pattern.find('T'), 1, Quote(ThreadPiece()));
    ExpectLines(out, R"(\[[IDWE]\])" + kUtcStamp + pattern);
  }
}

TEST(QALSysTrace, LevelZeroAnd1024NeverPrintTheLevelPiece) {
  ASSERT_EQ(QALSysTraceCreateManager("-o LV", nullptr), 0);
  QALSysTrace t("LV");
  vektest::CaptureStdout capture;
  EXPECT_EQ(t.Info(0, "zero"), 0);
  EXPECT_EQ(t.Info(1024, "never"), -1) << "the maximum is at most 1024, exclusive";
  EXPECT_EQ(t.Info(1023, "last"), 0);
  ExpectLines(capture.Finish(), Prefix("[I]", "LV") + " zero\n" + Prefix("[I]", "LV") +
                                    R"(\[000003ff\] last\n)");
}

TEST(QALSysTrace, LevelOptionsAreClamped) {
  ASSERT_EQ(QALSysTraceCreateManager("-o LV", nullptr), 0);
  QALSysTrace t("LV");
  ASSERT_EQ(QALSysTraceManagerAddOptionToTrace("STDOUT", QALSysTraceOptionMaxLevel, 5000), 0);
  ASSERT_EQ(QALSysTraceManagerAddOptionToTrace("STDOUT", QALSysTraceOptionMinLevel, -5), 0);
  vektest::CaptureStdout capture;
  EXPECT_EQ(t.Info(1023, "x"), 0);
  EXPECT_EQ(t.Info(1024, "x"), -1) << "5000 became 1024";
  EXPECT_EQ(t.Info(0, "x"), 0);
  EXPECT_EQ(t.Info(-1, "x"), -1) << "-5 became 0";
  capture.Finish();
}

TEST(QALSysTrace, LongMessageIsCutTo4095Bytes) {
  vektest::CaptureStdout capture;
  QALSysTrace t;
  const std::string big(5000, 'a');
  EXPECT_EQ(t.Info("%s", big.c_str()), 0);
  ExpectLines(capture.Finish(), Prefix("[I]", "COMMON") + " a{4095}\n");
}

TEST(QALSysVEKTrace, RawPrintsAndTheOptionsTheyKeep) {
  vektest::CaptureStdout capture;
  QALSysVEKTrace raw(nullptr);
  EXPECT_EQ(raw.TraPut("100%s %n"), 0) << "a text is never a format";
  EXPECT_EQ(raw.TraPutLN("count", 42), 0);
  EXPECT_EQ(raw.TraPrintNL("%d-%s", 3, "x"), 0);
  EXPECT_EQ(raw.TraPut(7, "lvl"), 0);
  EXPECT_EQ(raw.TraPrint(nullptr), -1);
  EXPECT_EQ(raw.TraPut(nullptr), -1);
  QALSysTrace t;
  EXPECT_EQ(t.Warning("w"), 0);
  EXPECT_EQ(t.TraPrint("keeps the kind"), 0) << "and sets an empty end of line";
  EXPECT_EQ(t.Info("back"), 0) << "Info does not set the end of line: it stays empty";
  const std::string p = Prefix("[W]", "COMMON");
  ExpectLines(capture.Finish(), std::string(R"( 100%s %n count 42\n 3-x\n lvl)") + p + " w\n" +
                                    p + " keeps the kind" + Prefix("[I]", "COMMON") + " back");
}

TEST(QALSysTrace, VariadicListForms) {
  vektest::CaptureStdout capture;
  QALSysTrace t;
  auto call = [&](auto form, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const int r = form(ap, format);
    va_end(ap);
    return r;
  };
  EXPECT_EQ(call([&](va_list ap, const char* f) { return t.InfoV(f, ap); }, "i%d", 1), 0);
  EXPECT_EQ(call([&](va_list ap, const char* f) { return t.DebugV(f, ap); }, "d%d", 2), 0);
  EXPECT_EQ(call([&](va_list ap, const char* f) { return t.WarningV(f, ap); }, "w%d", 3), 0);
  EXPECT_EQ(call([&](va_list ap, const char* f) { return t.ErrorV("f.c", 9, f, ap); }, "e%d", 4),
            0);
  ExpectLines(capture.Finish(), Prefix("[I]", "COMMON") + " i1\n" + Prefix("[D]", "COMMON") +
                                    " d2\n" + Prefix("[W]", "COMMON") + " w3\n" +
                                    Prefix("[E]", "COMMON") + R"(\(f\.c : 9\) e4\n)");
}

TEST(QALSysTrace, UnlistedTraceStaysSilentWhateverItsFlags) {
  QALSysTrace rpc("RPC");
  rpc.Activate(1);
  rpc.Configuration(1);
  EXPECT_EQ(rpc.IsActive(), 1);
  EXPECT_EQ(rpc.IsConfigured(), 1);
  EXPECT_EQ(rpc.Info("x"), -1) << "no stream";
  QALSysTrace t;
  vektest::CaptureStdout capture;
  t.Activate(0);
  EXPECT_EQ(t.IsActive(), 0);
  EXPECT_EQ(t.Info("off"), -1);
  QALSysTraceActivate__(&t, 1);
  QALSysTraceActivate__(nullptr, 1);
  EXPECT_EQ(t.IsActive(), 1);
  EXPECT_EQ(t.Info("on"), 0);
  t.Configuration(0);
  EXPECT_EQ(t.Info("unconfigured"), -1);
  ExpectLines(capture.Finish(), Prefix("[I]", "COMMON") + " on\n");
}

TEST(QALSysTrace, DisabledAndInactiveStreams) {
  ASSERT_EQ(QALSysTraceCreateManager("-o -n OFF", nullptr), 0);
  QALSysTrace off("OFF");
  EXPECT_EQ(off.IsActive(), 0) << "the stream starts disabled";
  EXPECT_EQ(off.IsConfigured(), 1);
  EXPECT_EQ(off.Info("x"), -1);
  ASSERT_EQ(QALSysTraceManagerAddOptionToTrace("STDOUT", QALSysTraceOptionEnabled, 1), 0);
  EXPECT_EQ(off.IsActive(), 0) << "copied at attachment only";
  QALSysTrace later("OFF");
  EXPECT_EQ(later.IsActive(), 1);
  ASSERT_EQ(QALSysTraceManagerAddOptionToTrace("STDOUT", QALSysTraceOptionActive, 0), 0);
  EXPECT_EQ(later.Info("x"), -1) << "lines need the stream's active flag";
  QALSysTrace inactive("OFF");
  EXPECT_EQ(inactive.IsConfigured(), 0);
}

TEST(QALSysTraceCreate__, OneTraceInTheSlotWhateverTheRace) {
  for (int round = 0; round < 20; ++round) {
    QALSysTrace* slot = nullptr;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { QALSysTraceCreate__(&slot, "COMMON"); });
    for (auto& th : threads) th.join();
    ASSERT_NE(slot, nullptr);
    QALSysTraceDestroy__(&slot);
    EXPECT_EQ(slot, nullptr);
  }
  QALSysTrace* unlisted = nullptr;
  QALSysTraceCreate__(&unlisted, "RPC");
  EXPECT_EQ(unlisted, nullptr) << "not configured: tried again later";
  QALSysTraceCreate__(nullptr, "COMMON");
  QALSysTraceDestroy__(&unlisted);
  QALSysTraceDestroy__(nullptr);
}

TEST(QALSysTraceManager, StreamTableRules) {
  TempDir root;
  vektest::ScopedEnv dir("VEKTraceDir", root.Path());
  EXPECT_EQ(QALSysTraceManagerAddStreamTrace("S1", "A", 0, 0), -1) << "no manager";
  EXPECT_EQ(QALSysTraceManagerAddOptionToTrace("S1", QALSysTraceOptionActive, 1), -1);
  int created = 0;
  ASSERT_EQ(QALSysTraceCreateManager(nullptr, &created), 0);
  EXPECT_EQ(created, 1);
  created = 5;
  EXPECT_EQ(QALSysTraceCreateManager("-o X", &created), 0) << "a manager exists";
  EXPECT_EQ(created, 5) << "left alone";

  EXPECT_EQ(QALSysTraceManagerAddStreamTrace("S1", "A", 0, 0), 0);
  EXPECT_EQ(QALSysTraceManagerAddStreamTrace("S1", "A", 0, 0), 0) << "listed already";
  EXPECT_EQ(QALSysTraceManagerAddStreamTrace("S2", "A", 0, 0), -1) << "A belongs to S1";
  EXPECT_EQ(QALSysTraceManagerAddStreamTrace("STDOUT", "COMMON", 0, 0), -1)
      << "COMMON belongs to STDOUT_COMMON";
  for (int i = 1; i < 64; ++i)
    ASSERT_EQ(QALSysTraceManagerAddStreamTrace("S1", ("N" + std::to_string(i)).c_str(), 0, 0), 0)
        << i;
  EXPECT_EQ(QALSysTraceManagerAddStreamTrace("S1", "N64", 0, 0), -1) << "the 65th name";
  EXPECT_EQ(QALSysTraceManagerAddStreamTrace(std::string(64, 's').c_str(), "", 0, 0), -1)
      << "a stream name of 64 characters";
  EXPECT_EQ(QALSysTraceManagerAddStreamTrace(std::string(63, 's').c_str(), "", 0, 0), 0);
  // STDOUT_COMMON, S1 and the 63-character stream hold 3 of the 16 slots: the refused
  // calls made no stream.
  for (int i = 0; i < 13; ++i)
    ASSERT_EQ(QALSysTraceManagerAddStreamTrace(("T" + std::to_string(i)).c_str(), "", 0, 0), 0)
        << i;
  EXPECT_EQ(QALSysTraceManagerAddStreamTrace("T13", "", 0, 0), -1) << "the table is full";
  EXPECT_EQ(QALSysTraceManagerAddOptionToTrace("nowhere", QALSysTraceOptionActive, 1), -1);
  EXPECT_EQ(QALSysTraceManagerAddOptionToTrace("S1", 99, 1), 0) << "other codes are ignored";
  EXPECT_EQ(QALSysTraceManagerAddOptionToTrace("S1", QALSysTraceOptionRing, 0), -1);
  EXPECT_EQ(QALSysTraceManagerAddOptionToTrace("S1", QALSysTraceOptionRing, -8), -1);
  QALSysTrace a("A"), n63("N63");
  EXPECT_EQ(a.IsConfigured(), 1);
  EXPECT_EQ(n63.IsConfigured(), 1);
  EXPECT_EQ(a.Info("to S1"), 0);
}

TEST(QALSysTraceManager, TraceOutlivesTheManager) {
  auto* t = new QALSysTrace;
  vektest::CaptureStdout capture;
  EXPECT_EQ(t->Info("before"), 0);
  QALSysTraceDestroyManager();
  EXPECT_EQ(t->Info("after"), -1) << "answers as a trace without a manager";
  EXPECT_EQ(t->TraPut("after"), -1);
  EXPECT_EQ(t->IsActive(), 1) << "its own flags stay";
  QALSysTraceDestroyManager();  // none: nothing
  QALSysTrace fresh;            // a new manager
  EXPECT_EQ(fresh.Info("fresh"), 0);
  EXPECT_EQ(t->Info("old"), -1) << "the old trace belongs to no manager";
  delete t;
  ExpectLines(capture.Finish(),
              Prefix("[I]", "COMMON") + " before\n" + Prefix("[I]", "COMMON") + " fresh\n");
}

TEST(QALSysTraceManager, FirstUseOnManyThreadsMakesOneManager) {
  constexpr int kThreads = 16;
  vektest::CaptureStdout capture;
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&] {
      QALSysTrace t;
      if (t.Info("first") != 0) ++failed;
    });
  for (auto& th : threads) th.join();
  int created = 0;
  EXPECT_EQ(QALSysTraceCreateManager(nullptr, &created), 0);
  EXPECT_EQ(created, 0) << "made by the first traces";
  const std::string out = capture.Finish();
  EXPECT_EQ(failed.load(), 0);
  std::regex line(R"(\[I\])" + kUtcStamp + R"(\[COMMON\]\[[0-9a-f]{8}\] first\n)");
  EXPECT_EQ(std::distance(std::sregex_iterator(out.begin(), out.end(), line),
                          std::sregex_iterator()),
            kThreads);
}

TEST(QALSysTraceManager, LifeCycleCreatesAndDestroysTheManager) {
  ASSERT_EQ(QALSysLifeCycleDispatchInitialization(), 0);
  int created = 0;
  EXPECT_EQ(QALSysTraceCreateManager(nullptr, &created), 0);
  EXPECT_EQ(created, 0) << "the registration made it";
  QALSysTrace t;
  vektest::CaptureStdout capture;
  EXPECT_EQ(t.Info("alive"), 0);
  QALSysLifeCycleDispatchFinalization();
  EXPECT_EQ(t.Info("gone"), -1);
  ExpectLines(capture.Finish(), Prefix("[I]", "COMMON") + " alive\n");
}

TEST(QALSysTraceManager, LifeCycleLeavesAManagerItDidNotMake) {
  ASSERT_EQ(QALSysTraceCreateManager(nullptr, nullptr), 0);
  ASSERT_EQ(QALSysLifeCycleDispatchInitialization(), 0);
  QALSysLifeCycleDispatchFinalization();
  QALSysTrace t;
  vektest::CaptureStdout capture;
  EXPECT_EQ(t.Info("kept"), 0);
  capture.Finish();
}

TEST(QALSysTraceManager, MemoryShortageAtEveryAllocation) {
  bool printed = false;
  for (long n = 1; !printed; ++n) {
    ASSERT_LT(n, 200);
    QALSysTraceDestroyManager();
    vekplat::test::FailNthAllocation(n);
    const int r = QALSysTraceCreateManager("-o LV COMMON2", nullptr);
    QALSysTrace t("LV");
    vekplat::test::FailNthAllocation(0);
    vektest::CaptureStdout capture;
    const int p = t.Info("x");
    const std::string out = capture.Finish();
    EXPECT_TRUE(p == 0 || p == -1) << n;
    EXPECT_EQ(p == 0, !out.empty()) << n;
    printed = p == 0 && r == 0;
  }
}
