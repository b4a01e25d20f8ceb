/*
 * Checks the conversions between UTF-8, UTF-16 and UTF-32, the UTF-8 validator, the string hashes
 * and the readers that take one character at a time. Small cases sit in tables inside the tests,
 * while larger sets come from fixture files that hold expected values beside their inputs. Texts
 * usually go into heap blocks of exact size before a call, so that a read past them can be seen.
 * The bounded conversions update the caller's source pointer and length, so the tests follow those
 * two variables from call to call and set them again before a new run. Ill-formed input gives
 * different results in the bounded, unchecked, legacy and hashing code, which is why each has its
 * own expectations.
 */
#include "QALSysUCAlgorithm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "QALSysCodePage.h"
#include "support/TestSupport.h"
#include "text/internal/UTFSteps.h"
#include "support/TextFixtures.h"

namespace UC = QALSysUCAlgorithm;
namespace UCI = QAL::UCS::internal;
using U16 = std::u16string;

namespace {

using vektest::Hex;
using vektest::UnitsFromHex;

// Failure is the all-ones value and not 0, because 0 is a normal result: empty input and an output
// too small for the next character both return it.
constexpr unsigned int kFail = 0xFFFFFFFFu;

// Takes ints so that values above 0x7F need no cast in the tables. Zero bytes are kept, and a byte
// followed by a hex digit is not misread, as it would be in a string literal with \x escapes.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s.push_back(static_cast<char>(x));
  return s;
}

// The lines of a generated fixture, split at blanks.
std::vector<std::vector<std::string>> Fixture(const char* name) {
  // A file that cannot be opened gives no rows and no error here, so a loop over the rows would
  // pass without testing anything. The minimum counts in the tests turn that into a failure.
  std::ifstream in(vektest::DataPath(std::string("text/fixtures/") + name));
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> row;
    std::string f;
    while (fields >> f) row.push_back(f);
    // Blank lines are dropped, so r[0] exists in each returned row. Splitting at blanks cannot
    // keep an empty field, which is why an empty text has to be written as a token such as "-".
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

// A heap block of exactly the text's size, so that ASan sees any read past it.
template <class T>
std::unique_ptr<T[]> Exact(const std::basic_string<T>& s) {
  // An empty text still gets a non-null pointer from new T[0]. That matters because the bounded
  // conversions fail on a null source, while an empty one is valid input.
  std::unique_ptr<T[]> p(new T[s.size()]);
  if (!s.empty()) std::memcpy(p.get(), s.data(), s.size() * sizeof(T));
  return p;
}
// The same with the terminator, for the readers without an end.
template <class T>
std::unique_ptr<T[]> ExactZ(const std::basic_string<T>& s) {
  // c_str() guarantees the terminator at index size(), so copying size() + 1 elements brings it
  // along. The terminator is then the last element that may be read.
  std::unique_ptr<T[]> p(new T[s.size() + 1]);
  std::memcpy(p.get(), s.c_str(), (s.size() + 1) * sizeof(T));
  return p;
}

// Runs the conversion twice: a call with a null destination counts the units, then a second call
// writes into a string of just that size. A disagreement between counting and writing shows up as
// a different return value.
U16 ToUTF16(const std::string& in) {
  auto buf = Exact(in);
  const char* src = buf.get();
  int len = static_cast<int>(in.size());
  unsigned int n = UC::ConvertUTF8ToUTF16(src, len, nullptr, 0);
  U16 out(n, u'\0');
  // The counting call has consumed the input and left src null and len 0, so both must be set
  // again. Without this the second call would fail.
  src = buf.get();
  len = static_cast<int>(in.size());
  EXPECT_EQ(UC::ConvertUTF8ToUTF16(src, len, out.data(), n), n);
  EXPECT_EQ(src, nullptr);
  return out;
}

// Converts in calls of at most cap units each, into exact-size blocks.
U16 ToUTF16InPieces(const std::string& in, unsigned int cap) {
  // cap must be at least 2. With 1, a surrogate pair would never fit, the call would return 0 and
  // src would stay where it is.
  auto buf = Exact(in);
  const char* src = buf.get();
  int len = static_cast<int>(in.size());
  U16 out;
  // The conversion itself moves src and len forward, and a null src is the sign that the input is
  // used up. The guard ends the loop if a call makes no progress; the check of len below then
  // reports the text left over.
  for (int guard = 0; src && guard < 10000; ++guard) {
    std::unique_ptr<VEKUC2Bytes[]> piece(new VEKUC2Bytes[cap]);
    unsigned int n = UC::ConvertUTF8ToUTF16(src, len, piece.get(), cap);
    EXPECT_LE(n, cap);
    out.append(piece.get(), n);
  }
  EXPECT_EQ(len, 0);
  return out;
}
// The reverse of ToUTF16InPieces, with the same loop on src. A cap of 4 is enough for any
// character; a smaller one works only if no character of the text needs more bytes than that.
std::string ToUTF8InPieces(const U16& in, unsigned int cap) {
  auto buf = Exact(in);
  const VEKUC2Bytes* src = buf.get();
  int len = static_cast<int>(in.size());
  std::string out;
  for (int guard = 0; src && guard < 10000; ++guard) {
    std::unique_ptr<char[]> piece(new char[cap]);
    unsigned int n = UC::ConvertUTF16ToUTF8(src, len, piece.get(), cap);
    EXPECT_LE(n, cap);
    out.append(piece.get(), n);
  }
  EXPECT_EQ(len, 0);
  return out;
}

}  // namespace

// ---- internal steps --------------------------------------------------------------------

TEST(UTFSteps, CheckedUTF8StepsReportEachStatus) {
  // The decoding step checks the form of a sequence: 1 means the end came too early, 2 a bad lead,
  // 3 a bad trail byte. The validating step adds 4 for overlong forms and 5 for values that are
  // not allowed. So 0xC0 0x80 decodes with status 0 but validates with 4. The cp column is
  // compared just for rows that validate.
  struct Row {
    std::string in;
    int decode;    // status of the decoding step
    int validate;  // status of the validating step
    uint32_t cp;   // code point when the step succeeds
    const char* what;
  } rows[] = {
      {"A", 0, 0, 0x41, "ASCII"},
      {Bytes({0xC3, 0xA9}), 0, 0, 0xE9, "2 bytes"},
      {Bytes({0xE2, 0x82, 0xAC}), 0, 0, 0x20AC, "3 bytes"},
      {Bytes({0xF0, 0x9F, 0x98, 0x80}), 0, 0, 0x1F600, "4 bytes"},
      {Bytes({0xE2, 0x82}), 1, 1, 0, "end inside the sequence"},
      {Bytes({0x80}), 2, 2, 0, "trail byte as lead"},
      {Bytes({0xF8, 0x80, 0x80, 0x80}), 2, 2, 0, "5-byte lead"},
      {Bytes({0xC3, 0x41}), 3, 3, 0, "non-trail after the lead"},
      {Bytes({0xC0, 0x80}), 0, 4, 0, "overlong NUL"},
      {Bytes({0xE0, 0x9F, 0xBF}), 0, 4, 0, "overlong 3 bytes"},
      {Bytes({0xF0, 0x8F, 0xBF, 0xBF}), 0, 4, 0, "overlong 4 bytes"},
      {Bytes({0xED, 0xA0, 0x80}), 0, 5, 0, "surrogate"},
      {Bytes({0xF4, 0x90, 0x80, 0x80}), 0, 5, 0, "above U+10FFFF"},
      {Bytes({0xF7, 0xBF, 0xBF, 0xBF}), 0, 5, 0, "largest 4-byte value"},
  };
  for (const Row& r : rows) {
    auto buf = Exact(r.in);
    const char* end = buf.get() + r.in.size();
    const char* p = buf.get();
    // The value 7 occurs in no row, so it shows whether a failing validation left cp alone.
    uint32_t cp = 7;
    EXPECT_EQ(UCI::QALSysUTF8DecodeNext(p, end, cp), r.decode) << r.what;
    EXPECT_EQ(p, r.decode == 0 ? end : buf.get()) << r.what << ": position put back";
    p = buf.get();
    cp = 7;
    EXPECT_EQ(UCI::QALSysUTF8ValidateNext(p, end, cp), r.validate) << r.what;
    EXPECT_EQ(p, r.validate == 0 ? end : buf.get()) << r.what;
    EXPECT_EQ(cp, r.validate == 0 ? r.cp : 7u) << r.what;
  }
}

