// The sibling library's application-level values from the file named by
// "VEKTARNEL_APPENV" (read once per process: one process per case).
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/siblings/VEKSysTS.h"

namespace {
const char* App(const char* name) { return QALSysNeutralCoreApplicationGetEnvironmentVariableA(name); }
}  // namespace

TEST(VEKSysTSAppFile, LinesOfTheFileGiveTheValues) {
  ASSERT_NE(std::getenv("VEKTARNEL_APPENV"), nullptr) << "set by the test's environment";
  struct Row {
    const char* what;
    const char* name;
    const char* value;  // null: unknown
  } rows[] = {
      {"a later line wins", "VEKInstallPath", "second wins"},
      {"the first = separates", "WITH_EQUALS", "a=b=c"},
      {"empty value", "EMPTY", ""},
      {"blanks are part of the name", "  SPACED ", " kept as is"},
      {"last line without line end", "LAST", "no line end"},
      {"empty name skipped", "", nullptr},
      {"comment line skipped", "# application-level values for the sibling library", nullptr},
      {"line without =", "no equals sign", nullptr},
      {"not in the file", "VEKTstUnknown", nullptr},
  };
  for (const Row& row : rows) {
    const char* got = App(row.name);
    if (!row.value) {
      EXPECT_EQ(got, nullptr) << row.what;
    } else {
      ASSERT_NE(got, nullptr) << row.what;
      EXPECT_STREQ(got, row.value) << row.what;
    }
  }
  ASSERT_EQ(VEKSysTSSetApplicationEnvironmentVariable("VEKInstallPath", "set"), 0);
  EXPECT_STREQ(App("VEKInstallPath"), "set") << "a setting overrides the file";
}

TEST(VEKSysTSAppFile, MissingFileGivesNoValues) {
  ASSERT_NE(std::getenv("VEKTARNEL_APPENV"), nullptr) << "set by the test's environment";
  EXPECT_EQ(App("VEKInstallPath"), nullptr);
}
