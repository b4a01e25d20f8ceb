// VEKUnicodeString: construction, copy-on-write, rebuilding from other forms, reading the
// text, comparison and the functions that move representations between strings. Each rule
// that depends on the main view runs for both kinds.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "QALSysNLS.h"
#include "QALSysNLSCore.h"
#include "VEKUnicodeString.h"
#include "platform/base.h"
#include "platform/com.h"
#include "support/TestSupport.h"
#include "text/nls_support.h"
#include "text/unicodestring_support.h"
#include "text/internal/QALSysNLSCoreTestHooks.h"

using namespace ustest;

namespace {


}  // namespace

// ---- construction ---------------------------------------------------------------------

TEST(VEKUnicodeString, DefaultIsTheEmptyRepresentationAndMoveLeavesTheSourceUnset) {
  // Two states without text exist: empty, with a representation and a readable UTF-16 buffer, and
  // unset, which appears further down after the move. IsNull gives 1 for both, so it cannot tell
  // them apart.
  VEKUnicodeString s;
  EXPECT_TRUE(RepOf(s)->IsEmptyRep());
  EXPECT_EQ(s.IsNull(), 1);
  EXPECT_STREQ(s.ConvertToChar(), "");
  ASSERT_NE(s.ConvertToUCChar(), nullptr);
  EXPECT_EQ(s.ConvertToUCChar()[0], u'\0');

  // Move construction takes the representation away: a then gives a null pointer from
  // ConvertToUCChar but still "" from ConvertToChar. Code that reads the UTF-16 text of a
  // moved-from string has to check for null first.
  VEKUnicodeString a("abc");
  VEKUnicodeString b(std::move(a));
  EXPECT_EQ(QAL::GetMainRepEncoding(a), QALStringMainRepUnset);  // NOLINT: moved-from on purpose
  EXPECT_EQ(a.ConvertToUCChar(), nullptr);
  EXPECT_STREQ(a.ConvertToChar(), "");
  EXPECT_EQ(a.GetLengthInChar(), 0);
  EXPECT_EQ(a.IsNull(), 1);
  EXPECT_EQ(Text(b), "abc");
}