// The decoder here gets no end pointer, so the rows are padded to four bytes, the longest sequence
// it can read. Trail bytes are masked, not checked: for 0xC3 0x41 the result is (0x03 << 6) +
// (0x41 & 0x3F) = 0xC0 + 0x01 = 0xC1, and two bytes are consumed.
TEST(UTFSteps, UncheckedStepsFollowTheBitLayout) {
  struct Row {
    std::string in;
    uint32_t cp;
    int len;
    const char* what;
  } rows[] = {
      {Bytes({0x80, 0, 0, 0}), 0x80, 1, "invalid lead is its own value"},
      {Bytes({0xFF, 0, 0, 0}), 0xFF, 1, "0xFF lead"},
      {Bytes({0xC3, 0x41, 0, 0}), 0xC1, 2, "following byte not examined"},
      {Bytes({0xED, 0xA0, 0x80, 0}), 0xD800, 3, "surrogate passes"},
      {Bytes({0xF7, 0xBF, 0xBF, 0xBF}), 0x1FFFFF, 4, "above U+10FFFF passes"},
  };
  for (const Row& r : rows) {
    auto buf = Exact(r.in);
    const char* p = buf.get();
    EXPECT_EQ(UCI::DecodeUTF8(p), r.cp) << r.what;
    EXPECT_EQ(p - buf.get(), r.len) << r.what;
  }
  // Encoding has no upper limit: large values take 4 bytes.
  char out[4];
  // The encoder returns the position after the last byte written, so the difference is the length.
  // 0x7FF is the largest value that still fits in 2 bytes.
  EXPECT_EQ(UCI::EncodeUTF8(0x1FFFFF, out) - out, 4);
  EXPECT_EQ(Hex(std::string(out, 4)), "f7bfbfbf");
  EXPECT_EQ(UCI::EncodeUTF8(0x7FF, out) - out, 2);
  EXPECT_EQ(Hex(std::string(out, 2)), "dfbf");

  // UTF-16: a pair combines; a high surrogate takes any next unit; a final one stays alone.
  const VEKUC2Bytes pair[] = {0xD83D, 0xDE00};
  const VEKUC2Bytes* q = pair;
  EXPECT_EQ(UCI::DecodeUTF16(q, pair + 2), 0x1F600u);
  const VEKUC2Bytes odd[] = {0xD800, 0x0041};
  q = odd;
  // The constant 0x35FDC00 is (0xD800 << 10) + 0xDC00 - 0x10000, so a single subtraction removes
  // both surrogate bases and adds the 0x10000 offset. For 0xD83D 0xDE00 this gives 0x360F400 +
  // 0xDE00 - 0x35FDC00 = 0x1F600. For 0xD800 0x0041 the same sum gives 0x2441, as the second unit
  // is not checked.
  EXPECT_EQ(UCI::DecodeUTF16(q, odd + 2), (0xD800u << 10) + 0x41u - 0x35FDC00u);
  q = pair;
  // The end is set between the two units of the pair, so the decoder must not look at the second
  // one although it is there in memory.
  EXPECT_EQ(UCI::DecodeUTF16(q, pair + 1), 0xD83Du);
  EXPECT_EQ(q, pair + 1);

  VEKUC2Bytes u[2];
  // 0x10FFFF - 0x10000 is 0xFFFFF. Its upper ten bits give 0xD800 + 0x3FF = 0xDBFF and its lower
  // ten bits 0xDC00 + 0x3FF = 0xDFFF.
  EXPECT_EQ(UCI::EncodeUTF32ToUTF16(0x10FFFF, u) - u, 2);
  EXPECT_EQ(u[0], 0xDBFF);
  EXPECT_EQ(u[1], 0xDFFF);
  // The size test has to be unsigned. Read as a signed number, 0x80000041 would be negative and so
  // below 0x10000, and one unit would be written instead of two.
  EXPECT_EQ(UCI::EncodeUTF32ToUTF16(0x80000041u, u) - u, 2) << "top bit set";
  EXPECT_EQ(UCI::EncodeUTF32ToUTF16(0xFFFF, u) - u, 1);
}

// ---- bounded conversions ----------------------------------------------------------------

TEST(ConvertUTF8ToUTF16, MatchesPythonCodecs) {
  auto rows = Fixture("utf_conversions.txt");
  ASSERT_GT(rows.size(), 50u);
  for (const auto& r : rows) {
    // Columns are a tag, the UTF-8 bytes and the UTF-16 units. Rows tagged "both" hold in either
    // direction; the others are meant just for UTF-16 to UTF-8 and are skipped here.
    if (r[0] != "both") continue;
    std::string in = vektest::FromHex(r[1]);
    U16 want = UnitsFromHex(r[2]);
    EXPECT_EQ(Hex(ToUTF16(in)), Hex(want)) << "input " << r[1];
    // 2 is the smallest output that can take a surrogate pair, and 3 moves the seams to other
    // places. With "a" followed by a pair and cap 2, the first call writes one unit and leaves the
    // whole pair for the next.
    EXPECT_EQ(Hex(ToUTF16InPieces(in, 2)), Hex(want)) << "cap 2, input " << r[1];
    EXPECT_EQ(Hex(ToUTF16InPieces(in, 3)), Hex(want)) << "cap 3, input " << r[1];
    // The unsigned-length form is the same conversion.
    auto buf = Exact(in);
    const char* src = buf.get();
    unsigned int len = static_cast<unsigned int>(in.size());
    // A counting call consumes the input just as a writing call does, so src and len end as null
    // and 0 although nothing was stored.
    EXPECT_EQ(UC::ConvertUTF8ToUCS2(src, len, nullptr, 0), want.size()) << r[1];
    EXPECT_EQ(src, nullptr);
    EXPECT_EQ(len, 0u);
  }
}

