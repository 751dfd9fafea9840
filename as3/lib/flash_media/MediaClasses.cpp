// MediaClasses - the flash.media classes.
#include "as3/lib/flash_media/MediaClasses.h"

#include <cmath>

#include "as3/lib/flash_display/SpriteClass.h"
#include "as3/lib/flash_media/SoundObject.h"
#include "as3/lib/flash_net/URLRequest.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/MovieDef.h"
#include "movie/load/SoundDef.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr char kMedia[] = "flash.media";
// Play and the channel's soundTransform getter create their objects by these full names, through
// the VM's class lookup.
constexpr char kSoundChannelClassName[] = "flash.media.SoundChannel";
constexpr char kSoundTransformClassName[] = "flash.media.SoundTransform";

constexpr UInt32 kPublic = 0;
constexpr UInt32 kGetter = PackMethod(kPublic, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(kPublic, kMember_Setter, 1, 1);
constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) {
  return PackMethod(kPublic, kMember_Method, minArgs, maxArgs);
}

// (int)value for a script Number, which C++ leaves undefined for NaN and
// for values past the int range.
SInt32 TruncateToInt(double value) {
  // NaN has to be caught first: it fails both range comparisons and would reach the cast.
  if (std::isnan(value)) return 0;
  // Values past either end stop at that end, infinities included; the rest drop their fraction, so
  // 3.9 gives 3 and -3.9 gives -3. The lowest int is written as a subtraction because 2147483648
  // does not fit an int literal.
  if (value <= -2147483648.0) return SInt32(-2147483647 - 1);
  if (value >= 2147483647.0) return 2147483647;
  return SInt32(value);
}

// An argument that must be null or an instance of record's class: null for a
// missing, null or undefined one; other values are a TypeError
// (kError_CoercionFailed, pending, and false).
template <typename T>
bool ReadInstanceArg(VirtualMachine* vm, UInt32 argc, const Value* argv, UInt32 index, const NativeClassRecord* record,
                     T** out) {
  *out = nullptr;
  // A true return with *out null means no object was given. Callers have to test the pointer
  // separately from the return value.
  if (index >= argc || IsNullArgument(argv[index]) || argv[index].IsUndefined()) return true;
  *out = NativeInstanceOf<T>(argv[index], record);
  if (*out) return true;
  vm->ThrowTypeError(kError_CoercionFailed);
  return false;
}

// The members that only log: "The method <class>::<member>()..." and an
// undefined result.
template <const char* ClassName>
void LoggedThunk(const NativeMethodRecord* record, VirtualMachine* vm, Value*, Value*, UInt32, Value*) {
  // The member's name is taken from its record, so one function per class serves a whole method
  // table. Neither the receiver nor the arguments are looked at.
  LogNotImplemented(vm, "", ClassName, record);
}

}  // namespace

// Volume and pan are fractions in script and whole percents in the sound object. The fraction of a
// percent is cut off, so 0.755 becomes 75; NaN becomes 0, and huge values stop at the ends of the
// int range.
SInt32 PercentOf(double value) { return TruncateToInt(value * 100.0); }

// Sound - instance

Sound::Sound(TypeTraits* traits) : EventDispatcher(traits) {}

// The sound object's weak link to this Sound dies with it.
Sound::~Sound() {
  // This gives up the Sound's own references; a SoundChannel made by Play refers to the same sound
  // object on its own account.
  mpSoundObject = nullptr;
  mLastChannel = GcRef<ScriptObject>();
}

// mLastChannel can be part of a cycle, for instance when a script stores the Sound on its channel,
// so the collector has to see it.
void Sound::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  EventDispatcher::ForEachChild(collector, visitor);
  mLastChannel.ForEachChild(collector, visitor);
}

