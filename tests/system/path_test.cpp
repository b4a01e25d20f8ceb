// QALSysPath without the file system: building, classification, checks, canonical form,
// comparison, text, composition, extensions and splitting.
#include "QALSysPath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PathSupport.h"
#include "QALSysTrace.h"
#include "VEKSysTSUnicodeString.h"
#include "platform/base.h"
#include "support/TestSupport.h"
#include "system/internal/QALSysPathInternals.h"

using pathtest::Built;
using pathtest::Hex;
using pathtest::Text;
using pathtest::U16;
using pathtest::Utf8;

namespace {

// An expected text that starts with "!" stands for an error code instead of a path. Text and Built
// give failures in the same form, so a row needs only one string for either outcome.
const std::string kFail = "!" + Hex(E_FAIL);
// Arguments made before any allocation is made to fail.
const VEKUnicodeString kB("b");
const VEKUnicodeString kTxt("txt");

std::u16string Repeat(char16_t c, size_t n) { return std::u16string(n, c); }

}  // namespace

// The same input is built from a pointer and from a counted string. The counted result is compared
// with the row, and the two return codes are compared with each other.
TEST(QALSysPath, BuildsTheCanonicalForm) {
  struct Row {
    std::u16string text;
    std::string canonical;  // or "!<code>"
    // The rows show the bits: 2 absolute, 4 relative, 8 drive, 16 UNC, 32 http, 64 https, 128
    // logical name. A drive path is therefore 8 | 2 = 10, and a relative one has 4 without 2.
    uint32_t type;          // low byte of the mask; 0 for a failed build
    const char* what;
  } rows[] = {
      {u"c:/dir/../x", "\\\\?\\c:\\x", 8 | 2, "mixed separators and .."},
      {u"\\\\srv\\share\\a", "\\\\?\\UNC\\srv\\share\\a", 16 | 2, "UNC"},
      {u"dir/sub", "dir\\sub", 4, "relative: separators only"},
      {u"C:\\", "\\\\?\\C:\\", 8 | 2, "drive root keeps its separator"},
      {u"C:\\dir\\", "\\\\?\\C:\\dir", 8 | 2, "trailing separator dropped"},
      {u"C:\\dir\\\\\\", "\\\\?\\C:\\dir", 8 | 2, "every trailing separator dropped"},
      {u"C:\\\\a\\\\\\b", "\\\\?\\C:\\a\\b", 8 | 2, "runs of separators"},
      {u"C:\\a\\.\\b\\.", "\\\\?\\C:\\a\\b", 8 | 2, ". components"},
      {u"C:\\..\\..\\x", "\\\\?\\C:\\x", 8 | 2, ".. stops at the root"},
      {u"C:\\a\\..", "\\\\?\\C:\\", 8 | 2, "back to the root"},
      {u"c:x\\..\\..", "\\\\?\\c:..", 8 | 2, "drive-relative keeps leading .."},
      {u"c:x\\..", "\\\\?\\c:.", 8 | 2, "drive-relative current directory"},
      {u"\\\\?\\C:\\a\\..\\b", "\\\\?\\C:\\b", 8 | 2, "extended drive path"},
      {u"//?/C:/a", "\\\\?\\C:\\a", 8 | 2, "extended prefix with slashes"},
      {u"\\\\?\\unc\\srv\\s", "\\\\?\\UNC\\srv\\s", 16 | 2, "extended UNC, prefix in any case"},
      {u"\\\\srv\\share\\..\\..\\x", "\\\\?\\UNC\\srv\\share\\x", 16 | 2, ".. stops at the share"},
      {u"\\\\srv", "\\\\?\\UNC\\srv", 16 | 2, "server only"},
      {u"//srv/share", "\\\\?\\UNC\\srv\\share", 16 | 2, "UNC with slashes"},
      {u"\\\\\\srv\\share", "\\\\?\\UNC\\srv\\share", 16 | 2, "extra leading separator"},
      {u"\\\\?\\UNC\\C:\\x", kFail, 0, "drive after the UNC prefix"},
      {u"\\\\?\\x", kFail, 0, "extended prefix without drive"},
      {u"x\\y", kFail, 0, "a single letter before the first separator"},
      {u"x/y", kFail, 0, "the same with a slash"},
      {u"ab\\cd", "ab\\cd", 4, "two letters are a name"},
      {u"\\dir\\x", "\\dir\\x", 4, "rooted without drive is relative"},
      {u"..\\a\\.", "..\\a\\.", 4, "relative dots stay"},
      {u"ab\\\\c", "ab\\\\c", 4, "relative runs stay"},
      {u"http://host/a/b", "http://host/a/b", 32, "http URL unchanged"},
      {u"HTTPS://host/a\\b", "HTTPS://host/a\\b", 64, "https URL, scheme in any case"},
      {u"http://host/a?b=1", "http://host/a?b=1", 32, "URL characters 32 to 125"},
      {u"http://host/~x", "!" + Hex(E_FAIL), 0, "URL character 126"},
      {u"\u0001\u0002\\logical/a", "\u0001\u0002\\logical\\a", 128, "logical name"},
      {u"\u0001\u0002\\", kFail, 0, "logical prefix alone"},
      {u"C:", kFail, 0, "drive without anything after it"},
      {u"\\\\?\\C:", kFail, 0, "extended drive without anything after it"},
      {u"\\\\", kFail, 0, "two separators"},
      {u"\\\\\\\\", kFail, 0, "separators only"},
      {u"\\", kFail, 0, "one separator"},
      {u"", kFail, 0, "empty"},
      {u"C:\\a:b", kFail, 0, "colon after the prefix"},
      {u"C:\\a*", kFail, 0, "asterisk"},
      {u"C:\\a?", kFail, 0, "question mark"},
      {u"C:\\a|b", kFail, 0, "bar"},
      {u"C:\\a<b>", kFail, 0, "angle brackets"},
      {u"C:\\a\"b", kFail, 0, "double quote"},
      {u"C:\\a\tb", kFail, 0, "control character"},
      {std::u16string(u"C:\\a\0b", 6), kFail, 0, "NUL inside the text"},
      {u"C:\\a\uF03Ab", "\\\\?\\C:\\a\uF03Ab", 8 | 2, "private-use stand-in for a colon"},
      {u"C:\\\U0001F600", "\\\\?\\C:\\\U0001F600", 8 | 2, "character outside the basic plane"},
  };
  for (const Row& r : rows) {
    QALSysPath path;
    const HRESULT hr = path.Set(r.text.c_str());
    // Set(const VEKUC2Bytes*) stops at a NUL: build the NUL row from a VEKUnicodeString.
    VEKUnicodeString text;
    // The length is passed explicitly, so the row of six units keeps its NUL and the "b" after it.
    // The pointer form above would see only "C:\a".
    text.BuildFromUCChar(r.text.data(), static_cast<int>(r.text.size()));
    QALSysPath counted;
    const HRESULT hrCounted = counted.Set(text);
    const std::string got = FAILED(hrCounted) ? "!" + Hex(hrCounted) : Text(counted);
    EXPECT_EQ(got, r.canonical) << r.what << ": " << Utf8(r.text);
    // A failed build leaves the type at 1, the invalid bit, so a row's 0 is translated to 1 before
    // the comparison.
    EXPECT_EQ(counted.getType(), r.type ? r.type : 1u) << r.what;
    EXPECT_EQ(counted.IsValid(), r.type != 0) << r.what;
    // The NUL row is left out because the two forms read different texts there: the pointer form
    // gets the valid "C:\a", the counted form a forbidden character.
    if (r.text.find(u'\0') == std::u16string::npos) {
      EXPECT_EQ(hr, hrCounted) << r.what;
    }
    // URLs keep their text as given, so the canonical flag is expected only of the other kinds of
    // path.
    if (r.type != 0 && !counted.IsUrl()) {
      EXPECT_TRUE(counted.GetTypeMask() & QALSysPathCanonical) << r.what;
    }
  }
}

