// QALSysPath built from arbitrary UTF-16 text: the build reads only the text it is given
// (held in a buffer of exactly its size), a failed build leaves exactly the invalid mask,
// and the canonical form is a fixed point: built again it gives the same text, the same
// type, and an equal path. Splitting, extensions and appending keep the object valid or
// fail without changing it.
//
// Input: byte 0 chooses the form of the rest: bit 0 set, pairs of bytes as UTF-16 units
// (little-endian); clear, one byte per unit from an alphabet of the characters that the
// classification and the canonical form look at, so that drive, UNC, extended-length,
// logical-name and URL texts come up often.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "QALSysPath.h"
#include "VEKUnicodeString.h"

namespace {

char16_t UnitOf(uint8_t b) {
  static constexpr char16_t kAlphabet[] = {
      u'C', u'c', u':', u'\\', u'\\', u'\\', u'/', u'/', u'.', u'.', u'?', u'U', u'N', u'a',
      u'b', 1, 2, u'h', u't', u'p', u's', u'*', 0xF03A, 0xD83D, 0xDE00, u'x', u' ', 0,
      u'\u00e9', u'~', u'|', u'V', u'E', u'K', u'D', u'L'};
  return kAlphabet[b % (sizeof kAlphabet / sizeof kAlphabet[0])];
}

std::u16string Units(const VEKUnicodeString& s) {
  const VEKUC2Bytes* u = s.ConvertToUCChar();
  return u ? std::u16string(u, static_cast<size_t>(s.GetLengthInChar())) : std::u16string();
}

std::u16string Canonical(const QALSysPath& path) {
  VEKUnicodeString text;
  CHECK(SUCCEEDED(path.GetAsString(text)));
  return Units(text);
}

// A built path and its canonical text rebuilt: the same text, type and path.
void CheckFixedPoint(const QALSysPath& path) {
  const std::u16string once = Canonical(path);
  CHECK(!once.empty());
  CHECK(once.size() < QALSysPathMaxLength);
  auto exact = std::make_unique<VEKUC2Bytes[]>(once.size() + 1);
  std::memcpy(exact.get(), once.data(), once.size() * sizeof(VEKUC2Bytes));
  exact[once.size()] = 0;
  QALSysPath again;
  CHECK(again.Set(exact.get()) == S_OK);
  CHECK(Canonical(again) == once);
  CHECK((again.GetTypeMask() & 0xFF) == (path.GetTypeMask() & 0xFF));
  CHECK(again == path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vekfuzz::Input in{data, size};
  const bool raw = in.Byte() & 1;
  std::u16string text;
  while (!in.Empty()) {
    if (raw) {
      const uint8_t lo = in.Byte();
      text.push_back(static_cast<char16_t>(lo | (in.Byte() << 8)));
    } else {
      text.push_back(UnitOf(in.Byte()));
    }
  }
  // The text in a buffer of exactly its size, so that any read past it is caught.
  auto units = std::make_unique<VEKUC2Bytes[]>(text.size() ? text.size() : 1);
  std::memcpy(units.get(), text.data(), text.size() * sizeof(VEKUC2Bytes));
  VEKUnicodeString string;
  if (!text.empty()) CHECK(string.BuildFromUCChar(units.get(), static_cast<int>(text.size())) == 1);

  QALSysPath path;
  const HRESULT hr = path.Set(string);
  if (FAILED(hr)) {
    CHECK(path.GetTypeMask() == QALSysPathTypeInvalid);
    CHECK(!path.IsValid());
    return 0;
  }
  CHECK(path.IsValid());
  CheckFixedPoint(path);

  // Operations that must leave a valid path or fail without changing it.
  const std::u16string before = Canonical(path);
  QALSysPath parent;
  VEKUnicodeString name;
  const HRESULT split = path.split(parent, name);
  CHECK(SUCCEEDED(split));
  CHECK(Canonical(path) == before);
  if (split == S_OK && parent.IsValid()) CheckFixedPoint(parent);
  VEKUnicodeString extension;
  (void)path.GetExtension(extension);

  QALSysPath appended(path);
  const HRESULT appendResult = appended.Append(units.get() ? u"x\\..\\y" : u"");
  if (SUCCEEDED(appendResult)) CheckFixedPoint(appended);
  else CHECK(Canonical(appended) == before);

  QALSysPath removed(path);
  HRESULT removeResult = S_OK;
  removed.RemExtension(&removeResult);
  if (SUCCEEDED(removeResult)) CheckFixedPoint(removed);
  else CHECK(Canonical(removed) == before);

  QALSysPath extended(path);
  if (SUCCEEDED(extended.AddExtension(u"ext"))) CHECK(Canonical(extended).size() == before.size() + 4);
  else CHECK(Canonical(extended) == before);
  return 0;
}
