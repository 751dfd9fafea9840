/*
 * Plays sounds through the audio engine. Start opens an engine channel paused, sets its end on the
 * mixer clock and wraps it in an EngineSoundChannel, whose Loop later moves that end to cover the
 * passes. SetTransforms cuts a level curve into short steps tied to sync points on the sound, and
 * SyncPointCallback applies each step when play reaches its point. The channels of a sample share
 * its sync points, but each keeps its own table of steps. ReleaseResource cuts an object off from
 * engine and renderer while others may still hold references, so the methods test their pointers
 * before they use the engine.
 */
#include "sound/EngineSoundSample.h"

#include "audio/src/krel_channel.h"
#include "audio/src/krel_soundi.h"
#include "audio/src/krel_systemi.h"
#include "sound/EngineSoundRenderer.h"

#include <cstdint>

namespace Ambrel {

namespace {

constexpr int kDelayEnd = 2;           // setDelay kind: end on the mixer clock
constexpr int kCallbackSyncPoint = 2;  // channel callback type: a sync point was reached
// Spacing of the level steps along an envelope. A smaller value sounds smoother but uses up
// kMaxSyncPoints sooner: 4096 points at 0.1 s cover 409.6 s.
constexpr float kEnvelopeStepSeconds = 0.1f;
// Sync points one sample's envelopes may add (steps over 6.8 minutes): the
// engine's cost of adding one grows with those already there.
constexpr UPInt kMaxSyncPoints = 1 << 12;

// The mixer clock plus frames, as the high and low words setDelay takes.
KREL_RESULT ScheduleEnd(Krel::System* system, Krel::Channel* channel, UInt32 frames) {
  uint32_t high = 0, low = 0;
  KREL_RESULT r = system->getDSPClock(&high, &low);
  if (r != KREL_OK) return r;
  // The words are joined before adding so that a carry reaches the high one: low 0xFFFFFF00 plus
  // 0x200 frames gives low 0x100 and high + 1.
  const uint64_t end = ((static_cast<uint64_t>(high) << 32) | low) + frames;
  return channel->setDelay(kDelayEnd, static_cast<uint32_t>(end >> 32), static_cast<uint32_t>(end));
}

// Gives 0 on failure. Start and Loop divide by the result, and ClampedUnsigned then turns the
// infinity or NaN into a defined frame count.
float SoundFrequency(Krel::Sound* sound) {
  float frequency = 0.0f;
  if (sound->getDefaults(&frequency, nullptr, nullptr, nullptr) != KREL_OK) return 0.0f;
  return frequency;
}

UInt32 SoundLength(Krel::Sound* sound, KREL_TIMEUNIT unit) {
  uint32_t length = 0;
  if (sound->getLength(&length, unit) != KREL_OK) return 0;
  return length;
}

Krel::Channel* ChannelOfHandle(uint32_t handle) {
  return reinterpret_cast<Krel::Channel*>(static_cast<uintptr_t>(handle));
}

void ApplyLevels(Krel::Channel* channel, float left, float right) {
  channel->setVolume((left + right) * 0.5f);
  channel->setPan(right - left);
}

}  // namespace

UInt32 ClampedUnsigned(double v) {
  // Written as a negated test because NaN fails every comparison. The range checks must precede
  // the cast, which is undefined in C++ for values that do not fit.
  if (!(v > 0.0)) return 0;
  if (v >= 4294967295.0) return UINT32_MAX;
  return static_cast<UInt32>(v);
}

UInt32 SaturatedAdd(UInt32 a, UInt32 b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }

// Fills three fields and leaves the rest of info as the caller set it. The engine's frequency is
// signed, hence the clamp, and any sample size other than 16-bit is described as 8-bit.
void DescribePcm(UInt32 format, UInt32 rate, KREL_SOUND_CREATE_INFO* info) {
  info->channels = (format & kSoundFlag_Stereo) ? 2 : 1;
  info->defaultFrequency = static_cast<int32_t>(rate > INT32_MAX ? INT32_MAX : rate);
  info->format = (format & kSoundFlag_SizeMask) == kSoundFlag_Size16 ? KREL_SOUND_FORMAT_PCM16 : KREL_SOUND_FORMAT_PCM8;
}

// node must itself be linked and this must not be. A head alone in its list points to itself, so
// the same four assignments make both its links point to this.
void RendererResource::LinkBefore(RendererResource* node) {
  mpNext = node;
  mpPrev = node->mpPrev;
  // Must run before node->mpPrev is overwritten, since it reaches the old predecessor through it.
  node->mpPrev->mpNext = this;
  node->mpPrev = this;
}

void RendererResource::Unlink() {
  // Makes a second call harmless: ReleaseResource, the derived destructors and the base destructor
  // may each unlink the same node.
  if (!mpNext) return;
  mpNext->mpPrev = mpPrev;
  mpPrev->mpNext = mpNext;
  mpNext = nullptr;
  mpPrev = nullptr;
}

// ---------------------------------------------------------------------------

EngineSoundSample::EngineSoundSample(EngineSoundRenderer* renderer, SoundDataBase* data)
    : mpRenderer(renderer), mpData(data) {
  // Takes no lock here, unlike the channel's constructor, so the caller must already hold the
  // resource lock.
  if (mpRenderer) mpRenderer->LinkResource(this);
}

// Unlinks here under the resource lock, because the base destructor's own Unlink takes none. After
// ReleaseResource mpRenderer is null and the node is already off the list, so the lock is not
// needed.
EngineSoundSample::~EngineSoundSample() {
  if (mpSound) mpSound->release();
  mpSound = nullptr;
  if (mpRenderer) {
    Mutex::Locker lock(&mpRenderer->GetResourceLock());
    Unlink();
  }
}

// The length of the whole engine sound in whole milliseconds, with any seek samples still counted
// in.
float EngineSoundSample::GetDuration() const {
  if (!mpSound) return 0.0f;
  return static_cast<float>(SoundLength(mpSound, KREL_TIMEUNIT_MS)) / 1000.0f;
}

UInt32 EngineSoundSample::GetBytesTotal() const { return mpSound ? SoundLength(mpSound, KREL_TIMEUNIT_RAWBYTES) : 0; }

UInt32 EngineSoundSample::GetBytesLoaded() const { return GetBytesTotal(); }

void EngineSoundSample::ReleaseResource() {
  // Cleared first: if the Release below drops the last reference, the destructor must not go back
  // to the renderer's lock and list.
  mpRenderer = nullptr;
  // A temporary reference, unless the sample is already being destroyed.
  if (!TryAddRef()) {
    // The destructor is already under way and releases the sound itself, so only the list entry is
    // removed here.
    Unlink();
    return;
  }
  if (mpSound) mpSound->release();
  mpSound = nullptr;
  // The points belong to the sound just released, so their pointers must not outlive it.
  mSyncPoints.Clear();
  Unlink();
  Release();
}

UInt32 EngineSoundSample::GetSeekOffsetMs() const {
  if (!mpData || mpData->GetRate() == 0) return 0;
  // The product needs 64 bits, as 4,294,968 samples times 1000 already exceeds 32. The result is
  // rounded down: 1105 samples at 44100 Hz give 25 ms.
  return static_cast<UInt32>(static_cast<uint64_t>(mpData->GetSeekSamples()) * 1000u / mpData->GetRate());
}

Krel::SyncPoint* EngineSoundSample::SyncPointAt(UInt32 ms) {
  if (!mpSound) return nullptr;
  // Looked up before the limit is tested, so points already made stay available when the table is
  // full.
  if (Krel::SyncPoint** known = mSyncPoints.Get(ms)) return *known;
  // The engine keeps the point in frames at the sound's frequency.
  const double frames = static_cast<double>(ms) / 1000.0 * static_cast<double>(SoundFrequency(mpSound));
  // Refuses positions whose frame number does not fit 32 bits, and NaN as well. At 44100 Hz, 500
  // ms is frame 22050.
  if (!(frames >= 0.0 && frames < 4294967296.0)) return nullptr;
  if (mSyncPoints.GetSize() >= kMaxSyncPoints) return nullptr;
  Krel::SyncPoint* point = nullptr;
  if (mpSound->addSyncPoint(ms, KREL_TIMEUNIT_MS, "", &point) != KREL_OK || !point) return nullptr;
  if (!mSyncPoints.Set(ms, point)) return nullptr;
  return point;
}

bool EngineSoundSample::CheckInvariants() const {
  if (!mpSound && mSyncPoints.GetSize() != 0) return false;
  if (mpRenderer && !IsLinked()) return false;
  return !IsLinked() || (mpNext->GetPrev() == this && mpPrev->GetNext() == this);
}

EngineSoundChannel* EngineSoundSample::Start(bool paused) {
  if (!mpSound || !mpRenderer || !mpRenderer->GetEngineSystem()) return nullptr;
  Krel::System* system = mpRenderer->GetEngineSystem();
  UInt32 length = mpData ? mpData->GetSampleCount() : 0;
  // The data's own count comes first, and the engine is asked only when there is no data or its
  // count is 0.
  if (length == 0) length = SoundLength(mpSound, KREL_TIMEUNIT_PCM);
  const UInt32 seekSamples = mpData ? mpData->GetSeekSamples() : 0;
  const float frequency = SoundFrequency(mpSound);

  Krel::Channel* channel = nullptr;
  // Opened paused whatever the caller asked, so that the end and the start position are in place
  // before anything is heard.
  if (system->playSound(-1, reinterpret_cast<Krel::SoundI*>(mpSound), true, &channel) != KREL_OK || !channel) {
    return nullptr;
  }
  // Converts frames of the sound to frames of the mixer: 44100 frames at 22050 Hz last 2 s, which
  // is 96000 frames at an output rate of 48000.
  const UInt32 frames =
      ClampedUnsigned(static_cast<double>(static_cast<float>(length) * mpRenderer->GetOutputRate() / frequency));
  const KREL_RESULT ended = ScheduleEnd(system, channel, frames);
  bool started;
  if (seekSamples) {
    // Skips the seek samples before unpausing, so they are not heard.
    started = channel->setPosition(seekSamples, KREL_TIMEUNIT_PCM) == KREL_OK && channel->setPaused(paused) == KREL_OK;
  } else {
    // Both paths honour the flag; the callers pass true and unpause later.
    started = ended == KREL_OK && (paused || channel->setPaused(false) == KREL_OK);
  }
  if (!started) {
    channel->stop();
    return nullptr;
  }
  return new EngineSoundChannel(mpRenderer, this, channel);
}

// ---------------------------------------------------------------------------

EngineSoundChannel::EngineSoundChannel(EngineSoundRenderer* renderer, EngineSoundSample* sample,
                                       Krel::Channel* channel)
    : mpRenderer(renderer), mpSample(sample), mpChannel(channel) {
  if (mpRenderer) {
    Mutex::Locker lock(&mpRenderer->GetResourceLock());
    mpRenderer->LinkResource(this);
  }
  if (mpChannel) {
    // The callback casts this void pointer straight back to EngineSoundChannel, so exactly that
    // type must be stored: with two base classes, a base pointer could hold another address.
    mpChannel->setUserData(static_cast<EngineSoundChannel*>(this));
    mpChannel->setCallback(&EngineSoundChannel::SyncPointCallback);
  }
}

EngineSoundChannel::~EngineSoundChannel() {
  if (mpChannel) {
    // The callback is detached before the stop and before mpEnvelope is deleted, since it reads
    // both this object and that table.
    mpChannel->setCallback(nullptr);
    mpChannel->setUserData(nullptr);
    mpChannel->stop();
    mpChannel = nullptr;
  }
  delete mpEnvelope;
  mpEnvelope = nullptr;
  if (mpRenderer) {
    Mutex::Locker lock(&mpRenderer->GetResourceLock());
    Unlink();
  }
}

// Gives up the engine channel for good: afterwards IsPlaying is false, the getters answer their
// defaults and Pause does nothing.
void EngineSoundChannel::Stop() {
  if (!mpChannel) return;
  mpChannel->stop();
  mpChannel = nullptr;
}

void EngineSoundChannel::Pause(bool pause) {
  if (mpChannel) mpChannel->setPaused(pause);
}

bool EngineSoundChannel::IsPlaying() const {
  bool playing = false;
  if (!mpChannel || mpChannel->isPlaying(&playing) != KREL_OK) return false;
  return playing;
}

void EngineSoundChannel::SetPosition(float seconds) {
  if (!mpChannel) return;
  // Callers count from the end of the seek samples, the engine from the start of the sound: with a
  // 25 ms offset, 2 s becomes 2025 ms. Negative times land on the offset.
  const uint64_t ms = static_cast<uint64_t>(mpSample->GetSeekOffsetMs()) + ClampedUnsigned(seconds * 1000.0);
  mpChannel->setPosition(ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms), KREL_TIMEUNIT_MS);
}

