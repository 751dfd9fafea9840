// The system object: owns the output, the mixer's graph (it is the
// DSPSystem), the channels with their free, in-use and priority lists, the
// groups, reverbs, listeners, speaker layout, plug-ins and stream thread;
// made by Krel_System_Create, freed by release (the last ends the engine's
// global state). Invariants (checkInvariants): indices unique among linked
// systems; initialised, each channel is in exactly one of the free and
// in-use lists; the priority list ascends by key; the speaker ring holds
// active speakers once each, never the low-frequency one; 0 <= listeners
// <= 5. Threads: the application's (init, close, update, creation), the
// stream thread (updateStreams), the mixer (graph lock, then DSP lock).
#ifndef KREL_SYSTEMI_H
#define KREL_SYSTEMI_H

#include "audio/src/krel_channel_software.h"
#include "audio/src/krel_channel_stream.h"
#include "audio/src/krel_channeli.h"
#include "audio/src/krel_channelreal_manual3d.h"
#include "audio/src/krel_dsp_codecpool.h"
#include "audio/src/krel_dspi.h"
#include "audio/src/krel_geometrymgr.h"
#include "audio/src/krel_linkedlist.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_profile.h"
#include "audio/src/krel_reverbi.h"
#include "audio/src/krel_speakerlevels_pool.h"
#include "audio/src/krel_thread.h"
#include "audio/src/krel_types.h"

#include <cstddef>

struct KREL_CODEC_WAVEFORMAT;