// This finds what a Sound subclass exported from a movie stands for. InitInstance reads both
// mpSourceDef and mpExportedSound, so they must be set before it runs.
void Sound::OnConstructed(bool hostFlag) {
  EventDispatcher::OnConstructed(hostFlag);
  Vyx::MovieDef* def = VirtualMachine::GetAbcMovieDefOf(GetTraits());
  Vyx::MovieImpl* movie = GetVM()->GetMovie();
  // Without a movie definition behind the class there is no export to look for, and both members
  // stay unset.
  if (!def) return;
  // The definition is kept even when there is no movie to search: InitInstance passes it to the
  // sound object in either case.
  mpSourceDef = def;
  if (!movie) return;
  // The class's qualified name doubles as the export name of the resource.
  const ScriptString name = GetTraits()->GetQualifiedName(true);
  Vyx::ResourceBindData bound;
  // The name alone is not enough, since another kind of resource may be exported under it. The
  // mask compares only the high byte of the type code, which tells the kind of resource.
  if (movie->FindExportedResource(def, name.ToCStr(), &bound) &&
      (bound.pResource->GetResourceTypeCode() & 0xFF00) == Vyx::kResourceType_Sound)
    mpExportedSound = bound.pResource;
}

void Sound::InitInstance(UInt32 argc, Value* argv) {
  VirtualMachine* vm = GetVM();
  // An object initialised a second time already has a sound object; its tie to this Sound is
  // released before the new one takes its place.
  if (mpSoundObject) mpSoundObject->ReleaseScriptSound();
  mpSoundObject = Ptr<SoundObject>::Adopt(SoundObject::Create(vm, this));
  // The exception stays pending and mpSoundObject stays null, a state the other methods test for.
  if (!mpSoundObject) {
    vm->ThrowOutOfMemory();
    return;
  }
  // The source definition and the exported resource are handed over before any loading starts,
  // since Load below goes straight to the sound object.
  mpSoundObject->SetSourceMovieDef(mpSourceDef.Get());
  if (mpExportedSound) mpSoundObject->AttachResource(mpExportedSound.Get());
  // A first argument that is no URLRequest is passed over in silence here, whereas the load method
  // raises a TypeError. The Sound then has just its exported resource, if there is one.
  URLRequest* request = argc > 0 ? URLRequest::FromValue(argv[0]) : nullptr;
  if (!request) return;
  SoundLoaderContext* context = argc > 1 ? SoundLoaderContext::FromValue(argv[1]) : nullptr;
  Load(request, context);
}

void Sound::Load(URLRequest* request, SoundLoaderContext* context) {
  // After Close there is no sound object, and loading does nothing until InitInstance makes a new
  // one.
  if (!mpSoundObject) return;
  // A null request keeps the URL of the previous load, and the call below loads that one again.
  if (request) {
    const ScriptString& url = request->GetUrl();
    // A URL string without a node has no characters to copy and becomes the empty String.
    mUrl = url.GetNode() ? String(url.ToCStr(), url.GetSize()) : String();
  }
  // A buffer time above zero asks for streaming: 1000 sets the flag, 0 or NaN clears it. Without a
  // context the choice of the previous load stands.
  if (context) mStreamed = context->mBufferTime > 0.0;
  // The local reference keeps the sound object alive until the call returns, even if mpSoundObject
  // is cleared or replaced meanwhile.
  const Ptr<SoundObject> sound = mpSoundObject;
  sound->Load(mUrl.ToCStr(), mStreamed);
}

// Makes a SoundChannel by name, ties it to this Sound's sound object and starts playback. The
// pointer returned carries one count that the caller must take over, as PlayMethod does; null
// means no channel could be made, and nothing is played then.
ScriptObject* Sound::Play(double startTime, SInt32 loops, SoundTransform* transform) {
  VirtualMachine* vm = GetVM();
  GcRef<ScriptObject> made;
  if (!vm->ConstructObjectByName(&made, kSoundChannelClassName, 0, nullptr) || !made) return nullptr;
  // FromValue works on a Value, so the new object is wrapped in one for the checked cast.
  CountedValue madeValue;
  madeValue.AssignObject(made.Get());
  SoundChannel* channel = SoundChannel::FromValue(madeValue);
  if (!channel) return nullptr;
  // The channel shares the sound object instead of getting its own: stop, position and
  // soundTransform on any channel of this Sound act on the same one.
  channel->mpSoundObject = mpSoundObject;
  // Keeps the newest channel alive when the script drops the one it was given; the next Play
  // replaces it.
  mLastChannel = made;
  // On a closed Sound the channel is still returned, but nothing starts.
  if (const Ptr<SoundObject> sound = mpSoundObject) {
    // The start time loses its fraction, so 1500.9 becomes 1500, and NaN starts at 0.
    sound->Play(TruncateToInt(startTime), loops);
    // Without a transform the sound object keeps the volume and pan it had, including those set by
    // an earlier Play.
    if (transform) {
      sound->SetVolume(PercentOf(transform->mVolume));
      sound->SetPan(PercentOf(transform->mPan));
    }
  }
  // made gives up its own count on return; this one is for the caller.
  made->AddRef();
  return made.Get();
}

