// The tracker song engine the module codecs share: a song is a codec whose
// object holds the patterns, samples and per-column state; its voices
// (MusicVirtualChannel) play the samples on software voices of the song's
// own pool, all of them feeding the song's target unit through the music
// group. The codec's read runs the song tick by tick (a format's runTick)
// and pulls each tick's samples from the target unit, so a module is heard
// as an ordinary PCM stream.
// Invariants (MusicSong::checkInvariants): 1 <= channel count <= 64 once
// open, each of those channels made; 0 <= order < 256 and row >= 0;
// samples per tick >= 1; samples left in the tick <= samples per tick;
// every voice on a channel's list is in use and its list is circular
// (an empty list points at the channel itself); the visited-row table,
// when made, holds 256 x visitedRows bytes with visitedRows at least the
// longest pattern's row count. One thread at a time drives a song; the
// target unit is read under the system's DSP lock.
#ifndef KREL_MUSIC_SONG_H
#define KREL_MUSIC_SONG_H

#include "audio/src/krel_channelgroupi.h"
#include "audio/src/krel_channeli.h"
#include "audio/src/krel_channelreal.h"
#include "audio/src/krel_codec.h"

#include <cstdint>

namespace Krel {

class ChannelPool;
class ChannelSoftware;
class DSPI;
class MusicSong;
class SoundI;
class SystemI;
struct XMInstrument;

// One pattern cell.
struct MusicNote {
  uint8_t note;        // 0 none, else 1-based in the format's numbering
  uint8_t instrument;  // 0 none, else 1-based
  uint8_t volume;      // volume column (0 empty in MOD)
  uint8_t effect;
  uint8_t parameter;
};

// rows x channels cells, row-major; null data: the rows do nothing.
struct MusicPattern {
  int32_t rows;
  MusicNote *notes;
};

struct MusicSample {
  SoundI *sound;  // or null: the note is silent
  uint32_t baseRate;  // Hz of the middle note
  uint8_t defaultVolume;
  uint32_t loopStart;   // samples
  uint32_t loopLength;  // samples
};

struct MusicEnvelopeState {
  int32_t tick;
  int32_t point;
  int32_t value;  // 16.16
  int32_t integerValue;
  int32_t step;  // 16.16 per tick
  uint8_t finished;
};

class MusicVirtualChannel;

// One pattern column. Zeroed at every reset but for the float volume.
struct MusicChannel {
  MusicVirtualChannel *firstVoice;  // list head; empty: both point at this
  MusicVirtualChannel *lastVoice;
  uint8_t lastInstrument;  // 0-based
  uint8_t note;
  uint8_t sampleIndex;
  uint8_t realNote;
  int32_t notePeriod;
  uint8_t previousEffect;
  int32_t noteVolume;
  int32_t pan;  // the column's default pan
  int32_t tremoloDelta;
  int32_t offsetMemory;
  int32_t channelVolume;
  float volume;  // 0..1, the set-channel-volume callback's
  uint8_t slideMemory;
  uint8_t slideDownMemory, slideUpMemory;
  uint8_t extraFineDownMemory, extraFineUpMemory;
  uint8_t volumeSlideMemory;
  uint8_t panSlideMemory;
  uint8_t retriggerType, retriggerInterval, retriggerCounter;
  int32_t portamentoTarget;
  uint8_t portamentoSpeed;
  uint8_t targetReached;
  int8_t vibratoPosition;
  uint8_t vibratoSpeed, vibratoDepth;
  uint8_t vibratoKind;
  int8_t tremoloPosition;
  uint8_t tremoloSpeed, tremoloDepth;
  int32_t panbrelloPosition;
  uint8_t panbrelloSpeed, panbrelloDepth;
  uint8_t tremorCounter, tremorOn, tremorOff;
  uint8_t arpeggioMemory;
  int32_t loopRow, loopCount;
  uint8_t channelVolumeSlideMemory;
  uint8_t sMemory;
  uint8_t waveControl;  // bits 0-1 vibrato wave, 2-3 keep its position; 4-5, 6-7 tremolo
  uint8_t vibratoWave, tremoloWave, panbrelloWave;
  uint8_t fineVolumeMemory, fineUpMemory, fineDownMemory;
  uint8_t highOffset;
  uint8_t volumeColumnSlideMemory;
  MusicSong *song;

