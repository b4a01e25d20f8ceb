// The string map: 37 buckets, the caller's pointers kept, one entry per key, malformed
// UTF-8 keys, growth and memory shortage.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "QALSysHashMapString.h"
#include "QALSysUCAlgorithm.h"
#include "platform/base.h"

// The shortage test further down relies on this figure: it fills exactly 37 entries to bring the
// map to the point of growth.
TEST(QALSysHashMapString, StartsWithThirtySevenBuckets) {
  QALSysHashMapString map;
  EXPECT_EQ(map.Capacity(), 37);
  EXPECT_EQ(map.Size(), 0);
}

TEST(QALSysHashMapString, SecondPutOfAKeyTakesTheNewValuePointer) {
  QALSysHashMapString map;
  // Two arrays rather than two pointers to literals: equal literals may share one address, and
  // then a map that compared key pointers would pass as well.
  const char first[] = "lang";
  const char second[] = "lang";  // equal text, other pointer
  const char* a = "fr_FR";
  const char* b = "de_DE";
  map.Put(first, a);
  map.Put(second, b);
  EXPECT_EQ(map.Size(), 1);
  EXPECT_EQ(map.Get("lang"), b) << "the pointer itself, not a copy";
  map.Put(first, nullptr);
  EXPECT_EQ(map.Size(), 1);
  // Get gives null for a stored null and for an absent key alike; the Size of 1 above is what
  // shows that the entry is still there.
  EXPECT_EQ(map.Get("lang"), nullptr) << "a null value is stored as such";
}

TEST(QALSysHashMapString, KeysAreComparedByteForByte) {
  // Keys that are malformed UTF-8 or that differ only after a malformed sequence.
  struct Row {
    const char* what;
    const char* key;
  } rows[] = {
      {"plain ASCII", "sys.nls.core.preferredlang"},
      {"empty key", ""},
      {"lead byte cut by the end", "ab\xE2\x82"},
      {"the same with one more byte", "ab\xE2\x82x"},
      {"lone continuation byte", "\x80"},
      {"overlong form", "\xC0\xAF"},
      {"four-byte lead at the end", "\xF0"},
      {"valid two-byte character", "\xC3\xA9"},
      {"upper case differs", "LANG"},
      {"lower case", "lang"},
  };
  QALSysHashMapString map;
  // Each value is the row's own description, so the pointer that comes back tells which entry was
  // found.
  for (const Row& row : rows) map.Put(row.key, row.what);
  EXPECT_EQ(map.Size(), static_cast<int>(std::size(rows)));
  for (const Row& row : rows) {
    const std::string copy(row.key);  // another pointer to the same bytes
    EXPECT_EQ(map.Get(copy.c_str()), row.what) << row.what;
  }
  // A prefix of two stored keys, itself never stored: a comparison that stopped at the incomplete
  // sequence would find one of them.
  EXPECT_EQ(map.Get("ab\xE2"), nullptr);
  EXPECT_EQ(map.Get(nullptr), nullptr);
  map.Put(nullptr, "x");
  EXPECT_EQ(map.Size(), static_cast<int>(std::size(rows)));
}

TEST(QALSysHashMapString, ManyKeysGrowTheTable) {
  std::vector<std::string> keys;
  // The vector is complete before the first Put. The map keeps the c_str() pointers, and a vector
  // still growing could move its strings and leave those pointers dangling.
  for (int i = 0; i < 1000; ++i) keys.push_back("key." + std::to_string(i));
  QALSysHashMapString map;
  for (const std::string& k : keys) map.Put(k.c_str(), k.c_str());
  EXPECT_EQ(map.Size(), 1000);
  EXPECT_GE(map.Capacity(), 1000);
  // On const char* EXPECT_EQ compares addresses. Since every value is its own key's pointer, an
  // entry mixed up during growth would show here.
  for (const std::string& k : keys) EXPECT_EQ(map.Get(k.c_str()), k.c_str()) << k;
}

