// The load-time set-up, seen from a host process started for each case (hosts/
// loadorder_host.cpp): the steps in the order they ran, the step during which each switch
// was read, and a whole session afterwards; in a host without any environment, with every
// variable the library reads set to a malformed value, and with the development-stage
// values.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ProcessSupport.h"

namespace {

// The steps of the set-up in their fixed order (1, 2 and 4 have nothing to do here; the
// lock of step 3 is made at its first use).
const std::vector<int> kOrder = {5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};

// Switches of the set-up and the step that reads each.
const std::map<std::string, int> kSwitchSteps = {
    {"ChainTieCodeExt", 11},
    {"TraceExtensionsType", 12},
    {"VEKDevelopmentStage", 24},
};

// Every variable the library reads (and those its steps still to come will read), each
// with a malformed value.
const std::string kLongText(70000, 'x');
struct Variable {
  const char* name;
  std::string value;
};
const Variable kVariables[] = {
    {"VEKDevelopmentStage", "FALSE "},         // FALSE and a blank is not FALSE
    {"OmDebugTraces", "9z"},                   // no debug level
    {"ChainTieCodeExt", "\xff\xfe"},           // not text of any code page
    {"TraceExtensionsType", kLongText},        // longer than any buffer
    {"Disable_Tiechain", ""},                  // empty
    {"ReplayPurify", "=="},                    // only separators
    {"MlkTrackerDeactivateNew", "-1"},         // a number where presence counts
    {"VEKStringWarningSuppress", "\x01\x02"},  // control characters
    {"VEKThrDebug", "PORT:12ab"},              // a port that is not a number
    {"VEKThrDebug_Host", "\x7f:::"},           // no host name
    {"VEKSocketDebug", "PORT:"},               // a port without digits
    {"QALDebugBreakOff", "0"},                 // presence counts, not the value
    {"QALDebugBreakOn", "no"},                 // presence counts, not the value
    {"LD_LIBRARY_PATH", ";;::"},               // empty pieces only
    {"VEKTARNEL_APPENV", "/no/such/\xff"},     // a file that cannot be opened
    {"VEKInstallPath", "\\\\?\\"},             // an extended-length prefix alone
    {"LC_ALL", "xx_YY.99999@@"},               // no such code page
    {"LANG", "."},                             // a code set without a name
    {"PATH", ";"},                             // nothing to search
    {"VEKSysLoopTra", "\t"},                   // a tab alone
    {"VEKThrMsgRecord", "0"},                  // presence counts, not the value
    {"VEKRECORDCAPTURE", "%s%n"},              // a format, never used as one
    {"VEKRECORDREPLAY", "%s%n"},               // a format, never used as one
    {"VEKThrWinMessengerTra", kLongText},      // longer than any buffer
    {"VEKWaiterThreadTra", ""},                // empty
    {"VEKSchedulerSpinNumberForQTR", "abc"},   // not a number
};

bool IsLibraryVariable(const std::string& name) {
  for (const Variable& v : kVariables)
    if (name == v.name) return true;
  return false;
}

struct Report {
  int status = -1;
  std::vector<int> steps;
  // Each variable read while the process started, with the step running then (0 outside
  // the set-up) and the number of steps done by then.
  struct Read {
    std::string name;
    int step;
    int done;
    bool operator==(const Read&) const = default;
  };
  std::vector<Read> reads;
  int stage = -1;
  std::string option;  // hex digits of the value of -host=
  std::string session;
  std::string out;
};

Report RunHost(const std::vector<std::string>& env, const std::vector<std::string>& args = {"host"}) {
  const proctest::Outcome o = proctest::Run(VEK_LOADORDER_HOST, args, env);
  Report r;
  r.status = o.status;
  r.out = o.out;
  std::istringstream lines(o.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string tag;
    in >> tag;
    if (tag == "steps") {
      for (int n; in >> n;) r.steps.push_back(n);
    } else if (tag == "read") {
      Report::Read read;
      in >> read.name >> read.step >> read.done;
      r.reads.push_back(read);
    } else if (tag == "stage") {
      in >> r.stage;
    } else if (tag == "option") {
      in >> r.option;
    } else if (tag == "session") {
      in >> r.session;
    }
  }
  return r;
}

// The step during which name was first read, or -2 when it was not read.
int StepOfFirstRead(const Report& r, const std::string& name) {
  for (const Report::Read& read : r.reads)
    if (read.name == name) return read.step;
  return -2;
}

void ExpectWholeLoad(const Report& r) {
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.steps, kOrder) << r.out;
  for (const auto& [name, step] : kSwitchSteps)
    EXPECT_EQ(StepOfFirstRead(r, name), step) << name << "\n" << r.out;
  EXPECT_EQ(r.session, "done") << r.out;
}

}  // namespace

