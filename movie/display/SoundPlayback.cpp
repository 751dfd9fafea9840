/*
 * Turns sound definitions into renderer channels that belong to a sprite. Both entry points reach
 * the renderer through the movie's audio state and do nothing without one. A start record is
 * resolved to a sound resource, set up on a channel and handed to the sprite, whose list then
 * decides how long it lives. A stream is checked once per call against its timeline: the frame
 * number gives the expected position, and a drift beyond the tolerance moves the sound or asks the
 * movie for extra frames.
 */
#include "movie/display/SoundPlayback.h"

#include "kernel/Array.h"
#include "movie/display/MovieImpl.h"
#include "movie/display/Sprite.h"
#include "movie/load/LoaderHooks.h"
#include "movie/load/MovieDef.h"
#include "movie/load/SoundDef.h"
#include "sound/SoundRenderer.h"

namespace Ambrel {
namespace Vyx {

namespace {

// Envelope positions are in samples at 44 kHz: 44 per millisecond.
constexpr UInt32 kEnvelopeSamplesPerMs = 44;
// Level 16384 gives 16384 * 100 / 32768 = 50 and so 0.5; levels under 328 divide down to 0.
constexpr UInt32 kEnvelopeFullLevel = 32768;
// A stream far ahead of its timeline catches up over several checks rather
// than in one advance of unbounded length.
constexpr float kMaxForcedFrames = 240.0f;

// The movie's audio state with a reference, or null.
Ptr<State> AcquireAudioState(MovieImpl* movie) {
  StateRegistryImpl* registry = movie ? movie->GetStateRegistry() : nullptr;
  if (!registry) return Ptr<State>();
  return Ptr<State>::Adopt(registry->GetState(kStateId_Audio));
}

// The level of an envelope point: whole percent, as the file's players
// compute it, then 0..1.
float EnvelopeLevel(UInt32 level) { return float((level * 100) / kEnvelopeFullLevel) / 100.0f; }

}  // namespace

Ptr<SoundRenderer> AcquireSoundRenderer(MovieImpl* movie) {
  Ptr<State> audio = AcquireAudioState(movie);
  // The returned pointer holds a reference of its own, since the one on the audio state ends with
  // this function.
  return Ptr<SoundRenderer>(audio ? static_cast<AudioState*>(audio.Get())->GetRenderer() : nullptr);
}

void PlaySoundRecord(const SoundStartRecord& record, Sprite* sprite) {
  if (!sprite) return;
  MovieImpl* movie = sprite->GetMovieImpl();
  Ptr<SoundRenderer> held = AcquireSoundRenderer(movie);
  SoundRenderer* renderer = held.Get();
  if (!renderer) return;

  ResourceBindData bound;
  MovieDef* def = sprite->GetTimelineMovieDef();
  record.Sound.Resolve(&bound, def && def->GetBindData() ? def->GetBindData()->GetBindTable() : nullptr);
  ResourceBase* resource = bound.pResource.Get();
  // SoundResource is the one kind of sound resource the loader makes.
  if (!resource || resource->GetResourceTypeCode() != kResourceType_SoundSample) return;
  SoundResource* sound = static_cast<SoundResource*>(resource);
  SoundInfo* info = sound->GetSoundInfo();
  if (!info) return;

  SoundSample* sample = info->GetSample(renderer);
  const SoundPlayInfo& play = record.PlayInfo;
  // A stop reaches the whole sprite tree from the movie's root, not just this sprite, and comes
  // before the NoMultiple test, which would otherwise swallow it while the sound plays.
  if (play.Stop) {
    if (Sprite* root = movie ? movie->GetRootSprite() : nullptr) root->StopSoundsOfResource(resource);
    return;
  }
  // The count is kept by the ActiveSound entries, so it covers plays in other sprites too.
  if (play.NoMultiple && sound->GetActiveCount() > 0) return;

  // Volume, envelope and loop range are set before Pause(false) lets the channel run.
  Ptr<SoundRendererChannel> channel = Ptr<SoundRendererChannel>::Adopt(renderer->PlaySample(sample, true));
  if (!channel) return;
  channel->SetVolume(sprite->GetRealSoundVolume());
  const UPInt points = play.Envelope.GetSize();
  if (points) {
    ArrayDH<SoundTransformPoint> transforms;
    if (transforms.Resize(points)) {
      for (UPInt i = 0; i < points; ++i) {
        const SoundEnvelopePoint& point = play.Envelope[i];
        // Whole milliseconds first: 44100 samples give 1.002 s.
        transforms[i].TimeSeconds = float(point.PositionSamples / kEnvelopeSamplesPerMs) / 1000.0f;
        transforms[i].LeftLevel = EnvelopeLevel(point.LeftLevel);
        transforms[i].RightLevel = EnvelopeLevel(point.RightLevel);
      }
      channel->SetTransforms(&transforms[0], points);
    }
  }
  // In and out points are samples at the sound's own rate: 11025 at 22050 Hz is 0.5 s. A zero rate
  // leaves both at 0.
  const UInt32 rate = info->GetRate();
  const float start = (play.HasInPoint && rate) ? float(play.InPoint) / float(rate) : 0.0f;
  const float end = (play.HasOutPoint && rate) ? float(play.OutPoint) / float(rate) : 0.0f;
  if (play.HasLoops) channel->Loop(SInt32(play.LoopCount), start, end);
  else if (play.HasInPoint || play.HasOutPoint) channel->Loop(1, start, end);
  channel->Pause(false);
  sprite->AttachActiveSound(channel.Get(), nullptr, resource);
}

bool ProcessStreamSound(StreamSoundDef* stream, MovieImpl* movie, UInt32 frame, Sprite* sprite) {
  if (!stream || !sprite) return true;
  Ptr<State> audioState = AcquireAudioState(movie);
  AudioState* audio = static_cast<AudioState*>(audioState.Get());
  SoundRenderer* renderer = audio ? audio->GetRenderer() : nullptr;
  SoundInfo* info = stream->GetSoundInfo();
  if (!renderer || !info) return true;

  const UInt32 first = stream->FirstFrame.load(std::memory_order_relaxed);
  const UInt32 end = stream->EndFrame.load(std::memory_order_relaxed);
  SoundRendererChannel* playing = sprite->GetStreamSound();
  // The end frame holds the last block, which plays like the others.
  if (frame < first || frame > end) {
    if (playing && playing->IsPlaying()) sprite->SetStreamSound(nullptr);
    return true;
  }
  const float interval = movie->GetFrameTime();
  // With 0.04 s per frame, frame 35 of a stream that begins at frame 10 belongs at 1.0 s.
  const float expected = interval * float(frame - first);
  if (!playing || !playing->IsPlaying()) {
    SoundSample* sample = info->GetSample(renderer);
    Ptr<SoundRendererChannel> channel = Ptr<SoundRendererChannel>::Adopt(renderer->PlaySample(sample, true));
    if (!channel) return false;
    // The channel may start in the middle of the range, for instance after a goto dropped the old
    // one.
    channel->SetPosition(expected);
    sprite->SetStreamSound(channel.Get());
    channel->Pause(false);
    return true;
  }
  const UInt32 mode = audio->GetSyncMode();
  const UInt32 check = audio->GetSyncInterval();
  if (mode == AudioState::kSync_Off || check == 0 || frame % check != 0) return true;
  const float tolerance = audio->GetSyncTolerance();
  const float position = playing->GetPosition();
  if (position - expected > tolerance) {
    if (mode == AudioState::kSync_MoveSound) {
      playing->SetPosition(expected);
    } else if (movie->GetForcedFrames() == 0 && interval > 0.0f) {
      // A sound 0.5 s ahead at 0.04 s per frame is 12.5 frames ahead, which forces 13. Less than
      // one frame forces none, and a request still pending is not added to.
      float behind = (position - expected) / interval;
      if (behind > kMaxForcedFrames) behind = kMaxForcedFrames;
      if (behind >= 1.0f) movie->SetForcedFrames(UInt32(behind) + 1);
    }
  } else if (expected - position > tolerance) {
    // A sound that lags is moved forward in both modes, as extra frames would widen the gap.
    playing->SetPosition(expected);
  }
  return true;
}

}  // namespace Vyx
}  // namespace Ambrel