TEST(VEKUnicodeString, CharTextBecomesTheMultibyteMainViewUnchanged) {
  // A NUL ends the text even when n reaches beyond it: the five bytes of the fourth row give "ab".
  // An empty result, whether from a null pointer or from n = 0, ends in the empty representation,
  // so a multibyte main view here goes with at least one byte.
  struct Row {
    const char* comment;
    const char* text;
    int n;  // -1: the NUL-terminated constructor
    std::string want;
  } rows[] = {
      {"plain text", "abc", -1, "abc"},
      {"null text", nullptr, -1, ""},
      {"n cuts", "abcdef", 3, "abc"},
      {"NUL before n", "ab\0cd", 5, "ab"},
      {"n zero", "abc", 0, ""},
      {"null with n", nullptr, 4, ""},
      {"bytes are not checked", "\xff\xfe", -1, "\xff\xfe"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    VEKUnicodeString s = row.n < 0 ? VEKUnicodeString(row.text) : VEKUnicodeString(row.text, static_cast<unsigned>(row.n));
    EXPECT_EQ(std::string(s.ConvertToChar(), static_cast<size_t>(s.GetLengthInByte())), row.want);
    if (row.want.empty()) {
      EXPECT_TRUE(RepOf(s)->IsEmptyRep());
    } else {
      EXPECT_EQ(QAL::GetMainRepEncoding(s), QALStringMainRepMBCS);
    }
  }
}

TEST(VEKUnicodeString, CharTextAssignmentRebuildsAndLeavesAnUnsetStringUnset) {
  VEKUnicodeString s("x");
  s = "hello";
  EXPECT_EQ(Text(s), "hello");
  // The source lies inside the buffer that the assignment replaces, so its bytes must be copied
  // before that buffer is released or overwritten: "hello" from offset 1 becomes "ello".
  s = s.ConvertToChar() + 1;  // text that lies in the string's own buffer
  EXPECT_EQ(Text(s), "ello");
  VEKUnicodeString w = FromU16(u"wide");
  // Here the source is a view that belongs to the UTF-16 representation being replaced. The
  // assignment has to read it before letting that representation go, and the main view changes
  // from UTF-16 to multibyte.
  w = w.ConvertToChar();  // the string's own multibyte second view
  EXPECT_EQ(Text(w), "wide");
  EXPECT_EQ(QAL::GetMainRepEncoding(w), QALStringMainRepMBCS);
  s = nullptr;
  EXPECT_TRUE(RepOf(s)->IsEmptyRep());
  // An unset string takes no text: the assignment has no effect and reports no error, and
  // GetMainRepEncoding is the way to notice it.
  VEKUnicodeString u = Unset();
  u = "abc";
  EXPECT_EQ(QAL::GetMainRepEncoding(u), QALStringMainRepUnset);
}

TEST(VEKUnicodeString, RepeatingTextAndCharacters) {
  for (Kind k : Kinds()) {
    SCOPED_TRACE(Name(k));
    EXPECT_EQ(Text(VEKUnicodeString(Make(k, "ab"), 3)), "ababab");
    EXPECT_TRUE(RepOf(VEKUnicodeString(Make(k, "ab"), 0))->IsEmptyRep());
  }
  EXPECT_TRUE(RepOf(VEKUnicodeString(Unset(), 3))->IsEmptyRep());
  EXPECT_EQ(Text(VEKUnicodeString(VEKUnicodeChar('z'), 4)), "zzzz");
  EXPECT_EQ(U16(VEKUnicodeString(VEKUnicodeChar::BuildFromUCChar32(0x1F600), 2)), u"\U0001F600\U0001F600");
  EXPECT_TRUE(RepOf(VEKUnicodeString(VEKUnicodeChar(), 5))->IsEmptyRep());
  // A product beyond the largest length is refused: the empty string, nothing allocated.
  const VEKUnicodeString big(VEKUnicodeChar('a'), 1u << 16);
  // The counter is read after big has been built. 65536 units taken 65536 times, and a pair taken
  // 2^31 times, are both 2^32 units, which a 32-bit product would turn into 0; the equal counter
  // at the end shows that the length is refused before any memory is asked for.
  const long before = vekplat::test::AllocationCount();
  EXPECT_TRUE(RepOf(VEKUnicodeString(big, 1u << 16))->IsEmptyRep());
  EXPECT_TRUE(RepOf(VEKUnicodeString(VEKUnicodeChar::BuildFromUCChar32(0x1F600), 1u << 31))->IsEmptyRep());
  EXPECT_EQ(vekplat::test::AllocationCount(), before);
}

// ---- copies and copy-on-write ----------------------------------------------------------

TEST(VEKUnicodeString, CopySharesBufferUntilWrite) {
  for (Kind k : Kinds()) {
    SCOPED_TRACE(Name(k));
    VEKUnicodeString a = Make(k, "shared");
    VEKUnicodeString b(a);
    EXPECT_EQ(RepOf(a), RepOf(b));
    EXPECT_TRUE(RepOf(a)->IsShared());
    // The copy is just another reference to the same representation. The append gives b its own
    // and drops its count on the shared one, which is why a is no longer shared afterwards.
    b += VEKUnicodeString("!");
    EXPECT_NE(RepOf(a), RepOf(b));
    EXPECT_FALSE(RepOf(a)->IsShared());
    EXPECT_EQ(Text(a), "shared");
    EXPECT_EQ(Text(b), "shared!");
  }
}

TEST(VEKUnicodeString, WritingToACopyNeverChangesTheOriginal) {
  // The write functions capture nothing, so they convert to plain function pointers. A new
  // operation that changes a string belongs in this table: each row starts from a copy that shares
  // its representation with original, the case in which writing in place would reach both.
  struct Row {
    const char* comment;
    void (*write)(VEKUnicodeString&);
  } rows[] = {
      {"append", [](VEKUnicodeString& s) { s += VEKUnicodeString("xyz"); }},
      {"append a character", [](VEKUnicodeString& s) { s += VEKUnicodeChar('q'); }},
      {"append a wide character", [](VEKUnicodeString& s) { s += VEKUnicodeChar::BuildFromUCChar32(0x4E2D); }},
      {"insert", [](VEKUnicodeString& s) { (void)s.Insert(1, VEKUnicodeString("--")); }},
      {"remove", [](VEKUnicodeString& s) { (void)s.Remove(0, 2); }},
      {"replace a range", [](VEKUnicodeString& s) { (void)s.ReplaceSubString(1, 1, VEKUnicodeString("Z")); }},
      {"replace all", [](VEKUnicodeString& s) { (void)s.ReplaceAll(VEKUnicodeString("a"), VEKUnicodeString("")); }},
      {"replace all growing", [](VEKUnicodeString& s) { (void)s.ReplaceAll(VEKUnicodeString("a"), VEKUnicodeString("AAA")); }},
      {"resize longer", [](VEKUnicodeString& s) { (void)s.Resize(20); }},
      {"resize shorter", [](VEKUnicodeString& s) { (void)s.Resize(2); }},
      {"lower", [](VEKUnicodeString& s) { (void)s.ToLower(); }},
      {"upper", [](VEKUnicodeString& s) { (void)s.ToUpper(); }},
      {"rebuild from UTF-16", [](VEKUnicodeString& s) { s.BuildFromUCChar(u"new", 3); }},
      {"rebuild from char text", [](VEKUnicodeString& s) { s = "new"; }},
      {"rebuild from UTF-8", [](VEKUnicodeString& s) { s.BuildFromUTF8("new", 3); }},
      {"isolate", [](VEKUnicodeString& s) { (void)QAL::Isolate(s); }},
      {"pack", [](VEKUnicodeString& s) { (void)QAL::Pack(s); }},
      {"reset", [](VEKUnicodeString& s) { s.Reset(); }},
      {"upper, then lower", [](VEKUnicodeString& s) { (void)s.ToUpper(); (void)s.ToLower(); }},
      {"append itself", [](VEKUnicodeString& s) { s += s; }},
      {"insert itself at 0", [](VEKUnicodeString& s) { (void)s.Insert(0, s); }},
      {"remove everything", [](VEKUnicodeString& s) { (void)s.Remove(0, 6); }},
      {"replace by the first units", [](VEKUnicodeString& s) { (void)s.ReplaceSubString(0, 2, VEKUnicodeString("WXYZ"), 1); }},
      {"replace the first occurrence", [](VEKUnicodeString& s) { (void)s.ReplaceSubString(VEKUnicodeString("b"), VEKUnicodeString("XY")); }},
      {"resize with a pair", [](VEKUnicodeString& s) { (void)s.Resize(10, VEKUnicodeChar::BuildFromUCChar32(0x1F600)); }},
      {"rebuild from UTF-16 with a count", [](VEKUnicodeString& s) { s.BuildFromUTF16(u"new", 3); }},
      {"rebuild from wide text", [](VEKUnicodeString& s) { s.BuildFromWChar(u"new"); }},
      {"rebuild from a BSTR",
       [](VEKUnicodeString& s) {
         BSTR text = vekplat::SysAllocStringLen(u"new", 3);
         s.BuildFromBSTR(text);
         vekplat::SysFreeString(text);
       }},
      {"rebuild from a stream",
       [](VEKUnicodeString& s) {
         std::istringstream in("new\n");
         s.BuildFromStream(in, 0);
       }},
      {"copy assignment", [](VEKUnicodeString& s) { s = VEKUnicodeString("new"); }},
      {"move assignment",
       [](VEKUnicodeString& s) {
         VEKUnicodeString other("new");
         s = std::move(other);
       }},
      {"QAL::Copy onto it", [](VEKUnicodeString& s) { QAL::Copy(s, VEKUnicodeString("new")); }},
      {"QAL::Move onto it",
       [](VEKUnicodeString& s) {
         VEKUnicodeString other("new");
         QAL::Move(s, other);
       }},
      {"QAL::Move from it",
       [](VEKUnicodeString& s) {
         VEKUnicodeString other("new");
         QAL::Move(other, s);
       }},
  };
  for (Kind k : Kinds()) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(Name(k)) + ": " + row.comment);
      const VEKUnicodeString original = Make(k, "abcabc");
      // The main view is remembered as well as the text: packing the copy of a UTF-16 string may
      // make the copy multibyte, while original must stay UTF-16.
      const QALStringMainRepEncoding kind = QAL::GetMainRepEncoding(original);
      VEKUnicodeString copy(original);
      row.write(copy);
      EXPECT_EQ(Text(original), "abcabc");
      EXPECT_EQ(std::string(original.ConvertToChar()), "abcabc");
      EXPECT_EQ(QAL::GetMainRepEncoding(original), kind);
    }
  }
}

