/*
 * Builds JSON values, pairs, lists, arrays and objects, changes them, and compares the text they
 * write with the text expected. Builders shared through JsonCases.h make the inputs, and a shared
 * function returns the written text with its status. Containers hold deep copies, so several tests
 * change a source or a copy afterwards and check that the other side stays as it was. The shortage
 * test makes one allocation after another fail and expects every operation to complete or to leave
 * its target alone; the failure must be switched off again before the results are examined.
 */
#include "QALSysJSON.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "JsonCases.h"
#include "platform/base.h"

using jsontest::ArrayOf;
using jsontest::ObjectOf;
using jsontest::Pair;
using jsontest::Units;
using jsontest::Value;
using jsontest::Written;

namespace {

// Takes the stored UTF-16 units with their explicit length, without any conversion, so that even a
// lone surrogate is compared exactly.
std::u16string UnitsOf(const VEKUnicodeString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.ConvertToUCChar()),
                        static_cast<size_t>(s.GetLengthInChar()));
}

std::string Describe(const QALSysJSONValue& v) {
  std::string out;
  jsontest::Describe(v, out);
  return out;
}

}  // namespace

TEST(QALSysJSONValue, WriterTable) {
  for (const auto& row : jsontest::WriterRows()) {
    HRESULT hr = S_OK;
    EXPECT_EQ(Written(row.value, &hr), row.text) << row.what;
    EXPECT_EQ(hr, row.result) << row.what;
  }
}

TEST(QALSysJSONValue, NumbersIgnoreTheProcessLocale) {
  // German writes a decimal comma, so a formatter that follows the locale would give 0,5. Without
  // the locale the test would prove nothing, hence the hard stop.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the build generates de_DE.UTF-8";
  EXPECT_EQ(Written(Value(0.5)), "0.5");
  EXPECT_EQ(Written(Value(-1234.25)), "-1234.25");
  // The locale belongs to the whole process; left in place, it would reach the tests that run
  // after this one.
  std::setlocale(LC_ALL, "C");
}

// Whole numbers in doubles take a shorter road; the text stays the one of to_chars.
TEST(QALSysJSONValue, WholeDoublesWriteAsToChars) {
  std::vector<double> values;
  // Steps of 7 mix odd and even numbers of both signs. They jump from -3 to 4, so zero has to come
  // from the explicit list below.
  for (long long i = -200000; i <= 200000; i += 7) values.push_back(static_cast<double>(i));
  // Round numbers are where to_chars may choose an exponent: it takes the shorter form and prefers
  // plain digits on a tie, so 10000 stays as it is but 100000 becomes 1e+05. The largest product,
  // 99 * 1e17 = 9.9e18, lies beyond the signed 64-bit range, so a conversion to long long must be
  // guarded.
  for (double k = 1; k < 100; ++k)
    for (double scale = 1; scale < 1e18; scale *= 10) {
      values.push_back(k * scale);
      values.push_back(-k * scale);
    }
  // Borders of the whole-number path: 2^53 and its neighbour below, a value with a half just under
  // 2^52, 1e22, which no 64-bit integer holds, and negative zero, which has to keep its sign as
  // -0.
  for (double d : {9007199254740991.0, 9007199254740992.0, -9007199254740991.0, 4503599627370495.5, 1e22,
                   123456789012345.0, 100000.0, 1000000.0, 10.0, 0.0, -0.0})
    values.push_back(d);
  for (double d : values) {
    // to_chars writes no terminator, so the text is taken as a range up to the returned end. The
    // longest shortest-form double has 24 characters and fits.
    char expected[32];
    const auto end = std::to_chars(expected, expected + sizeof expected, d).ptr;
    QALSysJSONValue v;
    ASSERT_EQ(v.Set(d), S_OK);
    ASSERT_EQ(Written(v), std::string(expected, end)) << d;
  }
}

TEST(QALSysJSONBase, SaveAppendsWithoutClearing) {
  VEKUnicodeString out("x=");
  ASSERT_EQ(Value(1).SaveAsJSON(out), S_OK);
  EXPECT_STREQ(out.ConvertToChar(), "x=1");
  // UTF-16 text before stays UTF-16 text.
  VEKUnicodeString wide = Units(u"\x20ac:");
  // The value arrives as UTF-8, C3 A9, and must join the existing UTF-16 text as the single unit
  // E9.
  ASSERT_EQ(Value("\xc3\xa9").SaveAsJSON(wide), S_OK);
  EXPECT_EQ(UnitsOf(wide), u"\x20ac:\"\xe9\"");
}

