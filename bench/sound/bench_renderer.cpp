// The sound renderer's update per movie frame against the same sounds
// played on the audio engine directly.
// Both run on a system set up as the player's headless runs set it up: the
// clocked output at 24000 Hz stereo (mixing, inside the system update, the
// frames its clock advanced; the mix is dropped), 32 channels, streams
// served from the update. One advance moves the clock by 1/30 s (800
// frames) and updates once. Playing: 16 looping channels of event sounds
// (two each of four PCM and four MP3 samples made from memory, the MP3s
// kept compressed) and two stream sounds (16-bit stereo PCM and a 128
// kbit/s MP3, all their blocks appended before they start).
// Renderer: the sounds are sound data, made into samples and played by
// EngineSoundRenderer as a movie's sound playback does, and each advance is
// EngineSoundRenderer::Update (the aux streams' refills, then the system
// update). System: createSound/createStream over the same bytes, playSound,
// and System::update per advance.
// A pass is kAdvances advances from a fresh set-up; the kernel clock is the
// output's virtual clock, so every pass does the same work. The figures are
// CPU time of the whole process (the engine's file thread fills stream
// blocks): the wall time also holds the update's waits for that thread,
// which passes over its files every 10 ms, to fill the PCM stream's next
// block. BM_Update times the advances of one path per repetition (its CPU
// medians are the figures); BM_RendererOverSystem runs fresh passes of
// both paths in turn and reports each path's median CPU seconds per
// advance and their ratio (renderer over system), which load on the
// machine affects less, and the median wall seconds per advance.
#include "audio/linux/src/krel_output_clocked.h"
#include "audio/src/krel.h"
#include "audio/src/krel_channel.h"
#include "audio/src/krel_channeli.h"
#include "audio/src/krel_channelreal.h"
#include "audio/src/krel_soundi.h"
#include "audio/src/krel_systemi.h"
#include "kernel/TickTimer.h"
#include "sound/EngineAuxStream.h"
#include "sound/EngineSoundRenderer.h"
#include "sound/SoundData.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <time.h>

