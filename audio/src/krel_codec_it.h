// The "Krel IT Codec" ("IMPM" modules): the readers that work on bytes
// alone (header, instruments, sample headers, extension chunks, the
// packed-row decoder a pattern is played through, the compressed-sample
// decoder), and CodecIT, the song that loads a file through them and
// plays it: 64 channels, instruments with three envelopes, new-note
// actions, resonant filters and the mixer plug-ins of the extension.
#ifndef KREL_CODEC_IT_H
#define KREL_CODEC_IT_H

#include "audio/src/krel_codec.h"
#include "audio/src/krel_music_song.h"

#include <cstdint>

namespace Krel {

// 1 + the index of the last entry other than 255 (the end marker), at
// least 1. `count` entries of `orders` are looked at (at most 256).
int itOrderCount(const uint8_t *orders, int count);

// Patterns the song holds: the header's count, or more when the order list
// (its first `count` entries) names a pattern up to 253 past it. Those
// past the header's count play as 64 empty rows.
int itPatternCount(const uint8_t *orders, int count, int headerCount);

// Decodes a pattern's packed rows one at a time. Each channel keeps its
// last mask, note, instrument, volume byte, effect and parameter.
// Invariants (checkInvariants): position <= size; data is null only when
// size is 0.
struct ITRowDecoder {
  static constexpr int kChannels = 64;

  // Starts on a pattern's packed data (null and 0: a pattern without data).
  void begin(const uint8_t *data, uint32_t size);
  // Decodes the next row into `row` (64 cells, cleared first). Notes 0..253
  // are stored plus 1, 254 (cut) and 255 (off) as they are; the volume byte
  // plus 1. 33 when the pattern has no data. A row that runs past the
  // packed data ends there, keeping the cells read whole.
  KREL_RESULT decodeRow(MusicNote row[kChannels]);
  bool checkInvariants() const;

