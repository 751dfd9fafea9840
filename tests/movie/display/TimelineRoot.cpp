/*
 * Plays a movie's timelines with no script engine behind them: the script root is its own display
 * object factory, and the bindings do the work of sprites and buttons. SetRootMovie makes the
 * level 0 sprite. When a timeline places a character, the sprite's binding looks it up and asks
 * the factory for the object, so nested sprites grow along the same path. The factory hands out
 * objects with one reference, and the caller gives it up through ReleaseLocal only after a level,
 * display list or button state has been given the object.
 */
#include "tests/movie/display/TimelineRoot.h"

#include "movie/display/StaticTextCharacter.h"

#include "kernel/MessageLog.h"
#include "movie/display/TextField.h"
#include "movie/load/ButtonDef.h"
#include "movie/load/EditTextDef.h"
#include "render/NodeRef.h"
#include "movie/load/MovieData.h"
#include "movie/load/MovieDef.h"
#include "movie/load/TimelineCommands.h"

namespace Ambrel {
namespace Vyx {

// TimelineSpriteBinding

void TimelineSpriteBinding::GetAbsolutePath(String* out) {
  ScriptString name = mpSprite->GetName();
  out->Append(name.ToCStr());
}

void TimelineSpriteBinding::Advance(bool step, float position) {
  (void)position;
  // A stopped sprite, or a call without step, leaves both the frame counter and the display list
  // as they are.
  if (!step || mpSprite->GetPlayState() != Sprite::kPlay_Playing) return;
  const UInt32 before = mpSprite->GetCurrentFrame();
  mpSprite->AdvanceFrameCounter();
  const UInt32 now = mpSprite->GetCurrentFrame();
  // When the counter stays on its frame, that frame's tags are not run a second time.
  if (now != before) mpSprite->ExecuteFrameTags(now);
  // Comes after the tags, so the placements of a replayed frame 0 have already looked for their
  // objects in the list.
  if (now == 0) mpSprite->GetDisplayList().RemoveMarkedObjects(mpSprite);
}

DisplayObjectBase* TimelineSpriteBinding::AddDisplayObject(const PlaceRecord& record, const ScriptString& name,
                                                           const void* clipActions, UInt32 reserved, SInt32 frame,
                                                           UInt32 placeFlags, const CharacterLookup* lookup,
                                                           UInt32 reserved2) {
  (void)clipActions, (void)reserved, (void)placeFlags, (void)reserved2;
  // Depth and character id must both match. With character 5 at depth 3, a record for 5 at depth 3
  // moves it, while a record for 6 at depth 3 goes on to create a new object.
  if (DisplayObjectBase* existing =
          mpSprite->GetDisplayList().GetDisplayObjectByDepthAndId(mpSprite, record.Depth, record.CharacterId)) {
    mpSprite->DisplayObjContainer::MoveDisplayObject(record);
    return existing;
  }
  CharacterLookup found;
  // A lookup from the caller replaces the search by id. Its definition is not tested here; the
  // factory returns null for a null one.
  if (lookup) {
    found = *lookup;
  } else {
    MovieDef* def = mpSprite->GetResourceMovieDef();
    if (!def || !def->LookupCharacter(record.CharacterId, &found) || !found.pDefinition) {
      MessageLog::LogGlobal(kMsg_Error, "Sprite::AddDisplayObject(): unknown cid = %d\n", int(record.CharacterId));
      return nullptr;
    }
  }
  ScriptRootBase* root = mpSprite->GetScriptRoot();
  DisplayObjectBase* object = root->GetDisplayObjectFactory()->CreateDisplayObject(
      root->GetMovie(), found, mpSprite, record.CharacterId, 0);
  if (!object) return nullptr;
  OnChildCreated(record.CharacterId);
  // A negative frame means the sprite's current one: -1 on frame 4 gives 4, while 0 is kept as
  // given.
  object->SetCreateFrame(frame < 0 ? SInt32(mpSprite->GetCurrentFrame()) : frame);
  // The test guards the downcast; an object that fails it is placed without its name.
  if (!name.IsEmpty() && (object->IsInteractive() || object->GetObjectType() == 1))
    static_cast<DisplayObject*>(object)->SetName(name);
  mpSprite->GetDisplayList().AddDisplayObject(mpSprite, record, object, false);
  // The list has the object by now, so the factory's reference can go. The returned pointer
  // carries no reference for the caller.
  object->ReleaseLocal();
  return object;
}

// TimelineSprite

TimelineSprite::TimelineSprite(FrameSequenceDef* def, MovieDef* resourceDef, ScriptRootBase* root,
                               DisplayObjectBase* parent, UInt32 characterId, bool loadedRoot)
    : Sprite(def, resourceDef, root, parent, characterId, loadedRoot), mBinding(this) {
  // The binding is a member and does not exist yet while the Sprite constructor runs, so it is
  // handed over here.
  SetBindingIndex(&mBinding);
}

void TimelineSprite::OnAdded() {
  Sprite::OnAdded();
  if (!IsInAdvanceList()) AddToAdvanceList();
  if (CheckAdvanceStatus(false) == 1) AddToActiveAdvanceList();
  UInt32 nesting = 0;
  for (DisplayObjectBase* p = GetParent(); p; p = p->GetParent()) ++nesting;
  // The root counts 0 ancestors. A sprite with 32 still runs its first frame here, one with 33
  // does not, which ends the recursion of a sprite that places itself.
  if (nesting <= kMaxFirstFrameNesting) ExecuteFirstFrameOnce();
}

// TimelineButtonBinding

void TimelineButtonBinding::GetAbsolutePath(String* out) {
  ScriptString name = mpButton->GetName();
  out->Append(name.ToCStr());
}

bool TimelineButtonBinding::DispatchButtonEvent(const CoreEvent& event) {
  // Recorded whatever the answer, so a test can tell a refused event from one that never came.
  Dispatched.push_back(event);
  return Handles;
}

void TimelineButtonBinding::ShowMouseState(UInt32 mouseState) {
  ShownStates.push_back(mouseState);
  Render::ContextEntry* own = mpButton->GetRenderNode();
  if (!own) return;
  Render::ContainerNodeRef ref(own);
  ref.Remove(0, ref.GetChildCount());
  Render::ContextEntry* state = mpButton->GetStateRecord(Button::GetStateChildIndex(mouseState)).pRenderContainer;
  // A state without a container leaves the button empty, and a container that already has a parent
  // is not put under a second one.
  if (state && !state->GetParent()) ref.Insert(0, state);
}

void TimelineButtonBinding::RefreshStateObjects() {
  ButtonDef* def = mpButton->GetButtonDef();
  MovieDef* resourceDef = mpButton->GetResourceMovieDef();
  ScriptRootBase* root = mpButton->GetScriptRoot();
  // Returns before any state is cleared, so the old children stay.
  if (!def || !resourceDef || !root) return;
  for (UInt32 s = 0; s < Button::kStateCount; ++s) {
    mpButton->ClearState(s);
    Render::ContextEntry* container = mpButton->CreateStateTreeNode(s);
    const ArrayLH<ButtonRecord>& records = def->GetRecords();
    for (UPInt i = 0; i < records.GetSize(); ++i) {
      const ButtonRecord& record = records[i];
      CharacterLookup found;
      // A record gets a separate child for each state it names: with mask 5 (binary 101) it passes
      // for s = 0 and s = 2 and fails for s = 1.
      if (!(Button::GetStatesOfRecordBits(record.StateFlags) & (1u << s))) continue;
      if (!resourceDef->LookupCharacter(record.CharacterId, &found) || !found.pDefinition) continue;
      DisplayObjectBase* child = root->GetDisplayObjectFactory()->CreateDisplayObject(
          root->GetMovie(), found, mpButton, record.CharacterId, 0);
      if (!child) continue;
      // Depth and matrix are set before OnAdded, which may already run a sprite's first frame.
      child->SetDepth(record.Depth);
      child->SetMatrix(record.Matrix);
      mpButton->AddStateChild(s, child, &record);
      child->OnAdded();  // sprites run their first frame
      Render::ContextEntry* entry = child->GetRenderNode();
      if (container && entry) {
        Render::ContainerNodeRef ref(container);
        ref.Insert(ref.GetChildCount(), entry);
      }
      child->ReleaseLocal();
    }
  }
  // The containers were just rebuilt, so the current state is shown again. This also adds an entry
  // to ShownStates.
  ShowMouseState(mpButton->GetMouseState());
}

// TimelineButton

TimelineButton::TimelineButton(ButtonDef* def, MovieDef* resourceDef, ScriptRootBase* root,
                               DisplayObjectBase* parent, UInt32 characterId)
    : Button(def, resourceDef, root, parent, characterId), mBinding(this) {
  SetBindingIndex(&mBinding);
}

// TimelineScriptRoot

TimelineScriptRoot::TimelineScriptRoot(MovieImpl* movie)
    : ScriptRootBase(movie), mStrings(Memory::GetGlobalHeap()) {
  movie->SetScriptRoot(this);
}

TimelineScriptRoot::~TimelineScriptRoot() {}

TimelineSprite* TimelineScriptRoot::NewSprite(FrameSequenceDef* def, MovieDef* resourceDef,
                                              DisplayObjectBase* parent, UInt32 characterId, bool loadedRoot) {
  TimelineSprite* sprite =
      new (mpMovie->GetHeap()) TimelineSprite(def, resourceDef, this, parent, characterId, loadedRoot);
  if (sprite) sprite->SetFlags(kDOFlag_Initialized);
  return sprite;
}

bool TimelineScriptRoot::SetRootMovie(MovieDef* def) {
  if (!def || !def->GetMovieData()) return false;
  TimelineSprite* root = NewSprite(def->GetMovieData(), def, nullptr, 0, true);
  if (!root) return false;
  const bool ok = mpMovie->SetLevelMovie(root, 0);
  // A plain pointer without a reference. If the level refuses the sprite, the pointer becomes
  // null, even when an earlier root was set.
  mpRoot = ok ? root : nullptr;
  root->ReleaseLocal();
  return ok;
}

void TimelineScriptRoot::Reset() {
  mpMovie->ClearPlaylist();
  mpRoot = nullptr;
}

DisplayObjectBase* TimelineScriptRoot::CreateDisplayObject(MovieImpl* movie, const CharacterLookup& lookup,
                                                           InteractiveObject* parent, UInt32 characterId,
                                                           UInt32 characterType) {
  if (!lookup.pDefinition) return nullptr;
  // The movie that defines the character comes first, so a character from another movie resolves
  // its own ids there; the parent's movie is the fallback.
  MovieDef* resourceDef = lookup.pDefiningMovieDef ? lookup.pDefiningMovieDef
                                                   : (parent ? parent->GetResourceMovieDef() : nullptr);
  // Zero means the definition's own type; the callers in this file pass 0.
  const UInt32 type = characterType ? characterType : lookup.pDefinition->GetCharacterType();
  if (type == kCharacterType_Sprite)
    return NewSprite(static_cast<FrameSequenceDef*>(lookup.pDefinition), resourceDef, parent, characterId, false);
  if (type == kCharacterType_Shape)
    return new (movie->GetHeap()) TimelineShape(lookup.pDefinition, resourceDef, this, parent, characterId);
  if (type == kCharacterType_Button)
    return new (movie->GetHeap())
        TimelineButton(static_cast<ButtonDef*>(lookup.pDefinition), resourceDef, this, parent, characterId);
  if (type == kCharacterType_EditText && lookup.pDefinition->GetResourceTypeCode() == kResourceType_EditTextDef) {
    TextField* field = new (movie->GetHeap())
        TextField(static_cast<EditTextCharacterDef*>(lookup.pDefinition), resourceDef, this, parent, characterId);
    // A failed Init gives up the only reference, and the callers treat the null as a child that is
    // not there.
    if (field && !field->Init()) {
      field->ReleaseLocal();
      return nullptr;
    }
    return field;
  }
  if (type == kCharacterType_StaticText && lookup.pDefinition->GetResourceTypeCode() == kResourceType_StaticTextDef) {
    StaticTextCharacter* text = new (movie->GetHeap())
        StaticTextCharacter(static_cast<StaticTextDef*>(lookup.pDefinition), resourceDef, this, parent, characterId);
    if (text && !text->Init()) {
      text->ReleaseLocal();
      return nullptr;
    }
    return text;
  }
  return nullptr;
}

}  // namespace Vyx
}  // namespace Ambrel
