// The NUL-terminated string functions: the narrow cutters, the bounded copies (the
// multibyte-to-UTF-16 copy against Python's UTF-8 codec, fixtures/mb_to_utf16.txt made by
// fixtures/gen_mb_to_utf16.py), a string's UTF-8 form in a buffer and the new UTF-16 texts
// of the ZN functions. What they do without memory is in stringfunctions_nomem_test.cpp.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QALSysStringFunctions.h"
#include "ZNwstr.h"
#include "platform/base.h"
#include "support/TestSupport.h"
#include "text/chars_support.h"
#include "text/unicodestring_support.h"

using namespace charstest;
using namespace ustest;

namespace {

using Cutter = char* (*)(char*, const char*, char**);
// The three functions share one signature and are run over the same table of tokens. The tests
// after it, on the save pointer and on refused arguments, use VEKSysStrtok alone.
const Cutter kStrtoks[] = {VEKSysStrtok, VEKSysStrtokLegacy, VEKSysTSStrtok};

}  // namespace

// ---- VEKSysStrtok ------------------------------------------------------------------------

TEST(VEKSysStrtok, TokensTable) {
  struct Row {
    const char* what;
    const char* text;
    const char* delimiters;
    std::vector<std::string> tokens;
  };
  const Row rows[] = {
      {"a trailing delimiter", "a;b;", ";", {"a", "b"}},
      {"only delimiters: null at once", ";;;", ";", {}},
      {"empty text", "", ";", {}},
      {"runs of delimiters", ";;a;;;b", ";", {"a", "b"}},
      {"several delimiters", "a b,c", " ,", {"a", "b", "c"}},
      {"no delimiter in the text", "abc", ";", {"abc"}},
      {"empty delimiter set", "a;b", "", {"a;b"}},
  };
  // Runs of delimiters count as one and those at either end give no token, so ";;a;;;b" yields two
  // tokens. With an empty set nothing separates, and the whole text is one token.
  for (Cutter strtok : kStrtoks) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.what) + ": [" + r.text + "]");
      // A fresh copy for each run, because cutting writes NULs into the text and a string literal
      // must not be modified.
      std::string text = r.text;
      char* save = nullptr;
      std::vector<std::string> got;
      // The text is passed in the first call alone. A null text then continues from save, which
      // must be the same variable throughout.
      for (char* t = strtok(text.data(), r.delimiters, &save); t; t = strtok(nullptr, r.delimiters, &save))
        got.push_back(t);
      EXPECT_EQ(got, r.tokens);
    }
  }
}

TEST(VEKSysStrtok, SavePointsPastTheToken) {
  char text[] = "ab;cd;";
  char* save = nullptr;
  // The characters sit at indices a 0, b 1, ';' 2, c 3, d 4 and ';' 5. The delimiter at 2 becomes
  // a NUL and save moves to 3, where the next call starts.
  EXPECT_EQ(VEKSysStrtok(text, ";", &save), text);
  EXPECT_EQ(save, text + 3) << "at the character after the delimiter";
  EXPECT_EQ(text[2], '\0');
  EXPECT_EQ(VEKSysStrtok(nullptr, ";", &save), text + 3);
  // The second delimiter is the last character, so save stays on index 5 instead of moving to 6,
  // and the next call finds an empty rest.
  EXPECT_EQ(save, text + 5) << "the delimiter ended the text: at the NUL put on it";
  EXPECT_EQ(VEKSysStrtok(nullptr, ";", &save), nullptr);
  EXPECT_EQ(save, text + 5) << "no token leaves save as it was";
  // Here the last token is ended by the text's own NUL and save becomes null. Callers must
  // therefore expect save to end either as null or as a pointer to a NUL.
  char last[] = "x;y";
  EXPECT_EQ(VEKSysStrtok(last, ";", &save), last);
  EXPECT_EQ(VEKSysStrtok(nullptr, ";", &save), last + 2);
  EXPECT_EQ(save, nullptr) << "the token ended the text";
  EXPECT_EQ(VEKSysStrtok(nullptr, ";", &save), nullptr);
}

