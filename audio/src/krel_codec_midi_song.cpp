// "Krel MIDI Codec": the codec over the sequencer core. Open reads the
// file, joins the shared DLS collection, scans the song once for its
// length, channels and text tags, and makes the target unit and the voice
// pool; read runs the song update by update and pulls each update's
// samples from the target unit.
#include "audio/src/krel_codec_midi.h"

#include "audio/src/krel_channel_software.h"
#include "audio/src/krel_channelpool.h"
#include "audio/src/krel_codec_dls.h"
#include "audio/src/krel_file.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_music_song.h"
#include "audio/src/krel_os_misc.h"
#include "audio/src/krel_soundi.h"
#include "audio/src/krel_systemi.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace Krel {

namespace {

constexpr KREL_TAGTYPE kTagText = 7;
constexpr KREL_TAGTYPE kTagMusic = 9;
constexpr double kTwoPi = 6.283185307179586476925;
constexpr double kSilent = 1.0 / 1024.0;  // a releasing voice below this ends
// Must match the size of MIDISharedDLS::name, because both the copy into an entry and the name
// comparisons are bounded by it.
constexpr uint32_t kNameBytes = 256;

// The cast is unchecked, so the state must belong to a codec made by CodecMIDI::construct.
CodecMIDI *midiOf(KREL_CODEC_STATE *state) { return static_cast<CodecMIDI *>(Codec::fromState(state)); }

// Hands the result back unchanged so that an error can be reported and returned in one statement.
KREL_RESULT logged(KREL_RESULT result, const char *what) {
  std::fprintf(stderr, "Krel MIDI: %s (%d)\n", what, static_cast<int>(result));
  return result;
}

// The shared DLS collections, guarded by their lock (opens and closes run
// on the threads that create and release sounds).
std::recursive_mutex &sharedLock() {
  // Collections are created, loaded from and released with this lock held. Being recursive, it
  // lets the same thread take it again further down such a call without blocking on itself.
  static std::recursive_mutex lock;
  return lock;
}
// Head of a singly linked list, newest entry first; read and changed only under sharedLock().
MIDISharedDLS *sShared = nullptr;

// Valid for a voice's own link only. The list heads are bare nodes, so loops must stop at the head
// before calling this.
MIDIVoice *voiceOf(LinkedListNode *node) { return static_cast<MIDIVoice *>(node->data); }

}  // namespace

// Krel MIDI codec - the shared collection

int CodecMIDI::sharedDLSCount() {
  std::lock_guard<std::recursive_mutex> guard(sharedLock());
  int n = 0;
  for (MIDISharedDLS *e = sShared; e; e = e->next) ++n;
  return n;
}

// Compares the name alone, not the system: if two systems list the same name, the count is that of
// the entry added last.
int CodecMIDI::sharedDLSUsers(const char *name) {
  std::lock_guard<std::recursive_mutex> guard(sharedLock());
  for (MIDISharedDLS *e = sShared; e; e = e->next) {
    if (std::strncmp(e->name, name, kNameBytes) == 0) return e->users;
  }
  return 0;
}

KREL_RESULT CodecMIDI::openDLS(const char *name) {
  // Held across the whole load, so a second song opening the same collection waits and then finds
  // the entry instead of loading it twice. Each success counts one user, which releaseDLS takes
  // back.
  std::lock_guard<std::recursive_mutex> guard(sharedLock());
  MIDISharedDLS *entry = sShared;
  // A collection is another system's sound there: shared within a system.
  while (entry && (entry->system != mSystem || std::strncmp(entry->name, name, kNameBytes) != 0)) entry = entry->next;
  if (entry) {
    ++entry->users;
  } else {
    KREL_SOUND_CREATE_INFO info = {};
    info.size = sizeof info;
    info.suggestedSoundType = KREL_SOUND_TYPE_DLS;
    // No wave now: the songs load the ones they play.
    int32_t none = -1;
    info.inclusionList = &none;
    info.inclusionListNum = 1;
    SoundI *sound = nullptr;
    KREL_RESULT r = static_cast<SystemI *>(mSystem)->createSound(name, KREL_MODE_2D, &info, &sound);
    if (r == KREL_ERR_FILE_NOT_FOUND) return logged(KREL_ERR_PLUGIN_RESOURCE, "the DLS file was not found");
    if (r != KREL_OK) return r;
    // The suggested type does not prove what was opened, so the codec's type is checked before the
    // cast to CodecDLS below. Until an entry owns the sound, each failure path has to release it
    // here.
    if (!sound->mCodec || sound->mCodec->mType != KREL_SOUND_TYPE_DLS) {
      sound->release(1);
      return logged(KREL_ERR_FORMAT, "the DLS file is not a DLS collection");
    }
    entry = static_cast<MIDISharedDLS *>(KREL_Memory_Calloc(sizeof(MIDISharedDLS)));
    if (!entry) {
      sound->release(1);
      return KREL_ERR_MEMORY;
    }
    // At most 255 characters are copied into zeroed memory, so the stored name is always
    // terminated.
    std::strncpy(entry->name, name, kNameBytes - 1);
    entry->system = mSystem;
    entry->sound = sound;
    entry->users = 1;
    entry->next = sShared;
    sShared = entry;
  }
  // From here on this codec counts as a user, and releaseDLS gives the collection back even if the
  // rest of open fails.
  mSharedDLS = entry;
  mDLSSound = entry->sound;
  mDLS = static_cast<CodecDLS *>(entry->sound->mCodec);
  mSequence.mDLS = mDLS;
  return KREL_OK;
}

