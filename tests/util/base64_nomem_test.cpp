// Base64 when its output cannot be allocated: this executable replaces operator new with
// one that fails on request.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "QALSysConverter.h"
#include "support/FailingNew.h"

using vektest::FailingNew;

// The output pointers start at the non-null address 1 and the lengths at 7, so the later checks
// for null and 0 pass only if the converter itself wrote them.
TEST(QALSysConverterNoMemory, FailedAllocationHandsOutNothing) {
  const unsigned char man[] = {'M', 'a', 'n'};
  char* text = reinterpret_cast<char*>(1);
  unsigned char* data = reinterpret_cast<unsigned char*>(1);
  unsigned int length = 7;
  HRESULT encoded, empty, decoded, refused;
  {
    // Allocation fails until this block closes. The status codes are kept and compared afterwards,
    // when a failing assertion can allocate its message again.
    FailingNew failing;
    encoded = QALSysConverter::ConvertToBase64(man, 3, text);
    char* emptyText = reinterpret_cast<char*>(1);
    empty = QALSysConverter::ConvertToBase64(man, 0, emptyText);
    EXPECT_EQ(emptyText, nullptr) << "the empty string is a new array too";
    decoded = QALSysConverter::ConvertFromBase64("TWFu", data, length);
    unsigned char* none = reinterpret_cast<unsigned char*>(1);
    unsigned int noneLength = 7;
    refused = QALSysConverter::ConvertFromBase64("", none, noneLength);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(noneLength, 0u);
  }
  EXPECT_EQ(encoded, E_OUTOFMEMORY);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(empty, E_OUTOFMEMORY);
  EXPECT_EQ(decoded, E_OUTOFMEMORY);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(refused, S_OK) << "the empty text allocates nothing";

  ASSERT_EQ(QALSysConverter::ConvertToBase64(man, 3, text), S_OK) << "and works again";
  EXPECT_STREQ(text, "TWFu");
  // A successful encode hands its array to the caller, who frees it with delete[]. The failed
  // calls above gave null, so they leave nothing to free.
  delete[] text;
}
