// What the language core prints through its printer; each case in its own process, with or
// without "QALSysNLSCoreTrace" (tests/text/nls_env.cmake).
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "QALSysCLocale.h"
#include "QALSysNLS.h"
#include "QALSysNLSCore.h"
#include "platform/nls.h"
#include "support/TestSupport.h"
#include "text/nls_support.h"

namespace {

// Tests whether the variable exists, not what it holds, so an empty value counts as switched on.
void RequireTrace(bool on) {
  ASSERT_EQ(std::getenv("QALSysNLSCoreTrace") != nullptr, on)
      << "run by CTest " << (on ? "with" : "without") << " QALSysNLSCoreTrace";
}

std::string Pid() { return "[PID:" + std::to_string(::getpid()) + "]"; }

// Matches a whole printed line: the text must follow the process prefix directly and end at the
// line end, so a message with more text before or after it does not count.
bool Has(const std::string& text, const std::string& line) {
  return text.find(Pid() + line + "\n") != std::string::npos;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search resumes one character after the last hit, so overlapping occurrences count too:
  // "aa" is found twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Two entries of four blank-separated fields below the section marker; for the first they are
// English, EN, en_US.UTF-8 and UTF-8. Lines above the marker would not be read.
constexpr const char* kLanguages =
    "*NT*\nEnglish EN en_US.UTF-8 UTF-8\nGerman DE de_DE.UTF-8 UTF-8\n";

}  // namespace

TEST(NLSTrace, PrinterWritesTheProcessAndOneLine) {
  RequireTrace(true);
  vektest::CaptureStdout out;
  // The conversion signs in the second argument are data. They must come out unchanged, which
  // shows that the finished text is not used as a format again.
  QALSysNLSCorePrintf(stdout, "value %d and %s", 7, "%s%n text");
  // Long enough to overrun a small fixed buffer; the line must arrive uncut, with one prefix and
  // one line end.
  const std::string longText(3000, 'x');
  QALSysNLSCorePrintf(stdout, "%s", longText.c_str());
  const std::string text = out.Finish();
  EXPECT_EQ(text, Pid() + "value 7 and %s%n text\n" + Pid() + longText + "\n");
}

TEST(NLSTrace, SilentWithoutTheSwitch) {
  RequireTrace(false);
  vektest::ScopedEnv lang("LANG", std::string("C"));
  vektest::CaptureStdout out;
  vektest::CaptureStderr err;
  QALSysNLSCorePrintf(stdout, "nothing");
  // Nothing is applied here either, but without the switch this must leave both streams empty,
  // hence the two captures.
  EXPECT_EQ(InitNLSCore(nullptr, false), QALSysNLSCoreNothingApplied);
  EXPECT_EQ(out.Finish(), "");
  EXPECT_EQ(err.Finish(), "");
}

TEST(NLSTrace, CoreTellsWhatItChose) {
  RequireTrace(true);
  // LC_ALL takes precedence over LANG in the runtime, so a value inherited from the caller's
  // environment must not take part.
  vektest::ScopedEnv all("LC_ALL", std::nullopt);
  vektest::ScopedEnv lang("LANG", std::string("de_DE.UTF-8"));
  vektest::LanguageFile file(kLanguages);
  vektest::CaptureStdout out;
  ASSERT_EQ(InitNLSCore(nullptr, false), QALSysNLSCoreApplied);
  const std::string text = out.Finish();
  EXPECT_TRUE(Has(text, "[QALSysNLS][INFO] LANG variable: \"de_DE.UTF-8\"")) << text;
  EXPECT_TRUE(Has(text, "[QALSysNLS][INFO] Lang string (in config file format): \"de_DE.UTF-8\"")) << text;
  // The translation keeps the code page part alone: "de_DE.UTF-8" becomes ".UTF-8", and that is
  // the name handed to setlocale in the next message.
  EXPECT_TRUE(Has(text, "[QALSysNLS][INFO] Locale string (translated): \".UTF-8\"")) << text;
  EXPECT_TRUE(Has(text, "[QALSysNLS][INFO] libC setlocale success: \".UTF-8\"")) << text;
}

TEST(NLSTrace, OpenFailureIsToldOnce) {
  RequireTrace(true);
  vektest::ScopedEnv lang("LANG", std::string("en_US.UTF-8"));
  vektest::CaptureStderr err;
  EXPECT_EQ(InitNLSCore(nullptr, false), QALSysNLSCoreNothingApplied);
  // The second call fails in the same way but must stay silent, so the text collected from both
  // calls holds the message once.
  EXPECT_EQ(InitNLSCore(nullptr, false), QALSysNLSCoreNothingApplied);
  const std::string text = err.Finish();
  EXPECT_EQ(Count(text, "QALSysNLSCore failed to open SUPPLANG_K4 file. You may regenerate your runtime "
                        "view to fix this issue (tovb/slanq/reinstall)."),
            1u)
      << text;
}

TEST(NLSTrace, TovbEnvironmentSilencesTheOpenFailure) {
  RequireTrace(true);
  // The variable comes from the process environment, not from this test. The macro reports a
  // missing variable as a failure, where comparing a null pointer as a string would crash.
  ASSERT_STREQ(std::getenv("VEKDefaultEnvironment"), "TovbEnvironment");
  vektest::ScopedEnv lang("LANG", std::string("en_US.UTF-8"));
  vektest::CaptureStderr err;
  EXPECT_EQ(InitNLSCore(nullptr, false), QALSysNLSCoreNothingApplied);
  // The failure is told once per process, so silence proves something here because no earlier call
  // in this process has used up the message.
  EXPECT_EQ(err.Finish().find("failed to open SUPPLANG_K4"), std::string::npos);
}

TEST(NLSTrace, FileWarnings) {
  RequireTrace(true);
  QALSysNLSEntry entry;
  {
    vektest::LanguageFile file("English EN en_US.UTF-8 UTF-8\n");
    vektest::CaptureStderr err;
    EXPECT_FALSE(DetectNLSCoreFromEnvironment(entry));
    EXPECT_TRUE(Has(err.Finish(), "*NT* OS section not found"));
  }
  {
    vektest::LanguageFile file("*NT*\n" + std::string(700, 'w') + "\nEnglish EN en_US.UTF-8 UTF-8\n");
    vektest::CaptureStderr err;
    EXPECT_TRUE(DetectNLSCoreFromEnvironment(entry));
    EXPECT_TRUE(Has(err.Finish(),
                    "[QALSysNLS][WARNING] SUPPLANG_K4 line 2 is longer than 511 characters and is "
                    "skipped"));
  }
  {
    std::string text = "*NT*\n";
    // The loop runs up to and including the limit and so writes 1025 entries, the smallest number
    // that exceeds 1024 and brings the warning.
    for (size_t i = 0; i <= QALSysNLSMaxEntries; ++i) text += "English EN en_US.UTF-8 UTF-8\n";
    vektest::LanguageFile file(text);
    vektest::CaptureStderr err;
    EXPECT_TRUE(DetectNLSCoreFromEnvironment(entry));
    EXPECT_TRUE(Has(err.Finish(),
                    "[QALSysNLS][WARNING] SUPPLANG_K4 holds more than 1024 entries; the rest is "
                    "ignored"));
  }
}

TEST(NLSTrace, ResolutionAndMatchingMessages) {
  RequireTrace(true);
  vektest::ScopedEnv all("LC_ALL", std::nullopt);
  vektest::LanguageFile file(kLanguages);
  {
    vektest::ScopedEnv lang("LANG", std::string("C"));
    vektest::CaptureStdout out;
    vektest::CaptureStderr err;
    QALSysNLSEntry entry;
    // "C" is refused as a locale name, yet detection succeeds: it falls back to the default
    // settings, reports UTF-8 as the code page and complains on the error stream.
    EXPECT_TRUE(DetectNLSCoreFromEnvironment(entry));
    const std::string said = out.Finish(), complained = err.Finish();
    EXPECT_TRUE(Has(said, "[QALSysNLSCore][INFO] DetectNLSCoreFromEnvironment | LangEnv=\"C\" | "
                          "CodePage=\"UTF-8\""))
        << said;
    EXPECT_TRUE(Has(complained, "Invalid locale name: C | hr: 0x57")) << complained;
    EXPECT_TRUE(Has(complained, "[QALSysNLS][WARNING] Failed to validate environment settings => "
                                "Falling back to default locale settings"))
        << complained;
  }
  {
    // The Lang string passed below is German while the user default follows this variable, and
    // that mismatch is what triggers the message.
    vektest::ScopedEnv lang("LANG", std::string("en_US.UTF-8"));  // user default en_US.1252
    vektest::CaptureStdout out;
    char buffer[QALSysNLSLocaleNameSize];
    QALSysCLocale::GetLocaleStringFromLangString("de_DE.UTF-8", buffer, sizeof buffer);
    EXPECT_TRUE(Has(out.Finish(),
                    "[QALSysNLS][INFO] Regarding Windows \"Region and Language\": user settings (such "
                    "as decimal point) will be ignored since the Lang string (\"de_DE.UTF-8\") does "
                    "not match the current Format (\"en_US.1252\")!"));
  }
}

TEST(NLSTrace, RuntimeLocaleWarnings) {
  RequireTrace(true);
  {
    vektest::CaptureStdout out;
    // Per-thread mode is off at this point, so reading the conventions needs the global lock, and
    // the warning goes to standard output.
    QALSysCLocale::LConv conv;
    QALSysCLocale::GetLCConv(conv);
    EXPECT_TRUE(Has(out.Finish(),
                    "[QALSysCLocale::ThreadLC][WARNING] MT-unsafe environment! GetLCConv is taking a "
                    "global lock - Locale per-thread: false | MT-safe localeconv: false"));
  }
  vekplat::test::SetCrtPerThreadRefused(true);
  vektest::CaptureStderr err;
  HRESULT hr = E_FAIL;
  QALSysCLocale::ThreadLC scope(LC_NUMERIC, "C", &hr);
  // The refused mode switch is reported on the error stream, but the scope goes on with the
  // fallback and finds C already in force. The error line and S_FALSE therefore belong together.
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_TRUE(Has(err.Finish(),
                  "[QALSysCLocale::ThreadLC][ERROR] _configthreadlocale(_ENABLE_PER_THREAD_LOCALE) "
                  "failed with error Unknown"));
  vekplat::test::SetCrtPerThreadRefused(false);
}