void CodecMIDI::releaseDLS() {
  // Without a collection there is nothing to undo, so closing after an early open failure, or
  // closing twice, does no harm.
  if (!mSharedDLS) return;
  std::lock_guard<std::recursive_mutex> guard(sharedLock());
  if (--mSharedDLS->users == 0) {
    // Walking the address of each next pointer lets the head be unlinked the same way as a later
    // entry.
    for (MIDISharedDLS **at = &sShared; *at; at = &(*at)->next) {
      if (*at != mSharedDLS) continue;
      *at = mSharedDLS->next;
      break;
    }
    // The entry is already out of the list, so no later open can find it while its sound goes
    // away.
    mSharedDLS->sound->release(1);
    KREL_Memory_Free(mSharedDLS);
  }
  mSharedDLS = nullptr;
  mDLSSound = nullptr;
  mDLS = nullptr;
  mSequence.mDLS = nullptr;
}

// Krel MIDI codec - open and close

KREL_RESULT CodecMIDI::retime() {
  // Computed into a local so that a refused tempo, speed or rate leaves the timing in use
  // untouched. Callers put their own tempo or speed back when this fails.
  MIDITiming timing{};
  // A missing system or a rate that is not positive becomes 0, which computeMIDITiming refuses.
  const uint32_t rate = mSystem && mSystem->outputRate > 0 ? static_cast<uint32_t>(mSystem->outputRate) : 0;
  const KREL_RESULT r = computeMIDITiming(mTempo, mSpeed, mSequence.mDivision, rate, mMinSamplesPerUpdate, &timing);
  if (r == KREL_OK) mTiming = timing;
  return r;
}

