// MovieClipScenes - scenes, labels and goto of MovieClip; the Scene and
// FrameLabel classes.
#include <cstring>

#include "as3/lib/flash_display/MovieClipSupport.h"
#include "as3/lib/toplevel/ArrayObject.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/root/ScriptRoot.h"
#include "as3/root/bindings/DisplayObjectBinding.h"
#include "as3/root/bindings/InteractiveBindings.h"
#include "movie/display/MovieImpl.h"
#include "movie/display/Sprite.h"
#include "movie/load/MovieData.h"

namespace Ambrel {
namespace AS3 {

// Timeline queries

UInt32 TimelineFrameCount(const Vyx::Sprite* sprite) {
  // A null sprite is accepted because SceneNumFramesGet passes the pClip of a Scene, which is null
  // for one made by a script; the count is then 0.
  const Vyx::FrameSequenceDef* def = sprite ? sprite->GetDefinition() : nullptr;
  return def ? def->GetFrameCount() : 0;
}

const Vyx::SceneInfo* SceneRecordsOf(const Vyx::Sprite* sprite, UPInt* countOut) {
  *countOut = 0;
  Vyx::FrameSequenceDef* def = sprite ? sprite->GetDefinition() : nullptr;
  // The type check has to come before the cast below: the definition is handled as MovieData only
  // once its character type says so. Other sprites leave here with count 0, which callers take as
  // "no scenes".
  if (!def || def->GetCharacterType() != Vyx::kCharacterType_MovieData) return nullptr;
  const Vyx::MovieDataContent* content = static_cast<Vyx::MovieData*>(def)->GetContent();
  const Vyx::SceneInfo* scenes = content ? content->GetScenes(countOut) : nullptr;
  // Keeps the pair consistent, so a caller may test the count alone and then index the records.
  if (!scenes) *countOut = 0;
  return scenes;
}

const Vyx::SceneInfo* SceneRecordAt(const Vyx::Sprite* sprite, SInt64 frame) {
  UPInt count = 0;
  const Vyx::SceneInfo* scenes = SceneRecordsOf(sprite, &count);
  for (UPInt i = 0; i < count; ++i) {
    // The sum is made in signed 64 bits, so offset plus length cannot wrap and a negative frame
    // matches no scene. With offset 10 and 5 frames, the scene holds 10 to 14; 15 belongs to the
    // next one.
    const SInt64 first = scenes[i].FrameOffset;
    if (frame >= first && frame < first + SInt64(scenes[i].FrameCount)) return &scenes[i];
  }
  return nullptr;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits, blanks, tabs and signs only, with no sign after the first
// digit.
bool HasNumberForm(const char* text, UPInt size) {
  bool digitSeen = false;
  for (UPInt i = 0; i < size; ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      digitSeen = true;
    } else if (c == '+' || c == '-') {
      // A sign after a digit makes the text a label candidate: "5-5" is looked up as a label,
      // while "-5" is a number.
      if (digitSeen) return false;
    } else if (!IsBlank(c)) {
      return false;
    }
  }
  // Text of blanks or signs alone also counts as a number here. ParseWholeNumber then rejects it,
  // so "+-5" or a lone blank fails without a label lookup.
  return true;
}

// Leading blanks, one sign, digits to the end; saturates far beyond any
// frame count.
bool ParseWholeNumber(const char* text, UPInt size, SInt64* out) {
  constexpr SInt64 kLimit = SInt64(1) << 40;
  UPInt i = 0;
  while (i < size && IsBlank(text[i])) ++i;
  bool negative = false;
  // The increment consumes the sign whichever it is, and the comparison tells whether it was a
  // minus.
  if (i < size && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Nothing is left after the blanks and sign, so there is no number.
  if (i == size) return false;
  SInt64 n = 0;
  for (; i < size; ++i) {
    // Blanks are skipped only at the front: "12 " passes HasNumberForm but fails here, and the
    // whole text is then unresolved.
    if (!IsDigit(text[i])) return false;
    n = n * 10 + (text[i] - '0');
    // Capping after each digit keeps n at or below 2^40 before the next multiplication, so a digit
    // string of any length cannot overflow 64 bits.
    if (n > kLimit) n = kLimit;
  }
  *out = negative ? -n : n;
  return true;
}

// Brings a 0-based target into the loaded frames. With 10 loaded, target -1 gives 0, 4 stays 4 and
// 25 gives 9. With none loaded the result is 0, which also avoids loaded - 1 wrapping.
UInt32 ClampFrame(SInt64 target, UInt32 loaded) {
  if (target <= 0 || loaded == 0) return 0;
  return target >= SInt64(loaded) ? loaded - 1 : UInt32(target);
}

const Vyx::SceneInfo* SceneNamed(const Vyx::Sprite* sprite, const ScriptString& name) {
  UPInt count = 0;
  const Vyx::SceneInfo* scenes = SceneRecordsOf(sprite, &count);
  for (UPInt i = 0; i < count; ++i) {
    const String& n = scenes[i].Name;
    // Scene names must match byte for byte, letter case included, unlike frame labels. Comparing
    // sizes first keeps memcmp within both strings. Of two scenes with the same name, the first is
    // found.
    if (n.GetSize() == name.GetSize() && std::memcmp(n.ToCStr(), name.ToCStr(), name.GetSize()) == 0)
      return &scenes[i];
  }
  return nullptr;
}

bool SceneHolds(const Vyx::SceneInfo* scene, SInt64 frame) {
  const SInt64 first = scene->FrameOffset;
  return frame >= first && frame < first + SInt64(scene->FrameCount);
}

// The 0-based target of a goto; false with an error pending.
bool ResolveGotoTarget(VirtualMachine* vm, Vyx::Sprite* sprite, const Value& frame, const Value* scene,
                       SInt64* targetOut) {
  // Any value that is not a String takes this path, where the scene argument is not looked at and
  // no scene check is made: 5 gives target 4, and 0 gives -1, which ClipGoto later clamps to the
  // first frame.
  if (!frame.IsKind(ValueKind::String)) {
    SInt32 n = 0;
    if (!frame.ToInt32(&n)) return false;
    *targetOut = SInt64(n) - 1;
    return true;
  }
  ScriptString text = vm->GetEmptyString();
  if (!frame.ToString(vm, &text)) return false;
  // A failure is only remembered here, not thrown, so that an unknown scene name is reported ahead
  // of an unknown frame.
  const bool resolved = ResolveFrameText(sprite, text.ToCStr(), text.GetSize(), targetOut);
  // An undefined or null scene counts as not given and falls through to the check against the
  // current scene.
  if (scene && !scene->IsUndefined() && !IsNullArgument(*scene)) {
    ScriptString sceneName = vm->GetEmptyString();
    if (!scene->ToString(vm, &sceneName)) return false;
    const Vyx::SceneInfo* named = SceneNamed(sprite, sceneName);
    if (!named) {
      vm->ThrowArgumentError(kError_SceneNotFound);
      return false;
    }
    // The target is a frame of the whole timeline, not counted from the scene's start. For a scene
    // at offset 10 with 5 frames, "12" gives 11 and passes, while "2" gives 1 and is refused. The
    // order matters too: targetOut has no resolved value when resolved is false.
    if (!resolved || !SceneHolds(named, *targetOut)) {
      vm->ThrowArgumentError(kError_FrameNotInScene);
      return false;
    }
    return true;
  }
  UPInt sceneCount = 0;
  SceneRecordsOf(sprite, &sceneCount);
  // Without a scene argument, a text may only reach frames of the scene the playhead is in. The
  // records are compared by address, so two frames outside all scenes count as equal. A clip
  // without scene records skips this test. Text "0" gives -1, which lies in no scene, so it is
  // refused when the playhead is in one.
  if (!resolved ||
      (sceneCount && SceneRecordAt(sprite, sprite->GetCurrentFrame()) != SceneRecordAt(sprite, *targetOut))) {
    vm->ThrowArgumentError(kError_FrameNotInScene);
    return false;
  }
  return true;
}

ScriptRoot* RootOf(Vyx::Sprite* sprite) {
  Vyx::MovieImpl* movie = sprite->GetMovieImpl();
  return movie ? GetAS3ScriptRoot(movie) : nullptr;
}

}  // namespace

bool ResolveFrameText(const Vyx::Sprite* sprite, const char* text, UPInt size, SInt64* targetOut) {
  if (size == 0) return false;
  if (HasNumberForm(text, size)) {
    SInt64 n = 0;
    // A malformed number ends the resolution here; it is not retried as a label.
    if (!ParseWholeNumber(text, size, &n)) return false;
    *targetOut = n - 1;
    return true;
  }
  UInt32 frame = 0;
  // Numbers were handled above: the definition only looks up labels.
  if (!sprite || !sprite->GetLabeledFrame(text, &frame, false)) return false;
  *targetOut = frame;
  return true;
}

void GotoPlacedFrame(Vyx::Sprite* sprite, UInt32 frame) {
  DisplayObjectBinding* binding = GetScriptBinding(sprite);
  SpriteBinding* clip = binding ? binding->AsSprite() : nullptr;
  // A sprite without a sprite binding has no script side to coordinate with, so the playhead is
  // moved directly.
  if (!clip) {
    sprite->GotoFrame(frame);
    return;
  }
  clip->RunFramePlacement([frame](Vyx::Sprite* s) { s->GotoFrame(frame); });
}

void ClipGoto(VirtualMachine* vm, Vyx::Sprite* sprite, const Value& frame, const Value* scene, UInt32 playState) {
  if (!sprite) return;
  SInt64 target = 0;
  // Returning before anything is touched is what leaves the playhead and play state unchanged on
  // an error.
  if (!ResolveGotoTarget(vm, sprite, frame, scene, &target)) return;
  Ptr<Vyx::Sprite> hold(sprite);  // frame scripts may drop the clip
  // Clamping uses the loaded frames, not the full frame count, so a jump past what has loaded
  // stops at the last loaded frame.
  const UInt32 to = ClampFrame(target, sprite->GetLoadedFrameCount());
  ScriptRoot* root = RootOf(sprite);
  // Compared after clamping: a jump beyond the end while already on the last loaded frame counts
  // as not moved.
  const bool moved = to != sprite->GetCurrentFrame();
  if (moved) {
    if (root) root->ClearListEntries(3, sprite);
    GotoPlacedFrame(sprite, to);
  } else {
    // A jump to the frame whose children are being constructed constructs
    // those that still wait.
    DisplayObjectBinding* binding = GetScriptBinding(sprite);
    SpriteBinding* clip = binding ? binding->AsSprite() : nullptr;
    if (clip && !clip->IsDeferringChildScripts()) clip->ConstructPendingChildren();
  }
  // Set before the frame scripts run below, so a script that stops or starts the clip itself has
  // the last word.
  sprite->SetPlayState(playState);
  // Without a script root the playhead and play state are still changed; only the script phases
  // are skipped.
  if (!root) return;
  // A jump from a frameConstructed or exitFrame listener is taken by the
  // phase that runs: its walk queues the frame scripts, and the queue runs
  // them after the listeners.
  if (root->RunJumpPhase(moved)) root->RunImmediateLevels();
}

void StepScene(Vyx::Sprite* sprite, int direction) {
  UPInt count = 0;
  const Vyx::SceneInfo* scenes = SceneRecordsOf(sprite, &count);
  const Vyx::SceneInfo* current = SceneRecordAt(sprite, sprite->GetCurrentFrame());
  // A clip without scene records, or a playhead outside all of them, leaves both position and play
  // state as they were.
  if (!current) return;
  // Valid only because current points into the same array as scenes; both come from SceneRecordsOf
  // for this sprite.
  const UPInt index = UPInt(current - scenes);
  if (direction > 0) {
    // Stays put in the last scene, or when the next scene's first frame has not loaded. With 10
    // frames loaded (0 to 9), a scene at offset 10 cannot be entered yet.
    if (index + 1 >= count || scenes[index + 1].FrameOffset >= sprite->GetLoadedFrameCount()) return;
    GotoPlacedFrame(sprite, scenes[index + 1].FrameOffset);
  } else {
    if (index == 0) return;
    GotoPlacedFrame(sprite, scenes[index - 1].FrameOffset);
  }
  // Reached only after a move, so a step that found no scene to go to does not restart a stopped
  // clip.
  sprite->SetPlayState(Vyx::Sprite::kPlay_Playing);
}

void MarkFrameScriptPending(Vyx::Sprite* sprite) {
  DisplayObjectBinding* binding = GetScriptBinding(sprite);
  if (SpriteBinding* spriteBinding = binding ? binding->AsSprite() : nullptr) spriteBinding->MarkFrameExecuted();
}

// Scene and FrameLabel - instances

Scene::~Scene() {
  // Gives back the reference taken in MakeScene. Scenes that have a record, or were made by a
  // script, hold none.
  if (pClip) pClip->ReleaseLocal();
}

namespace {

template <typename T>
T* NewTimelineObject(VirtualMachine* vm, const NativeTypeRecord* type) {
  StaticTraits* cls = vm->FindClassTraitsForTypeRecord(type, vm->GetSystemDomain());
  InstanceTraits* traits = cls ? cls->GetInstanceTraits() : nullptr;
  // An exception left by the class lookup is dropped, so callers see a failed lookup as a null
  // result only.
  if (vm->IsExceptionPending()) vm->ClearException();
  if (!traits) return nullptr;
  Value made;
  made.InitUndefined();
  traits->MakeInstance(&made);
  ScriptObject* object = GetScriptObject(made);
  // The value is released on this path because no object takes over what it holds. On success it
  // is deliberately left unreleased, and the caller must adopt or release the count.
  if (!object) {
    made.Release();
    return nullptr;
  }
  // The creation count goes to the caller.
  return static_cast<T*>(object);
}

Scene* MakeScene(VirtualMachine* vm, const Vyx::SceneInfo* record, Vyx::Sprite* sprite) {
  Scene* scene = NewTimelineObject<Scene>(vm, &kSceneType);
  if (!scene) return nullptr;
  scene->pRecord = record;
  // The clip is kept only for the implicit scene, whose frame count and labels are read from it on
  // demand. A scene with a record answers from the record.
  if (!record && sprite) {
    sprite->AddRef();
    scene->pClip = sprite;
  }
  return scene;
}

bool PushLabel(VirtualMachine* vm, ArrayObject* array, const String& name, SInt32 frame) {
  FrameLabel* label = NewTimelineObject<FrameLabel>(vm, &kFrameLabelType);
  if (!label) return false;
  label->Frame = frame;
  label->Name = vm->Intern(name.ToCStr(), name.GetSize());
  Value v;
  v.InitUndefined();
  v.InitAdoptObject(label);
  const bool ok = array->PushBack(v);
  // Drops the count adopted from NewTimelineObject, whether or not the push succeeded.
  v.Release();
  return ok;
}

// A new Array with one count; null when none can be made.
ArrayObject* NewArray(VirtualMachine* vm) { return MakeArrayObject(vm->GetCoreInstanceTraits(kCore_Array)); }

void FillLabels(VirtualMachine* vm, ArrayObject* array, const Vyx::SceneInfo* record, Vyx::Sprite* sprite) {
  if (record) {
    // Label frames are stored against the whole timeline and reported 1-based within the scene:
    // offset 10 and label frame 12 give 3. A failed push ends the list early and keeps the labels
    // already added.
    for (const Vyx::SceneLabel& l : record->Labels)
      if (!PushLabel(vm, array, l.Name, SInt32(SInt64(l.Frame) - SInt64(record->FrameOffset) + 1))) return;
    return;
  }
  Vyx::FrameSequenceDef* def = sprite ? sprite->GetDefinition() : nullptr;
  const UInt32 frames = def ? def->GetFrameCount() : 0;
  for (UInt32 i = 0; i < frames; ++i) {
    // A fresh array for each frame, so names do not carry over. Several labels on one frame become
    // separate FrameLabels with the same number.
    StringArray names;
    if (!def->GetFrameLabels(i, &names)) continue;
    for (const String& n : names)
      if (!PushLabel(vm, array, n, SInt32(i + 1))) return;
  }
}

}  // namespace

void StoreNewScene(VirtualMachine* vm, Value* result, const Vyx::SceneInfo* record, Vyx::Sprite* sprite) {
  ThunkResultHolder<Scene> holder(vm, result);
  holder.Adopt(MakeScene(vm, record, sprite));
}

void StoreSceneList(VirtualMachine* vm, Value* result, Vyx::Sprite* sprite) {
  ThunkResultHolder<ArrayObject> holder(vm, result);
  holder.Adopt(NewArray(vm));
  if (!holder.Get()) return;
  UPInt count = 0;
  const Vyx::SceneInfo* scenes = SceneRecordsOf(sprite, &count);
  // Runs once when there are no records, which yields the single implicit scene. A failure partway
  // leaves the shorter array as the result.
  for (UPInt i = 0; i < (count ? count : 1); ++i) {
    Scene* scene = MakeScene(vm, count ? &scenes[i] : nullptr, sprite);
    if (!scene) return;
    Value v;
    v.InitUndefined();
    v.InitAdoptObject(scene);
    const bool ok = holder.Get()->PushBack(v);
    v.Release();
    if (!ok) return;
  }
}

void StoreSceneLabels(VirtualMachine* vm, Value* result, const Vyx::SceneInfo* record, Vyx::Sprite* sprite) {
  ThunkResultHolder<ArrayObject> holder(vm, result);
  holder.Adopt(NewArray(vm));
  if (holder.Get()) FillLabels(vm, holder.Get(), record, sprite);
}

namespace {

// Scene and FrameLabel - members

Scene* ThisScene(VirtualMachine* vm, const Value* thisValue) {
  return NativeThis<Scene>(vm, *thisValue, &kSceneClassRecord);
}

void SceneNameGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  const Scene* scene = ThisScene(vm, thisValue);
  if (!scene) return;
  if (scene->pRecord)
    result->AssignString(vm->Intern(scene->pRecord->Name.ToCStr(), scene->pRecord->Name.GetSize()));
  else
    result->AssignString(vm->GetEmptyString());
}

void SceneNumFramesGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                       Value*) {
  const Scene* scene = ThisScene(vm, thisValue);
  if (!scene) return;
  // A scene without a record asks its clip's definition at the time of the read, so the number is
  // not cached.
  result->SetInt(SInt32(scene->pRecord ? scene->pRecord->FrameCount : TimelineFrameCount(scene->pClip)));
}

void SceneLabelsGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                    Value*) {
  const Scene* scene = ThisScene(vm, thisValue);
  if (scene) StoreSceneLabels(vm, result, scene->pRecord, scene->pClip);
}

