// "Krel MIDI Codec": a Standard MIDI File read into track slots, the
// update timing, the track events played against 16 MIDI channel records
// (the sequencer core: notes and tempo changes go to a listener), and the
// codec (CodecMIDI), whose voices play the regions of a shared DLS
// collection on software voices feeding the codec's own target unit.
#ifndef KREL_CODEC_MIDI_H
#define KREL_CODEC_MIDI_H

#include "audio/src/krel_channelgroupi.h"
#include "audio/src/krel_channeli.h"
#include "audio/src/krel_codec.h"
#include "audio/src/krel_linkedlist.h"
#include "audio/src/krel_music_song.h"
#include "audio/src/krel_types.h"

#include <cstdint>

namespace Krel {

class ChannelPool;
class ChannelSoftware;
class CodecDLS;
class DSPI;
class SoundI;

// Invariants: msPerTick > 0, samplesPerTick > 0, samplesPerUpdate >= the
// minimum asked for, ticksPerUpdate = samplesPerUpdate / samplesPerTick.
struct MIDITiming {
  double msPerTick;
  double samplesPerTick;
  uint32_t samplesPerUpdate;
  double ticksPerUpdate;
  double msPerUpdate;
};

// 25 for a division, tempo, speed or rate of 0 (or a negative speed).
KREL_RESULT computeMIDITiming(uint32_t tempo, float speed, uint32_t division, uint32_t rate,
                              uint32_t minSamplesPerUpdate, MIDITiming *out);

// A pitch bend (-8192..8191) with a bend range (semitones << 8 | second byte).
double midiBendCents(int bend, uint32_t range);

// Invariants: readPos <= size; data is null only when size is 0; a slot
// without data is ended at reset.
struct MIDITrack {
  uint8_t *data;
  uint32_t size;
  uint32_t readPos;
  uint32_t index;
  double nextEventTime;  // ticks
  bool pendingDelta;
  bool ended;
  uint8_t port;
  uint8_t runningStatus;
};

// Invariants: number i + 1 in slot i; bend in -8192..8191; the feeding
// track, when set, is one of the sequence's slots.
struct MIDIChannel {
  int number;
  const MIDITrack *track;  // last track to feed it; set = in use
  uint32_t bank;
  uint8_t program;
  uint16_t parameter;  // registered parameter number, 0xFFFF = none
  uint32_t bendRange;
  int bend;
  bool sustain;
  uint8_t modulation;
  uint8_t volume;
  uint8_t pan;
  uint8_t expression;
  uint8_t channelPressure;
  uint8_t keyPressureKey;
  uint8_t keyPressureValue;
  uint8_t noteOnVelocity;
  uint8_t noteOffVelocity;
  float musicVolume;
};

// Envelope time of an articulation sum (log2 seconds << 16 x 1200), in ms,
// through the 128-entry table; 0x80000000 is 0 ms.
double midiEnvelopeTime(int64_t sum);
// The amplitude of a level in dB (-96..0) through the 193-entry half-dB
// table (levels below -86 dB are silent).
double midiDecibelAmplitude(double dB);

struct MIDIEnvelopeSegment {
  double duration;  // ms
  double start;
  double end;
};

// A voice's volume (EG1, levels in dB, attack a linear ramp from -96) or
// pitch envelope (EG2, levels fractions). Stages: 0 attack, 1 decay,
// 2 release, 3 done. Invariants: stage 0..3; time >= 0; durations >= 0.
struct MIDIEnvelope {
  bool active;
  int stage;
  double time;  // ms in the stage
  double sustain;
  MIDIEnvelopeSegment segments[3];  // attack, decay, release
  bool decibels;  // EG1