// An error return leaves what was made so far in the members, where closeFile finds and releases
// it; each step therefore sets its member only once it has something to own.
KREL_RESULT CodecMIDI::openFile(KREL_MODE mode, KREL_SOUND_CREATE_INFO *info) {
  mType = KREL_SOUND_TYPE_MIDI;
  mState.subSoundCount = 0;
  mState.waveFormats = nullptr;
  if (!mFile) return KREL_ERR_INTERNAL;
  if (!mSystem) return KREL_ERR_UNINITIALIZED;
  mHost.mOwner = this;
  mHost.mGroup = &mGroup;
  // The host's lists and the list heads must be ready before the voices below are linked and their
  // channels are initialised on the host.
  mHost.initLists();
  mGroup.initFields();
  mFreeVoices.initNode();
  for (LinkedListNode &list : mChannelVoices) list.initNode();

  // The header is checked first so that a file that is not MIDI is refused before a DLS collection
  // is loaded for it. A file too short to hold the 14 bytes counts as a wrong format, not as a
  // read error.
  uint8_t header[MIDISequence::kHeaderBytes];
  KREL_RESULT r = codecSeekTo(mFile, 0);
  if (r == KREL_OK) r = codecReadExactly(mFile, header, sizeof header);
  if (r != KREL_OK) return r == KREL_ERR_FILE_EOF ? KREL_ERR_FORMAT : r;
  if (std::memcmp(header, "MThd", 4) != 0) return KREL_ERR_FORMAT;
  // The length sizes the buffer for the whole file, which is why an unknown one is refused.
  const uint32_t size = mState.fileLength;
  if (size == File::kUnknownLength) return logged(KREL_ERR_FORMAT, "a MIDI file of unknown length");

  const int polyphony = info && info->maxPolyphony > 0 ? info->maxPolyphony : kDefaultPolyphony;
  mMinSamplesPerUpdate = info && info->minMidiGranularity ? info->minMidiGranularity : kDefaultMinSamplesPerUpdate;

  r = openDLS(info && info->dlsName ? info->dlsName : "");
  if (r != KREL_OK) return r;

  // Every track into memory: playing never touches the file.
  uint8_t *bytes = static_cast<uint8_t *>(KREL_Memory_Alloc(size));
  if (!bytes) return KREL_ERR_MEMORY;
  std::memcpy(bytes, header, sizeof header);
  // A file shorter than it said is read as far as it goes.
  uint32_t held = sizeof header;
  while (held < size) {
    uint32_t got = 0;
    r = mState.readFn(mState.file, bytes + held, size - held, &got, nullptr);
    // A read that reports more than was asked for adds nothing, so held never passes size and the
    // remaining count cannot wrap.
    held += got <= size - held ? got : 0;
    if (r != KREL_OK || got == 0) break;
  }
  // Running out of file is not a failure: load gets the bytes that did arrive. Another read error
  // skips load and is returned after the buffer is freed.
  if (r == KREL_OK || r == KREL_ERR_FILE_EOF) r = mSequence.load(bytes, held);
  KREL_Memory_Free(bytes);
  if (r != KREL_OK) return r;
  // Has to be set before scanLength, which relies on the note, tempo and text events reaching this
  // codec.
  mSequence.mListener = this;

  mVoices = static_cast<MIDIVoice *>(
      KREL_Memory_Calloc(static_cast<uint32_t>(polyphony) * static_cast<uint32_t>(sizeof(MIDIVoice))));
  if (!mVoices) return KREL_ERR_MEMORY;
  // Set only after the allocation succeeded, keeping the rule that the count is above 0 exactly
  // when the array exists.
  mVoiceCount = polyphony;
  for (int v = 0; v < mVoiceCount; ++v) {
    // Constructed in place in zeroed memory, so closeFile has to run the destructors itself before
    // it frees the block.
    MIDIVoice *voice = new (&mVoices[v]) MIDIVoice();
    voice->link.initNode();
    voice->link.data = voice;
    // Adding before the head appends at the tail, so the free list starts in voice order.
    voice->link.addBefore(&mFreeVoices);
    voice->note = -1;
    voice->channel.init(&mHost, v);
  }

  // The caller's format comes first, then float for a mixer voice, then 16-bit. The line below
  // turns a request for anything other than float into 16-bit.
  KREL_SOUND_FORMAT format = info && info->format ? info->format
                                                  : ((mode & KREL_MODE_MIXER_VOICE) ? KREL_SOUND_FORMAT_PCMFLOAT
                                                                                    : KREL_SOUND_FORMAT_PCM16);
  if (format != KREL_SOUND_FORMAT_PCMFLOAT) format = KREL_SOUND_FORMAT_PCM16;
  KREL_CODEC_WAVEFORMAT &wf = mWaveFormat;
  wf.format = format;
  wf.channels = 2;
  wf.frequency = mSystem->outputRate;
  // Two samples make one stereo frame: 4 bytes in 16-bit, 8 in float.
  wf.frameBytes = static_cast<int32_t>(bytesFromFrames(2, format));
  wf.lengthInBytes = size;
  // Points into this object, so closeFile clears the pointer and does not free it.
  mState.waveFormats = &wf;

  mTempo = kDefaultTempo;
  mSpeed = 1.0f;
  // Checked here because resetSong ignores the result of its own retime; a division or output rate
  // that gives no timing ends the open at this point.
  r = retime();
  if (r != KREL_OK) return r;
  resetSong(true);
  // One flag byte per wave of the collection. They must exist before the scan, since noteOn writes
  // to them.
  mUsedWaveCount = mDLS ? mDLS->mWaveCount : 0;
  if (mUsedWaveCount) {
    mUsedWaves = static_cast<uint8_t *>(KREL_Memory_Calloc(mUsedWaveCount));
    if (!mUsedWaves) return KREL_ERR_MEMORY;
  }
  scanLength();
  // A caller's 0xFFFFFFFF replaces the scanned length. The scan is still needed for the channels
  // in use, the text tags and the waves to load.
  wf.lengthInSamples = info && info->length == 0xFFFFFFFFu ? 0xFFFFFFFFu : wf.lengthInSamples;
  // Counted after the scan, because a channel is in use only once a track has fed it.
  const int32_t channels = mSequence.channelsInUse();
  metaData(kTagMusic, "Number of channels", &channels, 4, KREL_TAGDATATYPE_INT, 0);
  r = loadUsedWaves();
  if (r != KREL_OK) return r;

  KREL_DSP_DESCRIPTION_EX target = {};
  std::strncpy(target.name, "Krel MIDI Target Unit", sizeof target.name - 1);
  target.version = KREL_DSP_VERSION;
  target.channels = 2;
  target.sampleFormat = format;
  target.unitKind = KREL_DSP_IMPL_TARGET;
  r = mSystem->createUnit(&target, &mTargetUnit);
  // Cleared on failure so that closeFile does not try to free a unit that was not made.
  if (r != KREL_OK) {
    mTargetUnit = nullptr;
    return r;
  }
  mTargetUnit->mDefaultFrequency = static_cast<float>(mSystem->outputRate);
  mTargetUnit->setActive(true);
  mGroup.mSystem = static_cast<SystemI *>(mSystem);
  // The target is the group's only unit, its head and its own at once, and the pool below is made
  // on it too. What the voices play is thus what readSong pulls. closeFile frees it once, through
  // mTargetUnit.
  mGroup.mHeadUnit = mGroup.mOwnUnit = mTargetUnit;

  SystemI *system = static_cast<SystemI *>(mSystem);
  // As many software channels as there are MIDI voices, so each sounding note can have one.
  r = ChannelPool::makeOwned(nullptr, mSystem, mVoiceCount, mTargetUnit,
                             [system](ChannelSoftware *voice) { voice->bindSystem(system); }, &mPool, &mPoolVoices);
  if (r != KREL_OK) return r;
  // Undoes what the scan moved: the track positions, the song position and the tempo of the last
  // tempo event.
  resetSong(false);
  KREL_ASSERT(checkInvariants());
  return KREL_OK;
}

void CodecMIDI::scanLength() {
  // Runs the sequence without sounding anything: in this mode noteOn only flags waves and
  // textEvent adds tags. The position and tempo are left where the scan ended, so the caller has
  // to reset the song.
  mScanning = true;
  mSequence.mScan = true;
  mScannedMs = 0.0;
  uint64_t visits = 0;
  while (!mSequence.finished() && visits < kScanSlotVisits) {
    mSequence.processTracks(mPositionTicks);
    visits += mSequence.mTrackSlots;
    // Steps of 10 ticks until the next event is due; no event comes
    // between, so the tempo holds and they are taken at once.
    double next = -1.0;
    // Finds the earliest event still to come; next stays negative once every track has ended.
    for (uint32_t i = 0; i < mSequence.mTrackSlots; ++i) {
      const MIDITrack &track = mSequence.mTracks[i];
      if (!track.ended && (next < 0.0 || track.nextEventTime < next)) next = track.nextEventTime;
    }
    // Rounds up to whole steps: at tick 20 with the next event at tick 96, 76 / 10 gives 8 steps,
    // so the position becomes 100 and 80 ticks are added to the time. With no event ahead one step
    // is taken, so the position always advances.
    double steps = next > mPositionTicks ? std::ceil((next - mPositionTicks) / kScanTicks) : 1.0;
    if (steps < 1.0) steps = 1.0;
    mPositionTicks += steps * kScanTicks;
    // Uses the timing after the events just processed, so a tempo change found there already
    // counts for the ticks that follow it.
    mScannedMs += steps * kScanTicks * mTiming.msPerTick;
  }
  const double samples = mScannedMs / 1000.0 * mWaveFormat.frequency;
  // At 48000 Hz, 2500 ms give 120000 samples. The cap keeps the conversion in range and stops one
  // below 0xFFFFFFFF, the value openFile stores when the caller asks for it.
  mWaveFormat.lengthInSamples = samples >= 4294967294.0 ? 0xFFFFFFFEu : static_cast<uint32_t>(samples);
  mScanning = false;
  mSequence.mScan = false;
}

