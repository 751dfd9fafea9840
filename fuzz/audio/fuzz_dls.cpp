// The DLS codec under untrusted input: the chunk walk with its counts,
// names, articulation and wave tables over a memory file. Input layout:
// byte 0 picks the mode (bit 0 makes the file unseekable), byte 1 scales
// the seeks, the rest is the file. Each input opens the codec, checks its
// tables, resolves every region as the MIDI codec does, seeks into and
// reads a few waves and releases the codec.
#include "audio/src/krel_codec_dls.h"
#include "audio/src/krel_file_memory.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_pluginfactory.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/audio/FuzzCodecReads.h"
#include "fuzz/audio/FuzzMemoryFile.h"

#include <cstdint>
#include <cstring>

using namespace Krel;

namespace {

constexpr size_t kMaxInput = 1 << 20;
constexpr int kMaxWaves = 16;
constexpr int kMaxReads = 64;

void touchArticulation(const DLSArticulation *articulation) {
  if (!articulation) return;
  FUZZ_CHECK(articulation->connections && articulation->connectionCount > 0);
  uint32_t sum = 0;
  for (uint32_t i = 0; i < articulation->connectionCount; ++i) {
    sum += articulation->connections[i].destination + static_cast<uint32_t>(articulation->connections[i].scale);
  }
  (void)sum;
}

void resolveRegions(const CodecDLS *dls) {
  for (uint32_t i = 0; i < dls->mInstrumentCount; ++i) {
    const DLSInstrument &ins = dls->mInstruments[i];
    FUZZ_CHECK(dls->findInstrument(ins.bank, ins.program) != nullptr);
    for (uint32_t r = 0; r < ins.regionCount; ++r) {
      const DLSRegion &region = ins.regions[r];
      const DLSRegion *found = CodecDLS::findRegion(ins, region.keyLow);
      FUZZ_CHECK(region.keyLow > region.keyHigh || found != nullptr);
      uint32_t wave = 0;
      if (dls->regionWave(region, &wave) == KREL_OK) {
        FUZZ_CHECK(wave < dls->mWaveCount);
        (void)dls->mWaveInfos[wave].dataOffset;
      }
      const DLSSampleInfo *info = dls->noteSampleInfo(region);
      if (info) (void)info->unityNote;
      touchArticulation(CodecDLS::noteArticulation(ins, region));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > kMaxInput) {
    return 0;
  }
  const uint8_t modeByte = data[0];
  const uint8_t seekByte = data[1];
  const uint8_t *bytes = data + 2;
  const uint32_t length = static_cast<uint32_t>(size - 2);

  PluginFactory *factory = PluginFactory::create();
  FUZZ_CHECK(factory);
  Codec *codec = nullptr;
  FUZZ_CHECK(factory->createCodec(CodecDLS::getDescription(), &codec) == KREL_OK);
  factory->release();
  File *file = fuzzMemoryFile(bytes, length, (modeByte & 1) ? 2048 : 0);
  FUZZ_CHECK(file);
  if (modeByte & 1) {
    file->mFlags.fetch_and(~static_cast<uint32_t>(File::FLAG_SEEKABLE));
  }
  codec->mFile = file;
  codec->mState.file = file;
  codec->mState.fileLength = length;
  codec->mFlags |= Codec::FLAG_EXACT_LENGTH;
  CodecDLS *dls = static_cast<CodecDLS *>(codec);

  if (codec->mDescription.open(&codec->mState, 0, nullptr) == KREL_OK) {
    FUZZ_CHECK(dls->checkOpenInvariants());
    FUZZ_CHECK(dls->mInstrumentCount > 0);
    resolveRegions(dls);
    const int waves = codec->mState.subSoundCount < kMaxWaves ? codec->mState.subSoundCount : kMaxWaves;
    for (int i = 0; i < waves; ++i) {
      KREL_CODEC_WAVEFORMAT format;
      FUZZ_CHECK(codec->mDescription.getWaveFormat(&codec->mState, i, &format) == KREL_OK);
      FUZZ_CHECK(std::memchr(format.name, 0, sizeof format.name) != nullptr);
      const uint32_t positions[] = {0, format.lengthInSamples / 2, seekByte * 997u, 0xFFFFFFFFu};
      for (uint32_t position : positions) {
        codec->setPosition(i, position, KREL_TIMEUNIT_PCM);
        fuzzReadCodec(codec, 1024, kMaxReads);
      }
      codec->setPosition(i, seekByte * 13u, KREL_TIMEUNIT_MS);
      codec->setPosition(i, seekByte * 31u, KREL_TIMEUNIT_PCMBYTES);
      fuzzReadCodec(codec, 997, kMaxReads);
    }
    FUZZ_CHECK(dls->checkOpenInvariants());
  }
  codec->release();
  return 0;
}
