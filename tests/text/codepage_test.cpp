/*
 * Pins down how QALSysCodePage picks one of three converter pairs from a name (UTF-8, Windows code
 * page or identity) and how each pair converts to and from UTF-16. Tests call the bounded,
 * unbounded and one-character methods on heap blocks cut to the input's size, then check the
 * result, the bytes consumed and the units around the output. Bounded calls and the three-argument
 * readers take source pointer and length by reference and move them on, so a caller can resume
 * where the last call stopped. Failure has several forms: 0, -1 or 0xFFFFFFFF, depending on pair
 * and method. The allocation tests arm a failure, make one call and disarm it before checking.
 */
#include "QALSysCodePage.h"
#include "QALSysNLSCore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QALSysUCAlgorithm.h"
#include "platform/base.h"
#include "support/TestSupport.h"
#include "text/codepage_awkward.h"

using U16 = std::u16string;

namespace {

// A heap block of exactly the text's size (plus the terminator with Z), so that ASan sees
// any read past it.
std::unique_ptr<char[]> Exact(const std::string& s) {
  // For an empty string this is a zero-length block, whose address is still not null, so "empty"
  // rows exercise a zero length and not the null-source path.
  std::unique_ptr<char[]> p(new char[s.size()]);
  if (!s.empty()) std::memcpy(p.get(), s.data(), s.size());
  return p;
}
std::unique_ptr<char[]> ExactZ(const std::string& s) {
  // The copy takes size() + 1 bytes rather than stopping at the first NUL, so text with an
  // embedded NUL would arrive whole, followed by its terminator.
  std::unique_ptr<char[]> p(new char[s.size() + 1]);
  std::memcpy(p.get(), s.c_str(), s.size() + 1);
  return p;
}

}  // namespace

TEST(QALSysCodePage, ChoosesThePairByName) {
  struct Row {
    const char* name;
    // What GetName returns. A name that selects no converter is replaced by "Identity", but the
    // number read from it is kept: "99999" gives the name "Identity" with code page 99999, while
    // "latin1" gives code page 0.
    const char* storedName;
    unsigned int codePage;
    bool utf8;
    bool valid;
    // Upper bound on bytes per UTF-16 unit, which callers multiply by the text length to size an
    // output buffer. The identity pair reports 5 as the Windows pair does, although it writes one
    // byte per unit.
    int maxCharSize;
    const char* what;
  } rows[] = {
      {"UTF-8", "UTF-8", 65001, true, true, 4, "UTF-8 by name"},
      {"65001", "65001", 65001, true, true, 4, "UTF-8 by number"},
      {"latin1", "Identity", 0, false, false, 5, "not a number"},
      {nullptr, "Identity", 0, false, false, 5, "no name"},
      {"", "Identity", 0, false, false, 5, "empty name"},
      {"99999", "Identity", 99999, false, false, 5, "unknown number"},
      {"utf-8", "Identity", 0, false, false, 5, "the name is case-sensitive"},
      {"1252", "1252", 1252, false, true, 5, "Windows pair, single-byte page"},
      {"932", "932", 932, false, true, 5, "Windows pair, double-byte page"},
      {"874", "874", 874, false, true, 5, "Windows pair, Thai"},
      {"950", "950", 950, false, true, 5, "Windows pair, Big5"},
      {"437", "Identity", 437, false, false, 5, "a page the platform does not serve"},
  };
  for (const Row& r : rows) {
    QALSysCodePage cp(r.name);
    EXPECT_STREQ(cp.GetName(), r.storedName) << r.what;
    EXPECT_EQ(cp.GetCodePage(), r.codePage) << r.what;
    EXPECT_EQ(cp.IsUTF8(), r.utf8) << r.what;
    EXPECT_EQ(cp.IsValid(), r.valid) << r.what;
    EXPECT_EQ(cp.GetMaxCharSize(), r.maxCharSize) << r.what;
    EXPECT_STREQ(cp.GetLocaleString(), "C") << r.what;
  }
}

TEST(QALSysCodePage, BoundedConversionAdvancesAndEndsWithNullSource) {
  // ASCII input gives the same units under all four names, so one set of expectations covers all
  // the pairs.
  for (const char* name : {"UTF-8", "Identity", "1252", "932"}) {
    QALSysCodePage cp(name);
    auto buf = Exact("ab");
    const char* src = buf.get();
    unsigned int len = 2;
    VEKUC2Bytes out[2] = {9, 9};
    // The capacity is 1 although the array holds two units, so the 9 in out[1] shows whether the
    // call wrote a terminator or a second unit past its limit.
    EXPECT_EQ(cp.ConvertMBCSToUTF16(src, len, out, 1), 1u) << name;
    EXPECT_EQ(out[0], u'a') << name;
    EXPECT_EQ(out[1], 9) << name << ": nothing beyond the capacity";
    EXPECT_EQ(src, buf.get() + 1) << name;
    EXPECT_EQ(len, 1u) << name;
    EXPECT_EQ(cp.ConvertMBCSToUTF16(src, len, out, 1), 1u) << name;
    EXPECT_EQ(out[0], u'b') << name;
    // Once the last byte is taken the source becomes null instead of pointing past the end. A
    // caller can therefore loop on the pointer alone, as the awkward-input test does.
    EXPECT_EQ(src, nullptr) << name;
    EXPECT_EQ(len, 0u) << name;
  }
}