  bool hasVoice() const;
};

// Update flags of a voice.
enum : uint8_t {
  KREL_MUSIC_FREQUENCY = 0x1,
  KREL_MUSIC_VOLUME = 0x2,
  KREL_MUSIC_PAN = 0x4,
  KREL_MUSIC_TRIGGER = 0x8,
  KREL_MUSIC_STOP = 0x20,
};

// One voice of a song. Zeroed at every reset (its ChannelI made anew).
class MusicVirtualChannel {
 public:
  // Unlinks a voice whose ChannelI no longer plays; a playing one stays.
  KREL_RESULT release();
  void unlink();
  // Every field cleared, the ChannelI made anew for `host` at `index`.
  void clear(ChannelHost *host, int index, MusicSong *song);

  MusicVirtualChannel *next;  // unlinked: points at itself
  MusicVirtualChannel *previous;
  int32_t index;
  uint8_t inUse;
  uint8_t poolToggle;
  ChannelI channel;
  MusicSample *sample;
  MusicSong *song;
  uint8_t instrument, note, sampleIndex;
  uint8_t background;
  uint8_t flags;
  uint8_t newNoteAction;
  uint8_t envelopeSwitch;
  int32_t period;
  int32_t volume;
  int32_t pan;
  int32_t volumeDelta;
  int32_t periodDelta;
  int32_t panDelta;
  int32_t startOffset;
  int32_t direction;
  int32_t globalVolume;
  MusicEnvelopeState volumeEnvelope, panEnvelope, pitchEnvelope;
  uint8_t fading;
  int32_t fadeOutLevel;
  int32_t autoVibratoPosition, autoVibratoSweep;
  uint8_t keyOff;
};

// The ChannelHost of a song's voices: their own lists, the music group as
// master, speaker mode 1000; the system's clock, flags and level pool.
// Keeps the voices out of the system's channel lists, so the system never
// ranks, virtualises or updates them.
class MusicChannelHost : public ChannelHost {
 public:
  DSPSystem *dspSystem() override;
  ChannelGroupI *masterGroup() override;
  LinkedListNode *priorityList() override { return &mPriority; }
  LinkedListNode *freeList() override { return &mFree; }
  LinkedListNode *inUseList() override { return &mInUse; }
  ChannelPool *emulatedPool() override { return nullptr; }
  SpeakerLevelsPool *speakerLevelsPool() override;
  int speakerMode() override { return 1000; }
  int speakerCount() override { return 2; }
  uint64_t mixerClock() override;
  uint32_t initFlags() override;
  float virtualThreshold() override { return 0.0f; }
  void resetUserReverbs(int) override {}
  // The system's: a voice's sound moves in the system's sound group list.
  void lockSoundList() override;
  void unlockSoundList() override;
  void lockStreams() override {}
  void unlockStreams() override {}
  void initLists();

  MusicSong *mSong = nullptr;
  LinkedListNode mPriority;
  LinkedListNode mFree;
  LinkedListNode mInUse;
  // Without a song (the MIDI codec): the codec whose system and the group
  // whose unit the voices play through.
  Codec *mOwner = nullptr;
  ChannelGroupI *mGroup = nullptr;

 private:
  DSPSystem *system() const;
};

// The real channel through which the system drives a song itself (XM):
// each update runs one tick through the codec's update callback; pause and
// volume act on the song's music group. Built in place inside the song by
// MusicSong::getMusicChannelCallback; mSong is set from then on.
class ChannelMusic : public ChannelReal {
 public:
  bool isStream() const override { return false; }
  KREL_RESULT moveChannelGroup(ChannelGroupI *, ChannelGroupI *, int) override { return KREL_OK; }
  // Plays the song from its start without a full reset.
  KREL_RESULT start() override;
  // Unless the music group is paused, one tick with voice updates.
  KREL_RESULT update(uint32_t elapsedMs) override;
  KREL_RESULT stop() override;
  KREL_RESULT setPaused(bool paused) override;
  KREL_RESULT setVolume(float volume) override;
  KREL_RESULT setPosition(uint32_t position, KREL_TIMEUNIT unit) override;

  MusicSong *mSong = nullptr;
};

class MusicSong : public Codec {
 public:
  static constexpr int kMaxChannels = 64;
  static constexpr int kOrders = 256;
  static constexpr int kNoteTableSize = 132;
  static constexpr uint32_t kAmigaClock = 14317056;  // 0xDA7600
  // Ticks the length measure runs at most (a song that loops between
  // pattern loops of several columns could run for ever).
  static constexpr uint32_t kMeasureTickLimit = 1u << 24;
  // Rows it processes at most: 16 times the rows of 256 orders of 64.
  static constexpr uint32_t kMeasureRowLimit = 1u << 18;