  static MIDIEnvelope volume();
  static MIDIEnvelope pitch();
  // The stage's line at the time: its start level at a duration of 0, its
  // end level once the duration is over. Decay is raised to the sustain.
  double level() const;
  // A released note with the pedal up leaves attack or decay for release
  // at the time the release line reaches the current level.
  void release();
  // Moves through finished stages; a held note stays at the end of decay
  // (EG2 only with a sustain above 0). False once past release.
  bool advance(bool held);
  bool checkInvariants() const;
};

// A note's pitch in cents before the wave's own rate: vibrato, fine tune,
// key, pitch envelope and bend, less the region's unity note.
double midiNoteCents(double vibrato, double fineTune, int key, double eg2Term, int bend, uint32_t bendRange,
                     int unityNote);
// The volume envelope's amplitude: the attack ramp linear, decay and
// release through the decibel table.
double midiEnvelopeAmplitude(const MIDIEnvelope &eg1);
// A voice's volume: amplitude x tremolo x the squares of velocity, channel
// volume and expression over 127^2, x the region gain.
double midiVoiceVolume(double amplitude, double tremolo, int velocity, int volume, int expression, double gain);
// The region gain of a DLS attenuation in 1/65536 centibel.
double midiRegionGain(int32_t attenuation);

struct DLSArticulation;

// What a note's articulation reads of the note and its channel.
struct MIDIArticulationInput {
  int velocity;
  int key;
  int modulation;
  int volume;
  int pan;
  int expression;
};

// Articulation sources as mask bits.
enum : uint32_t {
  kMIDISourceNone = 0x1,
  kMIDISourceLFO = 0x2,
  kMIDISourceVelocity = 0x4,
  kMIDISourceKey = 0x8,
  kMIDISourceEG1 = 0x10,
  kMIDISourceEG2 = 0x20,
  kMIDISourcePitchWheel = 0x40,
  kMIDISourceModulation = 0x80,
  kMIDISourceVolume = 0x100,
  kMIDISourcePan = 0x200,
  kMIDISourceExpression = 0x400,
  kMIDISourceStatic = 0x7CD,  // none, velocity, key, pitch wheel, controllers
};

// The connections to destination whose source the mask allows (sources
// the mask has no bit for always count); 37 when none.
KREL_RESULT midiArticulationSum(const DLSArticulation *articulation, uint32_t mask, uint16_t destination,
                                const MIDIArticulationInput &input, int64_t *out);

// A voice's LFO and envelopes from its articulation.
struct MIDIVoiceShape {
  double lfoDelay;  // ms
  double lfoFrequency;  // Hz
  double lfoGainDepth;
  double lfoPitchDepth;  // cents
  double eg2Depth;  // cents
  MIDIEnvelope eg1;
  MIDIEnvelope eg2;  // active when the articulation has a depth for it

  static constexpr double kMinRelease = 50.0;  // ms, EG1
  static MIDIVoiceShape of(const DLSArticulation *articulation, const MIDIArticulationInput &input);
};

class MIDISequenceListener {
 public:
  virtual ~MIDISequenceListener() = default;
  // Velocity 0 is a release, as a note off.
  virtual void noteOn(MIDIChannel &channel, int key, int velocity) = 0;
  virtual void noteOff(MIDIChannel &channel, int key) = 0;
  virtual void tempoChanged(uint32_t tempo) = 0;
  // A text meta event: name as the tag is named, the event's bytes.
  virtual void textEvent(const char *name, const uint8_t *text, uint32_t length) = 0;
};

class MIDISequence {
 public:
  static constexpr int kChannels = 16;
  static constexpr int kDrumChannel = 10;
  static constexpr uint32_t kHeaderBytes = 14;

  MIDISequence() { reset(true); }
  ~MIDISequence() { release(); }
  // Reads the header and every "MTrk" chunk into the N + 1 track slots
  // (further ones skipped). 25 when not "MThd" or the division is 0; 43.
  // A refused file leaves no tracks.
  KREL_RESULT load(const uint8_t *file, uint32_t size);
  void release();
  void reset(bool full);
  // Runs every track's events due at or before position (ticks).
  void processTracks(double position);
  int channelsInUse() const;
  // True when every track has ended.
  bool finished() const;
  bool checkInvariants() const;

  const CodecDLS *mDLS = nullptr;  // instrument checks of bank and program
  MIDISequenceListener *mListener = nullptr;
  bool mScan = false;  // text events reported only while scanning
  MIDITrack *mTracks = nullptr;
  uint32_t mTrackSlots = 0;
  uint16_t mFormat = 0;
  uint16_t mDivision = 0;
  MIDIChannel mChannels[kChannels] = {};
  uint8_t mSequenceNumber[4] = {};
  uint8_t mSMPTE[5] = {};
  uint8_t mTimeSignature[4] = {};
  uint8_t mKeySignature[2] = {};