TEST(QALSysCodePage, BoundedConversionKeepsWithinCapacity) {
  struct Row {
    const char* name;
    std::string in;
    // Capacity in UTF-16 units, not bytes or characters. With "a" and a 4-byte character at
    // capacity 2, "a" takes one unit, the surrogate pair needs two and one is left, so the call
    // returns 1 and leaves 4 bytes unread.
    unsigned int cap;
    unsigned int result;
    U16 out;
    unsigned int lenAfter;
    const char* what;
  } rows[] = {
      {"UTF-8", "abc", 8, 3, u"abc", 0, "everything, NUL unit after it"},
      {"UTF-8", "a\xF0\x9F\x98\x80", 2, 1, u"a", 4, "a pair is not split"},
      {"UTF-8", "abc", 0, 0, u"", 3, "cap 0 converts nothing"},
      {"UTF-8", "", 4, 0, u"", 0, "empty"},
      {"Identity", "\xE9\x41", 8, 2, u"\u00E9A", 0, "bytes are units"},
      {"Identity", "abc", 0, 0, u"", 3, "cap 0 converts nothing"},
      {"UTF-8", "abc", 0xFFFFFFFFu, 3, u"abc", 0, "the largest capacity stays bounded"},
  };
  for (const Row& r : rows) {
    QALSysCodePage cp(r.name);
    auto buf = Exact(r.in);
    const char* src = buf.get();
    unsigned int len = static_cast<unsigned int>(r.in.size());
    // One unit per input byte is the most these rows produce; the two extra units hold the NUL and
    // a guard. For "abc" that makes 5 units, even in the row that claims a capacity of 0xFFFFFFFF,
    // so there the input length has to bound the writes.
    const size_t room = r.in.size() + 2;
    std::unique_ptr<VEKUC2Bytes[]> out(new VEKUC2Bytes[room]);
    for (size_t i = 0; i < room; ++i) out[i] = 0xBEEF;
    EXPECT_EQ(cp.ConvertMBCSToUTF16(src, len, out.get(), r.cap), r.result) << r.what;
    EXPECT_EQ(U16(out.get(), r.result), r.out) << r.what;
    EXPECT_EQ(len, r.lenAfter) << r.what;
    // The null source and the zero length go together, also for empty input, where nothing was
    // converted.
    EXPECT_EQ(src == nullptr, r.lenAfter == 0) << r.what;
    // Units from the capacity onwards must keep the fill value. The test on room keeps the huge
    // capacity from being used as an index.
    if (r.cap < room) {
      for (size_t i = r.cap; i < room; ++i) EXPECT_EQ(out[i], 0xBEEF) << r.what << " at " << i;
    }
    // The NUL unit is written when the text leaves space within the capacity, and is not counted
    // in the result. A result equal to the capacity has no terminator, so callers must go by the
    // count.
    if (r.result < r.cap && r.result < room) {
      EXPECT_EQ(out[r.result], 0) << r.what << ": NUL unit";
    }
  }
}

TEST(QALSysCodePage, UnboundedConversionConvertsEverything) {
  QALSysCodePage utf8("UTF-8");
  auto buf = Exact("x\xE2\x82\xAC\xF0\x9F\x98\x80");
  // Eight input bytes give at most eight units, plus the NUL. The identity run below needs all
  // nine; the UTF-8 run uses five.
  VEKUC2Bytes out[9];
  int count = -1;
  utf8.ConvertMBCSToUTF16(buf.get(), 8, out, &count);
  // One unit for "x", one for the euro sign and two for the surrogate pair.
  EXPECT_EQ(count, 4);
  EXPECT_EQ(U16(out, 4), u"x\u20AC\U0001F600");
  EXPECT_EQ(out[4], 0) << "a NUL unit follows";
  utf8.ConvertMBCSToUTF16(buf.get(), 8, out, nullptr);  // no count wanted

  QALSysCodePage identity(nullptr);
  // Reset to an impossible count, so a call that leaves the count unwritten fails the check
  // instead of passing on the old value.
  count = -1;
  identity.ConvertMBCSToUTF16(buf.get(), 8, out, &count);
  EXPECT_EQ(count, 8);
  // The byte must widen as unsigned: 0xE2 becomes 0x00E2. Sign extension through a signed char
  // would give 0xFFE2.
  EXPECT_EQ(out[1], 0xE2);

  count = -1;
  // A null source with a non-zero length still writes the count, so callers can read it without
  // testing the pointer first.
  utf8.ConvertMBCSToUTF16(nullptr, 3, out, &count);
  EXPECT_EQ(count, 0) << "null source";
}

TEST(QALSysCodePage, ConvertUTF16ToMBCSWritesNulOnlyWithCount) {
  QALSysCodePage utf8("UTF-8");
  // Five units: "a", U+00E9, a surrogate pair and a high surrogate with no partner. They encode to
  // 1 + 2 + 4 + 3 = 10 bytes; the lone surrogate is written as the three bytes ED A0 80 rather
  // than being replaced or refused.
  const U16 text = u"a\u00E9\U0001F600\xD800";
  // Four bytes for each of the five units, plus the NUL that is written when a count is asked for.
  char out[4 * 5 + 1];
  std::memset(out, 0x5A, sizeof out);
  int count = -1;
  utf8.ConvertUTF16ToMBCS(text.data(), static_cast<int>(text.size()), out, &count);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(std::string(out, 10), "a\xC3\xA9\xF0\x9F\x98\x80\xED\xA0\x80");
  EXPECT_EQ(out[10], '\0');
  std::memset(out, 0x5A, sizeof out);
  // Without a count the caller gets neither a length nor a terminator, so this form suits output
  // whose size is known beforehand.
  utf8.ConvertUTF16ToMBCS(text.data(), 1, out, nullptr);
  EXPECT_EQ(out[0], 'a');
  EXPECT_EQ(out[1], 0x5A) << "no NUL without a count";

  QALSysCodePage identity("Identity");
  const U16 wide = u"A\u0142";
  count = -1;
  identity.ConvertUTF16ToMBCS(wide.data(), 2, out, &count);
  EXPECT_EQ(count, 2);
  // The explicit length of 3 brings the trailing NUL into the comparison. U+0142 loses its high
  // byte and comes out as 0x42, without any error being reported.
  EXPECT_EQ(std::string(out, 3), std::string("A\x42\0", 3)) << "the low byte, then NUL";
}

