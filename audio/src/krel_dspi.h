// DSP units and the graph they form. Every unit (DSPI and the classes
// derived from it) has input connections (units it pulls) and output
// connections (units pulling it). Once per mix block the output executes a
// DSPTarget, which pulls its inputs recursively: each DSPFilter mixes its
// active inputs through their connections into one buffer and runs its
// read callback over it. Edits from other threads are queued as
// DSPGraphRequests and applied by the system between mixes.
// Ownership: the system (DSPSystem) owns the request nodes, the per-depth
// shared buffers, the temporary buffer and the pools; a unit owns its
// private buffer (only while it has two or more outputs) and its history
// ring. Invariants (checkInvariants): the counts equal the list lengths;
// every connection in a unit's inputs names it as output and sits in its
// input's outputs; a unit in a tree has depth 0-127 and writes its private
// buffer iff it has one, else the shared buffer of its depth; a private
// buffer from the spare list is its node's data.
// Threads: lists and counts change under the graph lock (and the DSP lock
// while a mix may run); the mixer reads the graph under the DSP lock.
#ifndef KREL_DSPI_H
#define KREL_DSPI_H

#include "audio/src/krel_dsp_connectionpool.h"
#include "audio/src/krel_dsp_description.h"
#include "audio/src/krel_historybuffer_pool.h"
#include "audio/src/krel_os_misc.h"
#include "audio/src/krel_timestamp.h"

struct KREL_REVERB_SETTINGS;

namespace Krel {

class DSPI;
class DSPTarget;
class PluginFactory;
class ReverbI;
class SoundI;

enum : uint32_t {
  KREL_DSP_FLAG_ACTIVE = 0x002,
  KREL_DSP_FLAG_BYPASS = 0x004,
  KREL_DSP_FLAG_FINISHED = 0x008,
  KREL_DSP_FLAG_IDLE = 0x010,
  KREL_DSP_FLAG_INSERTED = 0x020,
  KREL_DSP_FLAG_DISCONNECT_PENDING = 0x100,
};

// Kinds of queued graph edits.
enum : int {
  KREL_DSP_REQUEST_ADDINPUT = 0,
  KREL_DSP_REQUEST_ADDINPUT_CHECKED = 1,
  KREL_DSP_REQUEST_DISCONNECTFROM = 2,
  KREL_DSP_REQUEST_DISCONNECTALL_INPUTS = 3,
  KREL_DSP_REQUEST_DISCONNECTALL_OUTPUTS = 4,
  KREL_DSP_REQUEST_DISCONNECTALL = 5,
  KREL_DSP_REQUEST_INSERTINPUT = 6,
  KREL_DSP_REQUEST_INSERTINPUT_BELOW = 7,
  KREL_DSP_REQUEST_UPDATE = 8,
  KREL_DSP_REQUEST_INSERTAFTER = 9,
  KREL_DSP_REQUEST_RELEASE = 10,
};

// Graph-error notifications.
enum : int { KREL_DSP_GRAPH_ERROR_LOOP = 4, KREL_DSP_GRAPH_ERROR_DEPTH = 5 };

struct DSPGraphRequest {
  LinkedListNode node;  // data = the request
  DSPI *target;
  DSPI *other;
  DSPConnectionI *connection;
  int kind;
  int value;
};

typedef void (*KREL_DSP_GRAPHERRORCALLBACK)(DSPSystem *system, int kind, DSPI *unit, DSPI *other);

// The system's optional post-processing of the sound-card unit's mix.
class DSPPostProcessor {
 public:
  virtual ~DSPPostProcessor() = default;
  // Turns `frames` frames of the mixed float block (the output's channel
  // count, interleaved) into `destination`, a separate buffer of the same
  // shape.
  virtual void process(const float *mix, float *destination, uint32_t frames) = 0;
};

// The shape of a graph host (DSPSystem::initGraph): block and channel
// layout, the sound-card unit's output format, pool sizes, spare private
// buffers linked into the spare list, profiling, and the settings the
// voice units read.
struct DSPGraphSettings {
  uint32_t blockLength = 256;
  int outputChannels = 2;
  int maxInputChannels = 6;
  int speakerMode = 2;
  KREL_SOUND_FORMAT outputFormat = KREL_SOUND_FORMAT_PCM16;
  int connectionCount = 512;
  int historyCount = 4;
  int spareBuffers = 0;
  bool profiling = false;
  int outputRate = 24000;
  int resamplerMethod = 1;
};

// What a mixing caller adds to DSPSystem::mixBlock.
class DSPMixHooks {
 public:
  virtual ~DSPMixHooks() = default;
  // The result of applying the pending requests, before the locks.
  virtual void editsApplied(KREL_RESULT) {}
  // Once under both locks, before the first read.
  virtual void locked() {}
  // Writes `frames` frames in place of a graph read and returns true, or
  // returns false to let the graph read.
  virtual bool replaceRead(uint8_t *, uint32_t) { return false; }
};

// What units use of their system: its settings, locks, request lists,
// buffers and pools. The system fills the settings, creates the locks,
// links `requestCount` nodes into the free list, inits the spare-buffer
// list (optionally linking spare buffers into it) and the pools; the graph
// operations below do the rest.
struct DSPSystem {
  static constexpr int kMaxDepth = 128;
  static constexpr uint32_t kFlagProfiling = 0x20;