namespace {

using namespace Ambrel;

constexpr int kOutputRate = 24000;
constexpr uint64_t kFramesPerAdvance = 800;
constexpr int kAdvances = 300;  // 10 s of movie
constexpr int kRepetitions = 9;
constexpr int kEngineChannels = 32;
constexpr int kStreamDecodeFrames = 8192;  // the renderer's stream decode buffer
constexpr SInt32 kLoops = 65535;           // the most a sound's play record holds
constexpr float kVolume = 0.25f;
// The modes the renderer makes event sounds of sound data in.
constexpr KREL_MODE kPcmMode =
    KREL_MODE_NO_NAMES | KREL_MODE_SKIP_TAGS | KREL_MODE_RAW_PCM | KREL_MODE_FROM_MEMORY | KREL_MODE_MIXER_VOICE;
constexpr KREL_MODE kMp3Mode =
    KREL_MODE_NO_NAMES | KREL_MODE_SKIP_TAGS | KREL_MODE_FROM_MEMORY | KREL_MODE_KEEP_COMPRESSED | KREL_MODE_MIXER_VOICE;

// One sound: its layout and length; MP3 ones also their bit rate.
struct Kind {
  bool mp3;
  UInt32 rate;
  UInt32 channels;
  UInt32 bits;  // of the PCM (MP3s decode to 16)
  double seconds;
  int kbps;
};

// Event sounds; each plays on two channels.
constexpr Kind kEventKinds[] = {
    {false, 44100, 2, 16, 1.0, 0}, {false, 22050, 1, 16, 1.5, 0}, {false, 11025, 2, 8, 2.0, 0},
    {false, 5512, 1, 8, 2.5, 0},   {true, 44100, 2, 16, 2.0, 128}, {true, 22050, 2, 16, 2.0, 64},
    {true, 22050, 1, 16, 2.5, 48}, {true, 44100, 1, 16, 1.5, 96},
};
constexpr int kChannelsPerEvent = 2;
// Stream sounds, longer than a pass.
constexpr Kind kStreamKinds[] = {{false, 44100, 2, 16, 12.0, 0}, {true, 44100, 2, 16, 12.0, 128}};
constexpr int kEventChannels = kChannelsPerEvent * int(sizeof kEventKinds / sizeof kEventKinds[0]);
constexpr int kStreams = int(sizeof kStreamKinds / sizeof kStreamKinds[0]);

UInt32 FramesOf(const Kind& kind) { return UInt32(kind.seconds * kind.rate); }

UInt32 SoundFlags(const Kind& kind) {
  return (kind.mp3 ? kSoundFlag_Mp3 : kSoundFlag_Pcm) | (kind.channels == 2 ? kSoundFlag_Stereo : 0u) |
         (kind.bits == 16 ? kSoundFlag_Size16 : kSoundFlag_Size8);
}

// Sound `index`'s 16-bit samples: two tones per channel, with a slow
// tremolo, the same on every run.
std::vector<SInt16> Signal(const Kind& kind, int index) {
  const UInt32 frames = FramesOf(kind);
  std::vector<SInt16> pcm(size_t(frames) * kind.channels);
  const double base = 110.0 * (index + 2);
  for (UInt32 i = 0; i < frames; ++i) {
    const double t = double(i) / kind.rate;
    const double tremolo = 0.6 + 0.4 * std::sin(2.0 * M_PI * 3.0 * t);
    for (UInt32 c = 0; c < kind.channels; ++c) {
      const double f = base * (1.0 + 0.5 * c);
      const double v = 0.5 * std::sin(2.0 * M_PI * f * t) + 0.3 * std::sin(2.0 * M_PI * 2.7 * f * t);
      pcm[size_t(i) * kind.channels + c] = SInt16(std::lround(12000.0 * tremolo * v));
    }
  }
  return pcm;
}

bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// pcm as lame encodes it at the kind's rate and bit rate; empty on failure.
std::vector<UInt8> EncodeMp3(const Kind& kind, const std::vector<SInt16>& pcm) {
  std::vector<UInt8> bytes;
  char pattern[] = "/tmp/krelbenchrendererXXXXXX";
  const char* dir = mkdtemp(pattern);
  if (!dir) return bytes;
  const std::string raw = std::string(dir) + "/in.raw";
  const std::string mp3 = std::string(dir) + "/out.mp3";
  if (FILE* f = std::fopen(raw.c_str(), "wb")) {
    std::fwrite(pcm.data(), sizeof(SInt16), pcm.size(), f);
    std::fclose(f);
    char rate[16];
    std::snprintf(rate, sizeof rate, "%g", kind.rate / 1000.0);
    const std::string command = std::string("lame --quiet -r -s ") + rate +
                                " --bitwidth 16 --signed --little-endian -m " + (kind.channels == 2 ? "j" : "m") +
                                " -b " + std::to_string(kind.kbps) + " '" + raw + "' '" + mp3 + "'";
    if (Run(command)) {
      std::ifstream in(mp3, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  std::remove(raw.c_str());
  std::remove(mp3.c_str());
  std::remove(dir);
  return bytes;
}

// The bytes of one sound as the movie holds them: PCM samples (8-bit ones
// the top bytes of the signal) or an MP3 stream.
std::vector<UInt8> SoundBytes(const Kind& kind, int index) {
  const std::vector<SInt16> pcm = Signal(kind, index);
  if (kind.mp3) return EncodeMp3(kind, pcm);
  std::vector<UInt8> bytes;
  if (kind.bits == 8) {
    for (SInt16 v : pcm) bytes.push_back(UInt8(v >> 8));
  } else {
    bytes.resize(pcm.size() * 2);
    std::memcpy(bytes.data(), pcm.data(), bytes.size());
  }
  return bytes;
}

struct Fixture {
  std::vector<std::vector<UInt8>> events;
  std::vector<std::vector<UInt8>> streams;
  std::string error;
};

const Fixture& Sounds() {
  static const Fixture fixture = [] {
    Fixture f;
    int index = 0;
    for (const Kind& kind : kEventKinds) f.events.push_back(SoundBytes(kind, index++));
    for (const Kind& kind : kStreamKinds) f.streams.push_back(SoundBytes(kind, index++));
    for (const auto* list : {&f.events, &f.streams}) {
      for (const std::vector<UInt8>& bytes : *list) {
        if (bytes.size() < 1000) f.error = "an MP3 was not made (is lame installed?)";
      }
    }
    return f;
  }();
  return fixture;
}

// The virtual clock of a pass: the output's, and the kernel's while the
// pass exists (read from any thread). Moves by whole frames of the output
// rate.
class PassClock : public TickSource {
 public:
  UInt64 GetMicroseconds() override { return mNow.load(); }
  static uint64_t OutputClock(void* context) { return static_cast<PassClock*>(context)->mNow.load(); }
  // Moves to the first microsecond at which the output has `frames` more
  // frames due.
  void Advance(uint64_t frames) {
    mFrames += frames;
    mNow.store(kStart + (mFrames * 1000000u + kOutputRate - 1) / kOutputRate);
  }

 private:
  static constexpr UInt64 kStart = 1000000;
  std::atomic<UInt64> mNow{kStart};
  uint64_t mFrames = 0;
};

// A system as the player's headless path makes it, on a pass clock; both
// paths build on it. The kernel clock is the pass clock from construction
// to destruction.
class HeadlessSystem {
 public:
  HeadlessSystem() {
    TickTimer::SetTickSource(&mClock);
    Krel::SystemI* system = nullptr;
    if (Krel_System_Create(&system) != KREL_OK) {
      mError = "no system";
      return;
    }
    mSystem = system;
    if (system->setOutput(Krel::OutputClocked::kType) != KREL_OK) {
      mError = "no clocked output";
      return;
    }
    mOutput = static_cast<Krel::OutputClocked*>(system->output());
    mOutput->setClock(&PassClock::OutputClock, &mClock);
    if (mOutput->setFileName(nullptr) != KREL_OK ||
        system->init(kEngineChannels, KREL_INIT_STREAM_FROM_UPDATE, nullptr) != KREL_OK) {
      mError = "the system did not start";
      return;
    }
    int rate = 0;
    if (system->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr) != KREL_OK ||
        rate != kOutputRate) {
      mError = "the system does not mix at 24000 Hz";
    }
  }
  virtual ~HeadlessSystem() {
    if (mSystem) mSystem->release();
    TickTimer::SetTickSource(nullptr);
  }
  const std::string& error() const { return mError; }
  Krel::System* publicSystem() const { return reinterpret_cast<Krel::System*>(mSystem); }

  // One movie frame: the clock, then the path's update.
  void advance() {
    mClock.Advance(kFramesPerAdvance);
    update();
  }
  // The mixing work of a pass is the same on both paths: every sound on a
  // mixed voice, all still playing, the mix audible, and 800 frames mixed
  // per advance. Sets the error when not.
  void check(int advances) {
    if (!mError.empty()) return;
    int playing = 0;
    if (mSystem->getChannelsPlaying(&playing) != KREL_OK || playing != kEventChannels + kStreams) {
      mError = "not every sound plays (" + std::to_string(playing) + " channels)";
      return;
    }
    for (Krel::Channel* channel : channels()) {
      Krel::ChannelI* c = nullptr;
      if (Krel::ChannelI::validate(uint32_t(reinterpret_cast<uintptr_t>(channel)), &c) != KREL_OK || !c ||
          !c->mVoices[0] || c->mVoices[0]->mPool == mSystem->emulatedPool()) {
        mError = "a sound plays on an emulated voice";
        return;
      }
    }
    if (mOutput->mFramesMixed != uint64_t(advances) * kFramesPerAdvance) {
      mError = "the update did not mix the frames of the advances";
      return;
    }
    const int16_t* pcm = reinterpret_cast<const int16_t*>(mOutput->mBlock);
    bool audible = false;
    for (uint32_t i = 0; pcm && i < mOutput->mLastPumpFrames * 2; ++i) audible = audible || pcm[i] != 0;
    if (!audible) mError = "the mix is silent";
  }

 protected:
  virtual void update() = 0;
  // The engine channels of every playing sound.
  virtual std::vector<Krel::Channel*> channels() const = 0;

  PassClock mClock;
  Krel::SystemI* mSystem = nullptr;
  Krel::OutputClocked* mOutput = nullptr;
  std::string mError;
};

// The sounds as a movie's sound data, played through the renderer.
class RendererPass : public HeadlessSystem {
 public:
  RendererPass() {
    if (!mError.empty()) return;
    mRenderer = Ptr<EngineSoundRenderer>::Adopt(EngineSoundRenderer::CreateEngineSoundRenderer());
    if (!mRenderer->Initialize(publicSystem(), true, false)) {
      mError = "the renderer did not start";
      return;
    }
    const Fixture& sounds = Sounds();
    for (size_t k = 0; k < sounds.events.size(); ++k) {
      const Kind& kind = kEventKinds[k];
      const std::vector<UInt8>& bytes = sounds.events[k];
      Ptr<SoundData> data =
          Ptr<SoundData>::Adopt(SoundData::Create(SoundFlags(kind), kind.rate, FramesOf(kind), bytes.size()));
      std::memcpy(data->GetData(), bytes.data(), bytes.size());
      Ptr<SoundSample> sample = Ptr<SoundSample>::Adopt(mRenderer->CreateSampleFromData(data.Get()));
      if (!sample) {
        mError = "the renderer made no sample";
        return;
      }
      mSamples.push_back(sample);
      for (int i = 0; i < kChannelsPerEvent; ++i) {
        // As a sound's play record with loops starts it.
        Ptr<SoundRendererChannel> channel = Ptr<SoundRendererChannel>::Adopt(mRenderer->PlaySample(sample.Get(), true));
        if (!channel) {
          mError = "the renderer started no channel";
          return;
        }
        channel->SetVolume(kVolume);
        channel->Loop(kLoops, 0.0f, 0.0f);
        channel->Pause(false);
        mChannels.push_back(channel);
      }
    }
    for (size_t k = 0; k < sounds.streams.size(); ++k) {
      const Kind& kind = kStreamKinds[k];
      const std::vector<UInt8>& bytes = sounds.streams[k];
      Ptr<AppendableSoundData> data = Ptr<AppendableSoundData>::Adopt(new AppendableSoundData(SoundFlags(kind), kind.rate));
      // A block per movie frame of the stream's rate, all before the start.
      const UInt32 frames = FramesOf(kind);
      const UInt32 blocks = frames / (kind.rate / 30);
      for (UInt32 b = 0; b < blocks; ++b) {
        const size_t from = bytes.size() * b / blocks, to = bytes.size() * (b + 1) / blocks;
        UInt8* out = data->LockAppend(frames / blocks, UInt32(to - from));
        if (!out) {
          mError = "out of memory";
          return;
        }
        std::memcpy(out, bytes.data() + from, to - from);
        data->Unlock();
      }
      Ptr<SoundSample> sample = Ptr<SoundSample>::Adopt(mRenderer->CreateSampleFromData(data.Get()));
      if (!sample) {
        mError = "the renderer made no stream sample";
        return;
      }
      mSamples.push_back(sample);
      // As the stream sound's first frame starts it.
      Ptr<SoundRendererChannel> channel = Ptr<SoundRendererChannel>::Adopt(mRenderer->PlaySample(sample.Get(), true));
      if (!channel) {
        mError = "the renderer started no stream channel";
        return;
      }
      channel->SetVolume(kVolume);
      channel->SetPosition(0.0f);
      channel->Pause(false);
      mStreams.push_back(channel);
    }
  }
  ~RendererPass() override {
    mChannels.clear();
    for (Ptr<SoundRendererChannel>& stream : mStreams) stream->Stop();
    mStreams.clear();
    mSamples.clear();
    if (mRenderer) mRenderer->Finalize();
    mRenderer.Clear();
  }

  // The event sounds' modes, for the system path to match.
  std::vector<KREL_MODE> eventModes() const {
    std::vector<KREL_MODE> modes;
    for (size_t k = 0; k < sizeof kEventKinds / sizeof kEventKinds[0] && k < mSamples.size(); ++k) {
      modes.push_back(reinterpret_cast<Krel::SoundI*>(static_cast<EngineSoundSample*>(mSamples[k].Get())->GetSound())->mMode);
    }
    return modes;
  }
  // Streams that ran dry during the pass.
  bool streamsStalled() const {
    for (const Ptr<SoundRendererChannel>& stream : mStreams) {
      if (static_cast<EngineAuxStreamChannel*>(stream.Get())->IsStalled()) return true;
    }
    return false;
  }

 private:
  void update() override { mRenderer->Update(); }
  std::vector<Krel::Channel*> channels() const override {
    std::vector<Krel::Channel*> list;
    for (const auto* channels : {&mChannels, &mStreams}) {
      for (const Ptr<SoundRendererChannel>& channel : *channels) {
        list.push_back(static_cast<EngineSoundChannel*>(channel.Get())->GetChannel());
      }
    }
    return list;
  }

  Ptr<EngineSoundRenderer> mRenderer;
  std::vector<Ptr<SoundSample>> mSamples;
  std::vector<Ptr<SoundRendererChannel>> mChannels;
  std::vector<Ptr<SoundRendererChannel>> mStreams;
};

// The same sounds made and played on the system directly.
class SystemPass : public HeadlessSystem {
 public:
  SystemPass() {
    if (!mError.empty()) return;
    Krel::System* system = publicSystem();
    const Fixture& sounds = Sounds();
    for (size_t k = 0; k < sounds.events.size(); ++k) {
      const Kind& kind = kEventKinds[k];
      const std::vector<UInt8>& bytes = sounds.events[k];
      KREL_SOUND_CREATE_INFO info = createInfo(kind, bytes);
      Krel::SoundI* sound = nullptr;
      if (system->createSound(reinterpret_cast<const char*>(bytes.data()), kind.mp3 ? kMp3Mode : kPcmMode, &info,
                              &sound) != KREL_OK ||
          !sound) {
        mError = "the system made no sound";
        return;
      }
      mSounds.push_back(sound);
      for (int i = 0; i < kChannelsPerEvent; ++i) {
        Krel::Channel* channel = nullptr;
        if (system->playSound(-1, sound, true, &channel) != KREL_OK || !channel ||
            channel->setVolume(kVolume) != KREL_OK || channel->setMode(KREL_MODE_LOOP_FORWARD) != KREL_OK ||
            channel->setLoopCount(kLoops) != KREL_OK || channel->setPaused(false) != KREL_OK) {
          mError = "the system started no looping channel";
          return;
        }
        mChannels.push_back(channel);
      }
    }
    for (size_t k = 0; k < sounds.streams.size(); ++k) {
      const Kind& kind = kStreamKinds[k];
      const std::vector<UInt8>& bytes = sounds.streams[k];
      KREL_SOUND_CREATE_INFO info = createInfo(kind, bytes);
      info.decodeBufferSize = kStreamDecodeFrames;
      const KREL_MODE mode = KREL_MODE_SKIP_TAGS | KREL_MODE_FROM_MEMORY | KREL_MODE_MIXER_VOICE |
                             (kind.mp3 ? KREL_MODE(0) : KREL_MODE_RAW_PCM);
      Krel::SoundI* stream = nullptr;
      Krel::Channel* channel = nullptr;
      if (system->createStream(reinterpret_cast<const char*>(bytes.data()), mode, &info, &stream) != KREL_OK ||
          !stream) {
        mError = "the system made no stream";
        return;
      }
      mSounds.push_back(stream);
      if (system->playSound(-1, stream, true, &channel) != KREL_OK || !channel ||
          channel->setVolume(kVolume) != KREL_OK || channel->setPaused(false) != KREL_OK) {
        mError = "the system started no stream channel";
        return;
      }
      mChannels.push_back(channel);
    }
  }
  ~SystemPass() override {
    for (Krel::Channel* channel : mChannels) channel->stop();
    for (Krel::SoundI* sound : mSounds) sound->release(1);
  }

  std::vector<KREL_MODE> eventModes() const {
    std::vector<KREL_MODE> modes;
    for (size_t k = 0; k < sizeof kEventKinds / sizeof kEventKinds[0] && k < mSounds.size(); ++k) {
      modes.push_back(mSounds[k]->mMode);
    }
    return modes;
  }

 private:
  static KREL_SOUND_CREATE_INFO createInfo(const Kind& kind, const std::vector<UInt8>& bytes) {
    KREL_SOUND_CREATE_INFO info = {};
    info.size = sizeof info;
    info.length = UInt32(bytes.size());
    if (kind.mp3) {
      info.format = KREL_SOUND_FORMAT_MPEG;
    } else {
      info.channels = int(kind.channels);
      info.defaultFrequency = int(kind.rate);
      info.format = kind.bits == 16 ? KREL_SOUND_FORMAT_PCM16 : KREL_SOUND_FORMAT_PCM8;
    }
    return info;
  }
  void update() override { publicSystem()->update(); }
  std::vector<Krel::Channel*> channels() const override { return mChannels; }

  std::vector<Krel::SoundI*> mSounds;
  std::vector<Krel::Channel*> mChannels;
};

double ProcessCpuSeconds() {
  timespec t = {};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Seconds per advance of one pass.
struct PassTimes {
  double cpu = 0.0;
  double wall = 0.0;
};

// A fresh pass of path P; *error set when it could not run or check.
template <typename P>
PassTimes TimedPass(std::string* error) {
  PassTimes times;
  P pass;
  if (!pass.error().empty()) {
    *error = pass.error();
    return times;
  }
  const double cpu = ProcessCpuSeconds();
  const auto wall = std::chrono::steady_clock::now();
  for (int i = 0; i < kAdvances; ++i) pass.advance();
  const std::chrono::duration<double> wallTook = std::chrono::steady_clock::now() - wall;
  times.cpu = (ProcessCpuSeconds() - cpu) / kAdvances;
  times.wall = wallTook.count() / kAdvances;
  pass.check(kAdvances);
  if (!pass.error().empty()) *error = pass.error();
  return times;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Checks once that both paths play the same sounds the same way, one
// pass each (a pass owns the kernel clock: one at a time).
const std::string& Comparable() {
  static const std::string error = []() -> std::string {
    if (!Sounds().error.empty()) return Sounds().error;
    std::vector<KREL_MODE> modes;
    {
      RendererPass renderer;
      for (int i = 0; renderer.error().empty() && i < kAdvances; ++i) renderer.advance();
      renderer.check(kAdvances);
      if (!renderer.error().empty()) return "renderer: " + renderer.error();
      if (renderer.streamsStalled()) return "renderer: a stream ran dry";
      modes = renderer.eventModes();
    }
    SystemPass system;
    for (int i = 0; system.error().empty() && i < kAdvances; ++i) system.advance();
    system.check(kAdvances);
    if (!system.error().empty()) return "system: " + system.error();
    if (system.eventModes() != modes) return "the renderer made its sounds in other modes";
    return {};
  }();
  return error;
}

template <typename P>
void RunPath(benchmark::State& state) {
  if (!Comparable().empty()) {
    state.SkipWithError(Comparable().c_str());
    return;
  }
  P pass;
  if (!pass.error().empty()) {
    state.SkipWithError(pass.error().c_str());
    return;
  }
  for (auto _ : state) pass.advance();
  pass.check(int(state.iterations()));
  if (!pass.error().empty()) state.SkipWithError(pass.error().c_str());
}

// Per advance, kAdvances per repetition.
void BM_Update(benchmark::State& state) {
  if (state.range(0) == 1) {
    RunPath<RendererPass>(state);
  } else {
    RunPath<SystemPass>(state);
  }
}
BENCHMARK(BM_Update)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("renderer")
    ->Iterations(kAdvances)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// Fresh passes of both paths in turn; counters: each path's median CPU
// seconds per advance, ratio (renderer over system) and each path's
// median wall seconds per advance.
void BM_RendererOverSystem(benchmark::State& state) {
  if (!Comparable().empty()) {
    state.SkipWithError(Comparable().c_str());
    return;
  }
  std::vector<double> renderer, system, rendererWall, systemWall;
  std::string error;
  for (auto _ : state) {
    for (int i = 0; i < kRepetitions && error.empty(); ++i) {
      const PassTimes r = TimedPass<RendererPass>(&error);
      if (!error.empty()) break;
      const PassTimes s = TimedPass<SystemPass>(&error);
      renderer.push_back(r.cpu);
      rendererWall.push_back(r.wall);
      system.push_back(s.cpu);
      systemWall.push_back(s.wall);
    }
  }
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  const double r = Median(renderer), s = Median(system);
  state.counters["renderer"] = r;
  state.counters["system"] = s;
  state.counters["ratio"] = r / s;
  state.counters["renderer_wall"] = Median(rendererWall);
  state.counters["system_wall"] = Median(systemWall);
}
BENCHMARK(BM_RendererOverSystem)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