// Building must be idempotent: a canonical text that changed when built again would make a stored
// path differ from itself after a round trip.
TEST(QALSysPath, CanonicalFormBuildsToItself) {
  // The canonical text of every row, built again, is the same text (also at the limits
  // where "." and ".." stay, and for trailing separators).
  std::vector<std::u16string> texts = {
      u"c:/dir/../x", u"\\\\srv\\share\\a\\", u"C:\\\\\\", u"c:x\\..\\..", u"\\\\\\srv", u"ab\\\\",
      u"http://host//", u"\u0001\u0002\\x\\\\", u"C:\\" + Repeat(u'a', 250) + u"\\.\\" + Repeat(u'b', 3),
  };
  // Around the length at which "." and ".." stay: runs of separators that collapse the
  // text below it.
  for (size_t n = 250; n < 265; ++n) {
    // The text has n units: 3 for "C:\", n - 12 letters and 9 for the rest. Collapsing the run of
    // five separators to one removes 4, so for n from 260 to 263 the text is at or over the limit
    // of 260 before the collapse and below it after. The length has to be judged after the
    // collapse, or the second build would resolve a ".." that the first one kept.
    texts.push_back(u"C:\\" + Repeat(u'a', n - 12) + u"\\\\\\\\\\..\\b");
    // The same tail after a UNC start, which has six units before the letters instead of three, so
    // these texts have n + 3 units.
    texts.push_back(u"\\\\srv\\" + Repeat(u'a', n - 12) + u"\\\\\\\\\\..\\b");
  }
  for (const std::u16string& t : texts) {
    const std::string once = Built(t);
    // A failed build would give an error text such as "!0x80004005", and the next line would then
    // build that text as if it were a path. Stopping here keeps a failure from passing as a stable
    // form.
    ASSERT_NE(once[0], '!') << Utf8(t);
    EXPECT_EQ(Built(U16(once)), once) << Utf8(t);
  }
}

TEST(QALSysPath, LongTextsKeepTheirComponents) {
  // From 260 units after the prefix, "." and ".." stay (after runs of "\" collapse).
  const std::u16string longName = Repeat(u'a', 255);
  // 3 + 255 + 5 = 263 units, over the limit of 260, so the ".." stays. The name has 255 units, the
  // longest allowed before a separator, so the component check does not reject the text first.
  const std::u16string text = u"C:\\" + longName + u"\\..\\b";
  EXPECT_EQ(Built(text), "\\\\?\\" + Utf8(text));
  // 3 + 240 + 5 = 248 units, below 260, so ".." removes the long name and only "C:\b" remains.
  const std::u16string shorter = u"C:\\" + Repeat(u'a', 240) + u"\\..\\b";
  EXPECT_EQ(Built(shorter), "\\\\?\\C:\\b");
}

// Two separate limits are probed on both sides: 255 units for a component followed by a separator,
// and 32767 units for the canonical text, prefix included. A drive path gains 4 units for "\\?\",
// so 4 + 3 + 32760 = 32767 still fits. In a UNC path "\\?\UNC\" takes 8 units where "\\" took 2,
// so 8 + 2 + 32757 = 32767. A relative path gains nothing.
TEST(QALSysPath, LengthAndComponentLimits) {
  struct Row {
    std::u16string text;
    bool builds;
    const char* what;
  } rows[] = {
      {u"C:\\" + Repeat(u'a', 256) + u"\\x", false, "component of 256 before a separator"},
      {u"C:\\" + Repeat(u'a', 255) + u"\\x", true, "component of 255 before a separator"},
      {u"C:\\x\\" + Repeat(u'a', 256), true, "last component is not measured"},
      {u"\\\\?\\C:\\" + Repeat(u'a', 255) + u"\\x", true, "counted after the extended prefix"},
      {u"ab\\" + Repeat(u'a', 300) + u"\\x", false, "relative paths too"},
      {u"http://h/" + Repeat(u'a', 300) + u"/x", true, "URLs skip the component check"},
      {u"C:\\" + Repeat(u'a', 32760), true, "canonical form of 32767 units"},
      {u"C:\\" + Repeat(u'a', 32761), false, "canonical form of 32768 units"},
      {u"ab\\" + Repeat(u'a', 32764), true, "relative text of 32767 units"},
      {u"ab\\" + Repeat(u'a', 32765), false, "text of 32768 units"},
      {u"\\\\s\\" + Repeat(u'a', 32758), false, "canonical UNC form of 32768 units"},
      {u"\\\\s\\" + Repeat(u'a', 32757), true, "canonical form of 32767 units"},
  };
  for (const Row& r : rows) {
    const std::string got = Built(r.text);
    // Only the first 20 characters are printed, since a failing row could otherwise put more than
    // 32000 characters in the log.
    EXPECT_EQ(got[0] != '!', r.builds) << r.what << " (" << r.text.size() << " units): " << got.substr(0, 20);
  }
}