KREL_RESULT CodecMIDI::loadUsedWaves() {
  KREL_RESULT r = KREL_OK;
  {
    // Another song of the collection may load its waves at the same time.
    std::lock_guard<std::recursive_mutex> guard(sharedLock());
    // Stops at the first wave that fails, and that error fails the open. The flags are dropped
    // either way, as nothing after open needs them.
    for (uint32_t i = 0; i < mUsedWaveCount && r == KREL_OK && mDLSSound; ++i) {
      SoundI *wave = nullptr;
      if (mUsedWaves[i]) r = mDLSSound->loadSubSound(static_cast<int>(i), KREL_MODE_MIXER_VOICE | KREL_MODE_2D, &wave);
    }
  }
  KREL_Memory_Free(mUsedWaves);
  mUsedWaves = nullptr;
  mUsedWaveCount = 0;
  return r;
}

void CodecMIDI::closeFile() {
  if (mUsedWaves) KREL_Memory_Free(mUsedWaves);
  mUsedWaves = nullptr;
  mUsedWaveCount = 0;
  // The order of the teardown matters: voices stop first, then the pool goes, then the channels
  // and the target unit, and the collection last, because the voices play waves that belong to it.
  for (int v = 0; v < mVoiceCount; ++v) {
    if (mVoices[v].active) endVoice(mVoices[v]);
  }
  // Ending voices can leave graph changes waiting; they are applied while the pool's units still
  // exist.
  if (mSystem) mSystem->applyPendingGraphChanges(1, nullptr);
  ChannelPool::releaseOwned(&mPool, &mPoolVoices);
  if (mVoices) {
    SystemI *system = static_cast<SystemI *>(mSystem);
    // The sound list lock covers only the unlinking of the channels; destructors and the free run
    // after it is given back.
    if (system) system->lockSoundList();
    for (int v = 0; v < mVoiceCount; ++v) MusicSong::dropChannelLinks(mVoices[v].channel);
    if (system) system->unlockSoundList();
    for (int v = 0; v < mVoiceCount; ++v) mVoices[v].~MIDIVoice();
    KREL_Memory_Free(mVoices);
    mVoices = nullptr;
  }
  mVoiceCount = 0;
  // The links lived in the block just freed, so the heads are made empty again and no longer point
  // into it.
  mFreeVoices.initNode();
  for (LinkedListNode &list : mChannelVoices) list.initNode();
  mHost.initLists();
  if (mTargetUnit) {
    mSystem->freeUnit(mTargetUnit);
    mTargetUnit = nullptr;
  }
  releaseDLS();
  mSequence.release();
  mState.waveFormats = nullptr;
}

// Krel MIDI codec - playback

void CodecMIDI::resetSong(bool full) {
  // Rewinds the song to its start. A full reset also puts the speed back to 1, while seek uses the
  // partial one and so keeps the speed the user set.
  mSequence.reset(full);
  // Active voices are ended before the lists are cleared, since endVoice stops the playing channel
  // and still unlinks the node.
  for (int v = 0; v < mVoiceCount; ++v) {
    if (mVoices[v].active) endVoice(mVoices[v]);
  }
  // Free in voice order again.
  mFreeVoices.initNode();
  for (LinkedListNode &list : mChannelVoices) list.initNode();
  for (int v = 0; v < mVoiceCount; ++v) {
    MIDIVoice &voice = mVoices[v];
    voice.link.initNode();
    voice.link.data = &voice;
    voice.link.addBefore(&mFreeVoices);
    voice.active = voice.released = false;
    voice.note = -1;
  }
  mPositionTicks = 0.0;
  mPositionSamples = 0;
  // With nothing left of an update, the next read begins with update(), which plays the events at
  // tick 0.
  mSamplesLeft = 0;
  if (full) mSpeed = 1.0f;
  // The song starts at the default tempo again, whatever tempo it ended in.
  mTempo = kDefaultTempo;
  retime();
}

void CodecMIDI::update() {
  // Events run before the voices, so a note started now gets its updateVoice in this same step,
  // while its elapsed time is still 0. The position moves only afterwards.
  mSequence.processTracks(mPositionTicks);
  for (LinkedListNode &list : mChannelVoices) {
    for (LinkedListNode *node = list.next; node != &list;) {
      MIDIVoice *voice = voiceOf(node);
      node = node->next;  // the voice may end
      updateVoice(*voice);
    }
  }
  mPositionTicks += mTiming.ticksPerUpdate;
  // Summed in 64 bits and held at 0xFFFFFFFF, so a very long song cannot wrap back to a small
  // position.
  const uint64_t samples = static_cast<uint64_t>(mPositionSamples) + mTiming.samplesPerUpdate;
  mPositionSamples = samples > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(samples);
}