  const uint8_t *data = nullptr;
  uint32_t size = 0;
  uint32_t position = 0;
  uint8_t lastMask[kChannels] = {};
  MusicNote last[kChannels] = {};
};

// Decodes one channel of compressed sample data from `stream` (`size`
// bytes: blocks of a 16-bit byte count and that many bytes) into `frames`
// samples written `stride` samples apart from `out` (int8_t or int16_t by
// `sixteenBit`). `scratch` holds at least 2 x 65535 + 4 bytes; `consumed`
// gets the bytes of `stream` used, so that the next channel goes on from
// there. 25 for a width above 9 [17], a block count past the stream, or a
// block that ends before its samples.
KREL_RESULT itDecodeCompressed(const uint8_t *stream, uint32_t size, bool sixteenBit, bool doubleDelta, void *out,
                               uint32_t frames, uint32_t stride, uint8_t *scratch, uint32_t *consumed);
// Bytes the scratch buffer of itDecodeCompressed needs.
constexpr uint32_t kITScratchBytes = 2 * 65535 + 8;

// The fixed 192 bytes at the start of a file.
// Invariants: orderCount <= 256, sampleCount <= 255.
struct ITHeader {
  static constexpr uint32_t kBytes = 192;
  char name[27];  // the 26 bytes, terminated
  uint16_t orderCount, instrumentCount, sampleCount, patternCount;
  uint16_t compatibleVersion;
  uint16_t flags;
  uint8_t globalVolume, mixingVolume, speed, tempo;
  uint16_t messageLength;
  uint32_t messageOffset;
  uint8_t channelPans[64];
  uint8_t channelVolumes[64];
  bool checkInvariants() const { return orderCount <= 256 && sampleCount <= 255; }
};
// 25 without "IMPM", or with more orders than the order list or more
// samples than the song holds.
KREL_RESULT itParseHeader(const uint8_t bytes[ITHeader::kBytes], ITHeader *out);

// Envelope flags as stored: bit 0 on, bit 1 sustain loop, bit 2 loop,
// bit 3 carry, bit 4 filter (pitch envelope).
// Invariants: pointCount <= 25; on only with at least 2 points.
struct ITEnvelope {
  static constexpr int kPoints = 25;
  uint8_t flags;
  uint8_t pointCount;
  int8_t values[kPoints];
  uint16_t ticks[kPoints];
  uint8_t loopStart, loopEnd, sustainStart, sustainEnd;
  bool checkInvariants() const { return pointCount <= kPoints && (!(flags & 1) || pointCount >= 2); }
};

struct ITInstrument {
  static constexpr uint32_t kBytes = 550;  // through the pitch envelope
  char name[26];
  int32_t sampleCount;
  ITEnvelope volumeEnvelope, panEnvelope, pitchEnvelope;
  uint16_t fadeOut;
  uint8_t globalVolume;
  uint8_t defaultPan;  // bit 7: none
  uint8_t newNoteAction;
  uint8_t duplicateCheckType, duplicateCheckAction;
  uint8_t pitchPanSeparation, pitchPanCentre;
  uint8_t randomVolume, randomPan;
  uint8_t keyMap[120][2];  // played note, 1-based sample (0 none)
  int32_t filterCutoff;     // bit 7: on
  int32_t filterResonance;  // low 7 bits
  uint8_t plugin;           // bit 7: routed to slot (plugin & 0x7F) - 1
  bool checkInvariants() const {
    return volumeEnvelope.checkInvariants() && panEnvelope.checkInvariants() && pitchEnvelope.checkInvariants();
  }
};
// 25 without "IMPI" or with an envelope of more than 25 points.
KREL_RESULT itParseInstrument(const uint8_t bytes[ITInstrument::kBytes], ITInstrument *out);

// A sample header and what it makes of its loop.
// Invariants: loopStart + loopLength <= length once a loop is kept; mode
// 0x49 (no loop), 0x4A (loop) or 0x4C (ping-pong loop).
struct ITSampleHeader {
  static constexpr uint32_t kBytes = 80;
  char name[26];
  uint8_t globalVolume, flags, volume, convert, defaultPan;
  uint32_t length, loopStart, loopLength, baseRate;
  uint32_t sustainStart, sustainEnd;
  uint32_t dataOffset;
  uint8_t vibratoSpeed, vibratoDepth, vibratoRate, vibratoType;
  uint32_t mode;
  bool checkInvariants() const {
    if (mode == 0x49) return loopStart == 0 && loopLength == length;
    return (mode == 0x4A || mode == 0x4C) && loopLength > 0 &&
           static_cast<uint64_t>(loopStart) + loopLength <= length;
  }
};
// 25 without "IMPS". A C5 speed of 0 is 8363; the loop end is cut to the
// length; a loop without the loop flag or with start at or after its end
// is the whole sample without a loop.
KREL_RESULT itParseSampleHeader(const uint8_t bytes[ITSampleHeader::kBytes], ITSampleHeader *out);

// Decodes a sample's stored data (`size` bytes at `bytes`) into
// interleaved PCM at `out`, which holds channels x length samples of 1 or
// 2 bytes by the header's flags. Compressed data (flag bit 3) uses double
// deltas when `compatibleVersion` is above 0x214 and convert bit 2 is set,
// each channel going on from where the last ended in the stream; stereo
// uncompressed data is all left samples, then all right. Unsigned data
// (convert bit 0 clear) is made signed. Data that ends early leaves the
// rest of `out` as it was; 25 for compressed data that does not decode.
KREL_RESULT itDecodeSampleData(const uint8_t *bytes, uint32_t size, const ITSampleHeader &header,
                               uint16_t compatibleVersion, void *out, uint8_t *scratch);

// Entry i of the 144-entry note table: the song engine's 132 entries with
// an octave of twice its first octave in front.
int32_t itNoteTableEntry(int i);
// Period of a 0-based real note for a sample of C5 speed `baseRate` (0 is
// 8363). Notes past the table (a key map names up to 255) play its last
// note. Linear: 7680 - 64 x note - truncate(768 x log2(rate / 8363));
// else table[note] x 8363 / rate.
int32_t itNotePeriod(int note, uint32_t baseRate, bool linear);

// A voice's filter cutoff in Hz: 110 x 2^(0.25 + k x cutoff / 12288)
// (divisor 10240 with the extended filter range), for the low 7 bits of
// the instrument's cutoff and the scale k (512, or 256 + the filter
// envelope's offset / 4), held within 120..20000 Hz and at most half
// `outputRate`.
float itFilterFrequency(int cutoff, int k, bool extendedRange, int outputRate);

// Turns every carriage return of a song message into a line feed.
void itMessageLineFeeds(char *text, uint32_t length);

// What the chunks after the edit history hold.
// Invariants: parameterCount <= 7; a slot with unitType 0 sets nothing.
// Channel assignments are as read and may name no slot.
struct ITExtension {
  static constexpr int kSlots = 50;
  static constexpr uint32_t kInfoBytes = 128;
  struct Plugin {
    bool defined;              // a definition chunk was read
    uint8_t info[kInfoBytes];  // identifiers, routing, name, library name
    int32_t unitType;          // 0: a library the song does not make
    int32_t parameterCount;    // of index and value below
    int32_t index[7];
    float value[7];
  };
  uint32_t channelPlugins[64];  // 0 none, n: slot n - 1
  Plugin slots[kSlots];
  uint32_t consumed;  // bytes of the area read
  bool checkInvariants() const;
};
// Reads `size` bytes of chunks (PNAM, CNAM, then CHFX, EQFX and FXnn until
// another id). A chunk longer than what is left ends the area. Plug-ins of
// the "Echo", "Flanger" and "Chorus" libraries with their parameter size
// get a unit type (15, 7, 12) and the parameter values the song sets when
// the chunk holds all of them.
void itParseExtension(const uint8_t *bytes, uint32_t size, ITExtension *out);
// The routing bytes of an information block (identifiers at 0 and 4, input
// routing at 8, output routing at 12, name at 32, library name at 64).
inline uint8_t itPluginInputRouting(const ITExtension::Plugin &p) { return p.info[8]; }
inline uint8_t itPluginOutputRouting(const ITExtension::Plugin &p) { return p.info[12]; }

// A sample of the song: the engine's record, then IT's own fields.
// Invariants: default and global volume <= 64; with a sound, loop start +
// loop length <= the sound's length.
struct ITSample : MusicSample {
  uint8_t defaultPan;  // bit 7: use the low 7 bits (0..64)
  uint8_t flags;       // as the header's
  uint8_t globalVolume;
  uint32_t sustainStart, sustainEnd;
  uint8_t vibratoSpeed, vibratoDepth, vibratoType, vibratoRate;
};

// A plug-in slot: its group (DSP head: the plug-in's unit) and the file's
// information block. Invariant: once the song is open, unit is set and is
// the group's head.
struct ITPluginSlot {
  ChannelGroupI group;
  uint8_t info[ITExtension::kInfoBytes];
  DSPI *unit;
};

// The decoder's state before a row: where a jump into a pattern starts.
struct ITRowMark {
  uint32_t position;
  uint8_t lastMask[ITRowDecoder::kChannels];
  MusicNote last[ITRowDecoder::kChannels];
};

// A pattern's packed rows as the file holds them, and the decoder's state
// before every kMarkRows-th row that has data (mark k before row
// k x kMarkRows), so that a jump decodes fewer than kMarkRows rows.
// Invariants: marks is null exactly when data is; mark positions <= size.
struct ITPackedPattern {
  static constexpr int kMarkRows = 64;
  uint8_t *data;  // null: 64 empty rows (or a pattern without data)
  uint32_t size;
  ITRowMark *marks;
  uint32_t markCount;
};

// Invariants (CodecIT::checkInvariants): the song's; 64 channels once
// open; the sample count is at most 255; every pattern has a packed
// record and mPatterns entry (rows 0..65535); the decoder's invariants;
// every voice of a channel list is one of the song's voices; each used
// plug-in slot has a unit; the order is below 256.
class CodecIT : public MusicSong {
 public:
  static constexpr int kChannels = 64;
  static constexpr int kSamples = 255;
  static constexpr int kSlots = ITExtension::kSlots;

