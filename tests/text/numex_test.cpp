// QAL::ConvertToNumEx and QAL::NumConvertCtx: the generated table (Python's float under
// the C, de_DE, fr_FR and en_US conventions), the edge cases of the separator, half-width
// folding, the thread's locale mode, memory shortage and the options object.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <thread>

#include "QALNumConvertCtx.h"
#include "QALSysCLocale.h"
#include "QALSysNLSCore.h"
#include "VEKUnicodeString.h"
#include "platform/base.h"
#include "platform/nls.h"
#include "text/nls_support.h"
#include "text/num_support.h"
#include "text/unicodestring_support.h"

using namespace numtest;

namespace {

// The length is passed explicitly, so a NUL unit inside the text becomes part of the string. The
// row "a NUL unit ends the number early" relies on this: its three units are 1, NUL and 2.
VEKUnicodeString U(const std::u16string& units) {
  VEKUnicodeString s;
  s.BuildFromUCChar(units.data(), static_cast<int>(units.size()));
  return s;
}

// A gtest ASSERT cannot be used in a function that returns a value, so a refused separator is
// reported and the options are returned all the same. Don't pass flag 1 here: with it
// SetDecimalSeparator returns false.
QAL::NumConvertCtx WithSeparator(int flags, int separator) {
  QAL::NumConvertCtx ctx(flags);
  EXPECT_TRUE(ctx.SetDecimalSeparator(separator));
  return ctx;
}

// Runs body on a new thread, which starts in the process locale mode.
template <class F>
void OnNewThread(F body) {
  // Joining before the return lets a body capture the caller's locals by reference. An ASSERT that
  // fails inside the body ends just that body, not the test that started the thread.
  std::thread t(body);
  t.join();
}

// An owned object that counts its copies and deletions.
struct Counted : QAL::NumConvertCtx::Impl {
  // Both counters belong to the process and start at 0. CopiesOwnWhatTheyHold compares them with
  // absolute totals, so another test that created a Counted would shift its numbers.
  static inline int live = 0;
  static inline int deleted = 0;
  Counted() { ++live; }
  ~Counted() override {
    --live;
    ++deleted;
  }
  // The clone is made with the default constructor because that is where live is raised. An
  // implicit copy constructor would not count the new object, while the destructor would still
  // subtract it.
  Impl* Clone() const override { return new Counted; }
};

// The using declarations let a test install and inspect the owned object directly. Copying and
// assignment stay implicit, so they run the base class's own operations, which are what is under
// test.
struct OwningCtx : QAL::NumConvertCtx {
  using QAL::NumConvertCtx::NumConvertCtx;
  using QAL::NumConvertCtx::_GetImpl;
  using QAL::NumConvertCtx::_SetImpl;
};

}  // namespace

// ---- the generated table ----------------------------------------------------------------

TEST(ConvertToNumEx, AgreesWithPythonsFloat) {
  // Columns used here: 2 holds the flags in decimal, 3 the separator in hexadecimal, 4 the text as
  // hexadecimal UTF-16 units, 5 the expected HRESULT in hexadecimal and 6 the expected value, or
  // "-" where none is compared.
  ForEachRow("numex", 600, [](const std::vector<std::string>& r) {
    QAL::NumConvertCtx ctx = WithSeparator(std::stoi(r[2]), std::stoi(r[3], nullptr, 16));
    const VEKUnicodeString text = U(Unhex16(r[4]));
    // An unlikely starting value, so that a call which stores no result shows up in the comparison
    // below.
    double value = -12345.0;
    const HRESULT hr = QAL::ConvertToNumEx(value, text, &ctx);
    // HRESULT is signed and its failure codes have the top bit set. The cast to 32 unsigned bits
    // keeps 0x80070057 from being sign-extended before it meets the unsigned number read from the
    // table.
    EXPECT_EQ(static_cast<uint32_t>(hr), std::stoul(r[5], nullptr, 16));
    if (r[6] != "-") {
      EXPECT_TRUE(Same(value, FromHex(r[6]))) << value;
    }
    // The same text held as multibyte text (ASCII only) converts alike.
    std::string ascii;
    // A unit that is not ASCII turns into the marker \x01, and a text holding the marker is
    // skipped, since its multibyte form would depend on the environment's encoding.
    for (char16_t u : Unhex16(r[4])) ascii += u < 0x80 ? static_cast<char>(u) : '\x01';
    if (ascii.find('\x01') == std::string::npos) {
      double again = -12345.0;
      // Compared with hr rather than with the table, so this checks that the two ways of holding
      // the text agree.
      EXPECT_EQ(QAL::ConvertToNumEx(again, VEKUnicodeString(ascii.c_str()), &ctx), hr);
      EXPECT_TRUE(Same(again, value));
    }
  });
}

