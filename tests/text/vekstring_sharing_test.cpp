// VEKString, VEKUnicodeString and VEKSysTSUnicodeString over one representation: QAL::Copy
// and QAL::Move between every pair share or hand over the representation without copying
// text, and a write through one class never shows in another.
#include <gtest/gtest.h>

#include <string>

#include "VEKString.h"
#include "VEKSysTSUnicodeString.h"
#include "VEKUnicodeString.h"
#include "text/vekstring_support.h"

using namespace vstest;

namespace {

template <class S>
S Make(bool ucs, const char* ascii);
template <>
VEKString Make<VEKString>(bool ucs, const char* ascii) {
  if (!ucs) return VEKString(ascii);
  const std::string text(ascii);
  return WithUTF16(std::u16string(text.begin(), text.end()));
}
template <>
VEKUnicodeString Make<VEKUnicodeString>(bool ucs, const char* ascii) {
  if (!ucs) return VEKUnicodeString(ascii);
  const std::string text(ascii);
  return U(std::u16string(text.begin(), text.end()));
}
template <>
VEKSysTSUnicodeString Make<VEKSysTSUnicodeString>(bool ucs, const char* ascii) {
  if (!ucs) return VEKSysTSUnicodeString(ascii);
  const std::string text(ascii);
  return TS16(std::u16string(text.begin(), text.end()));
}

template <class T, class S>
void CheckCopyAndMove(const char* pair) {
  SCOPED_TRACE(pair);
  for (bool ucs : {false, true}) {
    SCOPED_TRACE(ucs ? "UTF-16 source" : "multibyte source");
    // Copy: the same representation, counted once more; the target's old one released.
    S source = Make<S>(ucs, "source");
    T target = Make<T>(false, "target");
    Rep* old = RepOf(target);
    T keepOld(target);
    QAL::Copy(target, source);
    EXPECT_EQ(RepOf(target), RepOf(source));
    EXPECT_EQ(RepOf(source)->GetRefCount(), 2);
    EXPECT_EQ(old->GetRefCount(), 1);
    QAL::Copy(target, source);  // already the same: nothing
    EXPECT_EQ(RepOf(source)->GetRefCount(), 2);

    // Move: the target takes the representation, the source is left empty (set).
    S from = Make<S>(ucs, "moving");
    Rep* moving = RepOf(from);
    T to = Make<T>(false, "to");
    QAL::Move(to, from);
    EXPECT_EQ(RepOf(to), moving);
    EXPECT_EQ(moving->GetRefCount(), 1);
    ASSERT_NE(RepOf(from), nullptr);
    EXPECT_TRUE(RepOf(from)->IsEmptyRep());

    // An unset source: Copy leaves the target unset, Move leaves both unset.
    S unset = Unset<S>();
    T t1 = Make<T>(false, "t1");
    QAL::Copy(t1, unset);
    EXPECT_EQ(RepOf(t1), nullptr);
    T t2 = Make<T>(false, "t2");
    QAL::Move(t2, unset);
    EXPECT_EQ(RepOf(t2), nullptr);
    EXPECT_EQ(RepOf(unset), nullptr);
    // The empty representation is shared, never counted.
    S empty;
    T t3 = Make<T>(false, "t3");
    QAL::Copy(t3, empty);
    EXPECT_TRUE(RepOf(t3)->IsEmptyRep());
  }
}

}  // namespace

TEST(StringClassesSharing, CopyAndMoveBetweenEveryPair) {
  CheckCopyAndMove<VEKString, VEKString>("VEKString <- VEKString");
  CheckCopyAndMove<VEKString, VEKUnicodeString>("VEKString <- VEKUnicodeString");
  CheckCopyAndMove<VEKUnicodeString, VEKString>("VEKUnicodeString <- VEKString");
  CheckCopyAndMove<VEKSysTSUnicodeString, VEKSysTSUnicodeString>("TS <- TS");
  CheckCopyAndMove<VEKSysTSUnicodeString, VEKUnicodeString>("TS <- VEKUnicodeString");
  CheckCopyAndMove<VEKUnicodeString, VEKSysTSUnicodeString>("VEKUnicodeString <- TS");
  CheckCopyAndMove<VEKSysTSUnicodeString, VEKString>("TS <- VEKString");
  CheckCopyAndMove<VEKString, VEKSysTSUnicodeString>("VEKString <- TS");
  CheckCopyAndMove<VEKUnicodeString, VEKUnicodeString>("VEKUnicodeString <- VEKUnicodeString");
}

