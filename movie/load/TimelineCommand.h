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
namespace Vyx {

class MovieDef;
class TimelineSnapshot;

// What a timeline command acts on: the sprite that plays the frame. The
// display-list operations join when the sprite classes exist.
class TimelineTarget {
 public:
  virtual ~TimelineTarget() {}
  // The definition whose timeline the target plays (no reference).
  virtual MovieDef* GetTimelineMovieDef() = 0;
  // Runs the current frame's init actions of def on the target.
  virtual void RunInitActions(MovieDef* def) = 0;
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