// Each row gives a double and two texts for it, and both texts must convert to that same double
// without an options object.
TEST(ConvertToNumEx, ShortestTextsReadBackExactly) {
  const auto rows = Rows("short");
  for (const auto& r : rows) {
    const double x = FromHex(r[1]);
    for (const std::string& text : {Unhex(r[2]), Unhex(r[3])}) {
      SCOPED_TRACE(text);
      double value = 1.0;
      // An ASSERT, because after a failed conversion the value holds no answer worth comparing
      // with x.
      ASSERT_EQ(QAL::ConvertToNumEx(value, VEKUnicodeString(text.c_str()), nullptr), S_OK);
      EXPECT_TRUE(Same(value, x));
    }
  }
}

// ---- the rules ----------------------------------------------------------------------------

TEST(ConvertToNumEx, EdgeCasesOfTheText) {
  // Pins the decimal point to '.' for the whole test. The rows without options depend on it.
  NumericLocale c("C");
  // The table stores a pointer to this object, so it has to be declared before the rows and
  // outlive them.
  QAL::NumConvertCtx comma = WithSeparator(0, ',');
  struct Row {
    const char* comment;
    std::u16string text;
    QAL::NumConvertCtx* ctx;
    HRESULT result;
    double value;  // checked on success
  } rows[] = {
      {"the empty text reads as 0", u"", nullptr, S_OK, 0.0},
      {"blanks only", u"   ", nullptr, E_INVALIDARG, 0},
      {"blanks around the number", u" 12.5 ", nullptr, S_OK, 12.5},
      {"a comma separator", u"3,25", &comma, S_OK, 3.25},
      {"two separators", u"1,000,5", &comma, E_INVALIDARG, 0},
      {"the locale's point beside another separator", u"3.25", &comma, E_INVALIDARG, 0},
      {"trailing garbage", u"12abc", nullptr, E_INVALIDARG, 0},
      {"two numbers", u"1 2", nullptr, E_INVALIDARG, 0},
      {"a NUL unit ends the number early", std::u16string(u"1\0" u"2", 3), nullptr, E_INVALIDARG, 0},
      {"a blank above 255 is no blank", u"1\u3000", nullptr, E_INVALIDARG, 0},
      {"infinity by name", u"-inf", nullptr, S_OK, -INFINITY},
      {"too large for a double", u"1e999", nullptr, E_INVALIDARG, 0},
      {"too large in hexadecimal", u"0x1p1024", nullptr, E_INVALIDARG, 0},
      {"the largest double", u"1.7976931348623157e308", nullptr, S_OK, 1.7976931348623157e308},
      {"underflow to a subnormal is a value", u"4.9e-324", nullptr, S_OK, 4.9e-324},
      {"underflow to zero is a value", u"1e-400", nullptr, S_OK, 0.0},
      {"a tie rounds to even", u"9007199254740993", nullptr, S_OK, 9007199254740992.0},
  };
  // In the tie row, 9007199254740993 is 2^53 + 1, halfway between the doubles 2^53 and 2^53 + 2,
  // and the even one, 9007199254740992, is expected. The comma rows show that a chosen separator
  // replaces the locale's: "3,25" gives 3.25, while "3.25" is refused even though the "C" locale
  // uses a point.
  for (Row& row : rows) {
    SCOPED_TRACE(row.comment);
    double value = -1;
    EXPECT_EQ(QAL::ConvertToNumEx(value, U(row.text), row.ctx), row.result);
    // Failing rows carry a placeholder 0, so their value is not compared. The checks after the
    // loop show what a failed parse leaves behind.
    if (row.result == S_OK) {
      EXPECT_TRUE(Same(value, row.value)) << value;
    }
  }
  // A failed call may still have changed the value: "12abc" leaves 12 and "1e999" leaves infinity.
  // Callers must decide by the result, not by looking at the number.
  double value = 0;
  EXPECT_EQ(QAL::ConvertToNumEx(value, U(u"12abc"), nullptr), E_INVALIDARG);
  EXPECT_EQ(value, 12.0) << "what wcstod read";
  EXPECT_EQ(QAL::ConvertToNumEx(value, U(u"1e999"), nullptr), E_INVALIDARG);
  EXPECT_TRUE(std::isinf(value));
  // An unset string reads as the empty text.
  const VEKUnicodeString unset = ustest::Unset();
  EXPECT_EQ(QAL::ConvertToNumEx(value, unset, nullptr), S_OK);
}

