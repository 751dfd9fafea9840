// A system fixture for sound banks made from memory: their members as
// samples, and played one at a time at unity through the mix on the
// non-real-time WAV writer, against what they should decode to.
// Invariants (BankMixFixture): those of SystemFixture; mSystem is either
// a system with every sound in mSounds its own, or null after release();
// mDir is where the last mix was written.
#ifndef KREL_BANK_MIX_H
#define KREL_BANK_MIX_H

#include "audio/src/krel_channeli.h"
#include "audio/src/krel_dsp_connectionpool.h"
#include "audio/src/krel_output_wavwriter_nrt.h"
#include "audio/src/krel_sample_software.h"

#include "KrelCodecHarness.h"
#include "KrelSystemFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace Krel {

// The 16-bit frames of a sub-sound decoded at creation.
inline std::vector<int16_t> pcmOf(SoundI *sub) {
  const SampleSoftware *sample = static_cast<SampleSoftware *>(sub->asSample());
  if (!sample || !sample->mData) return {};
  const int16_t *data = static_cast<const int16_t *>(sample->mData);
  return std::vector<int16_t>(data, data + sample->mLengthBytes / 2);
}

// The first index where two runs of samples differ (one ending first
// counts), or -1.
inline long firstDifference(const std::vector<int16_t> &a, const std::vector<int16_t> &b) {
  const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (at.first == a.end() && at.second == b.end()) return -1;
  return static_cast<long>(at.first - a.begin());
}

