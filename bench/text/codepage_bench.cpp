// Windows code pages <-> UTF-16: the library's converter (QALSysCodePage over the
// platform tables) against ICU's converters (one per benchmark thread) and glibc's iconv,
// on ASCII and Latin-1 text (code page 1252) and Japanese text (code page 932), 1 KiB and
// 1 MiB.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <unicode/ucnv.h>

#include <string>
#include <vector>

#include "QALSysCodePage.h"

namespace {

// One kind of text together with the name each converter knows its code page by. The three names
// in a row must mean the same page, and sample must be encoded in it, or the benchmarks would time
// different conversions.
struct Kind {
  const char* label;
  const char* page;      // the library's name
  const char* icu;       // ICU's name
  const char* iconv;     // glibc's name
  const char* sample;    // text of the page
};

// The row index is the first benchmark argument, so Sizes must count exactly these rows. In the
// latin1 sample the literal is split after \xDF because a hex escape takes every hex digit that
// follows, and the "e" would be read as part of it.
const Kind kKinds[] = {
    {"ascii", "1252", "windows-1252", "CP1252", "The quick brown fox jumps over the lazy dog. "},
    {"latin1", "1252", "windows-1252", "CP1252",
     "Gr\xFC\xDF" "e aus K\xF6ln, \xE9t\xE9 \xE0 Paris, \x80 10. "},
    {"cjk", "932", "windows-932", "CP932",
     "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x95\xB6\x8F\xCD\x82\xC5\x82\xB7\x81\x42"},
};

// Repeats the whole sample and drops one copy if the text overshoots, so the result may be shorter
// than asked: 1024 bytes of the 18-byte cjk sample grow to 1026 and fall back to 1008. An empty
// sample would loop forever.
std::string Sample(const Kind& k, size_t bytes) {
  std::string s;
  while (s.size() < bytes) s += k.sample;
  // Never end inside a double-byte character.
  while (s.size() > bytes) s.resize(s.size() - std::string(k.sample).size());
  return s;
}

const Kind& KindOf(benchmark::State& state) { return kKinds[state.range(0)]; }

// Takes the real text size, not the requested one. Both directions pass the multibyte size, which
// keeps their byte rates comparable.
void Label(benchmark::State& state, size_t bytes) {
  state.SetLabel(KindOf(state).label);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// Prepares the UTF-16 input for the reverse direction, outside the timed loops. This overload is
// given no output capacity, so the buffer is sized beforehand: in these pages a byte yields at
// most one unit.
std::u16string Wide(const QALSysCodePage& cp, const std::string& mb) {
  std::u16string out(mb.size() + 1, u'\0');
  int count = 0;
  cp.ConvertMBCSToUTF16(mb.data(), static_cast<int>(mb.size()), out.data(), &count);
  out.resize(static_cast<size_t>(count));
  return out;
}

// ---- multibyte -> UTF-16 ------------------------------------------------------------------

void BM_ToUTF16_Library(benchmark::State& state) {
  const QALSysCodePage cp(KindOf(state).page);
  const std::string in = Sample(KindOf(state), static_cast<size_t>(state.range(1)));
  std::vector<VEKUC2Bytes> out(in.size() + 1);
  for (auto _ : state) {
    int count = 0;
    cp.ConvertMBCSToUTF16(in.data(), static_cast<int>(in.size()), out.data(), &count);
    benchmark::DoNotOptimize(count);
  }
  Label(state, in.size());
}

// Same conversion through the overload that is told the output capacity.
void BM_ToUTF16_Library_Bounded(benchmark::State& state) {
  const QALSysCodePage cp(KindOf(state).page);
  const std::string in = Sample(KindOf(state), static_cast<size_t>(state.range(1)));
  std::vector<VEKUC2Bytes> out(in.size() + 1);
  for (auto _ : state) {
    // Set again in each iteration, so every conversion starts from the full input.
    const char* src = in.data();
    unsigned int len = static_cast<unsigned int>(in.size());
    benchmark::DoNotOptimize(cp.ConvertMBCSToUTF16(src, len, out.data(),
                                                   static_cast<unsigned int>(out.size())));
  }
  Label(state, in.size());
}

void BM_ToUTF16_ICU(benchmark::State& state) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(KindOf(state).icu, &err);
  const std::string in = Sample(KindOf(state), static_cast<size_t>(state.range(1)));
  std::vector<UChar> out(in.size() + 1);
  for (auto _ : state) {
    // ICU calls return at once when err already holds a failure, so a leftover one would leave
    // later iterations timing nothing.
    err = U_ZERO_ERROR;
    benchmark::DoNotOptimize(ucnv_toUChars(cnv, out.data(), static_cast<int32_t>(out.size()),
                                           in.data(), static_cast<int32_t>(in.size()), &err));
  }
  ucnv_close(cnv);
  Label(state, in.size());
}

void BM_ToUTF16_Iconv(benchmark::State& state) {
  // The destination encoding comes first. Naming the byte order keeps glibc from writing a byte
  // order mark, which plain "UTF-16" would add.
  iconv_t cd = iconv_open("UTF-16LE", KindOf(state).iconv);
  std::string in = Sample(KindOf(state), static_cast<size_t>(state.range(1)));
  std::vector<char> out(2 * in.size() + 2);
  for (auto _ : state) {
    // iconv advances both pointers and lowers both counts, so all four are restored each time;
    // otherwise the second iteration would find no input left.
    char* src = in.data();
    size_t left = in.size();
    char* dst = out.data();
    size_t room = out.size();
    // Null arguments put the descriptor back into its initial conversion state.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(iconv(cd, &src, &left, &dst, &room));
  }
  iconv_close(cd);
  Label(state, in.size());
}

// ---- UTF-16 -> multibyte ------------------------------------------------------------------

void BM_FromUTF16_Library(benchmark::State& state) {
  const QALSysCodePage cp(KindOf(state).page);
  const std::string mb = Sample(KindOf(state), static_cast<size_t>(state.range(1)));
  const std::u16string in = Wide(cp, mb);
  // Worst case: every unit becomes a character of the page's maximum size.
  std::vector<char> out(static_cast<size_t>(cp.GetMaxCharSize()) * in.size() + 1);
  for (auto _ : state) {
    int count = 0;
    cp.ConvertUTF16ToMBCS(in.data(), static_cast<int>(in.size()), out.data(), &count);
    benchmark::DoNotOptimize(count);
  }
  Label(state, mb.size());
}

void BM_FromUTF16_ICU(benchmark::State& state) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(KindOf(state).icu, &err);
  // Used only to make the input, so that ICU converts the same UTF-16 text as the library's
  // benchmark.
  const QALSysCodePage cp(KindOf(state).page);
  const std::string mb = Sample(KindOf(state), static_cast<size_t>(state.range(1)));
  const std::u16string in = Wide(cp, mb);
  std::vector<char> out(2 * in.size() + 1);
  for (auto _ : state) {
    err = U_ZERO_ERROR;
    benchmark::DoNotOptimize(ucnv_fromUChars(cnv, out.data(), static_cast<int32_t>(out.size()),
                                             reinterpret_cast<const UChar*>(in.data()),
                                             static_cast<int32_t>(in.size()), &err));
  }
  ucnv_close(cnv);
  Label(state, mb.size());
}