TEST(ConvertUTF16ToUTF8, MatchesPythonCodecs) {
  auto rows = Fixture("utf_conversions.txt");
  int lone = 0;
  for (const auto& r : rows) {
    std::string want = vektest::FromHex(r[1]);
    U16 in = UnitsFromHex(r[2]);
    // The comparison adds 1 for a row that holds in this direction only. The final check on lone
    // keeps the test from passing with a fixture that has lost those rows.
    lone += r[0] == "16to8";
    // 4 is the least room that takes a surrogate pair, 5 and 7 leave odd remainders at the end of
    // a piece, and 1000 is meant to take a text in one call.
    for (unsigned int cap : {4u, 5u, 7u, 1000u}) {
      EXPECT_EQ(Hex(ToUTF8InPieces(in, cap)), Hex(want)) << "cap " << cap << ", input " << r[2];
    }
    auto buf = Exact(in);
    const VEKUC2Bytes* src = buf.get();
    int len = static_cast<int>(in.size());
    EXPECT_EQ(UC::ConvertUTF16ToUTF8(src, len, nullptr, 0), want.size()) << "count " << r[2];
    EXPECT_EQ(src, nullptr);
    // src is null after the count above, so the unsigned-length form needs a pointer of its own.
    const VEKUC2Bytes* src2 = buf.get();
    unsigned int ulen = static_cast<unsigned int>(in.size());
    EXPECT_EQ(UC::ConvertUCS2ToUTF8(src2, ulen, nullptr, 0), want.size()) << r[2];
  }
  EXPECT_GT(lone, 3) << "the fixture holds lone surrogates";
}

// The rows separate two ways of reading. The last few bytes are checked, and a byte that fails
// there becomes one U+0000: 0x61 0xE2 0x82 gives 'a', 0, 0. With four bytes at hand the sequence
// is read unchecked, so 0xC3 0x41 0x42 0x43 gives 0xC1, 'B', 'C'.
TEST(ConvertUTF8ToUTF16, EdgeCases) {
  struct Row {
    std::string in;
    unsigned int cap;
    unsigned int result;
    // Texts with a NUL inside are built with an explicit length, since a plain literal would end
    // at the first zero unit and the expected result would be too short.
    U16 written;
    int lenAfter;  // -1: src becomes null (len 0)
    const char* what;
  } rows[] = {
      {Bytes({0x41, 0xC3}), 8, 2, U16(u"A\0", 2), -1, "truncated final sequence is U+0000"},
      {"ab", 1, 1, u"a", 1, "cap 1 stops after one unit"},
      {"", 4, 0, u"", -1, "empty input"},
      {"abc", 0, 0, u"", 3, "cap 0 writes nothing"},
      {"\xF0\x9F\x98\x80", 1, 0, u"", 4, "a pair never split"},
      {"a\xF0\x9F\x98\x80", 2, 1, u"a", 4, "pair left for the next call"},
      {"a\xF0\x9F\x98\x80", 3, 3, u"a\U0001F600", -1, "pair fits"},
      {Bytes({0x80, 0x41}), 8, 2, U16(u"\0A", 2), -1, "invalid lead in the tail"},
      {Bytes({0xC3, 0x41, 0x42, 0x43}), 8, 3, u"\u00C1BC", -1,
       "bulk read does not look at the following byte"},
      {Bytes({0x61, 0xE2, 0x82}), 8, 3, U16(u"a\0\0", 3), -1, "each failing tail byte"},
  };
  for (const Row& r : rows) {
    auto buf = Exact(r.in);
    const char* src = buf.get();
    int len = static_cast<int>(r.in.size());
    std::unique_ptr<VEKUC2Bytes[]> out(new VEKUC2Bytes[r.cap + 1]);
    // The block has one unit more than cap. Filling it with a known pattern makes a write at index
    // cap visible even in a build without ASan.
    for (unsigned int i = 0; i <= r.cap; ++i) out[i] = 0xBEEF;
    unsigned int n = UC::ConvertUTF8ToUTF16(src, len, out.get(), r.cap);
    EXPECT_EQ(n, r.result) << r.what;
    EXPECT_EQ(Hex(U16(out.get(), n)), Hex(r.written)) << r.what;
    EXPECT_EQ(out[r.cap], 0xBEEF) << r.what << ": nothing beyond cap";
    if (r.lenAfter < 0) {
      EXPECT_EQ(src, nullptr) << r.what;
      EXPECT_EQ(len, 0) << r.what;
    } else {
      EXPECT_EQ(len, r.lenAfter) << r.what;
      // src must have moved by exactly the bytes consumed. For "a" plus a 4-byte character with
      // cap 2, one of 5 bytes is consumed, so len is 4 and src points at the 4-byte lead.
      EXPECT_EQ(src, buf.get() + (r.in.size() - r.lenAfter)) << r.what;
    }
  }
}

TEST(ConvertUTF8ToUTF16, NullOrNegativeInputFails) {
  const char* src = nullptr;
  int len = 3;
  VEKUC2Bytes out[4];
  EXPECT_EQ(UC::ConvertUTF8ToUTF16(src, len, out, 4), kFail) << "null src";
  const char* text = "abc";
  src = text;
  len = -1;
  EXPECT_EQ(UC::ConvertUTF8ToUTF16(src, len, out, 4), kFail) << "negative len";
  // A failing call leaves src as it was, so the caller still has its position.
  EXPECT_EQ(src, text);
  // A conversion that consumed everything leaves src null; a second call fails.
  len = 3;
  EXPECT_EQ(UC::ConvertUTF8ToUTF16(src, len, out, 4), 3u);
  EXPECT_EQ(src, nullptr);
  EXPECT_EQ(len, 0);
  // Here len is 0 but src is null, and the call fails, whereas empty input with a non-null src
  // returns 0. A loop over pieces therefore has to stop on src and not wait for a result of 0.
  EXPECT_EQ(UC::ConvertUTF8ToUTF16(src, len, out, 4), kFail);
}

// A call may return less than would fit. With "abcdef" and cap 5, 'a' and 'b' are written directly
// while 5 and then 4 bytes remain; with 3 left, 'c' goes through the scratch area and the call
// ends at 3 bytes. With "abc" and cap 2 the direct part is skipped and one byte is written. A
// short result is thus no sign of the end of the input; a null src is.
TEST(ConvertUTF16ToUTF8, EdgeCases) {
  struct Row {
    U16 in;
    unsigned int cap;
    unsigned int result;
    std::string written;
    int lenAfter;  // -1: src becomes null
    const char* what;
  } rows[] = {
      {u"\xD800", 8, 3, Bytes({0xED, 0xA0, 0x80}), -1, "lone high surrogate at the end"},
      {u"\u20AC", 2, 0, "", 1, "does not fit: nothing written, src kept"},
      {u"\u20AC", 3, 3, "\xE2\x82\xAC", -1, "exact fit"},
      {u"abc", 2, 1, "a", 2, "scratch area near the end of the output"},
      {u"abcdef", 5, 3, "abc", 3, "direct while 4 bytes remain, then one more"},
      {u"a\U0001F600", 4, 1, "a", 2, "pair left for the next call"},
      {u"\xDC00", 8, 3, Bytes({0xED, 0xB0, 0x80}), -1, "lone low surrogate"},
      {u"", 0, 0, "", -1, "empty"},
      {u"x", 0, 0, "", 1, "cap 0"},
  };
  for (const Row& r : rows) {
    auto buf = Exact(r.in);
    const VEKUC2Bytes* src = buf.get();
    int len = static_cast<int>(r.in.size());
    std::unique_ptr<char[]> out(new char[r.cap + 1]);
    // The extra byte at index cap keeps this pattern unless the conversion writes past its limit.
    // It also gives the rows with cap 0 a byte to check.
    std::memset(out.get(), 0x5A, r.cap + 1);
    unsigned int n = UC::ConvertUTF16ToUTF8(src, len, out.get(), r.cap);
    EXPECT_EQ(n, r.result) << r.what;
    EXPECT_EQ(Hex(std::string(out.get(), n)), Hex(r.written)) << r.what;
    EXPECT_EQ(out[r.cap], 0x5A) << r.what << ": nothing beyond cap";
    if (r.lenAfter < 0) {
      EXPECT_EQ(src, nullptr) << r.what;
    } else {
      EXPECT_EQ(len, r.lenAfter) << r.what;
      EXPECT_EQ(src, buf.get() + (r.in.size() - r.lenAfter)) << r.what;
    }
  }
  const VEKUC2Bytes* src = nullptr;
  int len = 1;
  char out[4];
  EXPECT_EQ(UC::ConvertUTF16ToUTF8(src, len, out, 4), kFail);
  const VEKUC2Bytes text[] = {u'a'};
  src = text;
  len = -2;
  EXPECT_EQ(UC::ConvertUTF16ToUTF8(src, len, out, 4), kFail);
}

