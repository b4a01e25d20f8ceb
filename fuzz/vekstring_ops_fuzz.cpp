// VEKString and VEKSysTSUnicodeString driven by a byte-coded program of operations on three
// slots of each class, checked against plain models: a VEKString slot is its bytes, a
// VEKSysTSUnicodeString slot its main view (bytes or UTF-16 units) with its kind. The
// program builds from arbitrary bytes and units (bytes outside printable ASCII, NULs, lone
// surrogates), edits with arbitrary positions, counts and ranges, compares, searches,
// splits, formats numbers with fuzzed formats, switches the development stage, and moves
// representations between the slots and the two classes (QAL::Copy, QAL::Move). After every
// operation each slot and each kept copy must still hold its own model text, so a write
// through one copy never shows in another (copy-on-write).
//
// The views a model needs of the other kind are made with the environment converter, as
// the representation makes them. Boxes printed in the development stage go to /dev/null.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "QALSysCodePage.h"
#include "VEKInterUnicodeString.h"
#include "VEKString.h"
#include "VEKSysTSUnicodeString.h"
#include "VEKSysTSVectorOfUnicodeString.h"

namespace {

using Rep = VEKInterUnicodeString;
using TS = VEKSysTSUnicodeString;

// Size limit for the model texts. Operations that join texts work out the size first and leave
// object and model alone when it would be larger, so repeated self-appends cannot grow without
// end. The range replacement of VEKStringOp cuts back afterwards instead, and the range append of
// TSOp allows 100 more.
constexpr size_t kMaxModel = 300;
constexpr int kSlots = 3;
// Each operation is followed by a check of all slots and kept copies, so this bounds the cost of
// one input.
constexpr int kMaxOps = 80;

// ---- input -------------------------------------------------------------------------------

using vekfuzz::Input;

// Bytes: mostly letters, blanks and separators so that searches hit, now and then any byte.
std::string ReadBytes(Input& in, bool allowNul) {
  static const char kCommon[] = "abcABC ;,.x\t";
  const size_t count = in.Byte() % 40;
  std::string s;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = in.Byte();
    // The table has 12 characters without its terminator, so b = 6 gives the blank and b = 12
    // gives 'a' again. From 160 up the next input byte is taken as it is, which is the one way to
    // a NUL or a byte outside the table.
    char c = b < 160 ? kCommon[b % (sizeof kCommon - 1)] : static_cast<char>(in.Byte());
    // Callers that pass the text on through c_str() must not get a NUL: the object would stop
    // there while the model kept the rest.
    if (c == 0 && !allowNul) c = 'z';
    s.push_back(c);
  }
  return s;
}

// UTF-16 units: letters, separators, non-ASCII, surrogate pairs, lone surrogates, NUL.
std::u16string ReadUnits(Input& in, bool allowNul) {
  static const char16_t kUnits[] = {u'a', u'b', u'c', u'A', u'B', u' ', u';', u',', 0xE9, 0xC9,
                                    0x3A3, 0x4E2D, 0xD83D, 0xDE00, 0x7F, 0xFFFD, 0};
  const size_t count = in.Byte() % 30;
  std::u16string s;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = in.Byte();
    if (b == 255) {  // a well-formed pair
      // This adds two units for one step, so the text can reach 58 units although count is at most
      // 29.
      s += u"\U0001F600";
      continue;
    }
    // The table has 17 entries. Entry 12 is a high and entry 13 a low surrogate, so each is alone
    // unless the input picks 12 and then 13, which makes a pair. Entry 16 is the NUL.
    char16_t u = kUnits[b % (sizeof kUnits / sizeof kUnits[0])];
    if (u == 0 && !allowNul) u = u'z';
    s.push_back(u);
  }
  return s;
}

// A position, count or range end near [0, len], now and then an extreme value.
int ReadIndex(Input& in, size_t len) {
  const uint8_t v = in.Byte();
  switch (v) {
    case 255: return INT_MAX;
    case 254: return INT_MIN;
    case 253: return -1;
    // Gives 0 to len + 2, so the end itself and two positions past it are tried as well: with len
    // 5, v = 7 gives 7 and v = 8 gives 0.
    default: return static_cast<int>(v % (len + 3));
  }
}

// ---- views as the representation makes them ----------------------------------------------

const QALSysCodePage& Cp() { return QALSysCodePage::GetEnvConverter(); }

// The multibyte text as UTF-16 units. Empty text returns before the converter is called. The count
// it reports is clamped to the number of bytes, so an odd count, even a negative one, cannot turn
// into a huge resize; a wrong count then shows as a text that differs from the object's.
std::u16string Decode(const std::string& bytes) {
  if (bytes.empty()) return {};
  std::u16string out(bytes.size() + 1, u'\0');
  int count = 0;
  Cp().ConvertMBCSToUTF16(bytes.data(), static_cast<int>(bytes.size()), out.data(), &count);
  out.resize(static_cast<size_t>(std::clamp(count, 0, static_cast<int>(bytes.size()))));
  return out;
}

// The reverse of Decode. Room is reserved for the longest character the environment has for each
// unit, plus one byte: with a longest character of 4 bytes, three units get 13 bytes.
std::string Encode(const std::u16string& units) {
  if (units.empty()) return {};
  const size_t room = static_cast<size_t>(Cp().GetMaxCharSize()) * units.size();
  std::string out(room + 1, '\0');
  int count = 0;
  Cp().ConvertUTF16ToMBCS(units.data(), static_cast<int>(units.size()), out.data(), &count);
  out.resize(static_cast<size_t>(std::clamp(count, 0, static_cast<int>(room))));
  return out;
}

// Accepts 32 to 126 and tab, line feed and carriage return. NUL, the other control bytes, 127 and
// all bytes above it count as bad, so UTF-8 text with any non-ASCII character is bad.
bool HasBadByte(const std::string& bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char ch) {
    const auto b = static_cast<unsigned char>(ch);
    return (b < 32 && b != 9 && b != 10 && b != 13) || b >= 127;
  });
}

// The stage belongs to no single string, so it is asked for at each use. A model has to be updated
// under the same stage as the operation it mirrors.
bool DevStage() { return Rep::GetDevStage() != 0; }

template <class S>
Rep* RepOf(const S& s) {
  // Reads the first pointer-sized word of the string object as its buffer pointer. This relies on
  // the layout of both classes: a virtual function or another member in front of that pointer
  // would make every check through RepOf read the wrong word.
  void* buffer = *reinterpret_cast<void* const*>(&s);
  return buffer ? Rep::_FromBuffer(buffer) : nullptr;
}

