// Every fast path of the text functions against the plain one, on arbitrary input, output
// capacities and lengths: the bounded and unchecked UTF-8 <-> UTF-16 conversions, the
// version-3 hashes and the cached key of a string, the forward search, QAL::Split and
// Base64. Each runs at every kernel level the processor has (plain, SSE2, AVX2) and must
// give exactly what a straightforward model of the rules gives: the same elements, the
// same result, the same place in the input, nothing written past the output. Outputs are
// exact-size heap blocks, so that ASan sees a write beyond them.
//
// Input: byte 0 the capacity of the bounded calls (1 to 64, or the counted size), byte 1
// the needle's length, byte 2 where it is taken from; the rest is the text, read as bytes
// and as UTF-16 units. Long ASCII runs reach the vector paths.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "QALSysCodePage.h"
#include "QALSysConverter.h"
#include "QALSysUCAlgorithm.h"
#include "QALVectorOfUnicodeString.h"
#include "VEKInterUnicodeString.h"
#include "VEKUnicodeString.h"
#include "text/internal/TextKernels.h"

namespace UC = QALSysUCAlgorithm;

namespace {

// ---- the model ---------------------------------------------------------------------------

int LeadLength(unsigned char b) {
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 0;  // invalid lead
}

// One UTF-8 character as the conversions read it: unchecked while 4 bytes remain (an
// invalid lead is its own value), checked in the last three. False: a failing step.
bool ModelRead8(const unsigned char*& p, const unsigned char* end, uint32_t& cp) {
  const int n = LeadLength(p[0]);
  if (end - p >= 4) {
    if (n <= 1) {
      cp = p[0];
      ++p;
      return true;
    }
    cp = p[0] & (0x7Fu >> n);
    for (int i = 1; i < n; ++i) cp = (cp << 6) | (p[i] & 0x3Fu);
    p += n;
    return true;
  }
  if (n == 0 || end - p < n) return false;
  cp = n == 1 ? p[0] : p[0] & (0x7Fu >> n);
  for (int i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (p[i] & 0x3Fu);
  }
  p += n;
  return true;
}

int Units16(uint32_t cp, char16_t* out) {
  if (cp > 0xFFFF) {
    out[0] = static_cast<char16_t>(0xD7C0u + (cp >> 10));
    out[1] = static_cast<char16_t>(0xDC00u + (cp & 0x3FFu));
    return 2;
  }
  out[0] = static_cast<char16_t>(cp);
  return 1;
}

int Bytes8(uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

uint32_t ModelRead16(const char16_t*& p, const char16_t* end) {
  const uint32_t u = *p++;
  if (u >= 0xD800 && u <= 0xDBFF && p < end) return (u << 10) + *p++ - 0x35FDC00u;
  return u;
}

struct Bounded {
  std::vector<uint16_t> out;  // units or bytes
  unsigned int result = 0;
  size_t consumed = 0;        // elements of the input taken
};

// The bounded frame: characters written directly while kMax elements of room remain, then
// one more, whole or not at all; count mode (cap 0 and no output) counts everything.
template <int kMax, class Src, class Read, class Enc>
Bounded ModelBounded(const Src* s, size_t n, unsigned int cap, bool count, Read read, Enc enc) {
  Bounded r;
  const Src* p = s;
  const Src* end = s + n;
  uint16_t scratch[4];
  while (p < end) {
    const Src* start = p;
    const int k = enc(read(p, end), scratch);
    if (!count && r.out.size() + kMax > cap) {
      if (static_cast<size_t>(k) > cap - r.out.size()) p = start;
      else r.out.insert(r.out.end(), scratch, scratch + k);
      break;
    }
    r.out.insert(r.out.end(), scratch, scratch + k);
  }
  r.result = static_cast<unsigned int>(r.out.size());
  r.consumed = static_cast<size_t>(p - s);
  if (count) r.out.clear();
  return r;
}

uint32_t Read8OrZero(const unsigned char*& p, const unsigned char* end) {
  uint32_t cp;
  if (ModelRead8(p, end, cp)) return cp;
  ++p;
  return 0;
}

const auto kEnc16 = [](uint32_t cp, uint16_t* o) {
  char16_t u[2];
  const int k = Units16(cp, u);
  for (int i = 0; i < k; ++i) o[i] = u[i];
  return k;
};
const auto kEnc8 = [](uint32_t cp, uint16_t* o) {
  char b[4];
  const int k = Bytes8(cp, b);
  for (int i = 0; i < k; ++i) o[i] = static_cast<unsigned char>(b[i]);
  return k;
};

std::u16string ModelUnchecked8To16(const unsigned char* s, size_t n) {
  std::u16string out;
  for (const unsigned char* p = s; p < s + n;) {
    uint32_t cp;
    if (!ModelRead8(p, s + n, cp)) {
      ++p;
      continue;
    }
    char16_t u[2];
    out.append(u, static_cast<size_t>(Units16(cp, u)));
  }
  return out;
}

std::string ModelUnchecked16To8(const char16_t* s, size_t n) {
  std::string out;
  for (const char16_t* p = s; p < s + n;) {
    char b[4];
    out.append(b, static_cast<size_t>(Bytes8(ModelRead16(p, s + n), b)));
  }
  return out;
}

template <class T>
uint32_t ModelHash(const T* s, size_t n, uint32_t h) {
  for (size_t i = 0; i < n; ++i) h = h * 37u + s[i];
  return h;
}

// HashV3FromUTF8's reading: unchecked everywhere; a cut sequence counts as its lead byte.
uint32_t ModelHashUTF8(const unsigned char* s, size_t n, uint32_t h) {
  for (const unsigned char* p = s; p < s + n;) {
    int k = LeadLength(p[0]);
    uint32_t cp = p[0];
    if (k > 1 && s + n - p >= k) {
      cp = p[0] & (0x7Fu >> k);
      for (int i = 1; i < k; ++i) cp = (cp << 6) | (p[i] & 0x3Fu);
    } else {
      k = 1;
    }
    p += k;
    char16_t u[2];
    h = ModelHash(u, static_cast<size_t>(Units16(cp, u)), h);
  }
  return h;
}

std::string ModelBase64(const unsigned char* d, size_t n) {
  static const char* kA = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < n; i += 3) {
    const uint32_t v = d[i] << 16 | (i + 1 < n ? d[i + 1] << 8 : 0) | (i + 2 < n ? d[i + 2] : 0);
    out += kA[v >> 18];
    out += kA[(v >> 12) & 63];
    out += i + 1 < n ? kA[(v >> 6) & 63] : '=';
    out += i + 2 < n ? kA[v & 63] : '=';
  }
  return out;
}

// ---- one level ---------------------------------------------------------------------------

// The library at the current level against the model; a level whose answers differ aborts.
void CheckLevel(const unsigned char* bytes, size_t n, const char16_t* units, size_t m, unsigned int cap,
                const char16_t* needle, size_t needleLength) {
  const char* text = reinterpret_cast<const char*>(bytes);

  // UTF-8 -> UTF-16, bounded: into exactly cap units, then count mode.
  {
    const Bounded want = ModelBounded<2>(bytes, n, cap, false, Read8OrZero, kEnc16);
    std::unique_ptr<VEKUC2Bytes[]> out(new VEKUC2Bytes[cap ? cap : 1]);
    const char* src = text;
    int len = static_cast<int>(n);
    const unsigned int got = UC::ConvertUTF8ToUTF16(src, len, out.get(), cap);
    CHECK(got == want.result);
    CHECK(std::equal(out.get(), out.get() + got, want.out.begin(), want.out.end()));
    const size_t taken = src ? static_cast<size_t>(src - text) : n;
    CHECK(taken == want.consumed && len == static_cast<int>(n - taken));
    CHECK((src == nullptr) == (taken == n));
    src = text;
    len = static_cast<int>(n);
    CHECK(UC::ConvertUTF8ToUTF16(src, len, nullptr, 0) ==
          ModelBounded<2>(bytes, n, 0, true, Read8OrZero, kEnc16).result);
  }
  // UTF-16 -> UTF-8, bounded.
  {
    const auto read = [](const char16_t*& p, const char16_t* end) { return ModelRead16(p, end); };
    const Bounded want = ModelBounded<4>(units, m, cap, false, read, kEnc8);
    std::unique_ptr<char[]> out(new char[cap ? cap : 1]);
    const VEKUC2Bytes* src = units;
    int len = static_cast<int>(m);
    const unsigned int got = UC::ConvertUTF16ToUTF8(src, len, out.get(), cap);
    CHECK(got == want.result);
    for (unsigned int i = 0; i < got; ++i) CHECK(static_cast<unsigned char>(out[i]) == want.out[i]);
    const size_t taken = src ? static_cast<size_t>(src - units) : m;
    CHECK(taken == want.consumed && len == static_cast<int>(m - taken));
    src = units;
    len = static_cast<int>(m);
    CHECK(UC::ConvertUTF16ToUTF8(src, len, nullptr, 0) == ModelBounded<4>(units, m, 0, true, read, kEnc8).result);
  }
  // Unchecked, into outputs of exactly the model's size.
  {
    const std::u16string want16 = ModelUnchecked8To16(bytes, n);
    std::unique_ptr<VEKUC2Bytes[]> out16(new VEKUC2Bytes[want16.size() + 1]);
    VEKUC2Bytes* e16 = UC::unchecked::utf8to16(text, text + n, out16.get());
    CHECK(std::u16string_view(out16.get(), static_cast<size_t>(e16 - out16.get())) == want16);
    const std::string want8 = ModelUnchecked16To8(units, m);
    std::unique_ptr<char[]> out8(new char[want8.size() + 1]);
    char* e8 = UC::unchecked::utf16to8(units, units + m, out8.get());
    CHECK(std::string_view(out8.get(), static_cast<size_t>(e8 - out8.get())) == want8);
  }
  // Hashes: units, UTF-8, the multibyte forms of the UTF-8 and identity converters.
  {
    const uint32_t seed = cap * 0x9E3779B9u;
    CHECK(UC::HashV3FromUCS2(units, static_cast<unsigned int>(m), seed) == ModelHash(units, m, seed));
    CHECK(UC::HashV3FromUTF8(text, static_cast<unsigned int>(n), seed) == ModelHashUTF8(bytes, n, seed));
    static const QALSysCodePage utf8("UTF-8");
    static const QALSysCodePage identity("none");
    const std::u16string view = ModelUnchecked8To16(bytes, n);
    const uint32_t viewHash = ModelHash(view.data(), view.size(), seed);
    CHECK(UC::HashV3FromMBCS(text, static_cast<unsigned int>(n), seed, &utf8) == viewHash);
    CHECK(UC::HashV3FromMBCSOptimistic(text, static_cast<unsigned int>(n), seed, &utf8) == viewHash);
    CHECK(UC::HashV3FromMBCSOptimistic(text, static_cast<unsigned int>(n), seed, &identity) ==
          ModelHash(bytes, n, seed));
    // The cached key of a multibyte string is the key of its UTF-16 view.
    const VEKUnicodeString mb(text, static_cast<unsigned int>(n));
    const int mbLength = mb.GetLengthInByte();
    auto* rep = VEKInterUnicodeString::_FromBuffer(static_cast<const void*>(mb.ConvertToChar()));
    if (mbLength > 0 && QALSysCodePage::GetEnvConverter().IsUTF8()) {
      const std::u16string mbView = ModelUnchecked8To16(bytes, static_cast<size_t>(mbLength));
      CHECK(rep->_ComputeHashKeyValue() == (ModelHash(mbView.data(), mbView.size(), 0u) & 0x7FFFFFFFu));
    }
  }
  // Forward search and split over the units.
  {
    VEKUnicodeString hay;
    hay.BuildFromUCChar(units, static_cast<int>(m));
    VEKUnicodeString sub;
    sub.BuildFromUCChar(needle, static_cast<int>(needleLength));
    const std::u16string_view h(units, m), nd(needle, needleLength);
    for (int start : {0, 1, static_cast<int>(m / 2)}) {
      int want = -1;
      if (needleLength > 0 && needleLength <= m && start < static_cast<int>(m)) {
        const size_t at = h.find(nd, static_cast<size_t>(start));
        want = at == std::u16string_view::npos ? -1 : static_cast<int>(at);
      }
      CHECK(hay.SearchSubString(sub, start, VEKSearchForward) == want);
    }
    QALVectorOfUnicodeString parts;
    CHECK(QAL::Split(hay, sub, parts) == S_OK);
    std::vector<std::u16string_view> model;
    if (needleLength == 0 || h.find(nd) == std::u16string_view::npos) {
      model.push_back(h);
    } else {
      size_t from = 0;
      for (size_t at; (at = h.find(nd, from)) != std::u16string_view::npos; from = at + needleLength)
        model.push_back(h.substr(from, at - from));
      model.push_back(h.substr(from));
    }
    CHECK(parts.GetLength() == static_cast<int>(model.size()));
    for (int i = 0; i < parts.GetLength(); ++i) {
      const VEKUnicodeString* piece = parts.GetAsPtr(i);
      CHECK(std::u16string_view(piece->ConvertToUCChar(), static_cast<size_t>(piece->GetLengthInChar())) ==
            model[static_cast<size_t>(i)]);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 1 << 13) return 0;
  const size_t n = size - 3;
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[n ? n : 1]);
  std::memcpy(bytes.get(), data + 3, n);
  const size_t m = n / 2;
  std::unique_ptr<char16_t[]> units(new char16_t[m ? m : 1]);
  std::memcpy(units.get(), data + 3, m * 2);
  // The capacity: 1 to 64, or (byte 0 above 191) the size a count gives, where the plain
  // loop writes nearly everything directly.
  unsigned int cap = 1 + data[0] % 64;
  if (data[0] > 191) {
    const char* src = reinterpret_cast<const char*>(bytes.get());
    int len = static_cast<int>(n);
    cap = UC::ConvertUTF8ToUTF16(src, len, nullptr, 0);
  }
  // The needle: a run of the units, sometimes with its last unit changed (a near miss).
  const size_t needleLength = m ? std::min<size_t>(data[1] % 24, m) : 0;
  const size_t from = m > needleLength ? data[2] % (m - needleLength + 1) : 0;
  std::u16string needle(units.get() + from, needleLength);
  if (needleLength && (data[2] & 0x80)) needle.back() = static_cast<char16_t>(needle.back() + 1);

  const int best = vek::test::SetTextKernelLevel(-1);
  for (int level = 0; level <= best; ++level) {
    CHECK(vek::test::SetTextKernelLevel(level) == level);
    CheckLevel(bytes.get(), n, units.get(), m, cap, needle.data(), needle.size());
  }
  vek::test::SetTextKernelLevel(-1);

  // Base64 has one implementation: against the model, both ways.
  char* text = nullptr;
  CHECK(QALSysConverter::ConvertToBase64(bytes.get(), static_cast<unsigned int>(n), text) == S_OK);
  const std::string encoded = ModelBase64(bytes.get(), n);
  CHECK(encoded == text);
  unsigned char* back = nullptr;
  unsigned int length = 0;
  CHECK(QALSysConverter::ConvertFromBase64(text, back, length) == S_OK);
  CHECK(length == n && (n == 0 || std::memcmp(back, bytes.get(), n) == 0));
  delete[] text;
  delete[] back;
  return 0;
}