// Arbitrary input, ill-formed included, against a Python model of the conversion steps
// (checked by its script against Python's codecs where they can judge the input).
TEST(ConvertUTF8ToUTF16, IllFormedInputFollowsTheModel) {
  auto rows = Fixture("utf_model.txt");
  int checked = 0;
  for (const auto& r : rows) {
    if (r[0] != "8to16") continue;
    ++checked;
    const std::string in = vektest::FromHex(r[1]);
    // The three expectations differ in how a broken end of the text is treated. For a final 0xC3
    // the bounded conversion writes U+0000, the unchecked one writes nothing, and the hash counts
    // the byte value 0xC3. The third column therefore holds the units whose UCS-2 hash the UTF-8
    // hash must equal.
    const U16 bounded = UnitsFromHex(r[2]);
    const U16 unchecked = UnitsFromHex(r[3]);
    const U16 decoded = UnitsFromHex(r[4]);
    EXPECT_EQ(Hex(ToUTF16(in)), Hex(bounded)) << "input " << r[1];
    EXPECT_EQ(Hex(ToUTF16InPieces(in, 2)), Hex(bounded)) << "cap 2, input " << r[1];
    EXPECT_EQ(Hex(ToUTF16InPieces(in, 3)), Hex(bounded)) << "cap 3, input " << r[1];
    auto buf = Exact(in);
    const char* src = buf.get();
    unsigned int len = static_cast<unsigned int>(in.size());
    EXPECT_EQ(UC::ConvertUTF8ToUCS2(src, len, nullptr, 0), bounded.size()) << r[1];
    for (unsigned int seed : {0u, 0x9E3779B9u}) {
      EXPECT_EQ(UC::HashV3FromUTF8(buf.get(), static_cast<unsigned int>(in.size()), seed),
                UC::HashV3FromUCS2(decoded.data(), static_cast<unsigned int>(decoded.size()), seed))
          << "hash, input " << r[1];
    }
    // The unchecked functions take no capacity, so the caller must provide enough room. One unit
    // for each input byte is sufficient: sequences of 1 to 3 bytes give at most one unit and a
    // 4-byte sequence gives two.
    std::unique_ptr<VEKUC2Bytes[]> o16(new VEKUC2Bytes[in.size() + 1]);
    VEKUC2Bytes* e16 = UC::unchecked::utf8to16(buf.get(), buf.get() + in.size(), o16.get());
    EXPECT_EQ(Hex(U16(o16.get(), e16)), Hex(unchecked)) << "utf8to16 " << r[1];
    std::unique_ptr<uint32_t[]> o32(new uint32_t[in.size() + 1]);
    uint32_t* e32 = UC::unchecked::utf8to32(buf.get(), buf.get() + in.size(), o32.get());
    // Going through UTF-32 must end in the same units as the direct conversion, so one expected
    // column covers both paths.
    e16 = UC::unchecked::utf32to16(o32.get(), e32, o16.get());
    EXPECT_EQ(Hex(U16(o16.get(), e16)), Hex(unchecked)) << "utf8to32 " << r[1];
  }
  EXPECT_GT(checked, 500);
}

TEST(ConvertUTF16ToUTF8, IllFormedInputFollowsTheModel) {
  auto rows = Fixture("utf_model.txt");
  int checked = 0;
  for (const auto& r : rows) {
    if (r[0] != "16to8") continue;
    ++checked;
    const U16 in = UnitsFromHex(r[1]);
    const std::string want = vektest::FromHex(r[2]);
    // A cap of 1 can be used only when each unit gives one byte. Equal sizes prove that, because a
    // unit gives at least one byte and a high surrogate joined with its next unit gives at least
    // three: 0xD800 0x0000 reads as 0x2400.
    for (unsigned int cap : {1u, 4u, 5u, 7u, 1000u}) {
      // One byte of room takes only one-byte characters.
      if (cap == 1 && want.size() != in.size()) continue;
      EXPECT_EQ(Hex(ToUTF8InPieces(in, cap)), Hex(want)) << "cap " << cap << ", input " << r[1];
    }
    auto buf = Exact(in);
    const VEKUC2Bytes* src = buf.get();
    int len = static_cast<int>(in.size());
    EXPECT_EQ(UC::ConvertUTF16ToUTF8(src, len, nullptr, 0), want.size()) << "count " << r[1];
    std::unique_ptr<char[]> o8(new char[want.size() + 1]);
    char* e8 = UC::unchecked::utf16to8(buf.get(), buf.get() + in.size(), o8.get());
    EXPECT_EQ(Hex(std::string(o8.get(), e8)), Hex(want)) << "utf16to8 " << r[1];
    std::unique_ptr<uint32_t[]> o32(new uint32_t[in.size() + 1]);
    uint32_t* e32 = UC::unchecked::utf16to32(buf.get(), buf.get() + in.size(), o32.get());
    // o8 is used again for the path through UTF-32. That is fine because its first content was
    // compared before this call overwrites it.
    e8 = UC::unchecked::utf32to8(o32.get(), e32, o8.get());
    EXPECT_EQ(Hex(std::string(o8.get(), e8)), Hex(want)) << "utf16to32 " << r[1];
  }
  EXPECT_GT(checked, 300);
}

// ---- legacy reader ------------------------------------------------------------------------