KREL_RESULT CodecMIDI::readSong(void *buffer, uint32_t bytes, uint32_t *readOut) {
  if (readOut) *readOut = 0;
  if (!buffer) return KREL_ERR_INVALID_PARAM;
  // Cleared first, so whatever the loop does not fill is silence.
  std::memset(buffer, 0, bytes);
  const KREL_SOUND_FORMAT format = mWaveFormat.format;
  uint32_t frames = 0;
  KREL_RESULT r = samplesFromBytes(bytes, format, 2, &frames);
  if (r != KREL_OK) return r;
  uint8_t *out = static_cast<uint8_t *>(buffer);
  while (frames > 0 && mTargetUnit) {
    // Each update's samples are used up before the next update runs, across calls if need be. With
    // 512 per update, a read of 1200 frames pulls 512, 512 and 176 and leaves 336 for the next
    // call.
    if (mSamplesLeft == 0) {
      update();
      mSamplesLeft = mTiming.samplesPerUpdate;
    }
    uint32_t length = frames < mSamplesLeft ? frames : mSamplesLeft;
    // Voices started or ended by update change the graph; this takes effect before the unit is
    // pulled.
    mSystem->applyPendingGraphChanges(1, nullptr);
    KREL_OS_CriticalSection_Enter(mSystem->dspLock);
    // The length goes in as the frames wanted and comes back as the frames made, so the counters
    // below use the returned value.
    r = mTargetUnit->execute(out, &length, 1000, 2, mMixCounter);
    KREL_OS_CriticalSection_Leave(mSystem->dspLock);
    ++mMixCounter;
    if (r != KREL_OK) return r;
    // Without this, a unit that gives nothing would keep the loop running forever.
    if (length == 0) break;
    mSamplesLeft -= length;
    frames -= length;
    // Two samples per frame: 512 frames advance the output by 2048 bytes in 16-bit.
    out += bytesFromFrames(length * 2, format);
  }
  // The full size is reported even when the song has ended or the loop stopped early; the rest of
  // the buffer is silence.
  if (readOut) *readOut = bytes;
  return KREL_OK;
}

KREL_RESULT CodecMIDI::seek(uint32_t position) {
  // Positions are in samples and count to the end of the update last run, not to the last sample
  // read.
  if (position == mPositionSamples) return KREL_OK;
  // The sequence only runs forward, so going back means starting over and replaying up to the
  // target.
  if (position < mPositionSamples) resetSong(false);
  // Moves by whole updates, so it lands on the first update boundary at or after the target: with
  // 512 per update, 1000 is reached after two updates, at 1024. Events and voices run as in
  // playback, but no samples are pulled.
  while (mPositionSamples < position && mPositionSamples != 0xFFFFFFFFu) {
    update();
    if (mSystem) mSystem->applyPendingGraphChanges(1, nullptr);
  }
  // Drops what was left of the old update, so the next read starts with a new one.
  mSamplesLeft = 0;
  return KREL_OK;
}

KREL_RESULT CodecMIDI::setSpeed(float speed) {
  // Written as a negation so that NaN is refused along with 0 and negative speeds.
  if (!(speed > 0.0f)) return KREL_ERR_INVALID_PARAM;
  const float previous = mSpeed;
  mSpeed = speed;
  const KREL_RESULT r = retime();
  if (r != KREL_OK) mSpeed = previous;
  // The update under way ends no later than a new one would.
  if (mSamplesLeft > mTiming.samplesPerUpdate) mSamplesLeft = mTiming.samplesPerUpdate;
  return r == KREL_OK ? KREL_OK : KREL_ERR_INVALID_PARAM;
}

MIDIChannel *CodecMIDI::channelInUse(int index) {
  if (index < 0) return nullptr;
  for (MIDIChannel &channel : mSequence.mChannels) {
    if (!channel.track) continue;
    // Only channels in use count the index down: with channels 1, 3 and 10 in use, index 1 gives
    // channel 3.
    if (index-- == 0) return &channel;
  }
  return nullptr;
}

// Krel MIDI codec - events

void CodecMIDI::tempoChanged(uint32_t tempo) {
  const uint32_t previous = mTempo;
  mTempo = tempo;
  // Reached from processTracks, so within update the new timing already holds for that step's
  // voices and position. A refused tempo, such as 0, leaves the old one in force.
  if (retime() != KREL_OK) mTempo = previous;
}

void CodecMIDI::textEvent(const char *name, const uint8_t *text, uint32_t length) {
  // Tags are added by the scan at open only; playing or rewinding the song must not add them
  // again.
  if (!mScanning) return;
  metaData(kTagText, name, text, length, KREL_TAGDATATYPE_STRING, 0);
  if (std::strcmp(name, "Text") == 0) {
    // The time is that of the scan step that reached the event, which can be up to 10 ticks after
    // the event itself.
    const int32_t ms = static_cast<int32_t>(mScannedMs);
    metaData(kTagText, "Text (Time Ms)", &ms, 4, KREL_TAGDATATYPE_INT, 0);
  }
}

MIDIVoice *CodecMIDI::firstPlaying(MIDIChannel &channel, int key) {
  LinkedListNode &list = mChannelVoices[channel.number - 1];
  // New notes are linked right after the head, so the newest voice with this key is found first.
  // Voices released by a note off have note -1 and no longer match.
  for (LinkedListNode *node = list.next; node != &list; node = node->next) {
    if (voiceOf(node)->note == key) return voiceOf(node);
  }
  return nullptr;
}

