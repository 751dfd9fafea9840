// MovieClip - flash.display.MovieClip: timeline members, goto, frame
// scripts and records.
#include "as3/lib/flash_display/MovieClip.h"

#include "as3/lib/flash_display/MovieClipSupport.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/root/ScriptRoot.h"
#include "movie/display/MovieImpl.h"
#include "movie/display/Sprite.h"
#include "movie/load/MovieData.h"

namespace Ambrel {
namespace AS3 {

// MovieClip - instance

MovieClip::MovieClip(TypeTraits* traits) : Sprite(traits) {}

MovieClip::~MovieClip() { mFrameScripts.Clear(); }

// A frame function can refer back to the clip that holds it. The collector can find such a cycle
// only if the table's functions are reported together with the references of the Sprite base.
void MovieClip::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  Sprite::ForEachChild(collector, visitor);
  mFrameScripts.ForEachChild(collector, visitor);
}

// frame counts from 0, like the sprite's current frame. On false, out is untouched. On true it
// holds a counted copy, so the function stays alive even if it changes the table while it runs.
bool MovieClip::GetFrameScript(UInt32 frame, CountedValue* out) {
  const Value* function = mFrameScripts.Find(frame);
  // AddFrameScript passes on the second value of a pair without looking at its type, so the test
  // is made here. An entry that is null or cannot be called counts as no script.
  if (!function || function->IsNull() || !IsCallableValue(*function)) return false;
  *out = *function;
  return true;
}

MovieClip* MovieClip::FromValue(const Value& v) { return NativeInstanceOf<MovieClip>(v, &kMovieClipClassRecord); }

namespace {

MovieClip* ThisClip(VirtualMachine* vm, const Value* thisValue) {
  return NativeThis<MovieClip>(vm, *thisValue, &kMovieClipClassRecord);
}

// The clip's timeline; null (nothing to do) without one.
Vyx::Sprite* ClipSprite(VirtualMachine* vm, const Value* thisValue) {
  // Null covers both a wrong this, with an error pending, and a clip without a timeline. That
  // suits methods that return nothing; a getter has to keep the two apart, because the second case
  // needs a default value, and so calls ThisClip itself.
  MovieClip* clip = ThisClip(vm, thisValue);
  return clip ? clip->GetSprite() : nullptr;
}

void StoreKernelString(VirtualMachine* vm, Value* result, const String& text) {
  result->AssignString(vm->Intern(text.ToCStr(), text.GetSize()));
}

// MovieClip - frames and labels

void CurrentFrameGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                     Value*) {
  MovieClip* clip = ThisClip(vm, thisValue);
  if (!clip) return;
  Vyx::Sprite* sprite = clip->GetSprite();
  // The sprite counts frames from 0 and scripts count from 1: internal frame 4 reads as 5. The
  // value 0 is therefore free to mean a clip without a timeline.
  result->SetInt(sprite ? SInt32(sprite->GetCurrentFrame() + 1) : 0);
}

void FramesLoadedGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                     Value*) {
  MovieClip* clip = ThisClip(vm, thisValue);
  if (!clip) return;
  Vyx::Sprite* sprite = clip->GetSprite();
  // A clip without a timeline reports one loaded frame, although its currentFrame is 0.
  result->SetInt(sprite ? SInt32(sprite->GetLoadedFrameCount()) : 1);
}

void TotalFramesGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                    Value*) {
  MovieClip* clip = ThisClip(vm, thisValue);
  if (!clip) return;
  // The sprite is passed on without a null test, so TimelineFrameCount decides what a clip without
  // a timeline reports.
  result->SetInt(SInt32(TimelineFrameCount(clip->GetSprite())));
}