TEST(ConvertUTF8ToUCS2Legacy, TableDrivenResults) {
  // The return codes are 0 for success, -1 for a null destination and -2 for a sequence that runs
  // past the end. Units written before the failure still count, as "a\xE2" shows. For 0xC3 0x41
  // the expected 0x81 is what comes out when the trail byte is added unmasked: (0xC3 << 6) + 0x41
  // - 0x3080 = 0x81. Masking it would give 0xC1, as the unchecked step does.
  struct Row {
    std::string in;
    int rc;
    U16 out;
    const char* what;
  } rows[] = {
      {"abc", 0, u"abc", "ASCII"},
      {"\xC3\xA9\xE2\x82\xAC", 0, u"\u00E9\u20AC", "2 and 3 bytes"},
      {"\xF0\x9F\x98\x80", 0, u"?", "outside the basic plane becomes '?'"},
      {"a\xE2", -2, u"a", "3-byte lead as the last byte"},
      {"\xE2\x82", -2, u"", "sequence runs past the end"},
      {Bytes({0xC0, 0x80}), 0, U16(1, u'\0'), "overlong form is not checked"},
      {Bytes({0xC3, 0x41}), 0, u"\u0081", "trail bytes are not examined"},
      {Bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), 0, u"?", "5-byte form"},
      {Bytes({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}), 0, u"?", "6-byte form"},
      {Bytes({0xFC, 0x80, 0x80, 0x80, 0x80, 0x80}), 0, U16(1, u'\0'), "32-bit arithmetic wraps"},
      {"", 0, u"", "empty"},
  };
  for (const Row& r : rows) {
    auto buf = Exact(r.in);
    std::unique_ptr<VEKUC2Bytes[]> out(new VEKUC2Bytes[r.in.size() + 1]);
    // -7 is no possible count. If a call left it in place, it would be read below as no output,
    // and a row that expects units would fail without a string being built from a negative length.
    int count = -7;
    EXPECT_EQ(UC::ConvertUTF8ToUCS2Legacy(buf.get(), static_cast<unsigned int>(r.in.size()),
                                          out.get(), &count),
              r.rc)
        << r.what;
    EXPECT_EQ(Hex(U16(out.get(), count < 0 ? 0 : count)), Hex(r.out)) << r.what;
  }
  int count = 42;
  EXPECT_EQ(UC::ConvertUTF8ToUCS2Legacy("abc", 3, nullptr, &count), -1);
  EXPECT_EQ(count, 42) << "count untouched for a null dst";
}

TEST(ConvertUTF8ToUCS2Legacy, ArbitraryInputFollowsTheModel) {
  auto rows = Fixture("utf_model.txt");
  int checked = 0;
  for (const auto& r : rows) {
    if (r[0] != "legacy") continue;
    ++checked;
    const std::string in = vektest::FromHex(r[1]);
    // Rows tagged "legacy" have their own layout: input, return code, then units. The units stand
    // in the fourth field because the code takes the third.
    const U16 want = UnitsFromHex(r[3]);
    auto buf = Exact(in);
    std::unique_ptr<VEKUC2Bytes[]> out(new VEKUC2Bytes[in.size() + 1]);
    int count = -7;
    EXPECT_EQ(UC::ConvertUTF8ToUCS2Legacy(buf.get(), static_cast<unsigned int>(in.size()),
                                          out.get(), &count),
              std::stoi(r[2]))
        << "input " << r[1];
    EXPECT_EQ(Hex(U16(out.get(), count < 0 ? 0 : count)), Hex(want)) << "input " << r[1];
  }
  EXPECT_GT(checked, 500);
}

// ---- validation -------------------------------------------------------------------------

TEST(IsUTF8, AgreesWithPythonStrictDecoder) {
  auto rows = Fixture("isutf8_corpus.txt");
  ASSERT_GT(rows.size(), 500u);
  int accepted = 0, rejected = 0;
  for (const auto& r : rows) {
    std::string in = vektest::FromHex(r[1]);
    auto buf = Exact(in);
    const char* src = buf.get();
    // The validator returns 0 for well-formed text and -1 otherwise, the opposite of what a test
    // in an if statement would suggest. The fixture marks accepted texts with "1", so the value is
    // translated here.
    int want = r[0] == "1" ? 0 : -1;
    EXPECT_EQ(UC::IsUTF8(src, static_cast<unsigned int>(in.size())), want) << "input " << r[1];
    EXPECT_EQ(src, buf.get()) << "src is not changed";
    if (want == 0) {
      ++accepted;
      // Accepted text converts as Python's codec converts it, and back.
      U16 units = ToUTF16(in);
      EXPECT_EQ(Hex(units), Hex(UnitsFromHex(r[2]))) << "input " << r[1];
      // The result is compared with the fixture's own hex text, so its "-" for an empty input has
      // to be turned back into an empty string first.
      EXPECT_EQ(Hex(ToUTF8InPieces(units, 4)), r[1] == "-" ? "" : r[1]);
    } else {
      ++rejected;
    }
  }
  // Both kinds need a minimum, or a validator that gives the same answer to everything could pass
  // with a one-sided fixture.
  EXPECT_GT(accepted, 100);
  EXPECT_GT(rejected, 100);
}

TEST(IsUTF8, RejectsIllFormedRuns) {
  struct Row {
    std::string in;
    int rc;
    const char* what;
  } rows[] = {
      {Bytes({0xC0, 0x80}), -1, "overlong"},
      {Bytes({0xED, 0xA0, 0x80}), -1, "surrogate"},
      {Bytes({0xF4, 0x90, 0x80, 0x80}), -1, "above U+10FFFF"},
      {Bytes({0xF4, 0x8F, 0xBF, 0xBF}), 0, "U+10FFFF"},
      {"", 0, "empty run"},
      {std::string("a\0b", 3), 0, "embedded NUL"},
      {"abc\xE2\x82", -1, "truncated at the end"},
  };
  for (const Row& r : rows) {
    auto buf = Exact(r.in);
    const char* src = buf.get();
    EXPECT_EQ(UC::IsUTF8(src, static_cast<unsigned int>(r.in.size())), r.rc) << r.what;
  }
  const char* none = nullptr;
  // A null pointer is accepted as an empty run but rejected once the length says there is
  // something to read.
  EXPECT_EQ(UC::IsUTF8(none, 0), 0);
  EXPECT_EQ(UC::IsUTF8(none, 3), -1);
}

// The result is the byte length of the first sequence, 0 for a NUL and -1 for a sequence that is
// ill-formed or cut short. Code that steps through a text by this value must handle 0 and -1
// itself, since neither moves it forward.
TEST(CharUTF8Len, LengthOfTheFirstSequence) {
  struct Row {
    std::string in;
    unsigned int len;
    int rc;
    const char* what;
  } rows[] = {
      {"\xE2\x82\xAC", 3, 3, "euro sign"},
      {"\xE2\x82\xAC", 2, -1, "cut short by len"},
      {"a\xFF", 2, 1, "only the first sequence counts"},
      {"\xF0\x9F\x98\x80", 4, 4, "4 bytes"},
      {"\xC3\xA9", 2, 2, "2 bytes"},
      {std::string(1, '\0'), 1, 0, "NUL"},
      {"\x80", 1, -1, "invalid lead"},
      {"\xC0\x80", 2, -1, "overlong"},
      {"a", 0, -1, "len 0 reads nothing"},
  };
  for (const Row& r : rows) {
    auto buf = Exact(r.in);
    EXPECT_EQ(UC::CharUTF8Len(buf.get(), r.len), r.rc) << r.what;
  }
  EXPECT_EQ(UC::CharUTF8Len(nullptr, 4), -1);
}

// ---- unchecked conversions --------------------------------------------------------------

