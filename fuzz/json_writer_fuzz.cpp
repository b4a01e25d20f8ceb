// The JSON writer fed arbitrary documents: any nesting of every kind, strings of arbitrary
// UTF-16 units (lone surrogates included) and of arbitrary narrow bytes, any double bits.
// The output must be strict JSON in strict UTF-8 whenever the writer reports success (it
// refuses exactly the documents that hold a non-finite double), and reading it back must
// give the document: integers exactly, doubles bit for bit, strings as their UTF-16 units
// with each lone surrogate replaced by U+FFFD, pairs and values in order.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "QALSysJSON.h"
#include "tests/util/JsonCases.h"

namespace {

// One builder serves the whole recursion, so the input position, the node count and the refused
// flag are shared by every nested Build call. The flag is final only after the outermost Build has
// returned.
struct Builder {
  vekfuzz::Input in;
  int nodes = 0;
  bool refused = false;  // a non-finite double is in the document

  // Up to 23 units. The loop also stops when the input runs out, so the string may be shorter than
  // the length byte asked for.
  std::u16string Units() {
    std::u16string s;
    for (unsigned n = in.Byte() % 24; n > 0 && !in.Empty(); --n)
      s += static_cast<char16_t>(in.Byte() | in.Byte() << 8);
    return s;
  }
  std::string Bytes() {
    std::string s;
    for (unsigned n = in.Byte() % 12; n > 0 && !in.Empty(); --n) {
      // Zero bytes are dropped because the callers pass the result on through c_str(), where a NUL
      // would end the text early.
      const char c = static_cast<char>(in.Byte());
      if (c) s += c;
    }
    return s;
  }
  QALSysJSONValue Build(int depth) {
    QALSysJSONValue v;
    ++nodes;
    // Kinds 0 to 6 are leaves and 7 to 9 are containers. At depth 0, or once 3000 nodes exist, the
    // modulus falls to 7, so no new container starts and the recursion ends. A byte of 17 gives 17
    // % 10 = 7, an object, but 17 % 7 = 3, a double, at the limit.
    const unsigned kind = in.Byte() % (depth > 0 && nodes < 3000 ? 10 : 7);
    switch (kind) {
      case 0:
        break;
      case 1:
        (void)v.Set((in.Byte() & 1) != 0);
        break;
      case 2: {
        uint64_t bits = 0;
        // The first byte ends up highest, so eight input bytes can reach any 64-bit pattern, the
        // extreme integers included.
        for (int i = 0; i < 8; ++i) bits = bits << 8 | in.Byte();
        (void)v.Set(static_cast<long long>(bits));
        break;
      }
      case 3: {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = bits << 8 | in.Byte();
        const double d = jsontest::Bits(bits);
        // The flag is never cleared: one such value at any depth makes the whole document one that
        // the writer must refuse.
        if (!std::isfinite(d)) refused = true;
        (void)v.Set(d);
        break;
      }
      case 4:
        v = jsontest::Text(Units());
        break;
      case 5:
        (void)v.Set(Bytes().c_str());  // taken as UTF-8, not always well-formed
        break;
      case 6:
        (void)v.Set(VEKUnicodeString(Bytes().c_str()));  // narrow text as it stands
        break;
      case 7:
      case 8: {
        QALSysJSONObject o;
        // At most five pairs. Names come from Bytes(), so they may be empty or repeat within one
        // object.
        for (unsigned n = in.Byte() % 6; n > 0 && !in.Empty(); --n) {
          const std::string name = Bytes();
          QALSysJSONPair p;
          CHECK(p.Set(name.c_str(), Build(depth - 1)) == S_OK);
          CHECK(o.Add(p) == S_OK);
        }
        CHECK(v.Set(o) == S_OK);
        break;
      }
      default: {
        QALSysJSONArray a;
        for (unsigned n = in.Byte() % 6; n > 0 && !in.Empty(); --n) CHECK(a.Add(Build(depth - 1)) == S_OK);
        CHECK(v.Set(a) == S_OK);
        break;
      }
    }
    return v;
  }
};

// The units a string must read back as.
std::u16string Expected(const VEKUnicodeString& s) {
  const auto* u = reinterpret_cast<const char16_t*>(s.ConvertToUCChar());
  const size_t n = static_cast<size_t>(s.GetLengthInChar());
  std::u16string out;
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = u[i];
    // The bound on i + 1 is tested before the next unit is read. D83D DE00 is kept as a pair,
    // while DE00 D83D becomes FFFD FFFD, since neither unit starts a valid pair.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
      out += c;
      // Stepping over the low half here keeps the next round from taking it for a lone surrogate.
      out += u[++i];
    } else {
      out += c >= 0xD800 && c <= 0xDFFF ? char16_t(0xFFFD) : c;
    }
  }
  return out;
}

