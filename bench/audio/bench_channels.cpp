// Per-update cost of channel ranking. Engine: every channel changes volume
// through the API each update (levels to the voices, then audibility, keys
// and the sorted priority list); EngineEighth: an eighth of them, in turn;
// Keys: the volume stored and the channel re-ranked, nothing sent to
// voices. Sort: the same keys computed and std::stable_sort of all of them
// each update. Rows for 32, 256 and 4095 channels of a system object on
// its emulated voices.
//
// Closing note (medians of 5 on the shared build machine, Release, other
// builds and a fuzzer running): per update, Engine / Keys / EngineEighth /
// Sort were 1.5 / 0.88 / 0.22 / 0.31 us at 32 channels, 9.9 / 5.4 / 5.1 /
// 4.0 us at 256 and 1726 / 1891 / 2271 / 65 us at 4095. On the tests'
// former stand-in host (medians of 3) the same machine gave 0.83 / 0.50 /
// 0.12 / 0.31, 9.1 / 6.7 / 2.8 / 4.1 and 1030 / 934 / 1096 / 73 us. A
// sound of the system is in the master sound group, whose channel list is
// kept in order too: with the sound taken out of it, Keys at 4095 was
// 1.01 ms against 1.52 ms in it (medians of 3). The priority list's
// insertion is linear: a key that moves by d passes every
// channel whose key lies between, so with thousands of channels all moving
// the walks dominate; the search runs from the old place and from the end
// the key moved towards at once, so moves to either end stay short.
#include "audio/src/krel.h"
#include "audio/src/krel_channeli.h"
#include "audio/src/krel_soundi.h"
#include "audio/src/krel_systemi.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

float volumeOf(int channel, int update) { return static_cast<float>((channel * 37 + update * 11) % 1000) / 999.0f; }

// Channels of a system object (the non-real-time NoSound output, no
// software voices) playing a long sound on its emulated voices.
struct Channels {
  explicit Channels(int n) {
    Krel_System_Create(&system);
    system->setOutput(4);
    system->mSoftwareVoices = 0;
    system->init(n, KREL_INIT_STREAM_FROM_UPDATE, nullptr);
    std::vector<int16_t> data(44100, 0);
    KREL_SOUND_CREATE_INFO info = {};
    info.size = sizeof info;
    info.length = static_cast<uint32_t>(data.size() * 2);
    info.channels = 1;
    info.defaultFrequency = 44100;
    info.format = KREL_SOUND_FORMAT_PCM16;
    system->createSound(reinterpret_cast<const char *>(data.data()), KREL_MODE_FROM_MEMORY | KREL_MODE_RAW_PCM, &info,
                        &sound);
    for (int i = 0; i < n; ++i) {
      Krel::ChannelI *c = nullptr;
      system->playSound(-1, sound, false, &c);
      channels.push_back(c);
    }
  }
  ~Channels() {
    if (sound) sound->release(1);
    system->release();
  }
  Krel::SystemI *system = nullptr;
  Krel::SoundI *sound = nullptr;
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
    benchmark::DoNotOptimize(all.system->mPriorityList.node.next);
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
    benchmark::DoNotOptimize(all.system->mPriorityList.node.next);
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