  uint32_t blockLength;  // frames per mix
  int outputChannels;
  int maxInputChannels;
  int speakerMode;
  uint32_t flags;
  KREL_OS_CRITICALSECTION graphLock;
  KREL_OS_CRITICALSECTION dspLock;
  KREL_OS_CRITICALSECTION publicDspLock;
  LinkedListNode pendingRequests;
  LinkedListNode freeRequests;
  void *sharedRaw[kMaxDepth];  // per depth, allocated on demand
  void *tempRaw;
  // Spare private buffers, guarded by the graph lock: each node's data is
  // a raw buffer of bufferFloats() x 4 + 16 bytes owned by the system. A
  // node taken by a unit is off the list and named by its spareBufferNode.
  LinkedListNode spareBuffers;
  DSPConnectionPool connectionPool;
  HistoryBufferPool historyPool;
  DSPTarget *soundCard;
  uint32_t mixTick;  // the next graph read's tick; 1 after initGraph (units start at 0)
  int applying;
  KREL_DSP_GRAPHERRORCALLBACK graphError;
  DSPPostProcessor *postProcessor;  // or null; applied at the sound-card unit

  // Settings and state of the system object that outputs, codecs, files and
  // the voice units read without a lock (the system fills them).
  int outputRate;                  // Hz; 24000 until an output opens
  KREL_SOUND_FORMAT outputFormat;  // 1-5
  uint32_t blockCount;             // blocks of an output ring
  int resamplerMethod;             // 0 none, 1 linear, 2 cubic, 3 spline; others act as 1
  uint32_t initFlags;
  size_t threadStackSize;          // of mixer threads; 0 for the platform default
  uint32_t fileBlockSize;          // bytes per file fill; 2048 by default
  KREL_OS_THREADID ownThread;      // the system's own thread (disk reads elsewhere take the disk lock)
  uint64_t dspClock;               // frames mixed; during a mix, the clock of the block's first frame
  uint32_t lastMixTime;            // engine clock (ms) after the last mix
  int mixingNow;                   // set while the graph is read
  // The mixer's CPU time: the outputs that mix on their own thread stamp it
  // in and out (95) around each mix pass; the system reports its share.
  TimeStamp dspStamp = {};
  // File-system observers (open, close, read, seek), called when set.
  KREL_FILE_OPENCALLBACK fileOpenObserver;
  KREL_FILE_CLOSECALLBACK fileCloseObserver;
  KREL_FILE_READCALLBACK fileReadObserver;
  KREL_FILE_SEEKCALLBACK fileSeekObserver;
  // System-wide user file callbacks (a user file without its own uses them).
  KREL_FILE_OPENCALLBACK userOpen;
  KREL_FILE_CLOSECALLBACK userClose;
  KREL_FILE_READCALLBACK userRead;
  KREL_FILE_SEEKCALLBACK userSeek;
  KREL_FILE_ASYNCREADCALLBACK userAsyncRead;
  KREL_FILE_ASYNCCANCELCALLBACK userAsyncCancel;
  // Makes the IMA ADPCM DSP codec pool when it has no units yet (kind 2,
  // `samplesPerBlock`, the configured count or 32) and prepares its units'
  // WAV codecs; called by every compressed IMA ADPCM open, so that a unit
  // whose PCM buffer is below samplesPerBlock x 4 bytes gets a larger one
  // (or the open is refused) before it decodes such a sound. Null until the
  // DSP codec pools exist, and then such a sound cannot be opened (25).
  KREL_RESULT (*prepareAdpcmPool)(DSPSystem *system, int samplesPerBlock);
  // Makes the MPEG DSP codec pool when it has no units yet (kind 1, 1152
  // samples, the configured count or 32); called by every compressed MPEG
  // open. Null until the DSP codec pools exist, and then such a sound
  // cannot be opened (25).
  KREL_RESULT (*prepareMpegPool)(DSPSystem *system) = nullptr;
  // Makes the Vorbis DSP codec pool when it has no units yet (kind 5, 1024
  // samples, the configured count or 32); called by every compressed
  // Vorbis bank open. Null until the DSP codec pools exist, and then such a
  // bank cannot be opened (25).
  KREL_RESULT (*prepareVorbisPool)(DSPSystem *system) = nullptr;
  // The output's sample channel limit for `mode` and `format`; 1 when the
  // output has none. Null in a bare graph host.
  int (*sampleChannelLimit)(DSPSystem *system, KREL_MODE mode, KREL_SOUND_FORMAT format) = nullptr;
  // Stops every channel that plays the sound (the system object's; null
  // in a bare graph host): a sound's release runs it before it frees
  // anything a voice reads.
  KREL_RESULT (*stopSoundChannels)(DSPSystem *system, SoundI *sound) = nullptr;
  // Queues the switch of a nonblocking bank stream's shared decoding
  // stream to its stored sub-sound on the nonblocking worker (the system
  // object's; null in a bare graph host).
  KREL_RESULT (*queueSubSoundSwitch)(DSPSystem *system, SoundI *stream) = nullptr;
  // Makes and fills member `index` of a bank sample that lacks it (the
  // system object's; null in a bare graph host).
  KREL_RESULT (*loadSubSoundHook)(DSPSystem *system, SoundI *parent, int index, KREL_MODE mode,
                                SoundI **memberOut) = nullptr;
  // Takes (enter 1) or lets go of (0) the system's stream update lock, so
  // that a stream's sub-sound change waits out a running stream update
  // (null in a bare graph host).
  void (*lockStreamUpdates)(DSPSystem *system, int enter) = nullptr;
  // Stops the channels that play the unit and takes it out of their effect
  // chains (the system object's; null in a bare graph host): a unit's
  // release runs it first.
  KREL_RESULT (*forgetUnit)(DSPSystem *system, DSPI *unit) = nullptr;
  // Takes a released stream out of the stream service once the service is
  // done with it (the system object's; null in a bare graph host).
  void (*leaveStreamService)(DSPSystem *system, SoundI *stream) = nullptr;
  // The system object's sound data lock (null in a bare graph host): a
  // container sample holds it from its lock to its unlock.
  KREL_OS_CRITICALSECTION soundDataLock = nullptr;
  // What the reverb objects read of their system: the registered unit
  // descriptions (type 17 makes their units), the channel count of their
  // channel tables, the reverb switch, the two embedded reverbs (main and
  // 3-D blend), the output's reverb hook and the 3-D blend's refresh, run
  // when a reverb object is released (each null when absent).
  PluginFactory *pluginFactory = nullptr;
  int reverbChannels = 0;
  int reverbSwitch = 0;
  ReverbI *mainReverb = nullptr;
  ReverbI *reverb3D = nullptr;
  void (*outputReverbHook)(DSPSystem *system, const KREL_REVERB_SETTINGS *settings) = nullptr;
  void (*update3DReverbs)(DSPSystem *system) = nullptr;