TEST(VEKSysStrtok, RefusesWhatItCannotUse) {
  char text[] = "a;b";
  // Set to a usable position, so that the missing delimiter set is the one reason for the refusal.
  char* save = text;
  EXPECT_EQ(VEKSysStrtok(text, nullptr, &save), nullptr);
  EXPECT_EQ(VEKSysStrtok(text, ";", nullptr), nullptr);
  save = nullptr;
  EXPECT_EQ(VEKSysStrtok(nullptr, ";", &save), nullptr) << "nothing to continue";
  EXPECT_STREQ(text, "a;b") << "nothing was written";
  char other[] = "z";
  // Points into another text on purpose: a non-null text argument takes precedence over the saved
  // position.
  save = text;
  EXPECT_EQ(VEKSysStrtok(other, ";", &save), other) << "a text starts over whatever save holds";
}

// ---- QALSysStrSep ------------------------------------------------------------------------

TEST(QALSysStrSep, PiecesTable) {
  struct Row {
    const char* what;
    const char* text;
    const char* delimiters;
    std::vector<std::string> pieces;
  };
  const Row rows[] = {
      {"two pieces", "a,b", ",", {"a", "b"}},
      {"empty pieces are kept", ",a,,b,", ",", {"", "a", "", "b", ""}},
      {"empty text: one empty piece", "", ",", {""}},
      {"several delimiters", "a;b,c", ",;", {"a", "b", "c"}},
      {"null delimiters: the whole text", "a,b", nullptr, {"a,b"}},
  };
  // Unlike the tokenizers above, this function makes every delimiter a boundary, so four commas in
  // ",a,,b," give five pieces, three of them empty. Null delimiters give the text as one piece.
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.what) + ": [" + r.text + "]");
    std::string text = r.text;
    // The function advances this pointer itself and sets it to null with the last piece. The call
    // after that returns null, which ends the loop.
    char* sp = text.data();
    std::vector<std::string> got;
    while (char* piece = QALSysStrSep(&sp, r.delimiters)) got.push_back(piece);
    EXPECT_EQ(got, r.pieces);
    EXPECT_EQ(sp, nullptr);
  }
}

TEST(QALSysStrSep, TheLastPieceEndsTheText) {
  char text[] = "a,b";
  char* sp = text;
  EXPECT_STREQ(QALSysStrSep(&sp, ","), "a");
  // The comma at index 1 was overwritten by a NUL and sp now points at b.
  EXPECT_EQ(sp, text + 2);
  EXPECT_STREQ(QALSysStrSep(&sp, ","), "b");
  EXPECT_EQ(sp, nullptr);
  // A null position and a null pointer to the position are both accepted and give null, so a
  // caller can go on calling after the end.
  EXPECT_EQ(QALSysStrSep(&sp, ","), nullptr);
  EXPECT_EQ(QALSysStrSep(nullptr, ","), nullptr);
}

// ---- QALSysNewStrDup ---------------------------------------------------------------------

TEST(QALSysNewStrDup, CopiesWithTheNul) {
  const char text[] = "caf\xc3\xa9";
  char* copy = QALSysNewStrDup(text);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, text);
  // sizeof covers the terminator: five bytes of text and the NUL, six in all.
  EXPECT_EQ(std::memcmp(copy, text, sizeof text), 0);
  // The caller owns the copy and must release it with delete[].
  delete[] copy;
  // An empty text gives a block holding just the NUL, which a caller can tell from the null
  // returned for a null text.
  char* empty = QALSysNewStrDup("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], '\0');
  delete[] empty;
  EXPECT_EQ(QALSysNewStrDup(nullptr), nullptr);
}

// ---- QALSysStrCpy ------------------------------------------------------------------------