TEST(ConvertToNumEx, FullWidthDigitsAreFoldedWithFlag4) {
  NumericLocale c("C");
  QAL::NumConvertCtx fold(QAL::NumConvertCtx::kHalfWidth);
  double value = 0;
  // The four units fold to "12.5". In the next text the wide space folds to a blank and the rest
  // to "-3e2", which is -300; without folding, a U+3000 beside a number is refused.
  EXPECT_EQ(QAL::ConvertToNumEx(value, U(u"\uff11\uff12\uff0e\uff15"), &fold), S_OK);
  EXPECT_EQ(value, 12.5);
  EXPECT_EQ(QAL::ConvertToNumEx(value, U(u"\u3000\uff0d\uff13\uff45\uff12"), &fold), S_OK);
  EXPECT_EQ(value, -300.0);
  EXPECT_EQ(QAL::ConvertToNumEx(value, U(u"\uff11\uff12\uff0e\uff15"), nullptr), E_INVALIDARG)
      << "without the flag";
  // Up to 260 units are mapped in a local area, a longer text in a heap block; without
  // that block, E_OUTOFMEMORY.
  const VEKUnicodeString fits = U(std::u16string(259, u'\uff10') + u"\uff17");
  // The text is 259 zeros and a 7, exactly 260 units, and was built before the failure is armed.
  // Success here shows that the conversion did not depend on the allocation set to fail.
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(QAL::ConvertToNumEx(value, fits, &fold), S_OK);
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(value, 7.0);
  // One unit over the limit, 261 in all. This first run has memory and shows that the longer path
  // gives the same 7.
  const std::u16string longText = std::u16string(260, u'\uff10') + u"\uff17";
  EXPECT_EQ(QAL::ConvertToNumEx(value, U(longText), &fold), S_OK);
  EXPECT_EQ(value, 7.0);
  // Built before the failure is armed; otherwise the string's own allocation could use it up and
  // the mapping block would be granted.
  const VEKUnicodeString longString = U(longText);
  vekplat::test::FailNthAllocation(1);
  value = -1;
  EXPECT_EQ(QAL::ConvertToNumEx(value, longString, &fold), E_OUTOFMEMORY);
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(value, -1) << "no parse ran";
  // A mapping that does not fit n + 1 units fails with the Windows error; value untouched.
  EXPECT_EQ(QAL::ConvertToNumEx(value, U(u"\u30ac"), &fold), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  // The single unit U+30AC becomes two half-width units, a letter and its voicing mark. With the
  // NUL that makes three, against room for two. The -1 set before the memory check is still there.
  EXPECT_EQ(value, -1);
}

TEST(ConvertToNumEx, LeavesTheThreadInPerThreadMode) {
  OnNewThread([] {
    // A precondition: the thread must not be in per-thread mode yet, or the 1 found after the
    // first conversion would prove nothing. A fresh thread is used for that reason.
    ASSERT_EQ(QALSysCLocaleIsPerThread(), 0);
    double value = 0;
    EXPECT_EQ(QAL::ConvertToNumEx(value, VEKUnicodeString("2.5"), nullptr), S_OK);
    EXPECT_EQ(value, 2.5);
    EXPECT_EQ(QALSysCLocaleIsPerThread(), 1);
    // The thread's own numeric locale decides from now on; other threads keep theirs.
    NumericLocale de("de_DE");
    // The default separator is '.', while the German locale reads ','. So "1.5" must have its
    // point exchanged before the parse, and "1,5" is refused although the locale by itself would
    // take it.
    QAL::NumConvertCtx point;
    EXPECT_EQ(QAL::ConvertToNumEx(value, VEKUnicodeString("1.5"), &point), S_OK) << "the separator swapped";
    EXPECT_EQ(value, 1.5);
    EXPECT_EQ(QAL::ConvertToNumEx(value, VEKUnicodeString("1,5"), &point), E_INVALIDARG);
    // Runs while the outer thread is still under de_DE. Reading "1.25" without options succeeds
    // only if that locale has not reached this thread.
    OnNewThread([] {
      double other = 0;
      EXPECT_EQ(QAL::ConvertToNumEx(other, VEKUnicodeString("1.25"), nullptr), S_OK);
      EXPECT_EQ(other, 1.25);
    });
  });
}

TEST(ConvertToNumEx, WithoutPerThreadModeTheRetryRunsUnderTheLock) {
  OnNewThread([] {
    // Copied into a string because a later setlocale call may overwrite the text the returned
    // pointer refers to.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    vekplat::test::SetCrtPerThreadRefused(true);
    double value = 0;
    QAL::NumConvertCtx comma = WithSeparator(0, ',');
    // Three ways through the fallback: a separator that has to be exchanged, no options at all,
    // and a text that is no number. The locale comparison at the end covers all of them, the
    // failing one included.
    EXPECT_EQ(QAL::ConvertToNumEx(value, VEKUnicodeString("3,5"), &comma), S_OK);
    EXPECT_EQ(value, 3.5);
    EXPECT_EQ(QAL::ConvertToNumEx(value, VEKUnicodeString("7"), nullptr), S_OK);
    EXPECT_EQ(value, 7.0);
    EXPECT_EQ(QAL::ConvertToNumEx(value, VEKUnicodeString("x"), nullptr), E_INVALIDARG);
    // Switched off before the final checks, so that later conversions can enter per-thread mode
    // again.
    vekplat::test::SetCrtPerThreadRefused(false);
    EXPECT_EQ(QALSysCLocaleIsPerThread(), 0);
    EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), before) << "the process locale is restored";
  });
}