// A VEKString shares a UTF-16 representation until one of its members narrows it; the other
// holders keep theirs.
TEST(StringClassesSharing, VEKStringNarrowsOnlyItsOwnCopy) {
  const VEKUnicodeString wide = U(u"shared text");
  VEKSysTSUnicodeString ts;
  QAL::Copy(ts, wide);
  VEKString s;
  QAL::Copy(s, wide);
  EXPECT_EQ(RepOf(s), RepOf(wide));
  EXPECT_EQ(QAL::GetMainRepEncoding(s), QALStringMainRepUCS);
  EXPECT_EQ(RepOf(wide)->GetRefCount(), 3);
  EXPECT_EQ(s.Length(), 11);
  EXPECT_EQ(QAL::GetMainRepEncoding(s), QALStringMainRepMBCS);
  EXPECT_NE(RepOf(s), RepOf(wide));
  EXPECT_EQ(RepOf(wide)->GetRefCount(), 2);
  EXPECT_TRUE(IsUCS(ts));
  EXPECT_EQ(Bytes(s), "shared text");
}

TEST(StringClassesSharing, WritesThroughOneClassDoNotShowInAnother) {
  VEKString s("abc");
  VEKUnicodeString u;
  QAL::Copy(u, s);
  VEKSysTSUnicodeString t;
  QAL::Copy(t, s);
  ASSERT_EQ(RepOf(s)->GetRefCount(), 3);
  (void)u.ToUpper();
  (void)t.Append(VEKSysTSUnicodeString("!"));
  s += "?";
  EXPECT_EQ(Bytes(s), "abc?");
  EXPECT_STREQ(u.ConvertToChar(), "ABC");
  EXPECT_EQ(Text(t), "abc!");
  // A writable pointer into the VEKString leaves the others alone.
  QAL::Copy(u, s);
  s.CastToCharPtr()[0] = 'X';
  EXPECT_EQ(Bytes(s), "Xbc?");
  EXPECT_STREQ(u.ConvertToChar(), "abc?");
}

// The members whose result is the same text share its representation.
TEST(StringClassesSharing, SameTextIsSharedNotCopied) {
  const VEKString text("text");
  EXPECT_EQ(RepOf(VEKString(text)), RepOf(text));
  EXPECT_EQ(RepOf(VEKString(text, 1)), RepOf(text));
  EXPECT_EQ(RepOf(text.SubString(3, 9)), RepOf(text));
  EXPECT_EQ(RepOf(static_cast<const char*>(nullptr) + text), RepOf(text));
  VEKString empty;
  empty += text;
  EXPECT_EQ(RepOf(empty), RepOf(text));
  VEKString assigned("x");
  assigned = text;
  EXPECT_EQ(RepOf(assigned), RepOf(text));

  const VEKSysTSUnicodeString ts(u"ts");
  VEKSysTSUnicodeString onto;
  (void)onto.Append(ts);
  EXPECT_EQ(RepOf(onto), RepOf(ts));
  VEKSysTSUnicodeString copy(ts);
  EXPECT_EQ(RepOf(copy), RepOf(ts));
}

// The hash key is the representation's, so the classes agree on it for equal text.
TEST(StringClassesSharing, HashKeyIsTheRepresentationsForEveryClass) {
  const VEKUnicodeString wide = U(u"key");
  VEKSysTSUnicodeString a;
  QAL::Copy(a, wide);
  const VEKSysTSUnicodeString b("key");
  EXPECT_EQ(a.HashFunc(), b.HashFunc());
  EXPECT_EQ(a.HashFunc(), RepOf(wide)->ComputeHashKey());
  EXPECT_EQ(a == b, 1);
}

// The QAL functions act on the representation and do not narrow a VEKString.
TEST(StringClassesSharing, IsolatePackAndEncodingOfAVEKString) {
  VEKString s = WithUTF16(u"pack");
  VEKString copy(s);
  EXPECT_EQ(QAL::Isolate(s), S_OK);
  EXPECT_NE(RepOf(s), RepOf(copy));
  EXPECT_EQ(QAL::GetMainRepEncoding(s), QALStringMainRepUCS);
  EXPECT_EQ(QAL::Pack(s), 1);
  EXPECT_EQ(QAL::GetMainRepEncoding(s), QALStringMainRepMBCS);
  EXPECT_EQ(QAL::Pack(s), 0);
  VEKString unset = Unset<VEKString>();
  EXPECT_EQ(QAL::GetMainRepEncoding(unset), QALStringMainRepUnset);
  EXPECT_EQ(QAL::Isolate(unset), E_FAIL);
  EXPECT_EQ(QAL::Pack(unset), 0);
  EXPECT_EQ(unset.Init(), 0);
}