TEST(UncheckedConversions, MatchPythonCodecsAndEachOther) {
  auto rows = Fixture("utf_conversions.txt");
  for (const auto& r : rows) {
    std::string u8 = vektest::FromHex(r[1]);
    U16 u16 = UnitsFromHex(r[2]);
    std::u32string u32;
    // The UTF-32 text is built here by hand and not with the library, so utf16to32 is compared
    // with an independent result. A high surrogate in last place has no partner and stays as its
    // own value.
    for (size_t i = 0; i < u16.size(); ++i) {
      char32_t c = u16[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u16.size())
        c = (c << 10) + u16[++i] - 0x35FDC00;
      u32.push_back(c);
    }
    auto b8 = Exact(u8);
    auto b16 = Exact(u16);
    std::unique_ptr<uint32_t[]> b32(new uint32_t[u32.size()]);
    for (size_t i = 0; i < u32.size(); ++i) b32[i] = u32[i];

    // The outputs have no spare element. A conversion that writes one unit too many leaves its
    // block and is seen by ASan.
    std::unique_ptr<char[]> o8(new char[u8.size()]);
    std::unique_ptr<VEKUC2Bytes[]> o16(new VEKUC2Bytes[u16.size()]);
    std::unique_ptr<uint32_t[]> o32(new uint32_t[u32.size()]);

    char* e8 = UC::unchecked::utf16to8(b16.get(), b16.get() + u16.size(), o8.get());
    EXPECT_EQ(Hex(std::string(o8.get(), e8)), Hex(u8)) << "utf16to8 " << r[2];
    e8 = UC::unchecked::utf32to8(b32.get(), b32.get() + u32.size(), o8.get());
    EXPECT_EQ(Hex(std::string(o8.get(), e8)), Hex(u8)) << "utf32to8 " << r[2];
    VEKUC2Bytes* e16 = UC::unchecked::utf32to16(b32.get(), b32.get() + u32.size(), o16.get());
    EXPECT_EQ(Hex(U16(o16.get(), e16)), Hex(u16)) << "utf32to16 " << r[2];
    uint32_t* e32 = UC::unchecked::utf16to32(b16.get(), b16.get() + u16.size(), o32.get());
    EXPECT_EQ(std::u32string(o32.get(), e32), u32) << "utf16to32 " << r[2];
    if (r[0] != "both") continue;  // a lone surrogate's bytes read back as one unit each
    e16 = UC::unchecked::utf8to16(b8.get(), b8.get() + u8.size(), o16.get());
    EXPECT_EQ(Hex(U16(o16.get(), e16)), Hex(u16)) << "utf8to16 " << r[1];
    e32 = UC::unchecked::utf8to32(b8.get(), b8.get() + u8.size(), o32.get());
    EXPECT_EQ(std::u32string(o32.get(), e32), u32) << "utf8to32 " << r[1];
  }
}

// After a failure, reading starts again at the very next byte. In 0x61 0xC3 0x41 the 0xC3 is
// dropped because 0x41 is no trail byte, and 0x41 is then read as 'A'. In 0x61 0x62 0xE2 0x82 both
// last bytes fail one after the other, which leaves "ab". The bounded conversion would write a
// U+0000 for each of them.
TEST(UncheckedConversions, FailingTailSkipsOneByteAndWritesNothing) {
  struct Row {
    std::string in;
    U16 out;
    const char* what;
  } rows[] = {
      {Bytes({0x41, 0xC3}), u"A", "truncated at the end"},
      {Bytes({0x61, 0x62, 0xE2, 0x82}), u"ab", "two bytes of a 3-byte sequence"},
      {Bytes({0x80, 0x41}), u"A", "invalid lead"},
      {Bytes({0x61, 0xC3, 0x41}), u"aA", "non-trail byte in the tail"},
  };
  for (const Row& r : rows) {
    auto buf = Exact(r.in);
    std::unique_ptr<VEKUC2Bytes[]> out(new VEKUC2Bytes[r.in.size()]);
    VEKUC2Bytes* e = UC::unchecked::utf8to16(buf.get(), buf.get() + r.in.size(), out.get());
    EXPECT_EQ(Hex(U16(out.get(), e)), Hex(r.out)) << r.what;
    std::unique_ptr<uint32_t[]> o32(new uint32_t[r.in.size()]);
    uint32_t* e32 = UC::unchecked::utf8to32(buf.get(), buf.get() + r.in.size(), o32.get());
    // The number of UTF-32 values can be compared with the number of UTF-16 units because no row
    // yields a surrogate pair.
    EXPECT_EQ(static_cast<size_t>(e32 - o32.get()), r.out.size()) << r.what;
  }
}

// ---- hashes -----------------------------------------------------------------------------

TEST(StringHashes, MatchThePythonModel) {
  auto rows = Fixture("hashes.txt");
  ASSERT_GT(rows.size(), 100u);
  int checked = 0;
  for (const auto& r : rows) {
    // Columns are the name of the hash, the seed, the input and the expected value. The version 2
    // hashes take no seed, so for them this column appears only in the failure text.
    unsigned int seed = static_cast<unsigned int>(std::stoul(r[1]));
    unsigned int want = static_cast<unsigned int>(std::stoul(r[3]));
    const std::string what = r[0] + " seed " + r[1] + " input " + r[2].substr(0, 40);
    if (r[0] == "V2MBCS" || r[0] == "V3UTF8") {
      std::string in = vektest::FromHex(r[2]);
      auto buf = Exact(in);
      unsigned int len = static_cast<unsigned int>(in.size());
      if (r[0] == "V2MBCS") {
        EXPECT_EQ(UC::HashV2MBCS(buf.get(), len), want) << what;
      } else {
        EXPECT_EQ(UC::HashV3FromUTF8(buf.get(), len, seed), want) << what;
        // No converter is passed, so the default code page does the reading. For bytes above 0x7F
        // the result can match the UTF-8 form only if that page is UTF-8.
        EXPECT_EQ(UC::HashV3FromMBCS(buf.get(), len, seed), want) << what;
        EXPECT_EQ(UC::HashV3FromMBCSOptimistic(buf.get(), len, seed), want) << what;
      }
    } else {
      U16 in = UnitsFromHex(r[2]);
      auto buf = Exact(in);
      unsigned int len = static_cast<unsigned int>(in.size());
      if (r[0] == "V2UCS2") {
        EXPECT_EQ(UC::HashV2UCS2(buf.get(), len), want) << what;
      } else {
        // A tag that none of the tests above name ends up here and is treated as UCS-2 text with a
        // seed. A new kind of row needs its own branch before this one.
        EXPECT_EQ(UC::HashV3FromUCS2(buf.get(), len, seed), want) << what;
      }
    }
    ++checked;
  }
  EXPECT_EQ(checked, static_cast<int>(rows.size()));
}

