// Base64: QALSysConverter against OpenSSL's EVP_EncodeBlock / EVP_DecodeBlock, 1 KiB and
// 1 MiB of bytes (the library allocates its output on every call, as its interface does).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "QALSysConverter.h"

namespace {

// Fills the buffer from a fixed 32-bit xorshift seed, so the same n gives the same bytes on every
// run and both encoders get identical input. These shifts never turn a nonzero state into zero, so
// the seed only has to be nonzero; a zero seed would give nothing but zero bytes.
std::vector<unsigned char> Bytes(size_t n) {
  std::vector<unsigned char> v(n);
  unsigned x = 2463534242u;
  for (auto& b : v) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<unsigned char>(x);
  }
  return v;
}

void BM_Encode_Library(benchmark::State& state) {
  const auto in = Bytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    char* text = nullptr;
    benchmark::DoNotOptimize(
        QALSysConverter::ConvertToBase64(in.data(), static_cast<unsigned>(in.size()), text));
    // The caller owns the output, so each pass releases it and the measured time includes this
    // delete.
    delete[] text;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_Encode_OpenSSL(benchmark::State& state) {
  const auto in = Bytes(static_cast<size_t>(state.range(0)));
  // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
  // writes: 1024 bytes make 342 groups, 1368 characters and a buffer of 1369.
  std::vector<unsigned char> out((in.size() + 2) / 3 * 4 + 1);
  for (auto _ : state)
    benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), in.data(), static_cast<int>(in.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

// Both decoders read this text; it is made before their timed loops start.
std::string Text(size_t n) {
  const auto in = Bytes(n);
  char* text = nullptr;
  (void)QALSysConverter::ConvertToBase64(in.data(), static_cast<unsigned>(in.size()), text);
  std::string s(text);
  delete[] text;
  return s;
}

void BM_Decode_Library(benchmark::State& state) {
  const std::string text = Text(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    unsigned char* data = nullptr;
    unsigned int length = 0;
    benchmark::DoNotOptimize(QALSysConverter::ConvertFromBase64(text.c_str(), data, length));
    delete[] data;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
}

void BM_Decode_OpenSSL(benchmark::State& state) {
  const std::string text = Text(static_cast<size_t>(state.range(0)));
  // EVP_DecodeBlock counts padding as data, so 1368 characters need 1026 bytes here even if they
  // stand for 1024.
  std::vector<unsigned char> out(text.size() / 4 * 3);
  for (auto _ : state)
    benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(),
                                             reinterpret_cast<const unsigned char*>(text.data()),
                                             static_cast<int>(text.size())));
  // Counts decoded bytes, not characters read, so the rate compares with the encoders.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
}

}  // namespace

BENCHMARK(BM_Encode_Library)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_Encode_OpenSSL)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_Decode_Library)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_Decode_OpenSSL)->Arg(1 << 10)->Arg(1 << 20);