void CodecMIDI::noteOff(MIDIChannel &channel, int key) {
  if (MIDIVoice *voice = firstPlaying(channel, key)) {
    // Only marks the voice. The release begins in updateVolume and updatePitch once the sustain
    // pedal is up; clearing note lets the next note off for this key reach an older voice.
    voice->released = true;
    voice->note = -1;
  }
}

MIDIVoice *CodecMIDI::stealVoice() {
  MIDIVoice *releasing = nullptr;
  MIDIVoice *quietest = nullptr;
  float releasingVolume = 9999.0f;
  float quietestVolume = 9999.0f;
  for (LinkedListNode &list : mChannelVoices) {
    for (LinkedListNode *node = list.next; node != &list; node = node->next) {
      MIDIVoice *voice = voiceOf(node);
      float volume = 0.0f;
      voice->channel.getVolume(&volume);
      // The quietest voice already in its release is preferred, since its loss is heard least;
      // only without one is the quietest of all taken. On equal volumes the first found stays.
      // Null means no voice is active.
      if (voice->shape.eg1.stage == 2 && volume < releasingVolume) {
        releasingVolume = volume;
        releasing = voice;
      }
      if (volume < quietestVolume) {
        quietestVolume = volume;
        quietest = voice;
      }
    }
  }
  return releasing ? releasing : quietest;
}

void CodecMIDI::noteOn(MIDIChannel &channel, int key, int velocity) {
  if (!mDLS) return;
  // The note is looked up as instrument, then region, then wave; if one of them is missing it is
  // dropped and nothing already playing changes.
  const DLSInstrument *instrument = mDLS->findInstrument(channel.bank, channel.program);
  if (!instrument) return;
  const DLSRegion *region = CodecDLS::findRegion(*instrument, key);
  uint32_t wave = 0;
  if (!region || mDLS->regionWave(*region, &wave) != KREL_OK) return;
  // The scan only notes the wave, to be loaded at the end of open.
  if (mScanning) {
    if (wave < mUsedWaveCount) mUsedWaves[wave] = 1;
    return;
  }
  SoundI *sound = nullptr;
  // Takes the wave that loadUsedWaves loaded during open.
  if (!mDLSSound || mDLSSound->getSubSound(static_cast<int>(wave), &sound) != KREL_OK || !sound) return;

  // A key struck again sends its earlier voice into release instead of cutting it. This comes
  // before the velocity test, so a velocity of 0 acts as a release and starts nothing.
  if (MIDIVoice *playing = firstPlaying(channel, key)) playing->released = true;
  if (velocity == 0) return;
  LinkedListNode &list = mChannelVoices[channel.number - 1];
  // Notes of the same non-zero key group silence each other at once on this channel; group 0 means
  // no such rule.
  if (region->keyGroup) {
    for (LinkedListNode *node = list.next; node != &list;) {
      MIDIVoice *voice = voiceOf(node);
      node = node->next;
      if (voice->keyGroup == region->keyGroup) endVoice(*voice);
    }
  }
  // endVoice puts the victim on the free list, from which it is taken below like any other free
  // voice.
  if (mFreeVoices.isEmpty()) {
    if (MIDIVoice *victim = stealVoice()) endVoice(*victim);
  }
  if (mFreeVoices.isEmpty()) return;
  MIDIVoice &voice = *voiceOf(mFreeVoices.next);
  voice.link.removeNode();
  voice.link.addAfter(&list);
  voice.active = true;
  voice.released = false;
  voice.note = key;
  voice.key = key;
  voice.velocity = velocity;
  voice.midiChannel = &channel;
  voice.sound = sound;
  const DLSSampleInfo *sample = mDLS->noteSampleInfo(*region);
  // Without sample data the unity note is 60, so key 60 plays the wave at its own rate, with no
  // fine tuning and no attenuation.
  voice.unityNote = sample ? sample->unityNote : 60;
  voice.fineTune = sample ? sample->fineTune : 0;
  voice.gain = midiRegionGain(sample ? sample->attenuation : 0);
  voice.keyGroup = region->keyGroup;
  voice.articulation = CodecDLS::noteArticulation(*instrument, *region);
  // The articulation reads the controllers as they are at the start of the note; later changes to
  // volume, expression, pan and bend arrive through the per-update methods.
  voice.shape = MIDIVoiceShape::of(voice.articulation, {velocity, key, channel.modulation, channel.volume, channel.pan,
                                                        channel.expression});
  voice.elapsed = 0.0;
  // A failed start needs no handling here: the voice stays linked, and its next updateVolume finds
  // it not playing and ends it.
  startVoice(voice);
}

KREL_RESULT CodecMIDI::startVoice(MIDIVoice &voice) {
  ChannelReal *real = nullptr;
  if (!mPool || mPool->allocateChannel(&real, -1, 1, nullptr, 0) != KREL_OK || !real) {
    // The note stays silent and ends at its next update.
    std::fprintf(stderr, "ran out of Krel channels?????\n");
    return KREL_OK;
  }
  ChannelI &channel = voice.channel;
  channel.setVoices(&real, 1);
  const KREL_RESULT r = channel.playSound(voice.sound, true, true, false);
  if (r != KREL_OK) {
    // The pointers are cleared after the stop because endVoice takes a set mVoices[0] as a channel
    // still to be stopped.
    channel.stopWithFlags(4);
    for (ChannelReal *&v : channel.mVoices) v = nullptr;
    return r;
  }
  // Pitch, volume and pan are set before the channel is unpaused, so no sample sounds with values
  // left from an earlier note. A false from updateVolume means the voice is already back on the
  // free list and must not be touched.
  updatePitch(voice);
  if (!updateVolume(voice)) return KREL_OK;
  // Maps pan 0 to -1, 64 to the centre at 0 and 127 to about 0.98.
  channel.setPan(voice.midiChannel->pan / 64.0f - 1.0f);
  channel.setPaused(false);
  return KREL_OK;
}