TEST(QALSysPath, BuildingFromOtherForms) {
  QALSysPath path;
  // The codes depend on the form: a null pointer gives E_FAIL in both, but an empty text gives
  // E_INVALIDARG as UTF-8 and E_FAIL as UTF-16. Callers that tell the codes apart rely on this.
  EXPECT_EQ(path.Set(static_cast<const char*>(nullptr)), E_FAIL);
  EXPECT_EQ(path.Set(""), E_INVALIDARG);
  EXPECT_EQ(path.Set("C:\\\xC3"), E_INVALIDARG) << "cut UTF-8 sequence";
  // The bytes ED A0 80 would decode to U+D800, half of a surrogate pair, which is not valid in
  // UTF-8.
  EXPECT_EQ(path.Set("C:\\\xED\xA0\x80"), E_INVALIDARG) << "encoded surrogate";
  EXPECT_EQ(path.GetTypeMask(), 1u);
  EXPECT_EQ(path.Set("C:\\d\xC3\xA9j\xC3\xA0"), S_OK);
  EXPECT_EQ(Text(path), "\\\\?\\C:\\d\xC3\xA9j\xC3\xA0");
  // The path holds a valid text from the line above, so this also runs the null case on an object
  // that has been built before.
  EXPECT_EQ(path.Set(static_cast<const VEKUC2Bytes*>(nullptr)), E_FAIL);
  EXPECT_EQ(path.Set(VEKUnicodeString()), E_FAIL);
  EXPECT_EQ(path.BuildFromTSString(VEKSysTSUnicodeString("c:/x")), S_OK);
  EXPECT_EQ(Text(path), "\\\\?\\c:\\x");
  EXPECT_EQ(path.BuildFromWCHAR(u"\\\\s\\h"), S_OK);
  EXPECT_EQ(Text(path), "\\\\?\\UNC\\s\\h");
  EXPECT_EQ(path.BuildFromUTF8("ab/c"), S_OK);
  EXPECT_EQ(Text(path), "ab\\c");
  QALSysPath fromString(VEKUnicodeString("C:/y"));
  EXPECT_EQ(Text(fromString), "\\\\?\\C:\\y");
  // A failed build leaves the object empty and invalid.
  EXPECT_EQ(path.Set(u"C:\\a*"), E_FAIL);
  // The "ab\c" built earlier must not survive the failed Set: the mask goes back to 1 and asking
  // for the text gives E_FAIL.
  EXPECT_EQ(path.GetTypeMask(), 1u);
  EXPECT_EQ(Text(path), kFail);
}

// A constructor cannot return an error, so a path whose first allocation failed exists without an
// implementation. Its methods must then report E_POINTER, or false for the queries, and must not
// touch the missing object.
TEST(QALSysPath, WithoutImplementation) {
  vekplat::test::FailNthAllocation(1);
  QALSysPath path;
  // Zero disarms the failure. This has to happen straight after the constructor, or later
  // allocations of the test would still be subject to it.
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(path.Set(u"C:\\x"), E_POINTER);
  EXPECT_EQ(path.Set("C:\\x"), E_POINTER);
  // The mask is 0 here, while an empty path that has its implementation gives 1. The two states
  // can be told apart this way.
  EXPECT_EQ(path.GetTypeMask(), 0u);
  EXPECT_FALSE(path.IsValid());
  EXPECT_FALSE(path.Exists());
  VEKUnicodeString text;
  EXPECT_EQ(path.GetAsString(text), E_POINTER);
  EXPECT_EQ(QALSysPathImpl::ToString_NoExtendedLengthPrefix(path, text), E_POINTER);
  EXPECT_EQ(path.Append(u"x"), E_POINTER);
  EXPECT_EQ(QALSysPath::QALSysPathHome(path), E_POINTER);
  EXPECT_EQ(QALSysPath::QALSysPathDocument(path), E_POINTER);
  // Assigning a path gives it an implementation again.
  path = QALSysPath(VEKUnicodeString("C:\\x"));
  EXPECT_EQ(Text(path), "\\\\?\\C:\\x");
}

// Paths compare by canonical text without regard to letter case. For instance "C:\dir\..\x"
// becomes "\\?\C:\x" and "\\?\c:\X\" becomes "\\?\c:\X", which differ only in case and so are
// equal.
TEST(QALSysPath, Comparison) {
  struct Row {
    const char16_t* a;
    const char16_t* b;
    bool equal;
    const char* what;
  } rows[] = {
      {u"C:\\A", u"c:\\a", true, "letter case"},
      {u"C:\\dir\\..\\x", u"\\\\?\\c:\\X\\", true, "both canonicalised"},
      {u"\\\\SRV\\Share", u"\\\\?\\UNC\\srv\\share", true, "UNC forms"},
      {u"C:\\\u00C9t\u00E9", u"c:\\\u00E9T\u00C9", true, "case outside ASCII"},
      {u"C:\\a", u"C:\\b", false, "different names"},
      {u"ab\\c", u"AB/C", true, "relative"},
      {u"C:\\a", u"ab", false, "drive and relative"},
      {u"http://h/a", u"HTTP://H/A", true, "URLs"},
  };
  for (const Row& r : rows) {
    // The first path starts from an empty text, which does not build. Set must still work on it
    // afterwards, so a failed constructor build is no lasting state.
    QALSysPath a(VEKUnicodeString("")), b;
    ASSERT_EQ(a.Set(r.a), S_OK) << r.what;
    ASSERT_EQ(b.Set(r.b), S_OK) << r.what;
    EXPECT_EQ(a == b, r.equal) << r.what;
    EXPECT_EQ(a != b, !r.equal) << r.what;
    // With a text on one side, the text is built into a path before the comparison. The operators
    // are tried with the text on either side and in both UTF-16 and UTF-8, because each is an
    // overload of its own.
    EXPECT_EQ(a == r.b, r.equal) << r.what;
    EXPECT_EQ(r.b == a, r.equal) << r.what;
    EXPECT_EQ(a == Utf8(std::u16string(r.b)).c_str(), r.equal) << r.what;
    EXPECT_EQ(Utf8(std::u16string(r.b)).c_str() == a, r.equal) << r.what;
  }
  QALSysPath empty1, empty2, some(VEKUnicodeString("C:\\x"));
  // Emptiness counts as equality between two path objects only. An empty text, tested below, does
  // not build and so equals nothing, not even an empty path.
  EXPECT_TRUE(empty1 == empty2) << "two empty paths";
  EXPECT_FALSE(empty1 == some) << "empty and non-empty";
  EXPECT_FALSE(some == u"C:\\x*") << "a text that does not build";
  EXPECT_FALSE(some == static_cast<const char*>(nullptr));
  EXPECT_FALSE(empty1 == u"") << "an empty text does not build";
  QALSysPath invalid(VEKUnicodeString("C:\\x"));
  invalid.SetInvalid();
  // Both objects were built from the same text, so only the invalid mark can make them differ.
  EXPECT_FALSE(invalid == some) << "invalid path";
  EXPECT_TRUE(some == some);
}

