// Helpers of the VEKString and VEKSysTSUnicodeString tests: the representation behind any
// of the three string classes, unset strings, strings that hold a UTF-16 representation,
// the development stage for a scope and the boxes the development-stage checks print.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "QALSysCodePage.h"
#include "QALSysUCAlgorithm.h"
#include "VEKString.h"
#include "VEKSysTSUnicodeString.h"
#include "VEKUnicodeString.h"
#include "platform/base.h"

namespace vstest {

using Rep = VEKInterUnicodeString;

// The representation behind a string (each class is one pointer to its characters).
template <class S>
Rep* RepOf(const S& s) {
  void* buffer = *reinterpret_cast<void* const*>(&s);
  return buffer ? Rep::_FromBuffer(buffer) : nullptr;
}

// An unset string: what a move leaves behind.
template <class S>
S Unset() {
  S s("x");
  S taken(std::move(s));
  return s;  // NOLINT: the moved-from string is what the tests want
}

// The bytes of a VEKString (normalising it, as every member does).
inline std::string Bytes(const VEKString& s) {
  const char* text = s.ConvertToChar();
  return std::string(text, static_cast<size_t>(s.Length()));
}

inline VEKUnicodeString U(const std::u16string& units) {
  VEKUnicodeString u;
  u.BuildFromUCChar(units.data(), static_cast<int>(units.size()));
  return u;
}

// A VEKString whose representation has a UTF-16 main view (as QAL::Copy from a
// VEKUnicodeString leaves it until a member normalises it).
inline VEKString WithUTF16(const std::u16string& units) {
  VEKString s;
  QAL::Copy(s, U(units));
  return s;
}

inline VEKSysTSUnicodeString TS16(const std::u16string& units) {
  return VEKSysTSUnicodeString(units.data(), static_cast<int>(units.size()));
}

inline std::u16string U16(const VEKSysTSUnicodeString& s) {
  const VEKUC2Bytes* units = s.ConvertToUCChar();
  if (!units) return u"(unset)";
  return std::u16string(units, static_cast<size_t>(s.GetLengthInChar()));
}

inline std::string ToU8(const std::u16string& units) {
  std::string out(units.size() * 3, '\0');
  char* end = QALSysUCAlgorithm::unchecked::utf16to8(units.data(), units.data() + units.size(), out.data());
  out.resize(static_cast<size_t>(end - out.data()));
  return out;
}

// The text as UTF-8, for messages.
inline std::string Text(const VEKSysTSUnicodeString& s) {
  return s.ConvertToUCChar() ? ToU8(U16(s)) : "(unset)";
}

template <class S>
bool IsUCS(const S& s) {
  return RepOf(s) && RepOf(s)->IsUnicode();
}

inline bool EnvIsUTF8() { return QALSysCodePage::GetEnvConverter().IsUTF8(); }

// The development-stage flag for the lifetime of a scope.
class ScopedDevStage {
 public:
  explicit ScopedDevStage(int stage) : m_old(Rep::GetDevStage()) { Rep::_SetDevStage(stage); }
  ~ScopedDevStage() { Rep::_SetDevStage(m_old); }
  ScopedDevStage(const ScopedDevStage&) = delete;
  ScopedDevStage& operator=(const ScopedDevStage&) = delete;

 private:
  int m_old;
};

// Builds the converter and a first second view, so that later allocations counted by
// FailNthAllocation are the operation's own.
inline void WarmUp() {
  VEKUnicodeString a("x");
  a.ConvertToUCChar();
  U(u"x").ConvertToChar();
}

// Runs attempt(n) for n = 1, 2, ...: attempt makes the n-th allocation of its operation fail
// (vekplat::test::FailNthAllocation(n)) and returns whether the operation reached it. Stops
// at the first attempt that reaches none; at least one must have.
template <class Attempt>
void UntilNoAllocationFails(Attempt attempt) {
  int failures = 0;
  for (long n = 1; n < 40; ++n) {
    SCOPED_TRACE(n);
    if (!attempt(n)) {
      EXPECT_GT(failures, 0);
      return;
    }
    ++failures;
  }
  ADD_FAILURE() << "the operation still meets a failing allocation";
}

// Whether the n-th allocation since before was reached; switches the failing off.
inline bool ReachedFailingAllocation(long before, long n) {
  const bool reached = vekplat::test::AllocationCount() - before >= n;
  vekplat::test::FailNthAllocation(0);
  return reached;
}

// The box CheckPrintableASCII prints for the bad byte code in text.
inline std::string WarningBox(int code, const std::string& text) {
  const std::string border(85, '*');
  return border + "\n" + "* [VEKString][Warning] The code '" + std::to_string(code) +
         "' does not map to a printable US ASCII character. *\n" + "* String: \"" + text + "\".\n" +
         "* STACK TRACE:" + std::string(70, ' ') + "*\n" + border + "\n";
}

// The box printed when non-ASCII UTF-16 text is narrowed in the development stage.
inline std::string RiskBox() {
  const std::string border(63, '*');
  return border + "\n" + "* [VEKString] Risk of data corruption detected:               *\n" +
         "* Non-ASCII Unicode data is being converted to MBCS (char *). *\n" + "* STACK TRACE:" +
         std::string(48, ' ') + "*\n" + border + "\n";
}

}  // namespace vstest