TEST(QALSysJSONBase, UnsetTargetIsRefused) {
  VEKUnicodeString out;
  // The move is what makes the string unset. Saving into it must report failure and not start a
  // new text.
  VEKUnicodeString moved(std::move(out));
  EXPECT_EQ(Value(1).SaveAsJSON(out), E_FAIL);  // NOLINT(bugprone-use-after-move): out is unset
}

TEST(QALSysJSONPair, WritesNameAndValueOrValueAlone) {
  // One pair serves all three steps, so each Set must replace the name as well as the value. An
  // empty name and a null name both count as no name.
  QALSysJSONPair p;
  ASSERT_EQ(p.Set("a", 1), S_OK);
  EXPECT_EQ(Written(p), "\"a\":1");
  ASSERT_EQ(p.Set("", "t"), S_OK);
  EXPECT_EQ(Written(p), "\"t\"") << "a pair on its own without a name writes the value alone";
  ASSERT_EQ(p.Set(nullptr, true), S_OK);
  EXPECT_EQ(Written(p), "true");
}

TEST(QALSysJSONPair, SettersOfEveryKind) {
  struct Row {
    const char* what;
    // The lambdas capture nothing and so convert to plain function pointers. The type of the
    // argument in each one selects the overload under test; the null text needs its cast for that
    // reason.
    HRESULT (*set)(QALSysJSONPair&);
    const char* text;
  };
  const Row rows[] = {
      // UTF-8 text
      {"utf8", [](QALSysJSONPair& p) { return p.Set("n", "\xc3\xa9"); }, "\"n\":\"\xc3\xa9\""},
      // a null text leaves the value null
      {"null text", [](QALSysJSONPair& p) { return p.Set("n", static_cast<const char*>(nullptr)); },
       "\"n\":null"},
      {"string", [](QALSysJSONPair& p) { return p.Set("n", VEKUnicodeString("s")); }, "\"n\":\"s\""},
      {"int", [](QALSysJSONPair& p) { return p.Set("n", -5); }, "\"n\":-5"},
      {"long", [](QALSysJSONPair& p) { return p.Set("n", -5L); }, "\"n\":-5"},
      {"long long", [](QALSysJSONPair& p) { return p.Set("n", 1LL << 40); }, "\"n\":1099511627776"},
      {"double", [](QALSysJSONPair& p) { return p.Set("n", 2.5); }, "\"n\":2.5"},
      {"bool", [](QALSysJSONPair& p) { return p.Set("n", false); }, "\"n\":false"},
      {"value", [](QALSysJSONPair& p) { return p.Set("n", ArrayOf({Value(1)})); }, "\"n\":[1]"},
  };
  for (const auto& row : rows) {
    QALSysJSONPair p;
    // The earlier name and number must vanish completely; anything left of them would show in the
    // written text.
    ASSERT_EQ(p.Set("old", 1), S_OK);
    EXPECT_EQ(row.set(p), S_OK) << row.what;
    EXPECT_EQ(Written(p), row.text) << row.what;
    EXPECT_STREQ(p.GetString().ConvertToChar(), "n") << row.what;
  }
}

TEST(QALSysJSONValue, AccessorsDoNotCheckTheKind) {
  QALSysJSONValue v;
  ASSERT_EQ(v.Set(-1), S_OK);
  EXPECT_EQ(v.GetType(), QALSysJSONValue::TypeInteger);
  EXPECT_EQ(v.ToInteger(), -1) << "sign-extended";
  EXPECT_TRUE(v.ToBoolean());
  ASSERT_EQ(v.Set(true), S_OK);
  // The value before was -1, with all 8 bytes FF. Getting exactly 1 shows that the other seven
  // were cleared and not only the first one overwritten.
  EXPECT_EQ(v.ToInteger(), 1) << "the boolean is the first of the 8 number bytes";
  ASSERT_EQ(v.Set(1.0), S_OK);
  // This is the bit pattern of the double and not a conversion: sign 0, exponent 1023 or 0x3FF,
  // fraction 0.
  EXPECT_EQ(v.ToInteger(), 0x3FF0000000000000LL);
  EXPECT_EQ(v.ToDouble(), 1.0);
  ASSERT_EQ(v.Set("t"), S_OK);
  EXPECT_EQ(v.ToInteger(), 0) << "each setter starts from null";
  EXPECT_STREQ(v.ToString().ConvertToChar(), "t");
  v.SetNull();
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.ToString().IsNull(), 1);
}