TEST(StringHashes, VersionTwoEdges) {
  EXPECT_EQ(UC::HashV2UCS2(u"", 0), 1u) << "empty UCS-2 text";
  EXPECT_EQ(UC::HashV2MBCS("", 0), 0u) << "empty multibyte text";
  // As a signed char, 0xFF is -1 and extends to 0xFFFFFFFF. The expected value is that number
  // without its top bit.
  EXPECT_EQ(UC::HashV2MBCS("\xFF", 1), 0x7FFFFFFFu) << "bytes are sign-extended";
  // 400 units or more: only the positions 0, len/64, 2*len/64, ... count.
  U16 text(640, u'a');
  // 640 / 64 gives the step of 10. A change at position 5 lies between samples and one at 10 hits
  // a sample. Long texts that differ in unsampled places thus share a hash, so equal hashes must
  // not be taken as equal texts.
  unsigned int before = UC::HashV2UCS2(text.data(), 640);
  text[5] = u'b';  // not a sampled position (step 10)
  EXPECT_EQ(UC::HashV2UCS2(text.data(), 640), before);
  text[10] = u'b';
  EXPECT_NE(UC::HashV2UCS2(text.data(), 640), before);
  U16 shorter(399, u'a');
  unsigned int all = UC::HashV2UCS2(shorter.data(), 399);
  shorter[5] = u'b';
  EXPECT_NE(UC::HashV2UCS2(shorter.data(), 399), all) << "below 400 every unit counts";
}

TEST(StringHashes, UTF8FormOfWellFormedTextEqualsItsUCS2Form) {
  // Every run that Python's strict decoder accepts: the UTF-8 hash is the UCS-2 hash of
  // Python's units (the ill-formed runs are in the conversion model's table).
  auto rows = Fixture("isutf8_corpus.txt");
  int checked = 0;
  for (const auto& r : rows) {
    if (r[0] != "1") continue;
    const std::string in = vektest::FromHex(r[1]);
    const U16 units = UnitsFromHex(r[2]);
    // The second seed makes sure that the seed enters both forms in the same way, which a seed of
    // 0 alone could not show.
    for (unsigned int seed : {0u, 0x9E3779B9u}) {
      auto buf = Exact(in);
      EXPECT_EQ(UC::HashV3FromUTF8(buf.get(), static_cast<unsigned int>(in.size()), seed),
                UC::HashV3FromUCS2(units.data(), static_cast<unsigned int>(units.size()), seed))
          << "input " << r[1];
    }
    ++checked;
  }
  EXPECT_GT(checked, 50);
  // A null text returns the seed unchanged, even when the length given is not 0.
  EXPECT_EQ(UC::HashV3FromUTF8(nullptr, 5, 77), 77u);
  EXPECT_EQ(UC::HashV3FromUCS2(nullptr, 5, 77), 77u);
}

// With seed 0 the hash of one character is its code point, and each further one multiplies by 37
// and adds. So 0xC3 0x78 gives (0x03 << 6) + 0x38 = 0xF8. The cut sequence 0xE2 0x82 counts as two
// characters, 226 * 37 + 130 = 8492, while the whole sequence 0xE2 0x82 0xAC gives 0x20AC.
TEST(StringHashes, UTF8FormReadsCodePointsWithTheUncheckedDecoder) {
  struct Row {
    std::string in;
    unsigned int want;  // seed 0
    const char* what;
  } rows[] = {
      {Bytes({0xC3, 0x78}), 0x000000F8u, "a 2-byte lead takes the next byte unexamined"},
      {Bytes({0x80}), 0x00000080u, "an invalid lead is its own byte value"},
      {Bytes({0xFF}), 0x000000FFu, "the last invalid lead"},
      {Bytes({0xE2, 0x82}), 0xE2u * 37u + 0x82u, "a cut 3-byte lead counts as an invalid lead"},
      {Bytes({0x61, 0xC3}), 0x61u * 37u + 0xC3u, "a cut 2-byte lead at the end"},
      {Bytes({0xE2, 0x82, 0xAC}), 0x000020ACu, "a whole 3-byte sequence in the last 3 bytes"},
  };
  for (const Row& r : rows) {
    auto buf = Exact(r.in);
    EXPECT_EQ(UC::HashV3FromUTF8(buf.get(), static_cast<unsigned int>(r.in.size()), 0), r.want) << r.what;
  }
}

TEST(StringHashes, MultibyteFormsConvertInChunksAndSkipASCII) {
  // Long text crosses the 256-unit buffer several times, with pairs at the seams.
  std::string text;
  for (int i = 0; i < 300; ++i) text += (i % 3 == 0) ? "\xF0\x9F\x98\x80" : (i % 3 == 1 ? "x" : "\xC3\xA9");
  // The ASCII start puts 18 bytes before the first character that needs conversion, so the hash
  // built over that part has to carry on correctly into the converted part.
  text = "plain ascii first " + text;
  auto buf = Exact(text);
  unsigned int len = static_cast<unsigned int>(text.size());
  unsigned int want = UC::HashV3FromUTF8(buf.get(), len, 5);
  EXPECT_EQ(UC::HashV3FromMBCS(buf.get(), len, 5), want);
  EXPECT_EQ(UC::HashV3FromMBCSOptimistic(buf.get(), len, 5), want);
  EXPECT_EQ(UC::HashV3FromMBCS(nullptr, 3, 5), 5u);
  EXPECT_EQ(UC::HashV3FromMBCSOptimistic(nullptr, 3, 5), 5u);

  // An explicit converter: the identity one takes each byte as a unit.
  QALSysCodePage identity("no such page");
  U16 units;
  // The loop variable is unsigned so that 0xF0 becomes the unit 0x00F0. Where char is signed, a
  // plain char would give 0xFFF0 and a different hash.
  for (unsigned char c : text) units.push_back(c);
  unsigned int asBytes = UC::HashV3FromUCS2(units.data(), len, 5);
  EXPECT_EQ(UC::HashV3FromMBCS(buf.get(), len, 5, &identity), asBytes);
  EXPECT_EQ(UC::HashV3FromMBCSOptimistic(buf.get(), len, 5, &identity), asBytes);
}

TEST(StringHashes, MultibyteFormsHashANulByteAsUnitZero) {
  // The Windows pages' bounded conversion stops before a NUL byte; the hash still covers
  // the whole text, as the unbounded conversion of the same bytes does.
  QALSysCodePage cp1252("1252");
  QALSysCodePage cp932("932");
  std::string longText;
  // 300 units fill the first chunk of 256 and 44 units of the next, so the NUL lies inside the
  // second chunk and not in the first.
  for (int i = 0; i < 300; ++i) longText += "\xE9";
  longText += std::string("\0b", 2);
  U16 longUnits(300, u'\u00E9');
  longUnits += U16(u"\0b", 2);
  struct Row {
    const QALSysCodePage* cp;
    std::string in;
    U16 units;  // the text as Python's codecs decode it
    const char* what;
  } rows[] = {
      {&cp1252, std::string("\xE9\0a", 3), U16(u"\u00E9\0a", 3), "NUL after a non-ASCII byte"},
      {&cp1252, std::string("\x80\0\0z", 4), U16(u"\u20AC\0\0z", 4), "two NULs"},
      {&cp1252, std::string("\xE9\0", 2), U16(u"\u00E9\0", 2), "NUL at the end"},
      {&cp1252, longText, longUnits, "NUL after the first 256-unit chunk"},
      {&cp932, std::string("\x82\xA0\0\x82\xA0", 5), U16(u"\u3042\0\u3042", 3),
       "NUL between double-byte characters"},
      {&cp932, std::string("x\x82\xA0\0", 4), U16(u"x\u3042\0", 3), "double-byte, then NUL"},
  };
  for (const Row& r : rows) {
    auto buf = Exact(r.in);
    const unsigned int len = static_cast<unsigned int>(r.in.size());
    // The expected hash comes from the units written out in the row, not from a converter, so an
    // error in the converter cannot cancel out.
    const unsigned int want =
        UC::HashV3FromUCS2(r.units.data(), static_cast<unsigned int>(r.units.size()), 3);
    EXPECT_EQ(UC::HashV3FromMBCS(buf.get(), len, 3, r.cp), want) << r.what;
    EXPECT_EQ(UC::HashV3FromMBCSOptimistic(buf.get(), len, 3, r.cp), want) << r.what;
    // The converter's unbounded conversion agrees.
    std::unique_ptr<VEKUC2Bytes[]> units(new VEKUC2Bytes[r.in.size() + 1]);
    int count = 0;
    r.cp->ConvertMBCSToUTF16(buf.get(), static_cast<int>(len), units.get(), &count);
    EXPECT_EQ(Hex(U16(units.get(), count)), Hex(r.units)) << r.what;
  }
}