  MusicSong();
  ~MusicSong() override = default;

  // One tick of the format: the row at tick 0, else the running effects;
  // `voices` false runs without voice updates (the length measure, the
  // replay of a backward seek without output).
  virtual KREL_RESULT runTick(bool voices) = 0;
  // Runs at the end of every reset (IT: positions on the first playable
  // order and decodes its first row).
  virtual void afterReset() {}

  // The tick of MOD and S3M: tickWith over processRowTick and
  // processEffectTick, speed 0 without its XM rule.
  KREL_RESULT runPatternTick(bool voices);
  virtual void processRowTick(bool) {}
  virtual void processEffectTick(bool) {}
  // The format's factor on every voice's volume product (S3M: its global
  // volume over 64).
  virtual float voiceVolumeScale() const { return 1.0f; }
  // Steps the row and effect routines of those formats share.
  // The cells of the current row, or null when its order names no
  // pattern, the row is outside the pattern or the pattern has no data.
  // At a row tick (`rowTick`) an order outside the list is taken as 0 and
  // the row is marked visited: a row met again finishes the song (null).
  const MusicNote *patternRow(bool rowTick);
  // A position jump: next row 0 of order `order` (0 past the order
  // count); returns the order chosen.
  int jumpToOrder(int order);
  // A pattern break to `row` (0 from 64 on) of the order an earlier jump
  // of this row chose (`jumpOrder`, -1 for none), else of the next order.
  void breakToRow(int row, int jumpOrder);
  // A column's pattern loop: count 0 marks this row, else the section
  // from the mark plays count times more.
  void patternLoop(MusicChannel *channel, int count);
  // Moves the voice's period 4 x the portamento speed toward the target,
  // not past it.
  static void slideToTarget(MusicVirtualChannel *voice, const MusicChannel *channel);
  // Vibrato from the column's wave: the value times the depth, >> 5 and
  // masked with 0x7FC, or >> 7 when `fine`; then the position moves on.
  static void vibrate(MusicVirtualChannel *voice, MusicChannel *channel, bool fine);
  // Tremolo from the column's wave (wave 3 random, or sine unless
  // `randomWave`), held within volume 0..64; then the position moves on.
  static void tremble(MusicVirtualChannel *voice, MusicChannel *channel, bool randomWave);

  KREL_RESULT play(bool fullReset);
  // Takes every voice's ChannelI out of the lists it joined when it played
  // (the system's sound group, the host's lists, the music group), so that
  // it can be made anew or freed.
  void dropVoiceLinks();
  // The same for one ChannelI of a player's own voices (the caller holds
  // the system's sound list lock).
  static void dropChannelLinks(ChannelI &channel);
  KREL_RESULT stop();
  KREL_RESULT setBPM(int tempo);
  void recomputeSamplesPerTick();
  KREL_RESULT allocVirtualChannel(MusicChannel *channel, MusicSample *sample, MusicVirtualChannel **out);
  KREL_RESULT startVoice(MusicSample *sample, MusicVirtualChannel *voice, bool addDSP, ChannelGroupI *group);
  static KREL_RESULT finetuneToRate(int finetune, uint32_t *rateOut);