void CodecMIDI::endVoice(MIDIVoice &voice) {
  // A voice that got no real channel has nothing to stop. Callers walking a list must take the
  // next node first, because this moves the voice to the tail of the free list.
  if (voice.channel.mVoices[0]) voice.channel.stopWithFlags(4);
  for (ChannelReal *&real : voice.channel.mVoices) real = nullptr;
  voice.active = false;
  voice.released = false;
  voice.note = -1;
  voice.link.removeNode();
  voice.link.addBefore(&mFreeVoices);
}

bool CodecMIDI::updateVolume(MIDIVoice &voice) {
  const MIDIChannel &channel = *voice.midiChannel;
  MIDIVoiceShape &shape = voice.shape;
  MIDIEnvelope &eg1 = shape.eg1;
  if (eg1.active) {
    // With the pedal down a released note counts as held, so its release waits until the pedal
    // comes up.
    if (voice.released && !channel.sustain) eg1.release();
    // False from here means the voice has ended and is free again; callers must return without
    // using it.
    if (!eg1.advance(!voice.released || channel.sustain)) {
      endVoice(voice);
      return false;
    }
  }
  const double amplitude = eg1.active ? midiEnvelopeAmplitude(eg1) : 1.0;
  double tremolo = 1.0;
  if (voice.elapsed >= shape.lfoDelay) {
    // The phase starts at the end of the delay: at 5 Hz, 50 ms after it is a quarter turn, where
    // the sine is 1. The clamp below means tremolo only lowers the volume: a depth of 0.3 swings
    // between 0.7 and a capped 1.
    tremolo = 1.0 + shape.lfoGainDepth * std::sin(kTwoPi * shape.lfoFrequency * (voice.elapsed - shape.lfoDelay) / 1000.0);
    tremolo = tremolo < 0.0 ? 0.0 : tremolo > 1.0 ? 1.0 : tremolo;
  }
  const double volume = midiVoiceVolume(amplitude, tremolo, voice.velocity, channel.volume, channel.expression, voice.gain);
  // Tested before the channel's musicVolume is applied, so turning a music channel down to 0 does
  // not end its notes.
  if (eg1.stage == 2 && volume < kSilent) {
    endVoice(voice);
    return false;
  }
  voice.channel.setVolume(static_cast<float>(volume * channel.musicVolume));
  // Catches a wave that has played to its end as well as a note for which startVoice found no
  // channel.
  bool playing = false;
  voice.channel.isPlaying(&playing);
  if (!playing) {
    endVoice(voice);
    return false;
  }
  return true;
}

void CodecMIDI::updatePitch(MIDIVoice &voice) {
  const MIDIChannel &channel = *voice.midiChannel;
  MIDIVoiceShape &shape = voice.shape;
  MIDIEnvelope &eg2 = shape.eg2;
  double eg2Term = 0.0;
  if (eg2.active) {
    if (voice.released && !channel.sustain) eg2.release();
    if (eg2.advance(!voice.released || channel.sustain)) {
      eg2Term = eg2.level() * shape.eg2Depth;
    } else {
      // A finished pitch envelope is switched off and adds nothing from then on; unlike the volume
      // envelope it does not end the voice.
      eg2.active = false;
    }
  }
  double vibrato = 0.0;
  if (voice.elapsed >= shape.lfoDelay) {
    vibrato = shape.lfoPitchDepth * std::sin(kTwoPi * shape.lfoFrequency * (voice.elapsed - shape.lfoDelay) / 1000.0);
  }
  const double cents = midiNoteCents(vibrato, voice.fineTune, voice.key, eg2Term, channel.bend, channel.bendRange,
                                     voice.unityNote);
  // 1200 cents are one octave, so they double the wave's own rate: 22050 becomes 44100, and -1200
  // cents halve it.
  voice.channel.setFrequency(static_cast<float>(voice.sound->mDefaultFrequency * std::pow(2.0, cents / 1200.0)));
}

void CodecMIDI::updateVoice(MIDIVoice &voice) {
  // Volume goes first because it may end the voice. The times advance only after their values were
  // used, so a note's first update is computed at time 0.
  if (!updateVolume(voice)) return;
  const double ms = mTiming.msPerUpdate;
  voice.shape.eg1.time += ms;
  updatePitch(voice);
  voice.shape.eg2.time += ms;
  voice.channel.setPan(voice.midiChannel->pan / 64.0f - 1.0f);
  voice.elapsed += ms;
}

int CodecMIDI::activeVoices() const {
  int n = 0;
  for (int v = 0; v < mVoiceCount; ++v) n += mVoices[v].active;
  return n;
}

