// The SDL output over SDL's disk driver (SDL_AUDIODRIVER=disk writes every
// played frame to SDL_DISKAUDIOFILE), mixing a 440 Hz tone on a system
// object's graph: the played file against the file the non-real-time WAV
// writer of another system writes of the same mix, the ring's fill count,
// the callback's silence rules, the refused second open, a system's init
// and release of the device, device removal and return, and the
// description with its registration.
#include "audio/linux/src/krel_output_sdl.h"

#include "audio/linux/src/krel_codec_audioqueue.h"
#include "audio/src/krel_file_memory.h"

#include "audio/src/krel_dspi.h"
#include "audio/src/krel_os_output.h"
#include "audio/src/krel_output_wavwriter_nrt.h"
#include "audio/src/krel_pluginfactory.h"
#include "tests/audio/support/KrelSystemGraph.h"
#include "tests/support/TempDir.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace Krel {
namespace {

constexpr int kRate = 24000;
constexpr uint32_t kBlock = 512;
constexpr uint32_t kBlocks = 4;
constexpr uint32_t kRing = kBlock * kBlocks;
constexpr int kChannels = 2;

// What the tone unit keeps: the frames it has produced, and optionally a
// stall of 30 ms every `stallEvery` blocks (a mixer that falls behind).
struct ToneState {
  uint64_t frame = 0;
  uint32_t stallEvery = 0;
  uint32_t blocks = 0;
  // When set, each block moves the engine's test clock on by burnNs
  // (a slow mix on a frozen clock); *clockNs is the clock's offset.
  uint64_t burnNs = 0;
  uint64_t *clockNs = nullptr;
};

// 440 Hz at half scale in every channel, from the unit's own frame count;
// it starts at its peak, so the first mixed frame is not silence.
KREL_RESULT toneRead(KREL_DSP_STATE *state, float *, float *out, uint32_t length, int, int outChannels) {
  ToneState *tone = static_cast<ToneState *>(state->pluginData);
  for (uint32_t f = 0; f < length; ++f, ++tone->frame) {
    const double phase = 2.0 * M_PI * 440.0 * static_cast<double>(tone->frame) / kRate;
    const float value = static_cast<float>(0.5 * std::cos(phase));
    for (int c = 0; c < outChannels; ++c) out[f * outChannels + c] = value;
  }
  if (tone->clockNs) KREL_OS_Time_SetTestOffset(*tone->clockNs += tone->burnNs);
  if (tone->stallEvery && ++tone->blocks % tone->stallEvery == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return KREL_OK;
}

// A system at 24000 Hz, PCM16 stereo, with the tone on its sound card:
// over the non-real-time NoSound output (nothing mixes but the output under
// test), or over another output the system opens and starts itself.
struct ToneGraph {
  SystemI *system = nullptr;
  DSPI *unit = nullptr;
  ToneState tone;

  static SystemGraphSettings settings() {
    SystemGraphSettings s;
    s.rate = kRate;
    s.format = KREL_SOUND_FORMAT_PCM16;
    s.blockLength = kBlock;
    s.blocks = kBlocks;
    return s;
  }
  KREL_RESULT init(const SystemGraphSettings &s = settings()) {
    KREL_RESULT result = KREL_OK;
    system = makeSystemGraph(s, &result);
    if (result != KREL_OK) return result;
    return addSoundCardInput(system, plainUnitDescription("tone", kChannels, toneRead), &tone, &unit);
  }
  void close() {
    if (unit) system->freeUnit(unit);
    unit = nullptr;
    if (system) {
      EXPECT_EQ(system->release(), KREL_OK);
    }
    system = nullptr;
  }
};

// The first `frames` frames of the tone mix as a fresh system writes them
// through its non-real-time WAV writer (a block per update), read back from
// its file `path` once the system is released.
std::vector<int16_t> referenceMix(uint32_t frames, const std::string &path) {
  std::vector<int16_t> mix;
  ToneGraph graph;
  SystemGraphSettings s = ToneGraph::settings();
  s.outputType = OutputWavWriterNRT::describe()->type;
  s.wavFile = path.c_str();
  bool ok = graph.init(s) == KREL_OK;
  for (uint32_t done = 0; ok && done < frames; done += kBlock) ok = graph.system->update() == KREL_OK;
  graph.close();
  FILE *f = ok ? std::fopen(path.c_str(), "rb") : nullptr;
  if (f && std::fseek(f, kWavHeaderBytes, SEEK_SET) == 0) {
    mix.resize(static_cast<size_t>(frames) * kChannels);
    mix.resize(std::fread(mix.data(), 2, mix.size(), f));
  }
  if (f) std::fclose(f);
  return mix;
}

long fileBytes(const std::string &path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

template <typename Done>
bool waitFor(Done done, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void pushDeviceEvent(uint32_t type, uint32_t which) {
  SDL_Event event;
  std::memset(&event, 0, sizeof event);
  event.type = type;
  event.adevice.which = which;
  event.adevice.iscapture = 0;
  ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

class KrelOutputSdl : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.IsValid());
    played = dir.PathOf("played.raw");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
    ASSERT_EQ(graph.init(), KREL_OK);
  }
  void TearDown() override {
    for (OutputSdl *output : outputs) output->release();
    outputs.clear();
    graph.close();
    ::unsetenv("SDL_DISKAUDIOFILE");
    ::unsetenv("SDL_AUDIODRIVER");
  }

  OutputSdl *create() {
    OutputSdl *output = nullptr;
    EXPECT_EQ(Output::create(graph.system, &output), KREL_OK);
    if (output) outputs.push_back(output);
    return output;
  }
  KREL_RESULT open(OutputSdl *output, KREL_SOUND_FORMAT *formatOut = nullptr, uint32_t blockCount = kBlocks) {
    int rate = kRate;
    KREL_SOUND_FORMAT format = KREL_SOUND_FORMAT_PCMFLOAT;
    const KREL_RESULT result = output->mDescription.openDevice()(&output->mPluginState, 0, 0, &rate, kChannels,
                                                                 &format, kBlock, blockCount, nullptr);
    EXPECT_EQ(rate, kRate) << "the rate is kept";
    if (formatOut) *formatOut = format;
    if (result != KREL_OK) ADD_FAILURE() << "SDL: " << output->lastError();
    return result;
  }
  KREL_RESULT start(OutputSdl *output) { return output->mDescription.startDevice()(&output->mPluginState); }
  KREL_RESULT stop(OutputSdl *output) { return output->mDescription.stopDevice()(&output->mPluginState); }
  KREL_RESULT pump(OutputSdl *output) { return output->mDescription.pumpDevice()(&output->mPluginState); }
  uint32_t device(OutputSdl *output) {
    void *handle = nullptr;
    EXPECT_EQ(output->mDescription.getDeviceHandle()(&output->mPluginState, &handle), KREL_OK);
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
  }
  // Calls the device callback as SDL would for `frames` frames.
  std::vector<int16_t> render(OutputSdl *output, uint32_t frames) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * kChannels, 0x5555);
    OutputSdl::render(output, reinterpret_cast<uint8_t *>(out.data()), static_cast<int>(out.size() * 2));
    return out;
  }