  // The graph host's own storage (initGraph): the request nodes and the
  // number of spare buffers it made.
  DSPGraphRequest *requestNodes;
  int spareTotal;

  static constexpr int kRequestNodes = 512;

  // The graph host, for a system object or a tool without one: fills the
  // settings, makes the locks, kRequestNodes request nodes, the buffers,
  // the spare buffers, the pools and the active sound-card unit
  // ("Krel SoundCard Unit"). On a failure closeGraph undoes what was made.
  KREL_RESULT initGraph(const DSPGraphSettings &settings);
  // Applies what is queued, releases the sound-card unit and everything
  // initGraph made; units made by the caller are released first (every
  // spare buffer back on its list).
  void closeGraph();
  // A unit from a record: DSPFilter (implementation 0), DSPTarget (7) or
  // DSPWaveTable (8), its create callback run; 37 for other implementations.
  KREL_RESULT createUnit(const KREL_DSP_DESCRIPTION_EX *description, DSPI **unitOut);
  // Releases a unit now and frees it.
  void freeUnit(DSPI *unit);
  // One mix: applies the pending requests, then under the public and mixer
  // DSP locks executes the sound-card unit into destination until `frames`
  // frames of `frameBytes` bytes are written, passing *tick to every read
  // and counting it up after it; the DSP clock advances by each read's
  // frames. `hooks` (or null) sees the edits' result and the locked mix and
  // may write a read's frames in place of the graph. Stops at a failed or
  // empty read and returns its result.
  KREL_RESULT mixBlock(void *destination, uint32_t frames, uint32_t frameBytes, uint32_t *tick, DSPMixHooks *hooks);
  // The same with the system's own tick and no hooks.
  KREL_RESULT mixBlock(void *destination, uint32_t frames);
  // Speaker modes whose mix is two channels (2, 7, 8, 9, 1000); the others
  // mix outputChannels.
  static bool isStereoMode(int speakerMode) {
    return speakerMode == 2 || speakerMode == 7 || speakerMode == 8 || speakerMode == 9 || speakerMode == 1000;
  }
  // Buffers on the spare list now.
  int spareCount() const;

