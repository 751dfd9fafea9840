// SoundObject - the native side of a script Sound over the movie's sound
// renderer and its root sprite's sound records.
#include "as3/lib/flash_media/SoundObject.h"

#include "as3/lib/flash_events/StatusEventClasses.h"
#include "as3/lib/flash_media/MediaClasses.h"
#include "as3/root/ScriptRoot.h"
#include "as3/root/bindings/ScriptDisplayObjects.h"
#include "as3/vm/VirtualMachine.h"
#include "movie/display/MovieImpl.h"
#include "movie/display/SoundPlayback.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/MovieDef.h"
#include "movie/load/SoundDef.h"
#include "movie/load/URLBuilder.h"
#include "sound/SoundData.h"
#include "sound/SoundRenderer.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Ties a script Sound to the renderer and to the root sprite, which keeps the channels that play.
// Load or AttachResource supplies the sample, Play starts a channel and hands it to the root, and
// the root calls back through OnSoundComplete and Detach. Much of the work starts by resolving the
// root through a counted handle and does nothing once the root is gone. Listeners run in the
// middle of these methods and may drop the Sound or this object, so references are held across
// such calls.
constexpr char kSoundIOErrorText[] = "soundIOError";

// Writes out and clears a listener's exception; the sound goes on.
void ReportException(VirtualMachine* vm) {
  if (vm->IsExceptionPending()) vm->OutputAndClearException();
}

// The plain event of type to target's own listeners.
void DispatchPlain(ScriptObject* target, const char* type) {
  EventDispatcher* dispatcher = AsEventDispatcher(target);
  if (!dispatcher) return;
  VirtualMachine* vm = target->GetVM();
  const ScriptString name = vm->InternConst(type);
  // No listener code runs on top of a pending exception.
  if (vm->IsExceptionPending() || !dispatcher->HasListenersForPhase(name, false)) return;
  // A listener may drop the last other reference to the target.
  const GcRef<ScriptObject> hold(target);
  dispatcher->DispatchNamedEvent(name, target, false);
  ReportException(vm);
}

// The path of a sound file a script names: relative to the folder of the
// movie's own file, refused (logged) when it is absolute, names a scheme
// or climbs out of that folder. false when refused.
bool BuildSoundPath(Vyx::MovieImpl* movie, const char* url, String* out) {
  Ptr<Vyx::LoaderStateSet> states = Ptr<Vyx::LoaderStateSet>::Adopt(movie->CreateLoaderStateSet());
  if (!states) return false;
  Vyx::MovieDef* def = movie->GetMovieDef();
  String folder;
  if (def && def->GetFileURL()) folder.AssignCString(def->GetFileURL());
  // Without a directory in the movie's URL the folder is empty, not a leftover file name.
  if (!Vyx::URLBuilder::ExtractDirectory(&folder)) folder.Clear();
  const Vyx::URLInfo info(Vyx::URLInfo::kUse_Sound, String(url ? url : ""), folder);
  return states->BuildURL(out, info);
}

}  // namespace

// SoundObject - life

SoundObject::SoundObject(Vyx::MovieImpl* movie, WeakProxy* script) : mpScriptSound(script), mpMovie(movie) {}

SoundObject* SoundObject::Create(VirtualMachine* vm, Sound* script) {
  Vyx::MovieImpl* movie = vm->GetMovie();
  Heap* heap = movie ? movie->GetHeap() : vm->GetHeap();
  WeakProxyRef proxy = WeakProxyRef::Adopt(script ? script->GetWeakProxy() : nullptr);
  // A Sound that cannot be held weakly fails the creation; a null script is allowed and gives an
  // object that dispatches nothing.
  if (script && !proxy) return nullptr;
  SoundObject* made = new (heap) SoundObject(movie, proxy.Get());
  if (made) made->BindRoot();
  return made;
}

SoundObject::~SoundObject() {
  if (mpRootHandle) {
    // The root must be resolved before the handle is released, since ResolveRoot goes through it.
    if (Vyx::Sprite* root = ResolveRoot()) root->ReleaseActiveSound(this);
    mpRootHandle->Release();
    mpRootHandle = nullptr;
  }
  mHeldSound = GcRef<ScriptObject>();
  mpScriptSound = nullptr;
}

