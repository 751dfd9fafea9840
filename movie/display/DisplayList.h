// The depth-ordered children of one container: their order (timeline
// depth, with objects placed by script anywhere), their ownership (one
// reference per entry) and their render nodes inside the container's
// render container, with the clip containers of timeline clip layers.
// Main thread only.
#ifndef AMBREL_MOVIE_DISPLAY_DISPLAYLIST_H
#define AMBREL_MOVIE_DISPLAY_DISPLAYLIST_H

#include "kernel/Array.h"
#include "kernel/ScriptString.h"
#include "movie/display/DisplayCommon.h"

namespace Ambrel {
class MessageLog;
namespace Render {
class ContextEntry;
}
namespace Vyx {

struct PlaceRecord;

// An entry as the list reports it.
struct DisplayEntry {
  DisplayObjectBase* pObject;  // counted
  SInt32 RenderIndex;          // among the container's render children; -1 none
  SInt32 MaskIndex;            // inside the clip container; -1 none
};

struct DepthIndexEntry {
  SInt32 Depth;
  UInt32 Position;
};

// Invariants (CheckInvariants tests them):
// - Each entry holds a distinct object, counted once, whose parent is the
//   owner. Entries whose depth is not kDepth_Script stand in ascending
//   depth order (objects being removed, at negative depths, first).
// - The block holds mCapacity entries, a multiple of 4: mFront free slots
//   (left by removals of the first entry), then the mCount entries from
//   mpEntries; no storage without capacity, no free front slots without
//   entries.
// - A depth index exists only at kDepthIndexMin entries or more; while it
//   is not dirty it holds {depth, position} of every entry whose depth is
//   not kDepth_Script, in list order.
// - Render index r >= 0, mask index -1: child r of the owner's render
//   container is the object's render node, or for a clip layer the clip
//   container masked by it. Mask index m >= 0: child r is a clip
//   container, and its child m is the object's node (or, for a nested clip
//   layer, a clip container masked by it). (r, m) grows strictly in list
//   order over the entries with a node. A lifted object has no index.
//   An entry stores r + mRenderBase (kNoSlot: none), so that a node
//   inserted or removed shifts the entries on the shorter side of it: the
//   later ones, or the base and the earlier ones.
// - Numbers: every entry at a position i below mNumbered holds an object
//   naming this list with the number mNumberOrigin + i, so that an object
//   finds its index without a search. A change at the front moves the
//   origin; a change elsewhere lowers mNumbered, and lookups renumber
//   forward from there (each entry once per change). An object that
//   stands in two lists (its parent link out of step with one) names only
//   the last that numbered it; the other finds it by a search.
class DisplayList {
 public:
  enum : UInt8 { kFlag_DepthIndexDirty = 0x1, kFlag_Unordered = 0x2 };
  // Lists of at least this many entries keep a depth index.
  static constexpr UPInt kDepthIndexMin = 11;
  static constexpr SPInt kNotFound = -1;

  DisplayList() {}
  // Frees the index and releases every object, last first.
  ~DisplayList();

  UPInt GetCount() const { return mCount; }
  DisplayObjectBase* GetObject(UPInt i) const { return mpEntries[i].pObject; }
  DisplayEntry GetEntry(UPInt i) const {
    return DisplayEntry{mpEntries[i].pObject, IndexOf(mpEntries[i]), mpEntries[i].MaskIndex};
  }
  UInt8 GetFlags() const { return mFlags; }
  // Script reorders: both bits; never cleared.
  void SetUnordered() { mFlags |= kFlag_Unordered | kFlag_DepthIndexDirty; }
  bool HasDepthIndex() const { return mpDepthIndex != nullptr; }
  void ClearNameCache() { mpCachedName = nullptr; }