  static KREL_CODEC_DESCRIPTION_EX *getDescription();
  static Codec *construct(void *storage);

  KREL_RESULT runTick(bool voices) override;
  void afterReset() override;
  KREL_RESULT openFile(KREL_MODE mode, KREL_SOUND_CREATE_INFO *info);
  KREL_RESULT setPosition(uint32_t position, KREL_TIMEUNIT unit);
  void closeFile();
  bool checkInvariants() const;

  bool instrumentsMode() const { return (mFormatFlags & 4) != 0; }
  bool linearSlides() const { return (mFormatFlags & 8) != 0; }
  bool oldEffects() const { return (mFormatFlags & 0x10) != 0; }
  // The unit voices of a pool voice filter through; null without filters.
  DSPI *voiceFilter(const MusicVirtualChannel *voice) const;
  // The plug-in group voices of `channel` (0-based) with `instrument`
  // (or null) go to; null for none or a master plug-in.
  ChannelGroupI *pluginGroup(int channel, const ITInstrument *instrument) const;
  // The first order from `from` on naming an existing pattern, stepping
  // over skip markers and jumping to the restart order at end markers and
  // past the last order; -1 when none is found (`ranOff` tells whether the
  // search ran past the order count).
  int playableOrderFrom(int from, bool *ranOff) const;

