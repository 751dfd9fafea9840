// flash.display.MovieClip, Scene and FrameLabel: a Sprite with a
// timeline that scripts move by frame number, label or scene, read
// (frames, labels, scenes) and give frame scripts (addFrameScript),
// which the movie root runs when the playhead enters their frames.
// The timeline itself is the movie's sprite (Vyx::Sprite); Scene and
// FrameLabel are new value objects on every read. The frame-script table
// lives in one block of the VM heap: a presence bitmap of frame-count
// bits rounded up to whole 64-bit units, then the entries sorted by frame, at
// most one per frame. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_DISPLAY_MOVIECLIP_H
#define AMBREL_AS3_LIB_FLASH_DISPLAY_MOVIECLIP_H

#include "as3/lib/flash_display/SpriteClass.h"

namespace Ambrel {
namespace Vyx {
struct SceneInfo;
}
namespace AS3 {

struct FrameScriptEntry {
  Value Function;  // holds a reference to what it names
  UInt32 Frame;    // 0-based
};

// The frame scripts of one clip. Frames at or beyond the frame count are
// never stored.
class FrameScriptTable {
 public:
  // One function for a frame, as addFrameScript reads its pairs.
  struct Pair {
    UInt32 Frame;
    const Value* Function;
  };

  FrameScriptTable() {}
  ~FrameScriptTable() { Clear(); }
  FrameScriptTable(const FrameScriptTable&) = delete;
  FrameScriptTable& operator=(const FrameScriptTable&) = delete;

  // Created by the first merge (even when every frame is out of range).
  bool IsCreated() const { return mCreated; }
  UInt32 GetEntryCount() const { return mEntryCount; }
  UInt32 GetFrameCount() const { return mFrameCount; }
  // The entries, sorted by frame.
  const FrameScriptEntry* GetEntries() const;
  // The function of frame; null when it has none.
  const Value* Find(UInt32 frame) const;

  // Merges pairs in argument order: for a frame named twice the later
  // pair wins; frames at or beyond the frame count are ignored. The
  // first merge sets the frame count (clamped to 65535). The storage
  // grows in heap (realloc in the heap that owns it). false when out of
  // memory (the table is unchanged then).
  bool Merge(Heap* heap, UInt32 frameCount, const Pair* pairs, UPInt count);
  // Releases every function and frees the storage; the table stays
  // created.
  void Clear();
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor);

 private:
  // Even, so that the entries after the bitmap stay pointer-aligned.
  UInt32 BitmapWords() const { return (UInt32(mFrameCount) + 63) / 64 * 2; }
  UInt32* Bitmap() const { return mpStorage; }
  FrameScriptEntry* Entries() const;
  bool HasFrame(UInt32 frame) const;

  UInt32* mpStorage = nullptr;  // null while the table is empty
  UInt16 mEntryCount = 0;
  UInt16 mFrameCount = 0;
  bool mCreated = false;
};

class MovieClip : public Sprite {
 public:
  explicit MovieClip(TypeTraits* traits);
  // Frees the frame-script table.
  ~MovieClip() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  bool HasFrameScripts() const override { return mFrameScripts.IsCreated(); }
  // false when frame has no entry or its value is not callable or null;
  // else copies the function into out (a counted value).
  bool GetFrameScript(UInt32 frame, CountedValue* out) override;
  bool IsMovieClip() const override { return true; }

  const FrameScriptTable& GetFrameScripts() const { return mFrameScripts; }

  static MovieClip* FromValue(const Value& v);

  FrameScriptTable mFrameScripts;
};

// A scene of a clip: a scene record of the main timeline's scene data,
// or the implicit single scene of a clip. A script-made Scene has
// neither: 0 frames, no labels, the empty name.
class Scene : public PlainObject {
 public:
  explicit Scene(TypeTraits* traits) : PlainObject(traits) {}
  ~Scene() override;

  const Vyx::SceneInfo* pRecord = nullptr;   // not owned
  Vyx::Sprite* pClip = nullptr;              // one local reference
};

// A label of a timeline: frame is 1-based (-1 for a script-made one).
class FrameLabel : public PlainObject {
 public:
  explicit FrameLabel(TypeTraits* traits) : PlainObject(traits) {}

  SInt32 Frame = -1;
  ScriptString Name;  // the empty string until filled
};

extern const NativeTypeRecord kMovieClipType;
extern const NativeTypeRecord kSceneType;
extern const NativeTypeRecord kFrameLabelType;
extern const NativeClassRecord kMovieClipClassRecord;
extern const NativeClassRecord kSceneClassRecord;
extern const NativeClassRecord kFrameLabelClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_DISPLAY_MOVIECLIP_H