  // Floats in one mix buffer: blockLength x max(output, max input channels).
  uint32_t bufferFloats() const;
  // The 16-byte aligned shared buffer of a depth, made when missing (null
  // when memory runs out or the depth is outside 0-127).
  float *sharedBuffer(int depth);
  float *tempBuffer();
  // Makes the temporary buffer; 43 without memory.
  KREL_RESULT initBuffers();
  // Frees the shared and temporary buffers.
  void closeBuffers();
  // Under the graph lock (and the DSP lock with takeDSPLock 1) applies the
  // queued requests in order and returns their nodes; stops at a 43. With a
  // unit that no pending request concerns, applies nothing. A call made
  // while one applies returns 0.
  KREL_RESULT applyPendingGraphChanges(int takeDSPLock, DSPI *unit);
  // Appends a request (recycling the pending ones when no node is free).
  KREL_RESULT queueRequest(DSPI *target, DSPI *other, DSPConnectionI *connection, int kind, int value);
  void notifyGraphError(int kind, DSPI *unit, DSPI *other);
};

class DSPI {
 public:
  static constexpr uint32_t kHistoryFrames = 16384;

  DSPI();
  virtual ~DSPI() = default;

  // Krel DSP unit - virtual operations
  // Returns the object's memory to the engine pool.
  virtual void destroy();
  // *outBuffer: the unit's output for this pass (or null), *outChannels
  // its channel count; *length is clamped to the block length.
  virtual KREL_RESULT read(float **outBuffer, int *outChannels, uint32_t *length, int speakerMode, int channels,
                           uint32_t tick);
  virtual KREL_RESULT execute(void *destination, uint32_t *length, int speakerMode, int channels, uint32_t tick);
  virtual KREL_RESULT initFromDescription(const KREL_DSP_DESCRIPTION_EX *description);
  virtual KREL_RESULT setPosition(uint32_t position, int recursive);
  virtual KREL_RESULT reserved();
  // deferred 0: applies the requests about the unit and releases it now,
  // its memory kept by its owner; 1: queues a release that frees it.
  virtual KREL_RESULT release(int deferred);
  virtual KREL_RESULT releaseHistory();
  // Adds the unit's size and a private buffer not from the spare list
  // under the DSP category (0x4000), then the record's getMemoryUsed callback's result.
  virtual KREL_RESULT countMemory(MemoryTracker *tracker);
  // With a tracker: counted once until a pass with null clears the mark.
  virtual KREL_RESULT getMemoryUsed(MemoryTracker *tracker);

