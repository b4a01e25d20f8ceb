// Numbers to text and back, 1024 values a pass: BuildFromNum and ConvertToNum of
// VEKUnicodeString and QAL::ConvertToNumEx against std::to_chars / std::from_chars and
// snprintf / strtod / strtol, which a caller would otherwise pick. Doubles are written with
// 17 significant digits ("%.17g", the to_chars of that precision) and, for to_chars, also
// in its shortest form; integers with "%d".
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QALNumConvertCtx.h"
#include "VEKSysTSUnicodeString.h"
#include "VEKUnicodeString.h"

namespace {

// Both generators fill up to exactly this many values and Items() multiplies by it, so it sets the
// table size and the reported rate together.
constexpr size_t kValues = 1024;

// Built on the first call and then shared by reference, so the writing benchmarks and
// DoubleTexts() work on the same numbers. The seed is a constant, which makes the sequence the
// same on every run.
const std::vector<double>& Doubles() {
  static const std::vector<double> values = [] {
    std::vector<double> v;
    // The xorshift steps below map a nonzero state to a nonzero state, but zero only to zero, so
    // the seed must not be 0.
    uint64_t x = 88172645463325252ull;
    while (v.size() < kValues) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      // Mantissas of every length over magnitudes from 1e-30 to 1e30.
      const double m = static_cast<double>(x >> 11) / static_cast<double>(1ull << 53);
      // The remainder is taken while the value is still unsigned, so it lies in 0..60 and e in
      // -30..30: a remainder of 0 gives -30, one of 60 gives 30.
      const int e = static_cast<int>((x >> 3) % 61) - 30;
      // Bit 0 chooses the sign. The shifts by 11 and 3 above drop that bit, so the sign does not
      // come from a bit used for the mantissa or the exponent.
      v.push_back((x & 1 ? -m : m) * std::pow(10.0, e));
    }
    return v;
  }();
  return values;
}

const std::vector<int>& Ints() {
  static const std::vector<int> values = [] {
    std::vector<int> v;
    // Must be nonzero for the same reason as the 64-bit seed in Doubles().
    uint32_t x = 2463534242u;
    while (v.size() < kValues) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      // The cast makes values with the top bit set negative, and the right shift keeps the sign.
      // The shift count is 0..30, below the width of int: 0 keeps the full 32-bit value, while 30
      // leaves only -2..1. Without the shift nearly all values would have nine or ten digits.
      v.push_back(static_cast<int>(x) >> (x % 31));  // every digit count
    }
    return v;
  }();
  return values;
}

// The format has to match T, since snprintf cannot check it: "%.17g" for double, "%d" for int.
template <class T>
std::vector<std::string> Texts(const std::vector<T>& values, const char* format) {
  std::vector<std::string> out;
  // Ample for both formats: "%.17g" needs at most 24 characters (sign, 17 digits, point, "e-308")
  // and "%d" at most 11, plus the NUL.
  char b[64];
  for (T v : values) {
    std::snprintf(b, sizeof b, format, v);
    out.emplace_back(b);
  }
  return out;
}

// Seventeen significant digits are enough to identify any double, so the reading benchmarks parse
// back the very values of Doubles().
const std::vector<std::string>& DoubleTexts() {
  static const std::vector<std::string> t = Texts(Doubles(), "%.17g");
  return t;
}
const std::vector<std::string>& IntTexts() {
  static const std::vector<std::string> t = Texts(Ints(), "%d");
  return t;
}
// S must be constructible from a C string. Callers run this before their timed loop, so building
// the strings is not part of the measured time.
template <class S>
std::vector<S> Strings(const std::vector<std::string>& texts) {
  std::vector<S> out;
  for (const std::string& t : texts) out.emplace_back(t.c_str());
  return out;
}

// Call it after the timed loop, when the iteration count is final. One iteration is a whole pass,
// so 1000 iterations count as 1,024,000 items; the time shown per iteration is for 1024
// conversions, not for one.
void Items(benchmark::State& state) { state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues)); }