TEST(QALSysStrCpy, BytesTable) {
  struct Row {
    const char* what;
    unsigned int size;
    const char* src;
    int result;
    std::string dst;  // all size bytes afterwards
  };
  const Row rows[] = {
      {"cut to size - 1 bytes", 4, "abcdef", 0, std::string("abc\0", 4)},
      {"exact fit", 4, "abc", 0, std::string("abc\0", 4)},
      {"short text: the bytes after its NUL are left, the last one is NUL", 6, "ab",
       0, std::string("ab\0##\0", 6)},
      {"size 1: only the NUL", 1, "abc", 0, std::string("\0", 1)},
      {"empty text", 3, "", 0, std::string("\0#\0", 3)},
  };
  // The narrow copy returns 0 even when it cuts the text, so its result does not reveal
  // truncation; the copies to UTF-16 units below return 1. In the short-text row, NULs go after
  // "ab" and into the last byte, and the two '#' between them survive.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string dst(r.size, '#');
    // One byte past the size given to the function; a write beyond the limit would change it.
    dst += "!";  // beyond the size
    EXPECT_EQ(QALSysStrCpy(dst.data(), r.size, r.src), r.result);
    EXPECT_EQ(dst.substr(0, r.size), r.dst);
    EXPECT_EQ(dst[r.size], '!');
  }
  // A size of 0 or a null pointer is refused before anything is stored. The casts choose between
  // the narrow and the UTF-16 overloads, which a bare null could not do.
  char dst[4] = "xyz";
  EXPECT_EQ(QALSysStrCpy(dst, 0, "a"), -1);
  EXPECT_EQ(QALSysStrCpy(dst, 4, static_cast<const char*>(nullptr)), -1);
  EXPECT_EQ(QALSysStrCpy(static_cast<char*>(nullptr), 4, "a"), -1);
  EXPECT_STREQ(dst, "xyz");
}

// Multibyte text in the C runtime's UTF-8 locale against Python's codec: whole characters,
// always a NUL within the size, truncation and bad bytes reported.
TEST(QALSysStrCpy, MultibyteToUTF16AgreesWithPython) {
  // The locale applies to the whole process and is not put back here, so each test that depends on
  // it sets its own first.
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  std::ifstream in(vektest::DataPath("text/fixtures/mb_to_utf16.txt"));
  ASSERT_TRUE(in.good());
  int rows = 0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string input, units;
    unsigned int size = 0;
    int result = 0;
    // The fields are the input bytes in hexadecimal, the buffer size in units, the expected result
    // and the expected units. If a row had no fourth field, units would stay empty, which stands
    // for an empty output.
    fields >> input >> size >> result >> units;
    SCOPED_TRACE(line);
    ++rows;
    const std::string src = FromHex(input);
    // One extra unit serves as the guard, and the '#' filling makes a missing terminator visible.
    std::u16string dst(size + 1, u'#');
    EXPECT_EQ(QALSysStrCpy(dst.data(), size, src.c_str()), result);
    // The string object's own terminator stops this scan even if the function wrote no NUL. The
    // length would then exceed the size and the next check would fail.
    const size_t n = std::char_traits<char16_t>::length(dst.c_str());
    ASSERT_LT(n, size) << "a NUL within the size";
    EXPECT_EQ(HexUnits(dst.substr(0, n)), units);
    EXPECT_EQ(dst[size], u'#') << "nothing beyond the size";
  }
  // Makes sure that the fixture was really read and not empty or cut short.
  EXPECT_GT(rows, 1000);
}

// The copy goes on past the first character of several bytes (fed one byte at a time, the
// converter would stop there), and a cut text still ends with a NUL.
TEST(QALSysStrCpy, MultibyteCopiesWholeCharacters) {
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  VEKUC2Bytes dst[8];
  // Five bytes become three units. The character after the first two-byte one shows that the copy
  // did not stop there.
  EXPECT_EQ(QALSysStrCpy(dst, 8, "\xc3\xa9t\xc3\xa9"), 0);
  EXPECT_EQ(std::u16string(dst), u"\u00e9t\u00e9");
  VEKUC2Bytes small[3] = {u'#', u'#', u'#'};
  // Three units leave room for two characters and the NUL. The result 1 reports the cut, and what
  // was copied is still terminated.
  EXPECT_EQ(QALSysStrCpy(small, 3, "abc"), 1);
  EXPECT_EQ(std::u16string(small, 3), std::u16string(u"ab\0", 3));
  // The text needs four units: a, the pair and the NUL. With three, the whole pair is left out, so
  // no half of it remains. The third unit is not compared.
  VEKUC2Bytes pair[3] = {u'#', u'#', u'#'};
  EXPECT_EQ(QALSysStrCpy(pair, 3, "a\xf0\x9f\x98\x80"), 1) << "the pair does not fit after a";
  EXPECT_EQ(std::u16string(pair, 2), std::u16string(u"a\0", 2));
}

