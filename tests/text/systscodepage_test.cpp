/*
 * Checks the conversions of VEKSysTSCodePage between UTF-8 and UTF-16, between the environment
 * code page and UTF-16, and to and from Base64. Most output buffers are first filled with a
 * marker, 0xBEEF or 0x5A, so a test can see where writing stopped as well as what was written. The
 * Str and Ucs forms follow the converter of the current environment, which is shared by the whole
 * process. The test that changes it therefore sets UTF-8 again at its end, because other tests
 * here expect that page.
 */
#include "VEKSysTSCodePage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "QALSysCodePage.h"
#include "QALSysNLSCore.h"
#include "text/internal/QALSysNLSCoreTestHooks.h"

using U16 = std::u16string;

TEST(VEKSysTSCodePage, UTF8ToUCS2CountsUnits) {
  struct Row {
    std::string in;
    U16 out;
    const char* what;
  } rows[] = {
      {"\xF0\x9F\x98\x80", u"\U0001F600", "a 4-byte sequence gives 2 units"},
      {"a\xC3\xA9", u"a\u00E9", "2-byte sequence"},
      {"", u"", "empty"},
  };
  for (const Row& r : rows) {
    VEKUC2Bytes out[8];
    std::fill(std::begin(out), std::end(out), 0xBEEF);
    int count = -1;
    EXPECT_EQ(VEKSysTSCodePage::ConvertUTF8ToUCS2(r.in.data(), static_cast<unsigned int>(r.in.size()),
                                                  out, &count),
              0)
        << r.what;
    // The guard keeps a count still at -1 from turning into a huge length.
    EXPECT_EQ(U16(out, count > 0 ? count : 0), r.out) << r.what;
    EXPECT_EQ(out[r.out.size()], 0xBEEF) << r.what << ": no NUL";
  }
}