void BM_FromUTF16_Iconv(benchmark::State& state) {
  iconv_t cd = iconv_open(KindOf(state).iconv, "UTF-16LE");
  const QALSysCodePage cp(KindOf(state).page);
  const std::string mb = Sample(KindOf(state), static_cast<size_t>(state.range(1)));
  std::u16string in = Wide(cp, mb);
  std::vector<char> out(2 * in.size() + 1);
  for (auto _ : state) {
    char* src = reinterpret_cast<char*>(in.data());
    // iconv counts bytes, not units: the 1008-byte cjk text is 504 units, again 1008 bytes.
    size_t left = in.size() * 2;
    char* dst = out.data();
    size_t room = out.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(iconv(cd, &src, &left, &dst, &room));
  }
  iconv_close(cd);
  Label(state, mb.size());
}

// Runs each kind at 1024 and 1048576 bytes, six runs per benchmark; range(0) is the kind and
// range(1) the requested size.
void Sizes(benchmark::internal::Benchmark* b) {
  for (int kind = 0; kind < 3; ++kind)
    for (int bytes : {1 << 10, 1 << 20}) b->Args({kind, bytes});
}

}  // namespace

BENCHMARK(BM_ToUTF16_Library)->Apply(Sizes);
BENCHMARK(BM_ToUTF16_Library_Bounded)->Apply(Sizes);
BENCHMARK(BM_ToUTF16_ICU)->Apply(Sizes);
BENCHMARK(BM_ToUTF16_Iconv)->Apply(Sizes);
BENCHMARK(BM_FromUTF16_Library)->Apply(Sizes);
BENCHMARK(BM_FromUTF16_ICU)->Apply(Sizes);
BENCHMARK(BM_FromUTF16_Iconv)->Apply(Sizes);