TEST(VEKUnicodeString, WritesDropTheSecondViewAndMarkTheHashKeyStale) {
  // Each row must give a text other than "abcabc", or the hash check below could not hold. The
  // lower row therefore appends two 'Q' first, since there is no capital letter in the start text.
  struct Row {
    const char* comment;
    void (*write)(VEKUnicodeString&);
  } rows[] = {
      {"append", [](VEKUnicodeString& s) { s += VEKUnicodeString("x"); }},
      {"append a character", [](VEKUnicodeString& s) { s += VEKUnicodeChar('q'); }},
      {"insert", [](VEKUnicodeString& s) { (void)s.Insert(1, VEKUnicodeString("-")); }},
      {"remove", [](VEKUnicodeString& s) { (void)s.Remove(0, 2); }},
      {"replace a range", [](VEKUnicodeString& s) { (void)s.ReplaceSubString(1, 2, VEKUnicodeString("Z")); }},
      {"replace all, shrinking", [](VEKUnicodeString& s) { (void)s.ReplaceAll(VEKUnicodeString("b"), VEKUnicodeString("")); }},
      {"replace all, same length", [](VEKUnicodeString& s) { (void)s.ReplaceAll(VEKUnicodeString("b"), VEKUnicodeString("B")); }},
      {"resize shorter", [](VEKUnicodeString& s) { (void)s.Resize(3); }},
      {"resize longer", [](VEKUnicodeString& s) { (void)s.Resize(8); }},
      {"upper", [](VEKUnicodeString& s) { (void)s.ToUpper(); }},
      {"lower", [](VEKUnicodeString& s) { (void)s.Resize(8, 'Q'); (void)s.ToLower(); }},
      {"rebuild from UTF-16", [](VEKUnicodeString& s) { s.BuildFromUCChar(u"xy", 2); }},
      {"rebuild from char text", [](VEKUnicodeString& s) { s = "xy"; }},
      {"rebuild from UTF-8", [](VEKUnicodeString& s) { s.BuildFromUTF8("xy", 2); }},
  };
  for (Kind k : Kinds()) {
    int inPlace = 0;
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(Name(k)) + ": " + row.comment);
      VEKUnicodeString s = Make(k, "abcabc");
      // Both views and the hash key of the old text exist before the write.
      (void)s.GetLengthInChar();
      (void)s.GetLengthInByte();
      const unsigned oldKey = RepOf(s)->ComputeHashKey();
      // The old pointer is kept for comparison alone. A write that allocates may free that
      // representation, so it must not be dereferenced after the row has run.
      const Rep* before = RepOf(s);
      row.write(s);
      inPlace += RepOf(s) == before;
      const std::string text = Text(s);
      ASSERT_NE(text, "abcabc");
      EXPECT_EQ(std::string(s.ConvertToChar()), EnvBytes(text));
      EXPECT_EQ(s.GetLengthInByte(), static_cast<int>(EnvBytes(text).size()));
      EXPECT_EQ(s.GetLengthInChar(), static_cast<int>(ToU16(text).size()));
      const unsigned key = RepOf(s)->ComputeHashKey();
      // The key has to equal that of a new UTF-16 string with the same text, whatever the main
      // view of s is; otherwise equal texts would land in different places of a hash table.
      EXPECT_EQ(key, RepOf(FromU16(ToU16(text)))->ComputeHashKey());
      EXPECT_NE(key, oldKey);
    }
    // A write into a new representation cannot show a view left over from the old one, so at least
    // three rows of each kind have to keep their pointer for the test to mean anything.
    EXPECT_GE(inPlace, 3) << Name(k);  // the rows reach the writes in place
  }
}

TEST(VEKUnicodeString, AssignmentCountsTheSourceFirst) {
  VEKUnicodeString a("text");
  VEKUnicodeString b(a);
  // Both sides already share one representation. Releasing the target's reference before counting
  // the source's could free the very block to be taken when the count is 1. Here a and b hold it,
  // so the count stays 2 through both assignments, rises to 3 with c and falls back when c becomes
  // unset.
  a = b;  // same representation through another copy
  EXPECT_EQ(Text(a), "text");
  a = a;  // NOLINT: self-assignment on purpose
  EXPECT_EQ(Text(a), "text");
  EXPECT_EQ(RepOf(a)->GetRefCount(), 2);
  VEKUnicodeString c("other");
  c = a;
  EXPECT_EQ(RepOf(a)->GetRefCount(), 3);
  c = Unset();
  EXPECT_EQ(QAL::GetMainRepEncoding(c), QALStringMainRepUnset);
  EXPECT_EQ(RepOf(a)->GetRefCount(), 2);
}

TEST(VEKUnicodeString, MoveAssignmentSwapsThePointers) {
  // Unlike move construction, which leaves the source unset, move assignment exchanges the
  // pointers: b ends with "left", and that representation lives on until b gives it up.
  VEKUnicodeString a("left");
  VEKUnicodeString b = FromU16(u"right");
  Rep* ra = RepOf(a);
  Rep* rb = RepOf(b);
  a = std::move(b);
  EXPECT_EQ(RepOf(a), rb);
  EXPECT_EQ(RepOf(b), ra);  // NOLINT: moved-from on purpose
  EXPECT_EQ(Text(b), "left");
}

// ---- rebuilding ----------------------------------------------------------------------------

TEST(VEKUnicodeString, BuildFromUCCharResults) {
  // 1 means that text was stored, -1 that the string became empty because of a null source or no
  // units; the previous text is lost in both cases. With n = -1 the NUL ends the text, while a
  // given count includes a NUL inside, so the fourth row keeps three units where char text would
  // be cut.
  struct Row {
    const char* comment;
    const char16_t* units;
    int n;
    int result;
    std::u16string want;
  } rows[] = {
      {"text", u"abc", 3, 1, u"abc"},
      {"up to the NUL", u"abc", -1, 1, u"abc"},
      {"fewer units", u"abcdef", 2, 1, u"ab"},
      {"embedded NUL counts", u"a\0b", 3, 1, std::u16string(u"a\0b", 3)},
      {"zero units", u"abc", 0, -1, u""},
      {"null source", nullptr, 3, -1, u""},
  };
  for (Kind k : Kinds()) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(Name(k)) + ": " + row.comment);
      VEKUnicodeString s = Make(k, "previous");
      EXPECT_EQ(s.BuildFromUCChar(row.units, row.n), row.result);
      EXPECT_EQ(U16(s), row.want);
      if (row.result == 1) {
        EXPECT_TRUE(IsUCS(s));
      } else {
        EXPECT_TRUE(RepOf(s)->IsEmptyRep());
      }
    }
  }
  VEKUnicodeString unset = Unset();
  EXPECT_EQ(unset.BuildFromUCChar(u"abc", 3), -1);
  EXPECT_EQ(QAL::GetMainRepEncoding(unset), QALStringMainRepUnset);
}

TEST(VEKUnicodeString, BuildFromUCCharReusesAnExclusiveRepresentation) {
  VEKUnicodeString s = FromU16(u"0123456789");
  Rep* before = RepOf(s);
  EXPECT_EQ(s.BuildFromUCChar(u"abc", 3), 1);
  EXPECT_EQ(RepOf(s), before);
  EXPECT_EQ(U16(s), u"abc");
  // Source and target overlap in the same buffer: units 1 and 2 of "abc" move to 0 and 1. The copy
  // has to allow for overlap, because an exclusive representation that is large enough is reused.
  s.BuildFromUCChar(s.ConvertToUCChar() + 1, 2);  // from its own text
  EXPECT_EQ(U16(s), u"bc");
}

TEST(VEKUnicodeString, BuildFromUTF16AndWChar) {
  VEKUnicodeString s("old");
  EXPECT_EQ(s.BuildFromUTF16(nullptr, 3), -1);
  EXPECT_TRUE(RepOf(s)->IsEmptyRep());
  s = "old";
  EXPECT_EQ(s.BuildFromUTF16(u"abc", 0), -1);
  EXPECT_TRUE(RepOf(s)->IsEmptyRep());
  // The count is in UTF-16 units, not characters: U+1F600 takes two and x one.
  EXPECT_EQ(s.BuildFromUTF16(u"\U0001F600x", 3), 1);
  EXPECT_EQ(U16(s), u"\U0001F600x");
  EXPECT_EQ(s.BuildFromWChar(u"wide"), 1);
  EXPECT_EQ(U16(s), u"wide");
  EXPECT_EQ(s.BuildFromWChar(nullptr), -1);
  EXPECT_TRUE(RepOf(s)->IsEmptyRep());
}