bool CodecMIDI::checkInvariants() const {
  if (!Codec::checkInvariants() || !mSequence.checkInvariants()) return false;
  if (mVoiceCount < 0 || (mVoiceCount > 0) != (mVoices != nullptr)) return false;
  if (mTargetUnit && mSamplesLeft > mTiming.samplesPerUpdate) return false;
  int linked = 0;
  for (int c = 0; c < MIDISequence::kChannels; ++c) {
    const LinkedListNode &list = mChannelVoices[c];
    for (const LinkedListNode *node = list.next; node != &list; node = node->next) {
      const MIDIVoice *voice = static_cast<const MIDIVoice *>(node->data);
      // Counting against the number of voices also ends the walk if a damaged list loops. Together
      // with the free list and the final comparison this shows that each voice is linked exactly
      // once.
      if (++linked > mVoiceCount || !voice->active || voice->midiChannel != &mSequence.mChannels[c]) return false;
      if (!voice->shape.eg1.checkInvariants() || !voice->shape.eg2.checkInvariants()) return false;
    }
  }
  for (const LinkedListNode *node = mFreeVoices.next; node != &mFreeVoices; node = node->next) {
    const MIDIVoice *voice = static_cast<const MIDIVoice *>(node->data);
    if (++linked > mVoiceCount || voice->active || voice->note != -1) return false;
  }
  return linked == mVoiceCount;
}

// Krel MIDI codec - callbacks

namespace {

KREL_RESULT midiOpen(KREL_CODEC_STATE *state, KREL_MODE mode, KREL_SOUND_CREATE_INFO *info) {
  return midiOf(state)->openFile(mode, info);
}

KREL_RESULT midiClose(KREL_CODEC_STATE *state) {
  midiOf(state)->closeFile();
  return KREL_OK;
}

KREL_RESULT midiRead(KREL_CODEC_STATE *state, void *buffer, uint32_t bytes, uint32_t *readOut) {
  return midiOf(state)->readSong(buffer, bytes, readOut);
}

// The subsound and the time unit are ignored; the description offers PCM only, so the position is
// in samples.
KREL_RESULT midiSetPosition(KREL_CODEC_STATE *state, int, uint32_t position, KREL_TIMEUNIT) {
  return midiOf(state)->seek(position);
}

KREL_RESULT midiChannelCount(KREL_CODEC_STATE *state, int *out) {
  if (!out) return KREL_ERR_INVALID_PARAM;
  *out = midiOf(state)->mSequence.channelsInUse();
  return KREL_OK;
}

KREL_RESULT midiSetChannelVolume(KREL_CODEC_STATE *state, int index, float volume) {
  // The negated range also refuses NaN. The index counts channels in use, not MIDI channel
  // numbers, and one past the last in use is accepted without effect. A new volume is heard from
  // the next update on.
  if (index < 0 || index > 15 || !(volume >= 0.0f && volume <= 1.0f)) return KREL_ERR_INVALID_PARAM;
  if (MIDIChannel *channel = midiOf(state)->channelInUse(index)) channel->musicVolume = volume;
  return KREL_OK;
}

KREL_RESULT midiGetChannelVolume(KREL_CODEC_STATE *state, int index, float *out) {
  if (index < 0 || index > 15 || !out) return KREL_ERR_INVALID_PARAM;
  // When no channel in use has this index, the output is left as it was although the result is OK.
  if (MIDIChannel *channel = midiOf(state)->channelInUse(index)) *out = channel->musicVolume;
  return KREL_OK;
}

KREL_RESULT midiSetSpeed(KREL_CODEC_STATE *state, float speed) { return midiOf(state)->setSpeed(speed); }

KREL_RESULT midiGetSpeed(KREL_CODEC_STATE *state, float *out) {
  if (!out) return KREL_ERR_INVALID_PARAM;
  *out = midiOf(state)->mSpeed;
  return KREL_OK;
}

template <typename F>
KREL_PLUGIN_FUNC slot(F f) {
  // The table holds one generic function type, so a caller has to cast an entry back to its real
  // signature before calling it.
  return reinterpret_cast<KREL_PLUGIN_FUNC>(f);
}

KREL_CODEC_DESCRIPTION_EX sDescription;

}  // namespace

// The storage must hold at least the size given in the description, since the object is built in
// place.
Codec *CodecMIDI::construct(void *storage) { return new (storage) CodecMIDI(); }

KREL_CODEC_DESCRIPTION_EX *CodecMIDI::getDescription() {
  // One static description is cleared and refilled on each call, so every caller gets the same
  // pointer and it stays valid.
  std::memset(&sDescription, 0, sizeof(sDescription));
  sDescription.name = "Krel MIDI Codec";
  sDescription.version = 0x00010100;
  sDescription.defaultAsStream = 1;
  sDescription.timeUnits = KREL_TIMEUNIT_PCM;
  sDescription.open = midiOpen;
  sDescription.close = midiClose;
  sDescription.read = midiRead;
  sDescription.setPosition = midiSetPosition;
  sDescription.more[MusicSong::kMoreChannelCount] = slot(midiChannelCount);
  sDescription.more[MusicSong::kMoreSetChannelVolume] = slot(midiSetChannelVolume);
  sDescription.more[MusicSong::kMoreGetChannelVolume] = slot(midiGetChannelVolume);
  sDescription.more[MusicSong::kMoreSetSpeed] = slot(midiSetSpeed);
  sDescription.more[MusicSong::kMoreGetSpeed] = slot(midiGetSpeed);
  sDescription.type = KREL_SOUND_TYPE_MIDI;
  sDescription.size = sizeof(CodecMIDI);
  sDescription.construct = construct;
  return &sDescription;
}

}  // namespace Krel
