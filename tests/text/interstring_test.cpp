// The shared string representation: sizes, counting, views, hash key, write preparation
// and copies. Block sizes and capacities are the literal figures of the 30-byte header
// (64-bit pointer): a request of header + units + NUL rounded up to a multiple of 8.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QALStringPool.h"
#include "QALSysCodePage.h"
#include "QALSysNLSCore.h"
#include "QALSysUCAlgorithm.h"
#include "VEKInterUnicodeString.h"
#include "platform/base.h"
#include "support/TestSupport.h"
#include "text/internal/QALStringPoolTestHooks.h"
#include "text/internal/QALSysNLSCoreTestHooks.h"
#include "support/TextFixtures.h"

namespace {

using vektest::Hex;
using vektest::MakeMBCS;
using vektest::MakeUCS;

using Rep = VEKInterUnicodeString;

size_t Header() { return Rep::GetRealSizeof(); }

// Owns one count of a representation for the test's scope.
struct Held {
  Rep* rep = nullptr;
  explicit Held(Rep* r = nullptr) : rep(r) {}
  ~Held() {
    if (rep) rep->Release();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  Rep* operator->() const { return rep; }
  void Reset(Rep* r) { rep = r; }
};

std::string MainMBCS(Rep* rep) { return std::string(rep->_GetMBCSMain(), rep->GetMBCSLength()); }
std::u16string MainUCS(Rep* rep) { return std::u16string(rep->_GetUCSMain(), rep->GetUCSLength()); }

// Runs op on a fresh representation from make() with its n-th allocation failing, for
// n = 1, 2, ... until op needs fewer than n allocations; check(rep, result, failed) judges
// each run. Returns the number of runs in which an allocation failed.
template <class Make, class Op, class Check>
int EachAllocationFailing(Make make, Op op, Check check) {
  for (long n = 1; n < 30; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    Held rep(make());
    const long before = vekplat::test::AllocationCount();
    vekplat::test::FailNthAllocation(n);
    const auto result = op(rep.rep);
    vekplat::test::FailNthAllocation(0);
    const bool failed = vekplat::test::AllocationCount() - before >= n;
    check(rep.rep, result, failed);
    if (!failed) return static_cast<int>(n - 1);
  }
  ADD_FAILURE() << "an allocation still failed in the 29th run";
  return 29;
}

// Creates the environment converter, so that a failing allocation hits the string code.
void WarmUpConverter() {
  Held ucs(MakeUCS(u"x"));
  Held mbcs(MakeMBCS("x"));
  ucs->ConvertToChar();
  mbcs->ConvertToUCChar();
}

}  // namespace

TEST(VEKInterUnicodeString, HeaderHoldsPointerAndFiveWordsAndFlags) {
  EXPECT_EQ(Header(), sizeof(void*) + 5 * sizeof(int32_t) + sizeof(uint16_t));
  Held rep(MakeMBCS("x"));
  EXPECT_EQ(static_cast<char*>(rep->_GetBuffer()), reinterpret_cast<char*>(rep.rep) + Header());
  EXPECT_EQ(Rep::_FromBuffer(rep->_GetBuffer()), rep.rep);
}

TEST(VEKInterUnicodeString, NewRepSizesFollowTheHeaderSize) {
  EXPECT_EQ(Header(), 30u);
  struct Row {
    const char* what;
    bool ucs;
    int n;
    int block;     // bytes
    int capacity;  // units
  } rows[] = {
      {"one byte", false, 1, 32, 2},
      {"abc", false, 3, 40, 10},
      {"block of exactly 40 bytes", false, 9, 40, 10},
      {"largest pooled multibyte block", false, 65, 96, 66},
      {"first heap-sized multibyte block", false, 66, 104, 74},
      {"one unit", true, 1, 40, 5},
      {"ten units", true, 10, 56, 13},
      {"largest pooled UTF-16 block", true, 32, 96, 33},
      {"first heap-sized UTF-16 block", true, 33, 104, 37},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Held rep(row.ucs ? Rep::NewUCSRep(row.n) : Rep::NewMBCSRep(row.n));
    ASSERT_NE(rep.rep, nullptr);
    EXPECT_EQ(rep->IsUnicode(), row.ucs);
    EXPECT_EQ(rep->IsUC2View(), row.ucs);
    EXPECT_EQ(rep->GetCapacity(), row.capacity);
    EXPECT_EQ(30 + (row.ucs ? 2 : 1) * rep->GetCapacity(), row.block);
    EXPECT_EQ(rep->GetMainLength(), row.n);
    EXPECT_EQ(row.ucs ? rep->GetMBCSLength() : rep->GetUCSLength(), 0);
    EXPECT_TRUE(rep->IsHashKeyStale());
    EXPECT_FALSE(rep->HasSecondView());
    EXPECT_EQ(rep->GetRefCount(), 1);
    if (row.ucs)
      EXPECT_EQ(rep->_GetUCSMain()[row.n], u'\0');
    else
      EXPECT_EQ(rep->_GetMBCSMain()[row.n], '\0');
  }
}

TEST(VEKInterUnicodeString, NewRepBelowOneIsTheEmptyRepresentation) {
  for (int n : {0, -1, -1000}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Rep::NewMBCSRep(n), Rep::GetEmptyString());
    EXPECT_EQ(Rep::NewUCSRep(n), Rep::GetEmptyString());
  }
}

