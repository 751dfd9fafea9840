// The native side of a script Sound: the sample it plays (from a sound
// symbol of the movie or from a file), its volume and pan, and the sound
// owner through which the movie's root sprite keeps, mixes, stops and
// reports the channels it starts. Counted; made in the movie's heap by the
// Sound and shared with every SoundChannel it plays. Main thread only.
//
// The Sound is held strongly only while a channel this object started
// plays in the root sprite (so that it can hear its soundComplete), and
// weakly otherwise, so that a Sound the script dropped goes once silent.
#ifndef AMBREL_AS3_LIB_FLASH_MEDIA_SOUNDOBJECT_H
#define AMBREL_AS3_LIB_FLASH_MEDIA_SOUNDOBJECT_H

#include "as3/vm/VmContainers.h"
#include "kernel/RefCount.h"
#include "movie/display/Sprite.h"

namespace Ambrel {

class SoundRenderer;
class SoundSample;

namespace Vyx {
class DisplayObjectHandle;
class MovieImpl;
}  // namespace Vyx

namespace AS3 {

class ScriptObject;
class Sound;
class VirtualMachine;

class SoundObject : public RefCounted, public Vyx::SoundOwner {
 public:
  // A new object for script (the Sound, held weakly; may be null) with one
  // reference, bound to the root clip the stage holds when there is one
  // (also while that clip's constructor runs); null when out of memory.
  static SoundObject* Create(VirtualMachine* vm, Sound* script);
  ~SoundObject() override;

  // Takes the sample of a sound resource (anything else leaves the object
  // as it was).
  void AttachResource(Vyx::ResourceBase* resource);
  // Loads the file named by url (relative to the movie's folder, which it
  // may not leave), streamed or whole: "open" and then "complete" or an
  // ioError "soundIOError" at the Sound. Nothing at all without a root
  // sprite or a sound renderer.
  void Load(const char* url, bool streamed);
  // Plays the sample from startMs, loops times (0 plays once), through the
  // root sprite; nothing without a root, renderer, sample or channel.
  void Play(SInt32 startMs, SInt32 loops);
  // Stops the sounds of the attached resource wherever they play under the
  // root sprite, or without one the channels this object started.
  void Stop();
  // Milliseconds into the channel this object started; 0 without one.
  float GetPosition() const;
  // Percent; the root sprite's channels of this object follow.
  void SetVolume(SInt32 volume);
  void SetPan(SInt32 pan);
  UInt32 GetBytesTotal() const;
  UInt32 GetBytesLoaded() const;
  double GetLengthMs() const;
  // The Sound lets this object go (close): nothing is dispatched to it any
  // more.
  void ReleaseScriptSound();
  // The Sound's class came from def (held).
  void SetSourceMovieDef(Vyx::MovieDef* def) { mpSourceDef = def; }
  SoundSample* GetSample() const { return mpSample.Get(); }
  Vyx::ResourceBase* GetResource() const { return mpResource.Get(); }

  // Vyx::SoundOwner
  void Detach() override;
  void OnSoundComplete() override;
  Vyx::MovieDef* GetSourceMovieDef() const override { return mpSourceDef.Get(); }
  bool UsesOwnTransform() const override { return true; }
  SInt32 GetVolume() const override { return mVolume; }
  SInt32 GetPan() const override { return mPan; }

 private:
  SoundObject(Vyx::MovieImpl* movie, WeakProxy* script);
  void BindRoot();
  // The root sprite while it is there; null otherwise.
  Vyx::Sprite* ResolveRoot() const;
  // The Sound while it lives; null after it died or let go.
  Sound* GetScriptSound() const;
  // Dispatches a plain event of type at the Sound (only with listeners).
  void DispatchAtSound(const char* type);
  void DispatchIOError();
  // Keeps the Sound alive while the root plays a channel of this object.
  void UpdateHold(Vyx::Sprite* root);

  SInt32 mVolume = 100;
  SInt32 mPan = 0;
  WeakProxyRef mpScriptSound;      // null after Detach or ReleaseScriptSound
  GcRef<ScriptObject> mHeldSound;  // the Sound while a channel plays
  Ptr<SoundSample> mpSample;
  Ptr<Vyx::ResourceBase> mpResource;
  Vyx::DisplayObjectHandle* mpRootHandle = nullptr;  // counted
  Vyx::MovieImpl* mpMovie;
  Ptr<Vyx::MovieDef> mpSourceDef;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_MEDIA_SOUNDOBJECT_H