  // The object's index, kNotFound when it is no entry; O(1) for an entry
  // below the numbered prefix, else the renumbering reaches it.
  SPInt FindDisplayObject(const DisplayObjectBase* object) const;
  UPInt FindIndexForDepth(DisplayObjContainer* owner, SInt32 depth);
  DisplayObjectBase* GetDisplayObjectAtDepth(DisplayObjContainer* owner, SInt32 depth, bool* markedOut = nullptr);
  DisplayObjectBase* GetDisplayObjectByDepthAndId(DisplayObjContainer* owner, SInt32 depth, UInt32 characterId,
                                                  UPInt* positionOut = nullptr);
  DisplayObject* GetDisplayObjectByName(const ScriptString& name, bool caseSensitive);

  // false when out of memory (nothing changed).
  bool AddEntryAtIndex(DisplayObjContainer* owner, UPInt position, DisplayObjectBase* object);
  bool InsertPlacedObject(DisplayObjContainer* owner, UPInt position, DisplayObjectBase* object);
  void RemoveEntryAtIndex(DisplayObjContainer* owner, UPInt position);
  bool UnloadEntryAtIndex(DisplayObjContainer* owner, UPInt position);
  bool UnloadAll(DisplayObjContainer* owner);
  void RemoveMarkedObjects(DisplayObjContainer* owner);
  void Clear(DisplayObjContainer* owner);

  void AddDisplayObject(DisplayObjContainer* owner, const PlaceRecord& record, DisplayObjectBase* object,
                        bool replace);
  void MoveDisplayObject(DisplayObjContainer* owner, const PlaceRecord& record);
  void ReplaceDisplayObject(DisplayObjContainer* owner, const PlaceRecord& record, DisplayObjectBase* object);
  void RemoveDisplayObject(DisplayObjContainer* owner, SInt32 depth, UInt32 characterId);
  void MarkObjectsForRemoval(DisplayObjContainer* owner, UInt32 frame);
  bool SwapEntries(DisplayObjContainer* owner, UPInt a, UPInt b);

  void InsertRenderEntry(DisplayObjContainer* owner, UPInt position);
  void RemoveRenderEntry(DisplayObjContainer* owner, UPInt position);
  // After the entry's object was replaced; oldObject, when given, is the
  // object whose render node stands at the entry's indices (its node is
  // told apart from a clip container, and its definition is retained).
  void ReplaceRenderEntry(DisplayObjContainer* owner, UPInt position, DisplayObjectBase* oldObject = nullptr);

  // Test support: whether the invariants above hold for the list of
  // owner; each broken one is logged to log (may be null). Nothing is
  // created, not even a missing render node. Scratch memory of the global
  // heap; without it the distinctness check is skipped.
  bool CheckInvariants(DisplayObjContainer* owner, MessageLog* log) const;

  // The mouse walk over the children, last first: the next child below
  // *i that takes mouse events (interactive and visible), with *i left at
  // its index, or null when none is left.
  DisplayObjectBase* NextMouseTaker(UPInt* i) const;
  // After the child at *i was handed the event (its handlers may change
  // the list): *i becomes where that child stands now, so that no child is
  // handed the event twice.
  void AfterMouseTaker(UPInt* i, const DisplayObjectBase* child) const;
  // The key walk over the children in list order: the next child at or
  // after *i that takes key events (interactive and visible), with *i left
  // at its index, or null when none is left.
  DisplayObjectBase* NextKeyTaker(UPInt* i) const;
  // After the child at *i was handed the event: *i becomes the index after
  // where that child stands now, or stays when it left the list.
  void AfterKeyTaker(UPInt* i, const DisplayObjectBase* child) const;

 private:
  DisplayList(const DisplayList&) = delete;
  DisplayList& operator=(const DisplayList&) = delete;