  Ambrel::Test::TempDir dir{"vyx_sdl_output"};
  std::string played;
  ToneGraph graph;
  std::vector<OutputSdl *> outputs;
};

bool allZero(const std::vector<int16_t> &samples, size_t from = 0, size_t to = SIZE_MAX) {
  for (size_t i = from; i < samples.size() && i < to; ++i) {
    if (samples[i] != 0) return false;
  }
  return true;
}

TEST_F(KrelOutputSdl, DiskFileHoldsTheMixAfterOneRingOfSilence) {
  // A ring of 16 blocks: the mixer may fall 15 device reads behind before
  // the device would play silence for want of a block.
  constexpr uint32_t kDiskBlocks = 16;
  constexpr uint32_t kDiskRing = kBlock * kDiskBlocks;
  OutputSdl *output = create();
  ASSERT_EQ(open(output, nullptr, kDiskBlocks), KREL_OK);
  // SDL writes silence while the device is paused, before the start.
  const long bytesBeforeStart = fileBytes(played);
  ASSERT_EQ(start(output), KREL_OK);
  EXPECT_TRUE(output->isMixerRunning());
  const long wanted = static_cast<long>(kDiskRing + kRate) * kChannels * 2 + bytesBeforeStart;
  EXPECT_TRUE(waitFor([&] { return fileBytes(played) >= wanted; }, 30000)) << "the disk driver did not play";
  ASSERT_EQ(stop(output), KREL_OK);
  EXPECT_FALSE(output->isMixerRunning());
  output->release();  // closes the device: the file is complete
  outputs.clear();

  std::vector<int16_t> file(static_cast<size_t>(fileBytes(played)) / 2);
  FILE *f = std::fopen(played.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fread(file.data(), 2, file.size(), f), file.size());
  std::fclose(f);
  const size_t frames = file.size() / kChannels;
  size_t leading = 0;
  while (leading < frames && file[leading * kChannels] == 0 && file[leading * kChannels + 1] == 0) ++leading;
  ASSERT_LT(leading, frames) << "nothing but silence was played";
  // Whole device buffers of the paused device's silence (the file's size
  // may lag behind them by a stdio buffer of up to 8 KB and one more
  // buffer may come before the start takes), then the ring's.
  const size_t pausedFrames = static_cast<size_t>(bytesBeforeStart) / (kChannels * 2);
  EXPECT_GE(leading, kDiskRing + pausedFrames);
  EXPECT_LE(leading, kDiskRing + pausedFrames + 2048 + kBlock);
  EXPECT_EQ((leading - kDiskRing) % kBlock, 0u);

  const std::vector<int16_t> mix = referenceMix(static_cast<uint32_t>(frames - leading), dir.PathOf("mix.wav"));
  ASSERT_EQ(mix.size(), (frames - leading) * kChannels);
  size_t same = 0;
  while (same < mix.size() && file[leading * kChannels + same] == mix[same]) ++same;
  EXPECT_GE(same / kChannels, static_cast<size_t>(kRate)) << "at least a second equals the WAV writer's file";
  // What follows is the silence of the paused device, never other audio.
  EXPECT_TRUE(allZero(file, leading * kChannels + same)) << "the mix differs at frame " << same / kChannels;
}

