// Timeline commands: one stored action of a frame (place, remove,
// background colour, start sound, import init actions). Commands live in
// the movie data's tag memory and are destroyed in place, never freed; an
// ExecuteTagList names the commands of one frame. Commands are built on
// the loading thread and executed on the movie's thread once their frame
// is published.
#ifndef AMBREL_MOVIE_LOAD_TIMELINECOMMAND_H
#define AMBREL_MOVIE_LOAD_TIMELINECOMMAND_H

#include "kernel/Types.h"

namespace Ambrel {

class RefCounted;
class ScriptString;
class ScriptStringManager;

namespace Vyx {

class MovieDef;
class TimelineSnapshot;
struct PlaceRecord;
struct SoundStartRecord;

class TimelineTarget;

// Runs the ABC block of a DoABC command for a timeline target: the script
// side of a movie that plays byte code supplies it.
class AbcBlockRunner {
 public:
  virtual ~AbcBlockRunner() {}
  // tagData is the command's block data (borrowed). false when the block
  // could not be read or loaded.
  virtual bool ExecuteAbc(RefCounted* tagData, TimelineTarget* sprite) = 0;
};

// What a timeline command acts on: the sprite that plays the frame, with
// its display-list container and its movie's background. Called on the
// movie's thread only.
//
// The container and background operations have empty bodies so that
// targets that only run init actions need not implement them; the sprite
// overrides all of them.
class TimelineTarget {
 public:
  // Placement flags the timeline commands pass to AddDisplayObject.
  static constexpr UInt32 kPlace_Timeline = 4;

  virtual ~TimelineTarget() {}
  // The definition whose timeline the target plays (no reference).
  virtual MovieDef* GetTimelineMovieDef() = 0;
  // Runs the current frame's init actions of def on the target.
  virtual void RunInitActions(MovieDef* def) = 0;

  // The manager that interns child names, or null (names are then empty).
  virtual ScriptStringManager* GetStringManager() { return nullptr; }
  // What runs the target's DoABC blocks; null when its movie has none.
  virtual AbcBlockRunner* GetAbcBlockRunner() { return nullptr; }
  // Creates and places a child for record. name is borrowed for the call;
  // clipActions is the record's (null here); reserved and lookup are 0 and
  // null from the commands; frame is the creation frame, -1 for the
  // target's current frame; placeFlags is kPlace_Timeline.
  virtual void AddDisplayObject(const PlaceRecord& record, const ScriptString& name, const void* clipActions,
                                UInt32 reserved, SInt32 frame, UInt32 placeFlags, const void* lookup,
                                UInt32 reserved2) {
    (void)record, (void)name, (void)clipActions, (void)reserved, (void)frame, (void)placeFlags, (void)lookup,
        (void)reserved2;
  }
  // Exchanges the child at the record's depth for a new one of the
  // record's character (an add when the depth is empty).
  virtual void ReplaceDisplayObject(const PlaceRecord& record, const ScriptString& name) {
    (void)record, (void)name;
  }
  // Changes what the record carries on the child at its depth.
  virtual void MoveDisplayObject(const PlaceRecord& record) { (void)record; }
  // Removes the child at depth; characterId kCharacterId_None (0x40000)
  // removes whatever is there.
  virtual void RemoveDisplayObject(SInt32 depth, UInt32 characterId) { (void)depth, (void)characterId; }

  // The movie's background: whether a timeline already set its colour,
  // the alpha (0..1) the movie keeps for it, and the colour setter
  // (0xAARRGGBB).
  virtual bool IsBackgroundColorSet() { return true; }
  virtual void SetBackgroundColorSet(bool set) { (void)set; }
  virtual float GetBackgroundAlpha() { return 1.0f; }
  virtual void SetBackgroundColor(UInt32 color) { (void)color; }

  // Plays a StartSound command's or a button state's sound in the target.
  virtual void StartSound(const SoundStartRecord& record) { (void)record; }
};

class TimelineCommand {
 public:
  // Runs in place; the memory belongs to the tag memory.
  virtual ~TimelineCommand() {}
  virtual void Execute(TimelineTarget* target) = 0;
  // mode 4 when a frame runs, 0 for a definition's init actions.
  virtual void ExecuteWithMode(TimelineTarget* target, UInt32 mode) {
    (void)mode;
    Execute(target);
  }
  virtual bool IsRemoveCommand() const { return false; }
  virtual bool IsTypeQuery2() const { return false; }
  // true only for ImportInitActionsCommand.
  virtual bool IsImportInitActions() const { return false; }
  virtual void AddToSnapshot(TimelineSnapshot* snapshot, UInt32 frame) {
    (void)snapshot;
    (void)frame;
  }
  virtual void Trace(const char* prefix) const { (void)prefix; }

  // Tag memory is not freed command by command.
  static void* operator new(UPInt, void* place) { return place; }
  static void operator delete(void*, void*) {}
  static void operator delete(void*) {}
};

// The commands of one frame: an array of Count command pointers in tag
// memory.
struct ExecuteTagList {
  TimelineCommand** pList = nullptr;
  UInt32 Count = 0;

  ExecuteTagList() {}
  ExecuteTagList(TimelineCommand** list, UInt32 count) : pList(list), Count(count) {}
  // Runs every command's destructor in place and empties the list.
  void DestroyAll();
};

inline void ExecuteTagList::DestroyAll() {
  for (UInt32 i = 0; i < Count; ++i) {
    if (pList[i]) pList[i]->~TimelineCommand();
  }
  pList = nullptr;
  Count = 0;
}

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_TIMELINECOMMAND_H