TEST(ConvertToNumEx, ThreadsThatShareNothingConvertInTheirOwnLocales) {
  // Failures are counted in an int that belongs to one thread, so no synchronisation is needed.
  // The totals are read after the joins.
  auto work = [](const char* locale, int separator, const char* text, double want, int* failures) {
    NumericLocale scope(locale);
    QAL::NumConvertCtx ctx = WithSeparator(0, separator);
    for (int i = 0; i < 3000; ++i) {
      double value = 0;
      const VEKUnicodeString s(text);
      if (QAL::ConvertToNumEx(value, s, &ctx) != S_OK || value != want) ++*failures;
    }
  };
  int a = 0, b = 0, c = 0;
  // The pairs are chosen so that a locale leaking between threads would show: de_DE with '.' and
  // "C" with ',' need the separator exchanged, while fr_FR with ',' matches already. "3,75e1" is
  // 37.5.
  std::thread t1(work, "de_DE", '.', "1.25", 1.25, &a);
  std::thread t2(work, "fr_FR", ',', "-2,5", -2.5, &b);
  std::thread t3(work, "C", ',', "3,75e1", 37.5, &c);
  t1.join();
  t2.join();
  t3.join();
  EXPECT_EQ(a + b + c, 0);
}

TEST(ConvertToNumEx, NoMemoryForTheSwappedCopy) {
  NumericLocale c("C");
  QAL::NumConvertCtx comma = WithSeparator(0, ',');
  const VEKUnicodeString text("3,25");
  // Without this call, the failure armed below could hit the making of the UTF-16 view instead of
  // the copy in which "3,25" becomes "3.25".
  text.ConvertToUCChar();  // the view exists before
  double value = -1;
  vekplat::test::FailNthAllocation(1);
  const HRESULT hr = QAL::ConvertToNumEx(value, text, &comma);
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  // The same string and options convert once memory is back, so the failed attempt left both
  // usable.
  EXPECT_EQ(QAL::ConvertToNumEx(value, text, &comma), S_OK);
  EXPECT_EQ(value, 3.25);
}

// ---- the options --------------------------------------------------------------------------