TEST(VEKSysTSCodePage, UCS2ToUTF8WithoutCountStillConverts) {
  const U16 text = u"\u20AC\U0001F600";
  char out[16];
  std::memset(out, 0x5A, sizeof out);
  // Three units, the second and third a surrogate pair, give 3 + 4 = 7 bytes; out[7] is the first
  // byte that must stay untouched.
  EXPECT_EQ(VEKSysTSCodePage::ConvertUCS2ToUTF8(text.data(), 3, out, nullptr), 0);
  EXPECT_EQ(std::string(out, 7), "\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(out[7], 0x5A) << "no NUL";
  unsigned int count = 99;
  EXPECT_EQ(VEKSysTSCodePage::ConvertUCS2ToUTF8(text.data(), 3, out, &count), 0);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(VEKSysTSCodePage::ConvertUCS2ToUTF8(nullptr, 3, out, &count), 0);
  EXPECT_EQ(count, 0u) << "null text converts nothing";
}

TEST(VEKSysTSCodePage, StrToUcsStopsAtTheNul) {
  // The environment code page of the test process is UTF-8.
  ASSERT_TRUE(QALSysCodePage::GetEnvConverter().IsUTF8());
  const char text[] = "\xC3\xA9t\xC3\xA9\0zz";
  VEKUC2Bytes out[8];
  std::fill(std::begin(out), std::end(out), 0xBEEF);
  int count = -1;
  VEKSysTSCodePage::ConvertStrToUcs(text, out, &count);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(U16(out, 3), u"\u00E9t\u00E9");
  // Had the conversion gone on, out[3] would hold the NUL and out[4] the first z, so out[4] is the
  // place to look.
  EXPECT_EQ(out[4], 0xBEEF) << "nothing after the NUL";
  count = -1;
  VEKSysTSCodePage::ConvertStrToUcs(text, 2, out, &count);
  EXPECT_EQ(count, 1);
  count = -1;
  VEKSysTSCodePage::ConvertStrToUcs(nullptr, out, &count);
  EXPECT_EQ(count, 0);
}

TEST(VEKSysTSCodePage, UcsToStrUsesTheEnvironmentConverter) {
  const U16 text = u"\u00E9\u20AC";
  const QALSysCodePage& cp = QALSysCodePage::GetEnvConverter();
  // Room for the longest form of each unit plus one byte for the NUL, which this direction writes:
  // the last check compares six bytes for a count of 5.
  std::string out(static_cast<size_t>(cp.GetMaxCharSize()) * text.size() + 1, '\x5A');
  int count = -1;
  VEKSysTSCodePage::ConvertUcsToStr(text.data(), 2, out.data(), &count);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(out.substr(0, 6), std::string("\xC3\xA9\xE2\x82\xAC\0", 6));
}

TEST(VEKSysTSCodePage, Base64Forwards) {
  const unsigned char man[] = {'M', 'a', 'n'};
  char* text = nullptr;
  // The call allocates the buffer and the caller frees it with delete[], as with the decoded bytes
  // below.
  ASSERT_EQ(VEKSysTSCodePage::ConvertToBase64(man, 3, text), S_OK);
  EXPECT_STREQ(text, "TWFu");
  delete[] text;

  unsigned char* data = nullptr;
  unsigned int len = 99;
  ASSERT_EQ(VEKSysTSCodePage::ConvertFromBase64("TWE=", data, len), S_OK);
  EXPECT_EQ(len, 2u);
  EXPECT_EQ(std::memcmp(data, "Ma", 2), 0);
  delete[] data;

  len = 99;
  // A character after the padding makes the input invalid. The call overwrites data and len on
  // failure too, so data no longer points to the block just deleted.
  EXPECT_EQ(VEKSysTSCodePage::ConvertFromBase64("TQ=A", data, len), E_FAIL);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(len, 0u) << "no length reported";
}

TEST(VEKSysTSCodePage, MultibyteFormsFollowTheEnvironmentCodePage) {
  // Expected values from Python's codecs cp1252 and cp932.
  struct Row {
    const char* codePage;
    const char* languageString;
    std::string mb;
    U16 ucs;
    const char* what;
  } rows[] = {
      {"1252", "en_US.1252", "\xE9t\x80", u"\u00E9t\u20AC", "single-byte page"},
      {"932", "ja_JP.932", "a\x82\xA0\x93\xFA\x96\x7B\xB1", u"a\u3042\u65E5\u672C\uFF71",
       "double-byte page, half-width katakana"},
      {"UTF-8", "en_US.UTF-8", "\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC", "UTF-8"},
  };
  (void)QALSysCodePage::GetEnvConverter();  // registers the language-change listener
  for (const Row& r : rows) {
    vek::test::SetNLSEnvironment(r.codePage, r.languageString);
    VEKUC2Bytes ucs[16];
    std::fill(std::begin(ucs), std::end(ucs), 0xBEEF);
    int count = -1;
    VEKSysTSCodePage::ConvertStrToUcs(r.mb.c_str(), ucs, &count);
    EXPECT_EQ(U16(ucs, count > 0 ? static_cast<size_t>(count) : 0), r.ucs) << r.what;
    count = -1;
    VEKSysTSCodePage::ConvertStrToUcs(r.mb.data(), static_cast<int>(r.mb.size()), ucs, &count);
    EXPECT_EQ(U16(ucs, count > 0 ? static_cast<size_t>(count) : 0), r.ucs) << r.what << ": with a length";

    // Asked for in each round because the value belongs to the page just set.
    const int maxChar = QALSysCodePage::GetEnvConverter().GetMaxCharSize();
    std::string mb(static_cast<size_t>(maxChar) * r.ucs.size() + 1, '\x5A');
    count = -1;
    VEKSysTSCodePage::ConvertUcsToStr(r.ucs.data(), static_cast<int>(r.ucs.size()), mb.data(), &count);
    // Bytes are counted here, not units: the 932 row has 5 units and 8 bytes.
    EXPECT_EQ(count, static_cast<int>(r.mb.size())) << r.what;
    EXPECT_EQ(mb.substr(0, r.mb.size()), r.mb) << r.what;
  }
  // A character that 1252 lacks becomes "?".
  vek::test::SetNLSEnvironment("1252", "en_US.1252");
  char out[8] = {};
  int count = -1;
  VEKSysTSCodePage::ConvertUcsToStr(u"a\u3042", 2, out, &count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::string(out, 2), "a?");
  vek::test::SetNLSEnvironment("UTF-8", "en_US.UTF-8");
}