TEST(VEKUnicodeString, BuildFromUTF8KeepsTheBytesOnlyInAUTF8Environment) {
  VEKUnicodeString s = FromU16(u"previous");
  const std::string bytes = "\u00e9t\u00e9 \U0001F600";
  // 0 means done here, while BuildFromUTF16 reports success with 1. Null text and a zero length
  // also give 0 and empty the string, and an unset string gives 0 although it takes nothing, so
  // the result does not say whether there is text. -1 appears when memory runs out.
  EXPECT_EQ(s.BuildFromUTF8(bytes.data(), static_cast<unsigned>(bytes.size())), 0);
  EXPECT_EQ(U16(s), u"\u00e9t\u00e9 \U0001F600");
  if (EnvIsUTF8()) {
    EXPECT_EQ(QAL::GetMainRepEncoding(s), QALStringMainRepMBCS);
    EXPECT_EQ(std::string(s.ConvertToChar()), bytes);
  } else {
    EXPECT_TRUE(IsUCS(s));  // decoded
  }
  EXPECT_EQ(s.BuildFromUTF8(nullptr, 3), 0);
  EXPECT_TRUE(RepOf(s)->IsEmptyRep());
  s = "x";
  EXPECT_EQ(s.BuildFromUTF8("abc", 0), 0);
  EXPECT_TRUE(RepOf(s)->IsEmptyRep());
  VEKUnicodeString unset = Unset();
  EXPECT_EQ(unset.BuildFromUTF8("abc", 3), 0);
  EXPECT_EQ(QAL::GetMainRepEncoding(unset), QALStringMainRepUnset);
}

TEST(VEKUnicodeString, BSTRRoundTrip) {
  // The length goes with the call since the text has a NUL in the middle; a BSTR carries its own
  // length, which is how all five units survive the round trip.
  BSTR text = vekplat::SysAllocStringLen(u"b\0str", 5);
  ASSERT_NE(text, nullptr);
  VEKUnicodeString s("old");
  EXPECT_EQ(s.BuildFromBSTR(text), 0);
  EXPECT_EQ(U16(s), std::u16string(u"b\0str", 5));
  EXPECT_TRUE(IsUCS(s));
  BSTR back = nullptr;
  // ConvertToBSTR hands over a new BSTR that the caller frees. In the other direction nothing
  // changes hands: text is used again after BuildFromBSTR and freed at the end of the test.
  s.ConvertToBSTR(&back);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(vekplat::SysStringLen(back), 5u);
  EXPECT_EQ(std::u16string(back, 5), std::u16string(u"b\0str", 5));
  vekplat::SysFreeString(back);

  BSTR none = nullptr;
  EXPECT_EQ(s.BuildFromBSTR(none), -1);
  EXPECT_TRUE(RepOf(s)->IsEmptyRep());
  BSTR empty = vekplat::SysAllocStringLen(u"", 0);
  s = "x";
  EXPECT_EQ(s.BuildFromBSTR(empty), 0);
  EXPECT_TRUE(RepOf(s)->IsEmptyRep());
  s.ConvertToBSTR(&back);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(vekplat::SysStringLen(back), 0u);
  EXPECT_EQ(back[0], u'\0');
  vekplat::SysFreeString(back);

  VEKUnicodeString unset = Unset();
  EXPECT_EQ(unset.BuildFromBSTR(text), -1);
  // For an unset string the output pointer is not written at all. It holds text here to make that
  // visible; a caller has to initialize the pointer to be able to tell whether a BSTR came back.
  BSTR untouched = text;
  unset.ConvertToBSTR(&untouched);
  EXPECT_EQ(untouched, text);
  // A multibyte string converts through its UTF-16 view.
  VEKUnicodeString mb("mb a");
  mb.ConvertToBSTR(&back);
  EXPECT_EQ(std::u16string(back, vekplat::SysStringLen(back)), u"mb a");
  vekplat::SysFreeString(back);
  vekplat::SysFreeString(text);
  vekplat::SysFreeString(empty);
}

TEST(VEKUnicodeString, BuildFromStreamReadsOneLine) {
  const std::string longLine(200, 'x');
  // rest pins down where reading stops: the newline is left for the caller. The rows with 79 and
  // 158 characters put it right after a full piece, where a reader that works in pieces could take
  // one character too many or miss the end.
  struct Row {
    const char* comment;
    std::string input;
    int skip;
    std::string want;
    std::string rest;  // what the stream still holds
  } rows[] = {
      // The newline ends the text and stays in the stream.
      {"one line", "abc\ndef", 0, "abc", "\ndef"},
      {"blanks kept without skip", "  ab c\n", 0, "  ab c", "\n"},
      {"skip blanks and newlines", " \t\n  ab c\nx", 1, "ab c", "\nx"},
      {"empty line", "\nnext", 0, "", "\nnext"},
      {"no newline at the end", "last", 0, "last", ""},
      {"empty stream", "", 0, "", ""},
      {"longer than a piece", longLine + "\ntail", 0, longLine, "\ntail"},
      {"exactly one piece", std::string(79, 'y') + "\nz", 0, std::string(79, 'y'), "\nz"},
      {"bytes kept", "\xc3\xa9t\xc3\xa9\n", 0, "\xc3\xa9t\xc3\xa9", "\n"},
      {"only white space, skipped", " \n\t ", 1, "", ""},
      {"skip keeps the line's inner blanks", "\n a b \nc", 1, "a b ", "\nc"},
      {"two pieces and a newline", std::string(158, 'w') + "\n", 0, std::string(158, 'w'), "\n"},
  };
  for (Kind k : Kinds()) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(Name(k)) + ": " + row.comment);
      std::istringstream in(row.input);
      VEKUnicodeString s = Make(k, "previous text");
      s.BuildFromStream(in, row.skip);
      EXPECT_EQ(std::string(s.ConvertToChar(), static_cast<size_t>(s.GetLengthInByte())), row.want);
      if (!row.want.empty()) { EXPECT_EQ(QAL::GetMainRepEncoding(s), QALStringMainRepMBCS); }
      std::string rest;
      // Reading to the end sets the stream's state bits, and std::getline would then deliver
      // nothing; clear() makes it possible to look at what is left. The delimiter '\0' takes
      // newlines along.
      in.clear();
      std::getline(in, rest, '\0');
      EXPECT_EQ(rest, row.rest);
    }
  }
  {
    // A caller drops the newline itself and reads the next line whole.
    std::istringstream lines("line1\nline2\n\nline4");
    VEKUnicodeString s;
    std::vector<std::string> got;
    while (lines.peek() != std::char_traits<char>::eof()) {
      s.BuildFromStream(lines, 0);
      got.emplace_back(s.ConvertToChar());
      // Without this get() the newline would stay at the front, the next call would return an
      // empty line at once and the loop would not end. The empty third line works the same way:
      // one newline is dropped per turn.
      if (lines.peek() == '\n') lines.get();
    }
    EXPECT_EQ(got, (std::vector<std::string>{"line1", "line2", "", "line4"}));
  }
  std::istringstream in("abc\n");
  VEKUnicodeString unset = Unset();
  unset.BuildFromStream(in, 0);
  EXPECT_EQ(QAL::GetMainRepEncoding(unset), QALStringMainRepUnset);
  // An unset string must not consume the line it cannot store, so the read position is still 0.
  EXPECT_EQ(in.tellg(), 0);
}

// ---- reading the text ---------------------------------------------------------------------

