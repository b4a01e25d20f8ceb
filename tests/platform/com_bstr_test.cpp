// BSTR of the COM stand-in: the byte-length prefix, the NUL, and allocation failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/base.h"
#include "platform/com.h"

TEST(SysAllocStringLen, StoresTheByteLengthBeforeTheText) {
  struct Row {
    const char* comment;
    const OLECHAR* src;
    UINT len;
    std::u16string want;
  } rows[] = {
      {"text", u"abc", 3, u"abc"},
      {"part of the source", u"abcdef", 2, u"ab"},
      {"embedded NUL", u"a\0b", 3, std::u16string(u"a\0b", 3)},
      {"empty", u"", 0, u""},
      {"null source with length 0", nullptr, 0, u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    BSTR text = vekplat::SysAllocStringLen(row.src, row.len);
    // Null means failure only; a string of length 0 is still a real allocation.
    ASSERT_NE(text, nullptr);
    uint32_t prefix = 0;
    // The prefix is the four bytes just before the pointer and counts bytes, not characters: "abc"
    // gives 6. The terminator is left out.
    std::memcpy(&prefix, reinterpret_cast<char*>(text) - sizeof prefix, sizeof prefix);
    EXPECT_EQ(prefix, row.len * sizeof(OLECHAR));
    EXPECT_EQ(vekplat::SysStringLen(text), row.len);
    // Built with an explicit length, since the row with an embedded NUL would otherwise be cut
    // after "a".
    EXPECT_EQ(std::u16string(text, row.len), row.want);
    EXPECT_EQ(text[row.len], u'\0');
    vekplat::SysFreeString(text);
  }
}

TEST(SysAllocStringLen, NullSourceLeavesRoomToFill) {
  BSTR text = vekplat::SysAllocStringLen(nullptr, 4);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(vekplat::SysStringLen(text), 4u);
  EXPECT_EQ(text[4], u'\0');
  for (int i = 0; i < 4; ++i) text[i] = u'x';
  // This constructor stops at the first NUL, so the terminator must have survived the filling.
  EXPECT_EQ(std::u16string(text), u"xxxx");
  vekplat::SysFreeString(text);
}

TEST(SysAllocStringLen, FailuresGiveNull) {
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(vekplat::SysAllocStringLen(u"abc", 3), nullptr);
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(vekplat::GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  // A length whose byte count does not fit the prefix.
  const long before = vekplat::test::AllocationCount();
  // 0x80000000 characters need 0x100000000 bytes, which would wrap to 0 in 32 bits. The unchanged
  // allocation count shows that the length is refused before memory is requested.
  EXPECT_EQ(vekplat::SysAllocStringLen(nullptr, 0x80000000u), nullptr);
  EXPECT_EQ(vekplat::test::AllocationCount(), before);
  EXPECT_EQ(vekplat::SysStringLen(nullptr), 0u);
  vekplat::SysFreeString(nullptr);  // nothing happens
}
