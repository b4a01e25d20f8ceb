// QAL::NumConvertCtx and QAL::ConvertToNumEx: text to double with a chosen decimal
// separator, optional half-width folding and one retry under a fixed numeric locale.
#include "QALNumConvertCtx.h"

#include <cctype>
#include <clocale>
#include <cmath>

#include "QALSysCLocale.h"
#include "QALSysNLS.h"
#include "QALSysNLSCore.h"
#include "platform/base.h"
#include "platform/nls.h"
#include "text/internal/StringAccess.h"

namespace QAL {

// ---- options -----------------------------------------------------------------------------

NumConvertCtx::Impl::~Impl() = default;

NumConvertCtx::NumConvertCtx() : NumConvertCtx(0) {}

NumConvertCtx::NumConvertCtx(int flags) : m_impl(nullptr), m_flags(0), m_separator('.') {
  Reset();
  SetFlags(flags);
}

NumConvertCtx::NumConvertCtx(const NumConvertCtx& other)
    : m_impl(other.m_impl ? other.m_impl->Clone() : nullptr),
      m_flags(other.m_flags),
      m_separator(other.m_separator) {}

NumConvertCtx& NumConvertCtx::operator=(const NumConvertCtx& other) {
  if (this == &other) return *this;
  _SetImpl(other.m_impl ? other.m_impl->Clone() : nullptr);
  m_flags = other.m_flags;
  m_separator = other.m_separator;
  return *this;
}

NumConvertCtx::~NumConvertCtx() { delete m_impl; }

void NumConvertCtx::_SetImpl(Impl* impl) {
  if (impl == m_impl) return;
  delete m_impl;
  m_impl = impl;
}

void NumConvertCtx::Reset() {
  m_flags = 0;
  m_separator = '.';
}

void NumConvertCtx::SetFlags(int flags) {
  m_flags = flags;
  if (!(flags & kFromEnvironment)) return;
  QALSysNLSEnv env;
  const bool read = SUCCEEDED(GetEnvNLSData(&env));
  m_separator = read && env.decimalPoint[0] ? env.decimalPoint[0] : '.';
}

bool NumConvertCtx::SetDecimalSeparator(int c) {
  if ((m_flags & kFromEnvironment) || c < 0 || c > 0xFFFF) return false;
  m_separator = c ? c : '.';
  return true;
}

// ---- conversion --------------------------------------------------------------------------

namespace {

// Texts of up to this many units (and their NUL) are mapped in a local area, longer ones
// on the heap.
constexpr int kLocalUnits = 260;

// UTF-16 text in a local area or a heap block of the library's allocator.
class Units {
 public:
  Units() = default;
  ~Units() {
    if (m_data != m_local) vekplat::Free(m_data);
  }
  Units(const Units&) = delete;
  Units& operator=(const Units&) = delete;
  // Room for n units; false when it cannot be had.
  bool Reserve(int n) {
    if (n <= kLocalUnits + 1) return true;
    m_data = static_cast<VEKUC2Bytes*>(vekplat::Alloc(static_cast<size_t>(n) * sizeof(VEKUC2Bytes)));
    return m_data != nullptr;
  }
  VEKUC2Bytes* data() { return m_data; }