TEST(VEKInterUnicodeString, NewRepWithoutMemoryIsNull) {
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(Rep::NewMBCSRep(3), nullptr);
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(Rep::NewUCSRep(3), nullptr);
  vekplat::test::FailNthAllocation(0);
  const long before = vekplat::test::AllocationCount();
  EXPECT_EQ(Rep::NewMBCSRep(Rep::kMaxLength + 1), nullptr);  // beyond the length limit
  EXPECT_EQ(vekplat::test::AllocationCount(), before);
}

TEST(VEKInterUnicodeString, ConstructorSetsCapacityCountOneAndNothingElse) {
  alignas(8) unsigned char block[64];
  Rep* rep = ::new (block) Rep(17u);
  EXPECT_EQ(rep->GetCapacity(), 17);
  EXPECT_EQ(rep->GetRefCount(), 1);
  EXPECT_EQ(rep->GetUCSLength(), 0);
  EXPECT_EQ(rep->GetMBCSLength(), 0);
  EXPECT_FALSE(rep->IsUnicode());
  EXPECT_FALSE(rep->IsHashKeyStale());
  EXPECT_FALSE(rep->HasSecondView());
}

TEST(VEKInterUnicodeString, EmptyRepresentationIsNeverCountedOrFreed) {
  Rep* empty = Rep::GetEmptyString();
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->IsEmptyRep());
  EXPECT_EQ(empty->AddRef(), 1);
  EXPECT_EQ(empty->AddRef(), 1);
  EXPECT_EQ(empty->Release(), -1);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(empty->Release(), -1);
  EXPECT_EQ(empty->GetRefCount(), 1);
  EXPECT_FALSE(empty->IsShared());
  EXPECT_FALSE(empty->IsUnicode());
  EXPECT_EQ(empty->GetCapacity(), 0);
  EXPECT_EQ(empty->GetMainLength(), 0);
  EXPECT_STREQ(empty->ConvertToChar(), "");
  EXPECT_EQ(empty->ConvertToUCChar()[0], u'\0');
  EXPECT_EQ(empty->GetLengthInChar(), 0);
  EXPECT_EQ(empty->GetLengthInByte(), 0);
  EXPECT_EQ(empty->ComputeHashKey(), 0u);
  empty->SetHashKeyComputationNeeded();
  EXPECT_FALSE(empty->IsHashKeyStale());
  EXPECT_FALSE(empty->HasSecondView());
  EXPECT_EQ(empty->Isolate(), empty);
  EXPECT_EQ(empty->Pack(), empty);
  EXPECT_EQ(Rep::GetEmptyString(), empty);  // one per process
}

TEST(VEKInterUnicodeString, MultibyteAbcBuildsItsUTF16ViewOnRequest) {
  Held rep(MakeMBCS("abc"));
  EXPECT_FALSE(rep->IsUnicode());
  EXPECT_EQ(rep->GetMBCSLength(), 3);
  EXPECT_EQ(rep->GetUCSLength(), 0);
  EXPECT_EQ(rep->GetCapacity(), 10);  // a 40-byte block
  EXPECT_FALSE(rep->HasSecondView());
  EXPECT_EQ(rep->GetLengthInChar(), 3);
  EXPECT_TRUE(rep->HasSecondView());
  const char16_t* view = rep->ConvertToUCChar();
  EXPECT_EQ(std::u16string(view), u"abc");
  EXPECT_EQ(rep->_GetUCSBuffer(), view);  // built once
  EXPECT_STREQ(rep->ConvertToChar(), "abc");
  EXPECT_EQ(rep->ConvertToChar(), rep->_GetMBCSMain());
}