TEST(QALSysStrCpy, MultibyteFollowsTheRuntimeLocale) {
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  VEKUC2Bytes dst[8];
  EXPECT_EQ(QALSysStrCpy(dst, 8, "abc"), 0);
  EXPECT_EQ(std::u16string(dst), u"abc");
  // The characters before the first byte that cannot be converted stay in the buffer and are
  // terminated, so a result of -1 does not mean the buffer is unchanged.
  EXPECT_EQ(QALSysStrCpy(dst, 8, "ab\xc3\xa9"), -1) << "the C locale has no such bytes";
  EXPECT_EQ(std::u16string(dst), u"ab");
}

TEST(QALSysStrCpy, MultibyteRefusesWhatItCannotUse) {
  // Known contents, so that the checks at the end can show that a refused call stored nothing, not
  // even a NUL.
  VEKUC2Bytes dst[2] = {u'x', u'y'};
  EXPECT_EQ(QALSysStrCpy(dst, 0, "a"), -1);
  EXPECT_EQ(QALSysStrCpy(dst, 2, static_cast<const char*>(nullptr)), -1);
  EXPECT_EQ(QALSysStrCpy(static_cast<VEKUC2Bytes*>(nullptr), 2, "a"), -1);
  EXPECT_EQ(dst[0], u'x');
  EXPECT_EQ(dst[1], u'y');
}

TEST(QALSysStrCpy, UTF16Table) {
  struct Row {
    const char* what;
    unsigned int size;
    std::u16string src;
    int result;
    std::u16string dst;  // the units up to the NUL
  };
  const Row rows[] = {
      {"size 1: only the NUL", 1, u"abc", 1, u""},
      {"exact fit", 4, u"abc", 0, u"abc"},
      {"cut", 3, u"abc", 1, u"ab"},
      {"a pair that fits", 4, u"a\U0001F600", 0, u"a\U0001F600"},
      {"a pair is not split", 3, u"a\U0001F600", 1, u"a"},
      {"a lone high surrogate at the end is copied", 3, u"a\xd800", 0, u"a\xd800"},
      {"empty", 2, u"", 0, u""},
  };
  // A pair is dropped whole when its second half would not fit: a, the pair and the NUL need four
  // units, so a size of three keeps just a. A high surrogate followed by the NUL is no pair and is
  // copied like any other unit.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::u16string dst(r.size + 1, u'#');
    EXPECT_EQ(QALSysStrCpy(dst.data(), r.size, r.src.c_str()), r.result);
    EXPECT_EQ(HexUnits(std::u16string(dst.c_str())), HexUnits(r.dst));
    EXPECT_EQ(dst[r.size], u'#');
  }
  // Refusals return -1 and leave the buffer alone, unlike a cut, which returns 1 and still stores
  // a terminated text.
  VEKUC2Bytes dst[2] = {u'x', u'y'};
  EXPECT_EQ(QALSysStrCpy(dst, 0, u"a"), -1);
  EXPECT_EQ(QALSysStrCpy(dst, 2, static_cast<const VEKUC2Bytes*>(nullptr)), -1);
  EXPECT_EQ(dst[0], u'x');
}

// ---- QALSysStringConvertToUTF8 -----------------------------------------------------------

