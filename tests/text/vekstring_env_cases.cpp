// VEKString under the switches read from the environment once per process: the
// development stage ("VEKDevelopmentStage") and the warning switch
// ("VEKStringWarningSuppress"). Each test runs in its own process with its own environment
// (vekstring.cmake); what is printed is compared byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

#include "VEKString.h"
#include "support/TestSupport.h"
#include "text/vekstring_support.h"

using namespace vstest;

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string("\"") + v + "\"" : "unset";
}

// The environment each case expects, checked first so that a case run in the wrong
// environment fails instead of passing for the wrong reason.
void ExpectEnvironment(bool devStage, bool suppressed) {
  SCOPED_TRACE("VEKDevelopmentStage " + Env("VEKDevelopmentStage") + ", VEKStringWarningSuppress " +
               Env("VEKStringWarningSuppress"));
  ASSERT_EQ(Rep::GetDevStage(), devStage ? 1 : 0);
  ASSERT_EQ(std::getenv("VEKStringWarningSuppress") != nullptr, suppressed);
}

struct Outcome {
  std::string text;     // the string afterwards
  std::string printed;  // standard output meanwhile
};

Outcome RunOp(const std::function<VEKString()>& op) {
  vektest::CaptureStdout out;
  VEKString s = op();
  Outcome r;
  r.text = Bytes(s);  // narrows a UTF-16 representation
  r.printed = out.Finish();
  return r;
}

// The operations that take char text, each with a refused text, and what they give when
// the text is refused and when it is kept.
struct CharTextCase {
  const char* comment;
  std::function<VEKString()> op;
  int code;              // the first bad byte
  std::string badText;   // the text the box names
  std::string refused;   // the result when refused
  std::string kept;      // the result when kept
};

std::vector<CharTextCase> CharTextCases() {
  return {
      {"constructor, a byte above 0x7F", [] { return VEKString("caf\xe9"); }, 0xE9, "caf\xe9", "", "caf\xe9"},
      {"char text assignment", [] {
         VEKString s("old");
         s = "x\x80y";
         return s;
       }, 0x80, "x\x80y", "", "x\x80y"},
      {"append a DEL", [] {
         VEKString s("s:");
         s += "a\x7f";
         return s;
       }, 127, "a\x7f", "s:", "s:a\x7f"},
      {"free operator+ with a control byte", [] { return "\x01" + VEKString("tail"); }, 1, "\x01", "tail",
       "\x01tail"},
      {"member operator+", [] { return VEKString("head") + "\x1b[0m"; }, 27, "\x1b[0m", "head", "head\x1b[0m"},
      {"a line read in pieces", [] {
         std::istringstream in("ok\xff\n");
         VEKString s;
         s.ReadLine(in, 0);
         return s;
       }, 0xFF, "ok\xff", "", "ok\xff"},
      {"a line holding a NUL byte names the text up to it", [] {
         std::istringstream in(std::string("ab\0cd\n", 6));
         VEKString s;
         s.ReadLine(in, 0);
         return s;
       }, 0, "ab", "", std::string("ab\0cd", 5)},
  };
}

// The UTF-16 text narrowed in the cases below, and what the environment code page makes
// of it.
const std::u16string kWide = u"caf\u00e9";
std::string Converted() { return U(kWide).ConvertToChar(); }
int FirstBadByte(const std::string& text) {
  for (unsigned char b : text)
    if ((b < 32 && b != 9 && b != 10 && b != 13) || b >= 127) return b;
  return -1;
}

// Runs every char-text case: refused or kept, with its box or silently.
void RunCharTextCases(bool refused, bool boxed) {
  for (const CharTextCase& c : CharTextCases()) {
    SCOPED_TRACE(c.comment);
    const Outcome r = RunOp(c.op);
    EXPECT_EQ(r.text, refused ? c.refused : c.kept);
    EXPECT_EQ(r.printed, boxed ? WarningBox(c.code, c.badText) : "");
  }
}

}  // namespace

// Development stage, warnings on: refused text leaves the documented result and one box.
TEST(VEKStringEnv, DevelopmentStageRefusesAndPrintsTheBox) {
  ExpectEnvironment(true, false);
  RunCharTextCases(true, true);
  // Printable text and tab, line feed and carriage return pass without a word.
  const Outcome ok = RunOp([] {
    VEKString s("a");
    s += "\tb\r\n";
    return s;
  });
  EXPECT_EQ(ok.text, "a\tb\r\n");
  EXPECT_EQ(ok.printed, "");
}

TEST(VEKStringEnv, DevelopmentStageOffKeepsTextSilently) {
  ExpectEnvironment(false, false);
  RunCharTextCases(false, false);
  // Narrowing non-ASCII UTF-16 text takes the code page's bytes, without a box.
  const Outcome narrowed = RunOp([] { return WithUTF16(kWide); });
  EXPECT_EQ(narrowed.text, Converted());
  EXPECT_EQ(narrowed.printed, "");
}

TEST(VEKStringEnv, SuppressedWarningsStillRefuse) {
  ExpectEnvironment(true, true);
  RunCharTextCases(true, false);
  EXPECT_TRUE(VEKString::CheckPrintableASCII("\x01", 1));
  // The risk box of narrowing is not a warning about a byte: it is still printed.
  const Outcome narrowed = RunOp([] { return WithUTF16(kWide); });
  EXPECT_EQ(narrowed.printed, RiskBox());
}

TEST(VEKStringEnv, SuppressedWarningsWithoutTheDevelopmentStage) {
  ExpectEnvironment(false, true);
  RunCharTextCases(false, false);
}

// Narrowing non-ASCII UTF-16 text in the development stage: the risk box, then the code
// page's bytes are checked like char text.
TEST(VEKStringEnv, NarrowingNonAsciiPrintsTheRiskBox) {
  ExpectEnvironment(true, false);
  const std::string converted = Converted();
  const int bad = FirstBadByte(converted);
  const Outcome r = RunOp([] { return WithUTF16(kWide); });
  if (bad >= 0) {
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(r.printed, RiskBox() + WarningBox(bad, converted));
  } else {  // a code page that writes the character as printable ASCII (a replacement)
    EXPECT_EQ(r.text, converted);
    EXPECT_EQ(r.printed, RiskBox());
  }
  // Text below 127 narrows without a box.
  const Outcome plain = RunOp([] { return WithUTF16(u"plain"); });
  EXPECT_EQ(plain.text, "plain");
  EXPECT_EQ(plain.printed, "");
  // The unit 127 is not below 127: the box, and the DEL is refused.
  const Outcome del = RunOp([] { return WithUTF16(u"a\u007f"); });
  EXPECT_EQ(del.text, "");
  EXPECT_EQ(del.printed, RiskBox() + WarningBox(127, "a\x7f"));
}

// CastToCharPtr of a shared text that is refused: one box, the empty string, and the call
// ends.
TEST(VEKStringEnv, CastToCharPtrOfRefusedTextPrintsOnce) {
  ExpectEnvironment(true, false);
  VEKString s;
  ASSERT_EQ(VEKSysUTF8Str(&s, "\xe9t\xe9"), S_OK);
  VEKString copy(s);
  vektest::CaptureStdout out;
  char* p = s.CastToCharPtr();
  EXPECT_EQ(out.Finish(), WarningBox(0xE9, "\xe9t\xe9"));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "");
  EXPECT_EQ(Bytes(copy), "\xe9t\xe9");
}
