// flash.net.SharedObject over the movie's save store (loader state 32):
// getLocal gives one object per name and local path for the life of the
// class object, its data read from the save when first asked for; flush
// writes the data back. The remote, clearing, size and encoding members
// only log. SharedObjectFlushStatus holds the flush results. Main thread
// only.
#ifndef AMBREL_AS3_LIB_FLASH_NET_SHAREDOBJECT_H
#define AMBREL_AS3_LIB_FLASH_NET_SHAREDOBJECT_H

#include "as3/lib/flash_events/EventDispatcher.h"
#include "kernel/Array.h"
#include "kernel/String.h"
#include "movie/load/SharedObjectStore.h"

namespace Ambrel {
namespace AS3 {

extern const NativeTypeRecord kSharedObjectType;
extern const NativeClassRecord kSharedObjectClassRecord;
extern const NativeTypeRecord kSharedObjectFlushStatusType;
extern const NativeClassRecord kSharedObjectFlushStatusClassRecord;

class SharedObject : public EventDispatcher {
 public:
  explicit SharedObject(TypeTraits* traits) : EventDispatcher(traits) {}
  ~SharedObject() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  GcRef<ScriptObject> mData;  // a plain Object; null until getLocal sets it
  String mName;
  String mLocalPath;
};

// Writes data (null: nothing) as one document to visitor: Begin, the
// members, End. Each object is written once, at its first place in the
// walk; functions, classes and namespaces are left out. The result of
// the visitor's End; false without End when the walk grows past what a
// save file can hold.
bool WriteSharedObjectData(ScriptObject* data, Vyx::SharedObjectVisitor* visitor);

// Builds the members of a data object from a save: values and containers
// go into the innermost open container, by name in objects (a name with
// ':' or '.' gives a namespaced name) and in order in arrays. Calls out
// of order are ignored.
class SharedObjectDataBuilder : public Vyx::SharedObjectVisitor {
 public:
  // data: the root container (a reference is taken).
  SharedObjectDataBuilder(VirtualMachine* vm, ScriptObject* data) : mpVM(vm), mRoot(data) {}
  ~SharedObjectDataBuilder() override {}

  void Begin() override;
  void BeginObject(const String& name) override;
  void BeginArray(const String& name) override;
  void Value(const String& name, const String& text, Vyx::SaveValueKind kind) override;
  void EndObject() override { EndContainer(); }
  void EndArray() override { EndContainer(); }
  bool End() override { return true; }

 private:
  void Add(const String& name, const AS3::Value& v);
  void BeginContainer(const String& name, ScriptObject* container, bool isArray);
  void EndContainer();

  VirtualMachine* mpVM;
  GcRef<ScriptObject> mRoot;
  // The open containers, the root first; empty before Begin.
  Array<GcRef<ScriptObject>> mStack;
  bool mInArray = false;  // the innermost container is an Array
  // Containers opened past the nesting limit (or when out of memory) and
  // not yet ended: their content is dropped.
  UPInt mIgnoredDepth = 0;
};

// The saved texts of int and uint values read back, saturated to the
// type's range: optional blanks, an optional sign, the decimal digits up
// to the first other character (none: 0). A '-' gives 0 for uint.
SInt32 ParseSavedInt(const char* text, UPInt size);
UInt32 ParseSavedUInt(const char* text, UPInt size);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_NET_SHAREDOBJECT_H
