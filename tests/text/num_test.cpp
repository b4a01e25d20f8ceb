// Numbers to text and back: BuildFromNum and ConvertToNum of the string classes against the
// generated table (Python's formatting and parsing under the C, de_DE, fr_FR and en_US
// numeric conventions), and the rules the table does not reach.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <string>
#include <thread>

#include "QALSysCLocale.h"

#include "VEKSysTSUnicodeString.h"
#include "VEKUnicodeString.h"
#include "platform/base.h"
#include "text/num_support.h"
#include "text/unicodestring_support.h"

using namespace numtest;
using ustest::RepOf;
using ustest::Unset;

namespace {

// Takes the length from the string instead of stopping at the first NUL, so extra bytes would show
// up in a comparison.
std::string Bytes(const VEKUnicodeString& s) {
  return std::string(s.ConvertToChar(), static_cast<size_t>(s.GetLengthInByte()));
}

// Picks the BuildFromNum overload by the table's type name. Any type other than the four integer
// ones is read as a double in hexadecimal, through FromHex because the row's locale is active and
// strtod would expect its decimal point.
int Build(VEKUnicodeString& s, const std::string& type, const std::string& value, const char* format) {
  if (type == "i32") return s.BuildFromNum(static_cast<int>(std::stoll(value)), format);
  if (type == "u32") return s.BuildFromNum(static_cast<unsigned>(std::stoull(value)), format);
  if (type == "i64") return s.BuildFromNum(std::stoll(value), format);
  if (type == "u64") return s.BuildFromNum(std::stoull(value), format);
  return s.BuildFromNum(FromHex(value), format);
}

}  // namespace

// ---- the generated table ----------------------------------------------------------------

TEST(NumberText, FormattingAgreesWithPython) {
  // Fields 2 to 5 are type, value, format and expected text, the last two in hexadecimal. A "-" as
  // expected text marks a format that must be refused.
  ForEachRow("fmt", 3000, [](const std::vector<std::string>& r) {
    const std::string format = Unhex(r[4]);
    VEKUnicodeString s("old");
    const int n = Build(s, r[2], r[3], format.c_str());
    if (r[5] == "-") {
      // Accepts 0 as well as -1, since both mean that nothing was written.
      EXPECT_LT(n, 1);
      EXPECT_EQ(Bytes(s), "old") << "a refused format keeps the text";
    } else {
      const std::string want = Unhex(r[5]);
      EXPECT_EQ(n, static_cast<int>(want.size()));
      EXPECT_EQ(Bytes(s), want);
      EXPECT_EQ(QAL::GetMainRepEncoding(s), QALStringMainRepMBCS);
    }
    if (r[2] == "i32") {
      VEKSysTSUnicodeString t("old");
      // This class reports S_OK or E_FAIL where the other returns a count, and its text must agree
      // in both cases.
      EXPECT_EQ(t.BuildFromNum(static_cast<int>(std::stoll(r[3])), format.c_str()), r[5] == "-" ? E_FAIL : S_OK);
      EXPECT_STREQ(t.ConvertToChar(), Bytes(s).c_str());
    }
  });
}

TEST(NumberText, ReadingAgreesWithPython) {
  // Fields 3 to 6 are text, format, expected result and stored value, with "-" for nothing stored.
  // The targets start at 12345, so an unwanted write is noticed.
  ForEachRow("scan", 300, [](const std::vector<std::string>& r) {
    const VEKUnicodeString text(Unhex(r[3]).c_str());
    const std::string format = Unhex(r[4]);
    const int want = std::stoi(r[5]);
    const std::string& type = r[2];
    if (type == "f64") {
      double d = 12345.0;
      EXPECT_EQ(text.ConvertToNum(&d, format.c_str()), want);
      const double expected = r[6] == "-" ? 12345.0 : FromHex(r[6]);
      EXPECT_TRUE(Same(d, expected)) << d << " for " << expected;
      if (want != 0) {
        long double ld = 12345.0L;
        EXPECT_EQ(text.ConvertToNum(&ld, format.c_str()), want) << "a long double field";
      }
      return;
    }
    // Gathers all integer types in one variable for the checks below. A u64 value above LLONG_MAX
    // turns negative here and is cast back before it is compared.
    long long stored = 0;
    int result = 0;
    if (type == "i32") {
      int v = 12345;
      result = text.ConvertToNum(&v, format.c_str());
      stored = v;
      VEKSysTSUnicodeString ts(Unhex(r[3]).c_str());
      int t = 12345;
      // Both 0 and -1 from the other class become E_FAIL here; only a result of 1 is S_OK.
      EXPECT_EQ(ts.ConvertToNum(t, format.c_str()), want == 1 ? S_OK : E_FAIL);
      EXPECT_EQ(t, v);
    } else if (type == "u32") {
      unsigned v = 12345;
      result = text.ConvertToNum(&v, format.c_str());
      stored = v;
    } else if (type == "i64") {
      long long v = 12345;
      result = text.ConvertToNum(&v, format.c_str());
      stored = v;
    } else {
      unsigned long long v = 12345;
      result = text.ConvertToNum(&v, format.c_str());
      stored = static_cast<long long>(v);
    }
    EXPECT_EQ(result, want);
    if (r[6] == "-") {
      EXPECT_EQ(stored, 12345) << "nothing stored";
    } else if (type == "u64") {
      EXPECT_EQ(static_cast<unsigned long long>(stored), std::stoull(r[6]));
    } else {
      EXPECT_EQ(stored, std::stoll(r[6]));
    }
  });
}

