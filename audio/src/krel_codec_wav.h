// "Krel Wav Codec": RIFF WAVE files of 8/16/24/32-bit PCM, 32-bit float,
// WAVE_FORMAT_EXTENSIBLE with the PCM or float sub-format, and IMA ADPCM
// (tags 0x11, 0x69) decoded block by block to PCM16 (the IMA/DVI algorithm
// with its 89-step table) or kept compressed for the ADPCM DSP codec units.
// The RIFF chunk reader (krel_codec_wav_riff.cpp) also serves codecs that
// find other data wrapped in RIFF. The codec owns its fmt copy, wave format,
// block and PCM buffers and its cue points until onSoundCreated hands them
// to the sound. Invariant: an accepted IMA ADPCM header's samples per block
// fit its block align, so the block decoders never read past the block.
#ifndef KREL_CODEC_WAV_H
#define KREL_CODEC_WAV_H

#include "audio/src/krel_codec.h"
#include "audio/src/krel_soundi.h"

#include <cstdint>

namespace Krel {

// A WAVEFORMATEXTENSIBLE as it lies in a file (little-endian host).
struct WaveFormatHeader {
  uint16_t formatTag;
  uint16_t channels;
  uint32_t samplesPerSec;
  uint32_t avgBytesPerSec;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
  uint16_t extraSize;
  uint16_t samplesPerBlock;  // wValidBitsPerSample in extensible headers
  uint32_t channelMask;
  uint8_t subFormat[16];
};
static_assert(sizeof(WaveFormatHeader) == 40, "the file's header layout");

enum : uint16_t {
  KREL_WAVE_FORMAT_PCM = 0x1,
  KREL_WAVE_FORMAT_IEEE_FLOAT = 0x3,
  KREL_WAVE_FORMAT_IMA_ADPCM = 0x11,
  KREL_WAVE_FORMAT_MPEG = 0x50,
  KREL_WAVE_FORMAT_MPEGLAYER3 = 0x55,
  KREL_WAVE_FORMAT_IMA_ADPCM_ALT = 0x69,
  KREL_WAVE_FORMAT_EXTENSIBLE = 0xFFFE,
};

// Decodes one IMA ADPCM nibble: the new predictor, clamped to 16 bits.
int IMAAdpcm_DecodeSample(int nibble, int predictor, int step);
// Block decoders into interleaved PCM16. A mono block is a 4-byte header
// (predictor, step index) and two samples per byte; a stereo block has a
// header per channel, then alternating 4-byte words of 8 samples. The
// multichannel form reads channel c from the 16-bit words c, c + channels,
// ... of the block. 19 when a header's step index is above 88; the caller
// has checked that `samplesPerBlock` fits `blockBytes`.
KREL_RESULT IMAAdpcm_DecodeMono(const uint8_t *block, uint32_t blockBytes, int16_t *out, int samplesPerBlock,
                                int stride);
KREL_RESULT IMAAdpcm_DecodeStereo(const uint8_t *block, uint32_t blockBytes, int16_t *out, int samplesPerBlock);
KREL_RESULT IMAAdpcm_DecodeMulti(const uint8_t *block, uint32_t blockBytes, int16_t *out, int samplesPerBlock,
                                 int channels);
// True when a block of `blockAlign` bytes holds `samplesPerBlock` samples of
// each of `channels` channels in the layout the decoders above read.
bool IMAAdpcm_BlockFits(int channels, uint32_t blockAlign, int samplesPerBlock);

// What the chunk reader fills. A codec that finds data wrapped in RIFF
// points these at its own fields.
struct RiffChunkTarget {
  Codec *codec;                       // its file is read; dataOffset (-1 until "data"), loop points set
  KREL_CODEC_WAVEFORMAT *waveFormat;  // lengthInBytes from "data", lengthInSamples from "fact"
  WaveFormatHeader **fmtHeader;       // "fmt " copy, at least 40 bytes, from the engine pool
  int32_t *syncPointCount;            // "cue " points, labels from "labl"
  NamedSyncPoint **syncPoints;
};

// Reads the chunks of a RIFF or LIST body of `bodySize` bytes (its 4-byte
// form or list type included) from the file's current position. Stops at
// "data" on a file that cannot seek, at the body's end, at a chunk whose
// advance would leave 32-bit positions, and at the end of the file (0);
// other read errors and 43 are returned.
KREL_RESULT riffReadChunks(RiffChunkTarget *target, uint32_t bodySize);
// A RIFF WAVE wrapper read from the file's current position (normally its
// start): when 12 bytes "RIFF" size "WAVE" are there, the chunks are read
// into the codec (dataOffset, loop points, cue points). With a "fmt " and a
// "data" chunk *foundOut is true, *tagOut the format tag and *lengthOut the
// data chunk's size; otherwise the codec's dataOffset, loop and cue points
// are reset to none. A file too short for the 12 bytes is no wrapper (0).
KREL_RESULT riffReadWrapper(Codec *codec, int32_t *syncPointCount, NamedSyncPoint **syncPoints, uint16_t *tagOut,
                            uint32_t *lengthOut, bool *foundOut);
// Adds the `*count` cue points to the sound (PCM offsets, their names), has
// it renumber its points and hands it the array; the codec forgets it.
KREL_RESULT riffHandSyncPoints(SoundI *sound, int subSound, NamedSyncPoint **points, int32_t *count);

class CodecWav : public Codec {
 public:
  static constexpr uint32_t kMaxFmtBytes = 1024;  // longer fmt chunks are cut; the rest is padding
  static constexpr int kMaxListDepth = 8;

  static KREL_CODEC_DESCRIPTION_EX *getDescription();
  static Codec *construct(void *storage);

  int32_t mSyncPointCount = 0;
  NamedSyncPoint *mSyncPoints = nullptr;
  int32_t mAdpcmSamplesPerBlock = 0;
  // Stereo IMA ADPCM blocks in 2-byte units per channel (bank data), read
  // as the multichannel layout.
  bool mUnitInterleaved = false;
  WaveFormatHeader mOutputHeader = {};
  WaveFormatHeader mUnitHeader = {};
  WaveFormatHeader *mFmtHeader = nullptr;
};

}  // namespace Krel

#endif