TEST(NumConvertCtx, SeparatorRules) {
  QAL::NumConvertCtx ctx;
  EXPECT_EQ(ctx.GetFlags(), 0);
  EXPECT_EQ(ctx.GetDecimalSeparator(), '.');
  EXPECT_TRUE(ctx.SetDecimalSeparator(','));
  EXPECT_EQ(ctx.GetDecimalSeparator(), ',');
  EXPECT_TRUE(ctx.SetDecimalSeparator(0));
  EXPECT_EQ(ctx.GetDecimalSeparator(), '.') << "0 is stored as '.'";
  // A separator is one UTF-16 unit: 0xFFFF is the highest accepted, while 0x10000 and negative
  // numbers are refused.
  EXPECT_FALSE(ctx.SetDecimalSeparator(0x10000));
  EXPECT_FALSE(ctx.SetDecimalSeparator(-1));
  EXPECT_TRUE(ctx.SetDecimalSeparator(0xFFFF));
  EXPECT_EQ(ctx.GetDecimalSeparator(), 0xFFFF);
  ctx.SetFlags(0x10 | 0x100);
  EXPECT_EQ(ctx.GetFlags(), 0x110) << "other bits are kept";
  // Flag 1 takes the separator from the environment, so an explicit one is refused, even the 0
  // that otherwise means '.'.
  ctx.SetFlags(1);
  EXPECT_FALSE(ctx.SetDecimalSeparator(','));
  EXPECT_FALSE(ctx.SetDecimalSeparator(0));
  // Reset has two things to undo here: flag 1 and the separator 0xFFFF stored earlier.
  ctx.Reset();
  EXPECT_EQ(ctx.GetFlags(), 0);
  EXPECT_EQ(ctx.GetDecimalSeparator(), '.');
}

TEST(NumConvertCtx, Flag1TakesTheSeparatorOfTheEnvironment) {
  vektest::ApplyLanguage("German", "de_DE");
  QALSysNLSEnv env;
  // Confirms that the environment really gives a comma. If it gave a point, the checks below would
  // not tell the two sources apart.
  ASSERT_EQ(GetEnvNLSData(&env), S_OK);
  ASSERT_EQ(env.decimalPoint[0], u',');
  QAL::NumConvertCtx ctx(QAL::NumConvertCtx::kFromEnvironment);
  EXPECT_EQ(ctx.GetDecimalSeparator(), ',');
  // The new thread uses the "C" locale, whose point is '.', so the comma accepted here can come
  // only from the options.
  OnNewThread([&] {
    NumericLocale c("C");
    double value = 0;
    EXPECT_EQ(QAL::ConvertToNumEx(value, VEKUnicodeString("3,25"), &ctx), S_OK);
    EXPECT_EQ(value, 3.25);
    EXPECT_EQ(QAL::ConvertToNumEx(value, VEKUnicodeString("3.25"), &ctx), E_INVALIDARG);
  });
}

TEST(NumConvertCtx, CopiesOwnWhatTheyHold) {
  // Assigning must copy the owned object, not its pointer: deleting it from both the copy
  // and the original would free it twice.
  {
    OwningCtx a(0);
    // The options object takes ownership and deletes what it was given, which the totals at the
    // end rely on.
    a._SetImpl(new Counted);
    OwningCtx b(QAL::NumConvertCtx::kHalfWidth);
    b._SetImpl(new Counted);
    // The assignment deletes b's first object and clones a's, so two objects are live and one is
    // deleted. The copy c then makes three live.
    b = a;
    EXPECT_EQ(Counted::deleted, 1) << "b's own object";
    ASSERT_NE(b._GetImpl(), nullptr);
    EXPECT_NE(b._GetImpl(), a._GetImpl());
    EXPECT_EQ(b.GetFlags(), 0);
    OwningCtx c(a);
    EXPECT_NE(c._GetImpl(), a._GetImpl());
    b = b;  // NOLINT: self-assignment keeps the object
    EXPECT_EQ(Counted::live, 3);
    OwningCtx d;
    // Assigning from options that own nothing must leave the target owning nothing, not a clone of
    // a null pointer.
    d = OwningCtx();
    EXPECT_EQ(d._GetImpl(), nullptr);
  }
  // Leaving the scope deletes the objects of a, b and c. With the one replaced in b, that makes
  // four deletions and none left live.
  EXPECT_EQ(Counted::live, 0);
  EXPECT_EQ(Counted::deleted, 4);
}