// ---- double to text -------------------------------------------------------------------------

void BM_DoubleToText_BuildFromNum(benchmark::State& state) {
  // One string object takes all results, so its construction and destruction stay outside the
  // timing.
  VEKUnicodeString s;
  for (auto _ : state)
    for (double d : Doubles()) benchmark::DoNotOptimize(s.BuildFromNum(d, "%.17g"));
  Items(state);
}
void BM_DoubleToText_snprintf(benchmark::State& state) {
  char b[64];
  for (auto _ : state)
    for (double d : Doubles()) benchmark::DoNotOptimize(std::snprintf(b, sizeof b, "%.17g", d));
  Items(state);
}
// The precision argument makes to_chars write the digits of "%.17g". Unlike snprintf it adds no
// NUL; the end of the text is in the returned result.
void BM_DoubleToText_to_chars17(benchmark::State& state) {
  char b[64];
  for (auto _ : state)
    for (double d : Doubles()) benchmark::DoNotOptimize(std::to_chars(b, b + sizeof b, d, std::chars_format::general, 17));
  Items(state);
}
void BM_DoubleToText_to_charsShortest(benchmark::State& state) {
  char b[64];
  for (auto _ : state)
    for (double d : Doubles()) benchmark::DoNotOptimize(std::to_chars(b, b + sizeof b, d));
  Items(state);
}

// ---- int to text ----------------------------------------------------------------------------

void BM_IntToText_BuildFromNum(benchmark::State& state) {
  VEKUnicodeString s;
  for (auto _ : state)
    for (int i : Ints()) benchmark::DoNotOptimize(s.BuildFromNum(i, "%d"));
  Items(state);
}
void BM_IntToText_SysTSBuildFromNum(benchmark::State& state) {
  VEKSysTSUnicodeString s;
  for (auto _ : state)
    for (int i : Ints()) benchmark::DoNotOptimize(s.BuildFromNum(i, "%d"));
  Items(state);
}
void BM_IntToText_snprintf(benchmark::State& state) {
  char b[64];
  for (auto _ : state)
    for (int i : Ints()) benchmark::DoNotOptimize(std::snprintf(b, sizeof b, "%d", i));
  Items(state);
}
void BM_IntToText_to_chars(benchmark::State& state) {
  char b[64];
  for (auto _ : state)
    for (int i : Ints()) benchmark::DoNotOptimize(std::to_chars(b, b + sizeof b, i));
  Items(state);
}

// ---- text to double -------------------------------------------------------------------------

void BM_TextToDouble_ConvertToNumEx(benchmark::State& state) {
  // UTF-16 strings, the form ConvertToNumEx reads.
  std::vector<VEKUnicodeString> texts;
  for (const std::string& t : DoubleTexts()) {
    // Widening char by char is a correct conversion here because the texts hold only ASCII:
    // digits, sign, point and exponent.
    const std::u16string u(t.begin(), t.end());
    texts.emplace_back();
    texts.back().BuildFromUCChar(u.data(), static_cast<int>(u.size()));
  }
  // One context serves all calls, so its setup is not timed.
  QAL::NumConvertCtx ctx;
  for (auto _ : state)
    for (const VEKUnicodeString& t : texts) {
      double d;
      benchmark::DoNotOptimize(QAL::ConvertToNumEx(d, t, &ctx));
      // The sink above holds only the call's return value. This one makes the compiler produce the
      // parsed number too.
      benchmark::DoNotOptimize(d);
    }
  Items(state);
}
void BM_TextToDouble_ConvertToNum(benchmark::State& state) {
  const auto texts = Strings<VEKUnicodeString>(DoubleTexts());
  for (auto _ : state)
    for (const VEKUnicodeString& t : texts) {
      double d;
      // "%lf" goes with a pointer to double; "%f" would denote a float.
      benchmark::DoNotOptimize(t.ConvertToNum(&d, "%lf"));
      benchmark::DoNotOptimize(d);
    }
  Items(state);
}
void BM_TextToDouble_strtod(benchmark::State& state) {
  // strtod finds the end of the number by itself and needs the NUL that c_str() guarantees. It
  // returns the number, so a single sink is enough.
  for (auto _ : state)
    for (const std::string& t : DoubleTexts()) benchmark::DoNotOptimize(std::strtod(t.c_str(), nullptr));
  Items(state);
}
void BM_TextToDouble_from_chars(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& t : DoubleTexts()) {
      double d;
      // from_chars reads a bounded range, needs no NUL and ignores the locale. It skips no blanks
      // and takes no leading '+', which suits these texts: each begins with a digit or '-'.
      benchmark::DoNotOptimize(std::from_chars(t.data(), t.data() + t.size(), d));
      benchmark::DoNotOptimize(d);
    }
  Items(state);
}
void BM_TextToDouble_sscanf(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& t : DoubleTexts()) {
      double d;
      benchmark::DoNotOptimize(std::sscanf(t.c_str(), "%lf", &d));
      benchmark::DoNotOptimize(d);
    }
  Items(state);
}

