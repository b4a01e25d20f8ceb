// VEKDbgPrint: printf to a runtime stream, with "%I64" lengths taken as "%ll".
#include "VEKDbgPrint.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

namespace {

// What VEKDbgPrint writes to a stream, and its result.
template <class... Args>
std::pair<std::string, int> Printed(const char* format, Args... args) {
  // The text is read back from the stream the call wrote to, so a row checks what reached the
  // file. Without a temporary file the result is -2, which no expected length equals, so the row
  // fails instead of passing unnoticed.
  FILE* f = std::tmpfile();
  if (!f) return {"<no temporary file>", -2};
  int r = VEKDbgPrint(f, format, args...);
  // A stream open for both directions needs a flush or a reposition between writing and reading;
  // the rewind also puts the read position back at the first byte.
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return {out, r};
}

}  // namespace

TEST(VEKDbgPrint, FormatsAndReturnsTheByteCount) {
  struct Row {
    std::pair<std::string, int> printed;
    std::string expected;
    const char* what;
  } rows[] = {
      {Printed("%s=%d\n", "n", -3), "n=-3\n", "plain conversions"},
      {Printed("%s", "100%s%n"), "100%s%n", "a text through %s stays text"},
      {Printed("%I64d", LLONG_MIN), "-9223372036854775808", "%I64d takes a 64-bit value"},
      {Printed("%I64u", ULLONG_MAX), "18446744073709551615", "%I64u"},
      {Printed("%I64x|%I64X", 0xABCDEF0123456789ULL, 0xFULL), "abcdef0123456789|F",
       "%I64x and %I64X"},
      {Printed("[%5I64d][%-6I64d][%05I64d]", 42LL, 7LL, -3LL), "[   42][7     ][-0003]",
       "flags and widths before the length"},
      {Printed("%d %I64d %s", 1, 1LL << 40, "x"), "1 1099511627776 x",
       "mixed with other arguments"},
      {Printed("%%I64d I64 %d", 5), "%I64d I64 5", "outside a conversion: unchanged"},
      {Printed(""), "", "empty format"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.printed.first, r.expected) << r.what;
    // The result counts the bytes written, without a terminating null: "n=-3\n" gives 5 and the
    // empty format 0.
    EXPECT_EQ(r.printed.second, static_cast<int>(r.expected.size())) << r.what;
  }
}

TEST(VEKDbgPrint, NullStreamOrFormatWritesNothing) {
  EXPECT_LT(VEKDbgPrint(nullptr, "%d", 1), 0);
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_LT(VEKDbgPrint(f, nullptr), 0);
  // The position is still 0, so the refused call left no partial output behind.
  EXPECT_EQ(std::ftell(f), 0L);
  std::fclose(f);
}