  // Shared open steps: the wave format (PCM16 or float by `mode` and
  // `info`), the target unit named `targetName` (unless the format made
  // one already), `voices` voices with
  // twice as many pool voices, the visited-row table when `mode` asks for
  // an exact length or a sample, then the length measure and a full reset.
  KREL_RESULT finishOpen(KREL_MODE mode, KREL_SOUND_CREATE_INFO *info, const char *targetName, int voices);
  // The first steps of a module's open: the sound type and no sub-sounds;
  // a file that cannot seek is refused with 25 and so is one shorter than
  // `bytes`, else its first `bytes` bytes are read into `header`.
  KREL_RESULT readModuleHeader(KREL_SOUND_TYPE type, uint8_t *header, uint32_t bytes);
  // A unit of the song's graph named `name` (a target unit of 2 channels
  // of `format` when `target`, else a plain one), at the mixer rate and
  // active; null and the error when it cannot be made.
  KREL_RESULT makeSongUnit(const char *name, bool target, KREL_SOUND_FORMAT format, DSPI **out);
  // Shared close: stop, pool, target unit, sample sounds, arrays. `samples`
  // holds `sampleCount` records whose sounds are released.
  void closeSong(MusicSample *samples, int sampleCount);
  // The channel records for `count` columns (43 without memory).
  KREL_RESULT makeChannels(int count);
  // The first order from `from` on whose pattern exists, going on at the
  // restart order past the song's last order; -1 when no order of the song
  // has a pattern (the caller stops the song). Looks at each order once.
  int playableOrder(int from) const;
  // One tick of the shared shape: at tick 0 the next order and row are
  // taken and `row` runs (unless the song is finished and does not loop),
  // then the row after it is chosen (the restart order past the last
  // order; no playable order stops the song); at other ticks `effects`
  // runs when voices are updated. Then the tick count, and the PCM
  // position. With `zeroSpeedEnds`, speed 0 finishes the song and keeps
  // the tick at 0 (XM).
  template <typename Row, typename Effects>
  KREL_RESULT tickWith(bool voices, bool zeroSpeedEnds, Row row, Effects effects) {
    if (mTick == 0) {
      if (!mFinished || mLoopForever) {
        if (mNextOrder >= 0) {
          mOrder = mNextOrder;
          mNextOrder = -1;
        }
        if (mNextRow >= 0) {
          mRow = mNextRow;
          mNextRow = -1;
        }
        row();
        if (mNextRow < 0) chooseNextRow();
      } else {
        stop();
      }
    } else if (voices) {
      effects();
    }
    if (zeroSpeedEnds && mSpeed == 0) {
      mFinished = true;
    } else if (++mTick >= mSpeed + mPatternDelay) {
      mTick = 0;
      mPatternDelay = 0;
    }
    mPcmPosition += static_cast<uint32_t>(mSamplesPerTick);
    return KREL_OK;
  }
  // The row after the current one when no effect chose it.
  void chooseNextRow();
  // Marks (order, row) as visited; false when it already was (the song
  // has come back to it). Always true without the table.
  bool visitRow(int order, int row);
  // Clears the marks of `order` from row `from` to row `to`.
  void clearVisited(int order, int from, int to);

  // The description of the song codec `Song` (a MusicSong with its
  // `openFile`, `mSamples` of `kSamples` records and `construct`): its
  // name and type, its open, the shared close and fillSongDescription.
  template <typename Song>
  static KREL_CODEC_DESCRIPTION_EX *describe(KREL_CODEC_DESCRIPTION_EX *d, const char *name, KREL_SOUND_TYPE type);
  // Puts the shared callbacks in a music codec's description: get length
  // and position (orders, rows, patterns), the channel count, the channel
  // volume and the speed.
  static void fillDescription(KREL_CODEC_DESCRIPTION_EX *description);
  // fillDescription and the rest a music codec shares: version, opens as
  // a stream, time units 0x702, the common read and set position.
  static void fillSongDescription(KREL_CODEC_DESCRIPTION_EX *description);
  // Slots of the description's `more` words the music callbacks take.
  enum : int {
    kMoreChannelCount = 0,
    kMoreSetChannelVolume = 1,
    kMoreGetChannelVolume = 2,
    kMoreMusicChannel = 3,
    kMoreUpdateMusic = 4,
    kMoreSetSpeed = 6,
    kMoreGetSpeed = 7,
  };
  KREL_RESULT getSongLength(uint32_t *out, KREL_TIMEUNIT unit) const;
  KREL_RESULT getSongPosition(uint32_t *out, KREL_TIMEUNIT unit) const;
  KREL_RESULT setChannelVolume(int channel, float volume);
  KREL_RESULT getChannelVolume(int channel, float *out) const;
  KREL_RESULT setSpeed(float factor);
  // The song's ChannelMusic, made anew in place: flag 0x10, this song.
  // 37 for a null out-pointer.
  static KREL_RESULT getMusicChannelCallback(KREL_CODEC_STATE *state, ChannelReal **out);

  // The common read and set-position steps.
  KREL_RESULT readSong(void *buffer, uint32_t bytes, uint32_t *readOut);
  KREL_RESULT setSongPosition(uint32_t position, KREL_TIMEUNIT unit);

  // The voice update of MOD and S3M style formats (volume product over 64,
  // pan over 128, Amiga periods).
  KREL_RESULT updateVoice(MusicVirtualChannel *voice, MusicChannel *channel);

  // Period of a 1-based note for a sample of `baseRate` Hz; 0 for a note
  // outside the table or a zero rate.
  static int32_t notePeriod(int note, uint32_t baseRate);
  // Frequency of a period (linear: the XM frequency curve).
  static float periodToFrequency(int32_t period, bool linear);
  // Entry i (0-based) of the 132-entry note table.
  static int32_t noteTableEntry(int i);
  // Vibrato and tremolo waveform value (0..255) at signed position p.
  static int waveValue(int wave, int8_t position);
  // Advances a waveform position by `speed`, wrapping from above 31.
  static int8_t advanceWave(int8_t position, int speed);
  static int autoVibratoEntry(int i);