// ---- one-character readers -----------------------------------------------------------------

TEST(GetNext, UTF16ReadersStopAtTheTerminator) {
  // The return value is the number of units consumed, and it is 1 for the terminator too. A caller
  // must therefore stop on a zero character and not wait for a zero result, or it would step past
  // the end of the text.
  struct Row {
    U16 in;
    int consumed;
    uint32_t cp;
    const char* what;
  } rows[] = {
      {u"A", 1, 0x41, "one unit"},
      {u"\U0001F600", 2, 0x1F600, "surrogate pair"},
      {u"\xD800", 1, 0xD800, "high surrogate before the terminator takes 1 unit"},
      {u"\xDC00\xD800", 1, 0xDC00, "lone low surrogate"},
      {u"\xD800" u"A", 2, (0xD800u << 10) + 0x41u - 0x35FDC00u, "high takes any next unit"},
      {u"", 1, 0, "the terminator itself"},
  };
  for (const Row& r : rows) {
    auto buf = ExactZ(r.in);
    unsigned int cp = 99;
    EXPECT_EQ(QAL::internal::_GetNext(cp, buf.get()), r.consumed) << r.what;
    EXPECT_EQ(cp, r.cp) << r.what;

    // Two units for a pair and one for the NUL make three. The fill value 9 makes a missing NUL
    // visible.
    VEKUC2Bytes units[3] = {9, 9, 9};
    EXPECT_EQ(QAL::internal::_GetNext(units, buf.get()), r.consumed) << r.what;
    EXPECT_EQ(Hex(U16(units, r.consumed)), Hex(U16(buf.get(), r.consumed))) << r.what;
    EXPECT_EQ(units[r.consumed], 0) << r.what << ": NUL unit appended";

    char u8[5];
    std::memset(u8, 9, sizeof u8);
    EXPECT_EQ(QAL::internal::_GetNext(u8, buf.get()), r.consumed) << r.what;
    // The expected UTF-8 is encoded from the code point in the row. For 0xD800 followed by 'A'
    // that is 0x2441, so the byte form is 0xE2 0x91 0x81, while the unit form above copies both
    // units as they are.
    char want[5] = {};
    *UCI::EncodeUTF8(r.cp, want) = '\0';
    EXPECT_EQ(Hex(std::string(u8, std::strlen(want) + 1)), Hex(std::string(want, std::strlen(want) + 1)))
        << r.what;
  }
}

TEST(GetNext, UTF8ReaderCopiesOneSequenceUpToTheTerminator) {
  // The terminator ends a sequence early, so 0xF0 0x9F 0x98 consumes 3 and not 4. Any other byte
  // is accepted without a look at its value, as 0xC3 0x41 shows. The bytes go out as they came,
  // which means that a cut sequence is passed on cut.
  struct Row {
    std::string in;
    int consumed;
    const char* what;
  } rows[] = {
      {"ab", 1, "ASCII"},
      {"\xE2\x82\xAC!", 3, "3 bytes"},
      {"\xF0\x9F\x98\x80", 4, "4 bytes"},
      {"\xE2", 1, "3-byte lead before the terminator"},
      {"\xE2\x82", 2, "3-byte lead, one trail, terminator"},
      {"\xF0\x9F\x98", 3, "4-byte lead cut by the terminator"},
      {"\x80\x80", 1, "invalid lead is one byte"},
      {"\xC3\x41", 2, "following byte taken as it is"},
      {"", 1, "the terminator"},
  };
  for (const Row& r : rows) {
    auto buf = ExactZ(r.in);
    char out[5];
    std::memset(out, 9, sizeof out);
    EXPECT_EQ(QAL::internal::_GetNext(out, buf.get()), r.consumed) << r.what;
    EXPECT_EQ(std::memcmp(out, buf.get(), r.consumed), 0) << r.what;
    EXPECT_EQ(out[r.consumed], '\0') << r.what;
  }
}

TEST(GetNextMbcs, ReadsOneCharacterOfTheEnvironmentCodePage) {
  // A byte that cannot be read and the terminator give the same result, 1 consumed and code point
  // 0. A caller that needs to tell them apart has to look at the source byte.
  struct Row {
    std::string in;
    int consumed;
    uint32_t cp;
    U16 units;
    const char* what;
  } rows[] = {
      {"a", 1, 0x61, u"a", "ASCII"},
      {"\xC3\xA9z", 2, 0xE9, u"\u00E9", "2 bytes"},
      {"\xF0\x9F\x98\x80", 4, 0x1F600, u"\U0001F600", "4 bytes"},
      {"\xFF", 1, 0, U16(1, u'\0'), "a byte the code page cannot read returns 1"},
      {"\xE2\x82", 1, 0, U16(1, u'\0'), "sequence cut by the terminator"},
      {"\xF0\x9F\x98", 1, 0, U16(1, u'\0'), "4-byte lead, terminator as its fourth byte"},
      {"", 1, 0, U16(1, u'\0'), "the terminator"},
  };
  for (const Row& r : rows) {
    auto buf = ExactZ(r.in);
    unsigned int cp = 77;
    EXPECT_EQ(QAL::internal::_GetNextMbcs(cp, buf.get()), r.consumed) << r.what;
    EXPECT_EQ(cp, r.cp) << r.what;

    VEKUC2Bytes units[3] = {9, 9, 9};
    EXPECT_EQ(QAL::internal::_GetNextMbcs(units, buf.get()), r.consumed) << r.what;
    EXPECT_EQ(Hex(U16(units, r.units.size())), Hex(r.units)) << r.what;
    EXPECT_EQ(units[r.units.size()], 0) << r.what;

    // The byte form differs from the other two on failure: for 0xFF they deliver 0, while this one
    // delivers the byte 0xFF itself followed by a NUL.
    char u8[5];
    std::memset(u8, 9, sizeof u8);
    EXPECT_EQ(QAL::internal::_GetNextMbcs(u8, buf.get()), r.consumed) << r.what;
    // The UTF-8 code page hands on the bytes it consumed.
    EXPECT_EQ(std::memcmp(u8, buf.get(), r.consumed), 0) << r.what;
    EXPECT_EQ(u8[r.consumed], '\0') << r.what;
  }
}