// Frames that are not silence, in order.
std::vector<int16_t> sounding(const std::vector<int16_t> &samples) {
  std::vector<int16_t> kept;
  for (size_t i = 0; i + 1 < samples.size(); i += kChannels) {
    if (samples[i] != 0 || samples[i + 1] != 0) kept.insert(kept.end(), &samples[i], &samples[i] + kChannels);
  }
  return kept;
}

TEST_F(KrelOutputSdl, AMixerFallingBehindGivesSilenceNeverRepeatedOrLostFrames) {
  // The device reads a block every millisecond; the mixer stalls 30 ms
  // every 8 blocks, so the 4-block ring runs dry again and again.
  ::setenv("SDL_DISKAUDIODELAY", "1", 1);
  graph.tone.stallEvery = 8;
  OutputSdl *output = create();
  ASSERT_EQ(open(output), KREL_OK);
  ASSERT_EQ(start(output), KREL_OK);
  EXPECT_TRUE(waitFor([&] { return graph.tone.frame >= 64 * kBlock; }, 30000));
  ASSERT_EQ(stop(output), KREL_OK);
  output->release();
  outputs.clear();
  ::unsetenv("SDL_DISKAUDIODELAY");

  std::vector<int16_t> file(static_cast<size_t>(fileBytes(played)) / 2);
  FILE *f = std::fopen(played.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fread(file.data(), 2, file.size(), f), file.size());
  std::fclose(f);
  const std::vector<int16_t> heard = sounding(file);
  ASSERT_GE(heard.size(), static_cast<size_t>(16 * kBlock * kChannels));
  // Silence between pieces of the mix: the ring did run dry.
  size_t first = 0;
  while (file[first] == 0 && file[first + 1] == 0) first += kChannels;
  size_t last = file.size() - kChannels;
  while (file[last] == 0 && file[last + 1] == 0) last -= kChannels;
  EXPECT_GT(last + kChannels - first, heard.size()) << "no gap: the mixer never fell behind";
  // The pieces, joined, are the mix itself.
  const std::vector<int16_t> mix =
      sounding(referenceMix(static_cast<uint32_t>(heard.size() / kChannels + kBlock), dir.PathOf("mix.wav")));
  ASSERT_GE(mix.size(), heard.size());
  EXPECT_TRUE(std::equal(heard.begin(), heard.end(), mix.begin()));
}