// GetAsString and ToString give the canonical text with its prefix, while
// ToString_NoExtendedLengthPrefix gives the usual one: "\\?\UNC\srv\share\a" comes back as
// "\\srv\share\a", with "\\" in place of the whole "\\?\UNC\".
TEST(QALSysPath, TextForms) {
  QALSysPath unc(VEKUnicodeString("\\\\srv\\share\\a"));
  VEKUnicodeString text;
  ASSERT_EQ(QALSysPathImpl::ToString_NoExtendedLengthPrefix(unc, text), S_OK);
  EXPECT_EQ(Utf8(text), "\\\\srv\\share\\a");
  QALSysPath drive(VEKUnicodeString("c:/x"));
  ASSERT_EQ(QALSysPathImpl::ToString_NoExtendedLengthPrefix(drive, text), S_OK);
  EXPECT_EQ(Utf8(text), "c:\\x");
  QALSysPath relative(VEKUnicodeString("ab/c"));
  ASSERT_EQ(QALSysPathImpl::ToString_NoExtendedLengthPrefix(relative, text), S_OK);
  EXPECT_EQ(Utf8(text), "ab\\c");
  QALSysPath empty;
  EXPECT_EQ(QALSysPathImpl::ToString_NoExtendedLengthPrefix(empty, text), E_FAIL);
  EXPECT_EQ(empty.GetAsString(text), E_FAIL);
  VEKSysTSUnicodeString ts;
  ASSERT_EQ(drive.getAsString(ts), S_OK);
  EXPECT_EQ(std::string(ts.ConvertToChar()), "\\\\?\\c:\\x");

  HRESULT result = S_OK;
  // ToString returns the text itself and reports through the optional pointer. On failure the
  // returned text is empty, so a caller must read the result to tell a failure from a text.
  EXPECT_EQ(Utf8(drive.ToString(&result)), "\\\\?\\c:\\x");
  EXPECT_EQ(result, S_OK);
  result = E_INVALIDARG;  // an earlier failure: nothing is done
  EXPECT_EQ(Utf8(drive.ToString(&result)), "");
  // The earlier code has to come out unchanged, so that a chain of calls ends with the first error
  // and not with a later one.
  EXPECT_EQ(result, E_INVALIDARG);
  result = S_OK;
  EXPECT_EQ(Utf8(empty.ToString(&result)), "");
  EXPECT_EQ(result, E_FAIL);
  EXPECT_EQ(drive.PrintInTrace("caller", 1), 0);
}

TEST(QALSysPath, Queries) {
  QALSysPath url(VEKUnicodeString("https://h/x")), rel(VEKUnicodeString("ab")),
      drive(VEKUnicodeString("C:\\x"));
  EXPECT_TRUE(url.IsUrl());
  EXPECT_FALSE(url.IsAbsolute());
  EXPECT_TRUE(rel.IsRelative());
  EXPECT_FALSE(rel.IsAbsolute());
  EXPECT_TRUE(drive.IsAbsolute());
  EXPECT_EQ(drive.getType(), QALSysPathTypeDrive | QALSysPathTypeAbsolute);
  // 0x10A is 8 + 2 for the absolute drive path plus 0x100, which marks the canonical form. getType
  // above leaves that bit out.
  EXPECT_EQ(drive.GetTypeMask(), 0x10Au);
  drive.SetInvalid();
  // SetInvalid replaces the whole mask: the drive, absolute and canonical bits are gone and only 1
  // remains.
  EXPECT_EQ(drive.GetTypeMask(), 1u);
  EXPECT_FALSE(drive.IsValid());
}

// Append joins the texts with one separator and builds the result again, so the rules for new
// paths hold for it too. That is why "b" with "x" fails: "b\x" has a single letter before its
// first separator. With "\\b\\", one separator is dropped at either end and the ones left over
// collapse in the rebuild.
TEST(QALSysPath, Append) {
  struct Row {
    const char16_t* base;
    // A null UTF-16 sub-path changes nothing and succeeds, unlike a null UTF-8 one, which gives
    // E_INVALIDARG further down.
    const char16_t* sub;  // null: a null sub-path
    std::string result;   // canonical text, or "!<code>"
    const char* what;
  } rows[] = {
      {u"C:\\a", u"b/", "\\\\?\\C:\\a\\b", "trailing separator of the sub-path"},
      {u"C:\\a", u".", "\\\\?\\C:\\a", "'.' changes nothing"},
      {u"C:\\a", u"\\b", "\\\\?\\C:\\a\\b", "leading separator"},
      {u"C:\\a", u"\\\\b\\\\", "\\\\?\\C:\\a\\b", "one of each dropped, the rest collapses"},
      {u"C:\\", u"b", "\\\\?\\C:\\b", "root ends with a separator"},
      {u"C:\\a", u"..\\b", "\\\\?\\C:\\b", "canonicalised again"},
      {u"C:\\a", u"..\\..\\..", "\\\\?\\C:\\", "not above the root"},
      {u"C:\\a", u"", "\\\\?\\C:\\a", "empty sub-path"},
      {u"C:\\a", nullptr, "\\\\?\\C:\\a", "null sub-path"},
      {u"C:\\a", u"b:c", kFail, "forbidden character in the sub-path"},
      {u"C:\\a", u"D:\\x", kFail, "a drive path is no sub-path"},
      {u"http://h/a", u"b", "http://h/a/b", "URL joins with /"},
      {u"http://h/a/", u"b", "http://h/a/b", "URL ending with /"},
      {u"ab", u"..\\c", "ab\\..\\c", "relative paths keep their dots"},
      {u"\\\\srv\\share", u"x", "\\\\?\\UNC\\srv\\share\\x", "UNC"},
      {u"\u0001\u0002\\n", u"x/y", "\u0001\u0002\\n\\x\\y", "logical name"},
      {u"b", u"x", kFail, "the result would begin with a letter and a separator"},
  };
  for (const Row& r : rows) {
    QALSysPath path;
    ASSERT_EQ(path.Set(r.base), S_OK) << r.what;
    const HRESULT hr = path.Append(r.sub);
    const std::string got = FAILED(hr) ? "!" + Hex(hr) : Text(path);
    EXPECT_EQ(got, r.result) << r.what;
    if (FAILED(hr)) {
      // A fresh build of the base is the reference here: a refused append must leave neither a
      // partial text nor an invalid path behind.
      EXPECT_EQ(Text(path), Built(r.base)) << r.what << ": unchanged";
    }
  }
  // The other forms.
  QALSysPath path(VEKUnicodeString("C:\\a"));
  EXPECT_EQ(path.Append(VEKUnicodeString("b")), S_OK);
  EXPECT_EQ(path.Append("c\xC3\xA9"), S_OK);
  EXPECT_EQ(path.Append(static_cast<const char*>(nullptr)), E_INVALIDARG);
  EXPECT_EQ(path.Append("\xFF"), E_INVALIDARG);
  QALSysPath sub(VEKUnicodeString("d"));
  EXPECT_EQ(path.Append(sub), S_OK);
  // Only b, cé and d are present. The two refused calls in between have left no trace, not even a
  // separator.
  EXPECT_EQ(Text(path), "\\\\?\\C:\\a\\b\\c\xC3\xA9\\d");
  EXPECT_EQ(path.Append(path), E_FAIL) << "a canonical drive path is no sub-path";
  HRESULT result = S_OK;
  // Add returns the path so that calls can be chained, and the shared result carries a failure
  // from one call to the next.
  path.Add(u"x", &result).Add("y", &result);
  EXPECT_EQ(result, S_OK);
  path.Add(u"x*", &result).Add(u"z", &result);
  EXPECT_EQ(result, E_FAIL) << "the failure stays and stops the chain";
  // The last four characters must still be "\x\y": "x*" was refused, and "z", though valid by
  // itself, was skipped because the result already held a failure.
  EXPECT_EQ(Utf8(path.ToString()).substr(Utf8(path.ToString()).size() - 4), "\\x\\y");
  QALSysPath empty;
  EXPECT_EQ(empty.Append(u"x"), E_FAIL);
}