// A strict reader that walks the text and the document together.
struct Reader {
  const char* p;
  const char* end;

  bool Literal(const char* word) {
    const size_t n = std::strlen(word);
    // The remaining length is compared first, so memcmp stays inside the text. On a mismatch p
    // does not move.
    if (static_cast<size_t>(end - p) < n || std::memcmp(p, word, n) != 0) return false;
    p += n;
    return true;
  }
  // One UTF-8 sequence, strictly (no overlong forms, no surrogates, at most U+10FFFF).
  bool Utf8(std::u16string& out) {
    // The caller must make sure that p is before end; String does so at the top of its loop.
    const auto b0 = static_cast<unsigned char>(*p);
    int n;
    uint32_t cp;
    if (b0 < 0x80) {
      n = 1;
      cp = b0;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      n = 2;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      n = 3;
      cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      n = 4;
      cp = b0 & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text fails here, before its continuation bytes are
    // read.
    if (end - p < n) return false;
    for (int i = 1; i < n; ++i) {
      const auto b = static_cast<unsigned char>(p[i]);
      if ((b & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      cp = cp << 6 | (b & 0x3F);
    }
    // The lead byte ranges already exclude overlong two-byte forms. This catches the rest, such as
    // E0 80 80 (below 0x800) and F4 90 80 80 (0x110000).
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    p += n;
    // U+1F600 less 0x10000 is 0xF600, whose upper bits 0x3D and lower ten bits 0x200 give D83D
    // DE00.
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    return true;
  }
  bool String(const VEKUnicodeString& expected) {
    if (!Literal("\"")) return false;
    std::u16string units;
    for (;;) {
      if (p == end) return false;
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"') {
        ++p;
        break;
      }
      // JSON requires control characters to be escaped, so a raw one fails.
      if (c < 0x20) return false;
      if (c != '\\') {
        if (!Utf8(units)) return false;
        continue;
      }
      if (end - p < 2) return false;
      const char e = p[1];
      p += 2;
      if (e == '"' || e == '\\' || e == '/') {
        units += static_cast<char16_t>(e);
      } else if (e == 'u') {
        if (end - p < 4) return false;
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
          const char h = *p++;
          v <<= 4;
          if (h >= '0' && h <= '9') v |= static_cast<unsigned>(h - '0');
          else if (h >= 'a' && h <= 'f') v |= static_cast<unsigned>(h - 'a' + 10);
          else if (h >= 'A' && h <= 'F') v |= static_cast<unsigned>(h - 'A' + 10);
          else return false;
        }
        if (v >= 0xD800 && v <= 0xDFFF) return false;  // the writer never escapes those
        units += static_cast<char16_t>(v);
      } else {
        const char* shortForms = "bfnrt";
        if (!std::strchr(shortForms, e)) return false;
        units += static_cast<char16_t>(e == 'b' ? 8 : e == 'f' ? 12 : e == 'n' ? 10 : e == 'r' ? 13 : 9);
      }
    }
    // Comparing decoded units leaves the writer free to choose between a raw character and its
    // escape.
    return units == Expected(expected);
  }
  // A number by the JSON grammar; its text in *text.
  bool Number(std::string& text, bool& integral) {
    const char* start = p;
    integral = true;
    if (p < end && *p == '-') ++p;
    if (p == end) return false;
    // Nothing may follow a leading zero as a further digit: for "012" the number ends after "0",
    // and the caller then fails on the "1".
    if (*p == '0') {
      ++p;
    } else if (*p >= '1' && *p <= '9') {
      while (p < end && *p >= '0' && *p <= '9') ++p;
    } else {
      return false;
    }
    if (p < end && *p == '.') {
      integral = false;
      ++p;
      if (p == end || *p < '0' || *p > '9') return false;
      while (p < end && *p >= '0' && *p <= '9') ++p;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
      integral = false;
      ++p;
      if (p < end && (*p == '+' || *p == '-')) ++p;
      if (p == end || *p < '0' || *p > '9') return false;
      while (p < end && *p >= '0' && *p <= '9') ++p;
    }
    text.assign(start, p);
    return true;
  }
  bool Value(const QALSysJSONValue& v) {
    switch (v.GetType()) {
      case QALSysJSONValue::TypeNull:
        return Literal("null");
      case QALSysJSONValue::TypeBoolean:
        return Literal(v.ToBoolean() ? "true" : "false");
      case QALSysJSONValue::TypeInteger: {
        std::string text;
        bool integral;
        if (!Number(text, integral) || !integral) return false;
        // strtoll clamps on overflow, and the clamped value could equal an expected extreme. errno
        // tells the two apart, and must be cleared first because strtoll does not reset it.
        errno = 0;
        const long long got = std::strtoll(text.c_str(), nullptr, 10);
        return errno == 0 && got == v.ToInteger();
      }
      case QALSysJSONValue::TypeDouble: {
        std::string text;
        bool integral;
        if (!Number(text, integral)) return false;
        const double got = std::strtod(text.c_str(), nullptr);
        const double want = v.ToDouble();
        // Comparing bytes tells -0.0 from 0.0, which == would not. The integral flag is ignored,
        // so a double may be written without a fraction.
        return std::memcmp(&got, &want, sizeof got) == 0;
      }
      case QALSysJSONValue::TypeString:
        return String(v.ToString());
      case QALSysJSONValue::TypeObject: {
        if (!Literal("{")) return false;
        QALSysJSONPairList* pairs = v.ToPairs();
        bool first = true;
        // A null list is read as an empty object, and the loop then ends before GetNext is
        // reached.
        for (QALSysJSONPair* e = pairs ? pairs->GetFirst() : nullptr; e; e = pairs->GetNext()) {
          if (!first && !Literal(",")) return false;
          first = false;
          if (!String(e->GetString()) || !Literal(":") || !Value(e->GetValue())) return false;
        }
        return Literal("}");
      }
      case QALSysJSONValue::TypeArray: {
        if (!Literal("[")) return false;
        QALSysJSONValueList* values = v.ToValues();
        bool first = true;
        // As with pairs, a comma must stand between elements, and one before the closing bracket
        // fails because Value finds no element there.
        for (QALSysJSONValue* e = values ? values->GetFirst() : nullptr; e; e = values->GetNext()) {
          if (!first && !Literal(",")) return false;
          first = false;
          if (!Value(*e)) return false;
        }
        return Literal("]");
      }
      default:
        return false;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 14) return 0;
  Builder builder{vekfuzz::Input{data, size}};
  // Containers can nest 24 levels deep; the values inside the innermost are built at depth 0 and
  // are leaves.
  const QALSysJSONValue doc = builder.Build(24);

  VEKUnicodeString out("");
  const HRESULT hr = doc.SaveAsJSON(out);
  // Checked both ways: a refusal without a non-finite double fails, and so does success with one.
  CHECK(hr == (builder.refused ? E_FAIL : S_OK));
  if (hr != S_OK) return 0;
  unsigned n = 0;
  // Three bytes per unit is the worst case in UTF-8: a single unit needs at most three, and a
  // surrogate pair takes four for its two units.
  std::string text(static_cast<size_t>(out.GetLengthInChar()) * 3, '\0');
  out.ConvertToUTF8(text.data(), &n);
  text.resize(n);
  Reader reader{text.data(), text.data() + text.size()};
  CHECK(reader.Value(doc));
  // Value stops after the root value, so trailing text would go unnoticed without this check.
  CHECK(reader.p == reader.end);
  return 0;
}