 private:
  void processTrack(MIDITrack &track, double position);
  bool decodeEvent(MIDITrack &track);
  bool metaEvent(MIDITrack &track);
  void channelEvent(MIDITrack &track, uint8_t status, uint8_t first, uint8_t second);
  void controller(MIDIChannel &channel, uint8_t number, uint8_t value);
  bool hasInstrument(uint32_t bank, uint32_t program) const;
};

// One sounding note. Invariants: active exactly while linked into its MIDI
// channel's voice list (else in the codec's free list with note -1); an
// active voice's channel is one of the codec's 16.
struct MIDIVoice {
  LinkedListNode link;  // data = this
  ChannelI channel;
  bool active;
  bool released;  // note off seen
  int note;       // -1: none (released by a note off)
  MIDIChannel *midiChannel;
  SoundI *sound;  // the region's wave
  int key;
  int unityNote;
  double fineTune;  // cents
  int velocity;
  int keyGroup;
  double gain;  // of the region's attenuation
  const DLSArticulation *articulation;
  MIDIVoiceShape shape;
  double elapsed;  // ms since the note began
};

// A DLS collection shared by every MIDI sound of a system that names it.
// Invariant: users >= 1 while listed.
struct MIDISharedDLS {
  MIDISharedDLS *next;
  char name[256];
  DSPSystem *system;
  SoundI *sound;
  int users;
};

// Invariants (checkInvariants): the sequence's; once open 1 <= voices,
// every voice is either active in exactly one channel list or free; the
// samples left in the update <= samples per update; the timing's.
class CodecMIDI : public Codec, public MIDISequenceListener {
 public:
  static constexpr int kDefaultPolyphony = 32;
  static constexpr uint32_t kDefaultMinSamplesPerUpdate = 512;
  static constexpr uint32_t kDefaultTempo = 500000;
  // The length scan advances in steps of this many ticks.
  static constexpr int kScanTicks = 10;
  // Track slots the length scan visits at most: a song of many slots and
  // events ends its scan there (20 tracks with an event every 10 ticks for
  // 200000 steps, an hour and more at 120 beats a minute and division 96,
  // still scan whole).
  static constexpr uint64_t kScanSlotVisits = 1ull << 22;

  static KREL_CODEC_DESCRIPTION_EX *getDescription();
  static Codec *construct(void *storage);
  // Collections the shared list holds, and the users of one (0 when not
  // listed), for the tests.
  static int sharedDLSCount();
  static int sharedDLSUsers(const char *name);

  KREL_RESULT openFile(KREL_MODE mode, KREL_SOUND_CREATE_INFO *info);
  void closeFile();
  KREL_RESULT readSong(void *buffer, uint32_t bytes, uint32_t *readOut);
  KREL_RESULT seek(uint32_t position);
  // One step of the song: the tracks' events due, then every voice.
  void update();
  void resetSong(bool full);
  KREL_RESULT setSpeed(float speed);
  // The index-th channel in use (in channel order), or null.
  MIDIChannel *channelInUse(int index);
  int activeVoices() const;
  bool checkInvariants() const;

  // MIDISequenceListener
  void noteOn(MIDIChannel &channel, int key, int velocity) override;
  void noteOff(MIDIChannel &channel, int key) override;
  void tempoChanged(uint32_t tempo) override;
  void textEvent(const char *name, const uint8_t *text, uint32_t length) override;

  MIDISequence mSequence;
  ChannelGroupI mGroup;  // head and tail: the target unit
  MusicChannelHost mHost;  // without a song: the codec and its group
  DSPI *mTargetUnit = nullptr;
  ChannelPool *mPool = nullptr;
  ChannelSoftware *mPoolVoices = nullptr;
  MIDIVoice *mVoices = nullptr;
  int mVoiceCount = 0;
  LinkedListNode mFreeVoices;
  LinkedListNode mChannelVoices[MIDISequence::kChannels];
  uint32_t mTempo = kDefaultTempo;
  float mSpeed = 1.0f;
  uint32_t mMinSamplesPerUpdate = kDefaultMinSamplesPerUpdate;
  MIDITiming mTiming = {};
  double mPositionTicks = 0.0;
  uint32_t mPositionSamples = 0;
  uint32_t mSamplesLeft = 0;
  uint32_t mMixCounter = 1;
  bool mScanning = false;
  double mScannedMs = 0.0;
  MIDISharedDLS *mSharedDLS = nullptr;
  SoundI *mDLSSound = nullptr;
  CodecDLS *mDLS = nullptr;
  // During open only: one flag per wave of the collection, set by the
  // length scan for each wave a note plays.
  uint8_t *mUsedWaves = nullptr;
  uint32_t mUsedWaveCount = 0;
  KREL_CODEC_WAVEFORMAT mWaveFormat = {};

 private:
  KREL_RESULT retime();
  KREL_RESULT openDLS(const char *name);
  void releaseDLS();
  KREL_RESULT startVoice(MIDIVoice &voice);
  void updateVoice(MIDIVoice &voice);
  bool updateVolume(MIDIVoice &voice);
  void updatePitch(MIDIVoice &voice);
  void endVoice(MIDIVoice &voice);
  MIDIVoice *firstPlaying(MIDIChannel &channel, int key);
  MIDIVoice *stealVoice();
  void scanLength();
  // Loads the collection's waves the scan flagged that are not loaded yet.
  KREL_RESULT loadUsedWaves();
};

}  // namespace Krel

#endif