TEST(QALSysStringConvertToUTF8, NeedsFourBytesPerUnitTable) {
  // The byte strings in the table are UTF-8, so they stand for the intended characters only in a
  // UTF-8 environment.
  ASSERT_TRUE(EnvIsUTF8());
  struct Row {
    const char* what;
    std::string utf8;  // the text
    unsigned int size;
    int result;
  };
  const Row rows[] = {
      {"3 characters need 13 bytes", "abc", 13, 0},
      {"12 are too few", "abc", 12, -1},
      {"e acute and a pair are 3 units", "\xc3\xa9\xf0\x9f\x98\x80", 13, 0},
      {"and 12 bytes are too few for them", "\xc3\xa9\xf0\x9f\x98\x80", 12, -1},
      {"empty text, 1 byte", "", 1, 0},
      {"empty text, no byte", "", 0, -1},
  };
  // The size needed is four bytes per UTF-16 unit and one for the NUL, whatever the text really
  // takes. An e acute and a pair are 1 + 2 units, so 13 bytes are asked for although their UTF-8
  // form has just six.
  for (const Row& r : rows) {
    for (Kind kind : Kinds()) {
      SCOPED_TRACE(std::string(r.what) + ", " + Name(kind));
      const VEKUnicodeString text = Make(kind, r.utf8);
      // The extra byte is a guard. The filling shows that the buffer is cleared, because a '#'
      // left inside the size would fail the comparisons.
      std::string buffer(r.size + 1, '#');
      EXPECT_EQ(QALSysStringConvertToUTF8(buffer.data(), r.size, text), r.result);
      const std::string written = buffer.substr(0, r.size);
      if (r.result == 0) {
        EXPECT_EQ(std::string(buffer.c_str()), r.utf8);
        EXPECT_EQ(written.find_first_not_of('\0', r.utf8.size()), std::string::npos) << "cleared after the text";
      } else {
        // A buffer that is too small is cleared all the same, so its earlier contents are lost
        // when the call fails.
        EXPECT_EQ(written, std::string(r.size, '\0')) << "the buffer stays cleared";
      }
      EXPECT_EQ(buffer[r.size], '#');
    }
  }
  EXPECT_EQ(QALSysStringConvertToUTF8(nullptr, 13, VEKUnicodeString("abc")), -1);
  std::string buffer(8, '#');
  EXPECT_EQ(QALSysStringConvertToUTF8(buffer.data(), 8, Unset()), 0) << "an unset text is empty";
  EXPECT_EQ(buffer, std::string(8, '\0'));
}

// A multibyte text whose UTF-16 view (which gives its length) cannot be made is neither
// written as the empty text nor measured as one: a later view would not fit a small buffer.
TEST(QALSysStringConvertToUTF8, NoMemoryForTheViewIsAFailure) {
  ASSERT_TRUE(EnvIsUTF8());
  // The text has 12 units and needs 49 bytes. If the missing view were measured as an empty text,
  // one byte would seem enough and both sizes would pass the check.
  for (unsigned int size : {32u, 4u}) {
    SCOPED_TRACE(size);
    // Built before the failure is armed. It is held as multibyte text, so the view is still to be
    // made inside the call.
    const VEKUnicodeString text("caf\xc3\xa9 au lait");
    std::string buffer(size + 16, '#');
    vekplat::test::FailNthAllocation(1);
    const int result = QALSysStringConvertToUTF8(buffer.data(), size, text);
    vekplat::test::FailNthAllocation(0);
    EXPECT_EQ(result, -1);
    // The failed call clears exactly the size it was given and leaves the 16 bytes behind it
    // alone.
    EXPECT_EQ(buffer, std::string(size, '\0') + std::string(16, '#'));
  }
}

// ---- ZN functions ------------------------------------------------------------------------

