/*
 * Plays tracker modules: ticks step through pattern rows and change voices, and readSong pulls the
 * mixed sound out of the DSP graph. finishOpen builds the target unit, the voices and their pool,
 * may measure the length by a silent run of ticks, and ends in play, which puts the song back at
 * its start. After that readSong alternates runTick with execute, cutting the buffer at tick ends.
 * Effects change a voice's numbers and set its flags, and updateVoice turns those flags into calls
 * on the voice's ChannelI. Voices hang in circular lists whose head is the MusicChannel itself,
 * cast to a voice. closeSong takes everything down in an order that matters.
 */
#include "audio/src/krel_music_song.h"

#include "audio/src/krel_channel_software.h"
#include "audio/src/krel_channelpool.h"
#include "audio/src/krel_file.h"
#include "audio/src/krel_memory.h"
#include "audio/src/krel_os_misc.h"
#include "audio/src/krel_soundi.h"
#include "audio/src/krel_systemi.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

namespace Krel {

namespace {

// Periods of the twelve notes of the lowest octave. A period falls as pitch rises, so
// noteTableEntry halves these once per octave: entry 60 is 27392 >> 5 = 856.
const int32_t kOctave0[12] = {27392, 25856, 24384, 23040, 21696, 20480, 19328, 18240, 17216, 16256, 15360, 14496};

// Half a sine wave, peaking at 255 in position 16. The other half is the same values with the sign
// applied by vibrate and tremble.
const uint8_t kSine[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
                           255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

// The index reads as a four-bit signed number: 0 to 7 go up from 8363, while 8 to 15 mean -8 to -1
// and climb from 7895 to 8280.
const uint32_t kFinetuneRates[16] = {8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757,
                                     7895, 7941, 7985, 8046, 8107, 8169, 8232, 8280};

// One generator state shared by all songs. Relaxed order is enough because no other data depends
// on it.
std::atomic<uint32_t> sRandomSeed{0};

}  // namespace

// Voices point here instead of at null, so a voice's sample can be read without a null test.
MusicSample MusicSong::defaultSample = {nullptr, 8363, 255, 0, 0};

// Krel music song - tables

int32_t MusicSong::noteTableEntry(int i) {
  if (i < 0 || i >= kNoteTableSize) return 0;
  const int32_t value = kOctave0[i % 12] >> (i / 12);
  // The shift rounds down, and these four entries are one higher than it gives: entry 88 is 21696
  // >> 7 = 169, stored as 170.
  return (i == 88 || i == 91 || i == 92 || i == 100) ? value + 1 : value;
}

// Notes count from 1, and 0 is returned for no note, a note past the table or a zero rate. The
// period shrinks as the sample's rate grows: note 61 gives 856 at 8363 and 428 at 16726. The
// largest product, 27392 * 8363, still fits 32 bits.
int32_t MusicSong::notePeriod(int note, uint32_t baseRate) {
  if (note < 1 || note > kNoteTableSize || baseRate == 0) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(noteTableEntry(note - 1)) * 8363u / baseRate);
}

// Linear periods have 768 steps to the octave, counted down from 4608: 4608 gives 8363 and 3840
// gives 16726. Otherwise the frequency is the clock divided by the period, in whole units.
float MusicSong::periodToFrequency(int32_t period, bool linear) {
  if (linear) return std::trunc(8363.0f * std::pow(2.0f, (4608.0f - static_cast<float>(period)) / 768.0f));
  // Held at 1 or more, since zero would divide by zero and a negative period would wrap to a huge
  // unsigned one.
  const int32_t p = period < 1 ? 1 : period;
  return static_cast<float>(kAmigaClock / static_cast<uint32_t>(p));
}

// Returns a magnitude from 0 to 255; the caller applies the sign of the position, which runs from
// -32 to 31. For negative positions p & 31 counts up from 0 at -32 to 31 at -1.
int MusicSong::waveValue(int wave, int8_t position) {
  const int p = position;
  switch (wave & 3) {
    case 0:
      return kSine[p & 31];
    case 1:
      // With the caller's sign this is one rising ramp: -32 gives 255 (used as -255), -1 gives 7
      // (used as -7), then 0 gives 0 and 31 gives 248.
      return p >= 0 ? (p & 31) * 8 : 255 - (p & 31) * 8;
    case 2:
      return 255;
    default: {
      const uint32_t seed = sRandomSeed.load(std::memory_order_relaxed) * 214013u + 2531011u;
      sRandomSeed.store(seed, std::memory_order_relaxed);
      // The upper bits are taken because the low bits of such a generator repeat after very few
      // steps.
      return static_cast<int>((seed >> 16) & 0xFF);
    }
  }
}

// Wraps a 64-step cycle into -32 to 31, so the sign tells the half: 30 plus 5 is 35, which becomes
// -29. Only the upper end wraps, so the speed has to be zero or more.
int8_t MusicSong::advanceWave(int8_t position, int speed) {
  int p = position + speed;
  while (p > 31) p -= 64;
  return static_cast<int8_t>(p);
}

// A sine of 256 steps and height 64: entry 64 is 64 and entry 192 is -64. The mask makes any index
// valid.
int MusicSong::autoVibratoEntry(int i) {
  return static_cast<int>(std::lround(64.0 * std::sin(2.0 * 3.14159265358979323846 * (i & 255) / 256.0)));
}

KREL_RESULT MusicSong::finetuneToRate(int finetune, uint32_t *rateOut) {
  // Only a null pointer fails; a finetune outside 0 to 15 quietly gets the plain rate 8363.
  if (!rateOut) return KREL_ERR_INVALID_PARAM;
  *rateOut = finetune >= 0 && finetune < 16 ? kFinetuneRates[finetune] : 8363;
  return KREL_OK;
}

// Krel music song - voices

bool MusicChannel::hasVoice() const {
  // An empty list points back at its head, which is this channel seen as a voice. A null pointer
  // counts as empty too.
  return firstVoice && firstVoice != reinterpret_cast<const MusicVirtualChannel *>(this);
}

void MusicVirtualChannel::unlink() {
  if (next && next != this) {
    // A neighbour may be the list head, and then these writes land in the MusicChannel's
    // firstVoice and lastVoice. Those two fields must therefore lie at the same offsets as next
    // and previous.
    next->previous = previous;
    previous->next = next;
  }
  // Linking the voice to itself makes a second unlink do nothing.
  next = previous = this;
}

// Rebuilds the voice in place. Its list links are overwritten without telling the neighbours, so
// it must already be out of its list; play sees to that by calling stop first. With a null host
// the ChannelI is left without init, as for the dummy voice.
void MusicVirtualChannel::clear(ChannelHost *host, int voiceIndex, MusicSong *owner) {
  // The ChannelI's links were undone before (MusicSong::dropVoiceLinks).
  channel.~ChannelI();
  new (&channel) ChannelI();
  next = previous = this;
  index = voiceIndex;
  inUse = poolToggle = 0;
  sample = &MusicSong::defaultSample;
  song = owner;
  instrument = note = sampleIndex = background = flags = newNoteAction = envelopeSwitch = 0;
  period = volume = pan = volumeDelta = periodDelta = panDelta = startOffset = 0;
  direction = globalVolume = 0;
  volumeEnvelope = panEnvelope = pitchEnvelope = MusicEnvelopeState{};
  fading = 0;
  fadeOutLevel = 0;
  autoVibratoPosition = autoVibratoSweep = 0;
  keyOff = 0;
  if (host) channel.init(host, voiceIndex);
}

// Frees the voice only once its channel has gone quiet. A voice that still sounds stays in use,
// and the result is KREL_OK either way, so callers learn the outcome from inUse.
KREL_RESULT MusicVirtualChannel::release() {
  bool playing = false;
  channel.isPlaying(&playing);
  if (!playing) {
    unlink();
    inUse = 0;
  }
  return KREL_OK;
}

// Krel music song - the voices' host

DSPSystem *MusicChannelHost::system() const {
  // The song's system comes first, then the owner's. With neither, the methods below answer null
  // or 0 and the locks do nothing.
  if (mSong) return mSong->mSystem;
  return mOwner ? mOwner->mSystem : nullptr;
}
DSPSystem *MusicChannelHost::dspSystem() { return system(); }
ChannelGroupI *MusicChannelHost::masterGroup() { return mSong ? &mSong->mMusicGroup : mGroup; }
SpeakerLevelsPool *MusicChannelHost::speakerLevelsPool() {
  return system() ? static_cast<SystemI *>(system())->speakerLevelsPool() : nullptr;
}
uint64_t MusicChannelHost::mixerClock() { return system() ? system()->dspClock : 0; }
uint32_t MusicChannelHost::initFlags() { return system() ? system()->initFlags : 0; }
void MusicChannelHost::lockSoundList() {
  if (system()) static_cast<SystemI *>(system())->lockSoundList();
}
void MusicChannelHost::unlockSoundList() {
  if (system()) static_cast<SystemI *>(system())->unlockSoundList();
}
// Starts the three list heads afresh without detaching what hangs on them, which is why play and
// closeSong call dropVoiceLinks before this.
void MusicChannelHost::initLists() {
  mPriority.initNode();
  mFree.initNode();
  mInUse.initNode();
}

// Krel music song

MusicSong::MusicSong() {
  mHost.mSong = this;
  mHost.initLists();
  mMusicGroup.initFields();
  // The dummy has index -1 and no host. startVoice and updateVoice recognise it by address and
  // give it no sound.
  mDummy.clear(nullptr, -1, this);
}

// The tempo sets ticks per second as tempo * 2 / 5: 125 gives 50 ticks, so 48000 Hz makes 960
// samples a tick, and a speed factor of 2 makes 480.
void MusicSong::recomputeSamplesPerTick() {
  const float divisor = mSpeedFactor * static_cast<float>(mTempo) * 2.0f / 5.0f;
  // A speed factor of 0 lands here and keeps the last tick length; readSong tests for that factor
  // itself and then runs no ticks.
  if (!(divisor >= 0.01f)) return;  // NaN too
  const float rate = static_cast<float>(mWaveFormat.frequency > 0 ? mWaveFormat.frequency : 0);
  const float value = std::trunc(rate / divisor);
  // A huge factor's tick still lasts one sample; a tiny one is held at
  // the largest whole number a tick can count.
  mSamplesPerTick = value < 1.0f ? 1 : (value > 2147483520.0f ? 2147483520 : static_cast<int32_t>(value));
  // A shorter tick takes effect at once, and the samples left never exceed a whole tick, as
  // checkInvariants demands.
  if (mSamplesLeftInTick > mSamplesPerTick) mSamplesLeftInTick = mSamplesPerTick;
}

KREL_RESULT MusicSong::setBPM(int tempo) {
  mTempo = tempo < 1 ? 1 : tempo;
  recomputeSamplesPerTick();
  return KREL_OK;
}

// Silences the song and empties the channels' voice lists. It sets mFinished as well, so a caller
// that only wants silence has to save and restore both flags, as setSongPosition does.
KREL_RESULT MusicSong::stop() {
  mPlaying = false;
  mFinished = true;
  for (int c = 0; c < mChannelCount; ++c) {
    MusicChannel *channel = mChannels[c];
    if (!channel) continue;
    // Each pass takes the head voice off the list; unlink is what brings this loop to its end.
    while (channel->hasVoice()) {
      MusicVirtualChannel *voice = channel->firstVoice;
      if (voice->channel.mVoices[0]) voice->channel.stopWithFlags(4);
      // The ChannelI must forget its pool voices, since the pool may hand them out again.
      for (ChannelReal *&real : voice->channel.mVoices) real = nullptr;
      voice->flags = 0;
      voice->unlink();
      voice->inUse = 0;
    }
  }
  if (mVoiceUnits) {
    // There is one unit per pool voice, and the pool holds two voices for every
    // MusicVirtualChannel (see startVoice).
    for (int i = 0; i < 2 * mVoiceCount; ++i) {
      if (mVoiceUnits[i]) mVoiceUnits[i]->remove();
    }
  }
  // The pool voices a note left playing its tail stop too.
  if (mPool) {
    for (int i = 0; i < mPool->mCount; ++i) {
      if (ChannelReal *real = mPool->getChannel(i)) {
        if (real->mFlags & KREL_VOICE_ATTACHED) real->stop();
      }
    }
  }
  if (mSystem) mSystem->applyPendingGraphChanges(1, nullptr);
  return KREL_OK;
}

// Takes the voices out of the system's and groups' lists while holding the sound list lock. Before
// finishOpen has made the voices there is nothing to walk.
void MusicSong::dropVoiceLinks() {
  SystemI *system = static_cast<SystemI *>(mSystem);
  if (system) system->lockSoundList();
  for (int v = 0; mVoices && v < mVoiceCount; ++v) dropChannelLinks(mVoices[v].channel);
  if (system) system->unlockSoundList();
}

void MusicSong::dropChannelLinks(ChannelI &channel) {
  channel.mGroupOrderLink.remove();
  channel.mPriorityLink.remove();
  channel.mSystemNode.removeNode();
  // The group's count drops only if the channel was really in the group's list, so repeating the
  // call does not count it twice.
  if (!channel.mGroupNode.isEmpty()) {
    channel.mGroupNode.removeNode();
    if (channel.mGroup) --channel.mGroup->mChannelCount;
  }
  channel.mGroup = nullptr;
}

// Returns the song to its first row. stop and dropVoiceLinks must come first, because the list
// heads and voices they walk are wiped further down. Without fullReset the mix counter and the
// channel volumes set by the caller survive, which seeking relies on.
KREL_RESULT MusicSong::play(bool fullReset) {
  stop();
  dropVoiceLinks();
  mGlobalVolume = mInitialGlobalVolume;
  mSpeed = mInitialSpeed;
  mSamplesLeftInTick = 0;
  mTick = 0;
  mPcmPosition = 0;
  mFinished = false;
  mRow = mOrder = mPatternDelay = mFinePatternDelay = mNextRow = mNextOrder = 0;
  if (fullReset) mMixCounter = 1;
  mMusicGroup.initFields();
  mMusicGroup.mSystem = mSystem ? static_cast<SystemI *>(mSystem) : nullptr;
  mMusicGroup.mHeadUnit = mMusicGroup.mOwnUnit = mTargetUnit;
  mHost.initLists();
  // Marks from an earlier run would make visitRow end the song on its first row.
  if (mVisited) std::memset(mVisited, 0, static_cast<size_t>(kOrders) * static_cast<size_t>(mVisitedRows));
  setBPM(mInitialTempo);
  for (int c = 0; c < mChannelCount; ++c) {
    MusicChannel *channel = mChannels[c];
    if (!channel) continue;
    // Saved because the memset below wipes it together with the playing state.
    const float volume = channel->volume;
    std::memset(static_cast<void *>(channel), 0, sizeof(MusicChannel));
    // Zeroed links are not a valid empty list; the head has to point at itself before a voice can
    // be inserted.
    channel->firstVoice = channel->lastVoice = reinterpret_cast<MusicVirtualChannel *>(channel);
    channel->pan = mDefaultPan[c];
    channel->channelVolume = mDefaultVolume[c];
    channel->volume = fullReset ? 1.0f : volume;
    channel->song = this;
  }
  for (int v = 0; v < mVoiceCount; ++v) mVoices[v].clear(&mHost, v, this);
  mDummy.clear(nullptr, -1, this);
  mPlaying = true;
  afterReset();
  return KREL_OK;
}

// Takes the first voice not in use and puts it at the head of the channel's list, so firstVoice is
// the newest note. With all voices taken it returns KREL_ERR_INTERNAL and leaves the out pointer
// alone.
KREL_RESULT MusicSong::allocVirtualChannel(MusicChannel *channel, MusicSample *sample, MusicVirtualChannel **out) {
  if (!channel || !out) return KREL_ERR_INVALID_PARAM;
  for (int v = 0; v < mVoiceCount; ++v) {
    MusicVirtualChannel *voice = &mVoices[v];
    if (voice->inUse) continue;
    voice->inUse = 1;
    voice->unlink();
    // At the head of the channel's list.
    MusicVirtualChannel *head = reinterpret_cast<MusicVirtualChannel *>(channel);
    MusicVirtualChannel *first = channel->firstVoice;
    voice->next = first;
    voice->previous = head;
    // In an empty list the new voice is also the last one; otherwise the former first voice must
    // point back to it.
    if (first == head) {
      channel->lastVoice = voice;
    } else {
      first->previous = voice;
    }
    channel->firstVoice = voice;
    voice->sample = sample ? sample : &defaultSample;
    voice->flags = 0;
    voice->volumeDelta = voice->periodDelta = voice->panDelta = 0;
    voice->startOffset = 0;
    // The third number is the fourth in 16.16 fixed point: 0x400000 is 64 << 16, and 0x800000
    // below is 128 << 16. So volume starts at its full 64 and pan at the centre, 128.
    voice->volumeEnvelope = MusicEnvelopeState{0, 0, 0x400000, 64, 0, 0};
    voice->panEnvelope = MusicEnvelopeState{0, 0, 0x800000, 128, 0, 0};
    voice->pitchEnvelope = MusicEnvelopeState{};
    voice->fading = 0;
    voice->fadeOutLevel = 1024;
    voice->keyOff = 0;
    *out = voice;
    return KREL_OK;
  }
  return KREL_ERR_INTERNAL;
}

// Starts a note on one of two pool voices that the MusicVirtualChannel uses in turn, so the old
// note can die away while the new one begins. With 32 voices, voice 5 uses pool voices 5, 37, 5
// and so on.
KREL_RESULT MusicSong::startVoice(MusicSample *sample, MusicVirtualChannel *voice, bool addDSP, ChannelGroupI *group) {
  if (!voice || voice == &mDummy || !mPool) return KREL_ERR_INVALID_PARAM;
  ChannelReal *real = nullptr;
  const int poolIndex = voice->index + (voice->poolToggle ? mVoiceCount : 0);
  KREL_RESULT r = mPool->allocateChannel(&real, poolIndex, 1, nullptr, 0);
  if (r != KREL_OK) return r;
  // Flipped only after the pool has given a voice; a failed allocation leaves the old note and its
  // turn as they were.
  voice->poolToggle ^= 1;
  ChannelI &channel = voice->channel;
  // Muting has to happen while the ChannelI still holds the old pool voice, since setVoices below
  // replaces it.
  if (channel.mVoices[0]) channel.setVolume(0.0f);
  if (channel.mVoices[0] && channel.mVoices[0] != real) {
    // The old note plays its tail on its own voice, silent.
    channel.mVoices[0]->attach(nullptr);
  }
  channel.setVoices(&real, 1);
  SoundI *sound = sample ? sample->sound : nullptr;
  r = sound ? channel.playSound(sound, true, true, false) : KREL_ERR_INVALID_PARAM;
  if (r != KREL_OK) {
    // The new pool voice is given up, but the MusicVirtualChannel stays in its channel's list with
    // nothing attached.
    channel.stopWithFlags(4);
    for (ChannelReal *&v : channel.mVoices) v = nullptr;
    return r;
  }
  if (group && group != &mMusicGroup) channel.setChannelGroup(group);
  // An offset serves one note only, so it is cleared once used.
  if (voice->startOffset) {
    channel.setPosition(static_cast<uint32_t>(voice->startOffset), KREL_TIMEUNIT_PCM);
    voice->startOffset = 0;
  }
  if (mVoiceUnits && mVoiceUnits[poolIndex]) {
    // The unit may still be attached from this pool voice's last note, so it comes out of the
    // graph before being added again.
    mVoiceUnits[poolIndex]->remove();
    if (addDSP) channel.addDSP(mVoiceUnits[poolIndex], nullptr);
  }
  // Unpausing comes last, when the start position and the unit are in place.
  channel.setPaused(false);
  mSystem->applyPendingGraphChanges(1, nullptr);
  return KREL_OK;
}

// Carries out what the flags ask. The trigger goes first so that volume, pan and frequency reach
// the new note, and the stop goes last so that it wins over the rest.
KREL_RESULT MusicSong::updateVoice(MusicVirtualChannel *voice, MusicChannel *channel) {
  if (!voice || voice == &mDummy) return KREL_OK;
  // The two would add up to period 0, which periodToFrequency raises to 1 and turns into the
  // highest possible frequency; the old frequency is kept instead.
  if (voice->periodDelta == -voice->period) voice->flags &= ~KREL_MUSIC_FREQUENCY;
  ChannelI &ci = voice->channel;
  if (voice->flags & KREL_MUSIC_TRIGGER) startVoice(voice->sample, voice, false, nullptr);
  if (voice->flags & KREL_MUSIC_VOLUME) {
    // Volume runs to 64, and the final 0.5 halves the result: 48 with a delta of 16 gives 0.5
    // times the channel volume and the scale.
    const float level =
        channel->volume * voiceVolumeScale() * static_cast<float>(voice->volume + voice->volumeDelta) / 64.0f * 0.5f;
    ci.setVolume(level < 0.0f ? 0.0f : level);
  }
  if (voice->flags & KREL_MUSIC_PAN) {
    // Pan 128 is the centre: 0 gives minus the separation and 255 gives 127/128 of it.
    ci.setPan(boundedFloat(mPanSeparation * static_cast<float>(voice->pan - 128) / 128.0f, -1.0f, 1.0f));
  }
  if (voice->flags & KREL_MUSIC_FREQUENCY) {
    const bool linear = false;
    ci.setFrequency(periodToFrequency(voice->period + voice->periodDelta, linear));
  }
  if (voice->flags & KREL_MUSIC_STOP) {
    if (ci.mVoices[0]) ci.stopWithFlags(4);
    mSystem->applyPendingGraphChanges(1, nullptr);
    voice->startOffset = 0;
  }
  return KREL_OK;
}

KREL_RESULT MusicSong::runPatternTick(bool voices) {
  return tickWith(voices, false, [&] { processRowTick(voices); }, [&] { processEffectTick(voices); });
}

// Finds the notes of the current row, one per channel, or null if the order, pattern or row does
// not exist. On a row tick it also marks the row as played and ends the song if it was played
// before.
const MusicNote *MusicSong::patternRow(bool rowTick) {
  if (mOrder < 0 || mOrder >= kOrders) {
    if (!rowTick) return nullptr;
    mOrder = 0;
  }
  const int patternIndex = mOrderList[mOrder];
  if (!mPatterns || patternIndex >= mPatternCount || mRow < 0 || mRow >= mPatterns[patternIndex].rows) return nullptr;
  // Tested on row ticks only; on later ticks of the same row its own mark would end the song.
  if (rowTick && !visitRow(mOrder, mRow)) {
    mFinished = true;
    return nullptr;
  }
  const MusicPattern &pattern = mPatterns[patternIndex];
  return pattern.notes ? pattern.notes + static_cast<size_t>(mRow) * static_cast<size_t>(mChannelCount) : nullptr;
}

int MusicSong::jumpToOrder(int order) {
  mNextRow = 0;
  mNextOrder = order < mOrderCount ? order : 0;
  return mNextOrder;
}

// Goes to a row of another order: jumpOrder if it is zero or more, otherwise the order after this
// one. Rows above 63 become 0, and an order past the end becomes 0.
void MusicSong::breakToRow(int row, int jumpOrder) {
  mNextRow = row < 64 ? row : 0;
  const int order = jumpOrder >= 0 ? jumpOrder : mOrder + 1;
  mNextOrder = order < mOrderCount ? order : 0;
}

// A count of 0 marks the loop's start. Any other count is loaded on first arrival and lowered on
// later ones: with 2 the counter reads 2, 1, 0, which jumps back twice, so the rows play three
// times.
void MusicSong::patternLoop(MusicChannel *channel, int count) {
  if (count == 0) {
    channel->loopRow = mRow;
    return;
  }
  channel->loopCount = channel->loopCount ? channel->loopCount - 1 : count;
  if (channel->loopCount) {
    mNextRow = channel->loopRow;
    // The rows about to repeat lose their marks, or visitRow would take the loop for the end of
    // the song.
    clearVisited(mOrder, channel->loopRow, mRow);
  }
}

// Moves the period toward the target without passing it: from 856 toward 840 at speed 5 the step
// is 20, and the result is 840, not 836.
void MusicSong::slideToTarget(MusicVirtualChannel *voice, const MusicChannel *channel) {
  const int32_t step = 4 * channel->portamentoSpeed;
  const int32_t target = channel->portamentoTarget;
  if (voice->period < target) {
    voice->period = voice->period + step > target ? target : voice->period + step;
  } else if (voice->period > target) {
    voice->period = voice->period - step < target ? target : voice->period - step;
  }
  voice->flags |= KREL_MUSIC_FREQUENCY;
}

void MusicSong::vibrate(MusicVirtualChannel *voice, MusicChannel *channel, bool fine) {
  const int value = waveValue(channel->waveControl & 3, channel->vibratoPosition);
  // The mask drops the low two bits, which makes the normal form four times the fine one: 255 * 4
  // = 1020 gives 7 when fine, and 31 & 0x7FC = 28 otherwise.
  int32_t delta = fine ? (value * channel->vibratoDepth) >> 7 : ((value * channel->vibratoDepth) >> 5) & 0x7FC;
  if (channel->vibratoPosition < 0) delta = -delta;
  // The swing is kept apart from the period and replaced on each call, so it does not add up and
  // the note's own pitch is unchanged.
  voice->periodDelta = delta;
  channel->vibratoPosition = advanceWave(channel->vibratoPosition, channel->vibratoSpeed);
  voice->flags |= KREL_MUSIC_FREQUENCY;
}

void MusicSong::tremble(MusicVirtualChannel *voice, MusicChannel *channel, bool randomWave) {
  int wave = (channel->waveControl >> 4) & 3;
  // Wave 3 is the random one; callers that do not allow it get the sine.
  if (wave == 3 && !randomWave) wave = 0;
  const int value = waveValue(wave, channel->tremoloPosition);
  const int32_t d = (value * channel->tremoloDepth) >> 6;
  if (channel->tremoloPosition >= 0) {
    // The delta is cut so that volume plus delta stays within 0 to 64: volume 60 with d of 15 gets
    // 4, and volume 10 on the way down gets -10.
    voice->volumeDelta = voice->volume + d > 64 ? 64 - voice->volume : d;
  } else {
    voice->volumeDelta = voice->volume - d < 0 ? -voice->volume : -d;
  }
  channel->tremoloPosition = advanceWave(channel->tremoloPosition, channel->tremoloSpeed);
  voice->flags |= KREL_MUSIC_VOLUME;
}

int32_t MusicSong::rowCountAt(int order) const {
  // Orders without a pattern count as 64 rows, so chooseNextRow still has an end to reach.
  if (order < 0 || order >= kOrders) return 64;
  const int pattern = mOrderList[order];
  if (!mPatterns || pattern >= mPatternCount) return 64;
  return mPatterns[pattern].rows;
}

// Finds the first order at or after `from` whose pattern exists, going on at the restart order
// past the end. With orders 0, 254, 1 and two patterns, starting at 1 gives 2. The bounded loop
// ends with -1 when no order can be played.
int MusicSong::playableOrder(int from) const {
  const int count = mOrderCount < kOrders ? mOrderCount : kOrders;
  const int restart = mRestartOrder >= 0 && mRestartOrder < count ? mRestartOrder : 0;
  int order = from;
  for (int n = 0; n <= kOrders; ++n) {
    if (order < 0 || order >= count) order = restart;
    if (count > 0 && mOrderList[order] < mPatternCount) return order;
    if (count <= 0 && mOrderList[0] < mPatternCount) return 0;
    ++order;
  }
  return -1;
}

// True on the first visit, false on a repeat. Without a map, which finishOpen makes only when it
// measures the length, every visit counts as the first and repeated rows do not end the song.
bool MusicSong::visitRow(int order, int row) {
  if (!mVisited || order < 0 || order >= kOrders || row < 0 || row >= mVisitedRows) return true;
  uint8_t &mark = mVisited[static_cast<size_t>(order) * static_cast<size_t>(mVisitedRows) + static_cast<size_t>(row)];
  if (mark) return false;
  mark = 1;
  return true;
}

// Picks the row that follows in plain order. jumpToOrder, breakToRow and patternLoop write the
// same fields, so the last writer decides. mNextOrder is touched only when the pattern ends.
void MusicSong::chooseNextRow() {
  mNextRow = mRow + 1;
  if (mNextRow >= rowCountAt(mOrder)) {
    mNextOrder = playableOrder(mOrder + 1 >= mOrderCount ? mRestartOrder : mOrder + 1);
    mNextRow = 0;
    if (mNextOrder < 0) stop();
  }
}

void MusicSong::clearVisited(int order, int from, int to) {
  if (!mVisited || order < 0 || order >= kOrders) return;
  if (from < 0) from = 0;
  if (to >= mVisitedRows) to = mVisitedRows - 1;
  for (int r = from; r <= to; ++r) {
    mVisited[static_cast<size_t>(order) * static_cast<size_t>(mVisitedRows) + static_cast<size_t>(r)] = 0;
  }
}

KREL_RESULT MusicSong::makeChannels(int count) {
  if (count < 1 || count > kMaxChannels) return KREL_ERR_FORMAT;
  mChannelCount = count;
  for (int c = 0; c < count; ++c) {
    mChannels[c] = static_cast<MusicChannel *>(KREL_Memory_Calloc(sizeof(MusicChannel)));
    // Channels already made stay in mChannels; closeSong goes through the whole array and frees
    // them.
    if (!mChannels[c]) return KREL_ERR_MEMORY;
    mChannels[c]->firstVoice = mChannels[c]->lastVoice = reinterpret_cast<MusicVirtualChannel *>(mChannels[c]);
    mChannels[c]->volume = 1.0f;
  }
  return KREL_OK;
}

KREL_RESULT MusicSong::readModuleHeader(KREL_SOUND_TYPE type, uint8_t *header, uint32_t bytes) {
  mType = type;
  mState.subSoundCount = 0;
  mState.waveFormats = nullptr;
  if (!mFile || !(mFile->mFlags.load() & File::FLAG_SEEKABLE)) return KREL_ERR_FORMAT;
  if (!mSystem) return KREL_ERR_UNINITIALIZED;
  KREL_RESULT r = codecSeekTo(mFile, 0);
  if (r == KREL_OK) r = codecReadExactly(mFile, header, bytes);
  // A file too short for the header is reported as not being of this format rather than as a read
  // failure.
  return r == KREL_ERR_FILE_EOF ? KREL_ERR_FORMAT : r;
}

KREL_RESULT MusicSong::makeSongUnit(const char *name, bool target, KREL_SOUND_FORMAT format, DSPI **out) {
  KREL_DSP_DESCRIPTION_EX d = {};
  // The structure starts zeroed and its last byte is left out of the copy, so a long name is cut
  // but still terminated.
  std::strncpy(d.name, name, sizeof d.name - 1);
  d.version = KREL_DSP_VERSION;
  if (target) {
    d.channels = 2;
    d.sampleFormat = format;
    d.unitKind = KREL_DSP_IMPL_TARGET;
  }
  KREL_RESULT r = mSystem->createUnit(&d, out);
  if (r != KREL_OK) {
    *out = nullptr;
    return r;
  }
  (*out)->mDefaultFrequency = static_cast<float>(mSystem->outputRate);
  (*out)->setActive(true);
  return KREL_OK;
}

KREL_RESULT MusicSong::finishOpen(KREL_MODE mode, KREL_SOUND_CREATE_INFO *info, const char *targetName, int voices) {
  if (!mSystem) return KREL_ERR_UNINITIALIZED;
  KREL_CODEC_WAVEFORMAT &wf = mWaveFormat;
  KREL_SOUND_FORMAT format = info && info->format ? info->format
                                                  : ((mode & KREL_MODE_MIXER_VOICE) ? KREL_SOUND_FORMAT_PCMFLOAT
                                                                                    : KREL_SOUND_FORMAT_PCM16);
  // Songs are mixed as float or 16 bit; a request for another format gets 16 bit.
  if (format != KREL_SOUND_FORMAT_PCMFLOAT) format = KREL_SOUND_FORMAT_PCM16;
  wf.format = format;
  wf.channels = 2;
  wf.frequency = mSystem->outputRate;
  wf.frameBytes = static_cast<int32_t>(bytesFromFrames(2, format));
  // 0xFFFFFFFF stands for an unknown length and stays unless the song is measured below.
  wf.lengthInSamples = 0xFFFFFFFFu;
  wf.lengthInBytes = 0xFFFFFFFFu;
  mState.waveFormats = &wf;
  mState.subSoundCount = 0;

  KREL_RESULT r = mTargetUnit ? KREL_OK : makeSongUnit(targetName, true, format, &mTargetUnit);
  if (r != KREL_OK) return r;

  mVoices = static_cast<MusicVirtualChannel *>(
      KREL_Memory_Calloc(static_cast<uint32_t>(voices) * static_cast<uint32_t>(sizeof(MusicVirtualChannel))));
  if (!mVoices) return KREL_ERR_MEMORY;
  mVoiceCount = voices;
  for (int v = 0; v < voices; ++v) {
    // Zeroed memory is not yet an object; clear destroys and rebuilds the ChannelI inside, so it
    // must be constructed first.
    new (&mVoices[v]) MusicVirtualChannel();
    mVoices[v].clear(nullptr, v, this);
  }
  SystemI *system = static_cast<SystemI *>(mSystem);
  DSPI *targetUnit = mTargetUnit;
  // Twice as many pool voices as song voices, for the two that startVoice alternates between.
  r = ChannelPool::makeOwned(nullptr, mSystem, voices * 2, targetUnit,
                             [system](ChannelSoftware *voice) { voice->bindSystem(system); }, &mPool, &mPoolVoices);
  if (r != KREL_OK) return r;

  int longest = 1;
  for (int p = 0; p < mPatternCount; ++p) longest = mPatterns[p].rows > longest ? mPatterns[p].rows : longest;
  if (mode & (KREL_MODE_EXACT_LENGTH | KREL_MODE_DECODE_ON_LOAD)) {
    // The map has one width for all orders, so it takes the longest pattern; a row beyond it would
    // go unmarked.
    mVisitedRows = longest;
    mVisited = static_cast<uint8_t *>(KREL_Memory_Calloc(static_cast<uint32_t>(kOrders * longest)));
    if (!mVisited) return KREL_ERR_MEMORY;
    play(false);
    uint64_t length = 0;
    uint32_t rows = 0;
    // Runs the song without voices and adds up tick lengths until a row repeats or a limit is hit.
    // At 960 samples a tick, 64 rows of 6 ticks make 368640 samples. The sum is taken per tick
    // because the tempo can change on the way.
    for (uint32_t t = 0; t < kMeasureTickLimit && !mFinished; ++t) {
      if (mTick == 0 && ++rows > kMeasureRowLimit) break;
      runTick(false);
      if (mFinished) break;
      length += static_cast<uint32_t>(mSamplesPerTick);
      if (length >= 0xFFFFFFFFu) break;
    }
    // One below the value for unknown, so a very long song still has a length.
    if (length >= 0xFFFFFFFFu) length = 0xFFFFFFFEu;
    wf.lengthInSamples = static_cast<uint32_t>(length);
    uint32_t bytes = 0;
    // The test counts 4 bytes a sample whatever the format, and a length that fails it leaves the
    // byte count unknown.
    wf.lengthInBytes =
        bytesFromSamples(wf.lengthInSamples, format, 2, &bytes) == KREL_OK && length * 2 * 4 < 0xFFFFFFFFull
            ? bytes
            : 0xFFFFFFFFu;
    stop();
  }
  // The measuring run moved the position and marked rows; a full reset undoes both.
  return play(true);
}

// Order matters: playback stops before the pool goes, the voices leave the system's lists before
// their memory is freed, and the target unit outlives the pool built on it. The sample array
// remains the caller's; only the sounds in it are released.
void MusicSong::closeSong(MusicSample *samples, int sampleCount) {
  stop();
  ChannelPool::releaseOwned(&mPool, &mPoolVoices);
  dropVoiceLinks();
  if (mVoices) {
    for (int v = 0; v < mVoiceCount; ++v) {
      // The voices were built by placement new in raw memory, so their destructors have to be
      // called by hand.
      mVoices[v].~MusicVirtualChannel();
    }
    KREL_Memory_Free(mVoices);
    mVoices = nullptr;
  }
  mVoiceCount = 0;
  mHost.initLists();
  if (mTargetUnit) {
    mSystem->freeUnit(mTargetUnit);
    mTargetUnit = nullptr;
  }
  for (int s = 0; samples && s < sampleCount; ++s) {
    if (samples[s].sound) {
      samples[s].sound->release(1);
      samples[s].sound = nullptr;
    }
  }
  if (mPatterns) {
    for (int p = 0; p < mPatternCount; ++p) {
      if (mPatterns[p].notes) KREL_Memory_Free(mPatterns[p].notes);
    }
    KREL_Memory_Free(mPatterns);
    mPatterns = nullptr;
  }
  mPatternCount = 0;
  for (MusicChannel *&channel : mChannels) {
    if (channel) KREL_Memory_Free(channel);
    channel = nullptr;
  }
  mChannelCount = 0;
  if (mVisited) {
    KREL_Memory_Free(mVisited);
    mVisited = nullptr;
  }
}

// Fills the buffer piece by piece, running a tick whenever the last one is used up. With 200
// samples left in a 960-sample tick, a request for 512 renders 200, runs a tick, then renders 312.
KREL_RESULT MusicSong::readSong(void *buffer, uint32_t bytes, uint32_t *readOut) {
  if (readOut) *readOut = 0;
  const KREL_SOUND_FORMAT format = mWaveFormat.format;
  uint32_t samples = 0;
  KREL_RESULT r = samplesFromBytes(bytes, format, 2, &samples);
  if (r != KREL_OK) return r;
  uint8_t *out = static_cast<uint8_t *>(buffer);
  uint32_t done = 0;
  DSPI *source = mReadUnit ? mReadUnit : mTargetUnit;
  if (mPlaying && mSpeedFactor != 0.0f && source && buffer) {
    while (samples > 0) {
      if (mSamplesLeftInTick <= 0) {
        runTick(true);
        mSamplesLeftInTick = mSamplesPerTick;
      }
      uint32_t length = samples < static_cast<uint32_t>(mSamplesLeftInTick) ? samples
                                                                             : static_cast<uint32_t>(mSamplesLeftInTick);
      // graphLock is taken before dspLock and released after it; keep that order, since taking
      // them the other way round elsewhere could deadlock.
      if (mReadUnit) KREL_OS_CriticalSection_Enter(mSystem->graphLock);
      KREL_OS_CriticalSection_Enter(mSystem->dspLock);
      r = source->execute(out, &length, 1000, 2, mMixCounter);
      KREL_OS_CriticalSection_Leave(mSystem->dspLock);
      if (mReadUnit) KREL_OS_CriticalSection_Leave(mSystem->graphLock);
      ++mMixCounter;
      // A piece of zero length would make no progress and loop forever.
      if (r != KREL_OK || length == 0) break;
      mSamplesLeftInTick -= static_cast<int32_t>(length);
      samples -= length;
      const uint32_t step = bytesFromFrames(length * 2, format);
      out += step;
      done += step;
    }
  }
  // What was not rendered is silence.
  if (buffer && done < bytes) std::memset(out, 0, bytes - done);
  // The full size is reported even if rendering broke off, because the rest has been filled with
  // silence.
  if (readOut) *readOut = bytes;
  return KREL_OK;
}

// Unit 256 selects an order and restarts there at row 0; PCM seeks by running ticks, so it stops
// at the first tick end at or past the position.
KREL_RESULT MusicSong::setSongPosition(uint32_t position, KREL_TIMEUNIT unit) {
  if (unit == 256) {
    if (position >= static_cast<uint32_t>(mOrderCount) || position >= static_cast<uint32_t>(kOrders)) {
      return KREL_ERR_FORMAT;
    }
    play(false);
    mOrder = mNextOrder = static_cast<int32_t>(position);
    return KREL_OK;
  }
  if (unit != KREL_TIMEUNIT_PCM) return KREL_ERR_FORMAT;
  if (position == mPcmPosition) return KREL_OK;
  // Ticks only run forward, so going back means starting over and running up to the position.
  if (position < mPcmPosition) {
    play(false);
    while (mPcmPosition < position) {
      const uint32_t before = mPcmPosition;
      runTick(true);
      // A tick that does not advance the position, as when the song is over, would otherwise keep
      // this loop going forever.
      if (mPcmPosition <= before) break;
    }
    // stop silences the notes started while catching up, but it also sets these flags, so they are
    // put back afterwards.
    const bool playing = mPlaying;
    const bool finished = mFinished;
    stop();
    mPlaying = playing;
    mFinished = finished;
    mSamplesLeftInTick = 0;
    return KREL_OK;
  }
  while (mPcmPosition < position) {
    const uint32_t before = mPcmPosition;
    runTick(true);
    if (mPcmPosition <= before) break;
  }
  // With nothing left in the tick, the next readSong starts by running a new one.
  mSamplesLeftInTick = 0;
  return KREL_OK;
}

// Krel music song - the music channel

KREL_RESULT ChannelMusic::start() { return mSong ? mSong->play(false) : KREL_ERR_UNINITIALIZED; }

KREL_RESULT ChannelMusic::update(uint32_t) {
  if (!mSong || mSong->mMusicGroup.mPaused) return KREL_OK;
  using Update = KREL_RESULT (*)(KREL_CODEC_STATE *);
  // The update is called through the codec's own table, so a format without one simply does
  // nothing here.
  KREL_PLUGIN_FUNC fn = mSong->mDescription.more[MusicSong::kMoreUpdateMusic];
  return fn ? reinterpret_cast<Update>(fn)(&mSong->mState) : KREL_OK;
}

KREL_RESULT ChannelMusic::stop() { return mSong ? mSong->stop() : KREL_OK; }

KREL_RESULT ChannelMusic::setPaused(bool paused) {
  if (!mSong) return KREL_OK;
  mSong->mMusicGroup.setPaused(paused, true);
  for (int c = 0; c < mSong->mChannelCount; ++c) {
    MusicChannel *channel = mSong->mChannels[c];
    if (channel && channel->hasVoice()) channel->firstVoice->channel.setPaused(paused);
  }
  return KREL_OK;
}

KREL_RESULT ChannelMusic::setVolume(float volume) { return mSong ? mSong->mMusicGroup.setVolume(volume) : KREL_OK; }

KREL_RESULT ChannelMusic::setPosition(uint32_t position, KREL_TIMEUNIT unit) {
  return mSong ? mSong->setSongPosition(position, unit) : KREL_ERR_UNINITIALIZED;
}

KREL_RESULT MusicSong::getMusicChannelCallback(KREL_CODEC_STATE *state, ChannelReal **out) {
  if (!out) return KREL_ERR_INVALID_PARAM;
  MusicSong *song = static_cast<MusicSong *>(Codec::fromState(state));
  ChannelMusic *channel = &song->mMusicChannel;
  // The channel lives inside the song and is built anew on each request, so a pointer from an
  // earlier call now sees the fresh state. The song owns it; callers must not free it.
  channel->~ChannelMusic();
  new (channel) ChannelMusic();
  channel->mFlags |= 0x10;
  channel->mSong = song;
  *out = channel;
  return KREL_OK;
}

// Krel music song - shared callbacks

KREL_RESULT MusicSong::getSongLength(uint32_t *out, KREL_TIMEUNIT unit) const {
  if (!out) return KREL_ERR_INVALID_PARAM;
  // Units other than these three leave the output untouched and still return KREL_OK.
  if (unit == 256) *out = static_cast<uint32_t>(mOrderCount);
  // This is the length of the pattern now playing, so the answer changes as the song moves on.
  if (unit == 512) *out = static_cast<uint32_t>(rowCountAt(mOrder));
  if (unit == 1024) *out = static_cast<uint32_t>(mPatternCount);
  return KREL_OK;
}

KREL_RESULT MusicSong::getSongPosition(uint32_t *out, KREL_TIMEUNIT unit) const {
  if (!out) return KREL_ERR_INVALID_PARAM;
  if (unit == 256) *out = static_cast<uint32_t>(mOrder);
  if (unit == 512) *out = static_cast<uint32_t>(mRow);
  if (unit == 1024 && mOrder >= 0 && mOrder < kOrders) *out = mOrderList[mOrder];
  return KREL_OK;
}

KREL_RESULT MusicSong::setChannelVolume(int channel, float volume) {
  // The range test is written as a negation so that NaN is refused too.
  if (channel < 0 || channel >= mChannelCount || !mChannels[channel] || !(volume >= 0.0f && volume <= 1.0f)) {
    return KREL_ERR_INVALID_PARAM;
  }
  // Heard from the next updateVoice that has the volume flag set; play(true) puts it back to 1.
  mChannels[channel]->volume = volume;
  return KREL_OK;
}

KREL_RESULT MusicSong::getChannelVolume(int channel, float *out) const {
  if (channel < 0 || channel >= mChannelCount || !mChannels[channel] || !out) return KREL_ERR_INVALID_PARAM;
  *out = mChannels[channel]->volume;
  return KREL_OK;
}

KREL_RESULT MusicSong::setSpeed(float factor) {
  mSpeedFactor = factor;
  recomputeSamplesPerTick();
  return KREL_OK;
}

namespace {

// Valid only for a state that belongs to a MusicSong, since the cast is unchecked.
MusicSong *songOf(KREL_CODEC_STATE *state) { return static_cast<MusicSong *>(Codec::fromState(state)); }

KREL_RESULT songGetLength(KREL_CODEC_STATE *state, uint32_t *out, KREL_TIMEUNIT unit) {
  return songOf(state)->getSongLength(out, unit);
}
KREL_RESULT songGetPosition(KREL_CODEC_STATE *state, uint32_t *out, KREL_TIMEUNIT unit) {
  return songOf(state)->getSongPosition(out, unit);
}
KREL_RESULT songChannelCount(KREL_CODEC_STATE *state, int *out) {
  if (!out) return KREL_ERR_INVALID_PARAM;
  *out = songOf(state)->mChannelCount;
  return KREL_OK;
}
KREL_RESULT songSetChannelVolume(KREL_CODEC_STATE *state, int channel, float volume) {
  return songOf(state)->setChannelVolume(channel, volume);
}
KREL_RESULT songGetChannelVolume(KREL_CODEC_STATE *state, int channel, float *out) {
  return songOf(state)->getChannelVolume(channel, out);
}
KREL_RESULT songSetSpeed(KREL_CODEC_STATE *state, float factor) { return songOf(state)->setSpeed(factor); }
KREL_RESULT songRead(KREL_CODEC_STATE *state, void *buffer, uint32_t bytes, uint32_t *readOut) {
  return songOf(state)->readSong(buffer, bytes, readOut);
}
KREL_RESULT songSetPosition(KREL_CODEC_STATE *state, int, uint32_t position, KREL_TIMEUNIT unit) {
  return songOf(state)->setSongPosition(position, unit);
}
KREL_RESULT songGetSpeed(KREL_CODEC_STATE *state, float *out) {
  if (!out) return KREL_ERR_INVALID_PARAM;
  *out = songOf(state)->mSpeedFactor;
  return KREL_OK;
}

// The table holds one function type, so the real signature is lost here; a caller must cast back
// to exactly that signature, as ChannelMusic::update does.
template <typename F>
KREL_PLUGIN_FUNC slot(F f) {
  return reinterpret_cast<KREL_PLUGIN_FUNC>(f);
}

}  // namespace

// Leaves the kMoreUpdateMusic slot as it finds it.
void MusicSong::fillDescription(KREL_CODEC_DESCRIPTION_EX *d) {
  d->getLength = songGetLength;
  d->getPosition = songGetPosition;
  d->more[kMoreChannelCount] = slot(songChannelCount);
  d->more[kMoreSetChannelVolume] = slot(songSetChannelVolume);
  d->more[kMoreGetChannelVolume] = slot(songGetChannelVolume);
  d->more[kMoreSetSpeed] = slot(songSetSpeed);
  d->more[kMoreGetSpeed] = slot(songGetSpeed);
}

void MusicSong::fillSongDescription(KREL_CODEC_DESCRIPTION_EX *d) {
  d->version = 0x00010100;
  d->defaultAsStream = 1;
  // Includes 256, 512 and 1024, the order, row and pattern units answered by getSongLength and
  // getSongPosition.
  d->timeUnits = 0x702;
  d->read = songRead;
  d->setPosition = songSetPosition;
  fillDescription(d);
}

bool MusicSong::checkInvariants() const {
  if (!Codec::checkInvariants()) return false;
  if (mChannelCount < 0 || mChannelCount > kMaxChannels) return false;
  for (int c = 0; c < mChannelCount; ++c) {
    const MusicChannel *channel = mChannels[c];
    if (!channel) return false;
    const MusicVirtualChannel *head = reinterpret_cast<const MusicVirtualChannel *>(channel);
    const MusicVirtualChannel *v = channel->firstVoice;
    for (int n = 0; v != head; ++n, v = v->next) {
      // The count bounds the walk, so a ring that no longer leads back to its head is reported
      // instead of being followed forever.
      if (n > mVoiceCount || !v || !v->inUse) return false;
    }
  }
  if (mOrder < 0 || mOrder >= kOrders || mRow < 0) return false;
  if (mSamplesPerTick < 1 || mSamplesLeftInTick > mSamplesPerTick) return false;
  if (mVisited) {
    for (int p = 0; p < mPatternCount; ++p) {
      // A pattern longer than the map's width would have rows that visitRow cannot mark.
      if (mPatterns[p].rows > mVisitedRows) return false;
    }
  }
  return true;
}

}  // namespace Krel