void Sound::Close() {
  // The local reference has to outlive the member, which is cleared at the end. Playback is
  // stopped while the sound object is still tied to this Sound, and the tie is released
  // afterwards. From then on the size and length getters answer 0.
  const Ptr<SoundObject> sound = mpSoundObject;
  if (!sound) return;
  sound->Stop();
  sound->ReleaseScriptSound();
  mpSoundObject = nullptr;
}

// SoundChannel, SoundTransform, ID3Info - instances

SoundChannel::~SoundChannel() { mpSoundObject = nullptr; }

void SoundTransform::InitInstance(UInt32 argc, Value* argv) {
  // Both numbers go through locals starting at the current values: a missing argument changes
  // nothing, and if the pan raises, the volume is not changed either.
  double volume = mVolume, pan = mPan;
  if (!ReadNumberArg(argc, argv, 0, &volume) || !ReadNumberArg(argc, argv, 1, &pan)) return;
  mVolume = volume;
  mPan = pan;
}

// Scripts read these fields directly, so they have to hold real strings from the start. The empty
// string is fetched once and copied from mAlbum, which works only while mAlbum is declared before
// the other six, since members are initialised in the order of their declaration.
ID3Info::ID3Info(TypeTraits* traits)
    : PlainObject(traits),
      mAlbum(traits->GetVM()->GetEmptyString()),
      mArtist(mAlbum),
      mComment(mAlbum),
      mGenre(mAlbum),
      mSongName(mAlbum),
      mTrack(mAlbum),
      mYear(mAlbum) {}

// One chained assignment replaces all seven strings with a default ScriptString, which lets go of
// the VM's strings.
ID3Info::~ID3Info() { mAlbum = mArtist = mComment = mGenre = mSongName = mTrack = mYear = ScriptString(); }

namespace {

// Sound - members

Sound* ThisSound(VirtualMachine* vm, const Value* thisValue) {
  return NativeThis<Sound>(vm, *thisValue, &kSoundClassRecord);
}

constexpr char kSoundName[] = "Sound";

void BytesLoadedGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  Sound* self = ThisSound(vm, thisValue);
  if (!self) return;
  // Null once the Sound is closed; the answer is then 0, not an error.
  SoundObject* sound = self->GetSoundObject();
  result->SetUInt(sound ? sound->GetBytesLoaded() : 0);
}

void BytesTotalGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  Sound* self = ThisSound(vm, thisValue);
  if (!self) return;
  SoundObject* sound = self->GetSoundObject();
  // The table declares bytesTotal as int but bytesLoaded as uint, hence the cast in this getter
  // only.
  result->SetInt(sound ? SInt32(sound->GetBytesTotal()) : 0);
}

void Id3Get(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  // The receiver is checked before logging, so a call on a wrong object leaves no line in the log.
  if (!ThisSound(vm, thisValue)) return;
  LogNotImplemented(vm, "", kSoundName, record);
  result->SetNull();
}

void IsBufferingGet(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                    Value*) {
  if (!ThisSound(vm, thisValue)) return;
  LogNotImplemented(vm, "", kSoundName, record);
  // Answers false at all times, even while data is still loading.
  result->SetBool(false);
}

void LengthGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  Sound* self = ThisSound(vm, thisValue);
  if (!self) return;
  SoundObject* sound = self->GetSoundObject();
  result->SetNumber(sound ? sound->GetLengthMs() : 0.0);
}

void UrlGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  Sound* self = ThisSound(vm, thisValue);
  if (!self) return;
  // mUrl is a native String, so each read interns it to get a script string. It is the URL last
  // passed to Load, empty before that. An invalid result means the string could not be made.
  const ScriptString url = vm->Intern(self->GetUrl().ToCStr(), self->GetUrl().GetSize());
  if (!url.IsValid()) {
    vm->ThrowOutOfMemory();
    return;
  }
  result->AssignString(url);
}

void CloseMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value*) {
  if (Sound* self = ThisSound(vm, thisValue)) self->Close();
}

void LoadMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  Sound* self = ThisSound(vm, thisValue);
  URLRequest* request = nullptr;
  SoundLoaderContext* context = nullptr;
  // The checks run left to right and stop at the first failure, whose exception is then the one
  // pending. A null request passes and makes Load repeat the stored URL.
  if (!self || !ReadInstanceArg(vm, argc, argv, 0, &kURLRequestClassRecord, &request) ||
      !ReadInstanceArg(vm, argc, argv, 1, &kSoundLoaderContextClassRecord, &context))
    return;
  self->Load(request, context);
}

void PlayMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                Value* argv) {
  Sound* self = ThisSound(vm, thisValue);
  // These are the defaults for a play() without arguments: from the start, a loop count of 0, and
  // volume and pan as they are.
  double startTime = 0.0;
  SInt32 loops = 0;
  SoundTransform* transform = nullptr;
  if (!self || !ReadNumberArg(argc, argv, 0, &startTime) || !ReadIntArg(argc, argv, 1, &loops) ||
      !ReadInstanceArg(vm, argc, argv, 2, &kSoundTransformClassRecord, &transform))
    return;
  // The holder is made only once all arguments have converted. It takes over the count that Play
  // added, so no further release is needed here.
  ThunkResultHolder<ScriptObject> channel(vm, result);
  channel.Adopt(self->Play(startTime, loops, transform));
}

const NativeMethodRecord kSoundMethods[] = {
    {BytesLoadedGet, &kUIntType, "bytesLoaded", nullptr, kGetter},
    {BytesTotalGet, &kIntType, "bytesTotal", nullptr, kGetter},
    {Id3Get, &kID3InfoType, "id3", nullptr, kGetter},
    {IsBufferingGet, &kBooleanType, "isBuffering", nullptr, kGetter},
    {LengthGet, &kNumberType, "length", nullptr, kGetter},
    {UrlGet, &kStringType, "url", nullptr, kGetter},
    {CloseMethod, nullptr, "close", nullptr, Method(0, 0)},
    {LoadMethod, nullptr, "load", nullptr, Method(1, 2)},
    {PlayMethod, &kSoundChannelType, "play", nullptr, Method(0, 3)},
};

// SoundChannel - members

SoundChannel* ThisChannel(VirtualMachine* vm, const Value* thisValue) {
  return NativeThis<SoundChannel>(vm, *thisValue, &kSoundChannelClassRecord);
}

constexpr char kSoundChannelName[] = "SoundChannel";

// Serves both leftPeak and rightPeak; the record tells the log which one was read.
void PeakGet(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (!ThisChannel(vm, thisValue)) return;
  LogNotImplemented(vm, "", kSoundChannelName, record);
  result->SetNumber(std::nan(""));
}

void PositionGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  SoundChannel* self = ThisChannel(vm, thisValue);
  if (!self) return;
  // A channel without a sound object, such as one played from a closed Sound, reports 0.
  result->SetNumber(self->mpSoundObject ? double(self->mpSoundObject->GetPosition()) : 0.0);
}

void ChannelTransformGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                         Value*) {
  SoundChannel* self = ThisChannel(vm, thisValue);
  if (!self) return;
  // Each read makes a new SoundTransform, a snapshot of the current values. Changing it has no
  // effect on the sound until the script assigns it back.
  GcRef<ScriptObject> made;
  if (!vm->ConstructObjectByName(&made, kSoundTransformClassName, 0, nullptr) || !made) return;
  CountedValue madeValue;
  madeValue.AssignObject(made.Get());
  SoundTransform* transform = SoundTransform::FromValue(madeValue);
  // Undoes PercentOf: 75 reads back as 0.75, so a volume set as 0.755 returns as 0.75. Without a
  // sound object the new transform keeps its own defaults.
  if (transform && self->mpSoundObject) {
    transform->mVolume = double(self->mpSoundObject->GetVolume()) / 100.0;
    transform->mPan = double(self->mpSoundObject->GetPan()) / 100.0;
  }
  result->AssignObject(made.Get());
}

void ChannelTransformSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                         Value* argv) {
  SoundChannel* self = ThisChannel(vm, thisValue);
  SoundTransform* transform = nullptr;
  if (!self || !ReadInstanceArg(vm, argc, argv, 0, &kSoundTransformClassRecord, &transform)) return;
  const Ptr<SoundObject> sound = self->mpSoundObject;
  // Assigning null is accepted and changes nothing.
  if (!sound || !transform) return;
  // The two numbers are copied; later changes to the transform object do not reach the sound until
  // it is assigned again.
  sound->SetVolume(PercentOf(transform->mVolume));
  sound->SetPan(PercentOf(transform->mPan));
}

void StopMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value*) {
  SoundChannel* self = ThisChannel(vm, thisValue);
  if (!self) return;
  // This stops the sound object shared with the Sound, and with it what its other channels stand
  // for. The channel keeps its reference, so position can still be read.
  if (const Ptr<SoundObject> sound = self->mpSoundObject) sound->Stop();
}

// leftPeak and rightPeak share one function, and soundTransform has a getter and a setter record.
const NativeMethodRecord kSoundChannelMethods[] = {
    {PeakGet, &kNumberType, "leftPeak", nullptr, kGetter},
    {PeakGet, &kNumberType, "rightPeak", nullptr, kGetter},
    {PositionGet, &kNumberType, "position", nullptr, kGetter},
    {ChannelTransformGet, &kSoundTransformType, "soundTransform", nullptr, kGetter},
    {ChannelTransformSet, nullptr, "soundTransform", nullptr, kSetter},
    {StopMethod, nullptr, "stop", nullptr, Method(0, 0)},
};

// SoundTransform - members

SoundTransform* ThisTransform(VirtualMachine* vm, const Value* thisValue) {
  return NativeThis<SoundTransform>(vm, *thisValue, &kSoundTransformClassRecord);
}

constexpr char kSoundTransformName[] = "SoundTransform";

void VolumeGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (SoundTransform* self = ThisTransform(vm, thisValue)) result->SetNumber(self->mVolume);
}

void VolumeSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  SoundTransform* self = ThisTransform(vm, thisValue);
  // The argument converts into a local first, so one that raises leaves the volume as it was. The
  // value is stored without limits; only PercentOf, when the transform is applied, brings it into
  // int range.
  double value = 0.0;
  if (self && ReadNumberArg(argc, argv, 0, &value)) self->mVolume = value;
}

void PanGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (SoundTransform* self = ThisTransform(vm, thisValue)) result->SetNumber(self->mPan);
}

void PanSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  SoundTransform* self = ThisTransform(vm, thisValue);
  double value = 0.0;
  if (self && ReadNumberArg(argc, argv, 0, &value)) self->mPan = value;
}

// The four channel mixes are not kept: getters log and answer NaN, setters
// convert their argument and log.
void MixGet(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (!ThisTransform(vm, thisValue)) return;
  LogNotImplemented(vm, "", kSoundTransformName, record);
  result->SetNumber(std::nan(""));
}

void MixSet(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  double value = 0.0;
  // The argument is converted although its value is dropped, so that an argument that raises does
  // so here as on any other property.
  if (!ThisTransform(vm, thisValue) || !ReadNumberArg(argc, argv, 0, &value)) return;
  LogNotImplemented(vm, "", kSoundTransformName, record);
}

// Writes the getter and the setter record for one mix property. All four properties share MixGet
// and MixSet, which log the name held in the record.
#define VYX_MIX_PROPERTY(name) \
  {MixGet, &kNumberType, name, nullptr, kGetter}, { MixSet, nullptr, name, nullptr, kSetter }