TEST(VEKInterUnicodeString, SecondViewsConvertWithTheEnvironmentConverter) {
  ASSERT_TRUE(Rep::IsUnicodeMBCS());  // the environment code page is UTF-8
  struct Row {
    const char* what;
    std::string bytes;
    std::u16string units;
  } rows[] = {
      {"ASCII", "abc", u"abc"},
      {"two-byte character", "caf\xc3\xa9", u"caf\u00e9"},
      {"three-byte character", "\xe2\x82\xac" "1", u"\u20ac1"},
      {"surrogate pair", "\xf0\x9f\x98\x80", u"\U0001F600"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Held mbcs(MakeMBCS(row.bytes));
    EXPECT_EQ(mbcs->GetLengthInChar(), static_cast<int>(row.units.size()));
    EXPECT_EQ(std::u16string(mbcs->ConvertToUCChar()), row.units);
    EXPECT_EQ(mbcs->GetLengthInByte(), static_cast<int>(row.bytes.size()));

    Held ucs(MakeUCS(row.units));
    EXPECT_EQ(ucs->GetMBCSLength(), 0);
    EXPECT_EQ(ucs->GetLengthInByte(), static_cast<int>(row.bytes.size()));
    EXPECT_EQ(std::string(ucs->ConvertToChar()), row.bytes);
    EXPECT_EQ(ucs->GetLengthInChar(), static_cast<int>(row.units.size()));
    EXPECT_EQ(ucs->_GetUCSBuffer(), ucs->_GetUCSMain());
  }
}

TEST(VEKInterUnicodeString, IsUnicodeMBCSFollowsTheEnvironmentCodePage) {
  // True only under the UTF-8 page (the default run); false in the 1252 and 932 runs.
  const QALSysCodePage& env = QALSysCodePage::GetEnvConverter();
  SCOPED_TRACE(env.GetName());
  EXPECT_EQ(Rep::IsUnicodeMBCS(), env.GetCodePage() == 65001u);
}

TEST(VEKInterUnicodeString, DroppingTheSecondViewClearsItsLength) {
  Held mbcs(MakeMBCS("hello"));
  mbcs->GetLengthInChar();
  ASSERT_TRUE(mbcs->HasSecondView());
  mbcs->SecondViewUpdateNeeded();
  EXPECT_FALSE(mbcs->HasSecondView());
  EXPECT_EQ(mbcs->GetUCSLength(), 0);
  EXPECT_EQ(mbcs->GetMBCSLength(), 5);

  Held ucs(MakeUCS(u"hello"));
  ucs->GetLengthInByte();
  ASSERT_TRUE(ucs->HasSecondView());
  ucs->_DeleteSecondView();
  EXPECT_FALSE(ucs->HasSecondView());
  EXPECT_EQ(ucs->GetMBCSLength(), 0);
  EXPECT_EQ(ucs->GetUCSLength(), 5);
  ucs->_DeleteSecondView();  // nothing to drop
  EXPECT_FALSE(ucs->HasSecondView());
}

namespace {
int g_breaks = 0;
void CountBreak() { ++g_breaks; }
}  // namespace

TEST(VEKInterUnicodeString, FailedSecondViewBreaksAndReadsAsEmpty) {
  WarmUpConverter();
  vekplat::test::SetDebuggerPresent(1);
  vekplat::test::SetDebugBreakHook(&CountBreak);
  Held mbcs(MakeMBCS("abc"));
  Held ucs(MakeUCS(u"abc"));

  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(mbcs->ConvertToUCChar()[0], u'\0');
  EXPECT_EQ(g_breaks, 1);
  vekplat::test::FailNthAllocation(1);
  EXPECT_STREQ(ucs->ConvertToChar(), "");
  EXPECT_EQ(g_breaks, 2);
  EXPECT_FALSE(mbcs->HasSecondView());
  EXPECT_FALSE(ucs->HasSecondView());
  // The main views are intact and the views build once memory is there.
  EXPECT_EQ(MainMBCS(mbcs.rep), "abc");
  EXPECT_EQ(std::u16string(mbcs->ConvertToUCChar()), u"abc");
  EXPECT_STREQ(ucs->ConvertToChar(), "abc");
  EXPECT_EQ(g_breaks, 2);
  vekplat::test::SetDebugBreakHook(nullptr);
  vekplat::test::SetDebuggerPresent(-1);
}

TEST(VEKInterUnicodeString, IsSharedFollowsTheCopies) {
  Held rep(MakeMBCS("abc"));
  EXPECT_FALSE(rep->IsShared());
  EXPECT_EQ(rep->AddRef(), 2);
  EXPECT_TRUE(rep->IsShared());
  EXPECT_EQ(rep->Release(), 1);
  EXPECT_FALSE(rep->IsShared());
}

TEST(VEKInterUnicodeString, ReleaseToZeroReturnsTheBlockWithItsRoundedSize) {
  QALStringPoolSetForCurrentThrd(true);
  struct Row {
    const char* what;
    bool ucs;
    int n;
    int block;  // bytes; the pool class is block / 8 - 1
  } rows[] = {
      {"multibyte abc", false, 3, 40},
      {"multibyte 40", false, 40, 72},
      {"UTF-16 ten units", true, 10, 56},
      {"UTF-16 32 units", true, 32, 96},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const int unit = row.ucs ? 2 : 1;
    const int cls = row.block / 8 - 1;
    QALStringPoolFlush();
    Rep* rep = row.ucs ? Rep::NewUCSRep(row.n) : Rep::NewMBCSRep(row.n);
    ASSERT_NE(rep, nullptr);
    // The block size the representation reports on release.
    EXPECT_EQ(30 + unit * rep->GetCapacity(), row.block);
    EXPECT_EQ(rep->Release(), 0);
    EXPECT_EQ(vek::stringpool::test::HeldBlocks(cls), 1);
    const long before = vekplat::test::AllocationCount();
    Rep* again = row.ucs ? Rep::NewUCSRep(row.n) : Rep::NewMBCSRep(row.n);
    EXPECT_EQ(again, rep);  // the same block comes back from the pool
    EXPECT_EQ(vekplat::test::AllocationCount(), before);
    again->Release();
  }
  QALStringPoolFlush();
  QALStringPoolSetForCurrentThrd(false);
}

TEST(VEKInterUnicodeString, ReleaseToZeroAlsoReturnsTheSecondView) {
  WarmUpConverter();
  QALStringPoolSetForCurrentThrd(true);
  struct Row {
    const char* what;
    bool ucs;
  } rows[] = {
      {"multibyte with its UTF-16 view", false},
      {"UTF-16 with its multibyte view", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    QALStringPoolFlush();
    Rep* rep = row.ucs ? MakeUCS(u"abc") : MakeMBCS("abc");
    ASSERT_NE(rep, nullptr);
    row.ucs ? (void)rep->ConvertToChar() : (void)rep->ConvertToUCChar();
    ASSERT_TRUE(rep->HasSecondView());
    EXPECT_EQ(vek::stringpool::test::TotalHeldBlocks(), 0);
    EXPECT_EQ(rep->Release(), 0);
    EXPECT_EQ(vek::stringpool::test::TotalHeldBlocks(), 2);  // the representation and its view
  }
  QALStringPoolFlush();
  QALStringPoolSetForCurrentThrd(false);
}

TEST(VEKInterUnicodeString, HashKeyMatchesThePeerTable) {
  std::ifstream in(vektest::DataPath("text/fixtures/interstring_hash.txt"));
  ASSERT_TRUE(in.good());
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string utf8Hex, unitsHex, keyText;
    std::getline(fields, utf8Hex, '\t');
    std::getline(fields, unitsHex, '\t');
    std::getline(fields, keyText);
    const unsigned expected = static_cast<unsigned>(std::stoul(keyText));
    std::string bytes;
    for (size_t i = 0; i + 1 < utf8Hex.size(); i += 2)
      bytes.push_back(static_cast<char>(std::stoi(utf8Hex.substr(i, 2), nullptr, 16)));
    std::u16string units;
    for (size_t i = 0; i + 3 < unitsHex.size(); i += 4)
      units.push_back(static_cast<char16_t>(std::stoi(unitsHex.substr(i, 4), nullptr, 16)));
    SCOPED_TRACE("row " + std::to_string(rows) + ": " + Hex(units));

    Held mbcs(MakeMBCS(bytes));
    Held ucs(MakeUCS(units));
    EXPECT_EQ(mbcs->_ComputeHashKeyValue(), expected);
    EXPECT_EQ(mbcs->ComputeHashKey(), expected);
    EXPECT_FALSE(mbcs->IsHashKeyStale());
    EXPECT_EQ(ucs->ComputeHashKey(), expected);
    EXPECT_EQ(ucs->_ComputeHashKeyValue(), expected);
    EXPECT_EQ(mbcs->ComputeHashKey(), expected);  // cached
    ++rows;
  }
  EXPECT_GE(rows, 10);
}

TEST(VEKInterUnicodeString, HashKeyOfAbcIsTheSameFromBothForms) {
  Held mbcs(MakeMBCS("abc"));
  Held ucs(MakeUCS(u"abc"));
  const unsigned expected = ((97u * 37u + 98u) * 37u + 99u) & 0x7FFFFFFFu;
  EXPECT_EQ(mbcs->ComputeHashKey(), expected);
  EXPECT_EQ(ucs->ComputeHashKey(), expected);
}

TEST(VEKInterUnicodeString, HashKeyOfTextWithANulDoesNotDependOnTheMainKind) {
  // Runs under every environment code page: the multibyte text is the UTF-16 text's own
  // multibyte view, so it holds characters of the page before and after the NUL.
  struct Row {
    const char* what;
    std::u16string text;
  } rows[] = {
      {"Latin letter, NUL, ASCII", std::u16string(u"\u00e9\0a", 3)},
      {"euro sign, two NULs", std::u16string(u"\u20ac\0\0\u20ac", 4)},
      {"kana, NUL, kana", std::u16string(u"\u3042\0\u3042", 3)},
      {"NUL at the end", std::u16string(u"\u00e9\u3042\0", 3)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Held source(MakeUCS(row.text));
    const char* bytes = source->ConvertToChar();
    const int n = source->GetLengthInByte();
    Held mbcs(MakeMBCS(std::string(bytes, static_cast<size_t>(n))));
    const int units = mbcs->GetLengthInChar();
    Held ucs(MakeUCS(std::u16string(mbcs->ConvertToUCChar(), static_cast<size_t>(units))));
    const unsigned expected =
        QALSysUCAlgorithm::HashV3FromUCS2(ucs->_GetUCSMain(), static_cast<unsigned>(units), 0) &
        0x7FFFFFFFu;
    EXPECT_EQ(mbcs->ComputeHashKey(), expected) << Hex(MainUCS(ucs.rep));
    EXPECT_EQ(ucs->ComputeHashKey(), expected);
  }
}

TEST(VEKInterUnicodeString, HashKeyOfAnyMultibyteTextIsTheKeyOfItsUTF16View) {
  // Equal strings hash alike: the key of a multibyte text is the key of exactly the UTF-16
  // view the library builds from it, well-formed or not. Each row chooses its code page.
  std::string kana300;
  for (int i = 0; i < 300; ++i) kana300 += "\x82\xA0";
  struct Row {
    const char* codePage;
    std::string bytes;
    unsigned key;  // of the UTF-16 view, masked to 31 bits
    const char* what;
  } rows[] = {
      {"UTF-8", "a\x80" "b", 3687, "an invalid lead in the last three bytes is dropped: ab"},
      {"UTF-8", "\xC3", 0, "a cut sequence alone: the view is empty"},
      {"UTF-8", "\x80" "abc", 6620102, "an invalid lead before four bytes is U+0080"},
      {"UTF-8", "ab\xE2\x82", 3687, "a cut sequence at the end is dropped"},
      {"932", "a\x82", 3652, "a lead byte at the end reads as a?"},
      {"932", "\xE9", 63, "a lone lead byte reads as ?"},
      {"932", std::string("\x82\0a", 3), 86344, "a lead byte before a NUL: ?, U+0000, a"},
      {"932", kana300 + "\x82", 2026548039, "300 kana and a lead byte at the end, across the pieces"},
      {"1252", "\xE9t\xE9", ((0xE9u * 37u + 't') * 37u + 0xE9u) & 0x7FFFFFFFu, "single-byte page"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.codePage) + ": " + row.what);
    vek::test::SetNLSEnvironment(row.codePage, nullptr);
    Held mbcs(MakeMBCS(row.bytes));
    EXPECT_EQ(mbcs->ComputeHashKey(), row.key);  // before the view exists
    const std::u16string view(mbcs->ConvertToUCChar(), static_cast<size_t>(mbcs->GetLengthInChar()));
    Held ucs(MakeUCS(view));
    EXPECT_EQ(ucs->ComputeHashKey(), row.key) << Hex(view);
    EXPECT_EQ(QALSysUCAlgorithm::HashV3FromMBCS(row.bytes.data(), static_cast<unsigned>(row.bytes.size()), 0) &
                  0x7FFFFFFFu,
              row.key);
  }
}

TEST(VEKInterUnicodeString, ShortageInACodePageIsReportedAndNothingIsCached) {
  // Each page is used here for the first time, so its conversion tables are allocated
  // within the loop: every allocation fails once, in turn; a view or key made while one
  // failed is neither published nor cached, and the text reads correctly afterwards.
  struct Row {
    const char* codePage;
    bool ucs;             // main view UTF-16 (its multibyte view is built) or multibyte
    std::string bytes;    // the multibyte text
    std::u16string units; // the same text
    unsigned key;
  } rows[] = {
      {"936", false, "\xC4\xE3\xBA\xC3\xCA\xC0\xBD\xE7", u"\u4F60\u597D\u4E16\u754C", 1061401039},
      {"874", true, "\xCA\xC7\xD1\xCA\xB4\xD5", u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35", 722358953},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.codePage);
    vek::test::SetNLSEnvironment(row.codePage, nullptr);
    (void)QALSysCodePage::GetEnvConverter();  // the converter, not yet its tables
    const int shortages = EachAllocationFailing(
        [&] { return row.ucs ? MakeUCS(row.units) : MakeMBCS(row.bytes); },
        [&](Rep* r) { return row.ucs ? r->GetLengthInByte() : r->GetLengthInChar(); },
        [&](Rep* r, int length, bool failed) {
          EXPECT_EQ(length, failed ? 0 : static_cast<int>(row.ucs ? row.bytes.size() : row.units.size()));
          EXPECT_EQ(r->HasSecondView(), !failed);
        });
    EXPECT_GE(shortages, 2) << "the view's buffer and the page's tables";
    Held mbcs(MakeMBCS(row.bytes));
    EXPECT_EQ(mbcs->GetLengthInChar(), static_cast<int>(row.units.size()));
    EXPECT_EQ(std::u16string(mbcs->ConvertToUCChar()), row.units);
    EXPECT_EQ(mbcs->ComputeHashKey(), row.key);
  }
}

TEST(VEKInterUnicodeString, ShortageInACodePageLeavesTheHashKeyStale) {
  vek::test::SetNLSEnvironment("949", nullptr);
  (void)QALSysCodePage::GetEnvConverter();
  const std::string text = "x\xBE\xC8\xB3\xE7";  // x and two Hangul syllables
  const unsigned key = ((('x' * 37u + 0xC548u) * 37u) + 0xB155u) & 0x7FFFFFFFu;
  const int shortages = EachAllocationFailing(
      [&] { return MakeMBCS(text); }, [](Rep* r) { return r->ComputeHashKey(); },
      [&](Rep* r, unsigned got, bool failed) {
        EXPECT_EQ(got, failed ? 0u : key);
        EXPECT_EQ(r->IsHashKeyStale(), failed) << "nothing cached after a shortage";
        if (failed) { EXPECT_EQ(vekplat::GetLastError(), static_cast<uint32_t>(ERROR_NOT_ENOUGH_MEMORY)); }
      });
  EXPECT_GE(shortages, 1) << "the page's tables";
}

TEST(VEKInterUnicodeString, ViewsOfTheShortageStandInAreNotCached) {
  // While the process converter cannot be built, the answer is a stand-in that converts
  // nothing: a four-character text of page 932 never gets a view of another code page.
  vek::test::SetNLSEnvironment("932", "ja_JP.932");
  const std::string text = "\x82\xA0\x82\xA2\x82\xA4\x82\xA6";
  EachAllocationFailing([&] { return MakeMBCS(text); }, [](Rep* r) { return r->GetLengthInChar(); },
                        [](Rep* r, int length, bool failed) {
                          EXPECT_EQ(length, failed ? 0 : 4);
                          EXPECT_EQ(r->HasSecondView(), !failed);
                        });
  EXPECT_EQ(QALSysCodePage::GetEnvConverter().GetCodePage(), 932u);
  Held rep(MakeMBCS(text));
  EXPECT_EQ(rep->GetLengthInChar(), 4);
}

TEST(VEKInterUnicodeString, HashKeyIsRecomputedAfterAWrite) {
  Held rep(MakeMBCS("abc"));
  const unsigned first = rep->ComputeHashKey();
  EXPECT_FALSE(rep->IsHashKeyStale());
  Rep* w = rep->_AllocNewStringMBCS(3, 1, 0);
  ASSERT_EQ(w, rep.rep);  // in place
  w->_GetMBCSMain()[2] = 'd';
  w->_EndWrite(3);
  EXPECT_TRUE(rep->IsHashKeyStale());
  const unsigned second = rep->ComputeHashKey();
  EXPECT_NE(second, first);
  Held abd(MakeMBCS("abd"));
  EXPECT_EQ(second, abd->ComputeHashKey());
}

TEST(VEKInterUnicodeString, UpdateFlagsAtomicSetsAndClears) {
  Held rep(MakeMBCS("abc"));
  ASSERT_TRUE(rep->IsHashKeyStale());
  rep->_UpdateFlagsAtomic(0, Rep::kFlagHashStale);
  EXPECT_FALSE(rep->IsHashKeyStale());
  EXPECT_FALSE(rep->IsUnicode());
  rep->SetHashKeyComputationNeeded();
  EXPECT_TRUE(rep->IsHashKeyStale());
  rep->SetHashKeyComputationNeeded();  // already set
  EXPECT_TRUE(rep->IsHashKeyStale());
  EXPECT_FALSE(rep->IsUnicode());
}

TEST(VEKInterUnicodeString, WritePreparationInPlace) {
  struct Row {
    const char* what;
    bool ucs;
    int n;
    unsigned char keep;
  } rows[] = {
      {"multibyte, shorter, no keep", false, 2, 0},
      {"multibyte, up to capacity - 1, keep", false, -1, 1},
      {"UTF-16, same length, no keep", true, 5, 0},
      {"UTF-16, up to capacity - 1, keep", true, -1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Held rep(row.ucs ? MakeUCS(u"hello") : MakeMBCS("hello"));
    const int n = row.n < 0 ? rep->GetCapacity() - 1 : row.n;
    rep->ComputeHashKey();
    row.ucs ? (void)rep->GetLengthInByte() : (void)rep->GetLengthInChar();
    ASSERT_TRUE(rep->HasSecondView());
    Rep* w = row.ucs ? rep->_AllocNewStringUCS(n, row.keep, 1) : rep->_AllocNewStringMBCS(n, row.keep, 1);
    ASSERT_EQ(w, rep.rep);
    EXPECT_EQ(rep->GetMainLength(), 5);  // text and length untouched until written
    // keep 0 drops the view and marks the key now; keep 1 leaves that to _EndWrite.
    EXPECT_EQ(rep->HasSecondView(), row.keep != 0);
    EXPECT_EQ(rep->IsHashKeyStale(), row.keep == 0);
    w->_EndWrite(n);
    EXPECT_FALSE(rep->HasSecondView());
    EXPECT_TRUE(rep->IsHashKeyStale());
    EXPECT_EQ(rep->GetMainLength(), n);
  }
}

TEST(VEKInterUnicodeString, WritePreparationGrowsByHalfTheCapacity) {
  // Multibyte: 50 bytes get capacity 58 (an 88-byte block); UTF-16: 10 units get 13.
  struct Row {
    const char* what;
    bool ucs;
    int extra;            // units asked beyond capacity - 1
    unsigned char grow;
    int capacity;         // of the new representation
  } rows[] = {
      {"multibyte append one, grow: max(58, 87) = 87 bytes", false, 1, 1, 90},
      {"multibyte append one, exact: 58 bytes", false, 1, 0, 66},
      {"multibyte far beyond 1.5 x capacity: 157 bytes", false, 100, 1, 162},
      {"UTF-16 append one, grow: max(13, 19) = 19 units", true, 1, 1, 21},
      {"UTF-16 append one, exact: 13 units", true, 1, 0, 17},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // An exclusive string whose length is capacity - 1.
    Rep* first = row.ucs ? Rep::NewUCSRep(10) : Rep::NewMBCSRep(50);
    const int cap = first->GetCapacity();
    ASSERT_EQ(cap, row.ucs ? 13 : 58);
    first = row.ucs ? first->_AllocNewStringUCS(cap - 1, 1, 0) : first->_AllocNewStringMBCS(cap - 1, 1, 0);
    for (int i = 0; i < cap - 1; ++i) {
      if (row.ucs)
        first->_GetUCSMain()[i] = static_cast<char16_t>(u'a' + i % 26);
      else
        first->_GetMBCSMain()[i] = static_cast<char>('a' + i % 26);
    }
    first->_EndWrite(cap - 1);
    std::u16string before16 = row.ucs ? MainUCS(first) : u"";
    std::string before8 = row.ucs ? "" : MainMBCS(first);

    const int n = cap - 1 + row.extra;
    Held grown(row.ucs ? first->_AllocNewStringUCS(n, 1, row.grow)
                       : first->_AllocNewStringMBCS(n, 1, row.grow));
    ASSERT_NE(grown.rep, nullptr);
    ASSERT_NE(grown.rep, first);  // the old one has been released
    EXPECT_EQ(grown->IsUnicode(), row.ucs);
    EXPECT_EQ(grown->GetCapacity(), row.capacity);
    EXPECT_EQ(grown->GetMainLength(), cap - 1);  // the kept text
    if (row.ucs)
      EXPECT_EQ(MainUCS(grown.rep), before16);
    else
      EXPECT_EQ(MainMBCS(grown.rep), before8);
  }
}

TEST(VEKInterUnicodeString, WritePreparationOfASharedOneLeavesTheOtherCopyAlone) {
  struct Row {
    const char* what;
    int n;
    int kept;
  } rows[] = {
      {"same length", 5, 5},
      {"shorter, keeps the first n", 2, 2},
      {"longer, keeps all", 8, 5},
      {"zero, gives the empty one", 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Held other(MakeMBCS("hello"));
    Rep* mine = other.rep;
    mine->AddRef();
    Rep* w = mine->_AllocNewStringMBCS(row.n, 1, 1);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w, other.rep);
    Held written(w);
    EXPECT_EQ(other->GetRefCount(), 1);
    EXPECT_EQ(MainMBCS(other.rep), "hello");
    if (row.n == 0) {
      EXPECT_TRUE(w->IsEmptyRep());
      continue;
    }
    EXPECT_EQ(w->GetRefCount(), 1);
    EXPECT_EQ(MainMBCS(w), std::string("hello").substr(0, row.kept));
    EXPECT_EQ(w->_GetMBCSMain()[row.kept], '\0');
    EXPECT_EQ(w->GetCapacity(), 10) << "exact: a 40-byte block";
  }
}

TEST(VEKInterUnicodeString, WritePreparationOfTheOtherKindConvertsExactly) {
  {
    SCOPED_TRACE("multibyte to UTF-16, keep");
    Rep* mbcs = MakeMBCS("caf\xc3\xa9");
    Held ucs(mbcs->_AllocNewStringUCS(10, 1, 1));
    ASSERT_NE(ucs.rep, nullptr);
    EXPECT_TRUE(ucs->IsUnicode());
    EXPECT_EQ(ucs->GetCapacity(), 13);  // exactly 10 units, no growth: a 56-byte block
    EXPECT_EQ(MainUCS(ucs.rep), u"caf\u00e9");
  }
  {
    SCOPED_TRACE("UTF-16 to multibyte, keep, cut at n");
    Rep* ucs = MakeUCS(u"\u00e9t\u00e9");
    Held mbcs(ucs->_AllocNewStringMBCS(3, 1, 1));
    ASSERT_NE(mbcs.rep, nullptr);
    EXPECT_FALSE(mbcs->IsUnicode());
    EXPECT_EQ(mbcs->GetCapacity(), 10);
    EXPECT_EQ(MainMBCS(mbcs.rep), "\xc3\xa9t");
  }
  {
    SCOPED_TRACE("UTF-16 to multibyte, no keep");
    Rep* ucs = MakeUCS(u"abc");
    Held mbcs(ucs->_AllocNewStringMBCS(4, 0, 0));
    ASSERT_NE(mbcs.rep, nullptr);
    EXPECT_EQ(mbcs->GetMainLength(), 0);
    EXPECT_FALSE(mbcs->HasSecondView());
  }
  {
    SCOPED_TRACE("empty representation to UTF-16");
    Held ucs(Rep::GetEmptyString()->_AllocNewStringUCS(4, 1, 1));
    ASSERT_NE(ucs.rep, nullptr);
    EXPECT_TRUE(ucs->IsUnicode());
    EXPECT_EQ(ucs->GetMainLength(), 0);
    EXPECT_EQ(ucs->GetCapacity(), 5);
  }
}

TEST(VEKInterUnicodeString, WritePreparationWithoutMemoryKeepsTheOldText) {
  WarmUpConverter();
  struct Row {
    const char* what;
    bool ucsMain;
    bool shared;
    bool wantUCS;
    int n;
    long failAt;  // which allocation fails
  } rows[] = {
      {"same kind, shared", false, true, false, 5, 1},
      {"same kind, growth", false, false, false, 200, 1},
      {"UTF-16 same kind, growth", true, false, true, 200, 1},
      {"other kind, second view fails", false, false, true, 5, 1},
      {"other kind, new block fails", false, false, true, 5, 2},
      {"UTF-16 to multibyte, shared, new block fails", true, true, false, 5, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Held rep(row.ucsMain ? MakeUCS(u"hello") : MakeMBCS("hello"));
    if (row.shared) rep->AddRef();
    const int count = rep->GetRefCount();
    vekplat::test::FailNthAllocation(row.failAt);
    Rep* w = row.wantUCS ? rep->_AllocNewStringUCS(row.n, 1, 1) : rep->_AllocNewStringMBCS(row.n, 1, 1);
    vekplat::test::FailNthAllocation(0);
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(rep->GetRefCount(), count);  // not released
    EXPECT_EQ(rep->IsUnicode(), row.ucsMain);
    if (row.ucsMain)
      EXPECT_EQ(MainUCS(rep.rep), u"hello");
    else
      EXPECT_EQ(MainMBCS(rep.rep), "hello");
    if (row.shared) rep->Release();
  }
}

TEST(VEKInterUnicodeString, IsolateCopiesOnlyAShared) {
  Held rep(MakeUCS(u"hello"));
  EXPECT_EQ(rep->Isolate(), rep.rep);  // exclusive: as it is

  rep->GetLengthInByte();  // a second view is not copied
  rep->AddRef();
  Held copy(rep->Isolate());
  ASSERT_NE(copy.rep, nullptr);
  ASSERT_NE(copy.rep, rep.rep);
  EXPECT_EQ(rep->GetRefCount(), 1);
  EXPECT_TRUE(copy->IsUnicode());
  EXPECT_EQ(MainUCS(copy.rep), u"hello");
  EXPECT_EQ(copy->GetCapacity(), 9);  // exactly 5 units: a 48-byte block
  EXPECT_FALSE(copy->HasSecondView());
  EXPECT_EQ(copy->GetRefCount(), 1);
}

TEST(VEKInterUnicodeString, IsolateWithoutMemoryLeavesTheSharedOneAlone) {
  WarmUpConverter();
  Held rep(MakeMBCS("hello"));
  rep->AddRef();
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(rep->Isolate(), nullptr);
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(rep->GetRefCount(), 2);
  EXPECT_EQ(MainMBCS(rep.rep), "hello");
  rep->Release();
}

TEST(VEKInterUnicodeString, PackTurnsAsciiUTF16IntoMultibyte) {
  struct Row {
    const char* what;
    bool ucs;
    std::u16string text;
    bool replaced;
  } rows[] = {
      {"ASCII UTF-16", true, u"abc", true},
      {"unit 127", true, u"a\u007f", true},
      {"e acute", true, u"caf\u00e9", false},
      {"unit 128", true, u"\u0080", false},
      {"already multibyte", false, u"abc", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Rep* rep = row.ucs ? MakeUCS(row.text) : MakeMBCS(std::string(row.text.begin(), row.text.end()));
    Held packed(rep->Pack());
    EXPECT_EQ(packed.rep != rep, row.replaced);
    if (row.replaced) {
      EXPECT_FALSE(packed->IsUnicode());
      EXPECT_EQ(packed->GetMBCSLength(), static_cast<int>(row.text.size()));
      EXPECT_EQ(std::u16string(packed->ConvertToUCChar()), row.text);
    }
  }
}

TEST(VEKInterUnicodeString, PackWithoutMemoryReturnsItUnchanged) {
  WarmUpConverter();
  for (long failAt : {1L, 2L}) {  // the multibyte view, then the new block
    SCOPED_TRACE(failAt);
    Held rep(MakeUCS(u"abc"));
    vekplat::test::FailNthAllocation(failAt);
    EXPECT_EQ(rep->Pack(), rep.rep);
    vekplat::test::FailNthAllocation(0);
    EXPECT_TRUE(rep->IsUnicode());
    EXPECT_EQ(MainUCS(rep.rep), u"abc");
  }
}

TEST(VEKInterUnicodeString, DuplicateStringRepeatsTheMainView) {
  struct Row {
    const char* what;
    bool ucs;
    std::u16string text;
    unsigned count;
    std::u16string expected;
    int capacity;
  } rows[] = {
      {"multibyte three times", false, u"ab", 3, u"ababab", 10},
      {"UTF-16 twice", true, u"\u00e9x", 2, u"\u00e9x\u00e9x", 5},
      {"once is a new copy", true, u"abc", 1, u"abc", 5},
      {"seven times (uneven doubling)", false, u"xyz", 7, u"xyzxyzxyzxyzxyzxyzxyz", 26},
      {"count 0", false, u"ab", 0, u"", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Held rep(row.ucs ? MakeUCS(row.text) : MakeMBCS(std::string(row.text.begin(), row.text.end())));
    Held dup(rep->DuplicateString(row.count));
    ASSERT_NE(dup.rep, nullptr);
    EXPECT_NE(dup.rep, rep.rep);
    EXPECT_EQ(rep->GetRefCount(), 1);
    if (row.expected.empty()) {
      EXPECT_TRUE(dup->IsEmptyRep());
      continue;
    }
    EXPECT_EQ(dup->IsUnicode(), row.ucs);
    EXPECT_EQ(std::u16string(dup->ConvertToUCChar()), row.expected);
    EXPECT_EQ(dup->GetCapacity(), row.capacity);
  }
  EXPECT_EQ(Rep::GetEmptyString()->DuplicateString(5), Rep::GetEmptyString());
}

TEST(VEKInterUnicodeString, DuplicateStringRefusesALengthThatDoesNotFit) {
  Held rep(MakeMBCS("ab"));
  const long before = vekplat::test::AllocationCount();
  EXPECT_EQ(rep->DuplicateString(0x80000000u), nullptr);  // 2^32 units: would wrap to 0
  EXPECT_EQ(rep->DuplicateString(0xFFFFFFFFu), nullptr);
  EXPECT_EQ(rep->DuplicateString(Rep::kMaxLength / 2 + 1), nullptr);
  EXPECT_EQ(vekplat::test::AllocationCount(), before);
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(rep->DuplicateString(3), nullptr);
  vekplat::test::FailNthAllocation(0);
}

TEST(VEKInterUnicodeString, CreateStringRepeatsOneCodePoint) {
  struct Row {
    const char* what;
    unsigned cp;
    unsigned count;
    std::u16string expected;
  } rows[] = {
      {"ASCII three times", 'x', 3, u"xxx"},
      {"BMP character", 0x20AC, 2, u"\u20ac\u20ac"},
      {"above 0xFFFF twice: two surrogate pairs", 0x1F600, 2, u"\U0001F600\U0001F600"},
      {"last code point", 0x10FFFF, 1, u"\U0010FFFF"},
      {"code point 0", 0, 5, u""},
      {"count 0", 'x', 0, u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Held rep(Rep::CreateString(row.cp, row.count));
    ASSERT_NE(rep.rep, nullptr);
    if (row.expected.empty()) {
      EXPECT_TRUE(rep->IsEmptyRep());
      continue;
    }
    EXPECT_TRUE(rep->IsUnicode());
    EXPECT_EQ(MainUCS(rep.rep), row.expected) << Hex(MainUCS(rep.rep));
  }
}

TEST(VEKInterUnicodeString, CreateStringRefusesWhatCannotBeBuilt) {
  const long before = vekplat::test::AllocationCount();
  EXPECT_EQ(Rep::CreateString(0x110000u, 1), nullptr);       // not a code point
  EXPECT_EQ(Rep::CreateString(0x1F600u, 0x80000000u), nullptr);  // 2^32 units
  EXPECT_EQ(Rep::CreateString('x', 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(vekplat::test::AllocationCount(), before);
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(Rep::CreateString('x', 2), nullptr);
  vekplat::test::FailNthAllocation(0);
}

TEST(VEKInterUnicodeString, CreateStringFromARepresentation) {
  Held rep(MakeMBCS("ab"));
  EXPECT_EQ(Rep::CreateString(nullptr, 3), Rep::GetEmptyString());
  EXPECT_EQ(Rep::CreateString(rep.rep, 0), Rep::GetEmptyString());
  Held dup(Rep::CreateString(rep.rep, 2));
  ASSERT_NE(dup.rep, nullptr);
  EXPECT_EQ(MainMBCS(dup.rep), "abab");
}

TEST(VEKInterUnicodeString, DevelopmentStageCanBeSet) {
  const int old = Rep::GetDevStage();
  Rep::_SetDevStage(7);
  EXPECT_EQ(Rep::GetDevStage(), 7);
  Rep::_SetDevStage(old);
}
