// UTF-8 <-> UTF-16 conversion: the library's bounded and unchecked conversions against
// the standard library's codecvt facet (into std::u16string) and ICU's u_strFromUTF8 /
// u_strToUTF8, on ASCII, Latin, CJK and emoji text of two sizes. Also the string hashes.
//
// The bulk UTF-8 reads (bounded and unchecked) decode without a bound test per byte and
// look at the end only for the last three bytes: "Bounded" should be as fast as
// "Unchecked". The code-point reads (utf8to32) are set beside ICU's U8_NEXT loop, which
// tests the length before every trail byte (and validates as it goes).
//
// Qt's QString::fromUtf8 / toUtf8 (when Qt is present) stand beside them on ASCII and mixed
// text of 1 KiB and 1 MiB; they allocate their result on every call, as Qt's interface does.
#include <benchmark/benchmark.h>
#include <unicode/utf8.h>
#include <unicode/ustring.h>

#ifdef VEK_BENCH_HAVE_QT
#include <QByteArray>
#include <QString>
#endif

#include <codecvt>
#include <locale>
#include <string>
#include <vector>

#include "QALSysUCAlgorithm.h"

namespace UC = QALSysUCAlgorithm;

namespace {

// Text of about `bytes` bytes made of one sample repeated.
std::string Sample(int kind, size_t bytes) {
  // The order must match kNames in KindName() and the kind numbers in Args and PeerArgs. The Latin
  // literal is split before "e aus" because a hex escape takes in every hex digit that follows,
  // and 'e' is one.
  static const char* const kSamples[] = {
      "The quick brown fox jumps over the lazy dog. ",                     // ASCII
      "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, \xC3\xA9t\xC3\xA9 \xC3\xA0 Paris. ",  // Latin
      "\xE6\x96\x87\xE5\xAD\x97\xE5\x8C\x96\xE3\x81\x91\xE3\x81\xAE\xE8\xA9\xA6\xE9\xA8\x93",  // CJK
      "\xF0\x9F\x98\x80\xF0\x9F\x8E\x89 ok \xF0\x9F\x9A\x80",            // emoji
  };
  // Whole samples are appended, so no multibyte sequence is cut, and the result may be longer than
  // asked: 64 bytes of the 45-byte ASCII sample give 90. Callers therefore size buffers and report
  // throughput by the string's size, not by state.range(1). The kind is not range-checked and must
  // be 0..3.
  std::string s;
  while (s.size() < bytes) s += kSamples[kind];
  return s;
}

// The kind must be 0..3, as in Sample().
const char* KindName(int kind) {
  static const char* const kNames[] = {"ascii", "latin", "cjk", "emoji"};
  return kNames[kind];
}

// Prepares the input of the UTF-16 to UTF-8 benchmarks, outside their timed loops.
std::u16string ToUTF16(const std::string& s) {
  // One unit per byte is always enough: sequences of one, two or three bytes become one unit and
  // four bytes become two. ASCII uses all of it.
  std::u16string out(s.size(), u'\0');
  const char* src = s.data();
  int len = static_cast<int>(s.size());
  unsigned int n = UC::ConvertUTF8ToUTF16(src, len, out.data(), static_cast<unsigned int>(out.size()));
  // The call returns the number of units written, and the surplus is cut off here: 84 bytes of CJK
  // text at three bytes a character leave 28 units.
  out.resize(n);
  return out;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
using StdConverter = std::wstring_convert<std::codecvt_utf8_utf16<char16_t>, char16_t>;
#pragma GCC diagnostic pop

// Expects the kind in state.range(0) and runs after the timed loop, when the iteration count is
// final. Both directions pass the size of the UTF-8 text, so their bytes per second can be
// compared; counting UTF-16 bytes would favour one side.
void SetLabel(benchmark::State& state, size_t bytes) {
  state.SetLabel(KindName(static_cast<int>(state.range(0))));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// ---- UTF-8 -> UTF-16 ---------------------------------------------------------------------

void BM_UTF8ToUTF16_Bounded(benchmark::State& state) {
  const std::string in = Sample(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  // One unit per input byte, the worst case (ASCII), allocated once so that the loop times the
  // conversion alone.
  std::vector<VEKUC2Bytes> out(in.size());
  for (auto _ : state) {
    // The source pointer and length are set anew in each round, so every round converts the whole
    // text whatever the call does to these variables.
    const char* src = in.data();
    int len = static_cast<int>(in.size());
    benchmark::DoNotOptimize(UC::ConvertUTF8ToUTF16(src, len, out.data(), static_cast<unsigned int>(out.size())));
    // The sink above covers only the return value. This makes the compiler treat the output buffer
    // as read, so the stores into it cannot be dropped.
    benchmark::ClobberMemory();
  }
  SetLabel(state, in.size());
}

void BM_UTF8ToUTF16_Unchecked(benchmark::State& state) {
  const std::string in = Sample(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  std::vector<VEKUC2Bytes> out(in.size());
  for (auto _ : state) {
    // The call gets no output capacity, so the buffer must hold the worst case: one unit for each
    // input byte.
    benchmark::DoNotOptimize(UC::unchecked::utf8to16(in.data(), in.data() + in.size(), out.data()));
    benchmark::ClobberMemory();
  }
  SetLabel(state, in.size());
}

void BM_UTF8ToUTF16_StdU16string(benchmark::State& state) {
  const std::string in = Sample(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  // Made once, outside the timing. from_bytes still returns a new string each round, so this
  // benchmark includes an allocation that the buffer-based ones do not.
  StdConverter conv;
  for (auto _ : state) {
    std::u16string out = conv.from_bytes(in);
    benchmark::DoNotOptimize(out.data());
  }
  SetLabel(state, in.size());
}

void BM_UTF8ToUTF16_ICU(benchmark::State& state) {
  const std::string in = Sample(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  std::vector<UChar> out(in.size());
  for (auto _ : state) {
    int32_t n = 0;
    // Has to be reset in each round: ICU functions return at once when they are handed an error
    // code that already holds a failure.
    UErrorCode err = U_ZERO_ERROR;
    // ASCII text fills the buffer exactly and leaves no room for a NUL. ICU reports that as a
    // warning, not a failure, and n is still the full length.
    u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &n, in.data(),
                  static_cast<int32_t>(in.size()), &err);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  SetLabel(state, in.size());
}

// ---- UTF-8 -> code points -----------------------------------------------------------------

void BM_UTF8ToUTF32_Unchecked(benchmark::State& state) {
  const std::string in = Sample(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  // A code point takes at least one byte, so in.size() elements are enough for any text.
  std::vector<uint32_t> out(in.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(UC::unchecked::utf8to32(in.data(), in.data() + in.size(), out.data()));
    benchmark::ClobberMemory();
  }
  SetLabel(state, in.size());
}

// ICU's reader with a length test before each byte it reads.
void BM_UTF8ToUTF32_ICU_U8_NEXT(benchmark::State& state) {
  const std::string in = Sample(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  std::vector<uint32_t> out(in.size());
  // U8_NEXT works on unsigned bytes; where char is signed, lead and trail bytes would otherwise be
  // negative.
  const auto* s = reinterpret_cast<const uint8_t*>(in.data());
  const int32_t length = static_cast<int32_t>(in.size());
  for (auto _ : state) {
    uint32_t* o = out.data();
    // The loop has no increment of its own: U8_NEXT moves i past the sequence it reads, by one to
    // four bytes in these texts.
    for (int32_t i = 0; i < length;) {
      UChar32 c;
      // A macro that assigns to i and c, so both must be plain variables. It sets c negative for
      // an ill-formed sequence, which the samples do not contain.
      U8_NEXT(s, i, length, c);
      *o++ = static_cast<uint32_t>(c);
    }
    benchmark::DoNotOptimize(o);
    benchmark::ClobberMemory();
  }
  SetLabel(state, in.size());
}

// ---- UTF-16 -> UTF-8 ---------------------------------------------------------------------

void BM_UTF16ToUTF8_Bounded(benchmark::State& state) {
  const std::string text = Sample(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  const std::u16string in = ToUTF16(text);
  // Sized from the UTF-8 text and not from the number of units, because one unit can become three
  // bytes: 28 CJK units need 84.
  std::vector<char> out(text.size() + 4);
  for (auto _ : state) {
    const VEKUC2Bytes* src = in.data();
    int len = static_cast<int>(in.size());
    benchmark::DoNotOptimize(UC::ConvertUTF16ToUTF8(src, len, out.data(), static_cast<unsigned int>(out.size())));
    benchmark::ClobberMemory();
  }
  SetLabel(state, text.size());
}

void BM_UTF16ToUTF8_Unchecked(benchmark::State& state) {
  const std::string text = Sample(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  const std::u16string in = ToUTF16(text);
  // An exact fit: the units were made from this same text, so converting them back gives
  // text.size() bytes. The call takes no capacity, so a smaller buffer would be overrun.
  std::vector<char> out(text.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(UC::unchecked::utf16to8(in.data(), in.data() + in.size(), out.data()));
    benchmark::ClobberMemory();
  }
  SetLabel(state, text.size());
}

void BM_UTF16ToUTF8_StdU16string(benchmark::State& state) {
  const std::string text = Sample(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  const std::u16string in = ToUTF16(text);
  StdConverter conv;
  for (auto _ : state) {
    // As with from_bytes, each round returns a new string and its allocation is timed.
    std::string out = conv.to_bytes(in);
    benchmark::DoNotOptimize(out.data());
  }
  SetLabel(state, text.size());
}

void BM_UTF16ToUTF8_ICU(benchmark::State& state) {
  const std::string text = Sample(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  const std::u16string in = ToUTF16(text);
  // The spare bytes leave room for the NUL that u_strToUTF8 adds after the text when it fits.
  std::vector<char> out(text.size() + 4);
  for (auto _ : state) {
    int32_t n = 0;
    // Reset per round, as in BM_UTF8ToUTF16_ICU.
    UErrorCode err = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &n, in.data(),
                static_cast<int32_t>(in.size()), &err);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  SetLabel(state, text.size());
}

// ---- validation and hashes ------------------------------------------------------------

void BM_IsUTF8(benchmark::State& state) {
  // The samples are well-formed, so no bad sequence can end the check early and the throughput
  // counts the whole text.
  const std::string in = Sample(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  for (auto _ : state) {
    const char* src = in.data();
    benchmark::DoNotOptimize(UC::IsUTF8(src, static_cast<unsigned int>(in.size())));
  }
  SetLabel(state, in.size());
}

// Nothing is written to a buffer here, so holding the returned hash is enough and no ClobberMemory
// is needed.
void BM_HashV3FromUTF8(benchmark::State& state) {
  const std::string in = Sample(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  for (auto _ : state)
    benchmark::DoNotOptimize(UC::HashV3FromUTF8(in.data(), static_cast<unsigned int>(in.size()), 0));
  SetLabel(state, in.size());
}

// Uses the same texts and the same last argument as BM_HashV3FromUTF8, so the two times can be set
// side by side.
void BM_HashV3FromMBCSOptimistic(benchmark::State& state) {
  const std::string in = Sample(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  for (auto _ : state)
    benchmark::DoNotOptimize(
        UC::HashV3FromMBCSOptimistic(in.data(), static_cast<unsigned int>(in.size()), 0));
  SetLabel(state, in.size());
}

// Eight runs per benchmark. The pair arrives as state.range(0) and state.range(1) and shows in the
// run's name: "BM_IsUTF8/2/4096" is the CJK text of at least 4096 bytes. A new sample needs a
// higher limit here and an entry in both kSamples and kNames.
void Args(benchmark::internal::Benchmark* b) {
  for (int kind = 0; kind < 4; ++kind)
    for (int bytes : {64, 4096}) b->Args({kind, bytes});
}

// ASCII and Latin (mixed) text of 1 KiB and 1 MiB, for the side-by-side runs with Qt.
void PeerArgs(benchmark::internal::Benchmark* b) {
  // Kinds 0 and 1 are the ASCII and Latin samples, which gives four runs per benchmark.
  for (int kind : {0, 1})
    for (int bytes : {1 << 10, 1 << 20}) b->Args({kind, bytes});
}

#ifdef VEK_BENCH_HAVE_QT
void BM_UTF8ToUTF16_Qt(benchmark::State& state) {
  const std::string in = Sample(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  for (auto _ : state) {
    // The string is created and destroyed inside the loop, so its allocation is part of the time,
    // as in the wstring_convert benchmarks.
    QString out = QString::fromUtf8(in.data(), static_cast<qsizetype>(in.size()));
    benchmark::DoNotOptimize(out.constData());
  }
  SetLabel(state, in.size());
}

void BM_UTF16ToUTF8_Qt(benchmark::State& state) {
  const std::string text = Sample(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  const std::u16string units = ToUTF16(text);
  // Built before the loop, so only toUtf8 is timed. The length is passed explicitly; otherwise Qt
  // would search for a terminating NUL.
  const QString in = QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
  for (auto _ : state) {
    QByteArray out = in.toUtf8();
    benchmark::DoNotOptimize(out.constData());
  }
  SetLabel(state, text.size());
}
#endif

}  // namespace

// Name() replaces the function's name for this registration only, giving for example
// "Peer/UTF8ToUTF16_Bounded/0/1024". A filter of "Peer/" then runs just the comparison set.
BENCHMARK(BM_UTF8ToUTF16_Bounded)->Name("Peer/UTF8ToUTF16_Bounded")->Apply(PeerArgs);
BENCHMARK(BM_UTF8ToUTF16_Unchecked)->Name("Peer/UTF8ToUTF16_Unchecked")->Apply(PeerArgs);
BENCHMARK(BM_UTF8ToUTF16_ICU)->Name("Peer/UTF8ToUTF16_ICU")->Apply(PeerArgs);
BENCHMARK(BM_UTF16ToUTF8_Bounded)->Name("Peer/UTF16ToUTF8_Bounded")->Apply(PeerArgs);
BENCHMARK(BM_UTF16ToUTF8_Unchecked)->Name("Peer/UTF16ToUTF8_Unchecked")->Apply(PeerArgs);
BENCHMARK(BM_UTF16ToUTF8_ICU)->Name("Peer/UTF16ToUTF8_ICU")->Apply(PeerArgs);
#ifdef VEK_BENCH_HAVE_QT
BENCHMARK(BM_UTF8ToUTF16_Qt)->Name("Peer/UTF8ToUTF16_Qt")->Apply(PeerArgs);
BENCHMARK(BM_UTF16ToUTF8_Qt)->Name("Peer/UTF16ToUTF8_Qt")->Apply(PeerArgs);
#endif

// The same functions are registered a second time under their own names with the smaller sizes and
// all four kinds. The wstring_convert, code point, validation and hash benchmarks appear only in
// this group.
BENCHMARK(BM_UTF8ToUTF16_Bounded)->Apply(Args);
BENCHMARK(BM_UTF8ToUTF16_Unchecked)->Apply(Args);
BENCHMARK(BM_UTF8ToUTF16_StdU16string)->Apply(Args);
BENCHMARK(BM_UTF8ToUTF16_ICU)->Apply(Args);
BENCHMARK(BM_UTF8ToUTF32_Unchecked)->Apply(Args);
BENCHMARK(BM_UTF8ToUTF32_ICU_U8_NEXT)->Apply(Args);
BENCHMARK(BM_UTF16ToUTF8_Bounded)->Apply(Args);
BENCHMARK(BM_UTF16ToUTF8_Unchecked)->Apply(Args);
BENCHMARK(BM_UTF16ToUTF8_StdU16string)->Apply(Args);
BENCHMARK(BM_UTF16ToUTF8_ICU)->Apply(Args);
BENCHMARK(BM_IsUTF8)->Apply(Args);
BENCHMARK(BM_HashV3FromUTF8)->Apply(Args);
BENCHMARK(BM_HashV3FromMBCSOptimistic)->Apply(Args);