// The label at or before the current frame; with exact, only one on it.
void StoreCurrentLabel(VirtualMachine* vm, const Value* thisValue, Value* result, bool exact) {
  MovieClip* clip = ThisClip(vm, thisValue);
  if (!clip) return;
  Vyx::Sprite* sprite = clip->GetSprite();
  Vyx::FrameSequenceDef* def = sprite ? sprite->GetDefinition() : nullptr;
  if (!def) {
    result->SetNull();
    return;
  }
  const UInt32 current = sprite->GetCurrentFrame();
  UInt32 labelFrame = 0;
  // labelFrame receives the frame the label stands on. With a label on frame 2 and the playhead on
  // frame 4, both counted from 0, labelFrame is 2: currentLabel returns the label, while
  // currentFrameLabel sees 2 != 4 and returns null.
  const String label = def->GetFrameLabel(current, &labelFrame);
  // The empty label is tested first because labelFrame starts at 0: without a label, the frame
  // comparison alone could take frame 0 for a match.
  if (label.GetSize() == 0 || (exact && labelFrame != current)) {
    result->SetNull();
    return;
  }
  StoreKernelString(vm, result, label);
}

void CurrentLabelGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                     Value*) {
  StoreCurrentLabel(vm, thisValue, result, false);
}

void CurrentFrameLabelGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                          Value*) {
  StoreCurrentLabel(vm, thisValue, result, true);
}

void CurrentLabelsGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                      Value*) {
  MovieClip* clip = ThisClip(vm, thisValue);
  if (!clip) return;
  Vyx::Sprite* sprite = clip->GetSprite();
  // Only the scene around the current frame is looked up, not the whole timeline. Without a sprite
  // both the record and the sprite go in as null, so StoreSceneLabels has to accept that.
  StoreSceneLabels(vm, result, sprite ? SceneRecordAt(sprite, sprite->GetCurrentFrame()) : nullptr, sprite);
}

void CurrentSceneGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                     Value*) {
  MovieClip* clip = ThisClip(vm, thisValue);
  if (!clip) return;
  Vyx::Sprite* sprite = clip->GetSprite();
  StoreNewScene(vm, result, sprite ? SceneRecordAt(sprite, sprite->GetCurrentFrame()) : nullptr, sprite);
}

void ScenesGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  MovieClip* clip = ThisClip(vm, thisValue);
  if (clip) StoreSceneList(vm, result, clip->GetSprite());
}

// MovieClip - flags

template <UInt32 Flag>
void IFlagGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  MovieClip* clip = ThisClip(vm, thisValue);
  if (!clip) return;
  Vyx::Sprite* sprite = clip->GetSprite();
  // Without a sprite there are no flags to read, so the default depends on the flag: enabled,
  // which is bound to kIOFlag_Initial, reads true and trackAsMenu reads false.
  result->SetBool(sprite ? sprite->HasIFlags(Flag) : Flag == Vyx::kIOFlag_Initial);
}

template <UInt32 Flag>
void IFlagSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  MovieClip* clip = ThisClip(vm, thisValue);
  bool on = false;
  ReadBooleanArg(argc, argv, 0, &on);
  Vyx::Sprite* sprite = clip ? clip->GetSprite() : nullptr;
  // Without a sprite the assignment is lost, as the clip object keeps no copy of the flag; enabled
  // set to false still reads true afterwards.
  if (!sprite) return;
  if (on) sprite->SetIFlags(Flag);
  else sprite->ClearIFlags(Flag);
}

// MovieClip - playhead

void Play(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value*) {
  if (Vyx::Sprite* sprite = ClipSprite(vm, thisValue)) sprite->SetPlayState(Vyx::Sprite::kPlay_Playing);
}

void Stop(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value*) {
  if (Vyx::Sprite* sprite = ClipSprite(vm, thisValue)) sprite->SetPlayState(Vyx::Sprite::kPlay_Stopped);
}

void NextFrame(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value*) {
  Vyx::Sprite* sprite = ClipSprite(vm, thisValue);
  if (!sprite) return;
  const UInt32 current = sprite->GetCurrentFrame();
  if (current < sprite->GetLoadedFrameCount()) GotoPlacedFrame(sprite, current + 1);
  // Outside the condition on purpose of the result: the clip stops even when the playhead had no
  // frame to move to.
  sprite->SetPlayState(Vyx::Sprite::kPlay_Stopped);
}

