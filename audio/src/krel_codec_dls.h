// "Krel DLS Codec": Downloadable Sounds Level 1 collections (RIFF form
// "DLS "). Every wave of the pool is a sub-sound with its own wave format;
// the instruments with their regions and articulation stay in memory for
// the MIDI codec, which reads them from the codec object.
// Invariants (checkOpenInvariants): the instrument table holds
// mInstrumentCount records (null when 0) and the wave-info and wave-format
// tables mWaveCount each (null when 0); subSoundCount = mWaveCount; each
// instrument's region table holds its regionCount records (null when 0);
// every articulation table holds its connectionCount blocks (null when 0);
// names are terminated within their 256 bytes.
#ifndef KREL_CODEC_DLS_H
#define KREL_CODEC_DLS_H

#include "audio/src/krel_codec.h"

#include <cstdint>

namespace Krel {

// These records are the file's little-endian layouts (a little-endian host
// reads them in place).
struct DLSConnection {
  uint16_t source;
  uint16_t control;
  uint16_t destination;
  uint16_t transform;
  int32_t scale;
};
static_assert(sizeof(DLSConnection) == 12, "the file's connection block");

struct DLSLoop {
  uint32_t size;
  uint32_t type;
  uint32_t start;
  uint32_t length;
};

// A "wsmp" chunk with its first loop; present when size is not 0.
struct DLSSampleInfo {
  uint32_t size;
  uint16_t unityNote;
  int16_t fineTune;     // cents
  int32_t attenuation;  // 1/65536 centibel
  uint32_t options;
  uint32_t loopCount;
  DLSLoop loop;
};
static_assert(sizeof(DLSSampleInfo) == 36, "the file's wave sample chunk");

struct DLSWaveLink {
  uint16_t options;
  uint16_t phaseGroup;
  uint32_t channel;
  uint32_t waveIndex;  // into the wave pool
};
static_assert(sizeof(DLSWaveLink) == 12, "the file's wave link chunk");

struct DLSArticulation {
  uint32_t connectionCount;
  DLSConnection *connections;
};

struct DLSRegion {
  uint16_t keyLow;
  uint16_t keyHigh;
  uint16_t velocityLow;
  uint16_t velocityHigh;
  uint16_t options;
  uint16_t keyGroup;
  DLSSampleInfo sampleInfo;
  DLSWaveLink waveLink;
  DLSArticulation articulation;
};

struct DLSInstrument {
  static constexpr uint32_t kDrumBank = 0x80000000u;

  char name[256];
  uint32_t regionCount;
  uint32_t bank;  // kDrumBank set: a drum kit
  uint32_t program;
  DLSRegion *regions;
  DLSArticulation articulation;
};

struct DLSWaveInfo {
  char name[256];
  uint32_t dataOffset;  // file position of the "data" bytes
  DLSSampleInfo sampleInfo;
};

class CodecDLS : public Codec {
 public:
  // Deeper LIST nesting than a collection has refuses the file.
  static constexpr int kMaxListDepth = 8;

  static KREL_CODEC_DESCRIPTION_EX *getDescription();
  static Codec *construct(void *storage);

  // What the MIDI codec looks up. The first instrument of that bank and
  // program, or null.
  const DLSInstrument *findInstrument(uint32_t bank, uint32_t program) const;
  // The instrument's first region whose key range holds the key, or null.
  static const DLSRegion *findRegion(const DLSInstrument &instrument, int key);
  // The region's wave in the pool; 19 for an index past the pool (-1 too).
  KREL_RESULT regionWave(const DLSRegion &region, uint32_t *waveOut) const;
  // The sample info a note plays with: the region's when it has one, else
  // its wave's, else null (unity note 60, no tuning, no attenuation).
  const DLSSampleInfo *noteSampleInfo(const DLSRegion &region) const;
  // The instrument's articulation when it has one, else the region's, else
  // null.
  static const DLSArticulation *noteArticulation(const DLSInstrument &instrument, const DLSRegion &region);

  bool checkOpenInvariants() const;

  uint32_t mInstrumentCount = 0;
  uint32_t mCurrentInstrument = 0;
  DLSInstrument *mInstruments = nullptr;
  uint32_t mWaveCount = 0;
  uint32_t mCurrentWave = 0;
  DLSWaveInfo *mWaveInfos = nullptr;
  int32_t mSelectedSubSound = 0;  // chosen by setPosition; read flips its 8-bit bytes
  uint32_t mCurrentRegion = 0;
};

}  // namespace Krel

#endif
