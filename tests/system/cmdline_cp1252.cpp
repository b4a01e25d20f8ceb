// The option table and the process's arguments in a process whose environment code page
// is 1252 (LC_ALL=en_US.1252, given by CTest): the table keeps UTF-8, the argument vector
// is in the code page.
#include <gtest/gtest.h>

#include "CmdLineSupport.h"
#include "QALSysCodePage.h"
#include "QALSysTSArg.h"
#include "VEKUnicodeString.h"

namespace {

std::u16string Units(const VEKUnicodeString& s) { return std::u16string(s.ConvertToUCChar()); }

}  // namespace

TEST(QALSysTSArgCodePage1252, ValuesAreKeptAsUTF8) {
  ASSERT_EQ(QALSysCodePage::GetEnvConverter().GetCodePage(), 1252u) << "LC_ALL=en_US.1252 is missing";
  char p[] = "p", name[] = "-name=\xe9t\xe9", e[] = "-e", x[] = "\xe0", y[] = "\x80";
  char* argv[] = {p, name, e, x, y, nullptr};
  ASSERT_EQ(QALSysTSSetArg(5, argv), 0);
  int hasValue = 0;
  VEKUnicodeString value;
  ASSERT_EQ(QALSysTSGetArg("name", hasValue, value), S_OK);
  EXPECT_EQ(Units(value), u"\u00e9t\u00e9") << "1252 bytes read as the code page";
  ASSERT_EQ(QALSysTSGetArg("e", hasValue, value), S_OK);
  EXPECT_EQ(Units(value), u"\u00e0 \u20ac") << "gathered arguments converted together";

  VEKUnicodeString given;
  ASSERT_EQ(given.BuildFromUCChar(u"\u4e16 \u00e9", -1), 1);
  ASSERT_EQ(QALSysTSAddArg("added", &given), S_OK);
  int setByProgram = 0;
  ASSERT_EQ(QALSysTSGetArg("added", hasValue, setByProgram, value), S_OK);
  EXPECT_EQ(Units(value), u"\u4e16 \u00e9") << "a character outside the code page survives";
  EXPECT_EQ(setByProgram, 1);
}

TEST(QALSysTSArgCodePage1252, ArgumentsComeInTheCodePage) {
  ASSERT_EQ(QALSysCodePage::GetEnvConverter().GetCodePage(), 1252u) << "LC_ALL=en_US.1252 is missing";
  const proctest::Outcome o = proctest::Run(VEK_CMDLINE_CHILD, {"child", "\xc3\xa9t\xc3\xa9", "\xe4\xb8\x96"});
  ASSERT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(cmdtest::Tagged(o.out, "arg"), (std::vector<std::string>{"child", "\xe9t\xe9", "?"}));
  EXPECT_EQ(cmdtest::Tagged(o.out, "uarg"),
            (std::vector<std::string>{"child", "\xc3\xa9t\xc3\xa9", "\xe4\xb8\x96"}));
}