  // Krel DSP unit - graph edits (queued)
  KREL_RESULT getSystem(DSPSystem **systemOut) const;
  KREL_RESULT addInput(DSPI *input, DSPConnectionI **connectionOut);
  KREL_RESULT addInput(DSPI *input, int checkLoop, const DSPConnectionI *levelSource,
                       DSPConnectionI **connectionOut);
  KREL_RESULT disconnectFrom(DSPI *input, DSPConnectionI *connection);
  KREL_RESULT disconnectAll(int inputs, int outputs);
  KREL_RESULT insertInput(DSPI *unit, int index, int belowBlock, DSPConnectionI **connectionOut);
  KREL_RESULT remove();

  // Krel DSP unit - graph edits (now; lock 1 takes the graph and DSP locks)
  KREL_RESULT addInputNow(DSPI *input, int checkLoop, DSPConnectionI *connection, int lock,
                          DSPConnectionI **connectionOut = nullptr);
  KREL_RESULT disconnectNow(DSPI *input, DSPConnectionI *connection, int lock);
  KREL_RESULT disconnectAllNow(int inputs, int outputs, int lock);
  KREL_RESULT insertInputNow(DSPI *unit, int index, int belowBlock, DSPConnectionI *connection, int lock);
  KREL_RESULT insertAfterNow(DSPI *unit, int index, int lock);
  KREL_RESULT remove(int lock);
  KREL_RESULT releaseNow(int freeMemory, int lock);

  // Krel DSP unit - queries
  KREL_RESULT getInput(int index, DSPI **unitOut, DSPConnectionI **connectionOut, int lock);
  KREL_RESULT getOutput(int index, DSPI **unitOut, DSPConnectionI **connectionOut, int lock);
  KREL_RESULT getInputCount(int *countOut, int lock);
  KREL_RESULT getOutputCount(int *countOut, int lock);
  // 0 when `unit` is this unit or reachable through inputs, else 37.
  KREL_RESULT isReachable(const DSPI *unit, int lock) const;
  KREL_RESULT assignDepth(int depth);
  void setMixTickRecursive(uint32_t tick);

  // Krel DSP unit - callbacks and settings
  KREL_RESULT reset();
  KREL_RESULT setParameter(int index, float value);
  // The text is copied up to 16 characters and always terminated within
  // textLength (nothing written for a length of 0).
  KREL_RESULT getParameter(int index, float *valueOut, char *textOut, int textLength);
  KREL_RESULT getParameterCount(int *countOut) const;
  KREL_RESULT getParameterInfo(int index, char *nameOut, char *labelOut, char *descriptionOut,
                               int descriptionLength, float *minOut, float *maxOut) const;
  KREL_RESULT showDialog(void *window, int show);
  KREL_RESULT getInfo(char *nameOut, uint32_t *versionOut, int *channelsOut, int *dialogInfo1Out,
                      int *dialogInfo2Out) const;
  KREL_RESULT getType(int *typeOut) const;
  KREL_RESULT setDefaults(float frequency, float volume, float pan, int priority);
  KREL_RESULT getDefaults(float *frequencyOut, float *volumeOut, float *panOut, int *priorityOut) const;
  KREL_RESULT setUserData(void *data);
  KREL_RESULT setTargetRate(int rate);
  KREL_RESULT getTargetRate(int *rateOut) const;
  void setActive(bool active);
  void setBypass(bool bypass);
  bool isTarget() const { return mDescription.unitKind == KREL_DSP_IMPL_TARGET; }
  bool isResamplerVariant() const { return mDescription.unitKind == KREL_DSP_IMPL_RESAMPLER; }
  // The packed 5-bit peak level of channel i (profiling only).
  int meterLevel(int channel) const;
  virtual bool checkInvariants() const;
  // True when the request names this unit or a unit it is connected to
  // names it as target.
  bool concerns(const DSPGraphRequest *request) const;