TEST(QALSysCodePage, ReadsOneCharacterAtATime) {
  struct Row {
    const char* name;
    // Some literals below are split in two because a hex escape swallows all the hex digits that
    // follow it: "\xACabc" would be read as one escape.
    std::string in;
    unsigned int consumed;
    uint32_t cp;
    U16 units;
    const char* what;
  } rows[] = {
      {"UTF-8", "a", 1, 0x61, u"a", "ASCII"},
      {"UTF-8", "\xC3\xA9", 2, 0xE9, u"\u00E9", "2 bytes in the tail"},
      {"UTF-8", "\xE2\x82\xAC" "abc", 3, 0x20AC, u"\u20AC", "3 bytes, unchecked read"},
      {"UTF-8", "\xF0\x9F\x98\x80", 4, 0x1F600, u"\U0001F600", "4 bytes"},
      {"UTF-8", "\xE2\x82", 1, 0, U16(1, u'\0'), "failing tail step consumes one byte"},
      {"UTF-8", "\xFF", 1, 0, U16(1, u'\0'), "invalid lead"},
      {"UTF-8", "\xE2\x82" "ab", 3, 0x20A1, u"\u20A1",
       "4 bytes remain: the unchecked decoder takes the lead's length"},
      {"UTF-8", "\xE2\x82" "a", 1, 0, U16(1, u'\0'),
       "3 bytes remain: the checked decoder refuses the bad trail byte"},
      {"Identity", "\xE9z", 1, 0xE9, u"\u00E9", "identity byte"},
  };
  // The UTF-8 reader picks its decoder by the bytes left. With E2 82 "ab", four remain and trail
  // bytes are masked unchecked: 0x2000 + (0x02 << 6) + (0x61 & 0x3F) = 0x20A1. With E2 82 "a",
  // three remain and the sequence is refused, so one byte is consumed and U+0000 comes out.
  for (const Row& r : rows) {
    QALSysCodePage cp(r.name);
    auto buf = Exact(r.in);
    const unsigned int size = static_cast<unsigned int>(r.in.size());

    const char* src = buf.get();
    unsigned int remaining = size;
    VEKUC2Bytes units[2] = {9, 9};
    int n = cp.GetNextMultiByteCharAsUTF16(units, src, remaining);
    // The guard keeps a negative return from turning into a huge string length.
    EXPECT_EQ(U16(units, n > 0 ? n : 0), r.units) << r.what;
    EXPECT_EQ(src, buf.get() + r.consumed) << r.what;
    EXPECT_EQ(remaining, size - r.consumed) << r.what;

    src = buf.get();
    remaining = size;
    unsigned int code = 77;
    // The return counts characters here, so it is 1 for a surrogate pair and also for a failed
    // sequence, which is read as code point 0.
    EXPECT_EQ(cp.GetNextMultiByteCharAsUTF32(code, src, remaining), 1) << r.what;
    EXPECT_EQ(code, r.cp) << r.what;
    EXPECT_EQ(remaining, size - r.consumed) << r.what;

    src = buf.get();
    remaining = size;
    char u8[4];
    n = cp.GetNextMultiByteCharAsUTF8(u8, src, remaining);
    // The UTF-8 pair copies the source bytes through, even an invalid 0xFF, so the return equals
    // the bytes consumed. The identity pair has to encode: one byte 0xE9 is consumed and two
    // bytes, C3 A9, are returned.
    if (cp.IsUTF8()) {
      EXPECT_EQ(n, static_cast<int>(r.consumed)) << r.what << ": the bytes consumed";
      EXPECT_EQ(std::memcmp(u8, buf.get(), r.consumed), 0) << r.what;
    } else {
      EXPECT_EQ(n, 2) << r.what << ": U+00E9 in UTF-8";
      EXPECT_EQ(std::string(u8, 2), "\xC3\xA9") << r.what;
    }
    EXPECT_EQ(remaining, size - r.consumed) << r.what;
  }
}

TEST(QALSysCodePage, EmptyInputReadsAsCodePointZero) {
  QALSysCodePage utf8("UTF-8");
  const char* src = "";
  unsigned int remaining = 0;
  unsigned int code = 77;
  // The UTF-32 reader returns 1 even with nothing left, whereas the UTF-8 reader below returns 0.
  // A loop must test the remaining length to find the end, not this return.
  EXPECT_EQ(utf8.GetNextMultiByteCharAsUTF32(code, src, remaining), 1);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(remaining, 0u) << "nothing consumed";
  char u8[4];
  EXPECT_EQ(utf8.GetNextMultiByteCharAsUTF8(u8, src, remaining), 0);
  EXPECT_EQ(remaining, 0u);

  QALSysCodePage identity(nullptr);
  VEKUC2Bytes units[2];
  EXPECT_EQ(identity.GetNextMultiByteCharAsUTF16(units, src, remaining), 0);
  EXPECT_EQ(remaining, 0u);
}