void PrevFrame(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value*) {
  Vyx::Sprite* sprite = ClipSprite(vm, thisValue);
  if (!sprite) return;
  const UInt32 current = sprite->GetCurrentFrame();
  // The frame number is unsigned, so the test also guards the subtraction: on frame 0, current - 1
  // would wrap to 4294967295. On the first frame the call only stops the clip.
  if (current > 0) GotoPlacedFrame(sprite, current - 1);
  sprite->SetPlayState(Vyx::Sprite::kPlay_Stopped);
}

template <UInt32 PlayState>
void GotoAnd(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  MovieClip* clip = ThisClip(vm, thisValue);
  if (!clip) return;
  // The scene is optional and is passed as null when left out. argv[0] is read without a test of
  // argc, which relies on the minimum of one argument given for gotoAndPlay and gotoAndStop in the
  // method table.
  const Value* scene = argc > 1 ? &argv[1] : nullptr;
  ClipGoto(vm, clip->GetSprite(), argv[0], scene, PlayState);
}

void NextScene(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value*) {
  // The step is a signed count of scenes, 1 here and -1 in PrevScene. Unlike NextFrame and
  // PrevFrame, neither method sets the play state itself.
  if (Vyx::Sprite* sprite = ClipSprite(vm, thisValue)) StepScene(sprite, 1);
}

void PrevScene(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value*) {
  if (Vyx::Sprite* sprite = ClipSprite(vm, thisValue)) StepScene(sprite, -1);
}

// MovieClip - frame scripts

// Pairs read at once on the stack; longer calls merge in rounds, which
// keeps the later pair of a frame.
constexpr UInt32 kPairsPerRound = 64;

// Takes alternating frame numbers and functions, the frames counted from 0: addFrameScript(0, f,
// 4, g) puts f on the first frame and g on the fifth. Pairs are gathered on the stack and merged
// into the clip's table, so entries from several calls end up in one table.
void AddFrameScript(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                    Value* argv) {
  MovieClip* clip = ThisClip(vm, thisValue);
  if (!clip) return;
  Vyx::DisplayObjectBase* object = clip->GetDisplayObject();
  // IsSprite has to hold before AsSprite is used. With fewer than two arguments there is no full
  // pair, and the call ends without creating the table.
  if (!object || !object->IsSprite() || argc < 2) return;
  Vyx::Sprite* sprite = object->AsSprite();
  const UInt32 frameCount = TimelineFrameCount(sprite);
  FrameScriptTable::Pair pairs[kPairsPerRound];
  UInt32 used = 0;
  // The bound i + 1 < argc drops a last argument without a partner: with five arguments the pairs
  // start at 0 and 2, and index 4 is ignored.
  for (UInt32 i = 0; i + 1 < argc; i += 2) {
    // A pair whose frame conversion raises is skipped and the error stays
    // pending; from then on only frames whose conversion runs no script
    // (primitive values) are read.
    const bool raised = vm->IsExceptionPending();
    // An object's conversion could run script code while an error is pending. If the first frame
    // value throws, a following pair (2, g) is still taken, but a pair whose frame is an object is
    // passed over.
    if (raised && !IsPrimitiveKind(argv[i].GetKind())) continue;
    UInt32 frame = 0;
    // Only an error raised by this very conversion drops the pair. Without the !raised test, an
    // error left by an earlier pair would drop all the later ones too.
    if (!argv[i].ToUInt32(&frame) || (!raised && vm->IsExceptionPending())) continue;
    // Keeps the address of the argument, not a copy. That holds because argv outlives the call and
    // each gathered pair is merged before the function returns.
    pairs[used++] = {frame, &argv[i + 1]};
    // A full array is merged at once and used goes back to 0, which keeps the index above below
    // 64. 150 good pairs go in as 64, 64 and, after the loop, 22.
    if (used < kPairsPerRound) continue;
    clip->mFrameScripts.Merge(vm->GetHeap(), frameCount, pairs, used);
    used = 0;
  }
  // Merges the rest. It also runs with no pairs when the table does not exist yet, so a call whose
  // pairs were all skipped still reaches Merge once.
  if (used || !clip->mFrameScripts.IsCreated()) clip->mFrameScripts.Merge(vm->GetHeap(), frameCount, pairs, used);
  // The playhead already stands on this frame, so the sprite is marked for its function to be run.
  // The lookup uses the merged table, so an entry from an earlier call marks it too, and one that
  // holds null does as well; GetFrameScript turns that one away.
  if (clip->mFrameScripts.Find(sprite->GetCurrentFrame())) MarkFrameScriptPending(sprite);
}