 private:
  VEKUC2Bytes m_local[kLocalUnits + 1];
  VEKUC2Bytes* m_data = m_local;
};

size_t Length(const VEKUC2Bytes* s) {
  size_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

// Whether the units at text, after blanks and a sign, spell a number rather than "inf".
bool IsNumeral(const VEKUC2Bytes* text, int n) {
  int i = 0;
  while (i < n && text[i] <= 0xFF && std::isspace(text[i])) ++i;
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  return i < n && text[i] != 'i' && text[i] != 'I';
}

// wcstod over the n units, then the blanks after the number: S_OK when that is all.
HRESULT ReadWhole(double& value, const VEKUC2Bytes* text, int n) {
  int consumed = 0;
  if (!vekplat::CrtWcsToD(text, n, &value, &consumed)) return E_OUTOFMEMORY;
  if (value != 0.0 || consumed > 0) {
    while (consumed < n && text[consumed] <= 0xFF && std::isspace(text[consumed])) ++consumed;
  }
  if (consumed != n) return E_INVALIDARG;
  // A finite numeral beyond the range of a double is no number here.
  if (std::isinf(value) && IsNumeral(text, n)) return E_INVALIDARG;
  return S_OK;
}

// One parse in the thread's current C runtime locale, separator swapped for its decimal
// point.
HRESULT Parse(double& value, const VEKUC2Bytes* text, int n, VEKUC2Bytes separator) {
  QALSysCLocale::LConv conv;
  QALSysCLocale::GetLCConv(conv);
  const VEKUC2Bytes* point = conv.decimal_point();
  if (!point || !point[0]) point = u".";
  if (point[0] == separator) return ReadWhole(value, text, n);

  int at = -1;
  int separators = 0;
  bool hasPoint = false;
  const size_t pointLength = Length(point);
  for (int i = 0; i < n; ++i) {
    if (text[i] == separator) {
      if (++separators > 1) return E_INVALIDARG;
      at = i;
    }
    if (!hasPoint && static_cast<size_t>(n - i) >= pointLength) {
      bool match = true;
      for (size_t k = 0; k < pointLength && match; ++k) match = text[static_cast<size_t>(i) + k] == point[k];
      hasPoint = match;
    }
  }
  if (separators == 0) return hasPoint ? E_INVALIDARG : ReadWhole(value, text, n);
  // One separator: a copy with the locale's decimal point in its place.
  const long long copyLength = static_cast<long long>(n) - 1 + static_cast<long long>(pointLength);
  if (copyLength > VEKInterUnicodeString::kMaxLength) return E_OUTOFMEMORY;
  const int m = static_cast<int>(copyLength);
  VEKUC2Bytes* copy = static_cast<VEKUC2Bytes*>(vekplat::Alloc(static_cast<size_t>(m + 1) * sizeof(VEKUC2Bytes)));
  if (!copy) return E_OUTOFMEMORY;
  int w = 0;
  for (int i = 0; i < n; ++i) {
    if (i == at) {
      for (size_t k = 0; k < pointLength; ++k) copy[w++] = point[k];
    } else {
      copy[w++] = text[i];
    }
  }
  copy[w] = 0;
  const HRESULT hr = ReadWhole(value, copy, m);
  vekplat::Free(copy);
  return hr;
}

bool Holds(const VEKUC2Bytes* text, int n, VEKUC2Bytes c) {
  for (int i = 0; i < n; ++i)
    if (text[i] == c) return true;
  return false;
}

}  // namespace

HRESULT ConvertToNumEx(double& value, const VEKUnicodeString& text, NumConvertCtx* ctx) {
  const int flags = ctx ? ctx->GetFlags() : 0;
  const VEKUC2Bytes separator = static_cast<VEKUC2Bytes>(ctx ? ctx->GetDecimalSeparator() : '.');
  int n = 0;
  const VEKUC2Bytes* units = u"";
  if (VEKInterUnicodeString* rep = VEKStringAccess::Rep(text)) {
    units = rep->_UCSView(n);
    if (!units) return E_OUTOFMEMORY;
  }

  Units mapped;
  if (flags & NumConvertCtx::kHalfWidth) {
    if (!mapped.Reserve(n + 1)) return E_OUTOFMEMORY;
    VEKUC2Bytes locale[QALSysNLSLocaleNameSize];
    QALGetUserDefaultLocaleName(locale);
    // The text with its NUL: n + 1 units in, room for n + 1 out.
    const int got = vekplat::LCMapStringEx(locale, vekplat::LCMAP_HALFWIDTH, units, n + 1, mapped.data(), n + 1);
    // The Windows error as a failure, also when no error was recorded.
    if (got < 1) return static_cast<HRESULT>(0x80070000u | (vekplat::GetLastError() & 0xFFFFu));
    units = mapped.data();
    n = got - 1;
  }

  // The thread keeps its own locale from now on; without one only the retry runs.
  const bool perThread = QALSysCLocaleSetPerThread(true) != -1;
  if (perThread) {
    const HRESULT hr = Parse(value, units, n, separator);
    if (hr != E_INVALIDARG || !Holds(units, n, separator)) return hr;
  }
  // Retry under a fixed numeric locale for this thread.
  char environ[QALSysNLSLocaleNameSize] = "";
  const char* locale = "C";
  if ((flags & NumConvertCtx::kFromEnvironment) && QALSysCLocaleEnvironGet(environ) && environ[0])
    locale = environ;
  HRESULT scope = S_OK;
  QALSysCLocale::ThreadLC numeric(LC_NUMERIC, locale, &scope);
  const HRESULT hr = Parse(value, units, n, separator);
  numeric.Reset();
  return hr;
}

}  // namespace QAL
