// Copying string values: VEKUnicodeString against std::u16string (deep copy) and ICU's
// UnicodeString (shares long buffers by a count, copies short ones into the object).
//
// - Copy, assignment and passing by value of VEKUnicodeString cost one count up and one
//   down whatever the length: the times stay flat from 8 to 65536 units, while the
//   std::u16string copy grows with the text. The counter "shared" is 1 when the copy
//   points at the same characters as its source (no text was copied).
// - Copy-on-write: the first write to a copy copies the text once (linear in length),
//   like std::u16string's copy followed by the same write.
// - The second view is built once per representation: asking a multibyte string for its
//   UTF-16 view again is one load ("Cached", flat in length); "FirstBuild" builds a new
//   string and its view each time, beside ICU's UTF-8 decoding into a UnicodeString.
#include <benchmark/benchmark.h>
#include <unicode/unistr.h>

#include <string>

#include "VEKUnicodeString.h"

namespace {

std::u16string Text16(size_t n) {
  std::u16string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(u'a' + i % 26));
  return s;
}

std::string Text8(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}

VEKUnicodeString Vek(const std::u16string& s) {
  VEKUnicodeString v;
  v.BuildFromUCChar(s.data(), static_cast<int>(s.size()));
  return v;
}

void Lengths(benchmark::internal::Benchmark* b) {
  for (int n : {8, 64, 1024, 65536}) b->Arg(n);
}

// ---- copy construction -------------------------------------------------------------------

void BM_CopyVEK(benchmark::State& state) {
  const VEKUnicodeString text = Vek(Text16(static_cast<size_t>(state.range(0))));
  bool shared = false;
  for (auto _ : state) {
    VEKUnicodeString copy(text);
    benchmark::DoNotOptimize(copy);
    shared = copy.ConvertToUCChar() == text.ConvertToUCChar();
  }
  state.counters["shared"] = shared ? 1 : 0;
}
BENCHMARK(BM_CopyVEK)->Apply(Lengths);

void BM_CopyStdU16string(benchmark::State& state) {
  const std::u16string text = Text16(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::u16string copy(text);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_CopyStdU16string)->Apply(Lengths);

void BM_CopyICU(benchmark::State& state) {
  const icu::UnicodeString text(Text16(static_cast<size_t>(state.range(0))).c_str());
  for (auto _ : state) {
    icu::UnicodeString copy(text);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyICU)->Apply(Lengths);

// ---- assignment (alternating sources, so no assignment is a self-assignment) ---------------

void BM_AssignVEK(benchmark::State& state) {
  const VEKUnicodeString a = Vek(Text16(static_cast<size_t>(state.range(0))));
  const VEKUnicodeString b = Vek(Text16(static_cast<size_t>(state.range(0))));
  VEKUnicodeString target;
  bool flip = false;
  for (auto _ : state) {
    target = flip ? a : b;
    flip = !flip;
    benchmark::DoNotOptimize(target);
  }
  state.counters["shared"] = target.ConvertToUCChar() == (flip ? b : a).ConvertToUCChar() ? 1 : 0;
}
BENCHMARK(BM_AssignVEK)->Apply(Lengths);

void BM_AssignStdU16string(benchmark::State& state) {
  const std::u16string a = Text16(static_cast<size_t>(state.range(0)));
  const std::u16string b = Text16(static_cast<size_t>(state.range(0)));
  std::u16string target;
  bool flip = false;
  for (auto _ : state) {
    target = flip ? a : b;
    flip = !flip;
    benchmark::DoNotOptimize(target.data());
  }
}
BENCHMARK(BM_AssignStdU16string)->Apply(Lengths);

// ---- passing by value ----------------------------------------------------------------------

[[gnu::noinline]] int TakeVEK(VEKUnicodeString s) {
  benchmark::DoNotOptimize(s);
  return 1;
}
[[gnu::noinline]] int TakeStd(std::u16string s) {
  benchmark::DoNotOptimize(s.data());
  return 1;
}

void BM_PassByValueVEK(benchmark::State& state) {
  const VEKUnicodeString text = Vek(Text16(static_cast<size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(TakeVEK(text));
}
BENCHMARK(BM_PassByValueVEK)->Apply(Lengths);

void BM_PassByValueStdU16string(benchmark::State& state) {
  const std::u16string text = Text16(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(TakeStd(text));
}
BENCHMARK(BM_PassByValueStdU16string)->Apply(Lengths);

// ---- copy-on-write: the first write to a shared copy ----------------------------------------

void BM_CopyThenWriteVEK(benchmark::State& state) {
  const VEKUnicodeString text = Vek(Text16(static_cast<size_t>(state.range(0))));
  const VEKUnicodeChar c('z');
  for (auto _ : state) {
    VEKUnicodeString copy(text);
    copy += c;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyThenWriteVEK)->Apply(Lengths);

void BM_CopyThenWriteStdU16string(benchmark::State& state) {
  const std::u16string text = Text16(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::u16string copy(text);
    copy.push_back(u'z');
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_CopyThenWriteStdU16string)->Apply(Lengths);

// ---- the second view -----------------------------------------------------------------------

void BM_SecondViewCachedVEK(benchmark::State& state) {
  const std::string text = Text8(static_cast<size_t>(state.range(0)));
  const VEKUnicodeString s(text.c_str());
  benchmark::DoNotOptimize(s.ConvertToUCChar());  // built here, once
  for (auto _ : state) benchmark::DoNotOptimize(s.ConvertToUCChar());
}
BENCHMARK(BM_SecondViewCachedVEK)->Apply(Lengths);

void BM_SecondViewFirstBuildVEK(benchmark::State& state) {
  const std::string text = Text8(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    const VEKUnicodeString s(text.c_str());
    benchmark::DoNotOptimize(s.ConvertToUCChar());
  }
}
BENCHMARK(BM_SecondViewFirstBuildVEK)->Apply(Lengths);

void BM_FromUTF8ICU(benchmark::State& state) {
  const std::string text = Text8(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
    benchmark::DoNotOptimize(s.getBuffer());
  }
}
BENCHMARK(BM_FromUTF8ICU)->Apply(Lengths);

}  // namespace