// The root clip the stage holds: there already while the root clip's own
// constructor runs, before the movie knows it as its root sprite.
void SoundObject::BindRoot() {
  ScriptRoot* script = mpMovie ? GetAS3ScriptRoot(mpMovie) : nullptr;
  StageObject* stage = script ? script->GetStage() : nullptr;
  Vyx::Sprite* root = stage ? stage->GetRootClip() : nullptr;
  // Without a container as root clip the handle stays null: the object exists, but Load, Play and
  // Stop return early.
  if (!root || !root->IsContainer()) return;
  Vyx::DisplayObjectHandle* handle = root->CreateHandle();
  if (!handle) return;
  // This reference is given back by Detach or the destructor; both null the pointer, so it is
  // released once.
  handle->AddRef();
  mpRootHandle = handle;
  root->AddSoundObject(this);
}

Vyx::Sprite* SoundObject::ResolveRoot() const {
  if (!mpRootHandle || !mpMovie) return nullptr;
  Vyx::DisplayObject* object = mpRootHandle->Resolve(mpMovie->GetScriptRootBase());
  return object && object->IsSprite() ? static_cast<Vyx::Sprite*>(object) : nullptr;
}

Sound* SoundObject::GetScriptSound() const {
  return mpScriptSound ? static_cast<Sound*>(mpScriptSound->pTarget) : nullptr;
}

void SoundObject::ReleaseScriptSound() {
  mpScriptSound = nullptr;
  mHeldSound = GcRef<ScriptObject>();
}

void SoundObject::UpdateHold(Vyx::Sprite* root) {
  // Sound and sound object refer to each other while this hold is set, so it has to be cleared
  // when nothing plays, or neither would be freed. A null root clears it too.
  const bool playing = root && root->HasPlayingSoundOf(this);
  ScriptObject* script = playing ? static_cast<ScriptObject*>(GetScriptSound()) : nullptr;
  if (mHeldSound.Get() != script) mHeldSound = GcRef<ScriptObject>(script);
}

// SoundObject - the sample

void SoundObject::AttachResource(Vyx::ResourceBase* resource) {
  Ptr<SoundRenderer> renderer = Vyx::AcquireSoundRenderer(mpMovie);
  if (!renderer || !resource || resource->GetResourceTypeCode() != Vyx::kResourceType_SoundSample) return;
  SoundInfo* info = static_cast<Vyx::SoundResource*>(resource)->GetSoundInfo();
  // A resource without sound info still replaces the old one and leaves no sample, so Play then
  // does nothing.
  mpResource = resource;
  // The info keeps the renderer's reference; this object takes its own.
  mpSample = info ? info->GetSample(renderer.Get()) : nullptr;
}

void SoundObject::Load(const char* url, bool streamed) {
  if (!ResolveRoot()) return;
  Ptr<SoundRenderer> renderer = Vyx::AcquireSoundRenderer(mpMovie);
  if (!renderer) return;
  // A listener of "open" may close the Sound and so drop its reference to this object.
  const Ptr<SoundObject> self(this);
  DispatchAtSound("open");
  String path;
  Ptr<SoundSample> sample;
  if (BuildSoundPath(mpMovie, url, &path))
    sample = Ptr<SoundSample>::Adopt(renderer->CreateSampleFromFile(path.ToCStr(), streamed));
  // On failure the earlier sample and resource stay in place.
  if (!sample) {
    DispatchIOError();
    return;
  }
  mpSample = sample;
  // With no resource, Stop goes by owner and no longer reaches the symbol's sounds.
  mpResource = nullptr;
  DispatchAtSound("complete");
}

// SoundObject - playing

void SoundObject::Play(SInt32 startMs, SInt32 loops) {
  Vyx::Sprite* root = ResolveRoot();
  if (!root) return;
  Ptr<SoundRenderer> renderer = Vyx::AcquireSoundRenderer(mpMovie);
  if (!renderer || !mpSample) return;
  if (loops == 0) loops = 1;
  Ptr<SoundRendererChannel> channel = Ptr<SoundRendererChannel>::Adopt(renderer->PlaySample(mpSample.Get(), true));
  if (!channel) return;
  // The start goes over in seconds: Play(1500, 0) calls Loop(1, 1.5f, 0.0f). A negative count with
  // start 0 skips the call.
  if (startMs > 0 || loops >= 1) channel->Loop(loops, float(startMs) / 1000.0f, 0.0f);
  // The root's current volume replaces one set earlier with SetVolume; 50 percent reaches the
  // channel as 0.5.
  mVolume = root->GetSoundVolume();
  channel->SetVolume(float(mVolume) / 100.0f);
  mPan = root->GetSoundPan();
  channel->SetPan(float(mPan) / 100.0f);
  // Lifted only after loop, volume and pan are set, so the first samples already have them.
  channel->Pause(false);
  // The root must know the channel before UpdateHold asks it whether this object plays.
  root->AttachActiveSound(channel.Get(), this, mpResource.Get());
  UpdateHold(root);
}