// ---- models ------------------------------------------------------------------------------

// A VEKSysTSUnicodeString: its kind and its main view.
struct TSModel {
  // An empty text has more than one form. kEmptyRep stands for a representation that answers
  // IsEmptyRep, while kMBCS or kUCS with no text is a string that owns an empty buffer, as after
  // SetCapacity. CheckTS tells them apart, so an operation must set the kind even when the text is
  // empty.
  enum Kind { kEmptyRep, kMBCS, kUCS } kind = kEmptyRep;
  std::string bytes;    // kMBCS
  std::u16string units;  // kUCS

  // Counts bytes or units, depending on the kind. In a UTF-8 environment one accented letter such
  // as U+00E9 is 2 in kMBCS and 1 in kUCS, so a position that is valid in one view may lie outside
  // the other.
  size_t MainLength() const { return kind == kUCS ? units.size() : bytes.size(); }
  std::u16string UcsView() const { return kind == kUCS ? units : Decode(bytes); }
  std::string MbcsView() const { return kind == kUCS ? Encode(units) : bytes; }
  // Whether the UTF-16 view holds the text faithfully: it converts back to the bytes.
  bool Faithful() const { return kind != kMBCS || Encode(Decode(bytes)) == bytes; }
  // Empty text gives kEmptyRep here and in Units. A caller that expects an owned but empty buffer
  // sets the kind itself afterwards.
  static TSModel Bytes(const std::string& b) {
    TSModel m;
    if (!b.empty()) m.kind = kMBCS, m.bytes = b;
    return m;
  }
  static TSModel Units(const std::u16string& u) {
    TSModel m;
    if (!u.empty()) m.kind = kUCS, m.units = u;
    return m;
  }
};

void CheckTS(const TS& s, const TSModel& m) {
  Rep* rep = RepOf(s);
  CHECK(rep != nullptr);
  switch (m.kind) {
    case TSModel::kEmptyRep:
      CHECK(rep->IsEmptyRep());
      break;
    case TSModel::kMBCS:
      CHECK(!rep->IsEmptyRep() && !rep->IsUnicode());
      CHECK(std::string(rep->_GetMBCSMain(), static_cast<size_t>(rep->GetMBCSLength())) == m.bytes);
      CHECK(rep->_GetMBCSMain()[m.bytes.size()] == '\0');
      break;
    case TSModel::kUCS:
      CHECK(!rep->IsEmptyRep() && rep->IsUnicode());
      CHECK(std::u16string(rep->_GetUCSMain(), static_cast<size_t>(rep->GetUCSLength())) == m.units);
      CHECK(rep->_GetUCSMain()[m.units.size()] == 0);
      break;
  }
  // The capacity counts the terminator, so the length must stay strictly below it. The empty
  // representation is exempt.
  CHECK(rep->GetMainLength() < rep->GetCapacity() || rep->IsEmptyRep());
}

// A VEKString: its bytes once normalised; pending holds the UTF-16 text of a representation
// it shares until a member narrows it.
struct VSModel {
  VSModel() = default;
  explicit VSModel(std::string b) : bytes(std::move(b)) {}
  std::string bytes;
  // Set when TSOp shares a UTF-16 representation with a VEKString; while it is set, bytes means
  // nothing. CheckVS normalises first, so the CheckAll after that operation already clears it.
  bool pending = false;
  std::u16string units;
};

// What narrowing the UTF-16 text gives.
std::string Narrowed(const std::u16string& units) {
  // Units that are all below 127 are copied one to one, NULs included: a, NUL, b stays three
  // bytes. One other unit changes the rule for the whole text: it is encoded and cut at its first
  // NUL, and in the development stage a bad byte then leaves nothing at all.
  if (std::all_of(units.begin(), units.end(), [](char16_t u) { return u < 127; }))
    return std::string(units.begin(), units.end());
  std::string bytes = Encode(units);
  bytes.resize(strnlen(bytes.c_str(), bytes.size()));
  if (DevStage() && HasBadByte(bytes)) return {};
  return bytes;
}

// Narrows the model as the next member narrows the object.
void Normalise(VSModel& m) {
  // Without pending text this does nothing, so operations may call it freely. Otherwise the stage
  // in force now decides the result, so it must not be put off past a change of stage.
  if (!m.pending) return;
  m.bytes = Narrowed(m.units);
  m.pending = false;
  m.units.clear();
}

void CheckVS(const VEKString& s, VSModel& m) {
  // The model goes first because Length and ConvertToChar below narrow the object; the two would
  // otherwise be compared in different forms.
  Normalise(m);
  CHECK(s.Length() == static_cast<int>(m.bytes.size()));
  CHECK(std::string(s.ConvertToChar(), m.bytes.size()) == m.bytes);
  CHECK(s.ConvertToChar()[m.bytes.size()] == '\0');
  // Read only after the members above have narrowed the text. Taken earlier, it could still be the
  // shared UTF-16 representation, and the next check would fail.
  Rep* rep = RepOf(s);
  CHECK(rep && !rep->IsUnicode());
  if (m.bytes.empty()) CHECK(s.IsNull() == 1);
}

// ---- model of the VEKString rules -----------------------------------------------------------

int Sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

// Char text in: refused in the development stage when it holds a bad byte.
bool Refused(const std::string& text) { return DevStage() && HasBadByte(text); }

// What stripping c leaves. Bit 1 takes it from the front and bit 2 from the back, so mode 3 does
// both; mode 4 removes it everywhere. For a blank and the text " a b ", mode 3 gives "a b" and
// mode 4 gives "ab".
std::string ModelStrip(const std::string& s, int mode, char c) {
  if (mode == 4) {
    std::string out;
    for (char ch : s)
      if (ch != c) out.push_back(ch);
    return out;
  }
  size_t begin = 0, end = s.size();
  if (mode & 1)
    while (begin < end && s[begin] == c) ++begin;
  // The end stops at begin, so a text made only of c gives an empty result and the subtraction
  // below cannot wrap.
  if (mode & 2)
    while (end > begin && s[end - 1] == c) --end;
  return s.substr(begin, end - begin);
}

// ---- the program -------------------------------------------------------------------------