float EngineSoundChannel::GetPosition() const {
  uint32_t ms = 0;
  if (!mpChannel || mpChannel->getPosition(&ms, KREL_TIMEUNIT_MS) != KREL_OK) return 0.0f;
  const UInt32 offset = mpSample->GetSeekOffsetMs();
  // The reverse of SetPosition. A position still inside the seek samples reads as 0 rather than
  // wrapping below zero.
  return ms > offset ? static_cast<float>((ms - offset) / 1000.0) : 0.0f;
}

void EngineSoundChannel::Loop(SInt32 count, float startSeconds, float endSeconds) {
  if (!mpChannel || count == 0) return;
  Krel::Sound* sound = mpSample->GetSound();
  if (!sound || !mpRenderer || !mpRenderer->GetEngineSystem()) return;
  if (count >= 2) {
    mpChannel->setMode(KREL_MODE_LOOP_FORWARD);
    mpChannel->setLoopCount(count);
  }
  SoundDataBase* data = mpSample->GetSoundData();
  const UInt32 seekSamples = data ? data->GetSeekSamples() : 0;
  const UInt32 dataLength = data ? data->GetSampleCount() : 0;
  const UInt32 length = SoundLength(sound, KREL_TIMEUNIT_PCM);
  const float frequency = SoundFrequency(sound);

  // A start in seconds counts from the end of the seek samples.
  UInt32 loopStart = seekSamples;
  if (startSeconds > 0.0f) {
    loopStart = SaturatedAdd(seekSamples, ClampedUnsigned(static_cast<double>(frequency) * startSeconds));
  }
  UInt32 loopEnd = ClampedUnsigned(static_cast<double>(frequency) * endSeconds);
  // Frames one pass plays.
  uint64_t span;
  // An end of 0, or one past the last frame, means the end of the sound.
  if (loopEnd == 0 || length == 0 || loopEnd > length - 1) {
    if (dataLength) {
      // Loop points are inclusive: the data's last frame ends the loop.
      loopEnd = SaturatedAdd(seekSamples, dataLength - 1);
      // With 1105 seek samples, 44100 data frames and no start time, the loop runs from 1105 to
      // 45204, which is 44100 frames.
      span = loopEnd >= loopStart ? static_cast<uint64_t>(loopEnd - loopStart) + 1 : 0;
    } else {
      loopEnd = length ? length - 1 : 0;
      span = loopEnd > loopStart ? loopEnd - loopStart : 0;
    }
  } else {
    span = loopEnd > loopStart ? loopEnd - loopStart : 0;
  }
  mpChannel->setPosition(loopStart, KREL_TIMEUNIT_PCM);
  mpChannel->setLoopPoints(loopStart, KREL_TIMEUNIT_PCM, loopEnd, KREL_TIMEUNIT_PCM);
  const double passes = static_cast<double>(static_cast<float>(span * static_cast<uint64_t>(count > 0 ? count : 0)));
  // Three passes of 44100 frames at 44100 Hz make 144000 mixer frames at 48000. Start's end
  // allowed for a single pass.
  const UInt32 frames = ClampedUnsigned(passes * static_cast<double>(mpRenderer->GetOutputRate() / frequency));
  ScheduleEnd(mpRenderer->GetEngineSystem(), mpChannel, frames);
}

