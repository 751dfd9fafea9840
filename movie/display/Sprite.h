// The movie clip: a container that plays a timeline (a sprite definition
// or a loaded movie's frames), runs a frame's commands on itself, jumps by
// replaying the timeline into a snapshot, decides whether it needs
// per-frame work, and owns its sounds and hit area. Main thread only.
#ifndef AMBREL_MOVIE_DISPLAY_SPRITE_H
#define AMBREL_MOVIE_DISPLAY_SPRITE_H

#include "movie/display/DisplayObjContainer.h"
#include "movie/load/TimelineCommand.h"

namespace Ambrel {

class SoundRendererChannel;

namespace Vyx {

class FontHandle;
class FrameSequenceDef;
class StaticTextSnapshot;
class ResourceBase;

// The owner of sounds a sprite plays for a script (the native side of a
// script Sound): it hears when its channels finish, may have its own
// volume and pan, and is let go when the definition its script class came
// from goes away.
class SoundOwner {
 public:
  virtual ~SoundOwner() {}
  // The sprite lets the owner go: it drops what ties it to the movie.
  virtual void Detach() = 0;
  // A channel it started stopped playing; may run scripts.
  virtual void OnSoundComplete() = 0;
  // The definition whose code made the owner's script sound, or null.
  virtual MovieDef* GetSourceMovieDef() const = 0;
  // true: its channels take GetVolume and GetPan instead of the sprite's.
  virtual bool UsesOwnTransform() const = 0;
  // Percent.
  virtual SInt32 GetVolume() const = 0;
  virtual SInt32 GetPan() const = 0;
};

// A sound a sprite keeps while it plays: its channel and the sound resource
// (both counted). Stops its channel when it dies.
class ActiveSound : public RefCounted {
 public:
  ActiveSound(SoundRendererChannel* channel, SoundOwner* owner, ResourceBase* resource);
  ~ActiveSound() override;
  // Keeps resource (may be null); a sound resource counts the sound as one
  // of its active instances while it is kept.
  void SetResource(ResourceBase* resource);

  Ptr<SoundRendererChannel> pChannel;
  SoundOwner* pOwner;  // not counted
  Ptr<ResourceBase> pResource;  // set through SetResource
};

// The sounds of a sprite, made on first use.
struct SpriteSoundRecord : public NewOverrideBase {
  SInt32 Volume = 100;  // percent
  UInt32 Reserved = 0;
  SInt32 Pan = 0;  // percent
  ArrayDH<Ptr<ActiveSound>> ActiveSounds;
  ArrayDH<SoundOwner*> SoundObjects;  // not counted
  Ptr<SoundRendererChannel> pStreamSound;

  SpriteSoundRecord();
  // Stops the stream, detaches the sound objects and releases the active
  // sounds.
  ~SpriteSoundRecord();
};

class Sprite : public DisplayObjContainer, public TimelineTarget {
 public:
  enum : UInt32 { kPlay_Playing = 0, kPlay_Stopped = 1 };
  enum : UInt8 {
    kSprite_Fresh = 0x01,
    kSprite_Looped = 0x02,
    kSprite_FirstFrameDone = 0x08,
    kSprite_LoadedRoot = 0x10,
    kSprite_RootLock = 0x20,
    kSprite_SpriteDef = 0x40,
    kSprite_InFocusRect = 0x80,  // while GetFocusRect asks the hit area
  };
  // First block of a goto's snapshot.
  static constexpr UInt32 kSnapshotBlock = 50;

  Sprite(FrameSequenceDef* def, MovieDef* resourceDef, ScriptRootBase* root, DisplayObjectBase* parent,
         UInt32 characterId, bool loadedRoot);
  ~Sprite() override;