struct State {
  VEKString vs[kSlots];
  VSModel vm[kSlots];
  TS ts[kSlots];
  TSModel tm[kSlots];
  // The kept strings are written by CopyToSlot alone and never edited, so they go on sharing a
  // representation with a slot while that slot is changed. They are the witnesses for
  // copy-on-write.
  VEKString vsKept[kSlots];
  VSModel vmKept[kSlots];
  TS tsKept[kSlots];
  TSModel tmKept[kSlots];
  VEKSysTSVectorOfUnicodeString parts;
  std::vector<std::u16string> partsModel{u""};

  // Matches the single empty text that partsModel starts with. Without it the first CheckAll would
  // find 0 parts against 1, as no split has run yet.
  State() { parts.PutBack(TS()); }

  void CheckAll() {
    for (int i = 0; i < kSlots; ++i) {
      CheckVS(vs[i], vm[i]);
      CheckVS(vsKept[i], vmKept[i]);
      CheckTS(ts[i], tm[i]);
      CheckTS(tsKept[i], tmKept[i]);
    }
    CHECK(parts.GetLength() == static_cast<int>(partsModel.size()));
    for (size_t i = 0; i < partsModel.size(); ++i) {
      const TS* p = parts.GetAsPtr(static_cast<int>(i));
      CHECK(p != nullptr);
      const VEKUC2Bytes* units = p->ConvertToUCChar();
      CHECK(std::u16string(units, static_cast<size_t>(p->GetLengthInChar())) == partsModel[i]);
    }
  }
};

// Slot a's string to slot b by assignment, QAL::Copy or QAL::Move, or into b's kept copy.
template <class S, class M>
void CopyToSlot(uint8_t how, int a, int b, S* slot, M* model, S* kept, M* keptModel) {
  // Works for both classes. The remainder 3 goes to the kept copy, and so does a move of a slot
  // onto itself, since the move branch empties model[a] and would lose the text when a equals b.
  if (how % 4 == 0) {
    slot[b] = slot[a];
    model[b] = model[a];
  } else if (how % 4 == 1) {
    QAL::Copy(slot[b], slot[a]);
    model[b] = model[a];
  } else if (how % 4 == 2 && a != b) {
    QAL::Move(slot[b], slot[a]);
    model[b] = model[a];
    // The source of a move must end up empty: M{} has no bytes for a VEKString and is kEmptyRep
    // for a VEKSysTSUnicodeString.
    model[a] = M{};
  } else {
    kept[b] = slot[a];
    keptModel[b] = model[a];
  }
}

