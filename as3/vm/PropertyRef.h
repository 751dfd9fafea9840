// The result of a property lookup: where a property lives (a slot of a
// traits, a dynamic property's Value cell, an object, or only the scope
// object whose prototype chain holds it) and the Value it was found on.
#ifndef AMBREL_AS3_VM_PROPERTYREF_H
#define AMBREL_AS3_VM_PROPERTYREF_H

#include "as3/vm/Value.h"

namespace Ambrel {
namespace AS3 {

struct SlotEntry;

enum class PropertyLookupMode : UInt32 {
  Full = 0,            // fixed slots, dynamic properties, prototype chain
  OwnOnly = 1,         // no prototype chain (assignment)
  SkipXmlDynamic = 2,  // Full, without the dynamic table of XML objects
};

class PropertyRef {
 public:
  enum : UPInt {
    kTag_Slot = 0,
    kTag_DynamicCell = 1,
    kTag_Object = 2,
    kTagMask = 3,
  };
  // Target words that name nothing.
  static constexpr UPInt kDynamicNotFound = 1;
  static constexpr UPInt kNoObject = 2;
  // Found on the prototype chain of a scope object: names that object.
  static constexpr UPInt kScopePrototype = 0;

  PropertyRef() : mTarget(0), mSlotIndex(0) {}
  ~PropertyRef() {}
  PropertyRef(const PropertyRef&) = delete;
  PropertyRef& operator=(const PropertyRef&) = delete;

  bool IsFound() const { return !This.IsUndefined() && mTarget != kDynamicNotFound && mTarget != kNoObject; }
  UPInt GetTag() const { return mTarget & kTagMask; }
  bool IsSlot() const { return mTarget != 0 && GetTag() == kTag_Slot; }
  bool IsDynamicCell() const { return GetTag() == kTag_DynamicCell && mTarget != kDynamicNotFound; }
  bool IsObject() const { return GetTag() == kTag_Object && mTarget != kNoObject; }
  bool IsScopePrototype() const { return mTarget == 0 && !This.IsUndefined(); }

  SlotEntry* GetSlot() const { return reinterpret_cast<SlotEntry*>(mTarget); }
  SInt32 GetSlotIndex() const { return mSlotIndex; }
  Value* GetDynamicCell() const { return reinterpret_cast<Value*>(mTarget & ~UPInt(1)); }
  GcObject* GetTargetObject() const { return reinterpret_cast<GcObject*>(mTarget & ~UPInt(2)); }

  void SetSlot(SlotEntry* slot, SInt32 index, const Value& thisValue) {
    mTarget = reinterpret_cast<UPInt>(slot);
    mSlotIndex = index;
    This.Assign(thisValue);
  }
  void SetDynamicCell(Value* cell, const Value& thisValue) {
    mTarget = reinterpret_cast<UPInt>(cell) | kTag_DynamicCell;
    mSlotIndex = 0;
    This.Assign(thisValue);
  }
  void SetDynamicNotFound(const Value& thisValue) {
    mTarget = kDynamicNotFound;
    This.Assign(thisValue);
  }
  void SetObject(GcObject* object, const Value& thisValue) {
    mTarget = reinterpret_cast<UPInt>(object) | kTag_Object;
    This.Assign(thisValue);
  }
  void SetScopePrototype(const Value& scope) {
    mTarget = kScopePrototype;
    mSlotIndex = 0;
    This.Assign(scope);
  }
  void Reset() {
    mTarget = 0;
    mSlotIndex = 0;
    This.SetUndefined();
  }

  // Reads the property into out (raw storage). A slot is read through
  // the slot machinery; a scope-prototype hit is read again by name from
  // the scope object (name required then). false when the read failed.
  bool GetValue(VirtualMachine* vm, Value* out, bool forCall, const class Multiname* name = nullptr) const;

  CountedValue This;

 private:
  UPInt mTarget;
  SInt32 mSlotIndex;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_PROPERTYREF_H