TEST(QALSysJSONValue, SetNullEmptiesTheEmbeddedContainers) {
  QALSysJSONValue v = ObjectOf({Pair("a", Value(1))});
  // Points to the list inside the value, not to a copy. It stays usable while the value lives,
  // even after the value has become a number.
  QALSysJSONPairList* pairs = v.ToPairs();
  ASSERT_NE(pairs, nullptr);
  EXPECT_EQ(pairs->Count(), 1u);
  ASSERT_EQ(v.Set(2), S_OK);
  EXPECT_EQ(pairs->Count(), 0u) << "the list stays the value's own, emptied";
  EXPECT_EQ(v.ToPairs(), pairs);
  EXPECT_TRUE(v.GetByString("a").IsNull());
  EXPECT_EQ(Written(v), "2");
}

// Both pairs named k are stored and written in the order they were added; only look-up by name
// settles on the first. Names are given as UTF-8, and a null or unknown name yields a null value,
// not an error.
TEST(QALSysJSONObject, DuplicateNamesKeepTheFirstForLookUp) {
  QALSysJSONObject o;
  ASSERT_EQ(o.Add(Pair("k", Value(1))), S_OK);
  ASSERT_EQ(o.Add(Pair("k", Value(2))), S_OK);
  ASSERT_EQ(o.Add(Pair("\xc3\xa9", Value(3))), S_OK);
  EXPECT_EQ(Written(o), "{\"k\":1,\"k\":2,\"\xc3\xa9\":3}");
  EXPECT_EQ(o.GetByString("k").ToInteger(), 1);
  EXPECT_EQ(o.GetByString("\xc3\xa9").ToInteger(), 3);
  EXPECT_TRUE(o.GetByString("missing").IsNull());
  EXPECT_TRUE(o.GetByString(nullptr).IsNull());
  EXPECT_TRUE(QALSysJSONObject().GetByString("k").IsNull()) << "an object without pairs";
}

TEST(QALSysJSONObject, LookUpAmongManyPairs) {
  QALSysJSONObject o;
  // Each value equals the number in its name, so an index entry that leads to the wrong pair
  // returns a visibly wrong number.
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(o.Add(Pair(("key" + std::to_string(i)).c_str(), Value(i))), S_OK);
  for (int i = 0; i < 2000; i += 37)
    EXPECT_EQ(o.GetByString(("key" + std::to_string(i)).c_str()).ToInteger(), i) << i;
  EXPECT_EQ(o.GetPairs()->Count(), 2000u);
}

TEST(QALSysJSONObject, SetLeavesOnePair) {
  QALSysJSONObject o;
  for (const char* n : {"a", "b", "c"}) ASSERT_EQ(o.Add(Pair(n, Value(1))), S_OK);
  ASSERT_EQ(o.Set(Pair("d", Value(4))), S_OK);
  EXPECT_EQ(o.GetPairs()->Count(), 1u);
  EXPECT_EQ(Written(o), "{\"d\":4}");
  EXPECT_TRUE(o.GetByString("a").IsNull()) << "the index is emptied with the pairs";
  // Setting a pair taken from the object itself.
  ASSERT_EQ(o.Set(*o.GetPairs()->GetFirst()), S_OK);
  EXPECT_EQ(Written(o), "{\"d\":4}");
}

TEST(QALSysJSONObject, ErasingThroughTheListEmptiesTheIndex) {
  QALSysJSONObject o;
  ASSERT_EQ(o.Add(Pair("a", Value(1))), S_OK);
  // The list is the object's live storage. Erasing through it must also clear the name index, or
  // look-up would reach pairs that are gone.
  o.GetPairs()->Erase();
  EXPECT_TRUE(o.GetByString("a").IsNull());
  // Adding through the list indexes the pair.
  QALSysJSONPair* stored = o.GetPairs()->Add(Pair("b", Value(2)));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(o.GetByString("b").ToInteger(), 2);
  // Add returns the stored pair itself, not the temporary that was passed in.
  EXPECT_EQ(stored, o.GetPairs()->GetFirst());
  o.Clear();
  EXPECT_EQ(Written(o), "{}");
  EXPECT_TRUE(o.GetByString("b").IsNull());
}