// Runs one operation on slot a, with slot b as argument or target, and applies the same rule to
// the model. The slots may be the same, and s and m are references, so a result for slot b has to
// be worked out in full before slot b's model is overwritten.
void VEKStringOp(State& st, Input& in, uint8_t op) {
  const int a = in.Byte() % kSlots;
  const int b = in.Byte() % kSlots;
  VEKString& s = st.vs[a];
  VSModel& m = st.vm[a];
  Normalise(st.vm[b]);  // arguments are narrowed too
  switch (op % 16) {
    case 0: {  // char text: constructor or assignment
      const std::string text = ReadBytes(in, false);
      const bool assign = in.Byte() & 1;
      if (assign) {
        s = text.c_str();
      } else {
        s = VEKString(text.c_str());
      }
      Normalise(m);
      // Refused text does not leave the old value in place: the string becomes empty. Appending
      // differs, since there refused text changes nothing.
      m.bytes = Refused(text) ? std::string() : text;
      break;
    }
    case 1: {  // unchecked bytes
      const std::string text = ReadBytes(in, false);
      const HRESULT r = VEKSysUTF8Str(&s, text.c_str());
      // An empty text is reported as E_FAIL, but the string is still emptied, so the model is set
      // either way. No stage is asked here: bad bytes get in even during the development stage.
      CHECK(r == (text.empty() ? E_FAIL : S_OK));
      m = VSModel{text};
      break;
    }
    case 2: {  // appending a slot, char text or a number
      Normalise(m);
      const uint8_t how = in.Byte();
      if (how % 3 == 0) {
        const std::string add = st.vm[b].bytes;
        // The size is tested before the call, so that a skipped append leaves both the object and
        // the model untouched.
        if (m.bytes.size() + add.size() > kMaxModel) break;
        CHECK(s.Append(st.vs[b]) == 0);
        m.bytes += add;
      } else if (how % 3 == 1) {
        const std::string text = ReadBytes(in, false);
        if (m.bytes.size() + text.size() > kMaxModel) break;
        s += text.c_str();
        if (!Refused(text)) m.bytes += text;
      } else {
        // Byte 0 gives -100, byte 1 gives 999903 and byte 255 gives 255000665, so the sign and
        // several lengths occur.
        const int value = static_cast<int>(in.Byte() * 1000003u) - 100;
        s += value;
        m.bytes += std::to_string(value);
      }
      break;
    }
    case 3: {  // replace a range, insert, remove, replace by a fitted width
      Normalise(m);
      // A copy, because slot b may be slot a and its text is still needed while that text is being
      // replaced.
      const std::string with = st.vm[b].bytes;
      const int start = ReadIndex(in, m.bytes.size());
      int count = ReadIndex(in, m.bytes.size());
      const uint8_t how = in.Byte();
      std::string by = with;
      int r;
      if (how % 4 == 0) {
        r = s.ReplaceSubString(start, count, st.vs[b]);
      } else if (how % 4 == 1) {
        // An insertion is modelled as replacing no characters at start; the count read from the
        // input is dropped.
        count = 0;
        r = s.Insert(start, st.vs[b]);
      } else if (how % 4 == 2) {
        by.clear();
        r = s.Remove(start, count);
      } else {
        // The width runs from -5 to 44. Below 1 nothing is put in; otherwise the text is cut or
        // filled with blanks: "ab" becomes "a" at width 1 and "ab  " at width 4.
        const int width = static_cast<int>(in.Byte() % 50) - 5;
        by = width < 1 ? std::string() : (with + std::string(static_cast<size_t>(std::max(0, width)), ' ')).substr(0, static_cast<size_t>(width));
        r = s.ReplaceSubString(start, count, st.vs[b], width);
      }
      const long long len = static_cast<long long>(m.bytes.size());
      // An empty string refuses every range, even an insertion at 0. In other strings start may
      // equal the length, which appends.
      const bool ok = len > 0 && start >= 0 && start <= len && count >= 0;
      CHECK(r == (ok ? 0 : -1));
      // The count is cut at the end of the text: with length 5, start 3 and count INT_MAX, two
      // characters are replaced. The sums use long long so that such values do not overflow.
      if (ok) m.bytes.replace(static_cast<size_t>(start), static_cast<size_t>(std::min<long long>(count, len - start)), by);
      // Here the size is cut afterwards. The pad call with truncation shortens the object to the
      // same 300 bytes, so the two stay equal.
      if (m.bytes.size() > kMaxModel) m.bytes.resize(kMaxModel), s.pad(static_cast<int>(kMaxModel), ' ', 1);
      break;
    }
    case 4: {  // replace the first occurrence
      Normalise(m);
      const std::string old = st.vm[b].bytes;
      const std::string with = ReadBytes(in, false);
      if (m.bytes.size() + with.size() > kMaxModel) break;
      VEKString by;
      // The result is not checked because an empty text gives E_FAIL and an empty string, which
      // makes the replacement a plain removal.
      VEKSysUTF8Str(&by, with.c_str());
      const int r = s.ReplaceSubString(st.vs[b], by);
      // Found (an empty old at 0), then replaced: nothing is replaced in an empty string.
      const size_t at = m.bytes.empty() ? std::string::npos : m.bytes.find(old);
      CHECK(r == (at == std::string::npos ? -1 : static_cast<int>(at)));
      if (at != std::string::npos) m.bytes.replace(at, old.size(), with);
      break;
    }
    case 5: {  // resize
      Normalise(m);
      // Gives -3 to length + 16, so shrinking below zero, keeping the size and growing are all
      // reached.
      const int n = static_cast<int>(in.Byte() % (m.bytes.size() + 20)) - 3;
      const char c = static_cast<char>(in.Byte());
      const int truncate = in.Byte() & 1;
      CHECK(s.pad(n, c, truncate) == 0);
      const long long len = static_cast<long long>(m.bytes.size());
      if (n > len) {
        // The filler may be any byte, NUL included, and no stage refuses it. A VEKString can
        // therefore hold NULs inside its length, which matters in the writable pointer case below.
        m.bytes.append(static_cast<size_t>(n - len), c);
      } else if (n < len && truncate) {
        // Without truncate a smaller size changes nothing; with it a negative size empties the
        // string.
        m.bytes.resize(static_cast<size_t>(std::max(n, 0)));
      }
      break;
    }
    case 6: {  // strip into slot b
      Normalise(m);
      // The two low bits choose the strip mode. Bit 0x10 chooses the one-character form instead,
      // which strips from the front only and ignores that mode.
      const uint8_t how = in.Byte();
      const int mode = 1 + how % 4;
      VEKString r;
      std::string want;
      if (how & 0x10) {
        const char c = static_cast<char>(in.Byte());
        r = s.strip(c);
        want = ModelStrip(m.bytes, 1, c);
      } else {
        r = s.Strip(static_cast<VEKString::VEKStripMode>(mode));
        want = ModelStrip(m.bytes, mode, ' ');
      }
      st.vs[b] = r;
      st.vm[b] = VSModel{want};
      break;
    }
    case 7: {  // sub-string into slot b
      Normalise(m);
      const unsigned start = static_cast<unsigned>(ReadIndex(in, m.bytes.size()));
      const unsigned count = static_cast<unsigned>(ReadIndex(in, m.bytes.size()));
      const unsigned end = start + count;
      // Extreme values become large unsigned numbers and the sum may wrap: 4294967295 + 2 is 1,
      // which the test end >= start catches. A range that fails, one with count 0 among them,
      // gives the whole string and not an empty one.
      const bool part = !m.bytes.empty() && count >= 1 && end >= start && end <= m.bytes.size();
      st.vs[b] = s.SubString(start, count);
      st.vm[b] = VSModel{part ? m.bytes.substr(start, count) : m.bytes};
      break;
    }
    case 8: {  // searches and comparisons
      Normalise(m);
      const std::string& o = st.vm[b].bytes;
      const int start = ReadIndex(in, m.bytes.size());
      const long long len = static_cast<long long>(m.bytes.size());
      int want = -1;
      // A start outside the text finds nothing. An empty text is found at start itself, even at
      // the very end. In "abcabc", "abc" is found at 3 from start 1, and not from start 4, where
      // only two characters remain.
      if (start >= 0 && start <= len && static_cast<long long>(o.size()) <= len - start) {
        const size_t at = m.bytes.find(o, static_cast<size_t>(start));
        want = at == std::string::npos ? -1 : static_cast<int>(at);
      }
      CHECK(s.FindPosition(st.vs[b], start) == want);
      // std::string compares bytes as unsigned values, so bytes from 128 up sort after the
      // letters, and a prefix sorts before the longer text.
      const int order = Sign(m.bytes.compare(o));
      CHECK(s.Compare(st.vs[b]) == order);
      CHECK((s == st.vs[b]) == (order == 0) && (s < st.vs[b]) == (order < 0) && (s >= st.vs[b]) == (order >= 0));
      // 0 means different, 1 identical and 2 equal except for case: "Ab" and "ab" give 2, two
      // empty strings give 1. Texts of different length stay at 0 without a comparison of their
      // bytes.
      int byCase = 0;
      if (m.bytes.size() == o.size()) {
        byCase = 1;
        for (size_t i = 0; i < o.size() && byCase; ++i) {
          const auto x = static_cast<unsigned char>(m.bytes[i]);
          const auto y = static_cast<unsigned char>(o[i]);
          if (x == y) continue;
          byCase = std::tolower(x) == std::tolower(y) ? 2 : 0;
        }
      }
      CHECK(s.CompareByCase(st.vs[b]) == byCase);
      const std::string text = ReadBytes(in, false);
      CHECK(s.Compare(text.c_str()) == Sign(m.bytes.compare(text)));
      break;
    }
    case 9: {  // case mapping and the hash
      Normalise(m);
      const bool upper = in.Byte() & 1;
      CHECK((upper ? s.ToUpper() : s.ToLower()) == 0);
      for (char& ch : m.bytes) {
        const auto u = static_cast<unsigned char>(ch);
        if (upper && std::islower(u)) ch = static_cast<char>(std::toupper(u));
        if (!upper && std::isupper(u)) ch = static_cast<char>(std::tolower(u));
      }
      uint32_t h = 0;
      // Each byte is XORed into one of four byte positions in turn. For "abcde" the 'e' meets the
      // 'a' in the lowest one, 0x61 ^ 0x65 = 0x04, and the hash is 0x64636204. The cast to
      // unsigned char keeps a high byte from spreading its sign over the others.
      for (size_t i = 0; i < m.bytes.size(); ++i) h ^= static_cast<uint32_t>(static_cast<unsigned char>(m.bytes[i])) << (8 * (i % 4));
      CHECK(s.hash() == h);
      break;
    }
    case 10: {  // copies, moves and assignments between the VEKString slots
      CopyToSlot(in.Byte(), a, b, st.vs, st.vm, st.vsKept, st.vmKept);
      break;
    }
    case 11: {  // a writable pointer
      Normalise(m);
      // Must be read before CastToCharPtr, which gives a shared string a representation of its
      // own.
      const bool shared = RepOf(s)->IsShared();
      char* p = s.CastToCharPtr();
      CHECK(p != nullptr);
      if (shared) {  // rebuilt from the text as char text
        // Going through c_str() cuts the text at its first NUL, so bytes behind a NUL filler are
        // lost here, but only when the representation was shared.
        const std::string text(m.bytes.c_str());
        m.bytes = Refused(text) ? std::string() : text;
      }
      CHECK(std::string(p, m.bytes.size()) == m.bytes);
      if (!m.bytes.empty()) {
        const size_t at = in.Byte() % m.bytes.size();
        // The write goes past the class, straight into its buffer. The CheckAll that follows shows
        // whether another string still used that buffer.
        p[at] = 'w';
        m.bytes[at] = 'w';
      }
      break;
    }
    case 12: {  // read a line
      std::string input = ReadBytes(in, true);
      if (in.Byte() & 1) input += "\n" + ReadBytes(in, true);
      const int skip = in.Byte() & 1;
      std::istringstream stream(input);
      s.ReadLine(stream, skip);
      size_t at = 0;
      // Skipping blanks also skips line feeds, so the line read is the first one with other text:
      // for two blanks, a line feed and "abc" it is "abc".
      if (skip)
        while (at < input.size() && std::isspace(static_cast<unsigned char>(input[at]))) ++at;
      const size_t nl = input.find('\n', at);
      const std::string line = input.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
      std::string want;
      // The line is taken in pieces of 79 bytes and each piece is refused by itself: of a 100-byte
      // line with a bad byte at 90, the first 79 bytes would remain.
      for (size_t p = 0; p < line.size(); p += 79) {
        const std::string piece = line.substr(p, 79);
        if (!Refused(piece)) want += piece;
      }
      m = VSModel{want};
      break;
    }
    case 13: {  // the development stage
      // Applies to all strings at once. Texts already held are not tested again, so slots may keep
      // bad bytes after the stage is switched on.
      Rep::_SetDevStage(in.Byte() & 1);
      break;
    }
    case 14: {  // free operator+ and the members
      Normalise(m);
      const std::string text = ReadBytes(in, false);
      if (m.bytes.size() + text.size() > kMaxModel) break;
      if (in.Byte() & 1) {
        st.vs[b] = text.c_str() + s;
        // Refused text counts as empty, so the sum is the other operand alone.
        st.vm[b] = VSModel{Refused(text) ? m.bytes : text + m.bytes};
      } else {
        st.vs[b] = s + text.c_str();
        st.vm[b] = VSModel{Refused(text) ? m.bytes : m.bytes + text};
      }
      break;
    }
    default: {  // repeat
      Normalise(m);
      // Zero is among the counts and gives an empty string.
      const unsigned n = in.Byte() % 4;
      if (m.bytes.size() * n > kMaxModel) break;
      std::string want;
      for (unsigned k = 0; k < n; ++k) want += m.bytes;
      st.vs[b] = VEKString(s, n);
      st.vm[b] = VSModel{want};
      break;
    }
  }
}