const NativeMethodRecord kSoundTransformMethods[] = {
    {VolumeGet, &kNumberType, "volume", nullptr, kGetter},
    {VolumeSet, nullptr, "volume", nullptr, kSetter},
    {PanGet, &kNumberType, "pan", nullptr, kGetter},
    {PanSet, nullptr, "pan", nullptr, kSetter},
    VYX_MIX_PROPERTY("leftToLeft"),
    VYX_MIX_PROPERTY("leftToRight"),
    VYX_MIX_PROPERTY("rightToLeft"),
    VYX_MIX_PROPERTY("rightToRight"),
};

#undef VYX_MIX_PROPERTY

// SoundLoaderContext and ID3Info - fields

const NativeFieldRecord kSoundLoaderContextFields[] = {
    {"bufferTime", nullptr,
     PackField(VYX_FIELD_OFFSET(SoundLoaderContext, mBufferTime), kPublic, kField_Number, false)},
    {"checkPolicyFile", nullptr,
     PackField(VYX_FIELD_OFFSET(SoundLoaderContext, mCheckPolicyFile), kPublic, kField_Boolean, false)},
};

// The field is reached by its offset in ID3Info, without a getter or setter running. The member
// must therefore be a ScriptString, as kField_String says.
#define VYX_ID3_FIELD(name, member) \
  { name, nullptr, PackField(VYX_FIELD_OFFSET(ID3Info, member), kPublic, kField_String, false) }

const NativeFieldRecord kID3InfoFields[] = {
    VYX_ID3_FIELD("album", mAlbum), VYX_ID3_FIELD("artist", mArtist),     VYX_ID3_FIELD("comment", mComment),
    VYX_ID3_FIELD("genre", mGenre), VYX_ID3_FIELD("songName", mSongName), VYX_ID3_FIELD("track", mTrack),
    VYX_ID3_FIELD("year", mYear),
};

#undef VYX_ID3_FIELD

// SoundMixer, Microphone, Camera - members that only log

constexpr char kSoundMixerName[] = "SoundMixer";
// These are named arrays because a template argument such as LoggedThunk's cannot be a string
// literal.
constexpr char kMicrophoneName[] = "Microphone";
constexpr char kCameraName[] = "Camera";

const NativeMethodRecord kSoundMixerStaticMethods[] = {
    {LoggedThunk<kSoundMixerName>, &kBooleanType, "areSoundsInaccessible", nullptr, Method(0, 0)},
    {LoggedThunk<kSoundMixerName>, nullptr, "computeSpectrum", nullptr, Method(1, 3)},
    {LoggedThunk<kSoundMixerName>, nullptr, "stopAll", nullptr, Method(0, 0)},
};
// Both properties have a setter record only, so this table offers no way to read them.
const NativeMethodRecord kSoundMixerMethods[] = {
    {LoggedThunk<kSoundMixerName>, nullptr, "bufferTime", nullptr, kSetter},
    {LoggedThunk<kSoundMixerName>, nullptr, "soundTransform", nullptr, kSetter},
};