float EngineSoundChannel::GetVolume() const {
  float volume = 1.0f;
  if (!mpChannel || mpChannel->getVolume(&volume) != KREL_OK) return 1.0f;
  return volume;
}

void EngineSoundChannel::SetVolume(float volume) {
  if (mpChannel) mpChannel->setVolume(volume);
}

float EngineSoundChannel::GetPan() const {
  float pan = 0.0f;
  if (!mpChannel || mpChannel->getPan(&pan) != KREL_OK) return 0.0f;
  return pan;
}

void EngineSoundChannel::SetPan(float pan) {
  if (mpChannel) mpChannel->setPan(pan);
}

void EngineSoundChannel::SetTransforms(const SoundTransformPoint* points, UPInt count) {
  if (!points || count == 0 || !mpChannel || !mpSample) return;
  Krel::Sound* sound = mpSample->GetSound();
  if (!sound) return;
  mpChannel->setCallback(&EngineSoundChannel::SyncPointCallback);
  ApplyLevels(mpChannel, points[0].LeftLevel, points[0].RightLevel);
  if (count < 2) return;
  if (!mpEnvelope) mpEnvelope = new Hash<Krel::SyncPoint*, EnvelopeStep>();
  // The sound never reaches a point before its start or past its end:
  // such steps are not added, and no segment takes more steps than fit
  // into the sound, which bounds the work of hostile positions.
  const float soundSeconds = static_cast<float>(SoundLength(sound, KREL_TIMEUNIT_MS)) / 1000.0f;
  // The 2 makes up for rounding down and adds the closing step. A 3 s sound gives 29 + 2 = 31,
  // just what a segment from 0 to 3 s takes: 30 steps and its end point.
  UInt32 maxSteps = ClampedUnsigned(static_cast<double>(soundSeconds) / kEnvelopeStepSeconds) + 2;
  if (maxSteps > kMaxSyncPoints + 2) maxSteps = kMaxSyncPoints + 2;
  for (UPInt i = 1; i < count; ++i) {
    const SoundTransformPoint& q = points[i - 1];
    const SoundTransformPoint& p = points[i];
    const float width = q.TimeSeconds - p.TimeSeconds;
    // A segment of no length has no slope.
    if (!(width != 0.0f)) continue;
    // Both differences run backwards, so the sign comes out right: from level 1.0 at 0 s to 0.0 at
    // 2 s, the slope is -1 / -2 reversed, that is 1 / -2 = -0.5, and the level at 0.5 s is 0.75.
    const float slopeLeft = (q.LeftLevel - p.LeftLevel) / width;
    const float slopeRight = (q.RightLevel - p.RightLevel) / width;
    const float interceptLeft = q.LeftLevel - slopeLeft * q.TimeSeconds;
    const float interceptRight = q.RightLevel - slopeRight * q.TimeSeconds;
    for (UInt32 k = 1; k <= maxSteps; ++k) {
      EnvelopeStep step;
      step.TimeSeconds = q.TimeSeconds + static_cast<float>(k) * kEnvelopeStepSeconds;
      // Negated so that a NaN time also ends the segment. The last step takes p's exact time and
      // levels instead of overshooting, and is the only one when p lies before q.
      const bool last = !(p.TimeSeconds >= step.TimeSeconds);
      if (last) {
        step = EnvelopeStep{p.TimeSeconds, p.LeftLevel, p.RightLevel};
      } else {
        step.Left = slopeLeft * step.TimeSeconds + interceptLeft;
        step.Right = slopeRight * step.TimeSeconds + interceptRight;
      }
      if (!(step.TimeSeconds <= soundSeconds)) break;
      // Steps before the start are skipped without leaving the loop, because later steps of the
      // same segment may fall inside the sound.
      if (step.TimeSeconds >= 0.0f) {
        Krel::SyncPoint* point = mpSample->SyncPointAt(ClampedUnsigned(static_cast<double>(step.TimeSeconds) * 1000.0));
        if (point) mpEnvelope->Set(point, step);
      }
      if (last) break;
    }
  }
}