TEST(QALSysJSONObject, ContainersHoldIndependentDeepCopies) {
  QALSysJSONObject inner;
  ASSERT_EQ(inner.Add(Pair("x", Value(1))), S_OK);
  QALSysJSONArray array;
  ASSERT_EQ(array.Add(Value(inner)), S_OK);
  // This later change to the source must not appear in the array, which took its copy beforehand.
  ASSERT_EQ(inner.Add(Pair("y", Value(2))), S_OK);
  EXPECT_EQ(Written(array), "[{\"x\":1}]");
  {
    // Destroyed at the end of this block, so the text checked afterwards can only come from the
    // array's own copy.
    QALSysJSONObject doomed;
    ASSERT_EQ(doomed.Add(Pair("z", Value(3))), S_OK);
    ASSERT_EQ(array.Add(Value(doomed)), S_OK);
  }
  EXPECT_EQ(Written(array), "[{\"x\":1},{\"z\":3}]");
  // Copies, assignment and look-up results are independent too.
  QALSysJSONArray copy(array);
  // Look-up returns a value of its own; setting it to 9 leaves the pair x in the object at 1.
  QALSysJSONValue got = inner.GetByString("x");
  ASSERT_EQ(got.Set(9), S_OK);
  array.GetValues()->GetFirst()->SetNull();
  EXPECT_EQ(Written(copy), "[{\"x\":1},{\"z\":3}]");
  EXPECT_EQ(Written(inner), "{\"x\":1,\"y\":2}");
  QALSysJSONObject assigned;
  ASSERT_EQ(assigned.Add(Pair("old", Value(0))), S_OK);
  // Remembered to show that assignment refills the existing list, so a pointer taken earlier still
  // reaches the object's pairs.
  QALSysJSONPairList* kept = assigned.GetPairs();
  assigned = inner;
  EXPECT_EQ(assigned.GetPairs(), kept) << "assignment keeps the target's list";
  EXPECT_EQ(Written(assigned), "{\"x\":1,\"y\":2}");
  EXPECT_EQ(assigned.GetByString("y").ToInteger(), 2);
  // Self-assignment must not empty the target before reading the source, since they are the same
  // object.
  assigned = assigned;
  EXPECT_EQ(Written(assigned), "{\"x\":1,\"y\":2}");
}

TEST(QALSysJSONValue, SetFromItsOwnContents) {
  QALSysJSONValue v = ObjectOf({Pair("a", ArrayOf({Value(1)}))});
  QALSysJSONValue inner = v.GetByString("a");
  v = *inner.ToValues()->GetFirst();
  EXPECT_EQ(Written(v), "1");
  QALSysJSONValue text = Value("self");
  // The setter resets the value before it stores the new text, so the text that came from this
  // very value has to survive the reset.
  ASSERT_EQ(text.Set(text.ToString()), S_OK);
  EXPECT_EQ(Written(text), "\"self\"");
  QALSysJSONValue a = ArrayOf({Value(1), Value(2)});
  a = a;
  EXPECT_EQ(Written(a), "[1,2]");
}

// The names of copied pairs are the source's text, also where the environment code page
// cannot hold it (here a lone surrogate).
TEST(QALSysJSONPair, CopiesKeepTheNameText) {
  QALSysJSONPair source;
  ASSERT_EQ(source.Set("n", 1), S_OK);
  QALSysJSONObject holder;
  ASSERT_EQ(holder.Add(source), S_OK);
  QALSysJSONPair copy = *holder.GetPairs()->GetFirst();
  EXPECT_EQ(UnitsOf(copy.GetString()), u"n");
  // A UTF-16 name can only come from a UTF-16 string: GetString of a pair built from one.
  QALSysJSONValue name = Value(Units(u"a\xd800\x20ac"));
  QALSysJSONObject o;
  QALSysJSONPair p;
  ASSERT_EQ(p.Set("", name), S_OK);
  ASSERT_EQ(o.Add(p), S_OK);
  EXPECT_EQ(UnitsOf(o.GetPairs()->GetFirst()->GetValue().ToString()), u"a\xd800\x20ac");
}

