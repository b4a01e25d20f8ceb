// The registry module before its store exists: the roots open, every key and value below
// them is missing, and the argument checks answer as they will with a store.
#include <gtest/gtest.h>

#include "platform/base.h"
#include "platform/registry.h"

namespace {

using vekplat::HKEY;

TEST(Registry, EveryKeyBelowTheRootsIsMissing) {
  struct Row {
    const char* what;
    HKEY root;
    const char* subKey;
    int32_t expected;
  } rows[] = {
      {"interface names", HKEY_CLASSES_ROOT, "Interface", ERROR_FILE_NOT_FOUND},
      {"an interface", HKEY_CLASSES_ROOT, "Interface\\{00000000-0000-0000-C000-000000000046}",
       ERROR_FILE_NOT_FOUND},
      {"user software", HKEY_CURRENT_USER, "Software", ERROR_FILE_NOT_FOUND},
      {"the root itself", HKEY_LOCAL_MACHINE, nullptr, ERROR_SUCCESS},
      {"the root by an empty name", HKEY_CLASSES_ROOT, "", ERROR_SUCCESS},
      {"not a key", reinterpret_cast<HKEY>(uintptr_t{0x1234}), "Interface", ERROR_INVALID_HANDLE},
      {"null key", nullptr, "Interface", ERROR_INVALID_HANDLE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Starts as a value that no call returns, which shows that a failed open stores null and that
    // opening a root gives the root itself.
    HKEY key = reinterpret_cast<HKEY>(uintptr_t{1});
    EXPECT_EQ(vekplat::RegOpenKeyA(row.root, row.subKey, &key), row.expected);
    // The last error is set on success too: the row of the root itself follows failed rows and
    // must still read ERROR_SUCCESS.
    EXPECT_EQ(vekplat::GetLastError(), static_cast<uint32_t>(row.expected));
    EXPECT_EQ(key, row.expected == ERROR_SUCCESS ? row.root : nullptr);
    char value[16] = "unchanged";
    // Goes in as the capacity of the buffer and comes out as the length with the terminating zero,
    // so the empty value of a root gives 1.
    int32_t size = sizeof value;
    EXPECT_EQ(vekplat::RegQueryValueA(row.root, row.subKey, value, &size), row.expected);
    if (row.expected == ERROR_SUCCESS) {
      EXPECT_STREQ(value, "");
      EXPECT_EQ(size, 1);
      EXPECT_EQ(vekplat::RegCloseKey(key), ERROR_SUCCESS);
    } else {
      // A failed query must not touch the caller's buffer.
      EXPECT_STREQ(value, "unchanged");
    }
  }
}

TEST(Registry, ArgumentChecks) {
  EXPECT_EQ(vekplat::RegOpenKeyA(HKEY_CLASSES_ROOT, "Interface", nullptr), ERROR_INVALID_PARAMETER);
  char value[4];
  EXPECT_EQ(vekplat::RegQueryValueA(HKEY_CLASSES_ROOT, nullptr, value, nullptr),
            ERROR_INVALID_PARAMETER);
  int32_t size = 0;
  // Even an empty value needs one byte for its terminator, so a capacity of 0 is too small; the
  // size still reports the 1 byte needed.
  EXPECT_EQ(vekplat::RegQueryValueA(HKEY_CLASSES_ROOT, nullptr, value, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 1);
  // Reset because the call above stored 1. Without a buffer the same zero size is a question about
  // the length, and succeeds.
  size = 0;
  EXPECT_EQ(vekplat::RegQueryValueA(HKEY_CLASSES_ROOT, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 1);
  EXPECT_EQ(vekplat::RegCloseKey(reinterpret_cast<HKEY>(uintptr_t{0x1234})), ERROR_INVALID_HANDLE);
}

}  // namespace