TEST_F(KrelOutputSdl, TwoWakeUpsBeforeADeviceReadMixNothingMore) {
  OutputSdl *output = create();
  ASSERT_EQ(open(output), KREL_OK);
  const std::vector<int16_t> mix = referenceMix(kBlock, dir.PathOf("mix.wav"));
  // The ring starts full of silence: nothing to mix until the device reads.
  ASSERT_EQ(output->mixPass(), KREL_OK);
  EXPECT_EQ(graph.tone.frame, 0u);
  EXPECT_TRUE(allZero(render(output, kBlock)));
  EXPECT_EQ(output->filledFrames(), kRing - kBlock);
  ASSERT_EQ(output->mixPass(), KREL_OK);
  EXPECT_EQ(graph.tone.frame, kBlock) << "the block the device read is mixed";
  EXPECT_EQ(output->filledFrames(), kRing);
  for (int wake = 0; wake < 3; ++wake) {
    ASSERT_EQ(output->mixPass(), KREL_OK);
    EXPECT_EQ(graph.tone.frame, kBlock) << "a full ring is not mixed over, wake-up " << wake;
  }
  EXPECT_TRUE(output->checkInvariants());
  // The block is heard one ring after it was mixed.
  EXPECT_TRUE(allZero(render(output, kRing - kBlock)));
  EXPECT_EQ(render(output, kBlock), mix);
  EXPECT_TRUE(output->checkInvariants());
}

TEST_F(KrelOutputSdl, MixPassesChargeTheirTimeToTheSystemsDSPShare) {
  // On a frozen clock the device takes a block every 20 ms and mixing it
  // takes 5 ms: once the first interval has faded the share is 5 / 25.
  struct FrozenClock {
    FrozenClock() { KREL_OS_Time_FreezeForTest(1); }
    ~FrozenClock() {
      KREL_OS_Time_SetTestOffset(0);
      KREL_OS_Time_FreezeForTest(0);
    }
  } frozen;
  uint64_t clockNs = 0;
  KREL_OS_Time_SetTestOffset(0);
  graph.tone.clockNs = &clockNs;
  graph.tone.burnNs = 5000000;
  OutputSdl *output = create();
  ASSERT_EQ(open(output), KREL_OK);
  const auto share = [&] {
    float dsp = -1;
    EXPECT_EQ(graph.system->getCPUUsage(&dsp, nullptr, nullptr, nullptr, nullptr), KREL_OK);
    return dsp;
  };
  const auto passes = [&](int count) {
    for (int i = 0; i < count; ++i) {
      render(output, kBlock);
      KREL_OS_Time_SetTestOffset(clockNs += 20000000);
      ASSERT_EQ(output->mixPass(), KREL_OK);
      ASSERT_FALSE(graph.system->dspStamp.measuring());
    }
  };
  passes(400);
  EXPECT_EQ(graph.tone.frame, 400u * kBlock);
  EXPECT_NEAR(share(), 20.0f, 0.5f);
  // Quick mixes: the share falls away.
  graph.tone.burnNs = 0;
  passes(200);
  EXPECT_LT(share(), 0.1f);
  graph.tone.clockNs = nullptr;
}

TEST_F(KrelOutputSdl, RenderPlaysOnlyWhatIsMixedAndRefusesRequestsLongerThanTheRing) {
  OutputSdl *output = create();
  ASSERT_EQ(open(output), KREL_OK);
  EXPECT_TRUE(allZero(render(output, kRing)));
  ASSERT_EQ(output->mixPass(), KREL_OK);
  ASSERT_EQ(graph.tone.frame, kRing);
  const std::vector<int16_t> mix = referenceMix(kRing, dir.PathOf("mix.wav"));
  // In order on one ring full of the mix; `heard` is the mix frame the
  // request starts at, -1 for silence throughout.
  struct Case {
    uint32_t frames;
    int heard;
    uint32_t playedFrames;  // taken from the ring; the rest is silence
    uint32_t readAfter;
    uint32_t filledAfter;
  } cases[] = {
      {kRing + 1, -1, 0, 0, kRing},                      // longer than the ring
      {100, 0, 100, 100, kRing - 100},                   // a part
      {kRing, 100, kRing - 100, 0, 0},                   // more than is mixed
      {kBlock, -1, 0, 0, 0},                             // nothing mixed
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.frames << " frames");
    const std::vector<int16_t> out = render(output, k.frames);
    if (k.heard >= 0) {
      const std::vector<int16_t> want(mix.begin() + k.heard * kChannels,
                                      mix.begin() + (k.heard + k.playedFrames) * kChannels);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin()));
    }
    EXPECT_TRUE(allZero(out, static_cast<size_t>(k.playedFrames) * kChannels));
    EXPECT_EQ(output->readFrame(), k.readAfter);
    EXPECT_EQ(output->filledFrames(), k.filledAfter);
    EXPECT_TRUE(output->checkInvariants());
  }
}

