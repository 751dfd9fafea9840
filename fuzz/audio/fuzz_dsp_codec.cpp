// The DSP codec units under untrusted input: an MPEG or IMA ADPCM WAV file,
// or a member of a QPK5 or QPK4 bank, opened as a compressed sample, its
// data played by a unit of the system's pool through the record's read,
// with loop points, a loop count, a length and seeks the input chooses.
// Input layout: byte 0 bit 0 picks IMA ADPCM (else MPEG), bit 1 loops,
// bit 2 seeks while playing, bit 3 makes the file a bank (QPK4 when byte 7
// bit 7 is set, else QPK5) whose member byte 1 / 2 (modulo the count)
// plays, bits 4-7 the loop count (15: endless); bytes 1-2 the loop start,
// 3-4 the loop length, 5-6 the seek target (x 8), 7 the blocks between
// seeks, 8-9 the length the voice sets (0: the sound's); the rest is the
// file. Each input plays
// blocks until the unit reports the end or a bound, checking the unit's
// and pool's invariants and that no block is longer than asked.
#include "audio/src/krel_codec_qpk.h"
#include "audio/src/krel_codec_qpk5.h"
#include "audio/src/krel_dsp_codec.h"
#include "audio/src/krel_dsp_codecpool.h"
#include "audio/src/krel_systemi.h"
#include "fuzz/FuzzCheck.h"
#include "tests/audio/support/KrelCodecHarness.h"
#include "tests/audio/support/KrelGraphSystem.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

using namespace Krel;

namespace {

constexpr size_t kHeader = 10;
constexpr size_t kMaxInput = 1 << 18;
// Blocks played per input. A loop of a few frames re-seeks, and so decodes
// a frame's pre-roll or a block's head, for every few frames played: an
// MPEG loop of 2 frames decodes about 1700 frames per block.
constexpr int kMpegBlocks = 8;
constexpr int kAdpcmBlocks = 64;
constexpr int kShortLoopBlocks = 8;
constexpr int kShortMpegLoopBlocks = 1;
constexpr uint32_t kShortLoop = 64;
constexpr int kUnits = 2;

KREL_RESULT poolReady(DSPSystem *) { return KREL_OK; }
KREL_RESULT adpcmPoolReady(DSPSystem *, int) { return KREL_OK; }

uint32_t le16(const uint8_t *p) { return p[0] | (p[1] << 8); }

// One system with an MPEG and an IMA ADPCM pool for the whole run: units
// go from sound to sound as a game's voices use them.
struct Host {
  GraphSystem graph;
  DSPCodecPool mpeg, adpcm;
  Host() {
    FUZZ_CHECK(graph.initResult() == KREL_OK);
    graph->prepareMpegPool = poolReady;
    graph->prepareAdpcmPool = adpcmPoolReady;
    mpeg.mSystem = adpcm.mSystem = graph.get();
    FUZZ_CHECK(mpeg.init(KREL_DSP_IMPL_CODEC_MPEG, DSPCodecMPEG::kBlockLength, kUnits) == KREL_OK);
    FUZZ_CHECK(adpcm.init(KREL_DSP_IMPL_CODEC_IMAADPCM, DSPCodecADPCM::kBlockLength, kUnits) == KREL_OK);
    FUZZ_CHECK(mpeg.prepareMpegUnits() == KREL_OK);
    FUZZ_CHECK(adpcm.prepareAdpcmUnits(64) == KREL_OK);
  }
};

Host &host() {
  static Host *h = new Host();
  return *h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < kHeader || size > kMaxInput) {
    return 0;
  }
  Host &h = host();
  const bool adpcm = data[0] & 1;
  const bool bank = data[0] & 8;
  const std::vector<uint8_t> bytes(data + kHeader, data + size);
  Codec *source = nullptr;
  const KREL_CODEC_DESCRIPTION_EX *description = adpcm ? CodecWav::getDescription() : CodecMPEG::getDescription();
  if (bank) description = (data[7] & 0x80) ? CodecQPK::getDescription() : CodecQPK5::getDescription();
  if (openCodec(description, bytes, KREL_MODE_KEEP_COMPRESSED, nullptr, h.graph.get(), &source) != KREL_OK) {
    return 0;
  }
  DSPCodecPool &pool = adpcm ? h.adpcm : h.mpeg;
  DSPCodec *unit = pool.units[data[1] % kUnits];
  KREL_CODEC_WAVEFORMAT format = {};
  if (!bank) format = *source->mState.waveFormats;
  // The sample keeps the bytes from the data offset (a member's start) on,
  // as far as the file has them.
  uint32_t from = source->mDataOffset < bytes.size() ? source->mDataOffset : 0;
  int member = 0;
  if (bank) {
    const int count = source->mState.subSoundCount;
    member = count > 0 ? (data[1] / kUnits) % count : 0;
    uint32_t at = 0;
    if (source->mDescription.getWaveFormat(&source->mState, member, &format) != KREL_OK ||
        source->setPosition(member, 0, KREL_TIMEUNIT_RAWBYTES) != KREL_OK || source->mFile->tell(&at) != KREL_OK ||
        at > bytes.size()) {
      source->release();
      return 0;
    }
    from = at;
  }
  const uint32_t available = static_cast<uint32_t>(bytes.size()) - from;
  const uint32_t kept = format.lengthInBytes < available ? format.lengthInBytes : available;
  const KREL_RESULT set = unit->setData(bytes.data() + from, kept, format, *source, member);
  if (set == KREL_OK) {
    ResamplerControl &c = *unit->control;
    const int channels = format.channels;
    if (le16(data + 8)) unit->length = le16(data + 8);
    c.mode = (data[0] & 2) ? DSPResampler::kLoopNormal : 0;
    c.loopStart = le16(data + 1);
    c.loopLength = le16(data + 3);
    const int count = data[0] >> 4;
    c.loopCountRequest = count == 15 ? -1 : count;
    ++c.loopCountSerial;
    const uint32_t frames = adpcm ? DSPCodecADPCM::kBlockLength : DSPCodecMPEG::kBlockLength;
    const bool shortLoop = (c.mode & DSPResampler::kLoopNormal) && c.loopLength < kShortLoop;
    const int most = !adpcm ? (shortLoop ? kShortMpegLoopBlocks : kMpegBlocks)
                            : shortLoop ? kShortLoopBlocks : kAdpcmBlocks;
    const int every = 1 + data[7] % 8;
    // One block more than asked: the unit must leave the guard untouched.
    std::vector<int16_t> out((frames + 1) * static_cast<size_t>(channels));
    for (int b = 0; b < most; ++b) {
      if ((data[0] & 4) && b % every == every - 1) {
        c.seekRequest = static_cast<int32_t>(le16(data + 5) * 8u);
        ++c.seekSerial;
      }
      std::fill(out.begin(), out.end(), static_cast<int16_t>(0x1234));
      const KREL_RESULT r = unit->mDescription.read(&unit->mState, nullptr, reinterpret_cast<float *>(out.data()),
                                                    frames, channels, channels);
      FUZZ_CHECK(unit->checkInvariants());
      for (size_t i = static_cast<size_t>(frames) * channels; i < out.size(); ++i) FUZZ_CHECK(out[i] == 0x1234);
      if (r != KREL_OK) break;
    }
  }
  FUZZ_CHECK(pool.checkInvariants());
  source->release();
  return 0;
}