TEST(QALSysCodePage, TwoArgumentReadersStopAtTheTerminator) {
  struct Row {
    std::string in;
    // Bytes taken by the UTF-8 pair. The identity pair takes one byte whatever the row.
    long consumed;
    uint32_t cp;
    const char* what;
  } rows[] = {
      {"\xE2", 1, 0, "3-byte lead, then the terminator"},
      {"\xF0\x9F\x98", 1, 0, "4-byte lead cut by the terminator"},
      {"\xF0\x9F\x98\x80", 4, 0x1F600, "whole 4-byte sequence"},
      {"", 1, 0, "the terminator reads as U+0000"},
      {"ab", 1, 0x61, "one byte of ASCII"},
  };
  for (const char* name : {"UTF-8", "Identity"}) {
    QALSysCodePage cp(name);
    for (const Row& r : rows) {
      auto buf = ExactZ(r.in);
      const char* src = buf.get();
      unsigned int code = 77;
      // The source comes first here and there is no length, so the NUL is what bounds the read. A
      // lead byte announcing three or four bytes must not carry the reader over it: in E2 00 the
      // NUL is no trail byte, so one byte is consumed.
      cp.GetNextMultiByteCharAsUTF32(src, code);
      if (cp.IsUTF8()) {
        EXPECT_EQ(src - buf.get(), r.consumed) << name << ": " << r.what;
        EXPECT_EQ(code, r.cp) << r.what;
      } else {
        EXPECT_EQ(src - buf.get(), 1) << name << ": " << r.what;
        EXPECT_EQ(code, static_cast<unsigned char>(buf[0])) << r.what;
      }
      src = buf.get();
      VEKUC2Bytes units[2];
      cp.GetNextMultiByteCharAsUTF16(src, units);
      // An upper bound is enough here: text plus terminator is the whole block, and going further
      // would leave it.
      EXPECT_LE(src - buf.get(), static_cast<long>(r.in.size()) + 1) << name << ": " << r.what;
      src = buf.get();
      char u8[4];
      cp.GetNextMultiByteCharAsUTF8(src, u8);
      EXPECT_LE(src - buf.get(), static_cast<long>(r.in.size()) + 1) << name << ": " << r.what;
    }
  }
}

TEST(QALSysCodePage, RoundTripChecks) {
  QALSysCodePage utf8("UTF-8");
  QALSysCodePage identity("Identity");
  struct MbRow {
    std::string in;
    // 0 means the text survives the trip there and back, -1 that it does not. The identity pair
    // passes any bytes, since each byte maps to the unit of the same value and back.
    int utf8;
    int identity;
    const char* what;
  } mb[] = {
      {"plain", 0, 0, "ASCII"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 0, 0, "well-formed UTF-8"},
      {"a\xFF", -1, 0, "invalid byte"},
      {"\xC0\x80", -1, 0, "overlong form"},
      {"ab\xE2\x82", -1, 0, "truncated at the end"},
      {"", 0, 0, "empty"},
  };
  for (const MbRow& r : mb) {
    auto buf = Exact(r.in);
    const unsigned int len = static_cast<unsigned int>(r.in.size());
    EXPECT_EQ(utf8.CanConvertMBCSToUTF16(buf.get(), len), r.utf8) << r.what;
    EXPECT_EQ(identity.CanConvertMBCSToUTF16(buf.get(), len), r.identity) << r.what;
  }
  EXPECT_EQ(utf8.CanConvertMBCSToUTF16(nullptr, 4), 0);

  struct WideRow {
    // The identity pair keeps the low byte, so any unit above 0xFF fails. For UTF-8 a lone
    // surrogate passes at the end of the text, but a high surrogate followed by an ordinary unit
    // does not.
    U16 in;
    int utf8;
    int identity;
    const char* what;
  } wide[] = {
      {u"plain", 0, 0, "ASCII"},
      {u"\u00E9\U0001F600", 0, -1, "outside Latin-1"},
      {u"\u00FF", 0, 0, "Latin-1"},
      {u"\xDC00", 0, -1, "lone low surrogate goes through UTF-8"},
      {u"a\xD800", 0, -1, "lone high surrogate at the end"},
      {u"\xD800" u"A", -1, -1, "high surrogate before a non-surrogate"},
  };
  for (const WideRow& r : wide) {
    const int len = static_cast<int>(r.in.size());
    EXPECT_EQ(utf8.CanConvertUTF16ToMBCS(r.in.data(), len), r.utf8) << r.what;
    EXPECT_EQ(identity.CanConvertUTF16ToMBCS(r.in.data(), len), r.identity) << r.what;
  }
  EXPECT_EQ(utf8.CanConvertUTF16ToMBCS(nullptr, 3), 0);
}

TEST(QALSysCodePage, EnvironmentConverterIsProcessWideUTF8) {
  const QALSysCodePage& env = QALSysCodePage::GetEnvConverter();
  // Addresses are compared because callers hold a reference to one shared object, not a copy.
  EXPECT_EQ(&env, &QALSysCodePage::GetEnvConverter());
  EXPECT_STREQ(env.GetName(), "UTF-8");
  EXPECT_EQ(env.GetCodePage(), 65001u);
  EXPECT_TRUE(env.IsUTF8());
  EXPECT_TRUE(env.IsValid());
  EXPECT_EQ(env.GetMaxCharSize(), 4);
}

TEST(QALSysCodePage, EnvironmentConverterIsPublishedOnceUnderRace) {
  constexpr int kThreads = 16;
  // The threads count themselves in and then spin on the flag, so that their calls start as close
  // together as possible and are likely to overlap.
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<const QALSysCodePage*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      // Each thread writes its own slot of a vector already at full size, so no lock is needed.
      // The joins below make the writes visible before they are read.
      seen[i] = &QALSysCodePage::GetEnvConverter();
    });
  }
  while (ready.load() < kThreads) std::this_thread::yield();
  go.store(true);
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(seen[i], seen[0]) << "thread " << i;
  }
  EXPECT_EQ(seen[0], &QALSysCodePage::GetEnvConverter());
  EXPECT_TRUE(seen[0]->IsUTF8());
}

