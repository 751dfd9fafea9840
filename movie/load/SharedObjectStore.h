// The save store as scripts reach it: the loader state (state 32) that
// the application installs, with the visitor protocol between a script's
// shared objects and the store. Load drives a visitor over a saved
// document; Save hands out a visitor that writes one. Main thread only.
#ifndef AMBREL_MOVIE_LOAD_SHAREDOBJECTSTORE_H
#define AMBREL_MOVIE_LOAD_SHAREDOBJECTSTORE_H

#include "kernel/String.h"
#include "movie/load/State.h"

namespace Ambrel {
namespace Vyx {

class FileOpener;

// The kind argument of SharedObjectVisitor::Value.
enum SaveValueKind : SInt32 {
  kSaveValue_Undefined = 0,
  kSaveValue_Null = 1,
  kSaveValue_Boolean = 2,
  kSaveValue_Int = 3,
  kSaveValue_UInt = 4,
  kSaveValue_Number = 5,
  kSaveValue_String = 6,
  kSaveValue_KindCount = 7,
};

// Containers nested deeper than this are not saved (the save fails).
constexpr UPInt kMaxSaveNesting = 200;
// The largest save file written or read.
constexpr UPInt kMaxSaveFileBytes = 16u << 20;
// Every visitor call takes a line of at least this many bytes in a save
// file, so a walk of more than kMaxSaveFileBytes / kMinSaveLineBytes calls
// cannot be saved.
constexpr UPInt kMinSaveLineBytes = 8;

// The walk of one saved document. Names and texts are UTF-8 kernel
// strings and may hold any bytes. Calls nest: BeginObject and BeginArray
// each have their End, all between Begin and End.
class SharedObjectVisitor : public RefCounted {
 public:
  ~SharedObjectVisitor() override {}
  virtual void Begin() = 0;
  virtual void BeginObject(const String& name) = 0;
  virtual void BeginArray(const String& name) = 0;
  // One leaf: its name, its value in text form and its kind.
  virtual void Value(const String& name, const String& text, SaveValueKind kind) = 0;
  virtual void EndObject() = 0;
  virtual void EndArray() = 0;
  // The document ends. A writer answers whether the whole document was
  // stored; readers of documents answer true.
  virtual bool End() = 0;
};

class SharedObjectStore : public State {
 public:
  SharedObjectStore() : State(kStateId_SaveStore) {}
  ~SharedObjectStore() override {}
  // Drives visitor over the save of name and localPath. True without a
  // visitor call when no save exists; false for a null visitor or opener
  // or a save that cannot be read.
  virtual bool Load(const String& name, const String& localPath, SharedObjectVisitor* visitor,
                    FileOpener* opener) = 0;
  // A writer (one reference for the caller) whose End stores the save;
  // null when none can be made. Releasing it before End discards it.
  virtual SharedObjectVisitor* Save(const String& name, const String& localPath, FileOpener* opener) = 0;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_SHAREDOBJECTSTORE_H
