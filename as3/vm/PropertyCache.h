// Property caches: what a property access by a constant name learned from
// the last receiver it resolved, so that the next receiver of the same
// traits skips the generic lookup. The loaded file keeps one entry per
// multiname of its constant pool; the access sites of that name share it.
// An entry holds no counts and keeps no pointer into what it names:
// traits are named by id, slots by index, and a way of the entry applies
// only to an object whose traits have that id and the slot count they had
// at the fill. Main thread only.
//
// Invariant: a way answers exactly what the generic lookup of its name
// would answer on such an object. It is filled only when that answer is a
// function of the traits and the name alone (plain objects, no global
// objects, no objects that answer property access themselves, no array
// index names; see FillPropertyCache), and a dynamic-property hit is
// checked on every use: the object's table entry at the position must
// carry the name. The table holds each name once, so that entry is the
// property the lookup finds, however the table has grown, shrunk or lost
// entries since.
#ifndef AMBREL_AS3_VM_PROPERTYCACHE_H
#define AMBREL_AS3_VM_PROPERTYCACHE_H

#include "as3/vm/ScriptObject.h"

namespace Ambrel {
namespace AS3 {

// What the receivers of one traits taught.
struct PropertyCacheWay {
  UInt64 TraitsId = 0;                // 0: empty (ids start at 1)
  ScriptStringNode* pName = nullptr;  // dynamic property: the interned name (the multiname holds it)
  UInt32 SlotCount = 0;               // the traits' slot count at the fill
  UInt32 SlotPlusOne = 0;             // a fixed slot: its index + 1; 0: a dynamic property
  UInt32 Position = 0;                // dynamic property: its position in the object's table
};

// Two ways with distinct traits ids, the latest new traits first: a name
// that meets objects of two traits in turn keeps both.
struct PropertyCacheEntry {
  PropertyCacheWay Ways[2];
};

// The way that applies to object: its traits' id, with the slot count
// they had; null when there is none.
inline const PropertyCacheWay* FindPropertyCacheWay(const PropertyCacheEntry& entry, const ScriptObject* object) {
  const TypeTraits* traits = object->GetTraits();
  const UInt64 id = traits->GetId();
  for (const PropertyCacheWay& way : entry.Ways) {
    if (way.TraitsId == id) return way.SlotCount == traits->GetSlots().GetCount() ? &way : nullptr;
  }
  return nullptr;
}

// The dynamic property's cell that the entry finds on the receiver; null
// when the entry holds a slot for it or does not apply.
inline Value* FindCachedDynamicCell(const PropertyCacheEntry& entry, const Value& receiver) {
  const ValueKind kind = receiver.GetKind();
  if (kind != ValueKind::Object && kind != ValueKind::Class && kind != ValueKind::Function) return nullptr;
  // Word 2 of these kinds is the object.
  const ScriptObject* object = static_cast<const ScriptObject*>(receiver.mPayload.pObject);
  const PropertyCacheWay* way = object ? FindPropertyCacheWay(entry, object) : nullptr;
  if (!way || way->SlotPlusOne) return nullptr;
  return object->GetDynamicCellAt(way->Position, way->pName);
}

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_PROPERTYCACHE_H