  // DisplayObjectBase
  void SetVisible(bool visible) override;
  void ReleaseContent() override;
  CharacterDef* GetCharacterDef() const override;
  Sprite* GetRootSprite(bool flag) override;
  Render::ContextEntry* GetRenderContainer() override;
  void Restart() override;
  void AdvanceFrame(bool step, float position) override;
  bool OnEvent(const CoreEvent& event) override;
  bool OnUnloading() override;
  // BeginUnload, the children's unload (DisplayList::Clear), EndUnload.
  void OnUnload() final;
  // The halves of OnUnload before and after the children unload; a
  // clearing list runs them itself, so that deep trees unload without
  // recursion.
  void BeginUnload();
  void EndUnload();
  UInt32 GetObjectType() const override { return 3; }
  // DisplayObject: made on first use, below the children; null when out
  // of memory.
  DrawingContext* GetDrawingContext() override;
  // InteractiveObject
  bool IsFocusEnabled(UInt32 reason) override;
  void OnFocusGained(UInt32 controller, UInt32 reason) override;
  bool OnFocusLost(InteractiveObject* newFocus, UInt32 controller, UInt32 reason) override;
  void GetFocusRect(Render::RectF* out) override;
  void CopyPhysicalProperties(InteractiveObject* other) override;
  void PauseSounds(bool pause) override;
  bool OnKeyEvent(const CoreEvent& event, UInt32* keyStateMask) override;
  UInt32 OnMouseEvent(const CoreEvent& event) final;
  SInt32 CheckAdvanceStatus(bool inList) override;
  bool GetNoAdvanceChild(UPInt index, InteractiveObject** childOut) override;
  UInt32 GetCurrentFrame() const override { return mCurrentFrame; }
  bool GetLabeledFrame(const char* label, UInt32* frameOut, bool flag) const override;
  void GotoFrame(UInt32 frame) override;
  UInt32 GetLoadedFrameCount() const override;
  void ExecuteFirstFrameOnce() override;
  bool HasLooped() const override { return (mSpriteFlags & kSprite_Looped) != 0; }
  void SetPlayState(UInt32 state) override;
  UInt32 GetPlayState() const override;
  void StopAllSounds() override;
  void StopSoundsOfResource(const void* resource) override;
  void StopSoundsOfOwner(const SoundOwner* owner) override;
  // DisplayObjContainer
  DisplayObjectBase* AddDisplayObject(const PlaceRecord& record, const ScriptString& name, const void* clipActions,
                                      UInt32 reserved, SInt32 frame, UInt32 placeFlags,
                                      const CharacterLookup* lookup, UInt32 reserved2) override;
  UInt32 ExecuteInitActions(MovieDef* def) override;
  Sprite* GetHitArea() const override;
  Sprite* GetHitAreaOwner() const override { return mpHitAreaOwner; }
  void ReplaceDisplayObject(const PlaceRecord& record, const ScriptString& name,
                            DisplayObjectBase** newObjectOut) override;

  // Adds every direct child that is a static text to snapshot, in display
  // list order; false when memory ran out (the texts added so far stay).
  bool BuildTextSnapshot(StaticTextSnapshot* snapshot) const;

  virtual void SetNameAndResetNameCache(const ScriptString& name);
  virtual void SendCoreEvent1000007();
  virtual void ReservedNoOp1() {}
  virtual void SendCoreEvent1000002();
  virtual void ReservedNoOp2() {}

  // TimelineTarget
  MovieDef* GetTimelineMovieDef() override { return GetResourceMovieDef(); }
  void RunInitActions(MovieDef* def) override { ExecuteInitActions(def); }
  ScriptStringManager* GetStringManager() override { return InteractiveObject::GetStringManager(); }
  void AddDisplayObject(const PlaceRecord& record, const ScriptString& name, const void* clipActions,
                        UInt32 reserved, SInt32 frame, UInt32 placeFlags, const void* lookup,
                        UInt32 reserved2) override;
  void ReplaceDisplayObject(const PlaceRecord& record, const ScriptString& name) override;
  void MoveDisplayObject(const PlaceRecord& record) override { DisplayObjContainer::MoveDisplayObject(record); }
  void RemoveDisplayObject(SInt32 depth, UInt32 characterId) override {
    DisplayObjContainer::RemoveDisplayObject(depth, characterId);
  }
  bool IsBackgroundColorSet() override;
  void SetBackgroundColorSet(bool set) override;
  float GetBackgroundAlpha() override;
  void SetBackgroundColor(UInt32 color) override;
  void StartSound(const SoundStartRecord& record) override;