  // A note naming no valid sample plays this one: no sound, 8363 Hz,
  // volume 255, no loop.
  static MusicSample defaultSample;
  // An invalid XM instrument number plays this one: 16 default samples.
  static XMInstrument defaultInstrument;
  // A column without a voice applies its row to the dummy, which is never
  // linked nor started (one per song, as songs may run on several threads).
  MusicVirtualChannel *dummyVirtualChannel() { return &mDummy; }

  bool checkInvariants() const;

  MusicPattern *mPatterns = nullptr;
  DSPI *mTargetUnit = nullptr;
  uint8_t *mVisited = nullptr;
  int32_t mVisitedRows = 0;  // rows per order in the table
  uint8_t mOrderList[kOrders] = {};
  int32_t mChannelCount = 0;
  MusicChannel *mChannels[kMaxChannels] = {};
  int32_t mVoiceCount = 0;
  MusicVirtualChannel *mVoices = nullptr;
  ChannelPool *mPool = nullptr;
  ChannelSoftware *mPoolVoices = nullptr;
  ChannelGroupI mMusicGroup;  // head and tail: the target unit
  MusicChannelHost mHost;
  int32_t mSamplesLeftInTick = 0;
  int32_t mSamplesPerTick = 1;
  uint32_t mPcmPosition = 0;  // samples since the last reset
  uint32_t mMixCounter = 1;
  int32_t mInitialSpeed = 6;
  int32_t mInitialTempo = 125;
  uint8_t mDefaultPan[kMaxChannels] = {};
  uint8_t mDefaultVolume[kMaxChannels] = {};
  uint8_t mInitialGlobalVolume = 64;
  int32_t mOrderCount = 0;
  int32_t mPatternCount = 0;
  int32_t mPatternCount2 = 0;
  int32_t mInstrumentCount = 0;
  int32_t mSampleCount = 0;
  void *mInstruments = nullptr;
  int32_t mRestartOrder = 0;
  float mSpeedFactor = 1.0f;
  float mPanSeparation = 0.8f;
  int32_t mGlobalVolume = 64;
  uint16_t mFormatFlags = 0;
  bool mPlaying = false;
  bool mFinished = false;
  bool mLoopForever = false;
  int32_t mTick = 0;
  int32_t mSpeed = 6;
  int32_t mTempo = 125;
  int32_t mRow = 0;
  int32_t mOrder = 0;
  int32_t mPatternDelay = 0;
  int32_t mFinePatternDelay = 0;
  int32_t mNextRow = -1;
  int32_t mNextOrder = -1;
  KREL_CODEC_WAVEFORMAT mWaveFormat = {};
  MusicVirtualChannel mDummy;
  ChannelMusic mMusicChannel;
  // IT: one unit per pool voice (2 x voice count, indexed as the pool),
  // taken out of the graph at every start and stop and, when a start asks
  // for it, put in the voice's chain; null for the other formats.
  DSPI **mVoiceUnits = nullptr;
  // When set, the read pulls from this unit (under the DSP and graph
  // locks) instead of the target unit.
  DSPI *mReadUnit = nullptr;
  // Rows per pattern the visited table and the tick's row count use
  // (MOD and S3M: 64).
  int32_t rowCountAt(int order) const;
};

template <typename Song>
KREL_CODEC_DESCRIPTION_EX *MusicSong::describe(KREL_CODEC_DESCRIPTION_EX *d, const char *name, KREL_SOUND_TYPE type) {
  struct Callbacks {
    static Song *of(KREL_CODEC_STATE *state) { return static_cast<Song *>(Codec::fromState(state)); }
    static KREL_RESULT open(KREL_CODEC_STATE *state, KREL_MODE mode, KREL_SOUND_CREATE_INFO *info) {
      return of(state)->openFile(mode, info);
    }
    static KREL_RESULT close(KREL_CODEC_STATE *state) {
      Song *song = of(state);
      song->closeSong(song->mSamples, Song::kSamples);
      return KREL_OK;
    }
  };
  *d = KREL_CODEC_DESCRIPTION_EX{};
  d->name = name;
  d->open = Callbacks::open;
  d->close = Callbacks::close;
  fillSongDescription(d);
  d->type = type;
  d->size = sizeof(Song);
  d->construct = Song::construct;
  return d;
}

}  // namespace Krel

#endif
