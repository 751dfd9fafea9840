/*
 * Runs a sprite: a timeline that places objects in a display list, an optional drawing, input and
 * the sounds it plays. Script behaviour is left to the binding, which is fetched again around
 * calls that can run scripts, while a local reference keeps the sprite alive. Frame changes go
 * through the counter, then the frame's commands, with marked objects removed after a restart or
 * backward goto. Sounds sit in a record made on first use; volume and pan are worked out along the
 * parent chain and pushed down to child sprites. Play state, sounds and the binding together
 * decide whether the sprite stays on the movie's advance list.
 */
#include "movie/display/Sprite.h"

#include "kernel/MessageIds.h"
#include "kernel/MessageLog.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/MovieDef.h"
#include "movie/load/SpriteDef.h"
#include "movie/load/TimelineCommands.h"
#include "render/NodeRef.h"
#include "render/tess/Scale9Grid.h"
#include "movie/display/SoundPlayback.h"
#include "movie/display/StaticTextSnapshot.h"
#include "movie/load/SoundDef.h"
#include "sound/SoundRenderer.h"
#include "text/FontResolver.h"

namespace Ambrel {
namespace Vyx {

namespace {

constexpr UInt32 kKey_Enter = 13;
constexpr UInt32 kKey_Space = 32;

// The two-bit fields of the movie's flags word that change the keyboard
// handling of sprites.
UInt32 MovieFlagsField(const MovieImpl* movie, UInt32 shift) { return movie ? (movie->GetFlags() >> shift) & 3 : 0; }
constexpr UInt32 kField_KeyPress = 26;         // 1: Enter/Space press without focus rectangle

bool HasKeyboardFocus(InteractiveObject* object, UInt32 controller) {
  MovieImpl* movie = object->FindMovieImpl();
  return movie && movie->GetFocusedObject(controller) == object;
}
bool IsFocusRectShown(const MovieImpl* movie, UInt32 controller) {
  return movie && movie->IsFocusRectShown(controller);
}


}  // namespace

// Sprite - Sound records

namespace {

// Sound resources count the sprite sounds that play them.
SoundResource* AsSoundResource(ResourceBase* resource) {
  // The type check guards the cast; for other resources the callers skip counting.
  if (!resource || resource->GetResourceTypeCode() != kResourceType_SoundSample) return nullptr;
  return static_cast<SoundResource*>(resource);
}

}  // namespace

// pResource starts out null, so SetResource counts a sound resource here exactly once.
ActiveSound::ActiveSound(SoundRendererChannel* channel, SoundOwner* owner, ResourceBase* resource)
    : pChannel(channel), pOwner(owner) {
  SetResource(resource);
}

// Dropping the last reference silences the channel. Code that wants the sound to play on must
// clear pChannel first, as AttachActiveSound does when it cannot store the entry.
ActiveSound::~ActiveSound() {
  if (pChannel) pChannel->Stop();
  SetResource(nullptr);
}

// The new resource is counted before the old one is let go, and the local reference keeps the old
// one alive until its count is lowered. Setting the same resource again leaves the count alone.
void ActiveSound::SetResource(ResourceBase* resource) {
  if (resource == pResource.Get()) return;
  if (SoundResource* sound = AsSoundResource(resource)) sound->AddActive();
  Ptr<ResourceBase> old = pResource;
  pResource = resource;
  if (SoundResource* sound = AsSoundResource(old.Get())) sound->ReleaseActive();
}

SpriteSoundRecord::SpriteSoundRecord() {}

// The stream is stopped explicitly because its ActiveSound entry may be held elsewhere and outlive
// this record. The remaining entries stop their channels as their last references go.
SpriteSoundRecord::~SpriteSoundRecord() {
  if (pStreamSound) pStreamSound->Stop();
  pStreamSound = nullptr;
  // Detach may reach back into the sprite's sound calls; the list is
  // emptied before anyone is told.
  ArrayDH<SoundOwner*> objects;
  for (UPInt i = 0; i < SoundObjects.GetSize(); ++i) objects.PushBack(SoundObjects[i]);
  SoundObjects.Clear();
  for (UPInt i = 0; i < objects.GetSize(); ++i) objects[i]->Detach();
  ActiveSounds.Clear();
}

// Sprite - Construction

Sprite::Sprite(FrameSequenceDef* def, MovieDef* resourceDef, ScriptRootBase* root, DisplayObjectBase* parent,
               UInt32 characterId, bool loadedRoot)
    : DisplayObjContainer(resourceDef, root, parent, characterId), mpDef(def) {
  // The definition is referenced by hand; the destructor has the matching Release.
  if (mpDef) {
    mpDef->AddRef();
    // The high byte of the type code names the family, so the low byte does not matter for the
    // cast.
    if ((mpDef->GetResourceTypeCode() & 0xFF00) == kResourceType_SpriteDef) {
      const Render::RectF* grid = static_cast<SpriteDef*>(mpDef)->GetScale9Grid();
      if (grid) SetScale9Grid(*grid);
      mSpriteFlags |= kSprite_SpriteDef;
    }
  }
  mFlags |= kDOFlag_Sprite;
  mSpriteFlags |= kSprite_Fresh;
  if (loadedRoot) {
    mSpriteFlags |= kSprite_LoadedRoot;
    // Loaded roots and sprites whose resources come from another movie than their parent's get a
    // record here. For the others GetLoadedFrameCount falls back on the frame count of the
    // definition.
    AttachDefinitionRecord(false);
  } else if (parent && parent->GetResourceMovieDef() != GetResourceMovieDef()) {
    AttachDefinitionRecord(true);
  }
}

Sprite::~Sprite() {
  // The sounds go first, while the display list and the other members are still intact, because
  // detaching sound objects can call back into this sprite.
  FreeSoundRecord();
  mDisplayList.Clear(this);
  // The hit area must not keep a link to a dead owner.
  if (DisplayObject* linked = mpHitArea ? mpHitArea->GetObject() : nullptr) {
    // The link is cleared only if it still points here; the hit area may have been given to
    // another sprite since.
    Sprite* hitArea = linked->AsSprite();
    if (hitArea && hitArea->mpHitAreaOwner == this) hitArea->mpHitAreaOwner = nullptr;
  }
  if (mpHitArea) mpHitArea->Release();
  mpHitArea = nullptr;
  if (mpDrawing) mpDrawing->Release();
  mpDrawing = nullptr;
  if (mpDef) mpDef->Release();
  mpDef = nullptr;
}

// Sprite - Display object operations

void Sprite::SetVisible(bool visible) {
  DisplayObjContainer::SetVisible(visible);
  MovieImpl* movie = FindMovieImpl();
  const bool disable = !visible && movie && (movie->GetFlags() & MovieImpl::kFlag_NoInvisibleAdvance);
  // The flag already has the right value, so neither the advance lists nor the children need work.
  if (disable == HasIFlags(kIOFlag_NoAdvanceLocal)) return;
  if (disable) SetIFlags(kIOFlag_NoAdvanceLocal);
  else ClearIFlags(kIOFlag_NoAdvanceLocal);
  UpdateAdvanceStatus();
  InteractiveObject* parent = mpParent ? mpParent->AsInteractive() : nullptr;
  // Under a parent that carries the flag itself, the change is not passed further down.
  if (!parent || !parent->HasIFlags(kIOFlag_NoAdvanceLocal)) PropagateNoAdvanceLocal();
}

void Sprite::ReleaseContent() {
  mDisplayList.Clear(this);
  if (DisplayObjectBinding* binding = GetBinding()) binding->OnContentReleased();
  RemoveFromAdvanceLists();
}

// The drawing counts with its edges alone for the rect bounds, without the
// strokes' widths.
bool Sprite::GetDrawnBounds(Render::RectF* drawnOut, bool edgesOnly) const {
  if (!mpDrawing) return false;
  if (edgesOnly)
    mpDrawing->GetEdgeBounds(drawnOut);
  else
    mpDrawing->GetBounds(drawnOut);
  return true;
}

// The container's bounds pre-check includes the drawing (GetBounds).
bool Sprite::PointTestDrawing(const Render::PointF& p, UInt32 flags) const {
  if (!mpDrawing || (mIFlags & kIOFlag_HitTestDisabled)) return false;
  if ((flags & kHitTest_VisibleOnly) && !IsVisible()) return false;
  DisplayObject* mask = GetMask();
  // A mask that has already been sent its unload no longer clips the test.
  if (mask && mask->IsUsedAsMask() && !mask->HasFlags(kDOFlag_UnloadSent)) {
    // The point goes from this sprite's space to the world and from there through the inverse of
    // the mask's world matrix, since both may have different parents.
    const Render::PointF inMask = mask->GetWorldMatrix().TransformByInverse(GetWorldMatrix().Transform(p));
    if (!mask->PointTestLocal(inMask, flags)) return false;
  }
  const bool shape = (flags & kHitTest_Shape) != 0;
  const Ptr<Render::Scale9GridInfo> grid = Ptr<Render::Scale9GridInfo>::Adopt(CreateHitTestScale9Grid());
  // Stroke outlines matter for the exact shape test alone, so the plain test passes no toolkit.
  return mpDrawing->HitTestPoint(p, shape, shape ? GetStrokeToolkit() : nullptr, grid.Get());
}

namespace {

bool WantsMouse(const DisplayObjectBase* object) {
  DisplayObjectBinding* binding = object ? object->GetBinding() : nullptr;
  return binding && binding->WantsMouseInput();
}

}  // namespace

// Has the last word on a pick that the children left open, using the sprite's own drawing. Three
// cases follow a hit: this sprite is the hit area of another and the owner gets the hit; it has no
// hit area and gets the hit itself; or it has one, and then its own drawing does not count by
// itself.
UInt32 Sprite::FinishPick(TopMostQuery* query, UInt32 answer) {
  if (answer != kTopMost_Continue || !mpDrawing) return answer;
  const UInt32 version = mpScriptRoot ? mpScriptRoot->GetVersion() : 0;
  Sprite* owner = mpHitAreaOwner;
  // The costly shape test is skipped when neither this sprite nor its hit-area owner could take
  // the hit. In version 2 a first-hit query takes part regardless of mouse interest.
  if (!(version == 2 && query->FirstHitOnly) && !WantsMouse(this)) {
    if (!owner || (!query->FirstHitOnly && !WantsMouse(owner))) return kTopMost_Continue;
  }
  const Ptr<Render::Scale9GridInfo> grid = Ptr<Render::Scale9GridInfo>::Adopt(CreateHitTestScale9Grid());
  if (!mpDrawing->HitTestPoint(query->LocalPoint, true, GetStrokeToolkit(), grid.Get())) return kTopMost_Continue;
  if (owner && (query->FirstHitOnly || WantsMouse(owner))) {
    query->pResult = owner;
    // Records the sprite that served as the hit area, which the test against hitArea below
    // compares with.
    query->pHitAreaOwner = this;
    return kTopMost_Found;
  }
  Sprite* hitArea = GetHitArea();
  if (!hitArea) {
    query->pResult = this;
    return kTopMost_Found;
  }
  if (version == 1) {
    if (!IsAncestorOf(this, hitArea)) {
      query->pResult = nullptr;
      return kTopMost_None;
    }
  } else if (query->pResult && query->pResult != this && query->pResult->IsInteractive()) {
    return kTopMost_Continue;
  }
  // The pick already went through this sprite's hit area, so the sprite may claim it. Otherwise
  // the hit is refused, because a hit area replaces the sprite's own shape.
  if (query->pHitAreaOwner == hitArea) {
    query->pResult = this;
    return kTopMost_Found;
  }
  query->pResult = nullptr;
  return kTopMost_None;
}

CharacterDef* Sprite::GetCharacterDef() const { return mpDef; }

// Up the chain without recursion: objects other than sprites pass the
// question to their parent.
Sprite* Sprite::GetRootSprite(bool flag) {
  // Climbs until one of these ends the search: no parent, a locked loaded root (unless flag asks
  // to pass it), or a sprite whose unload was sent, which answers with the movie's root. A chain
  // that runs out of sprites gives null.
  Sprite* s = this;
  for (;;) {
    if (!s->mpParent) return s;
    if (!flag && (s->mSpriteFlags & kSprite_LoadedRoot) && (s->mSpriteFlags & kSprite_RootLock)) return s;
    if (s->HasFlags(kDOFlag_UnloadSent)) {
      MovieImpl* movie = s->FindMovieImpl();
      return movie ? movie->GetRootSprite() : nullptr;
    }
    DisplayObjectBase* p = s->mpParent;
    while (p && !p->IsSprite()) p = p->GetParent();
    if (!p) return nullptr;
    s = p->AsSprite();
  }
}

// With a drawing the render entry is a wrapper: the drawing, then the
// container of the children.
Render::ContextEntry* Sprite::GetRenderContainer() {
  Render::ContextEntry* entry = GetRenderNode();
  if (!mpDrawing || !entry) return entry;
  return Render::ContainerNodeRef(entry).GetChild(1);
}

DrawingContext* Sprite::GetDrawingContext() {
  if (mpDrawing) return mpDrawing;
  MovieImpl* movie = FindMovieImpl();
  if (!movie) return nullptr;
  Ptr<DisplayObject> mask(GetMask());
  // The mask is taken off while the render node gets its wrapper and is put back afterwards, also
  // when that fails. The local reference keeps it alive in between.
  if (mask) SetMask(nullptr);
  Ptr<DrawingContext> drawing = Ptr<DrawingContext>::Adopt(movie->CreateDrawingContext());
  Render::ContextEntry* node = drawing ? drawing->GetRenderContainer() : nullptr;
  // Index 0 puts the drawing behind the children and leaves their container at index 1, where
  // GetRenderContainer looks for it. mpDrawing is set after the insert succeeds, so a failure
  // returns null and a later call can try again.
  if (node && WrapRenderNode() && Render::ContainerNodeRef(GetRenderNode()).Insert(0, node)) {
    mpDrawing = drawing.Get();
    mpDrawing->AddRef();
  }
  if (mask) SetMask(mask.Get());
  return mpDrawing;
}

void Sprite::Restart() {
  // The goto notification runs scripts that may drop the last reference.
  Ptr<Sprite> hold(this);  // scripts may drop the last reference
  // Frame 0 places its objects again and so clears their marks; what is still marked after its
  // commands is removed at the end.
  mDisplayList.MarkObjectsForRemoval(this, 0);
  mCurrentFrame = 0;
  mStateByte = 0;
  mSpriteFlags = UInt8((mSpriteFlags & ~kSprite_Looped) | kSprite_Fresh);
  // Playing is set before frame 0 runs, so that a stop from its scripts stands.
  SetPlayState(kPlay_Playing);
  if (DisplayObjectBinding* binding = GetBinding()) binding->OnGotoFrame(0);
  ExecuteFrameTags(0);
  mDisplayList.RemoveMarkedObjects(this);
}

void Sprite::AdvanceFrame(bool step, float position) {
  // Sprites that are barred from advancing, are unloading or lie below the script depths keep
  // their frame, and their sounds are not checked either.
  if (HasIFlags(kIOFlag_NoAdvanceMask) || HasFlags(kDOFlag_Unloading) || mDepth < kDepth_Script) return;
  Ptr<Sprite> hold(this);  // scripts may drop the last reference
  if (step) ProcessActiveSounds();
  // The stream runs for the frame being left, before the binding's advance
  // moves the counter on: the first frame's block plays too. A stopped
  // timeline's stream stays stopped.
  if (step && mpDef && mPlayState == kPlay_Playing) {
    // Only stream definitions are attached as a timeline's sound stream.
    if (StreamSoundDef* stream = static_cast<StreamSoundDef*>(mpDef->GetSoundStream()))
      ProcessStreamSound(stream, GetMovieImpl(), mCurrentFrame, this);
  }
  if (DisplayObjectBinding* binding = GetBinding()) binding->Advance(step, position);
}

bool Sprite::OnEvent(const CoreEvent& event) {
  DisplayObjectBinding* binding = GetBinding();
  return binding ? binding->OnEvent(event) : false;
}

bool Sprite::OnUnloading() {
  // The binding gets the display list's answer and may overrule it; without a binding that answer
  // stands.
  const bool done = mDisplayList.UnloadAll(this);
  DisplayObjectBinding* binding = GetBinding();
  return binding ? binding->OnUnloadAnswer(done) : done;
}

// The display list is emptied between the two halves: sounds and hit-area links are gone before
// the children go, and the base class unloads last.
void Sprite::OnUnload() {
  BeginUnload();
  mDisplayList.Clear(this);
  EndUnload();
}

void Sprite::BeginUnload() {
  // Set first, since freeing the sounds can call back: from here on GotoFrame and AdvanceFrame
  // return at once and SetPlayState leaves the advance status alone.
  mFlags |= kDOFlag_Unloading;
  FreeSoundRecord();
  if (mpHitArea) SetHitArea(nullptr);
  // The owner's handle no longer resolves to an unloaded sprite, so the
  // owner could not drop this link when it goes.
  mpHitAreaOwner = nullptr;
}

void Sprite::EndUnload() { DisplayObjContainer::OnUnload(); }

// Sprite - Focus and input

bool Sprite::IsFocusEnabled(UInt32 reason) {
  // Reason 1 follows the base class rule and ignores the sprite's own setting. Otherwise 1 enables
  // focus outright, 2 ties it to mouse interest, and other values leave it to the binding.
  if (reason == 1) return DisplayObjContainer::IsFocusEnabled(reason);
  DisplayObjectBinding* binding = GetBinding();
  switch (mFocusEnabledSetting) {
    case 1:
      return true;
    case 2:
      return binding && binding->WantsMouseInput();
    default:
      return binding && binding->IsFocusEnabled(reason);
  }
}

void Sprite::OnFocusGained(UInt32 controller, UInt32 reason) {
  DisplayObjectBinding* binding = GetBinding();
  // A focus change with reason 2 acts like the pointer moving onto the sprite, so it sends a
  // roll-over unless the movie turned these events off. OnFocusLost sends the matching roll-out,
  // but just while the focus rectangle is shown.
  if (reason != 2 || !binding || !binding->WantsMouseInput()) return;
  MovieImpl* movie = FindMovieImpl();
  if (movie && movie->AreFocusRollEventsOff()) return;
  OnMouseEvent(CoreEvent(kEvent_RollOver, UInt8(controller)));
}

bool Sprite::OnFocusLost(InteractiveObject* newFocus, UInt32 controller, UInt32 reason) {
  (void)newFocus;
  DisplayObjectBinding* binding = GetBinding();
  MovieImpl* movie = FindMovieImpl();
  if (reason == 2 && binding && binding->WantsMouseInput() && IsFocusRectShown(movie, controller) &&
      !(movie && movie->AreFocusRollEventsOff()))
    OnMouseEvent(CoreEvent(kEvent_RollOut, UInt8(controller)));
  // The sprite does not object to losing the focus.
  return true;
}

// The hit areas are followed in one loop: the last sprite of the chain
// (without a hit area, or met again, as hit areas may name each other or
// a sprite itself) gives its bounds, which each hit area's matrix maps
// back to the sprite before it. Out of memory the chain ends early.
void Sprite::GetFocusRect(Render::RectF* out) {
  // If this sprite has hit area A and A has hit area B, chain holds A and B. The bounds of B go
  // through B's matrix, then through A's, which ends in this sprite's space.
  Array<Sprite*> chain;
  Sprite* s = this;
  while (!(s->mSpriteFlags & kSprite_InFocusRect)) {
    Sprite* hitArea = s->GetHitArea();
    if (!hitArea || !chain.PushBack(hitArea)) break;
    // Marked after the push succeeded, so that each marked sprite has a chain entry and the loop
    // below clears its flag again. A flag left behind would cut later chains short.
    s->mSpriteFlags |= kSprite_InFocusRect;
    s = hitArea;
  }
  Render::RectF r;
  s->GetBounds(&r, Render::Matrix2D::Identity);
  for (UPInt i = chain.GetSize(); i-- > 0;) {
    if (!r.IsEmpty()) r = chain[i]->GetMatrix().TransformRectBounds(r);
    Sprite* owner = i ? chain[i - 1] : this;
    owner->mSpriteFlags &= UInt8(~kSprite_InFocusRect);
  }
  *out = r;
}

void Sprite::CopyPhysicalProperties(InteractiveObject* other) {
  // The interactive part already hands other to the binding.
  DisplayObjContainer::CopyPhysicalProperties(other);
}

bool Sprite::OnKeyEvent(const CoreEvent& event, UInt32* keyStateMask) {
  DisplayObjectBinding* binding = GetBinding();
  if (!binding) return false;
  // The result reports this first delivery; the key-press and the press and release sent below do
  // not change it.
  const bool handled = binding->OnEvent(event);
  if (event.Id != kEvent_KeyDown) return handled;
  // The caller's mask carries the handled bit from object to object, so one key press is taken by
  // at most one of those sharing the mask.
  if (!(*keyStateMask & kKeyState_KeyPressHandled)) {
    const KeyEvent key(MovieEvent::kKeyDown, event.KeyCode, UInt8(event.AsciiCode), 0, UInt8(event.Flags & 0x7F),
                       event.PointerIndex);
    const UInt32 code = KeyEvent::GetKeyPressCode(key);
    if (code) {
      // A copy of the key with its key-press code where a button's
      // keyPress carries its character: GetKeyPressCode of either record
      // gives the code.
      CoreEvent press = event;
      press.Id = kEvent_KeyPress;
      press.AsciiCode = code;
      if (binding->OnEvent(press)) *keyStateMask |= kKeyState_KeyPressHandled;
    }
  }
  // Enter and Space work like a click on the focused sprite: press and release follow each other
  // within the same key-down.
  if ((event.KeyCode == kKey_Enter || event.KeyCode == kKey_Space) && HasKeyboardFocus(this, event.PointerIndex) &&
      (IsFocusRectEnabled() || MovieFlagsField(FindMovieImpl(), kField_KeyPress) == 1)) {
    CoreEvent press = event;
    press.Id = kEvent_Press;
    binding->OnEvent(press);
    CoreEvent release = event;
    release.Id = kEvent_Release;
    binding->OnEvent(release);
  }
  return handled;
}

// An event no binding takes goes up the sprites in one loop; a parent
// that is not a sprite answers by its own rule.
UInt32 Sprite::OnMouseEvent(const CoreEvent& event) {
  // Ends with 0 at the first binding that claims or handles the event, and also at the top of the
  // tree when none did.
  Sprite* s = this;
  for (;;) {
    DisplayObjectBinding* binding = s->GetBinding();
    if (binding && (binding->ClaimsEvent(event) || binding->OnEvent(event))) return 0;
    InteractiveObject* parent = s->mpParent ? s->mpParent->AsInteractive() : nullptr;
    if (!parent) return 0;
    Sprite* next = parent->AsSprite();
    if (!next) return parent->OnMouseEvent(event);
    s = next;
  }
}

void Sprite::SetResolverFont(FontHandle* font) {
  if (!font) return;
  if (FontResolver* fonts = GetFontManager()) fonts->SetIMECandidateListFont(font);
}

// Sprite - Advance status

SInt32 Sprite::CheckAdvanceStatus(bool inList) {
  bool needs = false;
  if (!HasIFlags(kIOFlag_NoAdvanceMask) && !IsMarkedForRemoval()) {
    MovieImpl* movie = FindMovieImpl();
    // Active sounds keep even a stopped sprite advancing, because their completion is noticed in
    // AdvanceFrame.
    if (mPlayState == kPlay_Playing || (movie && movie->FindDragIndex(this) >= 0) || GetActiveSoundCount() > 0) {
      needs = true;
    } else {
      DisplayObjectBinding* binding = GetBinding();
      needs = binding && binding->NeedsAdvance();
    }
  }
  // The answer is a change to the list: for a member 0 means stay and -1 leave, for a non-member 1
  // means join and 0 stay out.
  if (inList) return needs ? 0 : -1;
  return needs ? 1 : 0;
}

bool Sprite::GetNoAdvanceChild(UPInt index, InteractiveObject** childOut) {
  if (index >= mDisplayList.GetCount()) return false;
  *childOut = mDisplayList.GetObject(index)->AsInteractive();
  return true;
}

// Sprite - Timeline

bool Sprite::GetLabeledFrame(const char* label, UInt32* frameOut, bool flag) const {
  return mpDef && mpDef->GetLabeledFrame(label, frameOut, flag);
}

UInt32 Sprite::GetLoadedFrameCount() const {
  // A record that is not imported tracks loading, so its count can be lower than the definition's
  // total while the movie loads.
  if (mpDefRecord && !mpDefRecord->Imported) return mpDefRecord->FramesLoaded;
  return mpDef ? mpDef->GetFrameCount() : 0;
}

void Sprite::ExecuteFrameTags(UInt32 frame) {
  // Before initialization frame 0 is the one frame that may run.
  if (!HasFlags(kDOFlag_Initialized) && frame != 0) return;
  if (!mpDef) return;
  Ptr<Sprite> hold(this);  // scripts may drop the last reference
  // A frame that is not loaded yet is skipped as a whole, including the binding's OnFrame.
  if (frame >= GetLoadedFrameCount()) return;
  ExecuteTagList list;
  mpDef->GetFrameCommands(&list, frame);
  for (UInt32 i = 0; i < list.Count; ++i)
    if (list.pList[i]) list.pList[i]->ExecuteWithMode(this, TimelineTarget::kPlace_Timeline);
  if (DisplayObjectBinding* binding = GetBinding()) binding->OnFrame(frame);
}

void Sprite::AdvanceFrameCounter() {
  if (!mpDef) return;
  const UInt32 next = mCurrentFrame + 1;
  const UInt32 loaded = GetLoadedFrameCount();
  const UInt32 total = mpDef->GetFrameCount();
  // With 10 frames of which 4 are loaded, frame 3 stays at 3 until more arrive. With all 10
  // loaded, frame 9 falls through to the wrap below instead of waiting.
  if (loaded >= total || next < loaded) {
    if (next < total) {
      mCurrentFrame = next;
      return;
    }
    mCurrentFrame = 0;
    mSpriteFlags |= kSprite_Looped;
    // A timeline of one frame stops rather than looping. A longer one marks its objects, so that
    // those frame 0 does not place again can be removed.
    if (total < 2) SetPlayState(kPlay_Stopped);
    else mDisplayList.MarkObjectsForRemoval(this, 0);
    return;
  }
  // The next frame is not loaded yet: wait on the last loaded one.
  mCurrentFrame = loaded ? loaded - 1 : 0;
}

void Sprite::GotoFrame(UInt32 frame) {
  if (!HasFlags(kDOFlag_Initialized) || HasFlags(kDOFlag_Unloading) || mDepth < kDepth_Script) return;
  Ptr<Sprite> hold(this);  // scripts may drop the last reference
  // A jump breaks the link between frame and sound position. ProcessStreamSound starts a new
  // channel at the right place once the timeline plays again.
  SetStreamSound(nullptr);
  const UInt32 loaded = GetLoadedFrameCount();
  // Targets beyond the loaded part go to its last frame: frame 9 with 5 frames loaded becomes 4.
  const UInt32 target = loaded ? (frame < loaded ? frame : loaded - 1) : 0;
  const UInt32 current = mCurrentFrame;
  MovieImpl* movie = FindMovieImpl();
  Heap* heap = movie ? movie->GetHeap() : GetHeap();
  // The binding is asked afresh: the notifications run scripts.
  auto notifyGoto = [this](UInt32 f) {
    if (DisplayObjectBinding* binding = GetBinding()) binding->OnGotoFrame(f);
  };

  // Going back from 8 to 3 marks the objects, gathers the commands of frames 0 to 2 into a
  // snapshot, applies it, runs frame 3 itself and then removes what is still marked.
  if (target < current) {
    mDisplayList.MarkObjectsForRemoval(this, target ? target - 1 : 0);
    if (target == 0) {
      mCurrentFrame = 0;
    } else {
      // Rebuilt from the first frame; objects that survive are re-placed
      // and lose their mark.
      TimelineSnapshot snapshot(heap, this, true);
      snapshot.AddFrames(mpDef, 0, target - 1);
      // The counter moves before Apply, since ReplaceDisplayObject stamps new objects with the
      // current frame.
      mCurrentFrame = target;
      snapshot.Apply();
    }
    notifyGoto(target);
    ExecuteFrameTags(target);
    mDisplayList.RemoveMarkedObjects(this);
  } else if (target > current) {
    // The next frame leaves nothing to skip. A longer jump, say from 2 to 6, gathers frames 3 to 5
    // into a snapshot and notifies the binding of each, then runs frame 6 as usual.
    if (target < 2 || target == current + 1) {
      mCurrentFrame = target;
    } else {
      TimelineSnapshot snapshot(heap, this, false);
      snapshot.AddFrames(mpDef, current + 1, target - 1);
      for (UInt32 f = current + 1; f < target; ++f) notifyGoto(f);
      mCurrentFrame = target;
      snapshot.Apply();
    }
    notifyGoto(target);
    ExecuteFrameTags(target);
  }
  // A goto leaves the sprite stopped, even when the target is the current frame and nothing else
  // was done.
  SetPlayState(kPlay_Stopped);
}

bool Sprite::GotoLabeledFrame(const char* label, SInt32 offset) {
  UInt32 frame = 0;
  // The sum is made in 64 bits so that it cannot wrap: label frame 2 with offset -5 gives -3 and
  // goes to 0. GotoFrame clamps the upper end to the loaded frames.
  if (mpDef && label && mpDef->GetLabeledFrame(label, &frame, false)) {
    // Frames before the first go to the first.
    const SInt64 target = SInt64(frame) + offset;
    GotoFrame(target < 0 ? 0 : target > SInt64(0xFFFFFFFFu) ? 0xFFFFFFFFu : UInt32(target));
    return true;
  }
  MovieImpl* movie = FindMovieImpl();
  MessageLog* log = movie ? movie->GetLog() : nullptr;
  LogMessageTo(log ? log : MessageLog::GetGlobalLog(), kMsg_Warning, "MovieImpl::GotoLabeledFrame('%s') unknown label",
               label ? label : "");
  return false;
}

void Sprite::ExecuteFirstFrameOnce() {
  if (mSpriteFlags & kSprite_FirstFrameDone) return;
  // Set before any script runs, so that a nested call finds the work claimed and returns.
  mSpriteFlags |= kSprite_FirstFrameDone;
  Ptr<Sprite> hold(this);  // scripts may drop the last reference
  if (DisplayObjectBinding* binding = GetBinding()) binding->OnGotoFrame(0);
  ExecuteFrameTags(0);
  if (DisplayObjectBinding* binding = GetBinding()) binding->OnFirstFrameDone();
}

void Sprite::ExecuteFirstFrame() {
  // Has no guard against a second call, unlike ExecuteFirstFrameOnce; the flag is set once the
  // commands have run.
  ExecuteFrameTags(0);
  mFlags |= kDOFlag_FirstFrameRun;
}

void Sprite::SetPlayState(UInt32 state) {
  mPlayState = state;
  // A sprite that is going away or lies below the script depths must not be entered in the advance
  // lists again.
  if (!HasFlags(kDOFlag_Unloading | kDOFlag_UnloadSent) && mDepth >= kDepth_Script) UpdateAdvanceStatus();
  if (state == kPlay_Stopped) SetStreamSound(nullptr);
}

// Until initialization the sprite reports itself stopped, whatever state was set; the stored state
// shows afterwards.
UInt32 Sprite::GetPlayState() const { return HasFlags(kDOFlag_Initialized) ? mPlayState : kPlay_Stopped; }

void Sprite::SetLoadedRootFlag(bool flag) {
  if (flag) {
    mSpriteFlags |= kSprite_LoadedRoot;
    AttachDefinitionRecord(false);
  } else {
    // The definition record stays attached; clearing the flag affects the root search alone.
    mSpriteFlags &= UInt8(~kSprite_LoadedRoot);
  }
}

UInt32 Sprite::ExecuteInitActions(MovieDef* def) {
  if (!def) return 0;
  MovieDataContent* content = def->GetContent();
  if (!content) return 0;
  Ptr<Sprite> hold(this);  // scripts may drop the last reference
  UInt32 run = 0;
  const UPInt frames = content->GetInitActionFrameCount();
  for (UPInt f = 0; f < frames; ++f) {
    ExecuteTagList list;
    if (!content->GetInitActions(&list, UInt32(f))) continue;
    for (UInt32 i = 0; i < list.Count; ++i) {
      TimelineCommand* command = list.pList[i];
      if (!command) continue;
      // Imported init actions go through the definition, as they need it together with this
      // sprite's own resource definition. Both kinds count towards the result.
      if (command->IsImportInitActions())
        def->ExecuteImportInitActions(static_cast<ImportInitActionsCommand*>(command), this, GetResourceMovieDef(),
                                      true);
      else
        command->ExecuteWithMode(this, 0);
      ++run;
    }
  }
  return run;
}

// Sprite - Children

DisplayObjectBase* Sprite::AddDisplayObject(const PlaceRecord& record, const ScriptString& name,
                                            const void* clipActions, UInt32 reserved, SInt32 frame,
                                            UInt32 placeFlags, const CharacterLookup* lookup, UInt32 reserved2) {
  DisplayObjectBinding* binding = GetBinding();
  return binding ? binding->AddDisplayObject(record, name, clipActions, reserved, frame, placeFlags, lookup,
                                             reserved2)
                 : nullptr;
}

void Sprite::ReplaceDisplayObject(const PlaceRecord& record, const ScriptString& name,
                                  DisplayObjectBase** newObjectOut) {
  DisplayObjContainer::ReplaceDisplayObject(record, name, newObjectOut);
  // The creation frame is stamped when the caller asks for the new object, so a caller that passes
  // null gets no stamp.
  if (newObjectOut && *newObjectOut) (*newObjectOut)->SetCreateFrame(SInt32(mCurrentFrame));
}

void Sprite::SetNameAndResetNameCache(const ScriptString& name) {
  SetName(name);
  mDisplayList.ClearNameCache();
}

void Sprite::SendCoreEvent1000007() {
  if (DisplayObjectBinding* binding = GetBinding()) binding->OnEvent(CoreEvent(kEvent_Sprite1000007));
}

void Sprite::SendCoreEvent1000002() {
  if (DisplayObjectBinding* binding = GetBinding()) binding->OnEvent(CoreEvent(kEvent_Sprite1000002));
}

Sprite* Sprite::GetHitArea() const {
  if (!mpHitArea) return nullptr;
  // Resolving through the handle avoids a raw pointer to a sprite that may be gone; the result can
  // therefore be null while mpHitArea is set.
  DisplayObject* object = mpHitArea->Resolve(mpScriptRoot);
  return object ? object->AsSprite() : nullptr;
}

void Sprite::SetHitArea(Sprite* hitArea) {
  // A sprite that became another's hit area since keeps that owner.
  if (Sprite* old = GetHitArea())
    if (old->mpHitAreaOwner == this) old->mpHitAreaOwner = nullptr;
  if (hitArea) {
    DisplayObjectHandle* handle = hitArea->CreateHandle();
    // The new handle is referenced before the old one is released, because setting the same hit
    // area again may give the same handle.
    if (handle) handle->AddRef();
    if (mpHitArea) mpHitArea->Release();
    mpHitArea = handle;
    // An unloaded sprite's handle names nothing, so this sprite could not
    // drop the link when it goes.
    if (handle && handle->GetObject() == hitArea) hitArea->mpHitAreaOwner = this;
  } else if (mpHitArea) {
    mpHitArea->Release();
    mpHitArea = nullptr;
  }
  // The binding is told on each call, also when the hit area did not change.
  if (DisplayObjectBinding* binding = GetBinding()) binding->OnHitAreaChanged(hitArea);
}

bool Sprite::IsTopmostExempt() const {
  DisplayObjectBinding* binding = GetBinding();
  return binding && binding->IsTopmostExempt();
}

SInt32 Sprite::GetTopmostOrder() const {
  DisplayObjectBinding* binding = GetBinding();
  return binding ? binding->GetTopmostOrder() : 0;
}

// Sprite - Timeline target

void Sprite::AddDisplayObject(const PlaceRecord& record, const ScriptString& name, const void* clipActions,
                              UInt32 reserved, SInt32 frame, UInt32 placeFlags, const void* lookup,
                              UInt32 reserved2) {
  AddDisplayObject(record, name, clipActions, reserved, frame, placeFlags,
                   static_cast<const CharacterLookup*>(lookup), reserved2);
}

void Sprite::ReplaceDisplayObject(const PlaceRecord& record, const ScriptString& name) {
  // Asking for the new object stamps its creation frame, which a later
  // backward goto reads.
  DisplayObjectBase* created = nullptr;
  ReplaceDisplayObject(record, name, &created);
}

bool Sprite::IsBackgroundColorSet() {
  MovieImpl* movie = FindMovieImpl();
  // Without a movie the color counts as set.
  return !movie || (movie->GetFlags() & MovieImpl::kFlag_BackgroundSet) != 0;
}

void Sprite::SetBackgroundColorSet(bool set) {
  MovieImpl* movie = FindMovieImpl();
  if (!movie) return;
  if (set) movie->SetFlags(MovieImpl::kFlag_BackgroundSet);
  else movie->ClearFlags(MovieImpl::kFlag_BackgroundSet);
}

float Sprite::GetBackgroundAlpha() {
  MovieImpl* movie = FindMovieImpl();
  return movie ? movie->GetBackgroundAlpha() : 1.0f;
}

void Sprite::StartSound(const SoundStartRecord& record) { PlaySoundRecord(record, this); }

void Sprite::SetBackgroundColor(UInt32 color) {
  if (MovieImpl* movie = FindMovieImpl()) movie->SetBackgroundColor(Render::Color(color));
}

// Sprite - Sounds

SpriteSoundRecord* Sprite::EnsureSoundRecord() {
  // Sprites without sounds carry no record; the getters then answer with volume 100, pan 0 and no
  // sounds. Callers must expect null when memory runs out.
  if (!mpSoundRecord) mpSoundRecord = new (Memory::GetGlobalHeap()) SpriteSoundRecord;
  return mpSoundRecord;
}

void Sprite::FreeSoundRecord() {
  SpriteSoundRecord* record = mpSoundRecord;
  // The pointer is cleared before the delete, so that calls coming back from Detach find no
  // half-destroyed record.
  mpSoundRecord = nullptr;
  delete record;
}

// Reports sounds whose channel has ended to their owners and then drops them from the list. The
// copy holds references, so entries stay valid while completion scripts stop sounds, start new
// ones or free the record.
void Sprite::ProcessActiveSounds() {
  if (!mpSoundRecord || mpSoundRecord->ActiveSounds.IsEmpty()) return;
  // Completion handlers run scripts that may change the list; walk a copy.
  ArrayDH<Ptr<ActiveSound>> copy;
  ArrayDH<Ptr<ActiveSound>> finished;
  const ArrayDH<Ptr<ActiveSound>>& sounds = mpSoundRecord->ActiveSounds;
  for (UPInt i = 0; i < sounds.GetSize(); ++i) copy.PushBack(sounds[i]);
  auto isOwn = [this](const ActiveSound* sound) {
    // Looked up afresh for each sound, since an earlier script may have freed the record.
    if (!mpSoundRecord) return false;
    for (UPInt k = 0; k < mpSoundRecord->ActiveSounds.GetSize(); ++k)
      if (mpSoundRecord->ActiveSounds[k].Get() == sound) return true;
    return false;
  };
  for (UPInt i = 0; i < copy.GetSize();) {
    ActiveSound* sound = copy[i].Get();
    if (sound->pChannel && sound->pChannel->IsPlaying()) {
      ++i;
      continue;
    }
    // A sound that an earlier completion script stopped did not complete.
    if (!isOwn(sound)) {
      copy.RemoveAt(i);
      continue;
    }
    if (sound->pOwner) sound->pOwner->OnSoundComplete();
    finished.PushBack(copy[i]);
    // The index stays, as the next entry has moved into this place.
    copy.RemoveAt(i);
    UpdateAdvanceStatus();
  }
  if (mpSoundRecord) {
    ArrayDH<Ptr<ActiveSound>>& own = mpSoundRecord->ActiveSounds;
    for (UPInt k = 0; k < finished.GetSize(); ++k) {
      for (UPInt i = 0; i < own.GetSize(); ++i) {
        // Matched by identity, because scripts may have shifted the positions; sounds they added
        // are left in the list.
        if (own[i] == finished[k]) {
          own.RemoveAt(i);
          break;
        }
      }
    }
  }
  // The status was checked while the finished sounds still counted; a
  // stopped sprite that fell silent leaves the active list now.
  if (!finished.IsEmpty()) UpdateAdvanceStatus();
}

void Sprite::AttachActiveSound(SoundRendererChannel* channel, SoundOwner* owner, ResourceBase* resource) {
  if (!channel) return;
  SpriteSoundRecord* record = EnsureSoundRecord();
  if (!record) return;
  ActiveSound* sound = nullptr;
  for (UPInt i = 0; i < record->ActiveSounds.GetSize(); ++i) {
    // A channel that is already listed keeps its one entry and just gets the new owner and
    // resource, so it is not counted as a second sound.
    if (record->ActiveSounds[i]->pChannel == channel) {
      sound = record->ActiveSounds[i].Get();
      break;
    }
  }
  if (!sound) {
    // Made without owner and resource; both are filled in below on the path shared with an entry
    // that already existed.
    Ptr<ActiveSound> made = Ptr<ActiveSound>::Adopt(new (Memory::GetGlobalHeap())
                                                        ActiveSound(channel, nullptr, nullptr));
    if (!made || !record->ActiveSounds.PushBack(made)) {
      // The sound plays on without the sprite keeping it.
      if (made) made->pChannel = nullptr;
      return;
    }
    sound = made.Get();
    UpdateAdvanceStatus();
  }
  sound->pOwner = owner;
  sound->SetResource(resource);
}

// Cuts the links to an owner that is going away. Its sounds play on, but without an owner their
// end is no longer reported to it.
void Sprite::ReleaseActiveSound(SoundOwner* owner) {
  if (!mpSoundRecord || !owner) return;
  for (UPInt i = 0; i < mpSoundRecord->ActiveSounds.GetSize(); ++i)
    if (mpSoundRecord->ActiveSounds[i]->pOwner == owner) mpSoundRecord->ActiveSounds[i]->pOwner = nullptr;
  ArrayDH<SoundOwner*>& objects = mpSoundRecord->SoundObjects;
  for (UPInt i = 0; i < objects.GetSize();) {
    if (objects[i] == owner) objects.RemoveAt(i);
    else ++i;
  }
}

void Sprite::SetStreamSound(SoundRendererChannel* channel) {
  // Clearing a stream that was never set must not create a record.
  if (!channel && !mpSoundRecord) return;
  SpriteSoundRecord* record = EnsureSoundRecord();
  if (!record) return;
  // The playing stream set again keeps playing.
  if (record->pStreamSound == channel) return;
  // The old channel's entry stays in ActiveSounds until ProcessActiveSounds finds it silent and
  // removes it.
  if (record->pStreamSound) record->pStreamSound->Stop();
  record->pStreamSound = channel;
  if (channel) {
    channel->SetVolume(GetRealSoundVolume());
    AttachActiveSound(channel, nullptr, nullptr);
  }
}

SoundRendererChannel* Sprite::GetStreamSound() const {
  return mpSoundRecord ? mpSoundRecord->pStreamSound.Get() : nullptr;
}

SInt32 Sprite::GetSoundVolume() const { return mpSoundRecord ? mpSoundRecord->Volume : 100; }

SInt32 Sprite::GetSoundPan() const { return mpSoundRecord ? mpSoundRecord->Pan : 0; }

void Sprite::SetSoundVolume(SInt32 volume) {
  SpriteSoundRecord* record = EnsureSoundRecord();
  if (!record) return;
  record->Volume = volume;
  // Child sprites scale with this volume, so their channels are updated as well.
  UpdateSoundVolume();
}

void Sprite::SetSoundPan(SInt32 pan) {
  SpriteSoundRecord* record = EnsureSoundRecord();
  if (!record) return;
  record->Pan = pan;
  UpdateSoundPan();
}

// Volumes multiply up the chain: 50 in a sprite whose parent has 80 gives 0.5 * 0.8 = 0.4. The
// product is not clamped, so values above 100 amplify.
float Sprite::GetRealSoundVolume() const {
  float volume = float(GetSoundVolume()) / 100.0f;
  for (DisplayObjectBase* p = mpParent; p; p = p->GetParent())
    if (p->IsSprite()) volume *= float(static_cast<Sprite*>(p)->GetSoundVolume()) / 100.0f;
  return volume;
}

namespace {

// Pans add up along the sprite chain, so that a centred sprite (pan 0, the
// default) leaves the pan of its descendants alone.
float GetRealSoundPanOf(const Sprite* sprite) {
  float pan = float(sprite->GetSoundPan()) / 100.0f;
  for (DisplayObjectBase* p = sprite->GetParent(); p; p = p->GetParent())
    if (p->IsSprite()) pan += float(static_cast<Sprite*>(p)->GetSoundPan()) / 100.0f;
  // A pan of 60 below a parent with 70 adds up to 1.3 and is held at 1.0.
  return pan < -1.0f ? -1.0f : pan > 1.0f ? 1.0f : pan;
}

}  // namespace

namespace {

// Calls visit on root and then on every sprite below it reached through
// sprites, each before its child sprites in list order, with a stack of
// (sprite, next index) records instead of nested calls; out of memory a
// sprite's children are left out.
template <class Visit>
void ForEachSpriteThroughSprites(Sprite* root, Visit visit) {
  struct Frame {
    Sprite* Owner;
    UPInt Next;
  };
  visit(root);
  Array<Frame> stack;
  if (!stack.PushBack(Frame{root, 0})) return;
  while (!stack.IsEmpty()) {
    Frame& f = stack.Back();
    const DisplayList& list = f.Owner->GetDisplayList();
    // The count is read again on each turn, because visit may have changed the list.
    if (f.Next >= list.GetCount()) {
      stack.PopBack();
      continue;
    }
    // Next is advanced before the push below, which may move the stack's storage and leave f
    // dangling; f must not be used after it.
    DisplayObjectBase* child = list.GetObject(f.Next++);
    if (!child->IsSprite()) continue;
    Sprite* sprite = static_cast<Sprite*>(child);
    visit(sprite);
    stack.PushBack(Frame{sprite, 0});
  }
}

}  // namespace

void Sprite::UpdateSoundVolume() {
  ForEachSpriteThroughSprites(this, [](Sprite* s) { s->UpdateOwnSoundVolume(); });
}

void Sprite::UpdateOwnSoundVolume() {
  if (mpSoundRecord) {
    const float volume = GetRealSoundVolume();
    for (UPInt i = 0; i < mpSoundRecord->ActiveSounds.GetSize(); ++i) {
      ActiveSound* sound = mpSoundRecord->ActiveSounds[i].Get();
      if (!sound->pChannel) continue;
      // An owner with its own transform sets the level directly, and the volumes of the sprite
      // chain do not apply to it.
      if (sound->pOwner && sound->pOwner->UsesOwnTransform())
        sound->pChannel->SetVolume(float(sound->pOwner->GetVolume()) / 100.0f);
      else
        sound->pChannel->SetVolume(volume);
    }
  }
}

// Sprites without sounds of their own may still hold sprites with sounds.
void Sprite::UpdateSoundPan() {
  ForEachSpriteThroughSprites(this, [](Sprite* s) { s->UpdateOwnSoundPan(); });
}

void Sprite::UpdateOwnSoundPan() {
  if (mpSoundRecord) {
    // Worked out once for the sprite, as its channels share it unless their owner brings its own
    // pan.
    const float pan = GetRealSoundPanOf(this);
    for (UPInt i = 0; i < mpSoundRecord->ActiveSounds.GetSize(); ++i) {
      ActiveSound* sound = mpSoundRecord->ActiveSounds[i].Get();
      if (!sound->pChannel) continue;
      if (sound->pOwner && sound->pOwner->UsesOwnTransform())
        sound->pChannel->SetPan(float(sound->pOwner->GetPan()) / 100.0f);
      else
        sound->pChannel->SetPan(pan);
    }
  }
}

float Sprite::GetSoundPosition(const SoundOwner* owner) const {
  if (!mpSoundRecord) return 0.0f;
  // The first entry of the owner with a channel answers, even if several of its sounds play. A
  // null owner matches sounds without one, such as streams.
  for (UPInt i = 0; i < mpSoundRecord->ActiveSounds.GetSize(); ++i) {
    const ActiveSound* sound = mpSoundRecord->ActiveSounds[i].Get();
    if (sound->pOwner == owner && sound->pChannel) return sound->pChannel->GetPosition();
  }
  return 0.0f;
}

void Sprite::AddSoundObject(SoundOwner* object) {
  if (!object) return;
  if (SpriteSoundRecord* record = EnsureSoundRecord()) record->SoundObjects.PushBack(object);
}

void Sprite::RemoveSoundObjectsOf(const MovieDef* def) {
  if (!mpSoundRecord) return;
  for (UPInt i = 0; mpSoundRecord && i < mpSoundRecord->SoundObjects.GetSize();) {
    SoundOwner* sound = mpSoundRecord->SoundObjects[i];
    if (!def || sound->GetSourceMovieDef() != def) {
      ++i;
      continue;
    }
    // Taken out before Detach, which may change the list or free the record; that is why the loop
    // tests mpSoundRecord again on each turn.
    mpSoundRecord->SoundObjects.RemoveAt(i);
    sound->Detach();
  }
}

UPInt Sprite::GetActiveSoundCount() const { return mpSoundRecord ? mpSoundRecord->ActiveSounds.GetSize() : 0; }

bool Sprite::HasPlayingSoundOf(const SoundOwner* owner) const {
  if (!mpSoundRecord || !owner) return false;
  for (UPInt i = 0; i < mpSoundRecord->ActiveSounds.GetSize(); ++i) {
    const ActiveSound* sound = mpSoundRecord->ActiveSounds[i].Get();
    // An entry alone is not enough: a sound that ended stays listed until the next
    // ProcessActiveSounds.
    if (sound->pOwner == owner && sound->pChannel && sound->pChannel->IsPlaying()) return true;
  }
  return false;
}

// The sprites below are walked without recursion. The movie asks every
// object of its playlist in turn, so a sprite below that is on the
// playlist itself is left to its own turn: each sprite pauses once.
void Sprite::PauseSounds(bool pause) {
  Array<Sprite*> pending;
  Sprite* s = this;
  for (;;) {
    if (s->mpSoundRecord) {
      ArrayDH<Ptr<ActiveSound>>& sounds = s->mpSoundRecord->ActiveSounds;
      for (UPInt i = 0; i < sounds.GetSize(); ++i)
        if (SoundRendererChannel* channel = sounds[i]->pChannel.Get()) channel->Pause(pause);
    }
    const DisplayList& list = s->mDisplayList;
    // Pushed from last to first, so that the first child is taken off the stack first. A child on
    // the advance list is skipped with everything below it, and a failed push ends the walk.
    for (UPInt i = list.GetCount(); i-- > 0;) {
      Sprite* child = list.GetObject(i)->AsSprite();
      if (child && !child->IsInAdvanceList() && !pending.PushBack(child)) return;
    }
    if (pending.IsEmpty()) return;
    s = pending.Back();
    pending.PopBack();
  }
}

// The predicate is a plain function pointer, so what it compares with comes in through key. Owners
// are not told of a completion, as a stopped sound did not reach its end.
void Sprite::StopOwnSoundsWhere(bool (*matches)(const ActiveSound*, const void*), const void* key) {
  if (!mpSoundRecord) return;
  // Taken out before they stop, so that nothing sees a half-changed list.
  ArrayDH<Ptr<ActiveSound>> stopped;
  ArrayDH<Ptr<ActiveSound>>& sounds = mpSoundRecord->ActiveSounds;
  for (UPInt i = 0; i < sounds.GetSize();) {
    if (!matches(sounds[i].Get(), key)) {
      ++i;
      continue;
    }
    stopped.PushBack(sounds[i]);
    sounds.RemoveAt(i);
  }
  for (UPInt i = 0; i < stopped.GetSize(); ++i)
    if (stopped[i]->pChannel) stopped[i]->pChannel->Stop();
  // A stopped timeline may have been kept advancing by these sounds alone.
  if (!stopped.IsEmpty()) UpdateAdvanceStatus();
}

void Sprite::StopSoundsWhere(bool (*matches)(const ActiveSound*, const void*), const void* key) {
  // Reaches child sprites through sprites; sounds of sprites below another kind of object are not
  // touched.
  ForEachSpriteThroughSprites(this, [matches, key](Sprite* s) { s->StopOwnSoundsWhere(matches, key); });
}

void Sprite::StopAllSounds() {
  StopSoundsWhere([](const ActiveSound*, const void*) { return true; }, nullptr);
}

void Sprite::StopSoundsOfResource(const void* resource) {
  // The resource serves as an address to compare with and is not read.
  StopSoundsWhere(
      [](const ActiveSound* sound, const void* key) { return static_cast<const void*>(sound->pResource.Get()) == key; },
      resource);
}

void Sprite::StopSoundsOfOwner(const SoundOwner* owner) {
  // A null owner matches the sounds that have none, not every sound.
  StopSoundsWhere(
      [](const ActiveSound* sound, const void* key) { return sound->pOwner == static_cast<const SoundOwner*>(key); },
      owner);
}

// Sprite - text snapshot

bool Sprite::BuildTextSnapshot(StaticTextSnapshot* snapshot) const {
  const DisplayList& list = GetDisplayList();
  for (UPInt i = 0; i < list.GetCount(); ++i) {
    DisplayObjectBase* child = list.GetObject(i);
    const CharacterDef* def = child->GetCharacterDef();
    // The type family is compared first and the object type next, as the cast to
    // StaticTextCharacter relies on the latter.
    if (!def || (def->GetResourceTypeCode() >> 8) != (kResourceType_StaticTextDef >> 8)) continue;
    if (child->GetObjectType() != StaticTextCharacter::kObjectType) continue;
    // A failed add ends the walk with false and leaves the snapshot holding the texts added so
    // far.
    if (!snapshot->AddCharacter(static_cast<StaticTextCharacter*>(child))) return false;
  }
  return true;
}

}  // namespace Vyx
}  // namespace Ambrel