  // Timeline.
  bool GotoLabeledFrame(const char* label, SInt32 offset);
  void ExecuteFrameTags(UInt32 frame);
  void AdvanceFrameCounter();
  void ExecuteFirstFrame();
  void SetLoadedRootFlag(bool flag);
  FrameSequenceDef* GetDefinition() const { return mpDef; }
  UInt8 GetSpriteFlags() const { return mSpriteFlags; }

  // Sounds.
  void AttachActiveSound(SoundRendererChannel* channel, SoundOwner* owner, ResourceBase* resource);
  void ReleaseActiveSound(SoundOwner* owner);
  void SetStreamSound(SoundRendererChannel* channel);
  SoundRendererChannel* GetStreamSound() const;
  SInt32 GetSoundVolume() const;
  SInt32 GetSoundPan() const;
  void SetSoundVolume(SInt32 volume);
  void SetSoundPan(SInt32 pan);
  float GetRealSoundVolume() const;
  void UpdateSoundVolume();
  void UpdateSoundPan();
  float GetSoundPosition(const SoundOwner* owner) const;
  void AddSoundObject(SoundOwner* object);
  void RemoveSoundObjectsOf(const MovieDef* def);
  UPInt GetActiveSoundCount() const;
  // Whether a channel of this sprite's own active sounds that owner
  // started still plays.
  bool HasPlayingSoundOf(const SoundOwner* owner) const;

  void SetHitArea(Sprite* hitArea);
  // font (null changes nothing) becomes the handle that the font resolver
  // of the sprite's definition gives first for its name (the resolver
  // holds it, replacing the one before): the font of an input method's
  // candidate list.
  void SetResolverFont(FontHandle* font);
  // The drawing when one was made, or null.
  DrawingContext* PeekDrawingContext() const { return mpDrawing; }
  bool IsTopmostExempt() const;
  SInt32 GetTopmostOrder() const;

 protected:
  // Without a drawing a point inside but on no child stays "inside, no
  // target"; the drawing can make the sprite itself the target.
  UInt32 FinishPick(TopMostQuery* query, UInt32 answer) override;
  bool GetDrawnBounds(Render::RectF* drawnOut, bool edgesOnly) const override;
  bool PointTestDrawing(const Render::PointF& p, UInt32 flags) const override;
  SpriteSoundRecord* EnsureSoundRecord();
  void FreeSoundRecord();
  void ProcessActiveSounds();
  // Stops and drops the active sounds that matches picks (key passed on),
  // here and in every child sprite.
  void StopSoundsWhere(bool (*matches)(const ActiveSound* sound, const void* key), const void* key);
  // The same for this sprite's own sounds alone.
  void UpdateOwnSoundVolume();
  void UpdateOwnSoundPan();
  void StopOwnSoundsWhere(bool (*matches)(const ActiveSound* sound, const void* key), const void* key);

  FrameSequenceDef* mpDef;  // counted
  UInt32 mPlayState = kPlay_Playing;
  UInt32 mCurrentFrame = 0;
  SpriteSoundRecord* mpSoundRecord = nullptr;
  DisplayObjectHandle* mpHitArea = nullptr;  // counted
  Sprite* mpHitAreaOwner = nullptr;
  DrawingContext* mpDrawing = nullptr;  // counted
  UInt8 mSpriteFlags = 0;
  UInt8 mFocusEnabledSetting = 0;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_DISPLAY_SPRITE_H
