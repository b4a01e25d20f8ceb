// The JSON documents the tests write: the writer's case table, a generated corpus, and a
// description of a value read through the public accessors only (for the Python witness,
// tests/util/json_witness.py, which parses every written document back).
//
// Description tokens, separated by blanks: n (null), t, f, i<decimal>, d<16 hex digits of
// the double's bits>, s<4 hex digits per UTF-16 unit> (s alone: empty), o<count> followed
// by count pairs (a name token and a value), a<count> followed by count values.
#pragma once

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "QALSysJSON.h"
#include "VEKUnicodeString.h"

namespace jsontest {

inline VEKUnicodeString Units(const std::u16string& units) {
  VEKUnicodeString s;
  s.BuildFromUTF16(reinterpret_cast<const VEKUC2Bytes*>(units.data()),
                   static_cast<unsigned>(units.size()));
  return s;
}

void Describe(const QALSysJSONValue& v, std::string& out);

// The node's text as written (UTF-8), and the result.
inline std::string WrittenText(const QALSysJSONBase& node, HRESULT* result = nullptr) {
  VEKUnicodeString out;
  const HRESULT hr = node.SaveAsJSON(out);
  if (result) *result = hr;
  unsigned n = 0;
  out.ConvertToUTF8(nullptr, &n);
  std::string bytes(static_cast<size_t>(out.GetLengthInChar()) * 3, '\0');
  out.ConvertToUTF8(bytes.data(), &n);
  bytes.resize(n);
  return bytes;
}

// With VEKTEST_JSON_OUT set (by tests/util/json_witness.py), every document written
// through Written is recorded there: its description, a tab and its text, one a line.
inline void Record(const QALSysJSONValue& value, const std::string& text) {
  const char* path = std::getenv("VEKTEST_JSON_OUT");
  if (!path) return;
  std::string line;
  Describe(value, line);
  line += '\t' + text + '\n';
  std::FILE* file = std::fopen(path, "ab");
  if (!file) std::abort();
  const bool ok = std::fwrite(line.data(), 1, line.size(), file) == line.size();
  if (std::fclose(file) != 0 || !ok) std::abort();
}

// The text of a document (recorded when it was written whole); pairs are not documents.
inline std::string Written(const QALSysJSONValue& value, HRESULT* result = nullptr) {
  HRESULT hr = S_OK;
  std::string text = WrittenText(value, &hr);
  if (hr == S_OK) Record(value, text);
  if (result) *result = hr;
  return text;
}
template <class Container>
std::string WrittenContainer(const Container& node, HRESULT* result) {
  QALSysJSONValue value;
  (void)value.Set(node);
  HRESULT hr = S_OK;
  std::string text = WrittenText(node, &hr);
  if (hr == S_OK) Record(value, text);
  if (result) *result = hr;
  return text;
}
inline std::string Written(const QALSysJSONObject& object, HRESULT* result = nullptr) {
  return WrittenContainer(object, result);
}
inline std::string Written(const QALSysJSONArray& array, HRESULT* result = nullptr) {
  return WrittenContainer(array, result);
}
inline std::string Written(const QALSysJSONPair& pair, HRESULT* result = nullptr) {
  return WrittenText(pair, result);
}
inline std::string Written(const QALSysJSONBase& node, HRESULT* result = nullptr) {
  if (const auto* v = dynamic_cast<const QALSysJSONValue*>(&node)) return Written(*v, result);
  if (const auto* o = dynamic_cast<const QALSysJSONObject*>(&node)) return Written(*o, result);
  if (const auto* a = dynamic_cast<const QALSysJSONArray*>(&node)) return Written(*a, result);
  return WrittenText(node, result);
}

inline QALSysJSONPair Pair(const char* name, const QALSysJSONValue& value) {
  QALSysJSONPair p;
  (void)p.Set(name, value);
  return p;
}
template <class T>
QALSysJSONValue Value(const T& v) {
  QALSysJSONValue value;
  (void)value.Set(v);
  return value;
}
inline QALSysJSONValue Text(const std::u16string& units) { return Value(Units(units)); }

inline QALSysJSONValue ObjectOf(const std::vector<QALSysJSONPair>& pairs) {
  QALSysJSONObject o;
  for (const auto& p : pairs) (void)o.Add(p);
  return Value(o);
}
inline QALSysJSONValue ArrayOf(const std::vector<QALSysJSONValue>& values) {
  QALSysJSONArray a;
  for (const auto& v : values) (void)a.Add(v);
  return Value(a);
}

// depth nested arrays around a value.
inline QALSysJSONValue Nested(int depth, const QALSysJSONValue& inner) {
  QALSysJSONValue v = inner;
  for (int i = 0; i < depth; ++i) {
    QALSysJSONArray a;
    (void)a.Add(v);
    (void)v.Set(a);
  }
  return v;
}

struct WriterRow {
  const char* what;
  QALSysJSONValue value;
  std::string text;  // UTF-8
  HRESULT result;
};

inline double Bits(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

inline std::vector<WriterRow> WriterRows() {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<WriterRow> rows = {
      {"a new value", QALSysJSONValue(), "null", S_OK},
      {"true", Value(true), "true", S_OK},
      {"false", Value(false), "false", S_OK},
      {"int -1, sign-extended", Value(-1), "-1", S_OK},
      {"int 0", Value(0), "0", S_OK},
      {"64-bit minimum", Value(std::numeric_limits<long long>::min()), "-9223372036854775808", S_OK},
      {"64-bit maximum", Value(std::numeric_limits<long long>::max()), "9223372036854775807", S_OK},
      {"0.5", Value(0.5), "0.5", S_OK},
      {"-1234.25", Value(-1234.25), "-1234.25", S_OK},
      {"1e20 in exponent form", Value(1e20), "1e+20", S_OK},
      {"100.0 without a fraction", Value(100.0), "100", S_OK},
      {"0.1, shortest form", Value(0.1), "0.1", S_OK},
      {"pi, all 17 digits (not %g's six)", Value(3.141592653589793), "3.141592653589793", S_OK},
      {"1/3", Value(1.0 / 3.0), "0.3333333333333333", S_OK},
      {"negative zero", Value(-0.0), "-0", S_OK},
      {"smallest subnormal", Value(std::numeric_limits<double>::denorm_min()), "5e-324", S_OK},
      {"smallest normal", Value(DBL_MIN), "2.2250738585072014e-308", S_OK},
      {"largest double", Value(DBL_MAX), "1.7976931348623157e+308", S_OK},
      {"2^53 + 2", Value(9007199254740994.0), "9007199254740994", S_OK},
      {"1e-7", Value(1e-7), "1e-07", S_OK},
      {"1e6 in exponent form, shorter than its digits", Value(1e6), "1e+06", S_OK},
      {"123456789.0 in digits", Value(123456789.0), "123456789", S_OK},
      {"-120.0", Value(-120.0), "-120", S_OK},
      {"infinity refused", Value(inf), "", E_FAIL},
      {"minus infinity refused", Value(-inf), "", E_FAIL},
      {"NaN refused", Value(std::nan("")), "", E_FAIL},
      {"NaN with payload refused", Value(Bits(0x7FF4000000000001ull)), "", E_FAIL},
      {"UTF-8 text", Value("x"), "\"x\"", S_OK},
      {"null UTF-8 pointer leaves null", Value(static_cast<const char*>(nullptr)), "null", S_OK},
      {"empty text", Value(""), "\"\"", S_OK},
      {"quote and backslash escaped", Value("a\"b\\c"), "\"a\\\"b\\\\c\"", S_OK},
      {"slash stays", Value("a/b"), "\"a/b\"", S_OK},
      {"control characters as \\u00XX", Value("\x01\n\t\x1f"), "\"\\u0001\\u000a\\u0009\\u001f\"", S_OK},
      {"DEL stays", Value("\x7f"), "\"\x7f\"", S_OK},
      {"embedded NUL unit", Text(std::u16string(u"a\0b", 3)), "\"a\\u0000b\"", S_OK},
      {"two-byte UTF-8", Value("\xc3\xa9"), "\"\xc3\xa9\"", S_OK},
      {"UTF-16 text", Text(u"\u00e9\u20ac"), "\"\xc3\xa9\xe2\x82\xac\"", S_OK},
      {"surrogate pair", Text(u"\U0001F600"), "\"\xf0\x9f\x98\x80\"", S_OK},
      {"lone high surrogate", Text(u"a\xd800" u"b"), "\"a\xef\xbf\xbd" "b\"", S_OK},
      {"lone low surrogate", Text(u"\xdc00"), "\"\xef\xbf\xbd\"", S_OK},
      {"high surrogate at the end", Text(u"a\xdbff"), "\"a\xef\xbf\xbd\"", S_OK},
      {"reversed pair", Text(u"\xde00\xd83d"), "\"\xef\xbf\xbd\xef\xbf\xbd\"", S_OK},
      {"two highs then a low", Text(u"\xd800\xd800\xdc00"), "\"\xef\xbf\xbd\xf0\x90\x80\x80\"", S_OK},
      {"U+FFFF and U+2028 stay", Text(u"\uffff\u2028"), "\"\xef\xbf\xbf\xe2\x80\xa8\"", S_OK},
      {"object a=1, b=x", ObjectOf({Pair("a", Value(1)), Pair("b", Value("x"))}), "{\"a\":1,\"b\":\"x\"}",
       S_OK},
      {"empty object", Value(QALSysJSONObject()), "{}", S_OK},
      {"empty array", Value(QALSysJSONArray()), "[]", S_OK},
      {"array of every kind",
       ArrayOf({QALSysJSONValue(), Value(true), Value(7), Value(2.5), Value("s"), Value(QALSysJSONObject()),
                Value(QALSysJSONArray())}),
       "[null,true,7,2.5,\"s\",{},[]]", S_OK},
      {"same name twice: both written", ObjectOf({Pair("k", Value(1)), Pair("k", Value(2))}),
       "{\"k\":1,\"k\":2}", S_OK},
      {"empty name written as \"\"", ObjectOf({Pair("", Value(1)), Pair("b", Value(2))}), "{\"\":1,\"b\":2}",
       S_OK},
      {"name escaped", ObjectOf({Pair("q\"\\\n", Value(0))}), "{\"q\\\"\\\\\\u000a\":0}", S_OK},
      {"nested containers",
       ObjectOf({Pair("list", ArrayOf({Value(1), ObjectOf({Pair("deep", ArrayOf({}))})})),
                 Pair("o", ObjectOf({}))}),
       "{\"list\":[1,{\"deep\":[]}],\"o\":{}}", S_OK},
      {"refused element: the rest still written",
       ArrayOf({Value(1), Value(inf), Value(3)}), "[1,,3]", E_FAIL},
      {"refused value in an object", ObjectOf({Pair("x", Value(inf)), Pair("y", Value(true))}),
       "{\"x\":,\"y\":true}", E_FAIL},
      {"nesting 1000 deep", Nested(1000, Value(1)), std::string(1000, '[') + "1" + std::string(1000, ']'),
       S_OK},
  };
  return rows;
}

// ---- description through the public accessors -------------------------------------------

inline void DescribeText(const VEKUnicodeString& s, std::string& out) {
  out += 's';
  const VEKUC2Bytes* u = s.ConvertToUCChar();
  const int n = s.GetLengthInChar();
  char hex[8];
  for (int i = 0; i < n; ++i) {
    std::snprintf(hex, sizeof hex, "%04x", static_cast<unsigned>(u[i]));
    out += hex;
  }
}

inline void Describe(const QALSysJSONValue& v, std::string& out) {
  char buf[40];
  switch (v.GetType()) {
    case QALSysJSONValue::TypeNull:
      out += 'n';
      break;
    case QALSysJSONValue::TypeBoolean:
      out += v.ToBoolean() ? 't' : 'f';
      break;
    case QALSysJSONValue::TypeInteger:
      std::snprintf(buf, sizeof buf, "i%lld", v.ToInteger());
      out += buf;
      break;
    case QALSysJSONValue::TypeDouble: {
      uint64_t bits;
      const double d = v.ToDouble();
      std::memcpy(&bits, &d, sizeof bits);
      std::snprintf(buf, sizeof buf, "d%016" PRIx64, bits);
      out += buf;
      break;
    }
    case QALSysJSONValue::TypeString:
      DescribeText(v.ToString(), out);
      break;
    case QALSysJSONValue::TypeObject: {
      QALSysJSONPairList* pairs = v.ToPairs();
      out += 'o' + std::to_string(pairs ? pairs->Count() : 0);
      for (QALSysJSONPair* p = pairs ? pairs->GetFirst() : nullptr; p; p = pairs->GetNext()) {
        out += ' ';
        DescribeText(p->GetString(), out);
        out += ' ';
        Describe(p->GetValue(), out);
      }
      break;
    }
    case QALSysJSONValue::TypeArray: {
      QALSysJSONValueList* values = v.ToValues();
      out += 'a' + std::to_string(values ? values->Count() : 0);
      for (QALSysJSONValue* e = values ? values->GetFirst() : nullptr; e; e = values->GetNext()) {
        out += ' ';
        Describe(*e, out);
      }
      break;
    }
  }
}

// ---- generated corpus -----------------------------------------------------------------------

class Random {
 public:
  explicit Random(uint64_t seed) : m_state(seed) {}
  uint64_t Next() {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 7;
    m_state ^= m_state << 17;
    return m_state;
  }
  unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }

 private:
  uint64_t m_state;
};

inline std::u16string RandomUnits(Random& r, unsigned maxLength) {
  static const char16_t kPool[] = {u'a', u'Z', u'0', u' ', u'"', u'\\', u'/', 0x00, 0x01, 0x0A, 0x1F,
                                   0x7F, 0xE9, 0x3B1, 0x20AC, 0x2028, 0xFFFD, 0xFFFF, 0xFEFF};
  std::u16string s;
  const unsigned n = r.Below(maxLength + 1);
  for (unsigned i = 0; i < n; ++i) {
    switch (r.Below(6)) {
      case 0:  // a surrogate pair
        s += static_cast<char16_t>(0xD800 + r.Below(0x400));
        s += static_cast<char16_t>(0xDC00 + r.Below(0x400));
        break;
      case 1:  // a lone surrogate of either half
        s += static_cast<char16_t>(0xD800 + r.Below(0x800));
        break;
      case 2:
        s += static_cast<char16_t>(r.Below(0x10000));
        break;
      default:
        s += kPool[r.Below(sizeof kPool / sizeof kPool[0])];
        break;
    }
  }
  return s;
}

inline double RandomDouble(Random& r) {
  static const double kSpecial[] = {0.0,     -0.0,         DBL_MAX,  -DBL_MAX, DBL_MIN, -DBL_MIN,
                                    DBL_EPSILON, 5e-324,   1e308,    1e-308,  1e22,    1e23,
                                    9007199254740992.0, 9007199254740993.0, 0.1, 0.2, 0.3,
                                    123456789012345680.0, 2.5e-324, 4.35e-311};
  if (r.Below(3) == 0) return kSpecial[r.Below(sizeof kSpecial / sizeof kSpecial[0])];
  for (;;) {
    const double d = Bits(r.Next());
    if (std::isfinite(d)) return d;
  }
}

inline QALSysJSONValue RandomValue(Random& r, int depth) {
  QALSysJSONValue v;
  const unsigned kind = depth > 0 ? r.Below(9) : r.Below(6);
  switch (kind) {
    case 0:
      break;
    case 1:
      (void)v.Set(r.Below(2) == 1);
      break;
    case 2: {
      const long long special[] = {0, -1, 1, std::numeric_limits<long long>::min(),
                                   std::numeric_limits<long long>::max(), 9007199254740993LL};
      (void)v.Set(r.Below(2) ? static_cast<long long>(r.Next()) : special[r.Below(6)]);
      break;
    }
    case 3:
      (void)v.Set(RandomDouble(r));
      break;
    case 4:
    case 5:
      v = Text(RandomUnits(r, 12));
      break;
    case 6:
    case 7: {
      QALSysJSONObject o;
      const unsigned n = r.Below(5);
      for (unsigned i = 0; i < n; ++i) {
        // Names from a small set, so that duplicates and empty names occur, or arbitrary
        // bytes (not always well-formed multibyte text).
        static const char* kNames[] = {"", "a", "b", "name", "\xc3\xa9t\xc3\xa9"};
        std::string name = kNames[r.Below(5)];
        if (r.Below(4) == 0) {
          name.clear();
          for (unsigned k = 1 + r.Below(8); k > 0; --k) name += static_cast<char>(1 + r.Below(255));
        }
        (void)o.Add(Pair(name.c_str(), RandomValue(r, depth - 1)));
      }
      (void)v.Set(o);
      break;
    }
    default: {
      QALSysJSONArray a;
      const unsigned n = r.Below(6);
      for (unsigned i = 0; i < n; ++i) (void)a.Add(RandomValue(r, depth - 1));
      (void)v.Set(a);
      break;
    }
  }
  return v;
}

// The documents one thread of the concurrency test writes.
inline std::vector<QALSysJSONValue> ThreadDocuments(int thread) {
  Random r(static_cast<uint64_t>(thread) * 7919 + 1);
  std::vector<QALSysJSONValue> docs;
  for (int i = 0; i < 200; ++i) docs.push_back(RandomValue(r, 4));
  return docs;
}

// The document of the memory shortage test, as an object.
inline QALSysJSONObject ShortageDocument() {
  QALSysJSONObject o;
  (void)o.Add(Pair("list", ArrayOf({Value(1), Value("\xc3\xa9t\xc3\xa9"), ObjectOf({Pair("d", Value(2.5))})})));
  (void)o.Add(Pair("t", Text(u"\x20ac\xd800")));
  return o;
}

// The corpus: one value per document.
inline std::vector<QALSysJSONValue> Corpus() {
  std::vector<QALSysJSONValue> docs;
  docs.push_back(Value(ShortageDocument()));
  for (int thread : {1, 2})
    for (const auto& doc : ThreadDocuments(thread)) docs.push_back(doc);
  // Every control character, in a value and in a name.
  for (unsigned c = 0; c < 0x20; ++c) {
    const char text[] = {'<', static_cast<char>(c), '>', '\0'};
    std::u16string units = u"<";
    units += static_cast<char16_t>(c);
    units += u'>';
    docs.push_back(Text(units));
    if (c != 0) docs.push_back(ObjectOf({Pair(text, Value(static_cast<int>(c)))}));
  }
  // Every surrogate position: pairs, lone halves at the start, middle and end.
  for (char16_t hi : {char16_t(0xD800), char16_t(0xDBFF)})
    for (char16_t lo : {char16_t(0xDC00), char16_t(0xDFFF)}) {
      docs.push_back(Text(std::u16string{hi, lo}));
      docs.push_back(Text(std::u16string{lo, hi}));
      docs.push_back(Text(std::u16string{hi}));
      docs.push_back(Text(std::u16string{u'x', lo, u'y'}));
      docs.push_back(Text(std::u16string{hi, hi, lo, lo}));
    }
  // Numbers at the limits of double and of the 64-bit integer.
  Random r(0x9E3779B97F4A7C15ull);
  for (int i = 0; i < 400; ++i) docs.push_back(Value(RandomDouble(r)));
  for (uint64_t bits : {0x0000000000000001ull, 0x000FFFFFFFFFFFFFull, 0x0010000000000000ull,
                        0x7FEFFFFFFFFFFFFFull, 0x3FF0000000000001ull, 0x8000000000000001ull})
    docs.push_back(Value(Bits(bits)));
  docs.push_back(ArrayOf({Value(std::numeric_limits<long long>::min()),
                          Value(std::numeric_limits<long long>::max())}));
  // Deep nesting of arrays and of objects.
  docs.push_back(Nested(2000, Text(u"\xd800")));
  QALSysJSONValue o = Value(0);
  for (int i = 0; i < 500; ++i) o = ObjectOf({Pair(i % 2 ? "" : "k", o)});
  docs.push_back(o);
  // Random documents.
  for (int i = 0; i < 600; ++i) docs.push_back(RandomValue(r, 5));
  return docs;
}

}  // namespace jsontest