TEST(VEKUnicodeString, ConversionsCopyTheViews) {
  for (Kind k : Kinds()) {
    SCOPED_TRACE(Name(k));
    if (Unfit(k, {"a\u00e9\U0001F600"})) continue;
    const VEKUnicodeString s = Make(k, "a\u00e9\U0001F600");
    const std::string env = EnvBytes("a\u00e9\U0001F600");
    // Filling with '#' shows what is written: ConvertToUTF16 stores four units (a, U+00E9 and the
    // pair D83D DE00) and leaves the fifth, whereas ConvertToWChar adds a NUL there, so its buffer
    // needs one unit more than GetLengthInChar says.
    char16_t units[8] = {u'#', u'#', u'#', u'#', u'#', u'#', u'#', u'#'};
    unsigned count = 99;
    s.ConvertToUTF16(units, &count);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(std::u16string(units, 5), u"a\u00e9\U0001F600#");  // no NUL written
    count = 99;
    s.ConvertToUTF16(nullptr, &count);  // the number alone, to size a buffer
    EXPECT_EQ(count, 4u);
    s.ConvertToWChar(units);
    EXPECT_EQ(std::u16string(units, 5), std::u16string(u"a\u00e9\U0001F600\0", 5));
    char bytes[16] = {};
    s.ConvertToUTF8(bytes, &count);
    EXPECT_EQ(std::string(bytes, count), "a\u00e9\U0001F600");
    EXPECT_EQ(s.GetLengthInChar(), 4);
    EXPECT_EQ(s.GetLengthInByte(), static_cast<int>(env.size()));
    EXPECT_EQ(s.IsNull(), 0);
    EXPECT_EQ(std::string(s.ConvertToChar()), env);
    EXPECT_EQ(std::string(s.CastToCharPtr()), env);
  }
  const VEKUnicodeString unset = Unset();
  unsigned count = 99;
  // For an unset string the conversions differ: ConvertToUTF16 and ConvertToUTF8 report 0, the
  // UTF-8 buffer is not touched, and ConvertToWChar still writes its terminator.
  char16_t units[2] = {u'#', u'#'};
  unset.ConvertToUTF16(units, &count);
  EXPECT_EQ(count, 0u);
  count = 99;
  unset.ConvertToUTF16(nullptr, &count);
  EXPECT_EQ(count, 0u);
  count = 99;
  VEKUnicodeString().ConvertToUTF16(nullptr, &count);
  EXPECT_EQ(count, 0u);
  unset.ConvertToWChar(units);
  EXPECT_EQ(units[0], u'\0');
  char bytes[2] = {'#', '#'};
  count = 99;
  unset.ConvertToUTF8(bytes, &count);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(bytes[0], '#');
  EXPECT_EQ(unset.GetLengthInByte(), 0);
  unset.ConvertToWChar(nullptr);  // nothing happens
}

