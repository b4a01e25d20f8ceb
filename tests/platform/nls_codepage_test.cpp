/*
 * Checks the code page conversions of platform/nls.h in both directions against a fixture of peer
 * results, hand-written rows and a fixture of awkward inputs. Decode and Encode run a conversion
 * twice, first with no output buffer to learn the size and then into a string of that size, so
 * they also check that the two calls agree on the count. When the size query fails they return a
 * marker string instead, which a row can expect or which shows up as a mismatch. Tests concerned
 * with capacities, error codes or guard values call the conversion functions directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base.h"
#include "platform/nls.h"
#include "support/TestSupport.h"
#include "text/codepage_awkward.h"
#include "support/TextFixtures.h"

using U16 = std::u16string;
using vekplat::MultiByteToWideChar;
using vekplat::WideCharToMultiByte;

namespace {

using vektest::FromHex;

// A heap block of exactly the text's size, so that ASan sees any read past it.
std::unique_ptr<char[]> Exact(const std::string& s) {
  // The block carries no terminating NUL, so it must be passed with an explicit length and not
  // with -1. For an empty string it holds one uninitialised byte that nobody may read.
  std::unique_ptr<char[]> p(new char[s.size() ? s.size() : 1]);
  if (!s.empty()) std::memcpy(p.get(), s.data(), s.size());
  return p;
}

// The whole conversion through the size query, as callers do it.
U16 Decode(uint32_t cp, const std::string& in, uint32_t flags = 0) {
  // An empty input reaches the API as length 0, which it refuses, so Decode gives the failure
  // marker for it and not an empty string.
  auto buf = Exact(in);
  const int n = MultiByteToWideChar(cp, flags, buf.get(), static_cast<int>(in.size()), nullptr, 0);
  if (n <= 0) return u"<fail>";
  U16 out(static_cast<size_t>(n), u'\0');
  EXPECT_EQ(MultiByteToWideChar(cp, flags, buf.get(), static_cast<int>(in.size()), out.data(), n), n);
  return out;
}

// usedDefault goes to the second call only and stays untouched when the size query fails. It must
// stay null for CP_UTF8, where the API refuses it.
std::string Encode(uint32_t cp, const U16& in, BOOL* usedDefault = nullptr) {
  const int n = WideCharToMultiByte(cp, 0, in.data(), static_cast<int>(in.size()), nullptr, 0,
                                    nullptr, nullptr);
  if (n <= 0) return "<fail>";
  std::string out(static_cast<size_t>(n), '\0');
  EXPECT_EQ(WideCharToMultiByte(cp, 0, in.data(), static_cast<int>(in.size()), out.data(), n,
                                nullptr, usedDefault),
            n);
  return out;
}

// The page is decimal and the other columns are hex text. The unit columns hold what each peer
// decodes the bytes to, or ERR; the back columns hold the bytes each peer encodes that unit to,
// with - or ERR where there is nothing to compare.
struct PeerRow {
  uint32_t page;
  std::string bytes, pyUnit, icuUnit, pyBack, icuBack;
};

std::vector<PeerRow> LoadPeers() {
  std::ifstream in(vektest::DataPath("platform/fixtures/codepages.txt"));
  std::vector<PeerRow> rows;
  std::string line;
  // Fields are split at white space, so a column without a value needs a placeholder, or the later
  // ones shift left.
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    PeerRow r;
    fields >> r.page >> r.bytes >> r.pyUnit >> r.icuUnit >> r.pyBack >> r.icuBack;
    rows.push_back(r);
  }
  return rows;
}

}  // namespace

TEST(NlsCodePage, AgreesWithPeersWhereTheyAgree) {
  const std::vector<PeerRow> rows = LoadPeers();
  // A fixture that can't be opened gives an empty list, not an error, so this stops the test early
  // and names the path.
  ASSERT_GT(rows.size(), 9000u) << "platform/fixtures/codepages.txt";
  size_t decoded = 0, refused = 0, encoded = 0;
  for (const PeerRow& r : rows) {
    const std::string bytes = FromHex(r.bytes);
    const std::string what = std::to_string(r.page) + " " + r.bytes;
    // The columns are compared as text, so the same unit spelled 00e9 and 00E9 would count as a
    // disagreement and the row would be skipped.
    if (r.pyUnit == r.icuUnit) {
      const U16 got = Decode(r.page, bytes);
      if (r.pyUnit == "ERR") {
        // Both peers refuse: one '?' for the byte or the pair, and a strict call fails.
        EXPECT_EQ(got, u"?") << what;
        vekplat::SetLastError(0);
        // Four units are more than a single byte or a pair needs, so the strict call below can't
        // fail for lack of room.
        VEKUC2Bytes out[4];
        EXPECT_EQ(MultiByteToWideChar(r.page, vekplat::MB_ERR_INVALID_CHARS, bytes.data(),
                                      static_cast<int>(bytes.size()), out, 4),
                  0)
            << what;
        EXPECT_EQ(vekplat::GetLastError(), ERROR_NO_UNICODE_TRANSLATION) << what;
        ++refused;
      } else {
        // One char16_t holds the whole result, so the fixture can only carry characters of a
        // single UTF-16 unit: 20AC becomes the one unit 0x20AC.
        const U16 want(1, static_cast<char16_t>(std::stoi(r.pyUnit, nullptr, 16)));
        EXPECT_EQ(got, want) << what;
        ++decoded;
      }
    }
    // The expected bytes come from the back column and not from r.bytes, because a character with
    // two codes need not return to the one it came from. A row with ERR as its unit must have - or
    // ERR here too, since stoi in base 16 would read the leading E as 14.
    if (r.pyUnit == r.icuUnit && r.pyBack == r.icuBack && r.pyBack != "-" && r.pyBack != "ERR") {
      const U16 unit(1, static_cast<char16_t>(std::stoi(r.pyUnit, nullptr, 16)));
      EXPECT_EQ(Encode(r.page, unit), FromHex(r.pyBack)) << what << " back";
      ++encoded;
    }
  }
  // The peers agree on nearly every row; a fixture that checks little is a broken one.
  EXPECT_GT(decoded, 6500u);
  // The counters are checked separately because one row can add to both decoded and encoded, so a
  // single total could hide a branch that hardly runs.
  EXPECT_GT(refused, 1900u);
  EXPECT_GT(encoded, 6400u);
}

TEST(NlsCodePage, Cp932SingleBytesFollowWindows) {
  // Where ICU's table differs from Windows (Python's cp932 has the Windows values).
  struct Row {
    // Unsigned, because values from 0x80 up would be narrowing errors in the braced rows where
    // plain char is signed.
    unsigned char byte;
    char16_t unit;
    const char* what;
  } rows[] = {
      {0x80, 0x0080, "0x80"},
      {0xA0, 0xF8F0, "0xA0"},
      {0xFD, 0xF8F1, "0xFD"},
      {0xFE, 0xF8F2, "0xFE"},
      {0xFF, 0xF8F3, "0xFF"},
      {0x1A, 0x001A, "control 0x1A is not rotated"},
      {0x1C, 0x001C, "control 0x1C is not rotated"},
      {0x7F, 0x007F, "DEL is not rotated"},
      {0x5C, 0x005C, "backslash stays a backslash"},
      {0xA1, 0xFF61, "half-width katakana"},
  };
  // Each pair has to hold both ways: 0xA0 decodes to U+F8F0, and U+F8F0 encodes back to the single
  // byte 0xA0 rather than to the default character.
  for (const Row& r : rows) {
    const std::string byte(1, static_cast<char>(r.byte));
    EXPECT_EQ(Decode(932, byte), U16(1, r.unit)) << r.what;
    EXPECT_EQ(Encode(932, U16(1, r.unit)), byte) << r.what;
  }
}

TEST(NlsCodePage, LeadByteTakesTheNextByte) {
  // A lead byte consumes its successor even if the pair has no mapping: 81 20 7A gives one ? for
  // the first two bytes and then z. The exceptions are the end of the input and a NUL, where the
  // lead byte alone becomes ? and the NUL survives, so 82 00 62 gives three characters.
  struct Row {
    uint32_t cp;
    // Rows with a NUL inside spell out the length, since building the string from a bare literal
    // would stop at that NUL.
    std::string in;
    U16 out;
    const char* what;
  } rows[] = {
      {932, "\x93\xFA\x96\x7B", u"\u65E5\u672C", "two pairs"},
      {932, "a\x82", u"a?", "lead byte at the end"},
      {932, std::string("\x82\0b", 3), U16(u"?\0b", 3), "lead byte before a NUL"},
      {932, "\x81\x20z", u"?z", "pair without a mapping is one character"},
      {932, "\x85\x40", u"?", "unmapped lead row"},
      {936, "\x80", u"\u20AC", "euro sign of 936"},
      {949, "\xB0\xA1", u"\uAC00", "hangul syllable"},
      {950, "\xA4\x40", u"\u4E00", "big5 ideograph"},
      {1252, "\x80\x9F", u"\u20AC\u0178", "1252 upper half"},
      {1253, "\xD2", u"?", "unmapped single byte"},
      {1252, std::string("a\0b", 3), U16(u"a\0b", 3), "NUL inside the length is converted"},
  };
  for (const Row& r : rows) EXPECT_EQ(Decode(r.cp, r.in), r.out) << r.what;
}

TEST(NlsCodePage, SizeQueryAndShortBuffer) {
  // The literal is split because a hex escape takes as many hex digits as follow, and \x7Bab would
  // be read as one escape. The six bytes are two pairs and two single bytes, hence 4 characters,
  // or 5 with the NUL.
  const char* text = "\x93\xFA\x96\x7B" "ab";  // 4 characters
  EXPECT_EQ(MultiByteToWideChar(932, 0, text, 6, nullptr, 0), 4);
  EXPECT_EQ(MultiByteToWideChar(932, 0, text, -1, nullptr, 0), 5) << "-1 counts the NUL";
  VEKUC2Bytes out[8];
  // The guard value shows which units a call has written; it is filled in again before the short
  // call so that results of the previous one can't be mistaken for it.
  std::fill(std::begin(out), std::end(out), 0xBEEF);
  EXPECT_EQ(MultiByteToWideChar(932, 0, text, -1, out, 8), 5);
  EXPECT_EQ(U16(out, 5), U16(u"\u65E5\u672Cab\0", 5));
  std::fill(std::begin(out), std::end(out), 0xBEEF);
  vekplat::SetLastError(0);
  // Three units of room for four characters. Only the unit past the capacity is checked
  // afterwards, so the test leaves open what a failed call puts in the first three.
  EXPECT_EQ(MultiByteToWideChar(932, 0, text, 6, out, 3), 0);
  EXPECT_EQ(vekplat::GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(out[3], 0xBEEF) << "nothing beyond the capacity";

  const U16 wide = u"\u65E5\u672Cab";
  EXPECT_EQ(WideCharToMultiByte(932, 0, wide.data(), 4, nullptr, 0, nullptr, nullptr), 6);
  EXPECT_EQ(WideCharToMultiByte(932, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr), 7);
  char bytes[8];
  std::memset(bytes, 0x5A, sizeof bytes);
  vekplat::SetLastError(0);
  // The first pair takes two of the three bytes and the second needs two more, so one byte stays
  // unused. Unlike the wide case above, the contents left by the failed call are checked: the
  // first pair is there and the third byte still holds the guard.
  EXPECT_EQ(WideCharToMultiByte(932, 0, wide.data(), 4, bytes, 3, nullptr, nullptr), 0);
  EXPECT_EQ(vekplat::GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(bytes, 2), "\x93\xFA") << "whole characters that fit";
  EXPECT_EQ(bytes[2], 0x5A) << "a pair is never split";
  EXPECT_EQ(bytes[3], 0x5A);
}

TEST(NlsCodePage, UnmappableBecomesTheDefaultCharacter) {
  struct Row {
    uint32_t cp;
    U16 in;
    std::string out;
    bool usedDefault;
    const char* what;
  } rows[] = {
      {1252, u"caf\u00E9", "caf\xE9", false, "all mapped"},
      {1252, u"\u0100", "?", true, "no best fit: A with macron"},
      {1252, u"\U0001F600", "?", true, "a surrogate pair is one character"},
      {1252, u"a\xD800" u"b", "a?b", true, "lone high surrogate"},
      {1252, u"\xDC00", "?", true, "lone low surrogate"},
      {932, u"\u00E9", "?", true, "932 lacks e acute"},
      {932, u"\u7E8A", "\xFA\x5C", false, "duplicate: the IBM row is preferred"},
      {932, u"\u2252", "\x81\xE0", false, "duplicate: the JIS row is preferred"},
      {936, u"\u20AC", "\x80", false, "euro sign of 936"},
  };
  for (const Row& r : rows) {
    // 7 counts as true, so a row that expects false passes only if the call itself writes FALSE.
    BOOL used = 7;
    EXPECT_EQ(Encode(r.cp, r.in, &used), r.out) << r.what;
    EXPECT_EQ(used != FALSE, r.usedDefault) << r.what;
  }
  const U16 lacking = u"x\u0100";
  char out[4] = {};
  // The capacity of 4 leaves room to spare, so the returned 2 is the number of bytes written and
  // not the size of the buffer.
  EXPECT_EQ(WideCharToMultiByte(1252, 0, lacking.data(), 2, out, 4, "#", nullptr), 2);
  EXPECT_EQ(std::string(out, 2), "x#") << "a caller's default character";
}

TEST(NlsCodePage, UTF8FollowsWindows) {
  // A cut sequence gets one U+FFFD for as long as its bytes form a valid start: E2 82 before b is
  // such a start. C0 can't begin a character and A0 can't follow ED, so in those rows each byte is
  // replaced on its own, giving two and three replacements.
  struct Row {
    std::string in;
    U16 out;
    const char* what;
  } rows[] = {
      {"a\xC3\xA9\xF0\x9F\x98\x80", u"a\u00E9\U0001F600", "well-formed"},
      {"\xC3", u"\uFFFD", "truncated at the end"},
      {"a\xE2\x82" "b", u"a\uFFFDb", "one replacement for a cut sequence"},
      {"\xC0\x80", u"\uFFFD\uFFFD", "overlong form"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", "encoded surrogate"},
  };
  for (const Row& r : rows) EXPECT_EQ(Decode(vekplat::CP_UTF8, r.in), r.out) << r.what;
  // The strict flag makes the size query itself fail, so Decode returns its marker without a
  // second call, and the last error is the one that query set.
  EXPECT_EQ(Decode(vekplat::CP_UTF8, "\xC3", vekplat::MB_ERR_INVALID_CHARS), u"<fail>");
  EXPECT_EQ(vekplat::GetLastError(), ERROR_NO_UNICODE_TRANSLATION);

  EXPECT_EQ(Encode(vekplat::CP_UTF8, u"\u00E9\xD800"), "\xC3\xA9\xEF\xBF\xBD") << "lone surrogate";
  const U16 lone = u"\xD800";
  char out[8];
  EXPECT_EQ(WideCharToMultiByte(vekplat::CP_UTF8, vekplat::WC_ERR_INVALID_CHARS, lone.data(), 1,
                                out, 8, nullptr, nullptr),
            0);
  EXPECT_EQ(vekplat::GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  BOOL used = FALSE;
  // The flags are 0 here and the same lone surrogate encodes without complaint in the Encode call
  // above, so the refusal is due to the pointer to used.
  EXPECT_EQ(WideCharToMultiByte(vekplat::CP_UTF8, 0, lone.data(), 1, out, 8, nullptr, &used), 0);
  EXPECT_EQ(vekplat::GetLastError(), ERROR_INVALID_PARAMETER) << "no default character for UTF-8";
}

TEST(NlsCodePage, RefusesBadArguments) {
  // The buffers are static so that the lambdas can name them without a capture; a lambda with a
  // capture would not convert to the plain function pointer in Row.
  static VEKUC2Bytes wide[4];
  static char bytes[4];
  // There is no terminating NUL, so these units may only be passed with an explicit length.
  static const VEKUC2Bytes w[] = {u'a', u'b'};
  struct Row {
    int (*call)();
    uint32_t error;
    const char* what;
  } rows[] = {
      {[] { return MultiByteToWideChar(1252, 0, nullptr, 2, wide, 4); }, ERROR_INVALID_PARAMETER,
       "null source"},
      {[] { return MultiByteToWideChar(1252, 0, "ab", 0, wide, 4); }, ERROR_INVALID_PARAMETER,
       "length 0"},
      {[] { return MultiByteToWideChar(1252, 0, "ab", -2, wide, 4); }, ERROR_INVALID_PARAMETER,
       "length -2"},
      {[] { return MultiByteToWideChar(1252, 0, "ab", 2, wide, -1); }, ERROR_INVALID_PARAMETER,
       "negative capacity"},
      {[] { return MultiByteToWideChar(1252, 0, "ab", 2, nullptr, 4); }, ERROR_INVALID_PARAMETER,
       "null output with a capacity"},
      {[] { return MultiByteToWideChar(437, 0, "ab", 2, wide, 4); }, ERROR_INVALID_PARAMETER,
       "unknown page"},
      {[] { return MultiByteToWideChar(932, 0x10, "ab", 2, wide, 4); }, ERROR_INVALID_FLAGS,
       "unknown flag"},
      {[] { return WideCharToMultiByte(1252, 0, nullptr, 2, bytes, 4, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER, "null wide source"},
      {[] { return WideCharToMultiByte(1252, 0, w, 0, bytes, 4, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER, "wide length 0"},
      {[] { return WideCharToMultiByte(0, 0, w, 2, bytes, 4, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER, "code page 0"},
      {[] {
         return WideCharToMultiByte(1252, vekplat::WC_ERR_INVALID_CHARS, w, 2, bytes, 4, nullptr,
                                    nullptr);
       },
       ERROR_INVALID_FLAGS, "strict flag outside UTF-8"},
  };
  for (const Row& r : rows) {
    // Each row spoils one argument and keeps the others valid, so the error belongs to that
    // argument. Clearing the last error first keeps the code of the previous row, often the same
    // one, from passing the check.
    vekplat::SetLastError(0);
    EXPECT_EQ(r.call(), 0) << r.what;
    EXPECT_EQ(vekplat::GetLastError(), r.error) << r.what;
  }
}

TEST(NlsCodePage, ValidPagesAndTheirInfo) {
  struct Row {
    uint32_t cp;
    bool valid;
    uint32_t maxCharSize;
    const char* what;
  } rows[] = {
      {874, true, 1, "Thai"},         {1250, true, 1, "Central European"},
      {1252, true, 1, "Western"},     {1258, true, 1, "Vietnamese"},
      {932, true, 2, "Japanese"},     {936, true, 2, "Simplified Chinese"},
      {949, true, 2, "Korean"},       {950, true, 2, "Traditional Chinese"},
      {65001, true, 4, "UTF-8"},      {0, false, 0, "the ANSI page alias"},
      {437, false, 0, "OEM page"},    {1249, false, 0, "below the range"},
      {1259, false, 0, "above the range"}, {54936, false, 0, "GB18030"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(vekplat::IsValidCodePage(r.cp) != FALSE, r.valid) << r.what;
    vekplat::CPINFO info;
    EXPECT_EQ(vekplat::GetCPInfo(r.cp, &info) != FALSE, r.valid) << r.what;
    // info has no initial value, and for a refused page nothing is assumed to have filled it, so
    // its fields are read for valid pages only.
    if (r.valid) {
      EXPECT_EQ(info.MaxCharSize, r.maxCharSize) << r.what;
      EXPECT_EQ(info.DefaultChar[0], '?') << r.what;
    }
  }
  vekplat::CPINFO info;
  ASSERT_TRUE(vekplat::GetCPInfo(932, &info));
  // Lead bytes are listed as inclusive ranges ended by two zeros: 81 to 9F, then E0 to FC. The gap
  // holds single-byte characters such as A1, the half-width katakana. Comparing the zeros too
  // proves that no third range follows.
  const uint8_t lead932[] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0};
  EXPECT_EQ(std::memcmp(info.LeadByte, lead932, sizeof lead932), 0);
  EXPECT_FALSE(vekplat::GetCPInfo(1252, nullptr));
}

TEST(NlsCodePage, CharNextExAStepsByLeadBytes) {
  struct Row {
    uint16_t cp;
    std::string in;  // NUL-terminated by the string
    // Bytes the pointer moves. It is 1 for a lead byte before the NUL, since a step of 2 would
    // jump over the terminator, and 0 at the NUL itself, so a loop has to test for the end.
    long step;
    const char* what;
  } rows[] = {
      {932, "\x82\xA0x", 2, "lead byte and trail"},
      {932, "\x82", 1, "lead byte before the NUL"},
      {932, "\xA1x", 1, "half-width katakana is single"},
      {932, "", 0, "at the NUL"},
      {936, "\x81\x40", 2, "936 lead"},
      {1252, "\x82\xA0", 1, "single-byte page"},
      {65001, "\xC3\xA9", 1, "UTF-8 has no lead bytes here"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(vekplat::CharNextExA(r.cp, r.in.c_str(), 0) - r.in.c_str(), r.step) << r.what;
    if (!r.in.empty()) {
      // IsDBCSLeadByteEx sees one byte and not what follows, so the lone 0x82 of page 932 is a
      // lead byte although the step there is 1. In the other rows lead byte and step 2 go
      // together.
      EXPECT_EQ(vekplat::IsDBCSLeadByteEx(r.cp, static_cast<uint8_t>(r.in[0])) != FALSE,
                r.step == 2 || (r.cp == 932 && r.in == "\x82"))
          << r.what; }
  }
}

TEST(NlsCodePage, FirstUseFromManyThreadsAgrees) {
  constexpr int kThreads = 8;
  const std::string text = "\x93\xFA\x96\x7B\x8C\xEA";  // three characters in 932, 936, 949, 950
  std::atomic<bool> go{false};
  // Sized before the threads start, so each thread appends to its own element without a lock;
  // growing the outer vector meanwhile would move the elements under them.
  std::vector<std::vector<U16>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The threads spin on go until all of them exist, so that their first calls overlap as much as
    // possible instead of running one after another.
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      for (uint32_t cp : {932u, 936u, 949u, 950u, 1251u}) {
        VEKUC2Bytes out[8] = {};
        const int n = MultiByteToWideChar(cp, 0, text.data(), 6, out, 8);
        // A failed call is recorded as an empty string, which keeps the index of each page the
        // same in every thread.
        seen[i].push_back(U16(out, n > 0 ? n : 0));
      }
    });
  }
  go.store(true);
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(seen[i], seen[0]) << "thread " << i;
  // Agreement alone would also pass if all threads were wrong in the same way, so the first page,
  // 932, is compared with known text.
  EXPECT_EQ(seen[0][0], u"\u65E5\u672C\u8A9E");
}

// Awkward inputs of every page (unmapped bytes, cut and invalid double-byte characters,
// NUL inside, characters the page lacks, lone surrogates) against the expected values
// made from Python's codecs: the size query, an exact buffer, a buffer one short, the
// strict flag and the NUL-terminated form.
TEST(NlsCodePage, AwkwardInputsFollowTheWindowsConventions) {
  const std::vector<vektest::AwkwardRow> rows = vektest::LoadAwkwardRows();
  ASSERT_GT(rows.size(), 400u) << "platform/fixtures/codepage_awkward.txt";
  constexpr VEKUC2Bytes kGuardUnit = 0xBEEF;
  constexpr char kGuardByte = 0x5A;
  // A D row decodes bytes and expects units; any other row encodes units and expects bytes.
  // r.strict means that the strict call must fail, except when encoding to a page other than
  // UTF-8, where it means that the default character was used.
  for (const vektest::AwkwardRow& r : rows) {
    const std::string& what = r.line;
    if (r.kind == 'D') {
      auto in = Exact(r.bytes);
      const int n = static_cast<int>(r.bytes.size());
      const int want = static_cast<int>(r.units.size());
      EXPECT_EQ(MultiByteToWideChar(r.page, 0, in.get(), n, nullptr, 0), want) << what;
      // One element more than the capacity passed on, so the last one keeps the guard unless the
      // call writes too far.
      std::vector<VEKUC2Bytes> out(static_cast<size_t>(want) + 1, kGuardUnit);
      EXPECT_EQ(MultiByteToWideChar(r.page, 0, in.get(), n, out.data(), want), want) << what;
      EXPECT_EQ(U16(out.data(), static_cast<size_t>(want)), r.units) << what;
      EXPECT_EQ(out[static_cast<size_t>(want)], kGuardUnit) << what << ": past the capacity";
      if (want > 1) {  // a capacity of 0 would be the size query
        std::fill(out.begin(), out.end(), kGuardUnit);
        vekplat::SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(r.page, 0, in.get(), n, out.data(), want - 1), 0) << what;
        EXPECT_EQ(vekplat::GetLastError(), ERROR_INSUFFICIENT_BUFFER) << what << ": one short";
        EXPECT_EQ(out[static_cast<size_t>(want - 1)], kGuardUnit) << what << ": one short";
      }
      vekplat::SetLastError(0);
      // The capacity is exactly what the lenient call needed, so a failure here comes from the
      // input and not from the buffer.
      const int strict = MultiByteToWideChar(r.page, vekplat::MB_ERR_INVALID_CHARS, in.get(), n,
                                             out.data(), want);
      if (r.strict) {
        EXPECT_EQ(strict, 0) << what << ": strict";
        EXPECT_EQ(vekplat::GetLastError(), ERROR_NO_UNICODE_TRANSLATION) << what;
      } else {
        EXPECT_EQ(strict, want) << what << ": strict";
      }
      // With -1 the text ends at its first NUL, so rows with a NUL inside would give a smaller
      // count than want + 1.
      if (r.bytes.find('\0') == std::string::npos) {
        const std::string z = r.bytes;  // c_str() adds the terminator
        EXPECT_EQ(MultiByteToWideChar(r.page, 0, z.c_str(), -1, nullptr, 0), want + 1)
            << what << ": -1 counts the NUL";
      }
    } else {
      const int n = static_cast<int>(r.units.size());
      const int want = static_cast<int>(r.bytes.size());
      const bool utf8 = r.page == vekplat::CP_UTF8;
      EXPECT_EQ(WideCharToMultiByte(r.page, 0, r.units.data(), n, nullptr, 0, nullptr, nullptr),
                want)
          << what;
      std::vector<char> out(static_cast<size_t>(want) + 1, kGuardByte);
      BOOL used = 7;
      // For UTF-8 the pointer has to be null, or the call fails with ERROR_INVALID_PARAMETER.
      EXPECT_EQ(WideCharToMultiByte(r.page, 0, r.units.data(), n, out.data(), want, nullptr,
                                    utf8 ? nullptr : &used),
                want)
          << what;
      EXPECT_EQ(std::string(out.data(), static_cast<size_t>(want)), r.bytes) << what;
      EXPECT_EQ(out[static_cast<size_t>(want)], kGuardByte) << what << ": past the capacity";
      if (!utf8) { EXPECT_EQ(used != FALSE, r.strict) << what << ": default character used"; }
      if (want > 1) {  // a capacity of 0 would be the size query
        std::fill(out.begin(), out.end(), kGuardByte);
        vekplat::SetLastError(0);
        EXPECT_EQ(WideCharToMultiByte(r.page, 0, r.units.data(), n, out.data(), want - 1,
                                      nullptr, nullptr),
                  0)
            << what;
        EXPECT_EQ(vekplat::GetLastError(), ERROR_INSUFFICIENT_BUFFER) << what << ": one short";
        EXPECT_EQ(out[static_cast<size_t>(want - 1)], kGuardByte) << what << ": one short";
      }
      // Other pages refuse WC_ERR_INVALID_CHARS with ERROR_INVALID_FLAGS, so the strict call makes
      // sense for UTF-8 only.
      if (utf8) {
        vekplat::SetLastError(0);
        const int strict = WideCharToMultiByte(r.page, vekplat::WC_ERR_INVALID_CHARS,
                                               r.units.data(), n, out.data(), want, nullptr,
                                               nullptr);
        EXPECT_EQ(strict, r.strict ? 0 : want) << what << ": strict";
      }
      if (r.units.find(u'\0') == U16::npos) {
        EXPECT_EQ(WideCharToMultiByte(r.page, 0, r.units.c_str(), -1, nullptr, 0, nullptr,
                                      nullptr),
                  want + 1)
            << what << ": -1 counts the NUL"; }
    }
  }
}
