// Samples kept compressed and decoded while mixing.
// Voices: 32 channels play one MP3 sample (lame, 128 kbit/s joint stereo,
// 44.1 kHz, ten seconds, made at the first run) created from memory with
// the renderer's MP3 mode 0xA000A40 (kept compressed), against the same 32
// channels playing the sample decoded to PCM at creation (the same mode
// without the keep-compressed bit). The system mixes on the non-real-time
// NoSound output, one block per update, 48 kHz stereo. Counter
// per_audio_second: CPU time per second mixed; the compressed run also
// reports per_voice_second, the extra time each compressed voice costs per
// second (compressed minus PCM, over 32), and pcm_ratio (compressed over
// PCM time).
// Vorbis: the packets of a ten-second stereo stream (libvorbisenc) decoded
// to 16-bit PCM through a Vorbis DSP codec unit's block read, against bare
// libvorbis (vorbis_synthesis, blockin, pcmout, read) on the same packets
// with the same conversion. Counter per_audio_second; the unit reports
// libvorbis_ratio (the unit's time over libvorbis's).
#include "audio/src/krel.h"
#include "audio/src/krel_channeli.h"
#include "audio/src/krel_channelpool.h"
#include "audio/src/krel_dsp_codecpool.h"
#include "audio/src/krel_output_nosound_nrt.h"
#include "audio/src/krel_pluginfactory.h"
#include "audio/src/krel_soundi.h"
#include "audio/src/krel_systemi.h"
#include "bench/audio/BenchAudioTiming.h"
#include "tests/audio/support/KrelVorbisPackets.h"

#include <benchmark/benchmark.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using vyxbench::bestSeconds;
using vyxbench::timePerAudioSecond;

using namespace Krel;

constexpr int kVoices = 32;
constexpr int kMixRate = 48000;
constexpr uint32_t kMixBlock = 1024;
constexpr double kMp3Seconds = 10.0;
// Mixed per timed pass; the voices restart before the sample would end.
constexpr double kPassSeconds = 1.0;
constexpr KREL_MODE kMp3Mode = 0xA000A40;