// Needs a process in which the converter has not been built yet: once it exists, later calls
// return it, and the armed failure would not reach its construction.
TEST(QALSysCodePage, EnvironmentConverterWithoutMemoryReportsTheShortage) {
  QALSysNLSEnv env;
  // Runs before the failure is armed, so that an allocation for the language state cannot be the
  // one that fails.
  ASSERT_EQ(GetEnvNLSData(&env), S_OK);  // the language state exists
  vekplat::test::FailNthAllocation(1);  // the converter object of the first call
  const QALSysCodePage& first = QALSysCodePage::GetEnvConverter();
  // Disarmed straight after the call, before the checks below can allocate memory of their own.
  vekplat::test::FailNthAllocation(0);
  // A stand-in whose every conversion fails: nothing is converted by a wrong code page.
  EXPECT_FALSE(first.IsValid());
  EXPECT_EQ(first.GetName(), nullptr);
  VEKUC2Bytes out[3] = {7, 7, 7};
  int count = -1;
  first.ConvertMBCSToUTF16("\xC3\xA9", 2, out, &count);
  EXPECT_EQ(count, 0);
  const char* src = "ab";
  unsigned int len = 2;
  // 0xFFFFFFFF marks a failed conversion, and the unchanged length tells the caller that no input
  // was lost.
  EXPECT_EQ(first.ConvertMBCSToUTF16(src, len, out, 3), 0xFFFFFFFFu);
  EXPECT_EQ(len, 2u);
  char bytes[16] = "xx";
  count = -1;
  first.ConvertUTF16ToMBCS(u"ab", 2, bytes, &count);
  EXPECT_EQ(count, 0);
  // The output is cut to an empty string, so a caller that ignores the count does not go on with
  // the old "xx".
  EXPECT_STREQ(bytes, "");
  const char* p = "a";
  unsigned int remaining = 1;
  // -1 reports the error, distinct from the 0 that a reader gives when it has no character to
  // return.
  EXPECT_EQ(first.GetNextMultiByteCharAsUTF16(out, p, remaining), -1);
  EXPECT_EQ(remaining, 1u) << "nothing read";

  const QALSysCodePage& second = QALSysCodePage::GetEnvConverter();
  EXPECT_NE(&second, &first) << "the next call builds the process converter";
  EXPECT_EQ(&QALSysCodePage::GetEnvConverter(), &second);
  EXPECT_TRUE(second.IsUTF8());
  EXPECT_STREQ(second.GetName(), "UTF-8");
}