TEST(QALSysHashMapString, MemoryShortageStoresNothing) {
  QALSysHashMapString map;
  vekplat::test::FailNthAllocation(1);
  map.Put("a", "1");
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(map.Size(), 0);
  EXPECT_EQ(map.Get("a"), nullptr);

  // A full table that cannot grow: the new entry is released, the old ones stay.
  std::vector<std::string> keys;
  // 37 keys to fill the buckets and one more to ask for growth; as above, the strings have to
  // exist before the map points into them.
  for (int i = 0; i < 38; ++i) keys.push_back(std::to_string(i));
  for (int i = 0; i < 37; ++i) map.Put(keys[static_cast<size_t>(i)].c_str(), "v");
  // Filling the map must not have grown it already, or the second allocation below would no longer
  // be the bigger table.
  ASSERT_EQ(map.Capacity(), 37);
  vekplat::test::FailNthAllocation(2);  // the entry is allocated, the bigger table is not
  map.Put(keys[37].c_str(), "v");
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(map.Size(), 37);
  EXPECT_EQ(map.Get(keys[37].c_str()), nullptr);
  for (int i = 0; i < 37; ++i) EXPECT_NE(map.Get(keys[static_cast<size_t>(i)].c_str()), nullptr);
  // An existing key takes a new value without any allocation.
  vekplat::test::FailNthAllocation(1);
  // With the very first allocation set to fail, the new value can only arrive if Put writes it
  // into the existing entry.
  map.Put(keys[0].c_str(), "w");
  vekplat::test::FailNthAllocation(0);
  EXPECT_STREQ(map.Get(keys[0].c_str()), "w");
}

// The map's one-pass hash equals HashV3FromUTF8 over the key's bytes.
TEST(QALSysHashMapString, HashIsHashV3OfTheUTF8Key) {
  struct Row {
    const char* what;
    // In the row with "cd" the literal is split because a hex escape takes in every hex digit that
    // follows: "\xA9cd" would be read as one escape.
    std::string key;
  } rows[] = {
      {"empty", ""},
      {"one ASCII byte", "A"},
      {"four ASCII bytes", "abcd"},
      {"seven ASCII bytes", "abcdefg"},
      {"two-byte character between ASCII", "ab\xC3\xA9" "cd"},
      {"four-byte character", "\xF0\x9F\x98\x80"},
      {"lead byte cut by an ASCII byte", "x\xE2\x82y"},
      {"lead byte cut by the end", "xyz\xE2\x82"},
      {"lone continuation bytes", "\x80\x80\x80"},
      {"surrogate encoded in UTF-8", "\xED\xA0\x80"},
      {"overlong slash", "\xC0\xAF/"},
      {"bytes above F4", "\xF8\xFF\xFE"},
  };
  for (const Row& row : rows) {
    const unsigned int expected = QALSysUCAlgorithm::HashV3FromUTF8(
        row.key.c_str(), static_cast<unsigned int>(row.key.size()), 0);
    EXPECT_EQ(vek::test::HashMapStringHash(row.key.c_str()), expected) << row.what;
  }
  // The seed is fixed, so each run checks the same 2000 keys and a failing index can be
  // reproduced.
  std::mt19937 rng(99);
  for (int i = 0; i < 2000; ++i) {
    std::string key;
    const int length = static_cast<int>(rng() % 24);
    // Bytes run from 1 to 255. A NUL would end the key for the map's hash, which gets no length,
    // but not for HashV3FromUTF8, which does.
    for (int k = 0; k < length; ++k) key.push_back(static_cast<char>(rng() % 255 + 1));
    EXPECT_EQ(vek::test::HashMapStringHash(key.c_str()),
              QALSysUCAlgorithm::HashV3FromUTF8(key.c_str(), static_cast<unsigned int>(key.size()), 0))
        << "random key " << i;
  }
}