TEST(QALSysPath, LengthArithmeticIsChecked) {
  // Lengths near the 16-bit limits: every builder refuses what would not fit, and the
  // path keeps its text.
  const std::u16string base = u"C:\\" + Repeat(u'a', 32750);  // 32757 units once canonical
  QALSysPath path;
  ASSERT_EQ(path.Set(base.c_str()), S_OK);
  const std::string before = Text(path);
  // The dot and ten digits make 11 units: 32757 + 11 = 32768, exactly one too many. The next two
  // calls reach the same length, one with the dot already in the string and one with a separator
  // instead.
  EXPECT_EQ(path.AddExtension(u"0123456789"), E_FAIL) << "extension past 32767 units";
  EXPECT_EQ(path.AddExtension(VEKUnicodeString(".0123456789")), E_FAIL);
  EXPECT_EQ(path.Append(u"0123456789"), E_FAIL) << "sub-path past 32767 units";
  EXPECT_EQ(Text(path), before);
  EXPECT_EQ(path.AddExtension(u"ab"), S_OK) << "what still fits";
  // The dot and two letters add 3 units, which gives 32760. The earlier refusals have therefore
  // not used up any room.
  EXPECT_EQ(Text(path).size(), before.size() + 3);
  // A long last component that an append puts before a separator is checked again.
  QALSysPath longName;
  // This builds because the last component is not measured. It becomes too long only when
  // something follows it.
  ASSERT_EQ(longName.Set((u"ab" + Repeat(u'n', 300)).c_str()), S_OK);
  EXPECT_EQ(longName.Append(u"x"), E_FAIL) << "component of 302 before a separator";
  // A sub-path of 32768 units or more is refused on its own.
  QALSysPath small(VEKUnicodeString("C:\\x"));
  // 40000 fits an unsigned 16-bit length but not a signed one, so this row and the next one cover
  // different ways for a length to go wrong.
  EXPECT_EQ(small.Append(Repeat(u'b', 40000).c_str()), E_FAIL);
  // 65539 modulo 65536 is 3. A length cut to 16 bits would make this look like a harmless "bbb"
  // and the append would succeed with the wrong text.
  EXPECT_EQ(small.Append(Repeat(u'b', 65536 + 3).c_str()), E_FAIL) << "16-bit wrap to 3";
  EXPECT_EQ(Text(small), "\\\\?\\C:\\x");
}

// The extension is what follows the last dot of the last component, without the dot itself. A dot
// in a directory does not count, and a name that ends with its dot has no extension.
TEST(QALSysPath, Extensions) {
  struct Row {
    const char16_t* path;
    std::string extension;  // or "!<code>"
    const char* what;
  } rows[] = {
      {u"C:\\dir.x\\file", kFail, "the dot is in a directory"},
      {u"C:\\f.tar.gz", "gz", "the last dot"},
      {u"C:\\f.", kFail, "dot at the end"},
      {u"C:\\.hidden", "hidden", "a leading dot counts"},
      {u"ab.txt", "txt", "relative without separator"},
      {u"ab\\c", kFail, "no dot"},
      {u"http://h/a.b/c.d", "d", "URL, last component after /"},
      {u"http://h/a.b/c", kFail, "URL without dot in its last component"},
      {u"\\\\srv\\share.x", "x", "UNC share"},
  };
  for (const Row& r : rows) {
    QALSysPath path;
    ASSERT_EQ(path.Set(r.path), S_OK) << r.what;
    VEKUnicodeString ext;
    const HRESULT hr = path.GetExtension(ext);
    EXPECT_EQ(FAILED(hr) ? "!" + Hex(hr) : Utf8(ext), r.extension) << r.what;
  }
}