TEST(LoadTimeSetup, StepsRunInOrderInAHostWithoutEnvironment) {
  const Report r = RunHost({}, {"host", "-host=\xc3\xa9t\xc3\xa9"});
  ExpectWholeLoad(r);
  EXPECT_EQ(r.stage, 1) << "unset: development stage";
  EXPECT_EQ(r.option, "c3a974c3a9") << "the command line reached the table";
  // The thread-debug channel is set up at its first use, after the host has started.
  for (const char* name : {"VEKThrDebug", "VEKThrDebug_Host", "VEKSocketDebug"})
    EXPECT_EQ(StepOfFirstRead(r, name), -2) << name << " read while the library loads";
  // What the library reads while it loads it reads during a step (the libraries it needs
  // may read theirs before), and each read falls in the step whose number was recorded
  // next.
  for (const Report::Read& read : r.reads) {
    if (IsLibraryVariable(read.name)) { EXPECT_NE(read.step, 0) << read.name << " read outside the set-up"; }
    if (read.step > 0) { EXPECT_EQ(read.step, kOrder[static_cast<size_t>(read.done)]) << read.name; }
  }
}

// The step that first read a variable is the same whatever its value.
TEST(LoadTimeSetup, MalformedValuesChangeNothingInTheOrder) {
  const Report plain = RunHost({});
  ASSERT_EQ(plain.status, 0);
  std::vector<std::string> env;
  for (const Variable& v : kVariables) env.push_back(std::string(v.name) + "=" + v.value);
  const Report r = RunHost(env, {"host", "-host=\xc3\xa9"});
  ExpectWholeLoad(r);
  EXPECT_EQ(r.stage, 1);
  EXPECT_EQ(r.option, "c3a9") << "the value went through an unknown code page";
  // The same variables are read in the same steps, in the same order.
  std::vector<Report::Read> readAtLoad, readPlain;
  for (const Report::Read& read : r.reads)
    if (read.step > 0) readAtLoad.push_back(read);
  for (const Report::Read& read : plain.reads)
    if (read.step > 0) readPlain.push_back(read);
  EXPECT_FALSE(readPlain.empty());
  EXPECT_EQ(readAtLoad, readPlain) << r.out << "\n---\n" << plain.out;
}

TEST(LoadTimeSetup, DevelopmentStageIsOffOnlyForExactlyFALSE) {
  struct Row {
    std::vector<std::string> env;
    int stage;
  } rows[] = {
      {{"VEKDevelopmentStage=FALSE"}, 0},   // exactly FALSE
      {{"VEKDevelopmentStage=false"}, 1},   // lower case
      {{"VEKDevelopmentStage=FALSE "}, 1},  // a blank after it
      {{"VEKDevelopmentStage= FALSE"}, 1},  // a blank before it
      {{"VEKDevelopmentStage=FALSEX"}, 1},  // more after it
      {{"VEKDevelopmentStage="}, 1},        // empty
      {{"VEKDevelopmentStage=TRUE"}, 1},    // anything else
      {{}, 1},                              // unset
  };
  for (const Row& row : rows) {
    const Report r = RunHost(row.env);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.stage, row.stage) << (row.env.empty() ? std::string("unset") : row.env[0]);
  }
}
