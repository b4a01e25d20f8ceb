// The functions that hand out new text, when the text cannot be allocated: this executable
// replaces operator new with one that fails on request.
#include <gtest/gtest.h>

#include <string>

#include "QALSysStringFunctions.h"
#include "ZNwstr.h"
#include "support/FailingNew.h"

using vektest::FailingNew;

TEST(StringFunctionsNoMemory, NewTextsAreNullAndCountsZero) {
  char* dup = reinterpret_cast<char*>(1);
  VEKUC2Bytes* wide = reinterpret_cast<VEKUC2Bytes*>(1);
  char* narrow = reinterpret_cast<char*>(1);
  unsigned int wideCount = 7, narrowCount = 7;
  VEKUC2Bytes* appendedNarrow = reinterpret_cast<VEKUC2Bytes*>(1);
  VEKUC2Bytes* appendedWide = reinterpret_cast<VEKUC2Bytes*>(1);
  VEKUC2Bytes* wideDup = reinterpret_cast<VEKUC2Bytes*>(1);
  {
    FailingNew failing;
    dup = QALSysNewStrDup("abc");
    wideCount = ZNstrTowstr("abc", wide);
    narrowCount = ZNwstrTostr(u"abc", narrow);
    appendedNarrow = ZNwstrappend(u"ab", "cd");
    appendedWide = ZNwstrappend(u"ab", u"cd");
    wideDup = ZNwstrdup(u"abc");
  }
  EXPECT_EQ(dup, nullptr);
  EXPECT_EQ(wide, nullptr);
  EXPECT_EQ(wideCount, 0u);
  EXPECT_EQ(narrow, nullptr);
  EXPECT_EQ(narrowCount, 0u);
  EXPECT_EQ(appendedNarrow, nullptr);
  EXPECT_EQ(appendedWide, nullptr);
  EXPECT_EQ(wideDup, nullptr);

  // And they work again.
  dup = QALSysNewStrDup("abc");
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(std::string(dup), "abc");
  delete[] dup;
  EXPECT_EQ(ZNstrTowstr("abc", wide), 3u);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::u16string(wide), u"abc");
  delete[] wide;
}
