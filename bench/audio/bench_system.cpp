// Octree queries against brute force, and the system object's update and
// mix against the bare graph on the same voices (below). Octree queries: segments walked through the tree of
// 1,000 and 4,000 boxes (with the callback's precise box test) against the
// same box test over every box, on the same boxes and segments. Boxes are
// mostly small (1-16 units) in a world of +-1000 with a tenth of them
// large, as geometry objects of one scene are.
//
// Closing note (Release, medians of 5 on a 2.0 GHz machine with nothing
// else running): per segment the octree took 5.0 us at 1,000 boxes and
// 12.9 us at 4,000, brute force 21.5 us and 86.7 us: 4.3x and 6.7x. The
// segments run between random points of the whole world, so each crosses
// many cells; the brute force grows with the box count, the walk with the
// boxes near the segment.
//
// System rows, same runs: System::update with 32 playing channels of
// moving 3-D sounds around the listener took 19.2 us (the goal is under
// 0.5 ms; no geometry, so no occlusion tests). One update with the
// non-real-time output, 32 voices at 22050 Hz resampled to 44100 Hz and
// mixed in a 1024-frame block, took 93.6 us, 0.40% of one core (goal under
// 2%), against 90.4 us (0.39%) for the same voices as wavetable units
// straight under a bare graph: the system's channels, groups and software
// voices add about 3.5%.
#include "audio/src/krel.h"
#include "audio/src/krel_dsp_wavetable.h"
#include "audio/src/krel_dspi.h"
#include "audio/src/krel_octree.h"
#include "audio/src/krel_systemi.h"

#include <benchmark/benchmark.h>

#include <cmath>

#include <memory>
#include <random>
#include <vector>

