// The option-line syntax of the trace configuration, run against recording callbacks: the
// destination scan, the words, their limits and failing callbacks.
#include "QALSysTraceParse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the parser asked for, one text per call: "stream <kind> <stream> [<trace>]" or
// "option <stream> <code> <value>".
struct Recorder {
  std::vector<std::string> calls;
  // Compared with the whole text of a call: "stream 0 STDOUT" refuses the destination but lets
  // "stream 0 STDOUT A" through.
  std::string failOn;  // a call text that fails

  // A static function has no object of its own, so the recorder comes in through context. A null
  // trace marks the call that names the destination; otherwise the trace name is added to the
  // text.
  static int OnStream(int kind, const char* stream, const char* trace, void* context) {
    auto* r = static_cast<Recorder*>(context);
    std::string call = "stream " + std::to_string(kind) + " " + stream;
    if (trace) call += std::string(" ") + trace;
    // Recorded before the result is decided, so a refused call appears in the list too.
    r->calls.push_back(call);
    return call == r->failOn ? 1 : 0;
  }
  static int OnOption(const char* stream, int code, int value, void* context) {
    auto* r = static_cast<Recorder*>(context);
    const std::string call =
        "option " + std::string(stream) + " " + std::to_string(code) + " " + std::to_string(value);
    r->calls.push_back(call);
    return call == r->failOn ? 1 : 0;
  }
};

}  // namespace

// Where a destination is found, its call comes first and the accepted words follow in line order.
// For "-fmytrace COMMON -l5 --local-time" the stream mytrace is named, COMMON is attached to it,
// -l5 becomes code 8 with value 5 and --local-time becomes code 12 with value 1. Without a
// destination the result is -1 and no call is made, even for a usable name such as COMMON.
TEST(QALSysTraceParseOptionLine, LinesAndWhatTheyDefine) {
  // Lengths around the limit: a trace name of 63 characters is passed on and one of 64 is dropped
  // whole, while a destination of 70 is shortened to 63 and still used.
  const std::string n63(63, 'n'), n64(64, 'n'), d70(70, 'd');
  struct Row {
    std::string line;
    int result;
    std::vector<std::string> calls;
    const char* what;
  } rows[] = {
      {"-fmytrace COMMON -l5 --local-time",
       0,
       {"stream 0 mytrace", "stream 0 mytrace COMMON", "option mytrace 8 5",
        "option mytrace 12 1"},
       "a file stream with a maximum level and local time"},
      {"COMMON", -1, {}, "no destination"},
      {"-e RPC", 0, {"stream 0 STDERR", "stream 0 STDERR RPC"}, "standard error"},
      {"-O A", 0, {"stream 0 STDOUT", "stream 0 STDOUT A"}, "letters in either case"},
      {"my-otrace X",
       0,
       {"stream 0 STDOUT", "stream 0 STDOUT my-otrace", "stream 0 STDOUT X"},
       "the destination scan looks inside words"},
      {"-sNAME A", 0, {"stream 2 NAME", "stream 2 NAME A"}, "-s gives kind 2"},
      {"-x -q -o A", 0, {"stream 0 STDOUT", "stream 0 STDOUT A"}, "other letters are skipped"},
      {"-f" + d70 + " A",
       0,
       {"stream 0 " + d70.substr(0, 63), "stream 0 " + d70.substr(0, 63) + " A"},
       "a destination name is cut at 63 characters"},
      {"-o,A;B:C|D",
       0,
       {"stream 0 STDOUT", "stream 0 STDOUT A", "stream 0 STDOUT B", "stream 0 STDOUT C",
        "stream 0 STDOUT D"},
       "word separators"},
      {"-o -i3 -I4 -l0 -m0 -M64 -n -N",
       0,
       {"stream 0 STDOUT", "option STDOUT 9 3", "option STDOUT 9 4", "option STDOUT 10 64",
        "option STDOUT 4 0", "option STDOUT 4 0"},
       "options; a value of 0 applies nothing"},
      {"-o -l 5", 0, {"stream 0 STDOUT", "stream 0 STDOUT 5"}, "a value is glued to its option"},
      {"-o -l99999999999999", 0, {"stream 0 STDOUT", "option STDOUT 8 2147483647"},
       "a value beyond int saturates"},
      {"-o -l-7", 0, {"stream 0 STDOUT", "option STDOUT 8 -7"}, "negative values pass"},
      {"-o " + n63 + " " + n64,
       0,
       {"stream 0 STDOUT", "stream 0 STDOUT " + n63},
       "a name of 64 characters is skipped"},
      {"-o --local-timeX", 0, {"stream 0 STDOUT", "option STDOUT 12 1"},
       "--local-time by its first 12 characters"},
      {"-f\tA", 0, {"stream 0 "}, "-f followed by white space: an empty name"},
      {"", -1, {}, "empty"},
  };
  for (const Row& r : rows) {
    Recorder rec;
    EXPECT_EQ(QALSysTraceParseOptionLine(r.line.c_str(), &Recorder::OnStream,
                                         &Recorder::OnOption, &rec),
              r.result)
        << r.what << ": " << r.line;
    // Comparing whole vectors checks order and count, so an extra call fails the row as well as a
    // missing one.
    EXPECT_EQ(rec.calls, r.calls) << r.what << ": " << r.line;
  }
}

TEST(QALSysTraceParseOptionLine, FailingCallbacks) {
  Recorder stream;
  stream.failOn = "stream 0 STDOUT";
  EXPECT_EQ(QALSysTraceParseOptionLine("-o A", &Recorder::OnStream, &Recorder::OnOption, &stream),
            -1);
  EXPECT_EQ(stream.calls, std::vector<std::string>{"stream 0 STDOUT"})
      << "a refused destination ends the line";

  // A result of -1 does not mean that parsing stopped: the refused A decides the result, but B and
  // -l3 still reach the callbacks.
  Recorder name;
  name.failOn = "stream 0 STDOUT A";
  EXPECT_EQ(QALSysTraceParseOptionLine("-o A B -l3", &Recorder::OnStream, &Recorder::OnOption,
                                       &name),
            -1);
  EXPECT_EQ(name.calls, (std::vector<std::string>{"stream 0 STDOUT", "stream 0 STDOUT A",
                                                  "stream 0 STDOUT B", "option STDOUT 8 3"}))
      << "the words after a failure are still processed";

  // The callback is called and returns 1, yet the line still gives 0, unlike a refused trace name.
  Recorder localTime;
  localTime.failOn = "option STDOUT 12 1";
  EXPECT_EQ(QALSysTraceParseOptionLine("-o --local-time", &Recorder::OnStream,
                                       &Recorder::OnOption, &localTime),
            0)
      << "a failing --local-time is ignored";

  Recorder none;
  EXPECT_EQ(QALSysTraceParseOptionLine(nullptr, &Recorder::OnStream, &Recorder::OnOption, &none),
            -1);
  EXPECT_EQ(QALSysTraceParseOptionLine("-o A", nullptr, &Recorder::OnOption, &none), -1);
  // The line "-o A" needs only the stream callback, yet nothing may be recorded here: both
  // callbacks must be present before the first call is made.
  EXPECT_EQ(QALSysTraceParseOptionLine("-o A", &Recorder::OnStream, nullptr, &none), -1);
  EXPECT_TRUE(none.calls.empty());
  EXPECT_EQ(QALSysTraceParseEnvironment(nullptr), -1);
}
