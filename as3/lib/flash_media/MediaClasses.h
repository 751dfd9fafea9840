// The flash.media classes: Sound, SoundChannel, SoundTransform and
// SoundLoaderContext over the native sound object (SoundObject.h), the
// data class ID3Info, and SoundMixer, Microphone and Camera, whose
// members only log. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_MEDIA_MEDIACLASSES_H
#define AMBREL_AS3_LIB_FLASH_MEDIA_MEDIACLASSES_H

#include "as3/lib/flash_events/EventDispatcher.h"
#include "kernel/String.h"

namespace Ambrel {
namespace Vyx {
class MovieDef;
class ResourceBase;
}  // namespace Vyx

namespace AS3 {

class SoundObject;

extern const NativeTypeRecord kSoundType;
extern const NativeClassRecord kSoundClassRecord;
extern const NativeTypeRecord kSoundChannelType;
extern const NativeClassRecord kSoundChannelClassRecord;
// The type record is the player library's (flash_display/Sprite.h).
extern const NativeClassRecord kSoundTransformClassRecord;
extern const NativeTypeRecord kSoundLoaderContextType;
extern const NativeClassRecord kSoundLoaderContextClassRecord;
extern const NativeTypeRecord kID3InfoType;
extern const NativeClassRecord kID3InfoClassRecord;
extern const NativeTypeRecord kSoundMixerType;
extern const NativeClassRecord kSoundMixerClassRecord;
extern const NativeTypeRecord kMicrophoneType;
extern const NativeClassRecord kMicrophoneClassRecord;
extern const NativeTypeRecord kCameraType;
extern const NativeClassRecord kCameraClassRecord;

// Sound(stream = null, context = null). Invariant: the sound object, when
// there is one, names this Sound as its script sound.
class Sound : public EventDispatcher {
 public:
  explicit Sound(TypeTraits* traits);
  ~Sound() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;
  // A class of a movie's code takes the sound symbol exported under its
  // name.
  void OnConstructed(bool hostFlag) override;
  // A new sound object with that symbol's sample; a URLRequest argument
  // loads as load() does.
  void InitInstance(UInt32 argc, Value* argv) override;

  static Sound* FromValue(const Value& v) { return NativeInstanceOf<Sound>(v, &kSoundClassRecord); }

  // load(request, context): request may be null (the last url stays).
  void Load(class URLRequest* request, class SoundLoaderContext* context);
  // play(): the new SoundChannel (made through the VM, so a failure is a
  // pending exception), also when nothing could play. Null with an
  // exception pending.
  ScriptObject* Play(double startTime, SInt32 loops, class SoundTransform* transform);
  // Stops the sounds, lets the sound object go.
  void Close();

  SoundObject* GetSoundObject() const { return mpSoundObject.Get(); }
  // The SoundChannel of the latest play(); null before.
  ScriptObject* GetLastChannel() const { return mLastChannel.Get(); }
  const String& GetUrl() const { return mUrl; }

 private:
  Ptr<SoundObject> mpSoundObject;          // null before the constructor and after close()
  Ptr<Vyx::ResourceBase> mpExportedSound;  // the sound symbol of the class; may be null
  Ptr<Vyx::MovieDef> mpSourceDef;          // the definition of the class's code; may be null
  String mUrl;
  bool mStreamed = false;
  GcRef<ScriptObject> mLastChannel;
};

class SoundChannel : public EventDispatcher {
 public:
  explicit SoundChannel(TypeTraits* traits) : EventDispatcher(traits) {}
  ~SoundChannel() override;

  static SoundChannel* FromValue(const Value& v) {
    return NativeInstanceOf<SoundChannel>(v, &kSoundChannelClassRecord);
  }

  // Shared with the Sound that played the channel; may be null.
  Ptr<SoundObject> mpSoundObject;
};

// SoundTransform(volume = 1, pan = 0).
class SoundTransform : public PlainObject {
 public:
  explicit SoundTransform(TypeTraits* traits) : PlainObject(traits) {}
  void InitInstance(UInt32 argc, Value* argv) override;

  static SoundTransform* FromValue(const Value& v) {
    return NativeInstanceOf<SoundTransform>(v, &kSoundTransformClassRecord);
  }

  double mVolume = 1.0;
  double mPan = 0.0;
};

// Two public fields; the constructor ignores its arguments.
class SoundLoaderContext : public PlainObject {
 public:
  explicit SoundLoaderContext(TypeTraits* traits) : PlainObject(traits) {}

  static SoundLoaderContext* FromValue(const Value& v) {
    return NativeInstanceOf<SoundLoaderContext>(v, &kSoundLoaderContextClassRecord);
  }

  double mBufferTime = 1000.0;
  bool mCheckPolicyFile = false;
};

// Seven public String fields, empty at creation.
class ID3Info : public PlainObject {
 public:
  explicit ID3Info(TypeTraits* traits);
  ~ID3Info() override;

  ScriptString mAlbum;
  ScriptString mArtist;
  ScriptString mComment;
  ScriptString mGenre;
  ScriptString mSongName;
  ScriptString mTrack;
  ScriptString mYear;
};

// (int)(value × 100) for a script Number: NaN gives 0, others are clamped
// to the int range first.
SInt32 PercentOf(double value);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_MEDIA_MEDIACLASSES_H
