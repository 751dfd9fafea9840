// Per-update cost of channel ranking. Engine: every channel changes volume
// through the API each update (levels to the voices, then audibility, keys
// and the sorted priority list); EngineEighth: an eighth of them, in turn;
// Keys: the volume stored and the channel re-ranked, nothing sent to
// voices. Sort: the same keys computed and std::stable_sort of all of them
// each update. Rows for 32, 256 and 4095 channels on emulated voices.
//
// Closing note (medians of 5 on the shared build machine, Release, other
// builds running): per update, Engine / Keys / EngineEighth / Sort were
// 0.75 / 0.53 / 0.15 / 0.22 us at 32 channels, 6.3 / 5.6 / 1.7 / 2.5 us at
// 256 and 1006 / 798 / 923 / 52 us at 4095. The list's insertion is linear: a key that moves by d passes every
// channel whose key lies between, so with thousands of channels all moving
// the walks dominate; the search runs from the old place and from the end
// the key moved towards at once, so moves to either end stay short.
#include "audio/src/krel_channeli.h"
#include "audio/src/krel_soundi.h"
#include "tests/audio/support/KrelTestSystem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

float volumeOf(int channel, int update) { return static_cast<float>((channel * 37 + update * 11) % 1000) / 999.0f; }

// Channels playing a long sound on emulated voices.
struct Channels {
  explicit Channels(int n) {
    Krel::TestSystem::Settings settings;
    system.init(settings);
    system.initFlags |= KREL_INIT_NO_MIXER;
    host.init(&system, n, n, 0);
    Krel::makeTestSound(&sound, 44100);
    for (int i = 0; i < n; ++i) {
      Krel::ChannelI *c = nullptr;
      host.play(&sound, false, &c);
      channels.push_back(c);
    }
  }
  ~Channels() {
    host.close();
    system.close();
  }
  Krel::TestSystem system;
  Krel::TestChannelSystem host;
  Krel::SoundI sound;
  std::vector<Krel::ChannelI *> channels;
};

void perUpdate(benchmark::State &state) {
  state.counters["us_per_update"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Every `stride`-th channel changes volume through the API each update
// (the voices get the level, then audibility, keys and the list).
void engine(benchmark::State &state, int stride) {
  const int n = static_cast<int>(state.range(0));
  Channels all(n);
  int update = 0;
  for (auto _ : state) {
    for (int i = update % stride; i < n; i += stride) all.channels[static_cast<size_t>(i)]->setVolume(volumeOf(i, update));
    ++update;
    benchmark::DoNotOptimize(all.host.priority.next);
  }
  perUpdate(state);
}

void BM_Channels_Engine(benchmark::State &state) { engine(state, 1); }
void BM_Channels_EngineEighth(benchmark::State &state) { engine(state, 8); }

// Audibility, keys and list upkeep alone: the volume is stored and the
// channel re-ranked, without forwarding to voices.
void BM_Channels_Keys(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  Channels all(n);
  int update = 0;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      Krel::ChannelI *c = all.channels[static_cast<size_t>(i)];
      c->mVolume = volumeOf(i, update);
      c->updateAudibility();
    }
    ++update;
    benchmark::DoNotOptimize(all.host.priority.next);
  }
  perUpdate(state);
}

void BM_Channels_Sort(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<std::pair<uint32_t, int>> keys(static_cast<size_t>(n));
  int update = 0;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      float e = volumeOf(i, update);
      keys[static_cast<size_t>(i)] = {128u * 1001u + 1000u - static_cast<uint32_t>(e * 1000.0f), i};
    }
    ++update;
    std::stable_sort(keys.begin(), keys.end(),
                     [](const std::pair<uint32_t, int> &a, const std::pair<uint32_t, int> &b) { return a.first < b.first; });
    benchmark::DoNotOptimize(keys.data());
  }
  perUpdate(state);
}

}  // namespace

BENCHMARK(BM_Channels_Engine)->Arg(32)->Arg(256)->Arg(4095);
BENCHMARK(BM_Channels_EngineEighth)->Arg(32)->Arg(256)->Arg(4095);
BENCHMARK(BM_Channels_Keys)->Arg(32)->Arg(256)->Arg(4095);
BENCHMARK(BM_Channels_Sort)->Arg(32)->Arg(256)->Arg(4095);
