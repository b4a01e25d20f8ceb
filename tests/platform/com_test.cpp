// The COM stand-in: standard identifiers, task memory and StringFromIID.
#include "platform/com.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base.h"

TEST(ComIdentifiers, StandardValues) {
  struct Row {
    const char* what;
    const IID& iid;
    const char* text;
  };
  const Row rows[] = {
      {"IUnknown", IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
      {"IDispatch", IID_IDispatch, "{00020400-0000-0000-C000-000000000046}"},
      {"IClassFactory", IID_IClassFactory, "{00000001-0000-0000-C000-000000000046}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The length constant leaves out the NUL, and so does the returned length; the buffer needs
    // one more.
    char text[vekplat::kGuidBracedTextLength + 1];
    EXPECT_EQ(vekplat::FormatGuidText(row.iid, true, text, sizeof text),
              vekplat::kGuidBracedTextLength);
    EXPECT_STREQ(text, row.text);
  }
}

TEST(StringFromIID, Utf16TextInTaskMemory) {
  LPOLESTR text = nullptr;
  ASSERT_EQ(vekplat::StringFromIID(IID_IDispatch, &text), S_OK);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"{00020400-0000-0000-C000-000000000046}");
  // The caller owns the text and must free it with the task allocator.
  vekplat::CoTaskMemFree(text);
}

TEST(StringFromIID, FailuresTable) {
  EXPECT_EQ(vekplat::StringFromIID(IID_IUnknown, nullptr), E_POINTER);
  // Points at itself to be non-null, so the check at the end shows that the failing call cleared
  // it.
  LPOLESTR text = reinterpret_cast<LPOLESTR>(&text);
  vekplat::test::FailNthAllocation(1);
  EXPECT_EQ(vekplat::StringFromIID(IID_IUnknown, &text), E_OUTOFMEMORY);
  vekplat::test::FailNthAllocation(0);
  EXPECT_EQ(text, nullptr);
}

TEST(FormatGuidText, BufferTooSmallWritesNothing) {
  // One char short: the text would fit but its NUL would not. The function then returns 0 and
  // leaves the buffer as it was, rather than cutting the text.
  char text[vekplat::kGuidBracedTextLength] = "untouched";
  EXPECT_EQ(vekplat::FormatGuidText(IID_IUnknown, true, text, sizeof text), 0u);
  EXPECT_STREQ(text, "untouched");
  char plain[vekplat::kGuidPlainTextLength + 1];
  EXPECT_EQ(vekplat::FormatGuidText(IID_IUnknown, false, plain, sizeof plain),
            vekplat::kGuidPlainTextLength);
  EXPECT_STREQ(plain, "00000000-0000-0000-C000-000000000046");
  // Freeing null is allowed.
  vekplat::CoTaskMemFree(nullptr);
}