TEST_F(KrelOutputSdl, SecondOpenGives60AndLeavesTheFirstPlaying) {
  OutputSdl *first = create();
  OutputSdl *second = create();
  ASSERT_EQ(open(first), KREL_OK);
  int rate = kRate;
  KREL_SOUND_FORMAT format = KREL_SOUND_FORMAT_PCM16;
  EXPECT_EQ(second->mDescription.openDevice()(&second->mPluginState, 0, 0, &rate, kChannels, &format, kBlock,
                                              kBlocks, nullptr),
            KREL_ERR_OUTPUT_INIT);
  const uint32_t firstDevice = device(first);
  EXPECT_NE(firstDevice, 0u);
  EXPECT_EQ(device(second), 0u);
  second->release();
  outputs.pop_back();
  EXPECT_EQ(device(first), firstDevice);
  ASSERT_EQ(start(first), KREL_OK);
  EXPECT_TRUE(waitFor([&] { return graph.tone.frame >= 4 * kRing; }, 20000)) << "the first output plays on";
  ASSERT_EQ(stop(first), KREL_OK);
  EXPECT_FALSE(first->isMixerRunning());
  first->release();
  outputs.clear();
  // Closed, it no longer blocks another.
  ASSERT_EQ(open(create()), KREL_OK);
}

TEST_F(KrelOutputSdl, ASystemsInitOpensAndStartsTheDeviceAndItsReleaseFreesIt) {
  SystemGraphSettings settings = ToneGraph::settings();
  settings.outputType = SystemI::kOutputTypeAuto;
  ToneGraph first;
  ASSERT_EQ(first.init(settings), KREL_OK);
  OutputSdl *output = static_cast<OutputSdl *>(first.system->output());
  EXPECT_EQ(output->mDescription.type, OutputSdl::describe()->type) << "type 0 picks the SDL output";
  EXPECT_TRUE(output->isMixerRunning());
  const uint32_t firstDevice = device(output);
  EXPECT_NE(firstDevice, 0u);
  EXPECT_EQ(output->ringFrames(), kRing);
  // The device is taken: another system's init fails and leaves it alone.
  ToneGraph other;
  EXPECT_EQ(other.init(settings), KREL_ERR_OUTPUT_INIT);
  EXPECT_EQ(other.system, nullptr);
  EXPECT_EQ(device(output), firstDevice);
  EXPECT_TRUE(waitFor([&] { return first.tone.frame >= 4 * kRing; }, 20000)) << "the first system plays on";
  first.close();
  // Released, it is free for the next system, unless SDL lacks the driver.
  struct Case {
    const char *driver;
    KREL_RESULT want;
  } cases[] = {{"no-such-driver", KREL_ERR_OUTPUT_INIT}, {"disk", KREL_OK}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.driver);
    ::setenv("SDL_AUDIODRIVER", k.driver, 1);
    ToneGraph next;
    EXPECT_EQ(next.init(settings), k.want);
    if (next.system) {
      EXPECT_NE(device(static_cast<OutputSdl *>(next.system->output())), 0u);
      EXPECT_TRUE(waitFor([&] { return next.tone.frame >= kRing; }, 20000)) << "the next system plays";
    }
    next.close();
  }
}

TEST_F(KrelOutputSdl, RemovedDeviceSuspendsAndOneAddedBackResumes) {
  OutputSdl *output = create();
  ASSERT_EQ(open(output), KREL_OK);
  ASSERT_EQ(start(output), KREL_OK);
  ASSERT_TRUE(waitFor([&] { return graph.tone.frame >= kRing; }, 20000));
  const uint32_t first = device(output);
  // Another device's removal changes nothing.
  pushDeviceEvent(SDL_AUDIODEVICEREMOVED, first + 100);
  ASSERT_EQ(pump(output), KREL_OK);
  EXPECT_FALSE(output->isSuspended());
  EXPECT_EQ(device(output), first);

  pushDeviceEvent(SDL_AUDIODEVICEREMOVED, first);
  EXPECT_FALSE(output->isSuspended()) << "acted on in the pump, not in SDL's thread";
  ASSERT_EQ(pump(output), KREL_OK);
  EXPECT_TRUE(output->isSuspended());
  EXPECT_FALSE(output->isMixerRunning());
  EXPECT_EQ(device(output), 0u);
  const uint64_t mixed = graph.tone.frame;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(graph.tone.frame, mixed) << "nothing mixes while suspended";

  pushDeviceEvent(SDL_AUDIODEVICEADDED, 0);
  ASSERT_EQ(pump(output), KREL_OK);
  EXPECT_FALSE(output->isSuspended());
  EXPECT_TRUE(output->isMixerRunning());
  EXPECT_NE(device(output), 0u);
  EXPECT_TRUE(waitFor([&] { return graph.tone.frame >= mixed + kRing; }, 20000)) << "playing again";
  ASSERT_EQ(stop(output), KREL_OK);
  EXPECT_FALSE(output->isMixerRunning());
}

