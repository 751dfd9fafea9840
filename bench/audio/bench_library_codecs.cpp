// Opening the library codecs' files over memory files.
// QPK5: a bank of 5,000 mono PCM16 samples (each with a loop chunk, 32
// bytes of data), opened first (the sample-header block read and walked)
// and opened again while another open of the same bank (non-zero hash)
// holds its shared header. Counter per_sample: time per bank sample.
#include "audio/src/krel_codec_qpk5.h"
#include "tests/audio/support/KrelCodecHarness.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int kBankSamples = 5000;

void putLe(std::vector<uint8_t> *out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> makeBank(bool hashed) {
  std::vector<uint8_t> block;
  for (int i = 0; i < kBankSamples; ++i) {
    // Chunks follow, 44100 Hz, mono, data at 32 x i, 16 samples.
    putLe(&block, 1u | (8u << 1) | (static_cast<uint64_t>(i) << 7) | (16ull << 34), 8);
    putLe(&block, (8u << 1) | (3u << 25), 4);
    putLe(&block, 2, 4);
    putLe(&block, 12, 4);
  }
  std::vector<uint8_t> bank = {'Q', 'P', 'K', '5'};
  putLe(&bank, 1, 4);
  putLe(&bank, kBankSamples, 4);
  putLe(&bank, block.size(), 4);
  putLe(&bank, 0, 4);
  putLe(&bank, 32u * kBankSamples, 4);
  putLe(&bank, 2, 4);
  putLe(&bank, 0, 4);
  putLe(&bank, 0, 4);
  putLe(&bank, 0, 8);
  for (int i = 0; i < 16; ++i) bank.push_back(hashed && i == 0 ? 1 : 0);
  bank.insert(bank.end(), block.begin(), block.end());
  bank.resize(bank.size() + 32u * kBankSamples, 0);
  return bank;
}

Krel::Codec *openBank(const std::vector<uint8_t> &bank, benchmark::State &state) {
  Krel::Codec *codec = nullptr;
  if (Krel::openCodec(Krel::CodecQPK5::getDescription(), bank, 0, nullptr, nullptr, &codec) != KREL_OK) {
    state.SkipWithError("the bank did not open");
    return nullptr;
  }
  return codec;
}

void perSample(benchmark::State &state) {
  state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBankSamples,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Qpk5FirstOpen(benchmark::State &state) {
  const std::vector<uint8_t> bank = makeBank(false);
  for (auto _ : state) {
    Krel::Codec *codec = openBank(bank, state);
    if (!codec) return;
    codec->release();
  }
  perSample(state);
}
BENCHMARK(BM_Qpk5FirstOpen);

void BM_Qpk5SharedOpen(benchmark::State &state) {
  const std::vector<uint8_t> bank = makeBank(true);
  Krel::Codec *holder = openBank(bank, state);
  if (!holder) return;
  for (auto _ : state) {
    Krel::Codec *codec = openBank(bank, state);
    if (!codec) break;
    codec->release();
  }
  holder->release();
  perSample(state);
}
BENCHMARK(BM_Qpk5SharedOpen);

}  // namespace