namespace Krel {

class Channel;
class Codec;
class File;
class Output;
class OutputEmulated;
class OutputSoftware;
class Sample;
class Stream;

// A listener: position, velocity and the up, forward and right vectors.
struct ListenerRecord {
  KREL_VECTOR position;
  KREL_VECTOR velocity;
  KREL_VECTOR up;
  KREL_VECTOR forward;
  KREL_VECTOR right;
  uint8_t moved;
};

// One loudspeaker of the layout. Invariant: angle in [0, 8); direction has
// y 0 and length 1 or 0.
struct SpeakerRecord {
  int32_t speaker;  // 0 front left .. 7 the second extra
  KREL_VECTOR position;
  KREL_VECTOR direction;  // x, 0, z normalised
  float angle;            // [0, 8): 1 front, 3 right, 5 back, 7 left
  uint8_t active;
  uint8_t notOpposite;
  float turnSign;
};

class SystemI : public DSPSystem,
                public ChannelHost,
                public GroupSystem,
                public SoundGroupSystem,
                public StreamVoiceHost,
                public SoftwareVoiceSystem,
                public ChannelWorld,
                public GeometrySystem,
                public ProfileSystem {
 public:
  static constexpr size_t kDefaultNonBlockStackSize = 0x10000;
  static constexpr int kMaxListeners = 5;
  static constexpr int kSpeakers = 8;
  static constexpr int kMaxChannels = 4095;
  static constexpr int kOutputTypeAuto = 0;

  SystemI();
  ~SystemI() override;

  // 36 for a null handle or one not in the system list, 37 for a null out.
  static KREL_RESULT validate(SystemI *handle, SystemI **systemOut);
  // The linked system with that index; 37 when none.
  static KREL_RESULT getInstance(int index, SystemI **systemOut);
  // What channelTable writes: the system found and its channel table.
  // Invariant once written: table.currentHandles is null or the first
  // channel's mHandle of system's array, count its channel count, stride
  // sizeof(ChannelI).
  struct ChannelLookup {
    ChannelTable table{nullptr, 0};
    SystemI *system = nullptr;
  };
  // The channel table of the linked system with that index, written into
  // the ChannelLookup `lookup` points at; null when no system has it.
  static const ChannelTable *channelTable(uint32_t systemIndex, void *lookup);
  // Closes, releases the output and unlinks and frees the system; the
  // last one ends the global state.
  KREL_RESULT release();

  int index() const { return mIndex; }
  size_t nonBlockStackSize() const { return mNonBlockStackSize; }

  // Set-up and shutdown.
  // 37 above 4095 channels, 32 when initialised; else opens the output and
  // builds the mixer, groups, channels and threads.
  KREL_RESULT init(int maxChannels, KREL_INITFLAGS flags, void *driverData);
  KREL_RESULT close(bool fromInit);
  // Registers the codecs, units and outputs that exist (once).
  KREL_RESULT setUpPlugins();
  // 32 when initialised; the output of that type (0: the platform's).
  KREL_RESULT setOutput(int type);
  KREL_RESULT getOutput(int *typeOut) const;
  Output *output() const { return mOutput; }
  // 32 when initialised; an unknown mode sets 2 and gives 80.
  KREL_RESULT setSpeakerMode(int mode);
  KREL_RESULT getSpeakerMode(int *modeOut) const;
  // 32 when initialised; 37 for a format outside 1-5, a rate outside
  // 8000-192000 or input channels outside 1-16.
  KREL_RESULT setSoftwareFormat(int rate, KREL_SOUND_FORMAT format, int maxInputChannels);
  KREL_RESULT getSoftwareFormat(int *rateOut, KREL_SOUND_FORMAT *formatOut, int *outputChannelsOut,
                                int *maxInputChannelsOut, int *resamplerOut, int *bitsOut) const;
  // 32 when initialised; 37 for a block outside 64-16384 frames or fewer
  // than 2 blocks.
  KREL_RESULT setDSPBufferSize(uint32_t blockLength, int blocks);
  KREL_RESULT getDSPBufferSize(uint32_t *blockLengthOut, int *blocksOut) const;
  bool isInitialised() const { return mInitialised != 0; }

  // Groups.
  // 37 for a null out-pointer, 79 without a master group.
  KREL_RESULT getMasterChannelGroup(ChannelGroupI **groupOut);
  KREL_RESULT createChannelGroup(const char *name, ChannelGroupI **groupOut) {
    return createChannelGroupInternal(name, groupOut, true, true);
  }
  KREL_RESULT createChannelGroupInternal(const char *name, ChannelGroupI **groupOut, bool withDSP, bool keepName);
  KREL_RESULT createSoundGroup(const char *name, SoundGroupI **groupOut);
  KREL_RESULT getMasterSoundGroup(SoundGroupI **groupOut);

  // Units.
  // 37 for a null description or out, 49 without a mixer; with clearOut
  // the out value is nulled first, else it is left alone on failure.
  KREL_RESULT createDSP(const KREL_DSP_DESCRIPTION_EX *description, DSPI **unitOut, bool clearOut = true);
  // A plain unit from the description's callbacks and settings (its name
  // through its user data): float samples, clocked by the sound-card unit.
  // 37 for a null argument, 79 without a plug-in factory, 49 without a
  // mixer.
  KREL_RESULT createDSPInternal(const KREL_DSP_DESCRIPTION_EX *description, DSPI **unitOut);
  // Every channel in use that plays the unit is stopped, and the unit
  // leaves every channel's effect chain (run when a unit is released).
  KREL_RESULT forgetDSP(DSPI *unit);
  // A released stream leaves the list of streams: while the stream thread
  // runs, once it has marked the stream stopped (it may read the stream
  // until then). Not on the stream thread.
  void unlinkStream(SoundI *stream);
  KREL_RESULT getSoundCardUnit(DSPI **unitOut) override;
  KREL_RESULT lockDSP();
  KREL_RESULT unlockDSP();
  KREL_RESULT getDSPClock(uint32_t *highOut, uint32_t *lowOut) const;
  KREL_RESULT getCPUUsage(float *dspOut, float *streamOut, float *geometryOut, float *updateOut,
                          float *totalOut) const override;

  // Listeners and 3-D settings.
  KREL_RESULT get3DNumListeners(int *countOut) const;
  KREL_RESULT getListener(int index, ListenerRecord **recordOut);
  KREL_RESULT get3DSettings(float *dopplerOut, float *distanceFactorOut, float *rolloffOut) const;

  // Reverbs. 37 for null properties, 71 for an instance above 3, 79 before
  // init. With a mixer, an instance that has no unit gets one when forced
  // or when its preset is not -1 (unless flags carry 0x1000): connected
  // under the target unit, every playing channel's send made; with
  // KREL_INIT_CHANNEL_REVERB_BUFFERS the first also makes the reverb
  // channel buffers. Then the reverb takes the properties.
  KREL_RESULT setReverbProperties(const KREL_REVERB_SETTINGS *properties, bool force = false);
  // The same for the ambient reverb (its instance 0); the properties are
  // kept as the ambient settings the 3-D blend fills up with.
  KREL_RESULT setReverbAmbientProperties(const KREL_REVERB_SETTINGS *properties, bool force = false);
  KREL_RESULT set3DReverbActive(bool active);
  KREL_RESULT get3DReverbActive(bool *activeOut) const;
  // Presence and weight of each active user reverb at the first listener
  // (through the geometry's line test): instance reverbs keep their
  // presence as their gain; while 3-D reverbs are active the ambient
  // reverb gets the weighted blend of the ambient-contribution reverbs,
  // filled up to weight 1 with the ambient settings.
  KREL_RESULT update3DReverbs();

  // The per-frame work.
  KREL_RESULT update();
  KREL_RESULT updateChannels(uint32_t elapsedMs);
  KREL_RESULT updateSoundGroups(uint32_t elapsedMs);
  KREL_RESULT updateStreams();
  static void streamThreadCallback(void *system);
  KREL_RESULT applyPendingGraphChanges(int takeDSPLock, DSPI *unit) {
    return DSPSystem::applyPendingGraphChanges(takeDSPLock, unit);
  }

  // Sounds.
  KREL_RESULT createSound(const char *nameOrData, KREL_MODE mode, KREL_SOUND_CREATE_INFO *info, SoundI **soundOut);
  KREL_RESULT createStream(const char *nameOrData, KREL_MODE mode, KREL_SOUND_CREATE_INFO *info, SoundI **soundOut) {
    return createSound(nameOrData, mode | KREL_MODE_STREAM, info, soundOut);
  }
  // The work of a blocking creation (and of a nonblocking one on its
  // worker): *soundInOut is the nonblocking sound to complete, else null.
  KREL_RESULT createSoundInternal(const char *nameOrData, KREL_MODE mode, uint32_t bufferSize,
                                  KREL_TIMEUNIT bufferSizeUnit, KREL_SOUND_CREATE_INFO *info, bool async,
                                  SoundI **soundInOut);
  KREL_RESULT createSample(KREL_MODE mode, const KREL_CODEC_WAVEFORMAT *format, Sample **sampleInOut);
  // index -1 a free channel, -2 the channel *handleInOut names when that
  // handle is current (a free one otherwise), else that one. The out value
  // is the channel's handle: kept when reused, else advanced; 0 on failure.
  KREL_RESULT playSound(int index, SoundI *sound, bool paused, uint32_t *handleInOut);
  // The same for callers inside the engine holding channels: -2 reuses
  // *channelInOut through its current handle; the out value is the played
  // channel, null on failure.
  KREL_RESULT playSound(int index, SoundI *sound, bool paused, ChannelI **channelInOut);
  KREL_RESULT findChannel(int index, SoundI *sound, ChannelI **channelInOut);
  KREL_RESULT stopSound(SoundI *sound);
  KREL_RESULT getChannel(int index, ChannelI **channelOut);
  KREL_RESULT getChannelsPlaying(int *countOut) const;
  // The device output's voices: its pool's count once initialised, else
  // what the selected output's driver offers (0 without a pool).
  KREL_RESULT getHardwareChannels(int *countOut);
  KREL_RESULT setStreamBufferSize(uint32_t size, KREL_TIMEUNIT unit);

  bool checkInvariants() const;

  // ChannelHost
  DSPSystem *dspSystem() override { return this; }
  ChannelGroupI *masterGroup() override { return mMasterGroup; }
  LinkedListNode *priorityList() override { return &mPriorityList.node; }
  LinkedListNode *freeList() override { return &mFreeList; }
  LinkedListNode *inUseList() override { return &mInUseList; }
  ChannelPool *emulatedPool() override;
  SpeakerLevelsPool *speakerLevelsPool() override { return mLevelsReady ? &mLevelsPool : nullptr; }
  int speakerMode() override { return DSPSystem::speakerMode; }
  int speakerCount() override { return DSPSystem::speakerMode == 3 ? 6 : outputChannels; }
  uint64_t mixerClock() override { return dspClock; }
  uint32_t initFlags() override { return DSPSystem::initFlags; }
  float virtualThreshold() override { return mVirtualVolume; }
  uint32_t systemIndex() override { return static_cast<uint32_t>(mIndex); }
  ChannelWorld *world() override { return this; }
  void resetUserReverbs(int channelIndex) override;
  void lockSoundList() override;
  void unlockSoundList() override;
  void lockStreams() override;
  void unlockStreams() override;

  // GroupSystem
  ChannelGroupI *getMasterChannelGroup() override { return mMasterGroup; }
  void channelGroupReleased(ChannelGroupI *group) override;

  // SoundGroupSystem
  SoundGroupI *getMasterSoundGroup() override { return mMasterSoundGroup; }
  LinkedListNode *soundGroupList() override { return &mSoundGroups; }
  SoundGroupChannel *channelInUse(int index) override;
  SoundGroupChannel *priorityChannel(int index) override;

  // ChannelWorld: the listeners and 3-D settings; occlusion from the
  // geometry manager (krel_systemi_geometry.cpp). No roll-off callback and
  // no changed-settings mark: nothing sets them.
  int listenerCount() override { return mListenerCount; }
  KREL_RESULT getListener(int index, ChannelListener *listenerOut) override;
  KREL_RESULT get3DSettings(float *dopplerScale, float *distanceFactor, float *rolloffScale) override {
    return static_cast<const SystemI *>(this)->get3DSettings(dopplerScale, distanceFactor, rolloffScale);
  }
  KREL_3D_ROLLOFFCALLBACK rolloffCallback() override { return mRolloffCallback; }
  bool settingsChanged() override { return false; }
  // Geometry added, edited or released since the last update.
  bool geometryChanged() override;
  bool hasGeometry() override;
  // 37 for a null out; no occlusion without geometry.
  KREL_RESULT lineTest(const KREL_VECTOR &from, const KREL_VECTOR &to, float *directOut, float *reverbOut) override;
  // Starts the occlusion thread on first use; a finished result not yet
  // taken stays in place.
  void queueOcclusion(int channelIndex, uint32_t handle, const KREL_VECTOR &position) override;
  bool takeOcclusion(int channelIndex, uint32_t *handleOut, float *directOut, float *reverbOut,
                     float *opennessOut) override;
  uint32_t occlusionFadeMs() override { return mGeometryFadeMs; }
  ReverbI *userReverb(int index) override { return static_cast<const SystemI *>(this)->userReverb(index); }

  // GeometrySystem: read by the manager, partly on the occlusion thread.
  int getGeometryChannelCount() override { return mChannelCount; }
  void getGeometryListenerPosition(float positionOut[3]) override;
  void getGeometryReverbPosition(float positionOut[3]) override;
  uint32_t getGeometryInitFlags() override { return DSPSystem::initFlags; }
  void stampGeometryIn() override;
  void stampGeometryOut() override;
  SystemI *getGeometryOwner() override { return this; }

  // StreamVoiceHost
  KREL_OS_CRITICALSECTION streamLock() override { return mStreamLock; }
  KREL_OS_CRITICALSECTION streamUpdateLock() override { return mStreamUpdateLock; }
  KREL_OS_CRITICALSECTION streamListLock() override { return mStreamListLock; }
  LinkedListNode *streamVoiceList() override { return &mStreamVoices; }
  LinkedListNode **streamVoiceCursor() override { return &mStreamCursor; }
  KREL_RESULT queueReposition(Stream *stream, uint32_t position, KREL_TIMEUNIT unit) override;
  // Queues the switch of a bank stream's shared decoding stream to its
  // stored sub-sound (open state 5 on it and on the bank stream).
  KREL_RESULT queueSharedSwitch(Stream *shared);

  // SoftwareVoiceSystem
  int listenerCount() const override { return mListenerCount; }
  KREL_RESULT getListener(int index, VoiceListener *listenerOut) const override;
  const SpeakerLayout *speakerLayout() const override { return &mLayout; }
  KREL_RESULT createDSPByType(int type, DSPI **unitOut) override;
  void getHRTFSettings(float *minAngleOut, float *maxAngleOut, float *frequencyOut) const override {
    *minAngleOut = mHRTFMinAngle;
    *maxAngleOut = mHRTFMaxAngle;
    *frequencyOut = mHRTFFrequency;
  }
  bool is3DReverbActive() const override { return m3DReverbActive != 0; }
  int userReverbCount() const override;
  ReverbI *userReverb(int index) const override;
  KREL_RESULT getFFTWorkArea(DSPFFT **workOut) override;

  // Decoder pools (krel_systemi_decoders.cpp): one per compressed sample
  // format, made at init for a configured count or by the first codec that
  // opens such a sample, released by close.
  // The pool of a sample format (7 IMA ADPCM, 11 MPEG, 12 CELT, 15
  // Vorbis); null for any other.
  DSPCodecPool *decoderPoolFor(KREL_SOUND_FORMAT format);
  // An idle unit of the format's pool, lent to the caller until it gives
  // it back; 25 for a format without a pool, 10 when none is idle.
  KREL_RESULT getDecoderPool(KREL_SOUND_FORMAT format, DSPCodec **unitOut) override;
  // Whether a sample kept compressed in that format could get a unit now.
  bool hasIdleDecoder(KREL_SOUND_FORMAT format);

  // ProfileSystem (krel_systemi_profile.cpp).
  DSPSystem *profileGraph() override { return this; }
  KREL_RESULT getProfileVoiceCounts(ProfileVoiceCounts *countsOut) override;
  KREL_RESULT getProfileDecoderCounts(ProfileDecoderCounts *countsOut) override;
  // The profiler on mProfilePort (0: 9264) with its DSP, CPU, channel and
  // codec modules; *createdOut says whether this call made the server.
  KREL_RESULT startProfiler(bool *createdOut);

  LinkedListNode mNode;  // in the system list; data points at the system
  int mIndex;
  size_t mNonBlockStackSize;
  uint8_t mInitialised;
  uint8_t mPluginsRegistered;
  int32_t mOutputType;
  int32_t mSecondRate;
  int32_t mSelectedDriver;
  Output *mOutput;
  OutputEmulated *mEmulated;
  OutputSoftware *mSoftware;
  uint32_t mDSPClockStamp;  // ms of the last clock advance without a mixer
  uint8_t mHasClockStamp;
  int32_t mChannelCount;
  ChannelI *mChannels;
  LinkedListNode mFreeList;
  LinkedListNode mInUseList;
  SortedLink mPriorityList;  // head key 0xFFFFFFFF
  DSPI *mTargetUnit;
  ListenerRecord mListeners[kMaxListeners];
  int32_t mListenerCount;
  float mDistanceFactor;
  float mRolloffScale;
  float mDopplerScale;
  uint32_t mWavHandle;
  uint32_t mMpegHandle;
  uint32_t mCeltHandle = 0xFFFFFFFF;
  uint32_t mPlatformOutputHandle;
  int32_t mDefaultOutputType;
  int32_t mMaxMpegDecoders;
  int32_t mMaxAdpcmDecoders;
  int32_t mMaxCeltDecoders;
  int32_t mMaxVorbisDecoders;
  // The decoder pools, each pointing back at the system. Invariant: empty
  // (count 0) unless the system is initialised with its mixer.
  DSPCodecPool mAdpcmPool;
  DSPCodecPool mMpegPool;
  DSPCodecPool mCeltPool;
  DSPCodecPool mVorbisPool;
  float mVirtualVolume;
  uint32_t mDefaultDecodeBufferMs;
  int32_t mProfilePort;
  size_t mStreamStackSize;
  TimeStamp mUpdateStamp;
  TimeStamp mStreamStamp;
  TimeStamp mGeometryStamp;
  uint32_t mLastUpdateMs;
  uint8_t mUpdatedOnce;
  int32_t mSoftwareVoices;
  uint8_t mDeviceSampleCreated;
  ChannelGroupI *mMasterGroup;
  SoundGroupI *mMasterSoundGroup;
  LinkedListNode mSoundGroups;
  SpeakerLevelsPool mLevelsPool;
  uint8_t mLevelsReady;
  uint32_t mStreamBufferSize;
  KREL_TIMEUNIT mStreamBufferUnit;
  SpeakerRecord mSpeakers[kSpeakers];
  SpeakerRecord *mSpeakerRing[kSpeakers + 1];
  SpeakerLayout mLayout;  // the ring as the voices' 3-D panning reads it
  float mHRTFMinAngle;
  float mHRTFMaxAngle;
  float mHRTFFrequency;
  uint8_t m3DReverbActive;
  DSPFFT *mFFT;
  ReverbI mGlobalReverb;
  ReverbI mAmbientReverb;
  uint8_t mReverbsReady;
  float mReverbMixLevel;  // 1.0 once an instance unit of the global reverb is made
  // The program's ambient settings, which the 3-D blend fills up with.
  KREL_REVERB_SETTINGS mAmbientProperties;
  // User (3-D) reverbs by their systemNode (data = the ReverbI), in link
  // order; each is made in the engine pool and released and freed by
  // close. Invariant: each is initialised on this system and is neither of
  // the two embedded reverbs.
  LinkedListNode mUserReverbs;
  // Reverb channel buffers (KREL_INIT_CHANNEL_REVERB_BUFFERS): one node per
  // software voice, each pointing at its slice of mReverbBufferMemory,
  // (block length x the larger channel count + 4) floats apart. Invariant:
  // all mReverbBufferCount nodes are on mReverbBufferFree or none exist.
  void *mReverbBufferMemory;
  LinkedListNode *mReverbBufferNodes;
  LinkedListNode mReverbBufferFree;
  int32_t mReverbBufferCount;
  // Stream voices to service (their stream links), with the cursor of the
  // walk in progress.
  LinkedListNode mStreamVoices;
  LinkedListNode *mStreamCursor;
  // Streams created by this system (their mStreamNode).
  LinkedListNode mStreams;
  Thread mStreamThread;
  uint8_t mStreamThreadRunning;
  KREL_OS_CRITICALSECTION mStreamLock;
  KREL_OS_CRITICALSECTION mStreamUpdateLock;
  KREL_OS_CRITICALSECTION mStreamListLock;
  KREL_OS_CRITICALSECTION mSoundDataLock;
  // The 16384-byte scratch area that container samples interleave through,
  // one use per container sample. Invariant: users > 0 exactly while the
  // address is set.
  SharedBlock mScratchBlock = {nullptr, 0};
  // The geometry manager: its objects (GeometryI::create on it), line tests
  // and the occlusion thread; released, objects first, by release. The
  // occlusion fade time in ms (0: the channels' default).
  GeometryMgr mGeometryMgr;
  uint32_t mGeometryFadeMs;
  // The program's roll-off in place of the sounds' curves (null: none).
  KREL_3D_ROLLOFFCALLBACK mRolloffCallback;

 private:
  // Queues `state`'s request for a stream on its nonblocking worker.
  KREL_RESULT queueStreamRequest(Stream *stream, KREL_OPENSTATE state, uint32_t position, KREL_TIMEUNIT unit);
  KREL_RESULT initMixer();
  // The pools with a configured count, in the order IMA ADPCM, MPEG,
  // CELT, Vorbis, their units' codecs readied.
  KREL_RESULT makeDecoderPools();
  void releaseDecoderPools();
  bool checkDecoderPoolInvariants() const;
  static KREL_RESULT prepareMpegPoolHook(DSPSystem *system);
  static KREL_RESULT prepareVorbisPoolHook(DSPSystem *system);
  static KREL_RESULT prepareAdpcmPoolHook(DSPSystem *system, int samplesPerBlock);
  // The reverb part of close: the active flag, the ambient unit, the user
  // reverbs, both reverbs, the channel buffers; the ambient settings go
  // back to the defaults.
  void closeReverbs();
  // The instance's unit, connected under the target and every playing
  // channel's send to it made.
  KREL_RESULT attachReverbUnit(ReverbI *reverb, int instance);
  KREL_RESULT makeReverbBuffers();
  KREL_RESULT applyAmbientProperties(const KREL_REVERB_SETTINGS *properties, bool force);
  bool checkReverbInvariants() const;
  void buildSpeakerRing();
  void setSpeakerPosition(int speaker, float x, float z, float seed);
  KREL_RESULT promoteVirtualChannels();
  KREL_RESULT takeVoices(SoundI *sound, DSPI *unit, ChannelReal **voices, int wanted, int *gotOut);
  KREL_RESULT openFile(const char *name, KREL_MODE mode, KREL_SOUND_CREATE_INFO *info, SoundI *asyncSound, File **fileOut);
  KREL_RESULT openCodec(File *file, KREL_MODE mode, KREL_SOUND_CREATE_INFO *info, Codec **codecOut);
  // The stream of a sound, with `subSounds` slots; for a bank (sub-sounds
  // of the codec's own) every slot holds one shared decoding stream.
  KREL_RESULT buildStream(Codec *codec, KREL_MODE mode, const KREL_CODEC_WAVEFORMAT &format, int subSounds,
                          KREL_SOUND_CREATE_INFO *info, bool userData, Stream **streamInOut);
  KREL_RESULT buildSharedStream(Stream *stream, int subSounds);
  // Sub-sound `subSound` of the codec as a sample.
  KREL_RESULT buildSample(Codec *codec, KREL_MODE mode, const KREL_CODEC_WAVEFORMAT &format,
                          KREL_SOUND_CREATE_INFO *info, int subSound, Sample **sampleInOut);
  // A bank: a parent without data of its own whose sub-sounds are samples
  // made in one block, sharing the parent's codec.
  KREL_RESULT buildBank(Codec *codec, KREL_MODE mode, const KREL_CODEC_WAVEFORMAT &first,
                        KREL_SOUND_CREATE_INFO *info, Sample **parentOut);
  // Member `index` of a bank made in its slot of the parent's block and
  // filled; the slot is set only once the member is whole (a failed one is
  // released). All members together stay within kBankExpansion times the
  // file.
  KREL_RESULT buildBankMember(Codec *codec, Sample *parent, KREL_MODE mode, KREL_SOUND_CREATE_INFO *info, int index);
  // A member a bank left out at creation, loaded from the file the parent
  // kept (SoundI::loadSubSound).
  KREL_RESULT loadBankMember(Sample *parent, int index, KREL_MODE mode, SoundI **memberOut);
};

// Ends the engine's global state once no system is left: stops the
// nonblocking threads and frees the globals lock.
KREL_RESULT globalRelease();

// Whether a name starts with one of the network schemes (http, https, mms
// followed by :// or :\\), compared without regard to ASCII case.
bool isNetworkName(const char *name);
bool isNetworkNameWide(const uint16_t *name);

// The public handle: the object's address. Each call validates it (36 for
// a null or released system) and forwards.
class System {
 public:
  KREL_RESULT release();
  KREL_RESULT init(int maxChannels, KREL_INITFLAGS flags, void *driverData);
  KREL_RESULT update();
  KREL_RESULT setOutput(int type);
  KREL_RESULT setSpeakerMode(int mode);
  KREL_RESULT getSoftwareFormat(int *rateOut, KREL_SOUND_FORMAT *formatOut, int *outputChannelsOut,
                                int *maxInputChannelsOut, int *resamplerOut, int *bitsOut);
  KREL_RESULT createSound(const char *nameOrData, KREL_MODE mode, KREL_SOUND_CREATE_INFO *info, SoundI **soundOut);
  KREL_RESULT createStream(const char *nameOrData, KREL_MODE mode, KREL_SOUND_CREATE_INFO *info, SoundI **soundOut);
  // *channelOut's value is the played channel's handle (see Channel).
  KREL_RESULT playSound(int index, SoundI *sound, bool paused, Channel **channelOut);
  KREL_RESULT getMasterChannelGroup(ChannelGroupI **groupOut);
  KREL_RESULT createChannelGroup(const char *name, ChannelGroupI **groupOut);
  KREL_RESULT createSoundGroup(const char *name, SoundGroupI **groupOut);
  KREL_RESULT getDSPClock(uint32_t *highOut, uint32_t *lowOut);

 private:
  SystemI *self() { return reinterpret_cast<SystemI *>(this); }
};

}  // namespace Krel

#endif