void SoundObject::Stop() {
  Vyx::Sprite* root = ResolveRoot();
  if (!root) return;
  // UpdateHold may let the Sound go, and with it the last reference to this object.
  const Ptr<SoundObject> self(this);
  if (mpResource)
    root->StopSoundsOfResource(mpResource.Get());
  else
    root->StopSoundsOfOwner(this);
  UpdateHold(ResolveRoot());
}

float SoundObject::GetPosition() const {
  Vyx::Sprite* root = ResolveRoot();
  return root ? root->GetSoundPosition(this) * 1000.0f : 0.0f;
}

void SoundObject::SetVolume(SInt32 volume) {
  // Stored first, so GetVolume already gives the new value while the root updates its channels.
  mVolume = volume;
  if (Vyx::Sprite* root = ResolveRoot()) root->UpdateSoundVolume();
}

void SoundObject::SetPan(SInt32 pan) {
  mPan = pan;
  if (Vyx::Sprite* root = ResolveRoot()) root->UpdateSoundPan();
}

UInt32 SoundObject::GetBytesTotal() const { return mpSample ? mpSample->GetBytesTotal() : 0; }

UInt32 SoundObject::GetBytesLoaded() const { return mpSample ? mpSample->GetBytesLoaded() : 0; }

// The duration is in seconds: 2.5 gives 2500.0.
double SoundObject::GetLengthMs() const { return mpSample ? double(mpSample->GetDuration()) * 1000.0 : 0.0; }

// SoundObject - the root sprite's calls

void SoundObject::Detach() {
  const Ptr<SoundObject> self(this);
  // Its channels stop, and the root keeps no link to this object.
  if (Vyx::Sprite* root = ResolveRoot()) {
    root->StopSoundsOfOwner(this);
    root->ReleaseActiveSound(this);
  }
  // From here on ResolveRoot gives null, so later calls to Play, Load or Stop have no effect.
  if (mpRootHandle) mpRootHandle->Release();
  mpRootHandle = nullptr;
  ReleaseScriptSound();
}

void SoundObject::OnSoundComplete() {
  const Ptr<SoundObject> self(this);
  Sound* sound = GetScriptSound();
  // The event goes to the channel of the latest play(), not to the Sound.
  if (ScriptObject* channel = sound ? sound->GetLastChannel() : nullptr) {
    const GcRef<ScriptObject> hold(sound);
    DispatchPlain(channel, "soundComplete");
  }
  // Decided after the dispatch, because a listener may have called play() again and the Sound must
  // then stay held.
  UpdateHold(ResolveRoot());
}

// SoundObject - events at the Sound

void SoundObject::DispatchAtSound(const char* type) {
  if (ScriptObject* sound = GetScriptSound()) DispatchPlain(sound, type);
}

void SoundObject::DispatchIOError() {
  Sound* sound = GetScriptSound();
  if (!sound) return;
  EventDispatcher* dispatcher = sound;
  VirtualMachine* vm = sound->GetVM();
  if (vm->IsExceptionPending() || !dispatcher->HasListenersForPhase(vm->InternConst("ioError"), false)) return;
  const GcRef<ScriptObject> hold(sound);
  // Creating the event can itself fail; the exception is then written out and nothing is
  // dispatched.
  GcRef<IOErrorEvent> error = GcRef<IOErrorEvent>::Adopt(CreateIOErrorEvent(dispatcher, kSoundIOErrorText));
  ReportException(vm);
  if (!error) return;
  dispatcher->Dispatch(error.Get());
  ReportException(vm);
}

}  // namespace AS3
}  // namespace Ambrel