TEST(ZNwstr, ConversionsTable) {
  ASSERT_TRUE(EnvIsUTF8());
  struct Row {
    const char* what;
    std::string narrow;
    std::u16string wide;
  };
  const Row rows[] = {
      {"ASCII", "abc", u"abc"},
      {"empty", "", u""},
      {"two- and three-byte characters", "caf\xc3\xa9 \xe2\x82\xac", u"caf\u00e9 \u20ac"},
      {"a pair", "\xf0\x9f\x98\x80!", u"\U0001F600!"},
  };
  // The counts leave out the NUL and are in units of the target: a pair and '!' count as 3 going
  // to UTF-16 and as 5 going back to UTF-8.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    VEKUC2Bytes* wide = nullptr;
    EXPECT_EQ(ZNstrTowstr(r.narrow.c_str(), wide), r.wide.size());
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(HexUnits(wide), HexUnits(r.wide));
    // The new text arrives through the reference argument and belongs to the caller, who frees it
    // with delete[].
    delete[] wide;
    char* narrow = nullptr;
    EXPECT_EQ(ZNwstrTostr(r.wide.c_str(), narrow), r.narrow.size());
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(std::string(narrow), r.narrow);
    delete[] narrow;
  }
}

TEST(ZNwstr, NullInputsHandOutNothing) {
  // A non-null marker that is never dereferenced. It shows that the function overwrites the output
  // with null and does not leave the caller's old pointer in place.
  VEKUC2Bytes* wide = reinterpret_cast<VEKUC2Bytes*>(1);
  EXPECT_EQ(ZNstrTowstr(nullptr, wide), 0u);
  EXPECT_EQ(wide, nullptr);
  char* narrow = reinterpret_cast<char*>(1);
  EXPECT_EQ(ZNwstrTostr(nullptr, narrow), 0u);
  EXPECT_EQ(narrow, nullptr);
  EXPECT_EQ(ZNwstrdup(nullptr), nullptr);
}

TEST(ZNwstr, AppendLeavesItsInputsTable) {
  ASSERT_TRUE(EnvIsUTF8());
  struct Row {
    const char* what;
    const char16_t* a;
    const char* narrow;    // the narrow b, or null
    const char16_t* wide;  // the wide b, or null
    std::u16string joined;
  };
  const Row rows[] = {
      {"wide ab and narrow cd", u"ab", "cd", nullptr, u"abcd"},
      {"wide ab and wide cd", u"ab", nullptr, u"cd", u"abcd"},
      {"narrow UTF-8 text is converted", u"x", "\xc3\xa9\xf0\x9f\x98\x80", nullptr, u"x\u00e9\U0001F600"},
      {"a null a counts as empty", nullptr, "cd", nullptr, u"cd"},
      {"a null narrow b counts as empty", u"ab", nullptr, nullptr, u"ab"},
      {"empty texts", u"", "", nullptr, u""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::u16string a = r.a ? r.a : u"";
    // This copy is what the function receives, while a stays as the reference for checking that
    // the input was not extended in place.
    std::u16string aCopy = a;
    VEKUC2Bytes* joined = nullptr;
    // The column that is set decides which overload runs. When both are null the narrow one is
    // called, which is how the row with a null narrow b reaches it.
    if (r.wide) {
      const std::u16string b = r.wide;
      joined = ZNwstrappend(r.a ? aCopy.c_str() : nullptr, b.c_str());
      EXPECT_EQ(b, r.wide);
    } else {
      joined = ZNwstrappend(r.a ? aCopy.c_str() : nullptr, r.narrow);
    }
    // The result is a new block even when one side is null or both are empty, so the caller has
    // something to free in every row.
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(HexUnits(joined), HexUnits(r.joined));
    EXPECT_EQ(aCopy, a) << "a is untouched";
    delete[] joined;
  }
  // The casts select the overload with two UTF-16 arguments. Two null inputs give an allocated
  // empty text, unlike ZNwstrdup, which returns null for null.
  VEKUC2Bytes* both = ZNwstrappend(static_cast<const VEKUC2Bytes*>(nullptr), static_cast<const VEKUC2Bytes*>(nullptr));
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(both[0], 0);
  delete[] both;
}

TEST(ZNwstr, DupCopiesWithTheNul) {
  const std::u16string text = u"a\U0001F600\u00e9";
  VEKUC2Bytes* copy = ZNwstrdup(text.c_str());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, text.c_str());
  // Compares one unit more than the text has, five in all, so the terminator is checked along with
  // the a, the pair and the e acute.
  EXPECT_EQ(std::u16string(copy, text.size() + 1), std::u16string(text.c_str(), text.size() + 1));
  delete[] copy;
}