TEST(QALSysPath, AddExtension) {
  struct Row {
    const char16_t* path;
    // The form matters for the result: the two pointer forms put a dot first unless one is given,
    // while the string form appends its text unchanged, so "txt" makes "ftxt".
    int form;  // 0 UTF-16, 1 UTF-8, 2 VEKUnicodeString
    const char* ext;
    std::string result;
    const char* what;
  } rows[] = {
      {u"C:\\f", 0, "txt", "\\\\?\\C:\\f.txt", "dot put first"},
      {u"C:\\f", 1, ".txt", "\\\\?\\C:\\f.txt", "dot kept"},
      {u"C:\\f", 2, "txt", "\\\\?\\C:\\ftxt", "string form appends as it is"},
      {u"C:\\f", 2, "", kFail, "empty string form"},
      {u"C:\\f", 0, "", "\\\\?\\C:\\f.", "empty UTF-16 form adds the dot"},
      {u"C:\\", 0, "txt", kFail, "path ending with a separator"},
      {u"C:\\f", 0, "a\\..\\..\\x", kFail, "separator in the extension"},
      {u"C:\\f", 0, "a/b", kFail, "slash in the extension"},
      {u"C:\\f", 0, "a:b", kFail, "forbidden character in the extension"},
      {u"C:\\f", 1, "\xC3\xA9", "\\\\?\\C:\\f.\xC3\xA9", "UTF-8"},
      {u"http://h/f", 0, "html", "http://h/f.html", "URL"},
  };
  // Separators must be refused before the text is joined. Otherwise "C:\f" with "a\..\..\x" would
  // be built as "C:\f.a\..\..\x" and resolve to "C:\x", a different file and not an extension of
  // this one.
  for (const Row& r : rows) {
    QALSysPath path;
    ASSERT_EQ(path.Set(r.path), S_OK) << r.what;
    HRESULT hr;
    if (r.form == 0) hr = path.AddExtension(U16(r.ext).c_str());
    else if (r.form == 1) hr = path.AddExtension(r.ext);
    else hr = path.AddExtension(VEKUnicodeString(r.ext));
    EXPECT_EQ(FAILED(hr) ? "!" + Hex(hr) : Text(path), r.result) << r.what;
  }
  QALSysPath path(VEKUnicodeString("C:\\f"));
  EXPECT_EQ(path.AddExtension(static_cast<const char*>(nullptr)), E_FAIL);
  EXPECT_EQ(path.AddExtension(static_cast<const VEKUC2Bytes*>(nullptr)), E_FAIL);
  // A lone C3 starts a two-byte sequence that never ends. The conversion error is E_INVALIDARG,
  // unlike the E_FAIL of the null pointers.
  EXPECT_EQ(path.AddExtension("\xC3"), E_INVALIDARG);
  QALSysPath empty;
  EXPECT_EQ(empty.AddExtension(u"x"), E_FAIL);
}

// The form without an argument drops the last dot and what follows it, provided that the dot lies
// in the last component and something of the name remains. It accepts "ab." and gives "ab",
// although GetExtension reports no extension for a name that ends with a dot.
TEST(QALSysPath, RemoveExtension) {
  struct Row {
    const char16_t* path;
    std::string result;
    const char* what;
  } rows[] = {
      {u"C:\\a\\b.txt", "\\\\?\\C:\\a\\b", "extension dropped"},
      {u"C:\\a\\b.tar.gz", "\\\\?\\C:\\a\\b.tar", "the last one only"},
      {u"C:\\a.d\\b", kFail, "separator before any dot"},
      {u"C:\\a\\.x", kFail, "separator before the dot"},
      {u"ab\\..", kFail, "second dot of .. after a separator"},
      {u"..", kFail, ".. at the start"},
      {u".x", kFail, "nothing would remain"},
      {u"ab.", "ab", "dot at the end"},
  };
  for (const Row& r : rows) {
    QALSysPath path;
    ASSERT_EQ(path.Set(r.path), S_OK) << r.what;
    HRESULT result = S_OK;
    // Success or failure comes back only through the pointer, so the result has to start as a
    // success for the call to do anything.
    path.RemExtension(&result);
    EXPECT_EQ(FAILED(result) ? "!" + Hex(result) : Text(path), r.result) << r.what;
    if (FAILED(result)) {
      EXPECT_EQ(Text(path), Built(r.path)) << r.what << ": unchanged";
    }
  }
  HRESULT earlier = E_INVALIDARG;
  QALSysPath kept(VEKUnicodeString("C:\\b.txt"));
  kept.RemExtension(&earlier);
  EXPECT_EQ(Text(kept), "\\\\?\\C:\\b.txt") << "an earlier failure: nothing done";
}

// Here the caller names the extension, and it is removed only when the path ends with it. The
// match is exact, so "TXT" does not remove ".txt", although whole paths compare without regard to
// case.
TEST(QALSysPath, RemoveGivenExtension) {
  struct Row {
    const char16_t* path;
    const char* ext;
    std::string result;
    const char* what;
  } rows[] = {
      {u"C:\\a\\b.txt", "txt", "\\\\?\\C:\\a\\b", "dot put first"},
      {u"C:\\a\\b.txt", ".txt", "\\\\?\\C:\\a\\b", "dot given"},
      {u"C:\\a\\b.txt", "TXT", kFail, "compared exactly"},
      {u"C:\\a\\b.txt", "gz", kFail, "another extension"},
      {u"C:\\b.txt", "txt", "\\\\?\\C:\\b", "below a drive root"},
      {u"ab.txt", "txt", "ab", "without parent"},
      {u"C:\\a\\.txt", "txt", kFail, "nothing of the name would remain"},
      {u"C:\\a\\..txt", "txt", kFail, "the rest would be .."},
      {u"\\\\srv\\share\\f.x", "x", "\\\\?\\UNC\\srv\\share\\f", "UNC"},
  };
  for (const Row& r : rows) {
    QALSysPath path;
    ASSERT_EQ(path.Set(r.path), S_OK) << r.what;
    const HRESULT hr = path.RemExtension(VEKUnicodeString(r.ext));
    EXPECT_EQ(FAILED(hr) ? "!" + Hex(hr) : Text(path), r.result) << r.what;
    if (FAILED(hr)) {
      EXPECT_EQ(Text(path), Built(r.path)) << r.what << ": unchanged";
    }
  }
  QALSysPath root(VEKUnicodeString("C:\\"));
  // removeExtension is called here on a root, whose canonical text "\\?\C:\" ends with a separator
  // and so has no name to shorten.
  EXPECT_EQ(root.removeExtension(VEKUnicodeString("x")), E_FAIL) << "ends with a separator";
}