namespace {

struct Scene {
  std::vector<Krel::OctreeNode> items;
  std::vector<Krel::OctreeNode> spares;
  std::vector<float> segments;  // 6 floats each
  Krel::Octree tree;
};

std::unique_ptr<Scene> makeScene(int boxes) {
  auto scene = std::make_unique<Scene>();
  std::mt19937 rng(117);
  std::uniform_real_distribution<float> world(-1000.0f, 1000.0f);
  std::uniform_real_distribution<float> small(1.0f, 16.0f);
  std::uniform_real_distribution<float> large(50.0f, 300.0f);
  scene->items.resize(static_cast<size_t>(boxes));
  scene->spares.resize(static_cast<size_t>(boxes));
  scene->tree.init(0.0f, 0.0f, 0.0f, 0.001f);
  for (int i = 0; i < boxes; ++i) {
    Krel::OctreeNode &item = scene->items[static_cast<size_t>(i)];
    item = Krel::OctreeNode{};
    for (int axis = 0; axis < 3; ++axis) {
      const float centre = world(rng);
      const float half = i % 10 == 0 ? large(rng) : small(rng);
      item.box[2 * axis] = centre - half;
      item.box[2 * axis + 1] = centre + half;
    }
    scene->spares[static_cast<size_t>(i)] = Krel::OctreeNode{};
    scene->tree.addSpareNode(&scene->spares[static_cast<size_t>(i)]);
    scene->tree.insert(&item);
  }
  for (int i = 0; i < 1024 * 6; ++i) scene->segments.push_back(world(rng));
  return scene;
}

struct Query {
  const float *segment;
  int hits;
};

int countHit(Krel::OctreeNode *item, void *data) {
  Query *query = static_cast<Query *>(data);
  float a[3] = {query->segment[0], query->segment[1], query->segment[2]};
  float b[3] = {query->segment[3], query->segment[4], query->segment[5]};
  if (Krel::Octree::clipSegment(item->box, a, b)) ++query->hits;
  return 1;
}

void BM_Octree_Query(benchmark::State &state) {
  const std::unique_ptr<Scene> scene = makeScene(static_cast<int>(state.range(0)));
  size_t next = 0;
  for (auto _ : state) {
    const float *segment = &scene->segments[next];
    next = (next + 6) % scene->segments.size();
    Query query{segment, 0};
    scene->tree.traverseSegment(countHit, &query, segment, segment + 3);
    benchmark::DoNotOptimize(query.hits);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_Octree_BruteForce(benchmark::State &state) {
  const std::unique_ptr<Scene> scene = makeScene(static_cast<int>(state.range(0)));
  size_t next = 0;
  for (auto _ : state) {
    const float *segment = &scene->segments[next];
    next = (next + 6) % scene->segments.size();
    Query query{segment, 0};
    for (Krel::OctreeNode &item : scene->items) countHit(&item, &query);
    benchmark::DoNotOptimize(query.hits);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_Octree_Query)->Arg(1000)->Arg(4000);
BENCHMARK(BM_Octree_BruteForce)->Arg(1000)->Arg(4000);

// The system object: 32 looping mono PCM16 voices at 22050 Hz on a system
// mixing 16-bit stereo at 44100 Hz in 1024-frame blocks.
constexpr int kVoices = 32;
constexpr uint32_t kBlock = 1024;
constexpr int kRate = 44100;
constexpr uint32_t kSoundFrames = 44100;

const std::vector<int16_t> &voicePcm() {
  static const std::vector<int16_t> pcm = [] {
    std::vector<int16_t> v(static_cast<size_t>(kVoices) * kSoundFrames);
    std::mt19937 rng(32);
    for (int16_t &x : v) x = static_cast<int16_t>(rng() % 60000 - 30000);
    return v;
  }();
  return pcm;
}

struct PlayingSystem {
  Krel::SystemI *system = nullptr;
  std::vector<Krel::SoundI *> sounds;
  bool ok = false;

  PlayingSystem(int output, KREL_INITFLAGS flags, KREL_MODE extraMode) {
    if (Krel_System_Create(&system) != KREL_OK) return;
    if (system->setOutput(output) != KREL_OK || system->setSoftwareFormat(kRate, KREL_SOUND_FORMAT_PCM16, 6) != KREL_OK ||
        system->setDSPBufferSize(kBlock, 4) != KREL_OK || system->init(kVoices, flags, nullptr) != KREL_OK) {
      return;
    }
    for (int v = 0; v < kVoices; ++v) {
      KREL_SOUND_CREATE_INFO info = {};
      info.size = sizeof info;
      info.length = kSoundFrames * 2;
      info.channels = 1;
      info.defaultFrequency = 22050;
      info.format = KREL_SOUND_FORMAT_PCM16;
      Krel::SoundI *sound = nullptr;
      const char *data = reinterpret_cast<const char *>(&voicePcm()[static_cast<size_t>(v) * kSoundFrames]);
      if (system->createSound(data, KREL_MODE_FROM_MEMORY | KREL_MODE_RAW_PCM | KREL_MODE_LOOP_FORWARD | extraMode,
                              &info, &sound) != KREL_OK) {
        return;
      }
      sounds.push_back(sound);
      Krel::ChannelI *channel = nullptr;
      if (system->playSound(-1, sound, false, &channel) != KREL_OK) return;
      channel->setPan(-1.0f + 2.0f * v / (kVoices - 1));
      if (extraMode & KREL_MODE_3D) {
        // Around the listener, 2 to 33 units away, moving.
        const float angle = 0.19634954f * v;
        const KREL_VECTOR at = {std::cos(angle) * (2.0f + v), 0.0f, std::sin(angle) * (2.0f + v)};
        const KREL_VECTOR velocity = {1.0f, 0.0f, -1.0f};
        channel->set3DAttributes(&at, &velocity);
      }
    }
    ok = system->update() == KREL_OK;
  }
  ~PlayingSystem() {
    for (Krel::SoundI *sound : sounds) {
      system->stopSound(sound);
      sound->release(1);
    }
    if (system) system->release();
  }
};

// update() alone: 32 channels of 3-D sounds stepped, ranked and their
// sound groups faded, while the real-time NoSound output mixes them on its
// own thread.
void BM_System_Update32(benchmark::State &state) {
  PlayingSystem playing(2, KREL_INIT_STREAM_FROM_UPDATE, KREL_MODE_3D);
  if (!playing.ok) {
    state.SkipWithError("system set-up failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(playing.system->update());
}
BENCHMARK(BM_System_Update32)->Unit(benchmark::kMicrosecond);

// Counter core_percent: CPU time per second of audio, in percent of one core.
void corePercent(benchmark::State &state) {
  const double audioSeconds = static_cast<double>(state.iterations()) * kBlock / kRate;
  state.counters["core_percent"] =
      benchmark::Counter(audioSeconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One update of the system with the non-real-time output: the channels'
// step and one 1024-frame block of the 32 software voices resampled to
// 44100 Hz through their channel group into the sound card.
void BM_System_Mix32(benchmark::State &state) {
  PlayingSystem playing(4, KREL_INIT_STREAM_FROM_UPDATE, 0);
  if (!playing.ok) {
    state.SkipWithError("system set-up failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(playing.system->update());
  corePercent(state);
}
BENCHMARK(BM_System_Mix32);

// The same voices as wavetable units straight under the sound card of a
// bare graph.
void BM_BareGraph_Mix32(benchmark::State &state) {
  Krel::DSPSystem system{};
  Krel::DSPGraphSettings settings;
  settings.blockLength = kBlock;
  settings.outputRate = kRate;
  settings.resamplerMethod = 1;
  if (system.initGraph(settings) != KREL_OK) {
    state.SkipWithError("graph set-up failed");
    return;
  }
  std::vector<Krel::SoundI> sounds(kVoices);
  std::vector<Krel::DSPWaveTableChannel> channels(kVoices);
  std::vector<Krel::DSPI *> voices;
  for (int v = 0; v < kVoices; ++v) {
    Krel::SoundI &sound = sounds[static_cast<size_t>(v)];
    sound.mFormat = KREL_SOUND_FORMAT_PCM16;
    sound.mLength = kSoundFrames;
    sound.mLengthBytes = kSoundFrames * 2;
    sound.mDefaultFrequency = 22050.0f;
    sound.mData = const_cast<int16_t *>(&voicePcm()[static_cast<size_t>(v) * kSoundFrames]);
    channels[static_cast<size_t>(v)] = Krel::DSPWaveTableChannel{Krel::KREL_WAVETABLE_LOOP_NORMAL, -1, 0, kSoundFrames, 0};
    Krel::DSPI *unit = nullptr;
    system.createUnit(Krel::DSPWaveTable::getDescription(), &unit);
    auto *voice = static_cast<Krel::DSPWaveTable *>(unit);
    voice->mSound = &sound;
    voice->mChannel = &channels[static_cast<size_t>(v)];
    voice->setFrequency(22050.0f);
    voice->setActive(true);
    Krel::DSPConnectionI *connection = nullptr;
    system.soundCard->addInput(voice, &connection);
    const float levels[2] = {1.0f - v / 64.0f, 0.5f + v / 64.0f};
    connection->setLevels(levels, 1);
    voices.push_back(voice);
  }
  std::vector<int16_t> out(2 * kBlock);
  system.mixBlock(out.data(), kBlock);
  for (auto _ : state) {
    system.mixBlock(out.data(), kBlock);
    benchmark::DoNotOptimize(out.data());
  }
  corePercent(state);
  for (Krel::DSPI *voice : voices) system.freeUnit(voice);
  system.closeGraph();
}
BENCHMARK(BM_BareGraph_Mix32);

}  // namespace
