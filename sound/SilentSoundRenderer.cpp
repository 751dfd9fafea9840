/*
 * Answers every renderer request without making a sound, and only PlaySample leaves a trace, in
 * the log.
 */
#include "sound/SilentSoundRenderer.h"

namespace Ambrel {

namespace {
// Long enough that the movie's advance never waits for the renderer.
constexpr float kUpdateIntervalSeconds = 1.0f;
}  // namespace

bool SilentSoundRenderer::GetCaps(UInt32* capsOut) {
  if (capsOut) *capsOut = 0;
  return true;
}

SoundSample* SilentSoundRenderer::CreateSampleFromFile(const char*, bool) { return nullptr; }

SoundSample* SilentSoundRenderer::CreateSampleFromData(SoundDataBase*) { return nullptr; }

SoundRendererChannel* SilentSoundRenderer::PlaySample(SoundSample*, bool) {
  if (!mLogged) {
    // Never reset, so a movie that keeps starting sounds gets one warning per renderer instead of
    // one per sound.
    mLogged = true;
    LogWarning(mpLog ? mpLog : MessageLog::GetGlobalLog(), "Sound renderer: no audio engine, sounds are not played");
  }
  return nullptr;
}

float SilentSoundRenderer::Update() { return kUpdateIntervalSeconds; }

}  // namespace Ambrel