class BankMixFixture : public SystemFixture {
 protected:
  using Bytes = std::vector<uint8_t>;
  SoundI *create(const Bytes &bank, KREL_MODE mode) {
    KREL_SOUND_CREATE_INFO info = {};
    info.size = sizeof info;
    info.length = static_cast<uint32_t>(bank.size());
    SoundI *sound = nullptr;
    EXPECT_EQ(mSystem->createSound(reinterpret_cast<const char *>(bank.data()), KREL_MODE_FROM_MEMORY | mode, &info,
                                   &sound),
              KREL_OK);
    if (sound) mSounds.push_back(sound);
    return sound;
  }
  static Bytes data(SoundI *sub, uint32_t bytes) {
    void *p = nullptr;
    uint32_t got = 0;
    EXPECT_EQ(sub->lock(0, bytes, &p, nullptr, &got, nullptr), KREL_OK);
    Bytes out(static_cast<uint8_t *>(p), static_cast<uint8_t *>(p) + got);
    sub->unlock(p, nullptr, got, 0);
    return out;
  }
  // The system on the non-real-time WAV writer at 44100 Hz stereo: each
  // update mixes one block of kBlock frames into the file.
  static constexpr uint32_t kBlock = 1024;
  void initWavWriter() {
    mDir = makeTempDir();
    ASSERT_EQ(mSystem->setOutput(5), KREL_OK);
    ASSERT_EQ(static_cast<OutputWavWriterNRT *>(mSystem->output())->setFileName((mDir + "/mix.wav").c_str()),
              KREL_OK);
    ASSERT_EQ(mSystem->setSoftwareFormat(44100, KREL_SOUND_FORMAT_PCM16, 8), KREL_OK);
    ASSERT_EQ(mSystem->setDSPBufferSize(kBlock, 4), KREL_OK);
    ASSERT_EQ(mSystem->init(8, KREL_INIT_STREAM_FROM_UPDATE, nullptr), KREL_OK);
  }
  // Releases the sounds and the system (completing the file) and returns
  // what the writer wrote; the file goes.
  std::vector<int16_t> finish() {
    release();
    std::vector<int16_t> out = wavWriterSamples(mDir + "/mix.wav");
    std::filesystem::remove_all(mDir);
    return out;
  }
  // Releases the sounds and the system.
  void release() {
    for (SoundI *s : mSounds) EXPECT_EQ(s->release(1), KREL_OK);
    mSounds.clear();
    EXPECT_EQ(mSystem->release(), KREL_OK);
    mSystem = nullptr;
  }
  void mix(int updates) {
    for (int i = 0; i < updates; ++i) ASSERT_EQ(mSystem->update(), KREL_OK);
  }
  void releaseSound(SoundI *sound) {
    mSounds.erase(std::remove(mSounds.begin(), mSounds.end(), sound), mSounds.end());
    EXPECT_EQ(sound->release(1), KREL_OK);
  }
  struct Member {
    int channels;
    std::vector<int16_t> pcm;  // the source's decode, interleaved, as long as the member
    Bytes coded;               // the member's data in the bank
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;  // inclusive; 0 = the whole member
    int loops = 0;         // extra passes through the loop when played
    uint32_t frames() const { return static_cast<uint32_t>(pcm.size() / static_cast<size_t>(channels)); }
  };
  // A system not yet initialised, on the NoSound output, replacing one
  // released.
  void renew() {
    if (mSystem) return;
    ASSERT_EQ(Krel_System_Create(&mSystem), KREL_OK);
    ASSERT_EQ(mSystem->setOutput(kNoSoundNRT), KREL_OK);
  }
  static std::vector<int16_t> samplesOf(const Bytes &pcm) {
    std::vector<int16_t> out(pcm.size() / 2);
    std::memcpy(out.data(), pcm.data(), out.size() * 2);
    return out;
  }
  static Bytes bytesOf(const std::vector<int16_t> &pcm) {
    Bytes out(pcm.size() * 2);
    std::memcpy(out.data(), pcm.data(), out.size());
    return out;
  }
  // What the mix writes for member `index` of the bank created with `mode`,
  // played from its start (through its loop `loops` more times) for long
  // enough for `frames` frames and three blocks more. A mono member is
  // panned fully left, so that it plays at unity too.
  std::vector<int16_t> playMember(const Bytes &bank, KREL_MODE mode, int index, size_t frames, int loops = 0) {
    renew();
    initWavWriter();
    SoundI *parent = create(bank, mode);
    SoundI *sub = nullptr;
    if (parent) EXPECT_EQ(parent->getSubSound(index, &sub), KREL_OK);
    ChannelI *channel = nullptr;
    if (sub) EXPECT_EQ(mSystem->playSound(-1, sub, true, &channel), KREL_OK);
    if (channel) {
      if (sub->mChannels == 1) EXPECT_EQ(channel->setPan(-1.0f), KREL_OK);
      if (loops) {
        EXPECT_EQ(channel->setMode(KREL_MODE_LOOP_FORWARD), KREL_OK);
        EXPECT_EQ(channel->setLoopCount(loops), KREL_OK);
      }
      EXPECT_EQ(channel->setPaused(false), KREL_OK);
      mix(static_cast<int>(frames / kBlock) + 3);
    }
    return finish();
  }
  // The stereo frames the mix should write for the member: its frames to
  // the loop end, the loop `loops` more times, then the rest; mono on the
  // left only.
  static std::vector<int16_t> expectedMix(const Member &m) {
    const uint32_t end = m.loopEnd ? m.loopEnd : m.frames() - 1;
    std::vector<uint32_t> order;
    for (uint32_t f = 0; f <= end; ++f) order.push_back(f);
    for (int pass = 0; pass < m.loops; ++pass) {
      for (uint32_t f = m.loopStart; f <= end; ++f) order.push_back(f);
    }
    for (uint32_t f = end + 1; f < m.frames(); ++f) order.push_back(f);
    std::vector<int16_t> out;
    for (uint32_t f : order) {
      const size_t at = static_cast<size_t>(f) * static_cast<size_t>(m.channels);
      out.push_back(m.pcm[at]);
      out.push_back(m.channels == 1 ? int16_t(0) : m.pcm[at + 1]);
    }
    return out;
  }
  // The member kept compressed plays as the decoded member plays, and past
  // the voice's ramp-in as the source's decode, with silence after its end.
  void expectKeptPlaysAsDecode(const Bytes &bank, int index, const Member &m) {
    const std::vector<int16_t> want = expectedMix(m);
    const size_t frames = want.size() / 2;
    const std::vector<int16_t> kept = playMember(bank, KREL_MODE_KEEP_COMPRESSED, index, frames, m.loops);
    const std::vector<int16_t> decoded = playMember(bank, 0, index, frames, m.loops);
    ASSERT_GE(kept.size(), want.size() + 2u * kBlock);
    long first = -1;
    for (size_t i = 2u * DSPConnectionI::kRampFrames; i < want.size() && first < 0; ++i) {
      if (kept[i] != want[i]) first = static_cast<long>(i);
    }
    EXPECT_EQ(first, -1) << "first difference at frame " << first / 2 << " of " << frames;
    size_t past = 0;
    for (size_t i = want.size(); i < kept.size(); ++i) past += kept[i] != 0;
    EXPECT_EQ(past, 0u) << "frames past the end";
    EXPECT_EQ(firstDifference(kept, decoded), -1);
  }
  std::string mDir;
};

}  // namespace Krel

#endif
