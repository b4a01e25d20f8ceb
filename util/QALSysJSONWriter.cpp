// The compact JSON writer. The text is built as UTF-8 in a buffer of its own and appended
// to the caller's string in one step, so a shortage of memory appends nothing. Containers
// are walked with an explicit stack, so the depth of a document is limited by memory only.
#include <charconv>
#include <cmath>
#include <cstring>

#include "QALSysJSON.h"
#include "QALSysUCAlgorithm.h"
#include "platform/base.h"
#include "text/internal/StringAccess.h"
#include "util/internal/JSONAccess.h"

using Access = QALSysJSONAccess;
using Element = QALSysList::QALSysListElementStruct;

namespace {

constexpr size_t kMaxText = static_cast<size_t>(VEKInterUnicodeString::kMaxLength);

// Bytes of text by how a string writes them: 0 as they are, 1 escaped, 2 not ASCII.
constexpr unsigned char ByteClass(unsigned c) {
  return c < 0x20 || c == '"' || c == '\\' ? 1 : c >= 0x80 ? 2 : 0;
}
struct ByteClasses {
  unsigned char of[256];
  constexpr ByteClasses() : of() {
    for (unsigned c = 0; c < 256; ++c) of[c] = ByteClass(c);
  }
};
constexpr ByteClasses kClasses;

constexpr char kHex[] = "0123456789abcdef";

// A growing array that starts in place: room for N elements before the first allocation.
template <class T, size_t N>
class Block {
 public:
  Block() = default;
  ~Block() {
    if (m_data != m_local) vekplat::Free(m_data);
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  // Room for n more elements, at most limit in all; false when it cannot be had.
  bool Room(size_t n, size_t limit) {
    if (m_capacity - m_size >= n) return true;
    if (n > limit - m_size) return false;
    size_t capacity = m_capacity * 2;
    if (capacity < m_size + n) capacity = m_size + n;
    if (capacity > limit) capacity = limit;
    auto* data = static_cast<T*>(vekplat::Alloc(capacity * sizeof(T)));
    if (!data) return false;
    std::memcpy(static_cast<void*>(data), m_data, m_size * sizeof(T));
    if (m_data != m_local) vekplat::Free(m_data);
    m_data = data;
    m_capacity = capacity;
    return true;
  }

  T* m_data = m_local;
  size_t m_size = 0;

 private:
  T m_local[N];
  size_t m_capacity = N;
};

// The growing UTF-8 text.
class Output {
 public:
  // Room for n more bytes; false when it cannot be had.
  bool Room(size_t n) { return m_text.Room(n, kMaxText); }
  // After Room.
  void Put(char c) { m_text.m_data[m_text.m_size++] = c; }
  void Put(const char* bytes, size_t n) {
    std::memcpy(End(), bytes, n);
    m_text.m_size += n;
  }
  char* End() { return m_text.m_data + m_text.m_size; }
  void SetEnd(char* end) { m_text.m_size = static_cast<size_t>(end - m_text.m_data); }
  bool PutLiteral(const char* text, size_t n) {
    if (!Room(n)) return false;
    Put(text, n);
    return true;
  }

  size_t Size() const { return m_text.m_size; }
  void Rewind(size_t size) { m_text.m_size = size; }
  const char* Data() const { return m_text.m_data; }
  // Whether a byte above 0x7F was written.
  bool Ascii() const { return m_ascii; }
  void NotAscii() { m_ascii = false; }

 private:
  Block<char, 2048> m_text;
  bool m_ascii = true;
};

// One open container: its next element record.
struct Frame {
  const Element* next;
  bool object;
  bool first;
};

class Stack {
 public:
  bool Push(const Element* first, bool object) {
    if (!m_frames.Room(1, SIZE_MAX / sizeof(Frame))) return false;
    m_frames.m_data[m_frames.m_size++] = Frame{first, object, true};
    return true;
  }
  void Pop() { --m_frames.m_size; }
  bool Empty() const { return m_frames.m_size == 0; }
  Frame& Top() { return m_frames.m_data[m_frames.m_size - 1]; }