// A split cuts at the last separator. S_OK means that there are two parts. S_FALSE means that
// there was nothing to cut: the name then receives the whole text and the parent is left as it
// was. Since S_FALSE is also a success code, callers that need a parent must compare with S_OK and
// not just use SUCCEEDED.
TEST(QALSysPath, Split) {
  struct Row {
    const char16_t* path;
    HRESULT result;
    std::string parent;  // text of the parent ("" when unchanged)
    std::string name;
    const char* what;
  } rows[] = {
      {u"C:\\a\\b", S_OK, "\\\\?\\C:\\a", "b", "drive path"},
      {u"C:\\b", S_OK, "\\\\?\\C:\\", "b", "the parent of a root entry is the root"},
      {u"C:\\", S_FALSE, "", "\\\\?\\C:\\", "a root has no parent"},
      {u"\\\\srv\\share\\x", S_OK, "\\\\?\\UNC\\srv\\share", "x", "UNC"},
      {u"\\\\srv\\share", S_OK, "\\\\?\\UNC\\srv", "share", "share of a server"},
      {u"\\\\srv", S_FALSE, "", "\\\\?\\UNC\\srv", "server alone"},
      {u"ab\\cd\\ef", S_OK, "ab\\cd", "ef", "relative"},
      {u"abc", S_FALSE, "", "abc", "relative without separator"},
      {u"http://h/a/b", S_OK, "http://h/a", "b", "URL"},
      {u"http://h", S_FALSE, "", "http://h", "URL without path"},
      {u"\u0001\u0002\\n\\x", S_OK, "\u0001\u0002\\n", "x", "logical name"},
      {u"ab\\\\\\cd", S_OK, "ab", "cd", "a run of separators is no part of the parent"},
      {u"https://h///x", S_OK, "https://h", "x", "the same in a URL"},
  };
  for (const Row& r : rows) {
    QALSysPath path, parent;
    ASSERT_EQ(path.Set(r.path), S_OK) << r.what;
    VEKUnicodeString name;
    EXPECT_EQ(path.split(parent, name), r.result) << r.what;
    EXPECT_EQ(Utf8(name), r.name) << r.what;
    VEKUnicodeString parentText;
    if (r.parent.empty()) {
      // The parent was never built, so the mask 1 of a new path shows that split has not written
      // to it.
      EXPECT_EQ(parent.GetTypeMask(), 1u) << r.what << ": parent unchanged";
    } else {
      // The parent is classified, not canonicalised until asked.
      EXPECT_FALSE(parent.GetTypeMask() & QALSysPathCanonical) << r.what;
      // Asking for the text completes the canonical form. For "C:\b" the parent comes out as
      // "\\?\C:\" with its separator, because a drive root keeps it.
      EXPECT_EQ(Text(parent), r.parent) << r.what;
    }
    HRESULT hr = S_OK;
    QALSysPath got = path.GetParent(&hr);
    EXPECT_EQ(hr, r.result) << r.what;
    // hr still holds the S_OK or S_FALSE of GetParent. Both are successes, so GetName does its
    // work even after S_FALSE and returns the whole path in that case.
    QALSysPath named = path.GetName(&hr);
    EXPECT_EQ(Text(named), r.result == S_OK ? Built(U16(r.name)) : Text(path)) << r.what;
  }
  QALSysPath invalid(VEKUnicodeString("C:\\x"));
  invalid.SetInvalid();
  QALSysPath parent;
  VEKUnicodeString name;
  // The text was fine before SetInvalid, so it is the mark alone that makes split refuse the path.
  EXPECT_EQ(invalid.split(parent, name), E_FAIL);
  QALSysPath empty;
  EXPECT_EQ(empty.split(parent, name), E_FAIL);
}

// This form splits the name once more at its last dot, so "f.tar.gz" gives "f.tar" and "gz". An
// extension is required: without one the whole call fails, even if the path has a directory.
TEST(QALSysPath, SplitIntoFourParts) {
  QALSysPath path(VEKUnicodeString("C:\\dir\\f.tar.gz")), parent;
  VEKUnicodeString directory, base, extension, name;
  ASSERT_EQ(path.split(parent, directory, base, extension), S_OK);
  EXPECT_EQ(Utf8(directory), "\\\\?\\C:\\dir");
  EXPECT_EQ(Utf8(base), "f.tar");
  EXPECT_EQ(Utf8(extension), "gz");
  ASSERT_EQ(path.QALSysPathBaseName(name), S_OK);
  // The base name includes the extension here, unlike the base part that the four-part split
  // returns.
  EXPECT_EQ(Utf8(name), "f.tar.gz");
  QALSysPath relative(VEKUnicodeString("f.x"));
  ASSERT_EQ(relative.split(parent, directory, base, extension), S_FALSE);
  // The directory still held "\\?\C:\dir" from the first split, so an empty text shows that it is
  // cleared when the path has no parent.
  EXPECT_EQ(Utf8(directory), "");
  EXPECT_EQ(Utf8(base), "f");
  QALSysPath none(VEKUnicodeString("C:\\dir\\f"));
  EXPECT_EQ(none.split(parent, directory, base, extension), E_FAIL) << "no extension";
  // QALSysPathBaseName fails for a path without extension as well, so it cannot be used to get the
  // name of such a file. The two-part split and GetName do not need one.
  EXPECT_EQ(none.QALSysPathBaseName(name), E_FAIL);
}

TEST(QALSysPath, CopiesAndMoves) {
  QALSysPath a(VEKUnicodeString("C:\\a"));
  QALSysPath b(a);
  ASSERT_EQ(b.Append(u"x"), S_OK);
  EXPECT_EQ(Text(a), "\\\\?\\C:\\a") << "a copy shares nothing";
  EXPECT_EQ(Text(b), "\\\\?\\C:\\a\\x");
  QALSysPath c(std::move(b));
  EXPECT_EQ(Text(c), "\\\\?\\C:\\a\\x");
  // The mask is 1, as for a new empty path, and not 0 as for one without implementation. That is
  // why the Set on the next line works.
  EXPECT_EQ(b.GetTypeMask(), 1u) << "a moved-from path is empty";
  EXPECT_EQ(b.Set(u"C:\\again"), S_OK) << "and usable";
  c = a;
  EXPECT_EQ(Text(c), "\\\\?\\C:\\a");
  QALSysPath d;
  d = std::move(c);
  EXPECT_EQ(Text(d), "\\\\?\\C:\\a");
  QALSysPath empty;
  d = empty;
  // Assigning an empty path must overwrite the old value, or d would go on holding "C:\a".
  EXPECT_EQ(d.GetTypeMask(), 1u);
  EXPECT_TRUE(d == empty);
  auto* heap = new QALSysPath(a);
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(Text(*heap), "\\\\?\\C:\\a");
  delete heap;
}