// Null is normal here: the reached point may have been added for another channel's envelope on the
// same sample.
const EnvelopeStep* EngineSoundChannel::GetEnvelopeStep(Krel::SyncPoint* point) const {
  return mpEnvelope ? mpEnvelope->Get(point) : nullptr;
}

KREL_RESULT EngineSoundChannel::SyncPointCallback(uint32_t handle, int type, void* first, void*) {
  Krel::Channel* channel = ChannelOfHandle(handle);
  void* userData = nullptr;
  if (channel->getUserData(&userData) != KREL_OK || !userData || type != kCallbackSyncPoint) return KREL_OK;
  EngineSoundChannel* self = static_cast<EngineSoundChannel*>(userData);
  Krel::Sound* sound = self->mpSample ? self->mpSample->GetSound() : nullptr;
  if (!sound) return KREL_OK;
  Krel::SyncPoint* point = nullptr;
  // For a sync point, first carries the point's index on the sound, not a pointer, so the point is
  // fetched before the lookup.
  if (sound->getSyncPoint(static_cast<int>(reinterpret_cast<intptr_t>(first)), &point) != KREL_OK) return KREL_OK;
  if (const EnvelopeStep* step = self->GetEnvelopeStep(point)) ApplyLevels(channel, step->Left, step->Right);
  return KREL_OK;
}

void EngineSoundChannel::ReleaseResource() {
  // At a count of 0 the destructor is running and stops the channel itself.
  if (GetRefCount() > 0 && mpChannel) {
    mpChannel->setCallback(nullptr);
    mpChannel->setUserData(nullptr);
    Stop();
    mpChannel = nullptr;
  }
  mpRenderer = nullptr;
  Unlink();
}

}  // namespace Ambrel