FrameLabel* ThisLabel(VirtualMachine* vm, const Value* thisValue) {
  return NativeThis<FrameLabel>(vm, *thisValue, &kFrameLabelClassRecord);
}

void LabelFrameGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (const FrameLabel* label = ThisLabel(vm, thisValue)) result->SetInt(label->Frame);
}

void LabelNameGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  const FrameLabel* label = ThisLabel(vm, thisValue);
  if (!label) return;
  // Covers a FrameLabel whose Name has no string node, so the script gets an empty string.
  result->AssignString(label->Name.GetNode() ? label->Name : vm->GetEmptyString());
}

constexpr UInt32 kGetter = PackMethod(0, kMember_Getter, 0, 0);

// The array length is repeated as the 3 in kSceneClassRecord; change both together when adding a
// member.
const NativeMethodRecord kSceneMethods[3] = {
    {SceneLabelsGet, &kArrayType, "labels", nullptr, kGetter},
    {SceneNameGet, &kStringType, "name", nullptr, kGetter},
    {SceneNumFramesGet, &kIntType, "numFrames", nullptr, kGetter},
};

const NativeMethodRecord kFrameLabelMethods[2] = {
    {LabelFrameGet, &kIntType, "frame", nullptr, kGetter},
    {LabelNameGet, &kStringType, "name", nullptr, kGetter},
};

StaticTraits* BuildSceneClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<Scene>>(vm, &kSceneClassRecord, kTypeCode_None);
}

StaticTraits* BuildFrameLabelClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<FrameLabel>>(vm, &kFrameLabelClassRecord, kTypeCode_None);
}

constexpr UInt32 kFinal = NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Final;
const char kDisplay[] = "flash.display";

}  // namespace

const NativeTypeRecord kSceneType = {kFinal, "Scene", kDisplay, &kObjectType, kNoInterfaces};
const NativeTypeRecord kFrameLabelType = {kFinal, "FrameLabel", kDisplay, &kObjectType, kNoInterfaces};

const NativeClassRecord kSceneClassRecord = {&kSceneType, BuildSceneClass, 0, 0, 3, 0,
                                             nullptr,     nullptr,         kSceneMethods, nullptr};
// The 2 is the length of kFrameLabelMethods and has to follow it.
const NativeClassRecord kFrameLabelClassRecord = {&kFrameLabelType, BuildFrameLabelClass, 0, 0, 2, 0,
                                                  nullptr,          nullptr,              kFrameLabelMethods, nullptr};

}  // namespace AS3
}  // namespace Ambrel