  uint8_t mMixingVolume = 128;
  uint16_t mCompatibleVersion = 0;
  uint8_t mChannelPans[kChannels] = {};  // as the header: bit 7 off
  ITRowDecoder mDecoder;
  MusicNote mCells[kChannels] = {};  // the decoded row
  ITPackedPattern *mPacked = nullptr;
  ITSample mSamples[kSamples] = {};
  ITSampleHeader *mSampleHeaders = nullptr;  // while loading
  ITInstrument *mITInstruments = nullptr;
  ITPluginSlot *mSlots[kSlots] = {};
  uint32_t mChannelPlugins[kChannels] = {};  // 0 none, n: slot n - 1
  DSPI *mMixdownUnit = nullptr;
  int32_t mVoiceUnitCount = 0;  // of mVoiceUnits, made or not
  bool mAnyFilter = false;
  uint8_t mGlobalVolumeSlideMemory = 0;
  bool mJumped = false;  // a B in the row being processed
  int32_t mJumpOrder = 0;

 private:
  KREL_RESULT readHeaderArea(uint8_t *orders, uint32_t **offsets, ITHeader *header);
  KREL_RESULT loadSampleData(uint32_t fileSize);
  KREL_RESULT markRows(ITPackedPattern *pattern);
  KREL_RESULT buildNetwork();
  MusicVirtualChannel *currentVoice(MusicChannel *channel);
  ITInstrument *instrumentOf(int index) const;
  ITSample *sampleAt(int index);
  void startOfSong();
  void decodeRowAt(int row, bool fromStart);
  void processRow(bool voices);
  void processNote(int c, MusicChannel *channel, const MusicNote &cell);
  void processEffects(int c, MusicChannel *channel, const MusicNote &cell, bool first);
  void volumeColumn(MusicChannel *channel, MusicVirtualChannel *voice, const MusicNote &cell, bool first);
  void keyOffVoice(MusicVirtualChannel *voice);
  // T0y slides the tempo down by y, T1y up.
  void slideTempo(uint8_t parameter);
  void applyCheckAction(MusicVirtualChannel *voice, int action);
  void vibrato(MusicChannel *channel, MusicVirtualChannel *voice);
  void portamento(MusicChannel *channel, MusicVirtualChannel *voice);
  int32_t pitchOffset(const MusicVirtualChannel *voice, int value, bool filter) const;
  void updateITVoice(MusicVirtualChannel *voice, MusicChannel *channel, int c);
  void stepEnvelopes(MusicVirtualChannel *voice, const ITInstrument *instrument);
  void stopVoice(MusicVirtualChannel *voice);
};

}  // namespace Krel

#endif