void TSOp(State& st, Input& in, uint8_t op) {
  const int a = in.Byte() % kSlots;
  const int b = in.Byte() % kSlots;
  const int c = in.Byte() % kSlots;
  TS& s = st.ts[a];
  TSModel& m = st.tm[a];
  // Copies, not references: a may equal b or c, and the operations change m while they still need
  // the argument's old text.
  const TSModel mb = st.tm[b];
  const TSModel mc = st.tm[c];
  switch (op % 16) {
    case 0: {  // build from char text or units
      if (in.Byte() & 1) {
        const std::string text = ReadBytes(in, false);
        s = text.c_str();
        m = TSModel::Bytes(text);
      } else {
        const std::u16string units = ReadUnits(in, true);
        // The length is passed along, so NULs inside the units are kept. No units give -1 and an
        // empty representation.
        CHECK(s.BuildFromUCChar(units.data(), static_cast<int>(units.size())) == (units.empty() ? -1 : 1));
        m = TSModel::Units(units);
      }
      break;
    }
    case 1: {  // sub-range into slot b
      const int start = ReadIndex(in, m.MainLength());
      const int end = ReadIndex(in, m.MainLength());
      const std::u16string view = m.UcsView();
      // Positions count UTF-16 units even when the text is held as bytes. A bad range gives an
      // empty string without an error, and any other result is UTF-16 whatever the source was.
      const bool ok = start >= 0 && start <= end && end <= static_cast<int>(view.size());
      st.ts[b] = s.SubString(start, end);
      st.tm[b] = TSModel::Units(ok ? view.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)) : u"");
      break;
    }
    case 2: {  // append one text (as VEKUnicodeString does)
      if (m.MainLength() + mb.UcsView().size() + mb.MainLength() > kMaxModel) break;
      CHECK(s.Append(st.ts[b]) == S_OK);
      if (mb.MainLength() == 0) break;
      // An empty argument has already left everything as it was, the kind included. An empty
      // representation takes over the argument with its kind, bytes with bytes stay bytes, and a
      // mixed pair turns into UTF-16.
      if (m.kind == TSModel::kEmptyRep) {
        m = mb;
      } else if (m.kind == TSModel::kMBCS && mb.kind == TSModel::kMBCS) {
        m.bytes += mb.bytes;
      } else {
        m = TSModel::Units(m.UcsView() + mb.UcsView());
      }
      break;
    }
    case 3: {  // append two or three texts in one step
      const bool three = in.Byte() & 1;
      std::vector<TSModel> args = {mb, mc};
      if (three) args.push_back(st.tm[a]);
      // Unlike the single append, a string that has a kind keeps it: UTF-16 arguments are narrowed
      // to fit a byte string. Only an empty representation looks at the arguments and becomes
      // UTF-16 when any of them is.
      const bool ucs = m.kind == TSModel::kEmptyRep
                           ? std::any_of(args.begin(), args.end(), [](const TSModel& x) { return x.kind == TSModel::kUCS; })
                           : m.kind == TSModel::kUCS;
      size_t total = m.kind == TSModel::kEmptyRep ? 0 : m.MainLength();
      for (const TSModel& x : args) total += ucs ? x.UcsView().size() : x.MbcsView().size();
      if (total > kMaxModel) break;
      const HRESULT r = three ? s.Append(st.ts[b], st.ts[c], s) : s.Append(st.ts[b], st.ts[c]);
      CHECK(r == S_OK);
      // When nothing was added, the empty representation must stay what it is and not turn into an
      // owned empty buffer.
      if (total == (m.kind == TSModel::kEmptyRep ? 0 : m.MainLength())) break;
      if (ucs) {
        std::u16string u = m.kind == TSModel::kEmptyRep ? std::u16string() : m.units;
        for (const TSModel& x : args) u += x.UcsView();
        m.kind = TSModel::kUCS, m.units = u, m.bytes.clear();
      } else {
        std::string out = m.bytes;
        for (const TSModel& x : args) out += x.MbcsView();
        m.kind = TSModel::kMBCS, m.bytes = out;
      }
      break;
    }
    case 4: {  // append a range of slot b, checked in the view it is taken from
      // One unit may take three bytes in UTF-8, so positions are drawn from three times the main
      // length to reach the end of the byte view as well.
      const int start = ReadIndex(in, mb.MainLength() * 3);
      const int end = ReadIndex(in, mb.MainLength() * 3);
      if (m.MainLength() + static_cast<size_t>(std::max(0, end)) > kMaxModel + 100) break;
      const HRESULT r = s.Append(st.ts[b], start, end);
      if (m.kind == TSModel::kEmptyRep) {
        const std::u16string v = mb.UcsView();
        const bool ok = start >= 0 && end > start && end <= static_cast<int>(v.size());
        CHECK(r == (ok ? S_OK : E_FAIL));
        if (ok) m = TSModel::Units(v.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
      } else if (m.kind == TSModel::kUCS) {
        const std::u16string v = mb.UcsView();
        const bool ok = start >= 0 && end > start && end <= static_cast<int>(v.size());
        CHECK(r == (ok ? S_OK : E_FAIL));
        if (ok) m.units += v.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
      } else {
        // For a byte string the range counts bytes of the argument, so it may split a character:
        // in UTF-8 the range 0 to 1 of U+00E9 takes only its first byte. An empty range fails in
        // all three branches.
        const std::string v = mb.MbcsView();
        const bool ok = start >= 0 && end > start && end <= static_cast<int>(v.size());
        CHECK(r == (ok ? S_OK : E_FAIL));
        if (ok) m.bytes += v.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
      }
      break;
    }
    case 5: {  // insert a range of slot b
      const int pos = ReadIndex(in, m.MainLength());
      const int start = ReadIndex(in, mb.MainLength());
      const int end = ReadIndex(in, mb.MainLength());
      if (m.UcsView().size() + mb.UcsView().size() + mb.MainLength() > kMaxModel) break;
      const TSModel before = m;
      const HRESULT r = s.Insert(pos, st.ts[b], start, end);
      const int length = static_cast<int>(m.kind == TSModel::kEmptyRep ? 0 : m.MainLength());
      // The position is first held against the length in this string's own kind, before either
      // view is looked at.
      if (end <= start || start < 0 || pos < 0 || pos > length) {
        CHECK(r == E_FAIL);
        break;
      }
      // An insertion at the end keeps the kind of the string, whereas one further in turns the
      // whole text into UTF-16.
      if (pos == length) {  // appended in this string's kind
        if (m.kind == TSModel::kMBCS) {
          const std::string v = mb.MbcsView();
          const bool ok = end <= static_cast<int>(v.size());
          CHECK(r == (ok ? S_OK : E_FAIL));
          if (ok) m.bytes += v.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
        } else {
          const std::u16string v = mb.UcsView();
          const bool ok = end <= static_cast<int>(v.size());
          CHECK(r == (ok ? S_OK : E_FAIL));
          if (ok) m = TSModel::Units((m.kind == TSModel::kUCS ? m.units : u"") + v.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
        }
        break;
      }
      const std::u16string v = mb.UcsView();
      const std::u16string mine = before.UcsView();
      // A position inside the bytes can still lie past the units. The UTF-8 text of two U+00E9 has
      // 4 bytes and 2 units, so position 3 gets through the first test and fails here.
      const bool ok = end <= static_cast<int>(v.size()) && pos <= static_cast<int>(mine.size());
      CHECK(r == (ok ? S_OK : E_FAIL));
      if (ok) {
        std::u16string u = mine;
        u.insert(static_cast<size_t>(pos), v.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
        m = TSModel::Units(u);
      }
      break;
    }
    case 6: {  // replace a range by slot b
      const int start = ReadIndex(in, m.UcsView().size());
      const int end = ReadIndex(in, m.UcsView().size());
      const std::u16string mine = m.UcsView();
      const std::u16string with = mb.UcsView();
      if (mine.size() + with.size() > kMaxModel) break;
      const HRESULT r = s.ReplaceRange(start, end, st.ts[b]);
      // An empty range is allowed and inserts. Every success makes the text UTF-16, even when it
      // reads the same as before.
      const bool ok = start >= 0 && end >= start && end <= static_cast<int>(mine.size());
      CHECK(r == (ok ? S_OK : E_FAIL));
      if (ok) {
        std::u16string u = mine;
        u.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), with);
        m = TSModel::Units(u);
      }
      break;
    }
    case 7: {  // replace the first occurrence from a position, or all of them
      const std::u16string mine = m.UcsView();
      const std::u16string old = mb.UcsView();
      const std::u16string with = mc.UcsView();
      if (in.Byte() & 1) {
        const int from = ReadIndex(in, mine.size());
        if (mine.size() + with.size() > kMaxModel) break;
        const int r = s.ReplaceSubString(st.ts[b], st.ts[c], from);
        long long at = -1;
        // The start must lie before the end of the text and the text searched for must not be
        // empty. When nothing is found the string keeps its kind, not only its text.
        if (from >= 0 && from < static_cast<int>(mine.size()) && !old.empty() && old.size() <= mine.size()) {
          const size_t f = mine.find(old, static_cast<size_t>(from));
          at = f == std::u16string::npos ? -1 : static_cast<long long>(f);
        }
        CHECK(r == at);
        if (at >= 0) {
          std::u16string u = mine;
          u.replace(static_cast<size_t>(at), old.size(), with);
          m = TSModel::Units(u);
        }
      } else {
        size_t count = 0;
        if (!old.empty())
          for (size_t f = mine.find(old); f != std::u16string::npos; f = mine.find(old, f + old.size())) ++count;
        // An upper bound: the length of the removed texts is not taken off.
        if (mine.size() + count * with.size() > kMaxModel) break;
        const HRESULT r = s.ReplaceAll(st.ts[b], st.ts[c]);
        CHECK(r == (count ? S_OK : S_FALSE));
        if (count) {
          std::u16string u;
          size_t read = 0;
          // The search goes on behind the text that was replaced, in the old string, so
          // replacements are never searched: "aa" with "a" replaced by "aa" gives "aaaa" and the
          // loop ends.
          for (size_t f = mine.find(old); f != std::u16string::npos; f = mine.find(old, read)) {
            u += mine.substr(read, f - read) + with;
            read = f + old.size();
          }
          u += mine.substr(read);
          m = TSModel::Units(u);
        }
      }
      break;
    }
    case 8: {  // capacity, of the same or the other kind: never cuts the text
      const int n = static_cast<int>(in.Byte() % 80) - 2;
      const uint8_t how = in.Byte();
      if (how & 1) {
        CHECK(s.SetCapacity(n) == S_OK);
        // A capacity below 1 drops a text and goes back to the empty representation. A string that
        // is already empty keeps whatever representation it has.
        if (n < 1) {
          if (m.MainLength() > 0) m = TSModel{};
        } else if (m.kind == TSModel::kEmptyRep) {
          m.kind = TSModel::kMBCS;  // a representation of its own, still empty
        }
      } else {
        // Bit 0 of how chose the member, bit 1 chooses the kind wanted. A text of another kind is
        // converted, and an empty representation gets an owned empty buffer of the wanted kind.
        const unsigned char utf16 = (how >> 1) & 1;
        CHECK(s._SetCapacity(n, utf16) == S_OK);
        if (n < 1) {
          if (m.MainLength() > 0) m = TSModel{};
        } else if (utf16 && m.kind != TSModel::kUCS) {
          const std::u16string u = m.UcsView();
          m = TSModel{};
          m.kind = TSModel::kUCS, m.units = u;
        } else if (!utf16 && m.kind != TSModel::kMBCS) {
          const std::string bytes = m.MbcsView();
          m = TSModel{};
          m.kind = TSModel::kMBCS, m.bytes = bytes;
        }
      }
      // The larger of the request and the text counts, plus one for the terminator: asking for 5
      // with 10 characters held must give at least 11.
      if (n >= 1) CHECK(RepOf(s)->GetCapacity() >= std::max<int>(n, static_cast<int>(m.MainLength())) + 1);
      break;
    }
    case 9: {  // searches and comparisons
      const std::u16string mine = m.UcsView();
      const std::u16string o = mb.UcsView();
      const int from = ReadIndex(in, mine.size());
      long long fwd = -1, back = -1;
      const long long n = static_cast<long long>(mine.size()), k = static_cast<long long>(o.size());
      if (from >= 0 && from < n && k >= 1 && k <= n) {
        const size_t f = mine.find(o, static_cast<size_t>(from));
        fwd = f == std::u16string::npos ? -1 : static_cast<long long>(f);
        if (n - k - from >= 0) {
          // Backwards, from counts from the end: it is how many units are left out there. For
          // "abcabc" and "abc", from 0 gives 3, and from 1 the latest start is 2, so the result is
          // 0.
          const size_t r = mine.rfind(o, static_cast<size_t>(n - k - from));
          back = r == std::u16string::npos ? -1 : static_cast<long long>(r);
        }
      }
      CHECK(s.SearchSubString(st.ts[b], from) == fwd);
      CHECK(s.SearchSubStringBackward(st.ts[b], from) == back);
      // k is a long long, so from + k cannot overflow at INT_MAX. An empty text is present at
      // every position from 0 to the end, although both searches above refuse it.
      const bool at = from >= 0 && from + k <= n && mine.compare(static_cast<size_t>(from), o.size(), o) == 0;
      CHECK(s.IsSubStringAt(from, st.ts[b]) == (at ? 1 : 0));
      // Exact equality and code order; the hash agrees with equality.
      const bool equal = (m.kind != TSModel::kUCS && mb.kind != TSModel::kUCS) ? m.bytes == mb.bytes : mine == o;
      CHECK((s == st.ts[b]) == (a == b || equal));
      // The hash agrees with equality for text that its UTF-16 view holds faithfully (the
      // key of multibyte text that does not convert back to its bytes may differ).
      if (equal && m.Faithful() && mb.Faithful()) CHECK(s.HashFunc() == st.ts[b].HashFunc());
      // The hash must not depend on the kind: the same text built as UTF-16 has to give the same
      // value.
      if (m.Faithful()) CHECK(s.HashFunc() == TS(mine.data(), static_cast<int>(mine.size())).HashFunc());
      int order;
      // Two texts without UTF-16 are ordered by bytes, other pairs by units. The orders can
      // differ: U+1F600 starts with the unit 0xD83D and sorts before U+FFFD by units, but after it
      // by UTF-8 bytes.
      if (m.kind != TSModel::kUCS && mb.kind != TSModel::kUCS)
        order = Sign(m.bytes.compare(mb.bytes));
      else
        order = Sign(mine.compare(o));
      if (a == b) order = 0;
      CHECK(s._SortCompare(st.ts[b]) == order);
      CHECK((s < st.ts[b]) == (order < 0) && (s >= st.ts[b]) == (order >= 0));
      // Compare: up to the first difference or NUL.
      const int cmp = s.Compare(st.ts[b], 0);
      // The exact order is not modelled here; the result must lie within -1 to 1 and change its
      // sign when the two sides are exchanged.
      CHECK(cmp >= -1 && cmp <= 1 && st.ts[b].Compare(s, 0) == -cmp);
      unsigned size = 0;
      const char* dump = s.GetBinDump(size);
      // The dump is the UTF-16 view as it lies in memory, two bytes a unit without the terminator,
      // and size counts bytes.
      CHECK(dump && size == 2 * mine.size() && std::memcmp(dump, mine.data(), size) == 0);
      break;
    }
    case 10: {  // split by slot b
      CHECK(s.Split(st.ts[b], st.parts) == S_OK);
      const std::u16string mine = m.UcsView();
      const std::u16string sep = mb.UcsView();
      st.partsModel.clear();
      // An empty separator gives the whole text as one part. Otherwise there is one part more than
      // there are separators, empty ones included: "a;b;" split at ";" gives "a", "b" and an empty
      // text.
      if (sep.empty()) {
        st.partsModel.push_back(mine);
      } else {
        size_t p = 0;
        for (;;) {
          const size_t q = mine.find(sep, p);
          if (q == std::u16string::npos) {
            st.partsModel.push_back(mine.substr(p));
            break;
          }
          st.partsModel.push_back(mine.substr(p, q - p));
          p = q + sep.size();
        }
      }
      break;
    }
    case 11: {  // numbers with fuzzed formats
      std::string format = ReadBytes(in, false);
      // A percent sign in the middle makes formats with a conversion more frequent than the plain
      // bytes would.
      if (in.Byte() & 1) format.insert(format.size() / 2, "%");
      // Runs from -3000000 at byte 0 to 13711935 at byte 255; the sign changes between bytes 45
      // and 46.
      const int value = static_cast<int>(in.Byte()) * 65537 - 3000000;
      const TSModel before = m;
      const HRESULT r = s.BuildFromNum(value, format.c_str());
      if (r == S_OK) {
        const Rep* rep = RepOf(s);
        CHECK(!rep->IsUnicode() && rep->GetMBCSLength() >= 1 && rep->GetMBCSLength() <= 39);
        // The digits are not predicted: once the kind and a length of 1 to 39 are checked, the
        // model takes over the object's text. After E_FAIL the model stays as it was, so CheckAll
        // requires the old text to be intact.
        m = TSModel::Bytes(std::string(RepOf(s)->_GetMBCSMain(), static_cast<size_t>(RepOf(s)->GetMBCSLength())));
      } else {
        CHECK(r == E_FAIL);
      }
      // A marker value: a conversion that fails must leave the variable untouched.
      int read = 12345;
      const HRESULT rr = st.ts[b].ConvertToNum(read, format.c_str());
      CHECK(rr == S_OK || (rr == E_FAIL && read == 12345));
      break;
    }
    case 12: {  // copies, moves and assignments between the TS slots
      CopyToSlot(in.Byte(), a, b, st.ts, st.tm, st.tsKept, st.tmKept);
      break;
    }
    case 13: {  // between the classes: the representation is shared
      VEKString& v = st.vs[b];
      if (in.Byte() & 1) {
        QAL::Copy(v, s);
        // Equal pointers show that the copy shares the representation and does not duplicate it.
        CHECK(RepOf(v) == RepOf(s));
        VSModel vm;
        if (m.kind == TSModel::kUCS) {
          vm.pending = true;
          vm.units = m.units;
        } else {
          vm.bytes = m.bytes;
        }
        st.vm[b] = vm;
      } else {
        Normalise(st.vm[b]);
        QAL::Copy(s, v);
        CHECK(RepOf(v) == RepOf(s));
        m = TSModel::Bytes(st.vm[b].bytes);
        // A VEKString model does not record which form of empty it has. The object is asked
        // whether it got the empty representation or an owned empty buffer, and the model follows.
        if (st.vm[b].bytes.empty() && !RepOf(s)->IsEmptyRep()) m.kind = TSModel::kMBCS;
      }
      break;
    }
    case 14: {  // case mapping
      const bool upper = in.Byte() & 1;
      CHECK((upper ? s.ToUpper() : s.ToLower()) == S_OK);
      if (m.kind == TSModel::kUCS) {
        for (char16_t& u : m.units) {
          const wint_t x = upper ? std::towupper(u) : std::towlower(u);
          // Units are mapped one by one, so the length stays the same, and a result that does not
          // fit into one unit is dropped.
          if (x <= 0xFFFF) u = static_cast<char16_t>(x);
        }
      } else if (m.kind == TSModel::kMBCS) {
        Rep* rep = RepOf(s);
        if (rep->IsUnicode()) {  // double-byte text is mapped through its UTF-16 view
          m = TSModel::Units(std::u16string(rep->_GetUCSMain(), static_cast<size_t>(rep->GetUCSLength())));
        } else {
          for (char& ch : m.bytes) {
            const auto x = static_cast<unsigned char>(ch);
            if (upper && std::islower(x)) ch = static_cast<char>(std::toupper(x));
            if (!upper && std::isupper(x)) ch = static_cast<char>(std::tolower(x));
          }
        }
      }
      break;
    }
    default: {  // UTF-8 bytes
      const std::string bytes = ReadBytes(in, false);
      CHECK(s.BuildFromUTF8(bytes.data(), static_cast<unsigned>(bytes.size())) == 0);
      if (bytes.empty()) {
        m = TSModel{};
      } else if (Cp().IsUTF8()) {
        m = TSModel::Bytes(bytes);
      } else {
        Rep* rep = RepOf(s);  // decoded by the unchecked UTF-8 conversion
        CHECK(rep->IsEmptyRep() || rep->IsUnicode());
        m = rep->IsEmptyRep() ? TSModel{}
                              : TSModel::Units(std::u16string(rep->_GetUCSMain(), static_cast<size_t>(rep->GetUCSLength())));
      }
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("VEKStringWarningSuppress", "1", 1);
  // This holds for the whole process, so output added to stdout for debugging is lost as well;
  // stderr is not redirected.
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();  // the development-stage boxes
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  // An earlier input may have switched the stage off. Setting it at the start makes a run depend
  // on its own bytes alone, so a failing input fails again by itself.
  Rep::_SetDevStage(1);
  Input in{data, size};
  State st;
  for (int op = 0; op < kMaxOps && !in.Empty(); ++op) {
    const uint8_t code = in.Byte();
    // The top bit chooses the class and the low four bits the operation: 0x0A copies between
    // VEKString slots, 0x8A splits a VEKSysTSUnicodeString. The three bits between have no effect.
    if (code & 0x80)
      TSOp(st, in, code);
    else
      VEKStringOp(st, in, code);
    // Checking after each operation, and not once at the end, ties a failure to the operation that
    // caused it.
    st.CheckAll();
  }
  return 0;
}