TEST(VEKUnicodeString, ConvertToUTF8StaysWithinThreeBytesPerUnit) {
  // Char text is taken unchecked; a UTF-8 sequence cut short has no unit in the UTF-16 view,
  // so copying the bytes would pass the room the caller was asked to give.
  struct Row {
    const char* comment;
    std::string bytes;
    std::string utf8Want;  // in a UTF-8 environment
  } rows[] = {
      {"well-formed text is copied", "a\u00e9\U0001F600", "a\u00e9\U0001F600"},
      {"ill-formed bytes that fit are copied", "a\x80\x80\x80" "b", "a\x80\x80\x80" "b"},
      {"a sequence cut short that fits", "ab\xe2\x82", "ab\xe2\x82"},
      {"a four-byte sequence cut short after one unit", "a\xf0\x9f\x98", "a"},
      {"only a sequence cut short", "\xf0\x9f\x98", ""},
      {"continuation bytes alone", "\x80\x80\x80", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    const VEKUnicodeString s(row.bytes.c_str());
    // Callers size the buffer as three bytes per UTF-16 unit. "a" with a cut four-byte sequence
    // has one unit and four bytes, more than the room of 3, so in UTF-8 just "a" comes out; "ab"
    // with a cut sequence has two units, room 6, and its four bytes are copied. The eight '#'
    // behind the room catch a write beyond it.
    const size_t room = 3 * static_cast<size_t>(s.GetLengthInChar());
    std::string buffer(room + 8, '#');
    unsigned count = 99;
    s.ConvertToUTF8(buffer.data(), &count);
    EXPECT_LE(count, room);
    EXPECT_EQ(buffer.substr(room), std::string(8, '#'));
    if (EnvIsUTF8()) {
      EXPECT_EQ(buffer.substr(0, count), row.utf8Want);
    } else {
      EXPECT_EQ(buffer.substr(0, count), Text(s));  // converted from the UTF-16 view
    }
  }
}

TEST(VEKUnicodeString, IndexGivesCharactersAtUTF16Positions) {
  for (Kind k : Kinds()) {
    SCOPED_TRACE(Name(k));
    if (Unfit(k, {"a\U0001F600b"})) continue;
    const VEKUnicodeString s = Make(k, "a\U0001F600b");
    EXPECT_EQ(s[0u], VEKUnicodeChar('a'));
    // The index counts UTF-16 units, yet it yields whole characters: position 1 gives all of
    // U+1F600 and position 2 its low half again. A loop over characters must therefore advance by
    // two after a code above U+FFFF.
    EXPECT_EQ(s[1u], VEKUnicodeChar::BuildFromUCChar32(0x1F600));
    EXPECT_EQ(s[2u].ConvertToUC2Bytes(), 0xDE00);  // the low half on its own
    EXPECT_EQ(s[3u], VEKUnicodeChar('b'));
    EXPECT_EQ(s[4u], VEKUnicodeChar());
    EXPECT_EQ(s[5u], VEKUnicodeChar());
    // The largest index is a case of its own, because index + 1 wraps to 0 and a bounds check
    // written that way would let it pass. Out of range the result is the character 0.
    EXPECT_EQ(s[UINT_MAX], VEKUnicodeChar());
  }
  EXPECT_EQ(Unset()[0u], VEKUnicodeChar());
}

TEST(VEKUnicodeString, ModeAndEncodingValues) {
  static_assert(VEKUnicodeString::VEKStripLeading == 1 && VEKUnicodeString::VEKStripTrailing == 2 &&
                VEKUnicodeString::VEKStripBoth == 3 && VEKUnicodeString::VEKStripAll == 4);
  static_assert(VEKSearchForward == 1 && VEKSearchBackward == 2);
  static_assert(QALStringMainRepUnset == 0 && QALStringMainRepMBCS == 1 && QALStringMainRepUCS == 2);
  EXPECT_EQ(QAL::GetMainRepEncoding(Unset()), 0);
  EXPECT_EQ(QAL::GetMainRepEncoding(VEKUnicodeString("a")), 1);
  EXPECT_EQ(QAL::GetMainRepEncoding(FromU16(u"a")), 2);
}

TEST(VEKUnicodeString, ClassIdIsAllZero) {
  const GUID& id = VEKUnicodeString::ClassId();
  EXPECT_EQ(id, (GUID{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}));
}

// ---- comparison ---------------------------------------------------------------------------

TEST(VEKUnicodeString, CompareGivesTwoForIdenticalOneForCaseOnly) {
  // The result is a degree of equality and not an order: 2 for the same text, 1 for a difference
  // in letter case alone, 0 otherwise. Used as a condition it is true for "abc" and "ABC", so an
  // exact match has to be tested with == 2.
  struct Row {
    const char* comment;
    std::string a, b;
    int want;
  } rows[] = {
      {"case only", "abc", "ABC", 1},
      {"different", "abc", "abd", 0},
      {"identical", "abc", "abc", 2},
      {"different lengths", "abc", "ab", 0},
      {"empty texts", "", "", 2},
      {"case and difference", "aBc", "AbD", 0},
      {"non-ASCII identical", "\u00e9\U0001F600", "\u00e9\U0001F600", 2},
  };
  for (Kind ka : Kinds()) {
    for (Kind kb : Kinds()) {
      for (const Row& row : rows) {
        SCOPED_TRACE(std::string(Name(ka)) + " vs " + Name(kb) + ": " + row.comment);
        if (Unfit(ka, {row.a}) || Unfit(kb, {row.b})) continue;
        EXPECT_EQ(Make(ka, row.a).Compare(Make(kb, row.b)), row.want);
      }
    }
  }
  const VEKUnicodeString s("abc");
  const VEKUnicodeString copy(s);
  EXPECT_EQ(s.Compare(copy), 2);
  EXPECT_EQ(Unset().Compare(Unset()), 2);
  EXPECT_EQ(s.Compare(Unset()), 0);
  EXPECT_EQ(Unset().Compare(s), 0);
}

TEST(VEKUnicodeString, CompareOfDoubleByteTextGivesTwoOnlyForEqualBytes) {
  // Page 932 maps some characters from two byte pairs: such texts are equal characters
  // but different bytes, so they are not identical (2) and differ in no letter case (1).
  vek::test::SetNLSEnvironment("932", nullptr);
  // The trail byte row guards against folding case byte by byte: 0x41 and 0x61 are letters in
  // ASCII, but after the lead byte 0x83 they belong to two different characters, so the answer is
  // 0 and not 1.
  struct Row {
    const char* comment;
    std::string a, b;
    int want;
  } rows[] = {
      {"Roman numeral one from 8754 and FA4A", "\x87\x54", "\xFA\x4A", 0},
      {"a Han character from ED40 and FA5C", "\xED\x40", "\xFA\x5C", 0},
      {"approximately-equal sign from 8790 and 81E0", "x\x87\x90", "x\x81\xE0", 0},
      {"equal bytes", "\x87\x54z", "\x87\x54z", 2},
      {"trail bytes A and a are different katakana", "\x83\x41", "\x83\x61", 0},
      {"ASCII letter case", "ab\x82\xA0", "AB\x82\xA0", 1},
      {"case and a second encoding", "a\x87\x54", "A\xFA\x4A", 0},
      {"different byte lengths", "\x82\xA0", "\x82\xA0" "a", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    const VEKUnicodeString a(row.a.c_str());
    const VEKUnicodeString b(row.b.c_str());
    EXPECT_EQ(a.Compare(b), row.want);
    EXPECT_EQ(b.Compare(a), row.want);
    EXPECT_EQ(a == b, row.a == row.b);
  }
}

TEST(VEKUnicodeString, EqualityComparesTheTextInEitherForm) {
  for (Kind ka : Kinds()) {
    for (Kind kb : Kinds()) {
      SCOPED_TRACE(std::string(Name(ka)) + " vs " + Name(kb));
      if (!Unfit(ka, {"\u00e9t\u00e9"}) && !Unfit(kb, {"\u00e9t\u00e9"})) {
        EXPECT_TRUE(Make(ka, "\u00e9t\u00e9") == Make(kb, "\u00e9t\u00e9")); }
      EXPECT_TRUE(Make(ka, "abc") != Make(kb, "ABC"));
      EXPECT_TRUE(Make(ka, "") == Make(kb, ""));
    }
    SCOPED_TRACE(Name(ka));
    if (!Unfit(ka, {"\u00e9"})) { EXPECT_TRUE(Make(ka, "\u00e9") == EnvBytes("\u00e9").c_str()); }
    EXPECT_TRUE(Make(ka, "abc") != "abd");
    EXPECT_TRUE(Make(ka, "") == static_cast<const char*>(nullptr));
    EXPECT_FALSE(Make(ka, "a") == static_cast<const char*>(nullptr));
  }
  EXPECT_TRUE(Unset() == Unset());
  EXPECT_FALSE(Unset() == VEKUnicodeString("a"));
  EXPECT_TRUE(Unset() == "");
}

TEST(VEKUnicodeString, SortCompareInCodeOrder) {
  struct Row {
    const char* comment;
    std::string a, b;
    int want;
  } rows[] = {
      {"less", "abc", "abd", -1},
      {"greater", "b", "abc", 1},
      {"equal", "abc", "abc", 0},
      {"prefix is less", "ab", "abc", -1},
      {"empty is less", "", "a", -1},
      {"upper case first", "B", "a", -1},
  };
  for (Kind ka : Kinds()) {
    for (Kind kb : Kinds()) {
      for (const Row& row : rows) {
        SCOPED_TRACE(std::string(Name(ka)) + " vs " + Name(kb) + ": " + row.comment);
        EXPECT_EQ(Make(ka, row.a).SortCompare(Make(kb, row.b)), row.want);
        EXPECT_EQ(Make(ka, row.a) < Make(kb, row.b), row.want < 0);
        EXPECT_EQ(Make(ka, row.a) <= Make(kb, row.b), row.want <= 0);
        EXPECT_EQ(Make(ka, row.a) > Make(kb, row.b), row.want > 0);
        EXPECT_EQ(Make(ka, row.a) >= Make(kb, row.b), row.want >= 0);
      }
    }
  }
  // Two multibyte main views compare bytes; anything else UTF-16 units: in UTF-8 U+FF21 is
  // EF BC A1, U+1F600 is F0 9F 98 80 (bytes: less) and D83D DE00 (units: greater).
  const std::string wideA = "\uFF21";
  const std::string smile = "\U0001F600";
  if (EnvIsUTF8()) {
    // The order of these two texts depends on their main views, so data to be sorted or searched
    // in this order needs one kind of main view throughout.
    EXPECT_EQ(Make(Kind::kMBCS, wideA).SortCompare(Make(Kind::kMBCS, smile)), -1);
    EXPECT_EQ(Make(Kind::kUCS, wideA).SortCompare(Make(Kind::kMBCS, smile)), 1);
    EXPECT_EQ(Make(Kind::kMBCS, wideA).SortCompare(Make(Kind::kUCS, smile)), 1);
  }
  // An unset left side is less than everything; an unset right side counts as empty.
  EXPECT_EQ(Unset().SortCompare(VEKUnicodeString("")), -1);
  // Swapping the operands does not simply turn the sign when one is unset: unset against empty
  // gives -1, while empty against unset gives 0.
  EXPECT_TRUE(Unset() < Unset());
  EXPECT_TRUE(Unset() < VEKUnicodeString("a"));
  EXPECT_FALSE(Unset() > VEKUnicodeString(""));
  EXPECT_EQ(VEKUnicodeString("a").SortCompare(Unset()), 1);
  EXPECT_EQ(VEKUnicodeString("").SortCompare(Unset()), 0);
}

TEST(VEKUnicodeString, SortCompareInLocaleOrderIgnoresWidth) {
  struct Row {
    const char* comment;
    const char* language;  // applied through the language core
    const char* llCC;
    std::string a, b;
    int want;
  } rows[] = {
      {"case is not first", "English", "en_US", "a", "B", -1},
      {"accents after letters", "English", "en_US", "\u00e4", "z", -1},
      {"Swedish puts a-umlaut after z", "Swedish", "sv_SE", "\u00e4", "z", 1},
      {"full-width equals half-width", "English", "en_US", "\uFF41\uFF42", "ab", 0},
      {"half-width katakana", "Japanese", "ja_JP", "\uFF76", "\u30AB", 0},
      {"width folded, then ordered", "English", "en_US", "\uFF41", "b", -1},
      {"equal", "English", "en_US", "abc", "abc", 0},
  };
  (void)EnvIsUTF8();  // the environment code page is chosen before the language changes
  for (Kind ka : Kinds()) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(Name(ka)) + ": " + row.comment);
      if (Unfit(ka, {row.a, row.b})) continue;
      // The language is global state left over from the row before, so it is set again for each
      // row; a-umlaut sorts before z in English and after it in Swedish.
      vektest::ApplyLanguage(row.language, row.llCC);
      EXPECT_EQ(Make(ka, row.a).SortCompare(Make(Kind::kUCS, row.b), 1), row.want);
      EXPECT_EQ(Make(ka, row.b).SortCompare(Make(ka, row.a), 1), -row.want);
    }
  }
  // Mode bit 0 clear: code order.
  EXPECT_EQ(VEKUnicodeString("a").SortCompare(VEKUnicodeString("B"), 2), 1);
}

