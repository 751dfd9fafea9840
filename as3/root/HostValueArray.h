// Counting of managed host values, and the growable array of HostValues
// through which the movie root passes host arguments to script functions.
//
// A managed HostValue holds one reference on its data, chosen by its type
// masked with 0x8f: a string node (plain count), a wide-text holder
// (atomic count), or a collected object (22-bit count; a closure's object
// word carries a tag in bit 1). HostValueArray owns the references of its
// managed entries and releases them from the last entry to the first
// before its storage is freed. Main thread only.
#ifndef AMBREL_AS3_ROOT_HOSTVALUEARRAY_H
#define AMBREL_AS3_ROOT_HOSTVALUEARRAY_H

#include "kernel/Heap.h"
#include "kernel/RefCount.h"
#include "movie/display/HostValue.h"

namespace Ambrel {

struct ScriptStringNode;

namespace Vyx {
class MovieImpl;
}  // namespace Vyx

namespace AS3 {

using Vyx::HostValue;

// The 32-bit text of a string node, decoded once for the host (code
// points of 0xFFFF and above become U+FFFD), zero-terminated. The text
// follows the holder in its block, so a managed StringW HostValue points
// at the text and the holder is found from it. Holds one count on the
// node, released by the destructor.
class WideStringHolder : public RefCounted {
 public:
  // A holder with one reference, in heap; null when out of memory.
  static WideStringHolder* Create(Heap* heap, ScriptStringNode* node);
  ~WideStringHolder() override;

  const Char32* GetText() const { return reinterpret_cast<const Char32*>(this + 1); }
  ScriptStringNode* GetNode() const { return mpNode; }
  // The holder whose text starts at text.
  static WideStringHolder* FromText(const Char32* text) {
    return const_cast<WideStringHolder*>(reinterpret_cast<const WideStringHolder*>(text) - 1);
  }

 private:
  explicit WideStringHolder(ScriptStringNode* node);

  ScriptStringNode* mpNode;
};

// One per movie instance; its address is the interface word of every
// managed value of the movie. The object operations the host calls on it
// belong to the script root; here are only the two that count data.
class HostObjectInterface : public NewOverrideBase {
 public:
  explicit HostObjectInterface(Vyx::MovieImpl* movie) : mpMovie(movie) {}
  virtual ~HostObjectInterface() {}

  Vyx::MovieImpl* GetMovie() const { return mpMovie; }

  // Adds the reference that value holds on data, by the value's type
  // masked with 0x8f: String the node, StringW the holder of the text,
  // Object, Array and DisplayObject the object, Closure the object with
  // the tag cleared. Other types, and null data, count nothing. The
  // managed bit is the caller's test.
  static void AddRefValueData(const HostValue& value, void* data);
  // Drops that reference: a node or holder is freed at zero, an object
  // goes down the collector's release path.
  static void ReleaseValueData(const HostValue& value, void* data);

  // Object operations on the payload of a managed Object, Array or
  // DisplayObject value of this movie (ScriptRootHost.cpp). Script
  // exceptions are written to the log and cleared.
  // Member name of object into out (released first; Undefined when not
  // found); a container without such a member gives its child of that
  // instance name.
  bool GetMember(void* object, const char* name, HostValue* out);
  // false, with a message, when object is a container with a child of
  // that name; else whether the set succeeded.
  bool SetMember(void* object, const char* name, const HostValue& value);
  // Calls member name of object with object as this; result (may be null)
  // is left untouched on failure.
  bool Invoke(void* object, HostValue* result, const char* name, const HostValue* args, UInt32 count);
  // Arrays: an index at or past the length gives false (out Undefined);
  // SetElement grows the Array as needed.
  bool GetElement(void* array, UInt32 index, HostValue* out);
  bool SetElement(void* array, UInt32 index, const HostValue& value);
  bool SetArraySize(void* array, UInt32 length);

 private:
  Vyx::MovieImpl* mpMovie;
};

// {data, size, capacity}: storage from the global heap, capacity a
// multiple of 4, growth to n + n/4, storage given back below half the
// capacity. Entries added by growing are Undefined. An operation that
// cannot get storage answers false and leaves the array as it was.
class HostValueArray : public NewOverrideBase {
 public:
  HostValueArray() {}
  // Releases every entry from the last to the first, then the storage.
  ~HostValueArray() { Reallocate(0); }

  HostValue* GetData() { return mpData; }
  const HostValue* GetData() const { return mpData; }
  UPInt GetSize() const { return mSize; }
  UPInt GetCapacity() const { return mCapacity; }
  HostValue& operator[](UPInt i) {
    AMB_ASSERT(i < mSize);
    return mpData[i];
  }
  const HostValue& operator[](UPInt i) const {
    AMB_ASSERT(i < mSize);
    return mpData[i];
  }

  // Capacity n rounded up to 4. Entries past the new capacity are
  // released and the size drops to it; 0 frees the storage.
  bool Reallocate(UPInt capacity);
  // Shrinking releases the entries from the last down to index n and
  // gives storage back when n is below half the capacity; growing past
  // the capacity reserves n + n/4.
  bool Resize(UPInt size);
  // Appends a copy: a managed source counts its data again and keeps its
  // interface word, an unmanaged copy has none. The source may be an
  // entry of this array.
  bool PushBack(const HostValue& value);

  // Releases what a managed entry holds, then clears its interface word
  // and type word.
  static void ReleaseEntry(HostValue* entry);

 private:
  HostValueArray(const HostValueArray&) = delete;
  HostValueArray& operator=(const HostValueArray&) = delete;

  HostValue* mpData = nullptr;
  UPInt mSize = 0;
  UPInt mCapacity = 0;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_ROOT_HOSTVALUEARRAY_H