  // The stored entry: RenderSlot is the render index plus mRenderBase.
  struct Entry {
    DisplayObjectBase* pObject;  // counted
    SInt32 RenderSlot;           // kNoSlot: no node
    SInt32 MaskIndex;
  };
  static constexpr SInt32 kNoSlot = SInt32(0x80000000u);
  // The base is brought back to 0 past this distance.
  static constexpr SInt32 kMaxRenderBase = 0x20000000;
  SInt32 IndexOf(const Entry& e) const { return e.RenderSlot == kNoSlot ? -1 : e.RenderSlot - mRenderBase; }
  void SetIndex(Entry& e, SInt32 r) { e.RenderSlot = r < 0 ? kNoSlot : r + mRenderBase; }
  static void ClearPlace(Entry& e) {
    e.RenderSlot = kNoSlot;
    e.MaskIndex = -1;
  }
  // Adds delta to the render index of every entry after position that has
  // a node (all of them stand behind the one that changed), walking the
  // shorter side; the entry at position is set afterwards by the caller.
  void ShiftRenderIndicesAfter(UPInt position, SInt32 delta);
  // The object of the entry at position takes (or gives up) its number.
  void Number(UPInt position) const;
  void Unnumber(DisplayObjectBase* object) const;

  // Capacity for count entries (new count plus a quarter, a multiple of
  // 4; shrinks below half); false when out of memory.
  bool Reserve(DisplayObjContainer* owner, UPInt count);
  // Moves the entries to the start of the block.
  void Compact();
  void MarkDirtyIfUnordered() {
    if (mFlags & kFlag_Unordered) mFlags |= kFlag_DepthIndexDirty;
  }
  // Entry records without references or render work.
  void InsertRecord(UPInt position, const Entry& entry);
  Entry TakeRecord(UPInt position);
  // After the count changed: frees a depth index below kDepthIndexMin
  // entries and marks it dirty when unordered.
  void OnCountChanged();
  // Refills the index; false when out of memory (the index is dropped).
  bool RebuildDepthIndex(DisplayObjContainer* owner, SInt32 depth, UPInt* firstOut);
  UPInt ScanForDepth(SInt32 depth) const;
  // Bookkeeping for an entry whose node turned out missing from the place
  // its indices name: the later indices close up, its own become -1.
  void ForgetRenderNode(UPInt position);
  void RemoveRenderEntryImpl(DisplayObjContainer* owner, UPInt position, const DisplayObjectBase* nodeOwner);
  // The object's render node, or (for a clip layer) a new clip container
  // masked by it; one reference for the caller, null when none.
  static Render::ContextEntry* CreateClipContainer(DisplayObjContainer* owner, Render::ContextEntry* maskNode);
  // Drops the mask of a clip container that leaves the tree.
  static void ReleaseClipContainer(Render::ContextEntry* container);
  // Whether node (standing at an entry's indices) is a clip container
  // rather than the render node of nodeOwner.
  static bool IsClipContainer(const Render::ContextEntry* node, const DisplayObjectBase* nodeOwner);
  void RetainDefinition(DisplayObjContainer* owner, const DisplayObjectBase* object);
  // Removes the first matching entry after its unload; the object is held
  // by the caller.
  void FinishUnload(DisplayObjContainer* owner, DisplayObjectBase* object);
  // Clear's steps: before the first child unloads (definition retained,
  // render nodes gone), after a child's unload (its entry leaves), after
  // the last.
  void BeginClear(DisplayObjContainer* owner);
  void RemoveUnloaded(DisplayObjContainer* owner, DisplayObjectBase* object);
  void EndClear(DisplayObjContainer* owner);

  Entry* mpEntries = nullptr;
  UPInt mCount = 0;
  UPInt mCapacity = 0;
  UPInt mFront = 0;
  ArrayLH<DepthIndexEntry>* mpDepthIndex = nullptr;
  DisplayObject* mpCachedName = nullptr;
  // Lookups renumber: both change in const calls.
  mutable SPInt mNumberOrigin = 0;
  mutable UPInt mNumbered = 0;
  SInt32 mRenderBase = 0;
  UInt8 mFlags = 0;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_DISPLAY_DISPLAYLIST_H