// ---- text to int ----------------------------------------------------------------------------

void BM_TextToInt_ConvertToNum(benchmark::State& state) {
  const auto texts = Strings<VEKUnicodeString>(IntTexts());
  for (auto _ : state)
    for (const VEKUnicodeString& t : texts) {
      int i;
      benchmark::DoNotOptimize(t.ConvertToNum(&i, "%d"));
      benchmark::DoNotOptimize(i);
    }
  Items(state);
}
void BM_TextToInt_SysTSConvertToNum(benchmark::State& state) {
  const auto texts = Strings<VEKSysTSUnicodeString>(IntTexts());
  for (auto _ : state)
    for (const VEKSysTSUnicodeString& t : texts) {
      int i;
      // This class is given the int itself, where VEKUnicodeString::ConvertToNum above is given
      // its address.
      benchmark::DoNotOptimize(t.ConvertToNum(i, "%d"));
      benchmark::DoNotOptimize(i);
    }
  Items(state);
}
void BM_TextToInt_strtol(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& t : IntTexts()) benchmark::DoNotOptimize(std::strtol(t.c_str(), nullptr, 10));
  Items(state);
}
void BM_TextToInt_from_chars(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& t : IntTexts()) {
      int i;
      // The base defaults to 10, matching the explicit 10 given to strtol.
      benchmark::DoNotOptimize(std::from_chars(t.data(), t.data() + t.size(), i));
      benchmark::DoNotOptimize(i);
    }
  Items(state);
}
void BM_TextToInt_sscanf(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& t : IntTexts()) {
      int i;
      benchmark::DoNotOptimize(std::sscanf(t.c_str(), "%d", &i));
      benchmark::DoNotOptimize(i);
    }
  Items(state);
}

}  // namespace

// The benchmarks run in the order of registration. The middle part of the name is the direction,
// so a filter such as "DoubleToText" selects one group of rivals.
BENCHMARK(BM_DoubleToText_BuildFromNum);
BENCHMARK(BM_DoubleToText_snprintf);
BENCHMARK(BM_DoubleToText_to_chars17);
BENCHMARK(BM_DoubleToText_to_charsShortest);
BENCHMARK(BM_IntToText_BuildFromNum);
BENCHMARK(BM_IntToText_SysTSBuildFromNum);
BENCHMARK(BM_IntToText_snprintf);
BENCHMARK(BM_IntToText_to_chars);
BENCHMARK(BM_TextToDouble_ConvertToNumEx);
BENCHMARK(BM_TextToDouble_ConvertToNum);
BENCHMARK(BM_TextToDouble_strtod);
BENCHMARK(BM_TextToDouble_from_chars);
BENCHMARK(BM_TextToDouble_sscanf);
BENCHMARK(BM_TextToInt_ConvertToNum);
BENCHMARK(BM_TextToInt_SysTSConvertToNum);
BENCHMARK(BM_TextToInt_strtol);
BENCHMARK(BM_TextToInt_from_chars);
BENCHMARK(BM_TextToInt_sscanf);