TEST(VEKUnicodeString, CompareUnicodeStringsFunctions) {
  const VEKUnicodeString a("apple");
  const VEKUnicodeString b = FromU16(u"banana");
  EXPECT_EQ(QALSysCompareUnicodeStrings(a, a), 0);
  EXPECT_EQ(QALSysCompareUnicodeStrings(a, VEKUnicodeString(a)), 0);
  EXPECT_EQ(QALSysCompareUnicodeStrings(a, FromU16(u"apple")), 0);
  EXPECT_EQ(QALSysCompareUnicodeStrings(a, b), -1);
  EXPECT_EQ(QALSysCompareUnicodeStrings(b, a), 1);
  EXPECT_EQ(QALSysCompareUnicodeStrings(a, VEKUnicodeString("Apple")), 1);
  EXPECT_EQ(QALSysCmpUnicodeStrings(nullptr, nullptr), 0);
  // One null pointer gives 1 on either side. That says the two differ and nothing about their
  // order, so null pointers do not sort to one end.
  EXPECT_EQ(QALSysCmpUnicodeStrings(&a, nullptr), 1);
  EXPECT_EQ(QALSysCmpUnicodeStrings(nullptr, &a), 1);
  EXPECT_EQ(QALSysCmpUnicodeStrings(&a, &b), -1);
  EXPECT_EQ(QALSysCmpUnicodeStrings(&b, &a), 1);
}

TEST(VEKUnicodeString, StrCollateUsesTheCRuntimeLocale) {
  // In the "C" locale the runtime collates by code point.
  EXPECT_LT(QAL::StrCollate(VEKUnicodeString("B"), FromU16(u"a")), 0);
  // Comparing UTF-16 units would give the opposite sign, since the first unit of U+1F600 is 0xD83D
  // and lies below 0xFF21; the whole code 0x1F600 lies above.
  EXPECT_GT(QAL::StrCollate(FromU16(u"\U0001F600"), FromU16(u"\uFF21")), 0);
  EXPECT_EQ(QAL::StrCollate(VEKUnicodeString("same"), FromU16(u"same")), 0);
  EXPECT_LT(QAL::StrCollate(Unset(), VEKUnicodeString("a")), 0);
}

// ---- representations between strings --------------------------------------------------

TEST(VEKUnicodeString, CopyMoveIsolatePack) {
  VEKUnicodeString source("abc");
  VEKUnicodeString target = FromU16(u"old");
  QAL::Copy(target, source);
  EXPECT_EQ(RepOf(target), RepOf(source));
  EXPECT_EQ(RepOf(source)->GetRefCount(), 2);
  QAL::Copy(target, target);
  EXPECT_EQ(RepOf(source)->GetRefCount(), 2);
  QAL::Copy(target, Unset());
  EXPECT_EQ(QAL::GetMainRepEncoding(target), QALStringMainRepUnset);

  // QAL::Move leaves the source empty and therefore usable, in contrast to move construction
  // (unset) and move assignment (exchanged). Moving onto itself has to be recognized, since
  // emptying the source would empty the target. An unset source makes the target unset too.
  QAL::Move(target, source);
  EXPECT_EQ(Text(target), "abc");
  EXPECT_TRUE(RepOf(source)->IsEmptyRep());  // left empty, not unset
  EXPECT_EQ(RepOf(target)->GetRefCount(), 1);
  QAL::Move(target, target);
  EXPECT_EQ(Text(target), "abc");
  VEKUnicodeString unset = Unset();
  QAL::Move(target, unset);
  EXPECT_EQ(QAL::GetMainRepEncoding(target), QALStringMainRepUnset);
  EXPECT_EQ(QAL::GetMainRepEncoding(unset), QALStringMainRepUnset);

  VEKUnicodeString a = FromU16(u"abc");
  VEKUnicodeString b(a);
  // Isolate gives b a representation of its own before any write and without changing the text. An
  // unset string has none to separate and gives E_FAIL.
  EXPECT_EQ(QAL::Isolate(b), S_OK);
  EXPECT_NE(RepOf(a), RepOf(b));
  EXPECT_EQ(U16(b), u"abc");
  EXPECT_EQ(QAL::Isolate(unset), E_FAIL);

  EXPECT_EQ(QAL::GetMainRepEncoding(a), QALStringMainRepUCS);
  // Pack reports 1 when it turned the main view from UTF-16 into multibyte, and 0 in the cases
  // that follow: text already multibyte, an accented letter, an unset string.
  EXPECT_EQ(QAL::Pack(a), 1);
  EXPECT_EQ(QAL::GetMainRepEncoding(a), QALStringMainRepMBCS);
  EXPECT_EQ(QAL::Pack(a), 0);
  VEKUnicodeString accented = FromU16(u"\u00e9");
  EXPECT_EQ(QAL::Pack(accented), 0);
  EXPECT_EQ(QAL::Pack(unset), 0);
}

// ---- failures ----------------------------------------------------------------------------