const NativeMethodRecord kMicrophoneStaticMethods[] = {
    {LoggedThunk<kMicrophoneName>, &kMicrophoneType, "getMicrophone", nullptr, Method(0, 1)},
};
// gain, rate and soundTransform have separate getter and setter records, yet all run the same
// thunk: setting one stores nothing for the getter to return.
const NativeMethodRecord kMicrophoneMethods[] = {
    {LoggedThunk<kMicrophoneName>, &kNumberType, "activityLevel", nullptr, kGetter},
    {LoggedThunk<kMicrophoneName>, &kNumberType, "gain", nullptr, kGetter},
    {LoggedThunk<kMicrophoneName>, &kIntType, "index", nullptr, kGetter},
    {LoggedThunk<kMicrophoneName>, &kBooleanType, "muted", nullptr, kGetter},
    {LoggedThunk<kMicrophoneName>, &kStringType, "name", nullptr, kGetter},
    {LoggedThunk<kMicrophoneName>, &kIntType, "rate", nullptr, kGetter},
    {LoggedThunk<kMicrophoneName>, &kNumberType, "silenceLevel", nullptr, kGetter},
    {LoggedThunk<kMicrophoneName>, &kIntType, "silenceTimeout", nullptr, kGetter},
    {LoggedThunk<kMicrophoneName>, &kSoundTransformType, "soundTransform", nullptr, kGetter},
    {LoggedThunk<kMicrophoneName>, &kBooleanType, "useEchoSuppression", nullptr, kGetter},
    {LoggedThunk<kMicrophoneName>, nullptr, "gain", nullptr, kSetter},
    {LoggedThunk<kMicrophoneName>, nullptr, "rate", nullptr, kSetter},
    {LoggedThunk<kMicrophoneName>, nullptr, "soundTransform", nullptr, kSetter},
    {LoggedThunk<kMicrophoneName>, nullptr, "setLoopBack", nullptr, Method(0, 1)},
    {LoggedThunk<kMicrophoneName>, nullptr, "setSilenceLevel", nullptr, Method(1, 2)},
    {LoggedThunk<kMicrophoneName>, nullptr, "setUseEchoSuppression", nullptr, Method(1, 1)},
};

const NativeMethodRecord kCameraStaticMethods[] = {
    {LoggedThunk<kCameraName>, &kCameraType, "getCamera", nullptr, Method(0, 1)},
};
// As with the microphone, the declared types describe the members to script; the thunk itself
// leaves the result undefined.
const NativeMethodRecord kCameraMethods[] = {
    {LoggedThunk<kCameraName>, &kNumberType, "activityLevel", nullptr, kGetter},
    {LoggedThunk<kCameraName>, &kIntType, "bandwidth", nullptr, kGetter},
    {LoggedThunk<kCameraName>, &kNumberType, "currentFPS", nullptr, kGetter},
    {LoggedThunk<kCameraName>, &kNumberType, "fps", nullptr, kGetter},
    {LoggedThunk<kCameraName>, &kIntType, "height", nullptr, kGetter},
    {LoggedThunk<kCameraName>, &kIntType, "index", nullptr, kGetter},
    {LoggedThunk<kCameraName>, &kIntType, "keyFrameInterval", nullptr, kGetter},
    {LoggedThunk<kCameraName>, &kBooleanType, "loopback", nullptr, kGetter},
    {LoggedThunk<kCameraName>, &kIntType, "motionLevel", nullptr, kGetter},
    {LoggedThunk<kCameraName>, &kIntType, "motionTimeout", nullptr, kGetter},
    {LoggedThunk<kCameraName>, &kBooleanType, "muted", nullptr, kGetter},
    {LoggedThunk<kCameraName>, &kStringType, "name", nullptr, kGetter},
    {LoggedThunk<kCameraName>, &kIntType, "quality", nullptr, kGetter},
    {LoggedThunk<kCameraName>, &kIntType, "width", nullptr, kGetter},
    {LoggedThunk<kCameraName>, nullptr, "setKeyFrameInterval", nullptr, Method(1, 1)},
    {LoggedThunk<kCameraName>, nullptr, "setLoopback", nullptr, Method(0, 1)},
    {LoggedThunk<kCameraName>, nullptr, "setMode", nullptr, Method(3, 4)},
    {LoggedThunk<kCameraName>, nullptr, "setMotionLevel", nullptr, Method(1, 2)},
    {LoggedThunk<kCameraName>, nullptr, "setQuality", nullptr, Method(2, 2)},
};

// Class factories

template <typename T, const NativeClassRecord* R>
StaticTraits* BuildNativeClass(VirtualMachine* vm) {
  // With the record as a template argument, each class gets a factory taking just the VM, the form
  // a class record stores. T is the native type that instances are made as.
  return BuildClass<StaticTraits, NativeObjectTraits<T>>(vm, R, kTypeCode_None);
}

template <const NativeClassRecord* R>
StaticTraits* BuildPlainClass(VirtualMachine* vm) {
  // For a class whose instances need no native type of their own; SoundMixer is the one using it.
  return BuildClass<StaticTraits, PlainObjectTraits>(vm, R, kTypeCode_None);
}