bool run(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

struct Mp3 {
  std::vector<uint8_t> bytes;
  std::string error;
};

Mp3 makeMp3() {
  Mp3 m;
  char pattern[] = "/tmp/krelbenchcompressedXXXXXX";
  const char *dir = mkdtemp(pattern);
  if (!dir) {
    m.error = "no temporary folder";
    return m;
  }
  const std::string wav = std::string(dir) + "/in.wav";
  const std::string mp3 = std::string(dir) + "/out.mp3";
  // A sweep on the left, a steady tone on the right, both with tremolo.
  if (!run("sox -n -r 44100 -c 2 -b 16 " + wav + " synth 10 sine 220-880 sine 330 tremolo 3 40 vol 0.5")) {
    m.error = "sox did not make the signal";
  } else if (!run("lame --silent -b 128 -m j " + wav + " " + mp3)) {
    m.error = "lame failed";
  } else {
    std::ifstream in(mp3, std::ios::binary);
    m.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (m.bytes.size() < 10000) m.error = "the MP3 is too short";
  }
  std::remove(wav.c_str());
  std::remove(mp3.c_str());
  std::remove(dir);
  return m;
}

const Mp3 &mp3() {
  static const Mp3 m = makeMp3();
  return m;
}

// A system on the non-real-time NoSound output playing kVoices channels of
// the MP3 sample, kept compressed or decoded.
class VoiceMix {
 public:
  explicit VoiceMix(bool compressed) {
    if (Krel_System_Create(&mSystem) != KREL_OK) {
      mError = "no system";
      return;
    }
    mSystem->mSoftwareVoices = 2 * kVoices;
    if (mSystem->setOutput(4) != KREL_OK || mSystem->setSoftwareFormat(kMixRate, KREL_SOUND_FORMAT_PCM16, 2) != KREL_OK ||
        mSystem->setDSPBufferSize(kMixBlock, 4) != KREL_OK || mSystem->init(2 * kVoices, 0, nullptr) != KREL_OK) {
      mError = "the system did not start";
      return;
    }
    const Mp3 &m = mp3();
    KREL_SOUND_CREATE_INFO info = {};
    info.size = sizeof info;
    info.length = static_cast<uint32_t>(m.bytes.size());
    const KREL_MODE mode = compressed ? kMp3Mode : (kMp3Mode & ~KREL_MODE_KEEP_COMPRESSED);
    if (mSystem->createSound(reinterpret_cast<const char *>(m.bytes.data()), mode, &info, &mSound) != KREL_OK) {
      mError = "the sample was not made";
      return;
    }
    if (compressed != ((mSound->mMode & KREL_MODE_KEEP_COMPRESSED) != 0)) {
      mError = "the sample was not made as asked";
      return;
    }
    restart();
  }
  ~VoiceMix() {
    if (mSound) mSound->release(1);
    if (mSystem) mSystem->release();
  }
  const std::string &error() const { return mError; }

  // Every channel from the sample's start.
  void restart() {
    for (ChannelI *&channel : mChannels) {
      if (channel) channel->stop();
      channel = nullptr;
      if (mSystem->playSound(-1, mSound, false, &channel) != KREL_OK || !channel) {
        mError = "a channel did not start";
        return;
      }
      // Voices of the emulated pool make no sound: nothing would be measured.
      if (!channel->mVoices[0] || channel->mVoices[0]->mPool == mSystem->emulatedPool()) {
        mError = "a channel plays on an emulated voice";
        return;
      }
    }
    mMixed = 0.0;
  }
  // Mixes kPassSeconds; restarts first when the sample would end inside.
  void pass() {
    if (mMixed + kPassSeconds > kMp3Seconds - 0.5) restart();
    const int updates = static_cast<int>(kPassSeconds * kMixRate / kMixBlock);
    for (int i = 0; i < updates; ++i) mSystem->update();
    mMixed += kPassSeconds;
  }
  // Whether the last mixed block holds sound.
  bool audible() const {
    const auto *output = static_cast<const OutputNoSoundNRT *>(mSystem->output());
    const int16_t *pcm = reinterpret_cast<const int16_t *>(output->mBlock);
    if (!pcm) return false;
    for (uint32_t i = 0; i < output->mBlockLength * 2; ++i) {
      if (pcm[i] != 0) return true;
    }
    return false;
  }

 private:
  SystemI *mSystem = nullptr;
  SoundI *mSound = nullptr;
  ChannelI *mChannels[kVoices] = {};
  double mMixed = 0.0;
  std::string mError;
};

void BM_Voices(benchmark::State &state) {
  const bool compressed = state.range(0) == 1;
  if (!mp3().error.empty()) {
    state.SkipWithError(mp3().error.c_str());
    return;
  }
  VoiceMix mix(compressed);
  if (!mix.error().empty()) {
    state.SkipWithError(mix.error().c_str());
    return;
  }
  mix.pass();
  if (!mix.audible()) {
    state.SkipWithError("the voices are silent");
    return;
  }
  for (auto _ : state) {
    mix.pass();
    if (!mix.error().empty()) {
      state.SkipWithError(mix.error().c_str());
      return;
    }
  }
  timePerAudioSecond(state, kPassSeconds);
  if (compressed) {
    VoiceMix plain(false);
    if (!plain.error().empty()) return;
    const double ours = bestSeconds(10, [&] { mix.pass(); });
    const double pcm = bestSeconds(10, [&] { plain.pass(); });
    state.counters["per_voice_second"] = (ours - pcm) / kVoices / kPassSeconds;
    state.counters["pcm_ratio"] = ours / pcm;
  }
}
BENCHMARK(BM_Voices)->Arg(1)->Arg(0)->ArgName("compressed")->Unit(benchmark::kMillisecond);

// Vorbis packets of ten seconds, framed as banks store them.
struct VorbisFixture {
  VorbisEncoded stream;
  std::vector<uint8_t> framed;
  double seconds = 10.0;
};

const VorbisFixture &vorbis() {
  static const VorbisFixture f = [] {
    VorbisFixture v;
    v.stream = encodeVorbis(static_cast<int>(v.seconds * kVorbisTestRate));
    v.framed = framedVorbisPackets(v.stream, false);
    return v;
  }();
  return f;
}

// Bare libvorbis over the same packets, its float output converted to
// 16-bit interleaved as the unit's is.
class BareVorbis {
 public:
  explicit BareVorbis(const VorbisEncoded &stream) {
    vorbis_info_init(&mInfo);
    vorbis_comment_init(&mComment);
    ogg_packet comment = {};
    vorbis_commentheader_out(&mComment, &comment);
    ogg_packet ident = packet(stream.ident, 0);
    ident.b_o_s = 1;
    ogg_packet setup = packet(stream.setup, 2);
    mReady = vorbis_synthesis_headerin(&mInfo, &mComment, &ident) == 0 &&
             vorbis_synthesis_headerin(&mInfo, &mComment, &comment) == 0 &&
             vorbis_synthesis_headerin(&mInfo, &mComment, &setup) == 0 && vorbis_synthesis_init(&mDsp, &mInfo) == 0 &&
             vorbis_block_init(&mDsp, &mBlock) == 0;
    ogg_packet_clear(&comment);
  }
  ~BareVorbis() {
    if (mReady) {
      vorbis_block_clear(&mBlock);
      vorbis_dsp_clear(&mDsp);
    }
    vorbis_comment_clear(&mComment);
    vorbis_info_clear(&mInfo);
  }
  bool ready() const { return mReady; }

  // Frames decoded from every packet, from a restarted state.
  int64_t decode(const VorbisEncoded &stream, std::vector<int16_t> *pcm) {
    vorbis_synthesis_restart(&mDsp);
    int64_t frames = 0;
    int64_t number = 3;
    for (const std::vector<uint8_t> &bytes : stream.packets) {
      ogg_packet p = packet(bytes, number++);
      if (vorbis_synthesis(&mBlock, &p) != 0 || vorbis_synthesis_blockin(&mDsp, &mBlock) != 0) continue;
      float **channels = nullptr;
      int n = 0;
      while ((n = vorbis_synthesis_pcmout(&mDsp, &channels)) > 0) {
        const int c = mInfo.channels;
        if (pcm->size() < static_cast<size_t>(n) * c) pcm->resize(static_cast<size_t>(n) * c);
        for (int i = 0; i < n; ++i) {
          for (int k = 0; k < c; ++k) {
            const float v = channels[k][i] * 32768.0f;
            (*pcm)[static_cast<size_t>(i) * c + k] =
                static_cast<int16_t>(v >= 32767.0f ? 32767 : (v <= -32768.0f ? -32768 : static_cast<int>(v)));
          }
        }
        benchmark::DoNotOptimize(pcm->data());
        vorbis_synthesis_read(&mDsp, n);
        frames += n;
      }
    }
    return frames;
  }

 private:
  static ogg_packet packet(const std::vector<uint8_t> &bytes, int64_t number) {
    ogg_packet p = {};
    p.packet = const_cast<unsigned char *>(bytes.data());
    p.bytes = static_cast<long>(bytes.size());
    p.granulepos = -1;
    p.packetno = number;
    return p;
  }

  vorbis_info mInfo = {};
  vorbis_comment mComment = {};
  vorbis_dsp_state mDsp = {};
  vorbis_block mBlock = {};
  bool mReady = false;
};

// A Vorbis DSP codec unit of a system's pool over the framed packets.
class VorbisUnit {
 public:
  static constexpr uint32_t kKey = 0xBE4C0DE;
  static constexpr uint32_t kBlock = 1024;

  VorbisUnit() {
    const VorbisFixture &f = vorbis();
    if (Krel_System_Create(&mSystem) != KREL_OK || mSystem->setOutput(4) != KREL_OK ||
        mSystem->init(4, 0, nullptr) != KREL_OK) {
      mError = "the system did not start";
      return;
    }
    const int channels = kVorbisTestChannels;
    const int rate = kVorbisTestRate;
    if (CodecVorbis::registerSetup(channels, rate, kKey, f.stream.setup.data(),
                                   static_cast<uint32_t>(f.stream.setup.size())) != KREL_OK) {
      mError = "the set-up was refused";
      return;
    }
    mRegistered = true;
    PluginFactory *factory = PluginFactory::create();
    Codec *made = nullptr;
    if (!factory || factory->createCodec(CodecVorbis::getDescription(), &made) != KREL_OK) {
      if (factory) factory->release();
      mError = "no Vorbis codec";
      return;
    }
    factory->release();
    mSource = static_cast<CodecVorbis *>(made);
    if (CodecVorbis::setupForSample(mSource, channels, rate, kKey, nullptr, 0) != KREL_OK) {
      mError = "the codec took no set-up";
      return;
    }
    mFormat.format = KREL_SOUND_FORMAT_VORBIS;
    mFormat.channels = channels;
    mFormat.frequency = rate;
    mFormat.lengthInBytes = static_cast<uint32_t>(f.framed.size());
    mFormat.lengthInSamples = static_cast<uint32_t>(f.seconds * rate);
    mPool.mSystem = mSystem;
    if (mPool.init(KREL_DSP_IMPL_CODEC_VORBIS, kBlock, 1) != KREL_OK || mPool.acquire(&mUnit) != KREL_OK) {
      mError = "no Vorbis unit";
      return;
    }
    mPcm.resize(static_cast<size_t>(kBlock) * channels);
  }
  ~VorbisUnit() {
    mPool.release();
    if (mSource) mSource->release();
    if (mRegistered) CodecVorbis::releaseSetup(kKey);
    if (mSystem) mSystem->release();
  }
  const std::string &error() const { return mError; }

  // Frames of the blocks read through the unit until one reports the end
  // (that one included).
  int64_t decode() {
    const VorbisFixture &f = vorbis();
    if (mUnit->setData(f.framed.data(), static_cast<uint32_t>(f.framed.size()), mFormat, *mSource) != KREL_OK) return -1;
    int64_t frames = 0;
    for (;;) {
      const KREL_RESULT r = mUnit->mDescription.read(&mUnit->mState, nullptr, reinterpret_cast<float *>(mPcm.data()),
                                                     kBlock, kVorbisTestChannels, kVorbisTestChannels);
      benchmark::DoNotOptimize(mPcm.data());
      frames += kBlock;
      if (r != KREL_OK) break;
      if (frames > static_cast<int64_t>(f.seconds * kVorbisTestRate) + 4 * kBlock) return -1;  // no end reported
    }
    return frames;
  }

 private:
  SystemI *mSystem = nullptr;
  CodecVorbis *mSource = nullptr;
  bool mRegistered = false;
  KREL_CODEC_WAVEFORMAT mFormat = {};
  DSPCodecPool mPool;
  DSPCodec *mUnit = nullptr;
  std::vector<int16_t> mPcm;
  std::string mError;
};

void BM_VorbisUnit(benchmark::State &state) {
  VorbisUnit unit;
  if (!unit.error().empty()) {
    state.SkipWithError(unit.error().c_str());
    return;
  }
  const VorbisFixture &f = vorbis();
  for (auto _ : state) {
    if (unit.decode() < 0) {
      state.SkipWithError("the unit did not decode to the end");
      return;
    }
  }
  timePerAudioSecond(state, f.seconds);
  BareVorbis bare(f.stream);
  if (bare.ready()) {
    std::vector<int16_t> pcm;
    // The unit's blocks must cover the stream (the last one ends it).
    if (unit.decode() < static_cast<int64_t>(f.seconds * kVorbisTestRate)) {
      state.SkipWithError("the unit did not decode the whole stream");
      return;
    }
    const double ours = bestSeconds(10, [&] { unit.decode(); });
    const double theirs = bestSeconds(10, [&] { bare.decode(f.stream, &pcm); });
    state.counters["libvorbis_ratio"] = ours / theirs;
  }
}
BENCHMARK(BM_VorbisUnit)->Unit(benchmark::kMillisecond);

void BM_BareLibvorbis(benchmark::State &state) {
  const VorbisFixture &f = vorbis();
  BareVorbis bare(f.stream);
  if (!bare.ready()) {
    state.SkipWithError("libvorbis took no headers");
    return;
  }
  std::vector<int16_t> pcm;
  for (auto _ : state) {
    if (bare.decode(f.stream, &pcm) <= 0) {
      state.SkipWithError("libvorbis decoded nothing");
      return;
    }
  }
  timePerAudioSecond(state, f.seconds);
}
BENCHMARK(BM_BareLibvorbis)->Unit(benchmark::kMillisecond);

}  // namespace
