// The XM codec and its song engine under untrusted input: the header,
// packed patterns, instruments with their envelopes, sample headers and
// delta-coded or Ogg Vorbis sample data over a memory file, then the song
// played through its voices and target unit and, by the choice byte's
// bit 6, a few ticks through its music channel. Input layout: byte 0
// picks the mode (bit 0 measures the exact length, bit 1 float output,
// bit 2 seeks back by PCM after the first reads, bit 3 seeks to an order
// from byte 1), byte 1 the order and the speed factor's choice, the rest
// is the file. Each input opens the codec on one system, reads a few
// blocks, seeks, reads again, checks the song's invariants and releases it.
#include "audio/src/krel.h"
#include "audio/src/krel_codec_xm.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_pluginfactory.h"
#include "audio/src/krel_systemi.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/audio/FuzzMemoryFile.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

using namespace Krel;

namespace {

constexpr size_t kMaxInput = 1 << 20;
constexpr int kNoSoundNRT = 4;
constexpr uint32_t kReadBytes = 4096;
constexpr int kReads = 6;

SystemI *sSystem = nullptr;
PluginFactory *sFactory = nullptr;

void readSome(CodecXM *xm, uint8_t *buffer) {
  for (int i = 0; i < kReads; ++i) {
    uint32_t got = 0;
    FUZZ_CHECK(xm->mDescription.read(&xm->mState, buffer, kReadBytes, &got) == KREL_OK);
    FUZZ_CHECK(got == kReadBytes);
    FUZZ_CHECK(xm->checkInvariants());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  FUZZ_CHECK(Krel_System_Create(&sSystem) == KREL_OK);
  FUZZ_CHECK(sSystem->setOutput(kNoSoundNRT) == KREL_OK);
  FUZZ_CHECK(sSystem->setDSPBufferSize(256, 4) == KREL_OK);
  FUZZ_CHECK(sSystem->init(8, KREL_INIT_STREAM_FROM_UPDATE, nullptr) == KREL_OK);
  sFactory = PluginFactory::create();
  FUZZ_CHECK(sFactory);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > kMaxInput) return 0;
  const uint8_t modeByte = data[0];
  const uint8_t choice = data[1];
  const uint8_t *bytes = data + 2;
  const uint32_t length = static_cast<uint32_t>(size - 2);

  Codec *codec = nullptr;
  FUZZ_CHECK(sFactory->createCodec(CodecXM::getDescription(), &codec) == KREL_OK);
  File *file = fuzzMemoryFile(bytes, length, 0);
  FUZZ_CHECK(file);
  KREL_MODE mode = 0;
  if (modeByte & 1) mode |= KREL_MODE_EXACT_LENGTH;
  if (modeByte & 2) mode |= KREL_MODE_MIXER_VOICE;
  codec->mFile = file;
  codec->mState.file = file;
  codec->mState.fileLength = length;
  codec->mMode = codec->mRequestedMode = mode;
  codec->mSystem = sSystem;
  CodecXM *xm = static_cast<CodecXM *>(codec);
  const KREL_RESULT opened = codec->mDescription.open(&codec->mState, mode, nullptr);
  if (opened == KREL_OK) {
    FUZZ_CHECK(xm->checkInvariants());
    FUZZ_CHECK(xm->mChannelCount >= 1 && xm->mChannelCount <= MusicSong::kMaxChannels);
    static uint8_t buffer[kReadBytes];
    if (choice & 0x80) {
      const float factors[4] = {0.5f, 2.0f, 0.0f, 1000.0f};
      xm->setSpeed(factors[choice & 3]);
    }
    readSome(xm, buffer);
    if (modeByte & 4) {
      FUZZ_CHECK(xm->setSongPosition(xm->mPcmPosition / 2, KREL_TIMEUNIT_PCM) == KREL_OK);
      FUZZ_CHECK(xm->checkInvariants());
    }
    if (modeByte & 8) {
      const KREL_RESULT r = xm->setSongPosition(choice & 0x7F, 256);
      FUZZ_CHECK(r == KREL_OK || (r == KREL_ERR_FORMAT && (choice & 0x7F) >= xm->mOrderCount));
    }
    readSome(xm, buffer);
    if (choice & 0x40) {
      ChannelReal *real = nullptr;
      FUZZ_CHECK(MusicSong::getMusicChannelCallback(&xm->mState, &real) == KREL_OK && real);
      FUZZ_CHECK(real->start() == KREL_OK);
      for (int t = 0; t < 64; ++t) FUZZ_CHECK(real->update(0) == KREL_OK);
      real->setPaused(true);
      FUZZ_CHECK(real->update(0) == KREL_OK);
      real->setPaused(false);
      FUZZ_CHECK(real->stop() == KREL_OK);
      FUZZ_CHECK(xm->checkInvariants());
    }
    uint32_t value = 0;
    for (KREL_TIMEUNIT unit : {256u, 512u, 1024u}) {
      FUZZ_CHECK(xm->mDescription.getLength(&xm->mState, &value, unit) == KREL_OK);
      FUZZ_CHECK(xm->mDescription.getPosition(&xm->mState, &value, unit) == KREL_OK);
    }
  }
  codec->release();
  FUZZ_CHECK(sSystem->checkInvariants());
  return 0;
}