TEST(QALSysJSONArray, ClearAndCursor) {
  QALSysJSONArray a;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(a.Add(Value(i)), S_OK);
  QALSysJSONValueList* values = a.GetValues();
  int expected = 0;
  // GetFirst puts the list's single cursor at the start and GetNext moves it on, giving null after
  // the last element.
  for (QALSysJSONValue* v = values->GetFirst(); v; v = values->GetNext()) EXPECT_EQ(v->ToInteger(), expected++);
  EXPECT_EQ(expected, 3);
  // Writing leaves the cursor where it was.
  values->GetFirst();
  EXPECT_EQ(Written(a), "[0,1,2]");
  // The cursor stood on 0 before the array was written. A writer that walked with the same cursor
  // would have left it at the end, and null would come back here.
  EXPECT_EQ(values->GetNext()->ToInteger(), 1);
  // The list pointer taken before stays valid: Clear removes the elements, not the list.
  a.Clear();
  EXPECT_EQ(values->Count(), 0u);
  EXPECT_EQ(values->GetFirst(), nullptr);
  EXPECT_EQ(Written(a), "[]");
}

TEST(QALSysJSONPairList, StandAloneListCopiesAndErases) {
  QALSysJSONPairList list;
  QALSysJSONPair* p = list.Add(Pair("a", Value("x")));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.GetFirst(), p);
  EXPECT_EQ(list.GetNext(), nullptr);
  list.Erase();
  EXPECT_EQ(list.Count(), 0u);
  auto* heap = new QALSysJSONValueList;
  ASSERT_NE(heap, nullptr);
  EXPECT_TRUE(heap->Add(Value(1)));
  delete heap;
}

