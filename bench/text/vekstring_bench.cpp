// VEKString against std::string: copies, appending (a VEKString grows to exactly the new
// length, without a growth factor), and finding a needle near the end of a text.
// VEKSysTSUnicodeString appending and searching against std::u16string.
#include <benchmark/benchmark.h>

#include <string>

#include "VEKString.h"
#include "VEKSysTSUnicodeString.h"

namespace {

// A text of n bytes: words separated by commas, "needle" at the end.
std::string Corpus(size_t n) {
  // Gives exactly n bytes and needs n >= 6. For n = 16 the loop stops at 17 bytes,
  // "alpha,beta,gamma,", which is cut to "alpha,beta" and becomes "alpha,betaneedle".
  const char* words[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
  std::string text;
  for (int i = 0; text.size() < n; ++i) {
    text += words[i % 5];
    text += ',';
  }
  // The subtraction is unsigned: an n below 6 would wrap and make resize throw.
  text.resize(n - 6);
  return text + "needle";
}

// ---- copies -------------------------------------------------------------------------------

void BM_CopyVEKString(benchmark::State& state) {
  // The source is built once, outside the timing; the loop measures making a copy and destroying
  // it.
  const VEKString s(Corpus(static_cast<size_t>(state.range(0))).c_str());
  for (auto _ : state) {
    VEKString copy(s);
    benchmark::DoNotOptimize(copy.ConvertToChar());
  }
}
BENCHMARK(BM_CopyVEKString)->Arg(16)->Arg(1024);

void BM_CopyStdString(benchmark::State& state) {
  // At 16 bytes the text is just too long for the 15 characters that libstdc++ stores inside the
  // string object, so there even the short copy allocates.
  const std::string s = Corpus(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::string copy(s);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_CopyStdString)->Arg(16)->Arg(1024);

// ---- appending ----------------------------------------------------------------------------

void BM_AppendVEKString(benchmark::State& state) {
  const VEKString piece("word ");
  for (auto _ : state) {
    // Starts empty each time. With exact growth, appends that have to move the old text add up
    // quadratically: for 1000 pieces of 5 bytes that can reach 5 * (0 + 1 + ... + 999) = 2,497,500
    // bytes copied in one iteration.
    VEKString s;
    for (int i = 0; i < state.range(0); ++i) s += piece;
    benchmark::DoNotOptimize(s.ConvertToChar());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendVEKString)->Arg(100)->Arg(1000);

// Char text is checked for printable ASCII in the development stage (on by default).
void BM_AppendCharTextVEKString(benchmark::State& state) {
  for (auto _ : state) {
    VEKString s;
    // Only the operand differs from BM_AppendVEKString: a char literal instead of a ready
    // VEKString, so the gap between the two results is the cost of taking char text.
    for (int i = 0; i < state.range(0); ++i) s += "word ";
    benchmark::DoNotOptimize(s.ConvertToChar());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendCharTextVEKString)->Arg(100)->Arg(1000);

void BM_AppendStdString(benchmark::State& state) {
  const std::string piece = "word ";
  for (auto _ : state) {
    // The baseline with geometric growth: the number of reallocations rises only with the
    // logarithm of the length.
    std::string s;
    for (int i = 0; i < state.range(0); ++i) s += piece;
    benchmark::DoNotOptimize(s.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendStdString)->Arg(100)->Arg(1000);

// ---- finding -------------------------------------------------------------------------------

void BM_FindVEKString(benchmark::State& state) {
  const VEKString text(Corpus(static_cast<size_t>(state.range(0))).c_str());
  const VEKString needle("needle");
  // The search starts at 0 and the match is in the last six bytes, at 1018 of 1024. On the way
  // only the 'n' of "epsilon" looks like a start, and it fails at the next byte.
  for (auto _ : state) benchmark::DoNotOptimize(text.FindPosition(needle, 0));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FindVEKString)->Arg(1024)->Arg(64 * 1024);

void BM_FindStdString(benchmark::State& state) {
  const std::string text = Corpus(static_cast<size_t>(state.range(0)));
  const std::string needle = "needle";
  for (auto _ : state) benchmark::DoNotOptimize(text.find(needle));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FindStdString)->Arg(1024)->Arg(64 * 1024);

// ---- VEKSysTSUnicodeString ----------------------------------------------------------------

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

void BM_AppendThreeTS(benchmark::State& state) {
  // The pieces have 3, 1 and 6 units, so a round adds 10 and 1000 rounds build 10,000 units. One
  // item is a round of three pieces, here and in BM_AppendThreeStdU16.
  const VEKSysTSUnicodeString a(u"key"), b(u"="), c(u"value;");
  for (auto _ : state) {
    VEKSysTSUnicodeString s;
    // All three pieces go into a single call, whereas the std version below needs three appends,
    // each of which may have to grow the string.
    for (int i = 0; i < state.range(0); ++i) s.Append(a, b, c);
    benchmark::DoNotOptimize(s.ConvertToUCChar());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendThreeTS)->Arg(100)->Arg(1000);

void BM_AppendThreeStdU16(benchmark::State& state) {
  const std::u16string a = u"key", b = u"=", c = u"value;";
  for (auto _ : state) {
    std::u16string s;
    for (int i = 0; i < state.range(0); ++i) s.append(a).append(b).append(c);
    benchmark::DoNotOptimize(s.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendThreeStdU16)->Arg(100)->Arg(1000);

void BM_SearchTS(benchmark::State& state) {
  const std::u16string corpus = Wide(Corpus(static_cast<size_t>(state.range(0))));
  // The text is ASCII, so widening gives one unit per byte and the length in units equals the
  // argument. It is passed explicitly and must fit an int.
  const VEKSysTSUnicodeString text(corpus.data(), static_cast<int>(corpus.size()));
  const VEKSysTSUnicodeString needle(u"needle");
  for (auto _ : state) benchmark::DoNotOptimize(text.SearchSubString(needle, 0));
  // Two bytes per unit, so an argument of 1024 counts as 2048 bytes; rates here compare with
  // BM_SearchStdU16, which counts the same way.
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_SearchTS)->Arg(1024)->Arg(64 * 1024);

void BM_SearchStdU16(benchmark::State& state) {
  const std::u16string text = Wide(Corpus(static_cast<size_t>(state.range(0))));
  const std::u16string needle = u"needle";
  for (auto _ : state) benchmark::DoNotOptimize(text.find(needle));
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_SearchStdU16)->Arg(1024)->Arg(64 * 1024);

}  // namespace