// The flag sets build on one another. Marked ones add kFlag_NotImplemented, and the dynamic one
// lets scripts add properties of their own to an instance.
constexpr UInt32 kPlain = NativeTypeRecord::kFlag_Always;
constexpr UInt32 kFinal = kPlain | NativeTypeRecord::kFlag_Final;
constexpr UInt32 kMarked = kPlain | NativeTypeRecord::kFlag_NotImplemented;
constexpr UInt32 kFinalMarked = kMarked | NativeTypeRecord::kFlag_Final;
constexpr UInt32 kDynamicFinalMarked = kFinalMarked | NativeTypeRecord::kFlag_Dynamic;

}  // namespace

// Class records

const NativeTypeRecord kSoundType = {kPlain, "Sound", kMedia, &kEventDispatcherType, kNoInterfaces};
// The record names itself in its own initialiser. That works because the factory takes only its
// address, which is fixed before the contents are filled in.
const NativeClassRecord kSoundClassRecord =
    InstanceMembers(&kSoundType, BuildNativeClass<Sound, &kSoundClassRecord>, kSoundMethods);

// Final, so scripts can extend Sound but not SoundChannel.
const NativeTypeRecord kSoundChannelType = {kFinal, "SoundChannel", kMedia, &kEventDispatcherType, kNoInterfaces};
const NativeClassRecord kSoundChannelClassRecord = InstanceMembers(
    &kSoundChannelType, BuildNativeClass<SoundChannel, &kSoundChannelClassRecord>, kSoundChannelMethods);

const NativeClassRecord kSoundTransformClassRecord = InstanceMembers(
    &kSoundTransformType, BuildNativeClass<SoundTransform, &kSoundTransformClassRecord>, kSoundTransformMethods);

const NativeTypeRecord kSoundLoaderContextType = {kMarked, "SoundLoaderContext", kMedia, &kObjectType, kNoInterfaces};
// Only fields and no methods: scripts write mBufferTime in place, and Sound::Load reads it from
// there.
const NativeClassRecord kSoundLoaderContextClassRecord = InstanceFields(
    &kSoundLoaderContextType, BuildNativeClass<SoundLoaderContext, &kSoundLoaderContextClassRecord>,
    kSoundLoaderContextFields);

// The one dynamic class in this group; the seven fields of its table exist besides whatever a
// script adds.
const NativeTypeRecord kID3InfoType = {kDynamicFinalMarked, "ID3Info", kMedia, &kObjectType, kNoInterfaces};
const NativeClassRecord kID3InfoClassRecord =
    InstanceFields(&kID3InfoType, BuildNativeClass<ID3Info, &kID3InfoClassRecord>, kID3InfoFields);

const NativeTypeRecord kSoundMixerType = {kFinalMarked, "SoundMixer", kMedia, &kObjectType, kNoInterfaces};
const NativeClassRecord kSoundMixerClassRecord = StaticAndInstanceMembers(
    &kSoundMixerType, BuildPlainClass<&kSoundMixerClassRecord>, kSoundMixerStaticMethods, kSoundMixerMethods);

const NativeTypeRecord kMicrophoneType = {kFinalMarked, "Microphone", kMedia, &kEventDispatcherType, kNoInterfaces};
// Instances are made as plain EventDispatchers: the logging members keep no state, so no native
// type is needed, while event listeners still work.
const NativeClassRecord kMicrophoneClassRecord =
    StaticAndInstanceMembers(&kMicrophoneType, BuildNativeClass<EventDispatcher, &kMicrophoneClassRecord>,
                             kMicrophoneStaticMethods, kMicrophoneMethods);

const NativeTypeRecord kCameraType = {kFinalMarked, "Camera", kMedia, &kEventDispatcherType, kNoInterfaces};
// Built like Microphone on EventDispatcher, with getCamera as its single static member.
const NativeClassRecord kCameraClassRecord = StaticAndInstanceMembers(
    &kCameraType, BuildNativeClass<EventDispatcher, &kCameraClassRecord>, kCameraStaticMethods, kCameraMethods);

}  // namespace AS3
}  // namespace Ambrel
