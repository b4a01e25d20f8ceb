// Base64: decoding arbitrary text (never a read past its NUL, never success with a partial
// result) and the encode -> decode round trip of arbitrary bytes. Inputs are copied into
// exact-size heap blocks so that ASan sees any access past them.
#include <cstdint>
#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "QALSysConverter.h"

namespace {

bool InAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;

  // Decode the input as text (up to its first NUL).
  std::unique_ptr<char[]> text(new char[size + 1]);
  std::memcpy(text.get(), data, size);
  text[size] = '\0';
  const size_t n = std::strlen(text.get());
  unsigned char* bytes = reinterpret_cast<unsigned char*>(1);
  unsigned int length = 77;
  const HRESULT hr = QALSysConverter::ConvertFromBase64(text.get(), bytes, length);
  if (hr == S_OK) {
    CHECK(n % 4 == 0);
    CHECK(length <= n / 4 * 3 && length + 2 >= n / 4 * 3);
    CHECK((bytes == nullptr) == (n == 0));
    // Re-encoding gives the canonical text; decoding that gives the same bytes.
    char* again = nullptr;
    if (bytes) {
      CHECK(QALSysConverter::ConvertToBase64(bytes, length, again) == S_OK);
      CHECK(std::strlen(again) == n);
      for (size_t i = 0; i < n; ++i)
        CHECK(again[i] == text[i] || (i + 3 >= n && (again[i] == '=') == (text[i] == '=')));
      unsigned char* back = nullptr;
      unsigned int backLength = 0;
      CHECK(QALSysConverter::ConvertFromBase64(again, back, backLength) == S_OK);
      CHECK(backLength == length && std::memcmp(back, bytes, length) == 0);
      delete[] back;
      delete[] again;
    }
    delete[] bytes;
  } else {
    CHECK(hr == E_FAIL);
    CHECK(bytes == nullptr && length == 0);
  }

  // Encode the raw bytes and decode them back.
  std::unique_ptr<unsigned char[]> raw(new unsigned char[size ? size : 1]);
  std::memcpy(raw.get(), data, size);
  char* encoded = nullptr;
  CHECK(QALSysConverter::ConvertToBase64(raw.get(), static_cast<unsigned int>(size), encoded) == S_OK);
  const size_t m = std::strlen(encoded);
  CHECK(m == (size + 2) / 3 * 4);
  for (size_t i = 0; i < m; ++i) CHECK(InAlphabet(encoded[i]) || (encoded[i] == '=' && i + 2 >= m));
  unsigned char* decoded = nullptr;
  unsigned int decodedLength = 0;
  CHECK(QALSysConverter::ConvertFromBase64(encoded, decoded, decodedLength) == S_OK);
  CHECK(decodedLength == size);
  CHECK(size == 0 ? decoded == nullptr : std::memcmp(decoded, data, size) == 0);
  delete[] decoded;
  delete[] encoded;
  return 0;
}