TEST_F(KrelOutputSdl, SuspendDropsThePlatformDecodersAndResumeRebuildsThem) {
  if (std::system("ffmpeg -nostdin -hide_banner -version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "ffmpeg is not installed";
  }
  const std::string aac = dir.PathOf("tone.m4a");
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                              "sine=frequency=440:sample_rate=24000:duration=0.5 -c:a aac '" + aac + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(aac, std::ios::binary);
  const std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(data.empty());

  PluginFactory *factory = PluginFactory::create();
  ASSERT_NE(factory, nullptr);
  Codec *codec = nullptr;
  ASSERT_EQ(factory->createCodec(CodecAudioQueue::getDescriptionEx(), &codec), KREL_OK);
  MemoryFile *file = new (KREL_Memory_Calloc(sizeof(MemoryFile))) MemoryFile();
  file->init(nullptr, static_cast<uint32_t>(data.size()), 0);
  ASSERT_EQ(file->open(data.data(), static_cast<uint32_t>(data.size()), 0, nullptr), KREL_OK);
  codec->mFile = file;
  codec->mState.file = file;
  codec->mState.fileLength = static_cast<uint32_t>(data.size());
  ASSERT_EQ(codec->mDescription.open(&codec->mState, KREL_MODE_STREAM, nullptr), KREL_OK);
  std::vector<int16_t> pcm(1024);
  uint32_t got = 0;
  ASSERT_EQ(codec->read(pcm.data(), 2048, &got), KREL_OK);
  CodecAudioQueue *decoder = static_cast<CodecAudioQueue *>(codec);
  ASSERT_NE(decoder->mDecoder, nullptr);

  OutputSdl *output = create();
  ASSERT_EQ(open(output), KREL_OK);
  ASSERT_EQ(start(output), KREL_OK);
  pushDeviceEvent(SDL_AUDIODEVICEREMOVED, device(output));
  ASSERT_EQ(pump(output), KREL_OK);
  ASSERT_TRUE(output->isSuspended());
  EXPECT_EQ(decoder->mDecoder, nullptr) << "dropped with the device";
  pushDeviceEvent(SDL_AUDIODEVICEADDED, 0);
  ASSERT_EQ(pump(output), KREL_OK);
  ASSERT_FALSE(output->isSuspended());
  EXPECT_NE(decoder->mDecoder, nullptr) << "rebuilt when the device came back";
  EXPECT_EQ(codec->read(pcm.data(), 2048, &got), KREL_OK);
  ASSERT_EQ(stop(output), KREL_OK);
  codec->release();
  factory->release();
}

TEST_F(KrelOutputSdl, EveryWayToCloseJoinsTheMixerThread) {
  enum Step { kStart, kStop, kSuspend, kResume, kPlay };
  struct Case {
    const char *name;
    std::vector<Step> steps;
  } cases[] = {
      {"stopped, then closed", {kStart, kPlay, kStop}},
      {"closed while playing", {kStart, kPlay}},
      {"closed while suspended", {kStart, kPlay, kSuspend}},
      {"stopped while suspended", {kStart, kSuspend, kStop}},
      // Started while the device is away, it plays once the device is back.
      {"started while suspended, resumed", {kSuspend, kStart, kResume, kPlay}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    OutputSdl *output = create();
    ASSERT_EQ(open(output), KREL_OK);
    for (Step step : k.steps) {
      const uint64_t mixed = graph.tone.frame;
      switch (step) {
        case kStart: ASSERT_EQ(start(output), KREL_OK); break;
        case kStop: ASSERT_EQ(stop(output), KREL_OK); break;
        case kSuspend: ASSERT_EQ(output->suspend(), KREL_OK); break;
        case kResume: ASSERT_EQ(output->resume(), KREL_OK); break;
        case kPlay:
          EXPECT_TRUE(output->isMixerRunning());
          EXPECT_TRUE(waitFor([&] { return graph.tone.frame >= mixed + kRing; }, 20000));
          break;
      }
    }
    ASSERT_EQ(output->mDescription.closeDevice()(&output->mPluginState), KREL_OK);
    EXPECT_FALSE(output->isMixerRunning());
    EXPECT_EQ(device(output), 0u);
    output->release();
    outputs.pop_back();
  }
}

TEST_F(KrelOutputSdl, FailedOpenGivesItsCodeAndCloseFreesTheWay) {
  struct Case {
    const char *driver;
    uint32_t blockCount;
    KREL_RESULT want;
  } cases[] = {
      {"no-such-driver", kBlocks, KREL_ERR_OUTPUT_INIT},
      {"disk", 0, KREL_ERR_INVALID_PARAM},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.driver);
    ::setenv("SDL_AUDIODRIVER", k.driver, 1);
    OutputSdl *output = create();
    int rate = kRate;
    KREL_SOUND_FORMAT format = KREL_SOUND_FORMAT_PCM16;
    EXPECT_EQ(output->mDescription.openDevice()(&output->mPluginState, 0, 0, &rate, kChannels, &format, kBlock,
                                                k.blockCount, nullptr),
              k.want);
    if (k.want == KREL_ERR_OUTPUT_INIT) EXPECT_STRNE(output->lastError(), "") << "SDL's reason is kept";
    EXPECT_EQ(device(output), 0u);
    output->release();
    outputs.pop_back();
  }
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  EXPECT_EQ(open(create()), KREL_OK);
}

TEST_F(KrelOutputSdl, DescriptionNamesTheDefaultDeviceOutput) {
  const KREL_OUTPUT_DESCRIPTION_EX *d = OutputSdl::describe();
  EXPECT_STREQ(d->name, "Krel SDL Output");
  EXPECT_EQ(d->version, 0x00010200u);
  EXPECT_EQ(d->polling, 0);
  EXPECT_EQ(d->type, 14);
  EXPECT_GE(d->size, sizeof(OutputSdl));
  // Not polled: no play position or ring locks; the name is the Ex form.
  EXPECT_EQ(d->getPlayPosition(), nullptr);
  EXPECT_EQ(d->lockRing(), nullptr);
  EXPECT_EQ(d->describeDriver(), nullptr);

  PluginFactory *factory = PluginFactory::create();
  ASSERT_NE(factory, nullptr);
  uint32_t handle = 0;
  int32_t type = 0;
  ASSERT_EQ(KREL_OS_Output_Register(factory, &handle, &type), KREL_OK);
  EXPECT_EQ(type, 14);
  OutputRegistration *registration = nullptr;
  ASSERT_EQ(factory->getOutput(handle, &registration), KREL_OK);
  EXPECT_STREQ(registration->description.name, "Krel SDL Output");
  EXPECT_EQ(registration->description.openDevice(), d->openDevice());
  factory->release();
  EXPECT_EQ(KREL_OS_Output_Register(nullptr, &handle, &type), KREL_ERR_INVALID_PARAM);

  OutputSdl *output = create();
  int count = -1;
  ASSERT_EQ(d->countDrivers()(&output->mPluginState, &count), KREL_OK);
  EXPECT_EQ(count, 1);
  char name[64];
  ASSERT_EQ(d->describeDriverEx()(&output->mPluginState, 0, name, sizeof name), KREL_OK);
  EXPECT_GT(std::strlen(name), 0u);
  char shortName[4];
  ASSERT_EQ(d->describeDriverEx()(&output->mPluginState, 0, shortName, sizeof shortName), KREL_OK);
  EXPECT_EQ(std::string(shortName), std::string(name).substr(0, 3)) << "truncated and terminated";
  ASSERT_EQ(d->countRecordDrivers()(&output->mPluginState, &count), KREL_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(d->startRecording()(&output->mPluginState, nullptr, nullptr, 0), KREL_ERR_NEEDS_HARDWARE);

  KREL_SOUND_FORMAT format = KREL_SOUND_FORMAT_PCMFLOAT;
  ASSERT_EQ(open(output, &format), KREL_OK);
  EXPECT_EQ(format, KREL_SOUND_FORMAT_PCM16);
  EXPECT_EQ(output->ringFrames(), kRing);
}

}  // namespace
}  // namespace Krel