constexpr UInt32 kPublic = 0;
constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) {
  return PackMethod(kPublic, kMember_Method, minArgs, maxArgs);
}
constexpr UInt32 kGetter = PackMethod(kPublic, kMember_Getter, 0, 0);
constexpr UInt32 kSetter = PackMethod(kPublic, kMember_Setter, 1, 1);

// The length 21 appears again in kMovieClipClassRecord, and the compiler does not compare the two.
// A new member needs both changed, or the record covers too few entries.
const NativeMethodRecord kMovieClipMethods[21] = {
    {CurrentFrameGet, &kIntType, "currentFrame", nullptr, kGetter},
    {FramesLoadedGet, &kIntType, "framesLoaded", nullptr, kGetter},
    {TotalFramesGet, &kIntType, "totalFrames", nullptr, kGetter},
    {CurrentLabelGet, &kStringType, "currentLabel", nullptr, kGetter},
    {CurrentFrameLabelGet, &kStringType, "currentFrameLabel", nullptr, kGetter},
    {CurrentLabelsGet, &kArrayType, "currentLabels", nullptr, kGetter},
    {CurrentSceneGet, &kSceneType, "currentScene", nullptr, kGetter},
    {ScenesGet, &kArrayType, "scenes", nullptr, kGetter},
    {IFlagGet<Vyx::kIOFlag_Initial>, &kBooleanType, "enabled", nullptr, kGetter},
    {IFlagSet<Vyx::kIOFlag_Initial>, nullptr, "enabled", nullptr, kSetter},
    {IFlagGet<Vyx::kIOFlag_TrackAsMenu>, &kBooleanType, "trackAsMenu", nullptr, kGetter},
    {IFlagSet<Vyx::kIOFlag_TrackAsMenu>, nullptr, "trackAsMenu", nullptr, kSetter},
    {Play, nullptr, "play", nullptr, Method(0, 0)},
    {Stop, nullptr, "stop", nullptr, Method(0, 0)},
    {NextFrame, nullptr, "nextFrame", nullptr, Method(0, 0)},
    {PrevFrame, nullptr, "prevFrame", nullptr, Method(0, 0)},
    {GotoAnd<Vyx::Sprite::kPlay_Playing>, nullptr, "gotoAndPlay", nullptr, Method(1, 2)},
    {GotoAnd<Vyx::Sprite::kPlay_Stopped>, nullptr, "gotoAndStop", nullptr, Method(1, 2)},
    {NextScene, nullptr, "nextScene", nullptr, Method(0, 0)},
    {PrevScene, nullptr, "prevScene", nullptr, Method(0, 0)},
    {AddFrameScript, nullptr, "addFrameScript", nullptr, Method(0, kMethod_AnyCount)},
};

StaticTraits* BuildMovieClipClass(VirtualMachine* vm) {
  return BuildDisplayClass<MovieClip>(vm, &kMovieClipClassRecord, kTypeCode_MovieClip);
}

const char kDisplay[] = "flash.display";

}  // namespace

// The dynamic flag lets scripts add their own properties to a clip, as ActionScript expects of
// MovieClip. kSpriteType as the base type matches the C++ class, which derives from Sprite.
const NativeTypeRecord kMovieClipType = {NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Dynamic,
                                         "MovieClip", kDisplay, &kSpriteType, kNoInterfaces};

// The class has no static members, so their count is 0 and their table null.
const NativeClassRecord kMovieClipClassRecord = {
    &kMovieClipType, BuildMovieClipClass, 0, 0, 21, 0, nullptr, nullptr, kMovieClipMethods, nullptr};

}  // namespace AS3
}  // namespace Ambrel