TEST(QALSysCodePage, FailedNameCopyMakesTheObjectInvalid) {
  for (const char* name : {"UTF-8", "1252", "no such page"}) {
    // Set up before the failure is armed, since recording the trace may itself allocate.
    SCOPED_TRACE(name);
    vekplat::test::FailNthAllocation(1);  // the copy of the name
    QALSysCodePage cp(name);
    vekplat::test::FailNthAllocation(0);
    // Null even for "no such page", which would otherwise be stored as "Identity". A null name
    // thus tells a failed copy from an unknown page.
    EXPECT_EQ(cp.GetName(), nullptr);
    EXPECT_FALSE(cp.IsValid());
    EXPECT_FALSE(cp.IsUTF8());
    // It converts as the identity pair does.
    VEKUC2Bytes out[3];
    int count = 0;
    cp.ConvertMBCSToUTF16("\xC3\xA9", 2, out, &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(out[0], 0xC3);
  }
}

TEST(QALSysCodePage, UTF8PairFailsCleanlyOnBadArguments) {
  QALSysCodePage cp("UTF-8");
  const char* src = nullptr;
  unsigned int len = 2;
  VEKUC2Bytes out[2] = {9, 9};
  // The UTF-8 pair answers bad arguments with 0, where the Windows pair returns 0xFFFFFFFF, so
  // callers that serve both must handle either value.
  EXPECT_EQ(cp.ConvertMBCSToUTF16(src, len, out, 2), 0u) << "null source: nothing produced";
  EXPECT_EQ(out[0], 0) << "a NUL unit";
  const char* text = "ab";
  src = text;
  // 0x80000000 is one more than the largest 32-bit signed int, and would turn negative if passed
  // on as an int.
  len = 0x80000000u;  // beyond the signed length of the pair
  EXPECT_EQ(cp.ConvertMBCSToUTF16(src, len, out, 2), 0u);
  EXPECT_EQ(src, text) << "nothing consumed";
}

// ---- the Windows pair ------------------------------------------------------------------

TEST(QALSysCodePage, WindowsPairBoundedWalksWholeCharacters) {
  struct Row {
    const char* name;
    std::string in;
    unsigned int cap;
    // 0xFFFFFFFF when not even one character could be taken, because of a leading NUL or a cut
    // lead byte. If something was taken first, the count is returned: "a" then 0x82 gives 1, with
    // one byte left unread.
    unsigned int result;
    U16 out;
    long consumed;
    bool warns;
    const char* what;
  } rows[] = {
      {"932", "\x82\xA0\x82\xA2", 1, 1, u"\u3042", 2, false, "one pair"},
      {"932", "\x82\xA0\x82\xA2", 8, 2, u"\u3042\u3044", 4, false, "everything"},
      {"932", "a\x82", 8, 1, u"a", 1, true, "a lead byte in the last place is left out"},
      {"932", "\x82", 1, 0xFFFFFFFFu, u"", 0, true, "only a cut character"},
      {"932", std::string("a\0b", 3), 8, 1, u"a", 1, false, "stops at a NUL"},
      {"932", std::string("\0b", 2), 8, 0xFFFFFFFFu, u"", 0, false, "nothing before the NUL"},
      {"932", "\x81\x20z", 1, 1, u"?", 2, false, "an unmapped pair is one character"},
      {"1252", "\x80\xE9x", 2, 2, u"\u20AC\u00E9", 2, false, "single bytes"},
  };
  for (const Row& r : rows) {
    QALSysCodePage cp(r.name);
    auto buf = Exact(r.in);
    const char* src = buf.get();
    unsigned int len = static_cast<unsigned int>(r.in.size());
    // Exactly the capacity, with no spare unit, so a terminator written after a full result would
    // land outside the block.
    std::unique_ptr<VEKUC2Bytes[]> out(new VEKUC2Bytes[r.cap]);
    vektest::CaptureStderr err;
    const unsigned int n = cp.ConvertMBCSToUTF16(src, len, out.get(), r.cap);
    // Finish runs before the checks, so the captured text is that of the conversion alone.
    const std::string printed = err.Finish();
    EXPECT_EQ(n, r.result) << r.what;
    // On failure the result is no length; building a string from it would read far past the
    // buffer.
    if (n != 0xFFFFFFFFu) { EXPECT_EQ(U16(out.get(), n), r.out) << r.what; }
    // A null source means the whole input was taken, so the distance cannot be had by subtraction.
    const long consumed = src ? src - buf.get() : static_cast<long>(r.in.size());
    EXPECT_EQ(consumed, r.consumed) << r.what;
    EXPECT_EQ(len, r.in.size() - static_cast<size_t>(r.consumed)) << r.what;
    EXPECT_EQ(src == nullptr, len == 0) << r.what;
    EXPECT_EQ(printed,
              r.warns ? "WARNING: QALSysCodePage::_CPtoUC2 might have read uninitialized memory... "
                        "The input string must be corrupted!\n"
                      : "")
        << r.what;
  }
}

TEST(QALSysCodePage, WindowsPairNullArguments) {
  QALSysCodePage cp("1252");
  const char* src = nullptr;
  unsigned int len = 3;
  VEKUC2Bytes out[2] = {9, 9};
  EXPECT_EQ(cp.ConvertMBCSToUTF16(src, len, out, 2), 0xFFFFFFFFu) << "null source";
  EXPECT_EQ(out[0], 0) << "a NUL unit";
  src = "abc";
  EXPECT_EQ(cp.ConvertMBCSToUTF16(src, len, nullptr, 2), 0xFFFFFFFFu) << "null output";
  int count = -1;
  cp.ConvertMBCSToUTF16(nullptr, 3, out, &count);
  EXPECT_EQ(count, 0) << "unbounded, null source";
  char bytes[4] = {'x', 'x', 'x', 'x'};
  count = -1;
  cp.ConvertUTF16ToMBCS(nullptr, 3, bytes, &count);
  EXPECT_EQ(bytes[0], '\0') << "null input gives the empty string";
  EXPECT_EQ(count, 0);
  cp.ConvertUTF16ToMBCS(u"a", 1, nullptr, &count);  // null output does nothing

  const char* text = "ab";
  src = text;
  len = 0x80000000u;  // beyond the signed length of the pair
  EXPECT_EQ(cp.ConvertMBCSToUTF16(src, len, out, 2), 0xFFFFFFFFu);
  EXPECT_EQ(src, text) << "nothing consumed";
  // The refused call leaves source and length as they were, so the caller can retry in smaller
  // pieces.
  EXPECT_EQ(len, 0x80000000u);
}

TEST(QALSysCodePage, WindowsPairUnboundedAndBack) {
  struct Row {
    const char* name;
    std::string mb;
    U16 wide;
    const char* what;
  } rows[] = {
      {"932", "\x93\xFA\x96\x7B\x8C\xEA", u"\u65E5\u672C\u8A9E", "Japanese"},
      {"936", "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587", "Simplified Chinese"},
      {"949", "\xC7\xD1\xB1\xDB", u"\uD55C\uAE00", "Korean"},
      {"950", "\xA4\xA4\xA4\xE5", u"\u4E2D\u6587", "Traditional Chinese"},
      {"1252", "\x80 caf\xE9", u"\u20AC caf\u00E9", "Western"},
      {"1251", "\xCF\xF0\xE8", u"\u041F\u0440\u0438", "Cyrillic"},
      {"874", "\xA1\xD2", u"\u0E01\u0E32", "Thai"},
  };
  for (const Row& r : rows) {
    QALSysCodePage cp(r.name);
    auto buf = Exact(r.mb);
    // A character takes at least one byte and these pages map it to one unit, so a unit per byte
    // plus the NUL is enough. The 1252 row is the tightest: 6 bytes, 6 units and the NUL fill all
    // 7.
    std::unique_ptr<VEKUC2Bytes[]> out(new VEKUC2Bytes[r.mb.size() + 1]);
    int count = -1;
    cp.ConvertMBCSToUTF16(buf.get(), static_cast<int>(r.mb.size()), out.get(), &count);
    EXPECT_EQ(U16(out.get(), count > 0 ? count : 0), r.wide) << r.what;

    // The caller's sizing rule: maximum size times units, plus the NUL. The Japanese row gets 5 *
    // 3 + 1 = 16 bytes and uses 7 of them.
    const size_t room = static_cast<size_t>(cp.GetMaxCharSize()) * r.wide.size() + 1;
    std::unique_ptr<char[]> back(new char[room]);
    count = -1;
    cp.ConvertUTF16ToMBCS(r.wide.data(), static_cast<int>(r.wide.size()), back.get(), &count);
    EXPECT_EQ(std::string(back.get(), count > 0 ? count : 0), r.mb) << r.what;
    EXPECT_EQ(back[count > 0 ? count : 0], '\0') << r.what << ": NUL after the text";
    EXPECT_EQ(cp.CanConvertMBCSToUTF16(buf.get(), static_cast<unsigned int>(r.mb.size())), 0)
        << r.what;
    EXPECT_EQ(cp.CanConvertUTF16ToMBCS(r.wide.data(), static_cast<int>(r.wide.size())), 0)
        << r.what;
  }
}

TEST(QALSysCodePage, WindowsPairRoundTripChecks) {
  QALSysCodePage cp1252("1252");
  QALSysCodePage cp932("932");
  struct WideRow {
    // The rows refer to the converters above instead of owning them, so those must be declared
    // first and outlive the table.
    const QALSysCodePage& cp;
    U16 in;
    // -1 when some unit changes on the way to the page and back. A missing character turns into
    // another one, while a plain "?" returns as itself and passes.
    int result;
    const char* what;
  } wide[] = {
      {cp1252, u"caf\u00E9 \u20AC", 0, "all in 1252"},
      {cp1252, u"\u0100", -1, "a character 1252 lacks"},
      {cp1252, u"\U0001F600", -1, "outside the basic plane"},
      {cp1252, u"?", 0, "the default character itself"},
      {cp932, u"\u65E5\u672C", 0, "all in 932"},
      {cp932, u"\u00E9", -1, "a character 932 lacks"},
      {cp932, u"\u7E8A", 0, "a duplicate that comes back as itself"},
  };
  for (const WideRow& r : wide)
    EXPECT_EQ(r.cp.CanConvertUTF16ToMBCS(r.in.data(), static_cast<int>(r.in.size())), r.result)
        << r.what;

  struct MbRow {
    const QALSysCodePage& cp;
    // Here the bytes must match, not just the meaning. 87 90 reads as U+2252, which is written
    // back as 81 E0, so it fails; 81 20 reads as "?" and returns as the single byte 3F.
    std::string in;
    int result;
    const char* what;
  } mb[] = {
      {cp932, "\x93\xFA\x96\x7B", 0, "two pairs"},
      {cp932, "\x81\x20", -1, "an unmapped pair reads as '?'"},
      {cp932, "\x87\x90", -1, "a duplicate goes back to the other row"},
      {cp1252, "\x81", 0, "1252 maps 0x81 to U+0081 and back"},
  };
  for (const MbRow& r : mb) {
    auto buf = Exact(r.in);
    EXPECT_EQ(r.cp.CanConvertMBCSToUTF16(buf.get(), static_cast<unsigned int>(r.in.size())),
              r.result)
        << r.what;
  }
}

TEST(QALSysCodePage, WindowsPairReadsOneCharacter) {
  struct Row {
    const char* name;
    std::string in;
    unsigned int consumed;
    // Expected return of both the UTF-16 and the UTF-32 reader. It counts output, not input: the
    // pair 82 A0 consumes two bytes and gives 1.
    int units;
    uint32_t cp;
    std::string utf8;
    const char* what;
  } rows[] = {
      {"932", "\x82\xA0z", 2, 1, 0x3042, "\xE3\x81\x82", "a pair"},
      {"932", "\xA1z", 1, 1, 0xFF61, "\xEF\xBD\xA1", "half-width katakana"},
      {"932", "z", 1, 1, 0x7A, "z", "ASCII"},
      {"1252", "\x80", 1, 1, 0x20AC, "\xE2\x82\xAC", "euro sign"},
  };
  for (const Row& r : rows) {
    QALSysCodePage cp(r.name);
    auto buf = Exact(r.in);
    const unsigned int size = static_cast<unsigned int>(r.in.size());
    const char* src = buf.get();
    unsigned int remaining = size;
    VEKUC2Bytes units[2] = {};
    EXPECT_EQ(cp.GetNextMultiByteCharAsUTF16(units, src, remaining), r.units) << r.what;
    EXPECT_EQ(units[0], r.cp) << r.what;
    EXPECT_EQ(remaining, size - r.consumed) << r.what;

    src = buf.get();
    remaining = size;
    unsigned int code = 0;
    EXPECT_EQ(cp.GetNextMultiByteCharAsUTF32(code, src, remaining), r.units) << r.what;
    EXPECT_EQ(code, r.cp) << r.what;

    src = buf.get();
    remaining = size;
    char u8[4];
    // Returns the UTF-8 bytes written, not the bytes consumed: 82 A0 is two bytes in and E3 81 82
    // three bytes out, so the caller must take its progress from the source pointer.
    const int n = cp.GetNextMultiByteCharAsUTF8(u8, src, remaining);
    EXPECT_EQ(std::string(u8, n > 0 ? n : 0), r.utf8) << r.what;
    EXPECT_EQ(src, buf.get() + r.consumed) << r.what;
  }
}

TEST(QALSysCodePage, WindowsPairTwoArgumentReadersTakeALeadByteBeforeTheTerminator) {
  QALSysCodePage cp("932");
  struct Row {
    std::string in;
    long consumed;
    uint32_t cp;
    const char* what;
  } rows[] = {
      {"\x82", 1, u'?', "a lead byte before the NUL is a character of its own"},
      {"\x82\xA0", 2, 0x3042, "a pair"},
      {"", 1, 0, "the terminator reads as U+0000"},
  };
  for (const Row& r : rows) {
    auto buf = ExactZ(r.in);
    const char* src = buf.get();
    unsigned int code = 77;
    vektest::CaptureStderr err;
    cp.GetNextMultiByteCharAsUTF32(src, code);
    // With no length to cut the character short, a lead byte before the NUL is read as "?" and one
    // byte is consumed. The bounded conversion leaves such a byte unread and prints the warning.
    EXPECT_EQ(err.Finish(), "") << r.what << ": no warning";
    EXPECT_EQ(src - buf.get(), r.consumed) << r.what;
    EXPECT_EQ(code, r.cp) << r.what;
  }
}

TEST(QALSysCodePage, WindowsPairAnUnreadableByteIsSkipped) {
  // A lead byte cut by the length: neither one unit nor two come out, so the reader skips
  // the byte and reports nothing read.
  QALSysCodePage cp("932");
  auto buf = Exact("\x82");
  const char* src = buf.get();
  unsigned int remaining = 1;
  VEKUC2Bytes units[2] = {9, 9};
  vektest::CaptureStderr err;
  // Nothing is returned, yet the byte counts as consumed, so a loop over the remaining length
  // still ends. The source then points past the byte and is not set to null, unlike after a
  // bounded conversion.
  EXPECT_EQ(cp.GetNextMultiByteCharAsUTF16(units, src, remaining), 0);
  // Keeps the warning out of the test output; its text is not compared here.
  err.Finish();
  EXPECT_EQ(remaining, 0u);
  EXPECT_EQ(src, buf.get() + 1);
}

// The Windows pair over the awkward inputs of every page (expected values from Python's
// codecs): the unbounded conversion, the bounded one with room for everything and one
// character at a time (both stop before a NUL and leave out a lead byte in the last
// place, with the warning), the conversion back and the round-trip checks.
TEST(QALSysCodePage, WindowsPairAwkwardInputs) {
  const std::vector<vektest::AwkwardRow> rows = vektest::LoadAwkwardRows();
  // Stops at once if the fixture is missing or cut short, since a loop over no rows would pass
  // without testing anything.
  ASSERT_GT(rows.size(), 400u) << "platform/fixtures/codepage_awkward.txt";
  const std::string warning =
      "WARNING: QALSysCodePage::_CPtoUC2 might have read uninitialized memory... "
      "The input string must be corrupted!\n";
  size_t checked = 0;
  for (const vektest::AwkwardRow& r : rows) {
    if (!r.hasConverter) continue;
    ++checked;
    const QALSysCodePage cp(std::to_string(r.page).c_str());
    ASSERT_EQ(cp.GetCodePage(), r.page) << r.line;
    const std::string& what = r.line;
    // Rows of kind 'E' go from units to bytes and finish here; the rest go from bytes to units
    // through the three decoding routes below.
    if (r.kind == 'E') {
      const int n = static_cast<int>(r.units.size());
      // Filled with 0x5A, so that a NUL found after the text must have been written by the
      // converter.
      std::vector<char> out(static_cast<size_t>(cp.GetMaxCharSize()) * r.units.size() + 1, 0x5A);
      int count = -1;
      cp.ConvertUTF16ToMBCS(r.units.data(), n, out.data(), &count);
      EXPECT_EQ(std::string(out.data(), count > 0 ? static_cast<size_t>(count) : 0), r.bytes)
          << what;
      EXPECT_EQ(out[r.bytes.size()], '\0') << what << ": NUL after the text";
      EXPECT_EQ(cp.CanConvertUTF16ToMBCS(r.units.data(), n), r.roundTrip) << what;
      continue;
    }
    auto in = Exact(r.bytes);
    const unsigned int size = static_cast<unsigned int>(r.bytes.size());
    std::vector<VEKUC2Bytes> out(r.bytes.size() + 1, 0xBEEF);
    int count = -1;
    cp.ConvertMBCSToUTF16(in.get(), static_cast<int>(size), out.data(), &count);
    EXPECT_EQ(U16(out.data(), count > 0 ? static_cast<size_t>(count) : 0), r.units) << what;

    // Room for everything.
    std::fill(out.begin(), out.end(), 0xBEEF);
    const char* src = in.get();
    unsigned int len = size;
    vektest::CaptureStderr err;
    // The capacity equals the byte count, which covers the largest result at one unit per byte.
    // What ends the conversion early is then the input, not the room.
    const unsigned int got = cp.ConvertMBCSToUTF16(src, len, out.data(), size);
    EXPECT_EQ(err.Finish(), r.warns ? warning : "") << what;
    if (r.boundedConsumed == 0) {
      EXPECT_EQ(got, 0xFFFFFFFFu) << what << ": nothing could be taken";
    } else {
      EXPECT_EQ(got, r.bounded.size()) << what;
      EXPECT_EQ(U16(out.data(), r.bounded.size()), r.bounded) << what;
    }
    EXPECT_EQ(len, size - r.boundedConsumed) << what;
    EXPECT_EQ(src, len == 0 ? nullptr : in.get() + r.boundedConsumed) << what;

    // One character at a time, until the end or a call that takes nothing.
    src = in.get();
    len = size;
    U16 pieces;
    vektest::CaptureStderr err1;
    // Each successful call takes at least one byte, so size + 1 calls are enough. The limit ends
    // the loop even if a call reports success without moving on.
    for (unsigned int calls = 0; src && calls <= size; ++calls) {
      VEKUC2Bytes unit[2] = {0xBEEF, 0xBEEF};
      const unsigned int k = cp.ConvertMBCSToUTF16(src, len, unit, 1);
      if (k == 0xFFFFFFFFu) break;
      ASSERT_EQ(k, 1u) << what;
      EXPECT_EQ(unit[1], 0xBEEF) << what << ": past the capacity";
      pieces += unit[0];
    }
    // One warning is expected over the whole loop, not one per call. For "a" then 0x82, the first
    // call takes "a" silently and the second meets the cut lead byte, warns and fails, which ends
    // the loop.
    EXPECT_EQ(err1.Finish(), r.warns ? warning : "") << what << ": one at a time";
    EXPECT_EQ(pieces, r.bounded) << what << ": one at a time";
    EXPECT_EQ(len, size - r.boundedConsumed) << what << ": one at a time";

    // The round-trip check may print the warning too; it is swallowed, and only the result is
    // compared.
    vektest::CaptureStderr err2;
    EXPECT_EQ(cp.CanConvertMBCSToUTF16(in.get(), size), r.roundTrip) << what;
    err2.Finish();
  }
  // Counts the rows that were really converted, so a fixture whose rows are mostly marked as
  // having no converter cannot pass by being skipped.
  EXPECT_GT(checked, 350u);
}
