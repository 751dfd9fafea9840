// What the movie and its sprites ask of the sound renderer: the channels
// that play samples and the renderer's periodic update. The audio engine
// implements them.
#ifndef AMBREL_SOUND_SOUNDRENDERER_H
#define AMBREL_SOUND_SOUNDRENDERER_H

#include "kernel/RefCount.h"

namespace Ambrel {

class SoundRendererChannel : public RefCounted {
 public:
  virtual void Stop() = 0;
  // true pauses, false resumes.
  virtual void Pause(bool pause) = 0;
  virtual bool IsPlaying() const = 0;
  // Seconds.
  virtual float GetPosition() const = 0;
  // 1.0 = 100 percent.
  virtual void SetVolume(float volume) = 0;
  // -1 .. 1, 0 centre.
  virtual void SetPan(float pan) = 0;
};

class SoundRenderer : public RefCounted {
 public:
  // Seconds until the renderer needs the next update.
  virtual float Update() = 0;
};

}  // namespace Ambrel

#endif  // AMBREL_SOUND_SOUNDRENDERER_H