TEST(NumberText, ShortestDigitsRoundTripExactly) {
  // "%.<k>g" with k the digits of Python's repr gives the shortest text that reads back as
  // the same double; repr's own text reads back exactly too.
  const auto rows = Rows("short");
  // These rows have no locale field: field 1 is the double itself, so ForEachRow, which takes
  // field 1 as a locale, cannot be used.
  ASSERT_GT(rows.size(), 800u);
  for (const auto& r : rows) {
    const double x = FromHex(r[1]);
    const std::string repr = Unhex(r[2]);
    SCOPED_TRACE(repr);
    // Field 4 is the number of digits, so "17" gives the format "%.17g".
    const std::string format = "%." + r[4] + "g";
    VEKUnicodeString s;
    ASSERT_GT(s.BuildFromNum(x, format.c_str()), 0);
    EXPECT_EQ(Bytes(s), Unhex(r[3]));
    double back = 0;
    EXPECT_EQ(s.ConvertToNum(&back, "%lf"), 1);
    EXPECT_TRUE(Same(back, x));
    VEKUnicodeString p(repr.c_str());
    EXPECT_EQ(p.ConvertToNum(&back, "%lf"), 1);
    EXPECT_TRUE(Same(back, x));
    // Seventeen significant digits are enough to identify any IEEE double, so this holds whatever
    // the shortest length is.
    VEKUnicodeString full;
    ASSERT_GT(full.BuildFromNum(x, "%.17g"), 0);
    EXPECT_EQ(full.ConvertToNum(&back, "%lf"), 1);
    EXPECT_TRUE(Same(back, x)) << "17 digits always read back";
  }
}

// ---- the rules ----------------------------------------------------------------------------

TEST(NumberText, BuildFromNumResultsAndText) {
  VEKUnicodeString s("old");
  EXPECT_EQ(s.BuildFromNum(42, "%d"), 2);
  EXPECT_EQ(Bytes(s), "42");
  EXPECT_EQ(s.ConvertNumToString(7u, "%03u"), 3);
  EXPECT_EQ(Bytes(s), "007");
  EXPECT_EQ(s.ConvertNumToString(2.5, "%.1f"), 3);
  EXPECT_EQ(Bytes(s), "2.5");
  EXPECT_EQ(s.BuildFromNum(0.1L, "%Lg"), 3);
  EXPECT_EQ(Bytes(s), "0.1");
  EXPECT_EQ(s.ConvertNumToString(0.5L, "%.2Lf"), 4);
  EXPECT_EQ(Bytes(s), "0.50");
  // A caller's "%I64d" is "%lld" (the host runtime would read I as a flag and 64 as a width).
  EXPECT_EQ(s.BuildFromNum(LLONG_MAX, "%I64d"), 19);
  EXPECT_EQ(Bytes(s), "9223372036854775807");
  EXPECT_EQ(s.BuildFromNum(-1LL, "%I64x"), 16);
  // Twenty digits, the bar and one percent sign from "%%" make 22.
  EXPECT_EQ(s.BuildFromNum(ULLONG_MAX, "%I64u|%%"), 22);
  EXPECT_EQ(Bytes(s), "18446744073709551615|%");
  // Nothing written: the text stays.
  EXPECT_EQ(s.BuildFromNum(0, "%.0d"), 0) << "precision 0 prints nothing for 0";
  EXPECT_EQ(Bytes(s), "18446744073709551615|%");
  // Too long for the buffer, refused formats: -1, the text stays.
  EXPECT_EQ(s.BuildFromNum(1e300, "%.100f"), -1);
  // A width of 40 is refused although the number has one digit: the limit applies to the padded
  // text.
  EXPECT_EQ(s.BuildFromNum(1, "%040d"), -1);
  // The format is checked against the argument's type. Passing a double to "%d" in a printf call
  // would be undefined behaviour.
  EXPECT_EQ(s.BuildFromNum(1.5, "%d"), -1);
  EXPECT_EQ(s.BuildFromNum(1, "%f"), -1);
  EXPECT_EQ(s.BuildFromNum(1, nullptr), -1);
  EXPECT_EQ(s.BuildFromNum(1, "%'d"), -1) << "the Windows runtime has no grouping flag";
  EXPECT_EQ(Bytes(s), "18446744073709551615|%");
}

