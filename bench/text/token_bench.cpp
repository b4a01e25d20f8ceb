// Tokenizing a 1 MiB text at blanks, tabs and newlines: VEKToken (each token a new
// string) against splitting a std::string_view by hand (views, and views copied into
// std::string), the same over std::u16string_view, and Abseil's StrSplit when present.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <type_traits>

#include "VEKToken.h"
#include "VEKUnicodeString.h"

#ifdef VEK_BENCH_HAVE_ABSL
#include "absl/strings/str_split.h"
#endif

namespace {

constexpr size_t kTextBytes = 1 << 20;

// Words of 1 to 12 letters between runs of one or two separators, as plain text has them.
const std::string& Text() {
  static const std::string text = [] {
    std::string s;
    uint32_t x = 12345;
    const char seps[] = {' ', ' ', ' ', '\t', '\n'};
    while (s.size() < kTextBytes) {
      x = x * 1103515245 + 12345;
      const size_t word = 1 + (x >> 16) % 12;
      for (size_t i = 0; i < word; ++i) s.push_back(static_cast<char>('a' + (x >> (i % 16)) % 26));
      s.push_back(seps[(x >> 8) % 5]);
      if ((x >> 20) % 8 == 0) s.push_back(' ');
    }
    s.resize(kTextBytes);
    return s;
  }();
  return text;
}

const std::u16string& Text16() {
  static const std::u16string text(Text().begin(), Text().end());
  return text;
}

VEKUnicodeString UCSString() {
  VEKUnicodeString s;
  s.BuildFromUCChar(Text16().data(), static_cast<int>(Text16().size()));
  return s;
}

void Finish(benchmark::State& state, size_t tokens) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTextBytes));
  state.counters["tokens"] = static_cast<double>(tokens);
}

// separators: null for the default set.
void BM_VEKToken(benchmark::State& state, const VEKUnicodeString& text, const VEKUnicodeString* separators) {
  size_t tokens = 0;
  for (auto _ : state) {
    VEKToken token(text, 0);
    unsigned char found = 1;
    tokens = 0;
    for (;;) {
      VEKUnicodeString t = separators ? token.GetNextToken(*separators, &found) : token.GetNextToken(&found);
      if (!found) break;
      benchmark::DoNotOptimize(t);
      ++tokens;
    }
  }
  Finish(state, tokens);
}

void BM_VEKTokenUTF16(benchmark::State& state) { BM_VEKToken(state, UCSString(), nullptr); }
BENCHMARK(BM_VEKTokenUTF16)->Unit(benchmark::kMillisecond);

// A multibyte main view: its UTF-16 view is made once and kept by the shared text.
void BM_VEKTokenMultibyte(benchmark::State& state) {
  BM_VEKToken(state, VEKUnicodeString(Text().c_str()), nullptr);
}
BENCHMARK(BM_VEKTokenMultibyte)->Unit(benchmark::kMillisecond);

void BM_VEKTokenGivenSeparators(benchmark::State& state) {
  const VEKUnicodeString separators(" \t\n");
  BM_VEKToken(state, UCSString(), &separators);
}
BENCHMARK(BM_VEKTokenGivenSeparators)->Unit(benchmark::kMillisecond);

template <class View, class Token>
size_t SplitByHand(View text, View separators) {
  size_t tokens = 0;
  size_t pos = 0;
  for (;;) {
    const size_t start = text.find_first_not_of(separators, pos);
    if (start == View::npos) break;
    size_t end = text.find_first_of(separators, start);
    if (end == View::npos) end = text.size();
    Token t(text.substr(start, end - start));
    benchmark::DoNotOptimize(t);
    ++tokens;
    pos = end;
  }
  return tokens;
}

// Views of the narrow or the UTF-16 text; Token is the view type itself, or a string that
// each token is copied into, as VEKToken hands out new strings.
template <class View, class Token>
void BM_ByHand(benchmark::State& state) {
  View text, separators;
  if constexpr (std::is_same_v<View, std::string_view>) {
    text = Text();
    separators = " \t\n";
  } else {
    text = Text16();
    separators = u" \t\n";
  }
  size_t tokens = 0;
  for (auto _ : state) tokens = SplitByHand<View, Token>(text, separators);
  Finish(state, tokens);
}
BENCHMARK_TEMPLATE(BM_ByHand, std::string_view, std::string_view)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ByHand, std::string_view, std::string)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ByHand, std::u16string_view, std::u16string)->Unit(benchmark::kMillisecond);

#ifdef VEK_BENCH_HAVE_ABSL
void BM_AbslStrSplit(benchmark::State& state) {
  const absl::string_view text(Text().data(), Text().size());
  size_t tokens = 0;
  for (auto _ : state) {
    tokens = 0;
    for (absl::string_view t : absl::StrSplit(text, absl::ByAnyChar(" \t\n"), absl::SkipEmpty())) {
      benchmark::DoNotOptimize(t);
      ++tokens;
    }
  }
  Finish(state, tokens);
}
BENCHMARK(BM_AbslStrSplit)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