  LinkedListNode mSystemNode;
  int mSystemNodeSort;
  DSPSystem *mSystem;
  KREL_DSP_STATE mState;
  // Counted-once mark of units other than filters; a filter's stays 0.
  uint8_t mCountedMark;
  LinkedListNode mInputs;
  LinkedListNode mOutputs;
  int mInputCount;
  int mOutputCount;
  LinkedListNode *mSpareBufferNode;  // spare-list node mPrivateRaw came from, or null
  void *mPrivateRaw;
  int mTargetRate;
  int16_t mDepth;
  uint16_t mCpuTime;         // microseconds of the last block, inputs excluded (profiling)
  uint16_t mCpuTimeRunning;  // the same, accumulating during the current block
  uint8_t mMeterLevels[10];
  int16_t mMeterChannels;
  KREL_DSP_DESCRIPTION_EX mDescription;
  float mDefaultVolume;
  float mDefaultFrequency;
  float mDefaultPan;
  int mDefaultPriority;
  float *mBuffer;
  uint32_t mMixTick;
  uint32_t mFlags;

 protected:
  bool hasPrivateBuffer() const { return mPrivateRaw != nullptr; }
  float *privateBuffer() const;
  // From the spare list (zeroed) when it has one, else allocated.
  KREL_RESULT takePrivateBuffer();
  // Back onto the spare list, or freed when it was allocated.
  void returnPrivateBuffer();
  // Adds the microseconds since *mark to mCpuTimeRunning (saturating) and
  // moves *mark to now.
  void chargeTime(uint32_t *mark);
  int subtreeHeight(int limit) const;
  void updateMeters(const float *data, uint32_t length, int channels);
  void lockGraph(int lock) const;
  void unlockGraph(int lock) const;
  // *count after the pending graph changes of this unit, read under the
  // graph lock when lock is set.
  KREL_RESULT readLinkCount(const int *count, int *countOut, int lock);
  // getMemoryUsed under the given counted-once mark.
  KREL_RESULT countOnce(MemoryTracker *tracker, uint8_t *mark);
};

class DSPFilter : public DSPI {
 public:
  KREL_RESULT read(float **outBuffer, int *outChannels, uint32_t *length, int speakerMode, int channels,
                   uint32_t tick) override;
  KREL_RESULT release(int deferred) override;
  KREL_RESULT releaseHistory() override;
  // Also a history ring the pool does not own.
  KREL_RESULT countMemory(MemoryTracker *tracker) override;
  // As the base's, under the filter's own mark.
  KREL_RESULT getMemoryUsed(MemoryTracker *tracker) override;
  // Also: the base mark clear, the history position inside the ring.
  bool checkInvariants() const override;
  // Takes a history ring for max(output, max input channels) channels
  // under the DSP lock; 0 at once when the unit has one.
  KREL_RESULT startHistory();
  KREL_RESULT getHistory(float **bufferOut, uint32_t *positionOut, uint32_t *lengthOut) const;

  uint8_t mFilterCountedMark = 0;  // set from a pass's first count until a null pass
  float *mHistory = nullptr;
  uint32_t mHistoryPosition = 0;  // below kHistoryFrames
  int mStoredChannels = 0;
};

// Ends a chain: converts its mix into a caller's buffer in the record's
// sampleFormat; never the input of another unit.
class DSPTarget : public DSPFilter {
 public:
  KREL_RESULT execute(void *destination, uint32_t *length, int speakerMode, int channels, uint32_t tick) override;
  KREL_RESULT initFromDescription(const KREL_DSP_DESCRIPTION_EX *description) override;
};

// Turns eight loudspeaker levels into a level matrix of the speaker mode's
// output rows x n columns (row r at r x n) for a sound of n channels and
// layout flag k (1-3 from the sound's channel-layout bits, else 0).
// matrixOut must hold 8 x n floats. *columnsOut: n, or 0 when the
// combination has no matrix (nothing written then). 37 for null outs.
KREL_RESULT buildSpeakerLevels(float frontLeft, float frontRight, float center, float lowFrequency, float sideLeft,
                               float sideRight, float backLeft, float backRight, int speakerMode, int n, int k,
                               float *matrixOut, int *columnsOut);

}  // namespace Krel

#endif