TEST(QALSysPath, MemoryShortageAtEveryAllocation) {
  // Each operation either succeeds or reports E_OUTOFMEMORY (never a wrong result), and
  // succeeds once there is memory. The given objects are made before the failing
  // allocation is armed; the result is read after it is disarmed.
  struct Row {
    const char16_t* given;
    // The operations are lambdas without captures, which convert to this plain function pointer.
    // What they need beyond their arguments comes from the constants at the top.
    HRESULT (*op)(QALSysPath& path, QALSysPath& other, VEKUnicodeString& text);
    // "!0x80004005" in the middle part is the text of an other path that the operation never
    // touched: it is empty, and reading it gives E_FAIL.
    std::string expected;  // Text(path) "|" Text(other) "|" text
    const char* what;
  } rows[] = {
      {u"C:\\x",
       [](QALSysPath& p, QALSysPath&, VEKUnicodeString&) { return p.Set(u"\\\\srv\\share\\a\\..\\b"); },
       "\\\\?\\UNC\\srv\\share\\b|!0x80004005|", "build"},
      {u"C:\\x", [](QALSysPath& p, QALSysPath&, VEKUnicodeString&) { return p.Set("C:\\x\xC3\xA9"); },
       "\\\\?\\C:\\x\xC3\xA9|!0x80004005|", "UTF-8 build"},
      {u"C:\\a", [](QALSysPath& p, QALSysPath&, VEKUnicodeString&) { return p.Append(u"b\\..\\c"); },
       "\\\\?\\C:\\a\\c|!0x80004005|", "append"},
      {u"C:\\a",
       [](QALSysPath& p, QALSysPath&, VEKUnicodeString&) { return p.Append(kB); },
       "\\\\?\\C:\\a\\b|!0x80004005|", "append a string"},
      {u"C:\\a", [](QALSysPath& p, QALSysPath&, VEKUnicodeString&) { return p.AddExtension(u"txt"); },
       "\\\\?\\C:\\a.txt|!0x80004005|", "extension"},
      {u"C:\\a\\b.txt",
       [](QALSysPath& p, QALSysPath&, VEKUnicodeString&) {
         return p.RemExtension(kTxt);
       },
       "\\\\?\\C:\\a\\b|!0x80004005|", "remove the given extension"},
      {u"C:\\a\\b.txt",
       [](QALSysPath& p, QALSysPath&, VEKUnicodeString&) {
         HRESULT hr = S_OK;
         p.RemExtension(&hr);
         return hr;
       },
       "\\\\?\\C:\\a\\b|!0x80004005|", "remove the extension"},
      {u"C:\\a\\b",
       [](QALSysPath& p, QALSysPath& parent, VEKUnicodeString& name) { return p.split(parent, name); },
       "\\\\?\\C:\\a\\b|\\\\?\\C:\\a|b", "split"},
      {u"C:\\a\\b",
       [](QALSysPath& p, QALSysPath& name, VEKUnicodeString&) {
         HRESULT hr = S_OK;
         name = p.GetName(&hr);
         return hr;
       },
       "\\\\?\\C:\\a\\b|b|", "name"},
      {u"\\\\srv\\s\\x",
       [](QALSysPath& p, QALSysPath&, VEKUnicodeString& text) {
         return QALSysPathImpl::ToString_NoExtendedLengthPrefix(p, text);
       },
       "\\\\?\\UNC\\srv\\s\\x|!0x80004005|\\\\srv\\s\\x", "text without prefix"},
      {u"C:\\a",
       [](QALSysPath& p, QALSysPath& copy, VEKUnicodeString&) {
         copy = p;
         // Assignment returns no code, so a copy that ended up invalid is reported as a memory
         // shortage.
         return copy.IsValid() ? S_OK : E_OUTOFMEMORY;
       },
       "\\\\?\\C:\\a|\\\\?\\C:\\a|", "copy"},
  };
  for (const Row& r : rows) {
    bool succeeded = false;
    // The failure moves one allocation further each round. An operation that needs three
    // allocations and cannot do without them fails for n = 1, 2 and 3 and succeeds for n = 4,
    // where the loop ends. The bound of 100 stops a loop that would never succeed.
    for (long n = 1; n < 100 && !succeeded; ++n) {
      QALSysPath path, other;
      VEKUnicodeString text;
      // New objects are built each round, so whatever a failed attempt left behind cannot affect
      // the next one.
      ASSERT_EQ(path.Set(r.given), S_OK);
      vekplat::test::FailNthAllocation(n);
      const HRESULT hr = r.op(path, other, text);
      // The failure must be disarmed before the checks, because Text, the string joins and the
      // test messages allocate memory too.
      vekplat::test::FailNthAllocation(0);
      if (SUCCEEDED(hr)) {
        EXPECT_EQ(Text(path) + "|" + Text(other) + "|" + Utf8(text), r.expected)
            << r.what << ", failing allocation " << n;
        succeeded = true;
      } else {
        EXPECT_EQ(hr, E_OUTOFMEMORY) << r.what << ", failing allocation " << n;
      }
    }
    EXPECT_TRUE(succeeded) << r.what;
  }
}

// The implementation's own operators take a text and build it first: "c:/a/B/" becomes "c:\a\B"
// and matches without regard to case. A text that does not build is unequal, as with the operators
// of the path.
TEST(QALSysPath, ImplementationComparesWithText) {
  QALSysPath path(VEKUnicodeString("C:\\A\\b"));
  QALSysPathImpl* impl = QALSysPathInternals::Impl(path);
  ASSERT_NE(impl, nullptr);
  EXPECT_TRUE(*impl == VEKUnicodeString("c:/a/B/"));
  EXPECT_FALSE(*impl == VEKUnicodeString("c:/a"));
  EXPECT_TRUE(*impl != VEKUnicodeString("c:\\a*"));
}

TEST(QALSysPath, PrintsThroughItsTrace) {
  // The trace has to be set up before the calls below, since the option names the component whose
  // messages are wanted.
  ASSERT_EQ(QALSysTraceCreateManager("-o QALSysPath", nullptr), 0);
  vektest::CaptureStdout capture;
  QALSysPath path(VEKUnicodeString("C:\\dir\\f\xC3\xA9"));
  EXPECT_EQ(path.PrintInTrace("caller", 3), 0);
  // The failed build prints as well. It comes after PrintInTrace because it empties the path, and
  // the first message needs the text.
  EXPECT_EQ(path.Set("C:\\\xFF"), E_INVALIDARG);
  const std::string out = capture.Finish();
  EXPECT_NE(out.find("[QALSysPath]"), std::string::npos) << out;
  EXPECT_NE(out.find("caller : Path is \\\\?\\C:\\dir\\f\xC3\xA9\n"), std::string::npos) << out;
  // Nothing follows "Path is " because the trace shows the path as the failed build left it, not
  // the text it held before.
  EXPECT_NE(out.find("BuildFromUTF8 Failed : Path is \n"), std::string::npos) << out;
}