TEST(NumberText, UnsetStringGetsTheCountAndStaysUnset) {
  VEKUnicodeString s = Unset();
  // The count is returned although there is no representation to hold the text, so a positive
  // result does not prove that the string now contains the number.
  EXPECT_EQ(s.BuildFromNum(123, "%d"), 3);
  EXPECT_EQ(RepOf(s), nullptr);
  EXPECT_EQ(s.BuildFromNum(1, "%s"), -1);
  int v = 5;
  EXPECT_EQ(s.ConvertToNum(&v, "%d"), -1) << "an unset string reads as the empty text";
  VEKSysTSUnicodeString t;
  VEKSysTSUnicodeString taken(std::move(t));
  EXPECT_EQ(t.BuildFromNum(1, "%d"), S_OK);  // NOLINT: the moved-from string on purpose
  EXPECT_EQ(t.BuildFromNum(1, "%s"), E_FAIL);
}

TEST(NumberText, NoMemoryKeepsTheText) {
  // Shared texts: the number needs a new representation.
  VEKUnicodeString s("keep");
  // The second owner keeps s from writing into its present buffer, so the armed allocation failure
  // is sure to be met.
  const VEKUnicodeString copy(s);
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(s.BuildFromNum(123456, "%d"), -1);
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(Bytes(s), "keep");
  VEKSysTSUnicodeString t("keep");
  const VEKSysTSUnicodeString tcopy(t);
  vekplat::test::FailNthAllocation(1);
  // The same failure has its own code here, while the other class gives the -1 it also uses for a
  // refused format.
  EXPECT_EQ(t.BuildFromNum(123456, "%d"), E_OUTOFMEMORY);
  vekplat::test::FailNthAllocation(0);
  EXPECT_STREQ(t.ConvertToChar(), "keep");
  // A long scan format takes a buffer of the allocator.
  const std::string literal(400, 'x');
  const VEKUnicodeString text((literal + "5").c_str());
  int v = 0;
  vekplat::test::FailNthAllocation(1);
  // A failed allocation looks like text that does not match: the result is 0 and v is untouched.
  // The same call succeeds once allocations work again.
  EXPECT_EQ(text.ConvertToNum(&v, (literal + "%d").c_str()), 0);
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(text.ConvertToNum(&v, (literal + "%d").c_str()), 1);
  EXPECT_EQ(v, 5);
}

TEST(NumberText, ConvertToNumResults) {
  int v = 9;
  EXPECT_EQ(VEKUnicodeString("abc").ConvertToNum(&v, "%d"), 0);
  // Empty text gives -1, as sscanf does at the end of input, and text that does not match gives 0;
  // v keeps its 9 in both cases.
  EXPECT_EQ(VEKUnicodeString("").ConvertToNum(&v, "%d"), -1);
  EXPECT_EQ(v, 9);
  EXPECT_EQ(VEKUnicodeString("12").ConvertToNum(static_cast<int*>(nullptr), "%d"), 0);
  EXPECT_EQ(VEKUnicodeString("12").ConvertToNum(&v, nullptr), 0);
  EXPECT_EQ(VEKSysTSUnicodeString("abc").ConvertToNum(v, "%d"), E_FAIL);
  // A long double holds more than a double.
  long double ld = 0;
  // 1e4000 is far above DBL_MAX, about 1.8e308, so reading through a double would overflow. 1e5000
  // exceeds the 80-bit long double as well and is reported as 0.
  EXPECT_EQ(VEKUnicodeString("1e4000").ConvertToNum(&ld, "%Lf"), 1);
  EXPECT_GT(ld, static_cast<long double>(DBL_MAX));
  EXPECT_EQ(VEKUnicodeString("1e5000").ConvertToNum(&ld, "%Lf"), 0);
  // Text from a UTF-16 main view is read through its multibyte view.
  VEKUnicodeString wide;
  wide.BuildFromUCChar(u"  -17", -1);
  EXPECT_EQ(wide.ConvertToNum(&v, "%d"), 1);
  EXPECT_EQ(v, -17);
}

TEST(NumberText, EachThreadFormatsInItsOwnLocale) {
  // Two threads, nothing shared: each formats and reads with its own decimal point.
  auto work = [](const char* locale, const char* point, int* failures) {
    // Sets the locale for this thread only and must live through the whole loop; a process-wide
    // setting would let one thread change the other's decimal point.
    NumericLocale scope(locale);
    const std::string want = std::string("3") + point + "25";
    // Many rounds make it likely that both threads are formatting at the same moment.
    for (int i = 0; i < 2000; ++i) {
      VEKUnicodeString s;
      double back = 0;
      if (s.BuildFromNum(3.25, "%.2f") != 4 || Bytes(s) != want || s.ConvertToNum(&back, "%lf") != 1 || back != 3.25)
        ++*failures;
    }
  };
  int a = 0, b = 0;
  std::thread t1(work, "de_DE", ",", &a);
  std::thread t2(work, "en_US", ".", &b);
  t1.join();
  t2.join();
  // Each thread counts in its own variable, and both are read only after the joins, so no lock is
  // needed.
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
}
