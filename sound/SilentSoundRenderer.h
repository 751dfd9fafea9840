// The sound renderer the player installs while it has no audio engine: it
// makes no samples and no channels, and says so once in its log. Main
// thread only.
#ifndef AMBREL_SOUND_SILENTSOUNDRENDERER_H
#define AMBREL_SOUND_SILENTSOUNDRENDERER_H

#include "kernel/MessageLog.h"
#include "sound/SoundRenderer.h"

namespace Ambrel {

class SilentSoundRenderer : public SoundRenderer {
 public:
  // log (not counted, may be null for the global log) must outlive the
  // renderer.
  explicit SilentSoundRenderer(MessageLog* log) : mpLog(log) {}

  bool GetCaps(UInt32* capsOut) override;
  SoundSample* CreateSampleFromFile(const char* path, bool streamed) override;
  SoundSample* CreateSampleFromData(SoundDataBase* data) override;
  SoundRendererChannel* PlaySample(SoundSample* sample, bool paused) override;
  float Update() override;

 private:
  MessageLog* mpLog;
  bool mLogged = false;
};

}  // namespace Ambrel

#endif  // AMBREL_SOUND_SILENTSOUNDRENDERER_H