TEST(VEKUnicodeString, AFailedRebuildKeepsTheOldText) {
  for (Kind k : Kinds()) {
    SCOPED_TRACE(Name(k));
    VEKUnicodeString s = Make(k, "keep me");
    // The second reference, along with s itself, keeps the representation shared, so each step on
    // a copy has to allocate instead of writing in place.
    const VEKUnicodeString shared(s);
    (void)s.GetLengthInChar();
    (void)s.GetLengthInByte();  // both views built, so only the new block can fail
    const std::string longer(100, 'z');
    // The steps report the lack of memory in two ways: E_OUTOFMEMORY or, from the two BuildFrom
    // functions, -1. run turns both into one bool.
    struct Step {
      const char* comment;
      bool (*run)(VEKUnicodeString&, const std::string&);
    } steps[] = {
        {"append", [](VEKUnicodeString& v, const std::string& t) { return v.Append(VEKUnicodeString(t.c_str())) == E_OUTOFMEMORY; }},
        {"BuildFromUCChar", [](VEKUnicodeString& v, const std::string& t) { return v.BuildFromUCChar(ToU16(t).c_str(), -1) == -1; }},
        {"BuildFromUTF8", [](VEKUnicodeString& v, const std::string& t) { return v.BuildFromUTF8(t.data(), static_cast<unsigned>(t.size())) == -1; }},
        {"ReplaceSubString", [](VEKUnicodeString& v, const std::string& t) { return v.ReplaceSubString(0, 1, VEKUnicodeString(t.c_str())) == E_OUTOFMEMORY; }},
        {"ReplaceAll", [](VEKUnicodeString& v, const std::string& t) { return v.ReplaceAll(VEKUnicodeString("e"), VEKUnicodeString(t.c_str())) == E_OUTOFMEMORY; }},
        {"Resize", [](VEKUnicodeString& v, const std::string&) { return v.Resize(200) == E_OUTOFMEMORY; }},
        {"ToUpper", [](VEKUnicodeString& v, const std::string&) { return v.ToUpper() == E_OUTOFMEMORY; }},
        {"Isolate", [](VEKUnicodeString& v, const std::string&) { return QAL::Isolate(v) == E_OUTOFMEMORY; }},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.comment);
      // The step's own temporaries come first: fail the first, second, ... allocation
      // until the step reports the failure of its rebuild.
      bool reported = false;
      for (long n = 1; n <= 4 && !reported; ++n) {
        // Each attempt gets a fresh copy, because a step whose own rebuild did not fail may have
        // succeeded and changed the last one.
        VEKUnicodeString copy(s);
        vekplat::test::FailNthAllocation(n);
        reported = step.run(copy, longer);
        // The failure is switched off before the checks, which may allocate themselves. s is
        // compared after every attempt; copy only after a reported failure, when it must still
        // have the old text.
        vekplat::test::FailNthAllocation(0);
        EXPECT_EQ(Text(s), "keep me");
        if (reported) { EXPECT_EQ(Text(copy), "keep me"); }
      }
      EXPECT_TRUE(reported);
    }
  }
}

// ---- UTF-8 output ------------------------------------------------------------------------

// Outside UTF-8 the UTF-8 form is written from the UTF-16 view, which sizes the buffer: a
// view that cannot be made writes nothing (a later view would not fit a buffer sized 0).
TEST(VEKUnicodeString, GetStringAsWithoutMemoryForTheViewWritesNothing) {
  const VEKUnicodeString s("cafe au lait");
  const char* bytes = nullptr;
  unsigned length = 99;
  const bool utf8 = EnvIsUTF8();  // the environment converter exists before the failure
  vekplat::test::FailNthAllocation(1);
  // The result says whether bytes is a new block that the caller must release with delete[]. When
  // the view cannot be made it is false with length 0 and an empty text, so a caller can write the
  // result without a special case.
  const bool owned = QAL::internal::_GetStringAs(bytes, length, s);
  vekplat::test::FailNthAllocation(0);
  if (utf8) {
    EXPECT_FALSE(owned) << "the multibyte text is UTF-8 already";
    EXPECT_EQ(std::string(bytes, length), "cafe au lait");
  } else {
    EXPECT_FALSE(owned);
    EXPECT_EQ(length, 0u);
    EXPECT_STREQ(bytes, "");
  }
  if (owned) delete[] bytes;
}

TEST(VEKUnicodeString, StreamInsertUTF8WritesTheUTF8Form) {
  for (Kind k : Kinds()) {
    SCOPED_TRACE(Name(k));
    if (Unfit(k, {"a\u00e9\U0001F600"})) continue;
    std::ostringstream out;
    QAL::UCS::internal::StreamInsertUTF8(out, Make(k, "a\u00e9\U0001F600"));
    EXPECT_EQ(out.str(), std::string("a\u00e9\U0001F600"));
  }
  std::ostringstream nul;
  // The count 3 keeps the NUL in the middle; the output is 1 + 1 + 3 = 5 bytes, written by length
  // and not up to a terminator.
  QAL::UCS::internal::StreamInsertUTF8(nul, FromU16(std::u16string(u"a\0\u20ac", 3)));
  EXPECT_EQ(nul.str(), std::string("a\0\xe2\x82\xac", 5));  // an embedded NUL is written too
  std::ostringstream out;
  QAL::UCS::internal::StreamInsertUTF8(out, VEKUnicodeChar::BuildFromUCChar32(0x20AC));
  QAL::UCS::internal::StreamInsertUTF8(out, VEKUnicodeChar('z'));
  EXPECT_EQ(out.str(), "\xe2\x82\xacz");
  const char* bytes = nullptr;
  unsigned length = 0;
  const VEKUnicodeString s("own bytes");
  if (EnvIsUTF8()) {
    EXPECT_FALSE(QAL::internal::_GetStringAs(bytes, length, s));
    // In UTF-8 bytes is the string's own buffer, so it must not be released and is valid no longer
    // than s keeps its text.
    EXPECT_EQ(bytes, s.ConvertToChar());
  } else {
    // A fatal assertion is needed here: if nothing was handed over, the delete[] below would be
    // applied to memory the caller does not own.
    ASSERT_TRUE(QAL::internal::_GetStringAs(bytes, length, s));  // a UTF-8 copy to release
    EXPECT_STREQ(bytes, "own bytes");
    delete[] bytes;
  }
  EXPECT_EQ(length, 9u);
}

TEST(VEKUnicodeString, CopiesInSeveralThreadsReadAndWriteIndependently) {
  for (Kind k : Kinds()) {
    SCOPED_TRACE(Name(k));
    const VEKUnicodeString shared = Make(k, "Shared text, read by every thread");
    // Each worker has its own counter, so counting needs no lock; the values are read after
    // join(), which also makes them visible to this thread.
    int failures[4] = {};
    auto work = [&shared](int* failed) {
      for (int i = 0; i < 200; ++i) {
        // The copy raises the count of one representation from four threads at once, and the
        // append detaches it. From there on each thread works on its own text: upper case first,
        // then E to 3, which gives the expected line.
        VEKUnicodeString mine(shared);
        // Views and searches of the shared representation are built concurrently.
        if (mine.GetLengthInChar() != 33 || mine.SearchSubString(VEKUnicodeString("read"), 0, VEKSearchForward) != 13 ||
            mine.Compare(shared) != 2)
          ++*failed;
        mine += VEKUnicodeString("!");
        (void)mine.ToUpper();
        (void)mine.ReplaceAll(VEKUnicodeString("E"), VEKUnicodeString("3"));
        if (Text(mine) != "SHAR3D T3XT, R3AD BY 3V3RY THR3AD!") ++*failed;
      }
    };
    std::thread threads[3] = {std::thread(work, &failures[0]), std::thread(work, &failures[1]),
                              std::thread(work, &failures[2])};
    work(&failures[3]);
    for (std::thread& t : threads) t.join();
    for (int f : failures) EXPECT_EQ(f, 0);
    EXPECT_EQ(Text(shared), "Shared text, read by every thread");
  }
}
