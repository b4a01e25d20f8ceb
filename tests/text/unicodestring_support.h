// Helpers of the VEKUnicodeString tests: strings of either main-view kind from UTF-8 text,
// and the text of a string as UTF-16 or bytes.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "QALSysCodePage.h"
#include "QALSysUCAlgorithm.h"
#include "VEKUnicodeString.h"

namespace ustest {

using Rep = VEKInterUnicodeString;

// The representation behind a string (the object is one pointer to its characters).
inline Rep* RepOf(const VEKUnicodeString& s) {
  void* buffer = *reinterpret_cast<void* const*>(&s);
  return buffer ? Rep::_FromBuffer(buffer) : nullptr;
}

// An unset string: what a move leaves behind.
inline VEKUnicodeString Unset() {
  VEKUnicodeString s("x");
  VEKUnicodeString taken(std::move(s));
  return s;  // NOLINT: the moved-from string is what the tests want
}

// The two main views a string can have. A char-text string (multibyte, the environment
// code page is UTF-8) and one built from UTF-16.
enum class Kind { kMBCS, kUCS };
inline const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {Kind::kMBCS, Kind::kUCS};
  return kinds;
}
inline const char* Name(Kind k) { return k == Kind::kMBCS ? "multibyte main view" : "UTF-16 main view"; }

inline std::u16string ToU16(const std::string& utf8) {
  std::u16string out(utf8.size(), u'\0');
  char16_t* end = QALSysUCAlgorithm::unchecked::utf8to16(utf8.data(), utf8.data() + utf8.size(), out.data());
  out.resize(static_cast<size_t>(end - out.data()));
  return out;
}

inline std::string ToU8(const std::u16string& units) {
  std::string out(units.size() * 3, '\0');
  char* end = QALSysUCAlgorithm::unchecked::utf16to8(units.data(), units.data() + units.size(), out.data());
  out.resize(static_cast<size_t>(end - out.data()));
  return out;
}

// The environment code page (the tests also run under code pages other than UTF-8).
inline const QALSysCodePage& Env() { return QALSysCodePage::GetEnvConverter(); }
inline bool EnvIsUTF8() { return Env().IsUTF8(); }
// Whether multibyte text of the environment code page is worked on byte by byte (UTF-8
// and single-byte pages) rather than through its UTF-16 view (double-byte pages).
inline bool EnvBytesAreCharacters() { return Env().IsUTF8() || Env().GetMaxCharSize() == 1; }

// UTF-16 text in the environment code page, as its converter writes it.
inline std::string EnvBytes(const std::u16string& units) {
  std::string out(static_cast<size_t>(Env().GetMaxCharSize()) * units.size() + 1, '\0');
  int count = 0;
  Env().ConvertUTF16ToMBCS(units.data(), static_cast<int>(units.size()), out.data(), &count);
  out.resize(static_cast<size_t>(count));
  return out;
}
inline std::string EnvBytes(const std::string& utf8) { return EnvBytes(ToU16(utf8)); }

// Whether the environment code page holds every character of the texts.
inline bool Fits(std::initializer_list<std::string> texts) {
  for (const std::string& t : texts) {
    const std::u16string units = ToU16(t);
    if (Env().CanConvertUTF16ToMBCS(units.data(), static_cast<int>(units.size())) != 0) return false;
  }
  return true;
}
// A case with a multibyte string of texts that the environment code page lacks is left out.
inline bool Unfit(Kind k, std::initializer_list<std::string> texts) { return k == Kind::kMBCS && !Fits(texts); }

inline VEKUnicodeString FromU16(const std::u16string& units) {
  VEKUnicodeString s;
  s.BuildFromUCChar(units.data(), static_cast<int>(units.size()));
  return s;
}

// A string holding utf8 with the wanted main view (the empty text is the empty string): a
// multibyte one holds the text in the environment code page.
inline VEKUnicodeString Make(Kind k, const std::string& utf8) {
  if (k == Kind::kMBCS) return VEKUnicodeString(EnvBytes(utf8).c_str());
  return FromU16(ToU16(utf8));
}

inline std::u16string U16(const VEKUnicodeString& s) {
  const char16_t* units = s.ConvertToUCChar();
  if (!units) return u"(unset)";
  return std::u16string(units, static_cast<size_t>(s.GetLengthInChar()));
}

// The text as UTF-8, for messages and comparisons.
inline std::string Text(const VEKUnicodeString& s) {
  if (!s.ConvertToUCChar()) return "(unset)";
  return ToU8(U16(s));
}

inline bool IsUCS(const VEKUnicodeString& s) { return QAL::GetMainRepEncoding(s) == QALStringMainRepUCS; }

}  // namespace ustest