// Every operation either succeeds whole or reports the shortage and leaves its target as
// it was, whichever allocation fails.
TEST(QALSysJSONValue, MemoryShortageAtEveryAllocation) {
  const QALSysJSONObject docObject = jsontest::ShortageDocument();
  const QALSysJSONValue doc = Value(docObject);
  ASSERT_EQ(docObject.GetPairs()->Count(), 2u);
  // The reference texts are made before any failure is armed, since writing allocates too.
  const std::string text = Written(doc);
  const std::string described = Describe(doc);
  const QALSysJSONPair named = Pair("p", doc);
  // Each row: the target as it starts, the operation, and what the target writes after
  // success; after a shortage it writes what it wrote before.
  struct Op {
    const char* what;
    // Builds a new target for each attempt, so no attempt starts from what an earlier one left.
    std::function<std::unique_ptr<QALSysJSONBase>()> make;
    std::function<HRESULT(QALSysJSONBase&)> run;
    std::string after;
  };
  auto start = [] {
    QALSysJSONObject o;
    (void)o.Add(Pair("first", Value(0)));
    return o;
  };
  const std::vector<Op> ops = {
      {"value Set(object)", [] { return std::make_unique<QALSysJSONValue>(Value(7)); },
       [&](QALSysJSONBase& t) { return static_cast<QALSysJSONValue&>(t).Set(docObject); }, text},
      {"object Add", [&] { return std::make_unique<QALSysJSONObject>(start()); },
       [&](QALSysJSONBase& t) { return static_cast<QALSysJSONObject&>(t).Add(named); },
       "{\"first\":0,\"p\":" + text + "}"},
      {"object Set(pair)", [&] { return std::make_unique<QALSysJSONObject>(start()); },
       [&](QALSysJSONBase& t) { return static_cast<QALSysJSONObject&>(t).Set(named); },
       "{\"p\":" + text + "}"},
      {"array Add", [] { return std::make_unique<QALSysJSONArray>(); },
       [&](QALSysJSONBase& t) { return static_cast<QALSysJSONArray&>(t).Add(doc); }, "[" + text + "]"},
      {"pair Set(value)",
       [] {
         auto p = std::make_unique<QALSysJSONPair>();
         (void)p->Set("old", 0);
         return p;
       },
       [&](QALSysJSONBase& t) { return static_cast<QALSysJSONPair&>(t).Set("n", doc); }, "\"n\":" + text},
      {"pair Set(utf8)",
       [] {
         auto p = std::make_unique<QALSysJSONPair>();
         (void)p->Set("old", 0);
         return p;
       },
       [&](QALSysJSONBase& t) { return static_cast<QALSysJSONPair&>(t).Set("n", "\xc3\xa9"); },
       "\"n\":\"\xc3\xa9\""},
      {"value Set(utf8)", [] { return std::make_unique<QALSysJSONValue>(Value(7)); },
       [&](QALSysJSONBase& t) { return static_cast<QALSysJSONValue&>(t).Set("\xc3\xa9t\xc3\xa9"); },
       "\"\xc3\xa9t\xc3\xa9\""},
      {"value assignment", [] { return std::make_unique<QALSysJSONValue>(Value(7)); },
       [&](QALSysJSONBase& t) {
         auto& v = static_cast<QALSysJSONValue&>(t);
         v = doc;
         // Assignment returns no status, so the result is read from the type: still the number 7
         // after a shortage, an object after success.
         return v.GetType() == QALSysJSONValue::TypeObject ? S_OK : E_OUTOFMEMORY;
       },
       text},
  };
  for (const auto& op : ops) {
    bool succeeded = false;
    // Attempt n fails the nth allocation. An operation that makes five and reports each shortage
    // fails for n = 1 to 5 and succeeds at 6, where the count is no longer reached. The upper
    // limit only ends the loop for an operation that never succeeds.
    for (long n = 1; n < 10000 && !succeeded; ++n) {
      std::unique_ptr<QALSysJSONBase> target = op.make();
      const std::string before = Written(*target);
      vekplat::test::FailNthAllocation(n);
      const HRESULT hr = op.run(*target);
      // Must come straight after the operation: the checks below write JSON and build messages,
      // and a failure still armed could strike them instead.
      vekplat::test::FailNthAllocation(0);
      if (hr == S_OK) {
        succeeded = true;
        EXPECT_EQ(Written(*target), op.after) << op.what << " at " << n;
      } else {
        ASSERT_EQ(hr, E_OUTOFMEMORY) << op.what << " at " << n;
        // Compares with this target's own text from before the call, so a half-finished change
        // fails even though the status is right.
        EXPECT_EQ(Written(*target), before) << op.what << " at " << n;
      }
    }
    EXPECT_TRUE(succeeded) << op.what;
  }
  // The writer: E_OUTOFMEMORY appends nothing; the target keeps its text.
  bool written = false;
  for (long n = 1; n < 10000 && !written; ++n) {
    // Starts with text of its own, so that a partial append would be seen behind it.
    VEKUnicodeString out("keep:");
    vekplat::test::FailNthAllocation(n);
    const HRESULT hr = doc.SaveAsJSON(out);
    vekplat::test::FailNthAllocation(0);
    if (hr == S_OK) {
      written = true;
      // Both sides are written as JSON strings, which compares the whole content, prefix included,
      // in one form.
      EXPECT_EQ(Written(Value(out)), Written(Value(VEKUnicodeString(("keep:" + text).c_str()))));
    } else {
      ASSERT_EQ(hr, E_OUTOFMEMORY) << n;
      EXPECT_STREQ(out.ConvertToChar(), "keep:") << n;
    }
  }
  EXPECT_TRUE(written);
  EXPECT_EQ(Describe(doc), described) << "the source is never touched";
}

// Two threads build and write documents that share nothing.
TEST(QALSysJSONValue, ThreadsOnSeparateDocuments) {
  // Each thread fills only the string it was given, and the main thread reads it after the join,
  // so no lock is needed.
  auto work = [](int thread, std::string* out) {
    std::string all;
    for (const auto& doc : jsontest::ThreadDocuments(thread)) all += Written(doc);
    *out = all;
  };
  std::string a, b, a2;
  std::thread t1(work, 1, &a);
  std::thread t2(work, 2, &b);
  t1.join();
  t2.join();
  // Repeats the first set with no other thread running. Equal text shows that the parallel run did
  // not disturb it, and the difference from b shows that the threads really had different
  // documents.
  work(1, &a2);
  EXPECT_EQ(a, a2);
  EXPECT_NE(a, b);
}