 private:
  Block<Frame, 64> m_frames;
};

// After Room(6).
void PutEscape(Output& out, unsigned c) {
  out.Put('\\');
  if (c == '"' || c == '\\') {
    out.Put(static_cast<char>(c));
    return;
  }
  const char u[] = {'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
  out.Put(u, sizeof u);
}

enum class Scan { kAscii, kNotAscii, kShortage };

// Multibyte text, written while it is ASCII.
Scan PutAsciiText(Output& out, const unsigned char* b, size_t n) {
  size_t i = 0;
  while (i < n) {
    const size_t start = i;
    while (i < n && kClasses.of[b[i]] == 0) ++i;
    if (i > start) {
      if (!out.Room(i - start)) return Scan::kShortage;
      out.Put(reinterpret_cast<const char*>(b + start), i - start);
    }
    if (i == n) break;
    if (kClasses.of[b[i]] == 2) return Scan::kNotAscii;
    if (!out.Room(6)) return Scan::kShortage;
    PutEscape(out, b[i++]);
  }
  return Scan::kAscii;
}

// UTF-16 text as UTF-8, an ill-formed unit as U+FFFD.
bool PutUnits(Output& out, const VEKUC2Bytes* u, size_t n) {
  constexpr size_t kChunk = 256;
  size_t i = 0;
  while (i < n) {
    const size_t stop = n - i > kChunk ? i + kChunk : n;
    // 6 bytes at most per unit, and a pair that ends past the chunk takes 4.
    if (!out.Room((stop - i) * 6 + 4)) return false;
    char* p = out.End();
    while (i < stop) {
      const unsigned c = u[i++];
      if (c < 0x80) {
        if (kClasses.of[c] == 0) {
          *p++ = static_cast<char>(c);
        } else {
          out.SetEnd(p);
          PutEscape(out, c);
          p = out.End();
        }
        continue;
      }
      out.NotAscii();
      if (c < 0x800) {
        *p++ = static_cast<char>(0xC0 | (c >> 6));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
        continue;
      }
      unsigned cp = c;
      if (c >= 0xD800 && c <= 0xDFFF) {
        if (c <= 0xDBFF && i < n && u[i] >= 0xDC00 && u[i] <= 0xDFFF) {
          cp = 0x10000 + ((c - 0xD800) << 10) + (u[i++] - 0xDC00u);
          *p++ = static_cast<char>(0xF0 | (cp >> 18));
          *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
          *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          *p++ = static_cast<char>(0x80 | (cp & 0x3F));
          continue;
        }
        cp = 0xFFFD;  // a lone surrogate
      }
      *p++ = static_cast<char>(0xE0 | (cp >> 12));
      *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    out.SetEnd(p);
  }
  return true;
}

// The quoted, escaped text; false without memory.
bool PutString(Output& out, const VEKUnicodeString& text) {
  if (!out.Room(1)) return false;
  out.Put('"');
  VEKInterUnicodeString* rep = VEKStringAccess::Rep(text);
  if (rep && !rep->IsUnicode()) {
    const size_t mark = out.Size();
    const Scan scan = PutAsciiText(out, reinterpret_cast<const unsigned char*>(rep->_GetMBCSMain()),
                                   static_cast<size_t>(rep->GetMBCSLength()));
    if (scan == Scan::kAscii) return out.PutLiteral("\"", 1);
    if (scan == Scan::kShortage) return false;
    out.Rewind(mark);  // not ASCII: the text is written from its UTF-16 view
  }
  if (rep) {
    int n = 0;
    const VEKUC2Bytes* units = rep->_UCSView(n);
    if (!units) return false;
    if (!PutUnits(out, units, static_cast<size_t>(n))) return false;
  }
  return out.PutLiteral("\"", 1);
}

// A double that holds a whole number below 2^53 is written from its integer digits when
// that is the shortest form (to_chars prefers "1e+06" to "1000000"): the same text,
// without the general conversion. After Room(32); false when the general one must run.
bool PutWholeDouble(Output& out, double d) {
  if (d == 0 || !(d > -9007199254740992.0 && d < 9007199254740992.0)) return false;
  const auto whole = static_cast<long long>(d);
  if (static_cast<double>(whole) != d) return false;
  char* const start = out.End();
  char* const end = std::to_chars(start, start + 24, whole).ptr;
  const char* digits = start + (whole < 0 ? 1 : 0);
  const long long length = end - digits;
  long long zeros = 0;
  while (zeros < length - 1 && end[-1 - zeros] == '0') ++zeros;
  const long long significant = length - zeros;
  // d.ddde+XX: the digits, a point when there are several, "e+" and two exponent digits.
  const long long exponentForm = significant + (significant > 1 ? 1 : 0) + 4;
  if (length > exponentForm) return false;
  out.SetEnd(end);
  return true;
}

enum class Put { kDone, kRefused, kShortage };

// A value: scalars are written, a container is opened (its bracket written and a frame
// pushed).
Put OpenValue(Output& out, Stack& stack, const QALSysJSONValue& value) {
  const unsigned char* number = Access::Number(value);
  switch (Access::Kind(value)) {
    case QALSysJSONValue::TypeNull:
      return out.PutLiteral("null", 4) ? Put::kDone : Put::kShortage;
    case QALSysJSONValue::TypeBoolean:
      return (number[0] ? out.PutLiteral("true", 4) : out.PutLiteral("false", 5)) ? Put::kDone
                                                                                  : Put::kShortage;
    case QALSysJSONValue::TypeInteger: {
      if (!out.Room(24)) return Put::kShortage;
      long long v;
      std::memcpy(&v, number, sizeof v);
      out.SetEnd(std::to_chars(out.End(), out.End() + 24, v).ptr);
      return Put::kDone;
    }
    case QALSysJSONValue::TypeDouble: {
      double d;
      std::memcpy(&d, number, sizeof d);
      if (!std::isfinite(d)) return Put::kRefused;
      if (!out.Room(32)) return Put::kShortage;
      if (!PutWholeDouble(out, d)) out.SetEnd(std::to_chars(out.End(), out.End() + 32, d).ptr);
      return Put::kDone;
    }
    case QALSysJSONValue::TypeString:
      return PutString(out, Access::Text(value)) ? Put::kDone : Put::kShortage;
    case QALSysJSONValue::TypeObject:
      if (!out.Room(1) || !stack.Push(Access::FirstPair(Access::Object(value)), true))
        return Put::kShortage;
      out.Put('{');
      return Put::kDone;
    case QALSysJSONValue::TypeArray:
      if (!out.Room(1) || !stack.Push(Access::FirstValue(Access::Array(value)), false))
        return Put::kShortage;
      out.Put('[');
      return Put::kDone;
    default:
      return Put::kRefused;
  }
}

// Writes the open containers to their ends. S_OK, E_FAIL when a value was refused, or
// E_OUTOFMEMORY.
HRESULT Drain(Output& out, Stack& stack, HRESULT result) {
  while (!stack.Empty()) {
    Frame& frame = stack.Top();
    const Element* e = frame.next;
    while (e && !e->item) e = e->next;
    if (!e) {
      if (!out.Room(1)) return E_OUTOFMEMORY;
      out.Put(frame.object ? '}' : ']');
      stack.Pop();
      continue;
    }
    frame.next = e->next;
    const bool first = frame.first;
    frame.first = false;
    const bool object = frame.object;  // frame may move when a container is pushed
    if (!first && !out.PutLiteral(",", 1)) return E_OUTOFMEMORY;
    const QALSysJSONValue* value;
    if (object) {
      const auto* pair = static_cast<const QALSysJSONPair*>(e->item);
      if (!PutString(out, Access::Name(*pair)) || !out.PutLiteral(":", 1)) return E_OUTOFMEMORY;
      value = &Access::Value(*pair);
    } else {
      value = static_cast<const QALSysJSONValue*>(e->item);
    }
    const Put put = OpenValue(out, stack, *value);
    if (put == Put::kShortage) return E_OUTOFMEMORY;
    if (put == Put::kRefused) result = E_FAIL;
  }
  return result;
}

// Appends the text to the caller's string; E_OUTOFMEMORY leaves it unchanged.
HRESULT Finish(VEKUnicodeString& target, const Output& out, HRESULT result) {
  if (result == E_OUTOFMEMORY) return result;
  const size_t n = out.Size();
  if (n == 0) return result;
  void*& buffer = VEKStringAccess::Buffer(target);
  VEKInterUnicodeString* rep = VEKInterUnicodeString::_FromBuffer(buffer);
  VEKInterUnicodeString* appended;
  if (out.Ascii() || VEKInterUnicodeString::IsUnicodeMBCS()) {
    // ASCII is the same in every environment code page; UTF-8 is one of them.
    appended = rep->AppendToMBCS(out.Data(), static_cast<int>(n));
  } else {
    auto* units = static_cast<VEKUC2Bytes*>(vekplat::Alloc(n * sizeof(VEKUC2Bytes)));
    if (!units) return E_OUTOFMEMORY;
    const VEKUC2Bytes* end = QALSysUCAlgorithm::unchecked::utf8to16(out.Data(), out.Data() + n, units);
    appended = rep->_AppendUnits(units, static_cast<int>(end - units));
    vekplat::Free(units);
  }
  if (!appended) return E_OUTOFMEMORY;
  buffer = appended->_GetBuffer();
  return result;
}

HRESULT Write(VEKUnicodeString& target, const QALSysJSONValue* value, const QALSysJSONPair* pair,
              const QALSysJSONObject* object, const QALSysJSONArray* array) {
  if (!VEKStringAccess::Buffer(target)) return E_FAIL;
  Output out;
  Stack stack;
  HRESULT result = S_OK;
  if (pair) {
    const VEKUnicodeString& name = Access::Name(*pair);
    if (name.IsNull() == 0 && (!PutString(out, name) || !out.PutLiteral(":", 1)))
      return E_OUTOFMEMORY;
    value = &Access::Value(*pair);
  }
  bool opened = false;
  if (object) {
    opened = out.Room(1) && stack.Push(Access::FirstPair(*object), true);
    if (opened) out.Put('{');
  } else if (array) {
    opened = out.Room(1) && stack.Push(Access::FirstValue(*array), false);
    if (opened) out.Put('[');
  } else {
    const Put put = OpenValue(out, stack, *value);
    opened = put != Put::kShortage;
    if (put == Put::kRefused) result = E_FAIL;
  }
  if (!opened) return E_OUTOFMEMORY;
  return Finish(target, out, Drain(out, stack, result));
}

}  // namespace

namespace vek::json {

HRESULT WriteValue(VEKUnicodeString& out, const QALSysJSONValue& value) {
  return Write(out, &value, nullptr, nullptr, nullptr);
}
HRESULT WriteObject(VEKUnicodeString& out, const QALSysJSONObject& object) {
  return Write(out, nullptr, nullptr, &object, nullptr);
}
HRESULT WriteArray(VEKUnicodeString& out, const QALSysJSONArray& array) {
  return Write(out, nullptr, nullptr, nullptr, &array);
}
HRESULT WritePair(VEKUnicodeString& out, const QALSysJSONPair& pair) {
  return Write(out, nullptr, &pair, nullptr, nullptr);
}

}  // namespace vek::json
