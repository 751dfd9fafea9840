// Property resolution: where a property named by a multiname lives (a
// fixed slot of a traits, a dynamic property, a prototype object, a
// scope-chain entry or a global object), and the get, set and call by
// name built on it, plus super access. Lookups raise nothing themselves;
// a name whose conversion to a string throws leaves the reference not
// found with that exception pending.
#include "as3/vm/Conversions.h"
#include "as3/vm/GlobalObject.h"
#include "as3/vm/PropertyCache.h"
#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

namespace {

// The object of an Object, Class or Function Value: the kinds whose
// object takes part in slot adjustment and dynamic lookup.
ScriptObject* LookupObject(const Value& v) {
  switch (v.GetKind()) {
    case ValueKind::Object:
    case ValueKind::Class:
    case ValueKind::Function:
      // Word 2 of these kinds is the object (Value::GetObject).
      return static_cast<ScriptObject*>(v.mPayload.pObject);
    default:
      return nullptr;
  }
}

// The traits a lookup on v searches: an object's own (class-side traits
// for a class object), else the traits of the Value's kind.
TypeTraits* LookupTraits(VirtualMachine* vm, const Value& v) {
  if (ScriptObject* object = GetScriptObject(v)) return object->GetTraits();
  return vm->GetObjectTraits(v);
}

bool RaisedSince(VirtualMachine* vm, bool wasPending) { return !wasPending && vm->IsExceptionPending(); }

bool SkipsDynamic(ScriptObject* object, PropertyLookupMode mode) {
  return mode == PropertyLookupMode::SkipXmlDynamic && IsXMLObject(object);
}

// The prototype of traits' class object; null when there is none.
ScriptObject* PrototypeOf(TypeTraits* traits) {
  // What is made already is read in place.
  if (ClassObject* made = traits->PeekClassObject()) {
    if (ScriptObject* prototype = made->PeekPrototype()) return prototype;
  }
  ClassObject* classObject = traits->GetClassObject();
  return classObject ? classObject->GetPrototype() : nullptr;
}

// The prototype objects of traits and its ancestors, each searched once
// (class-side traits all lead to the prototype of Class). Stops at the
// first hit, and before self: a prototype does not search itself again.
void FindOnPrototypes(PropertyRef* out, TypeTraits* traits, const Multiname& name, PropertyLookupMode mode,
                      const ScriptObject* self = nullptr) {
  ScriptObject* previous = nullptr;
  for (TypeTraits* t = traits; t; t = t->GetParent()) {
    ScriptObject* prototype = PrototypeOf(t);
    if (!prototype || prototype == previous) continue;
    if (prototype == self) return;
    previous = prototype;
    prototype->FindProperty(out, name, mode);
    if (out->IsFound()) return;
  }
}

// The saved scope of a function object, innermost entry first.
void FindInSavedScope(VirtualMachine* vm, PropertyRef* out, ScriptObject* function, const Multiname& name,
                      bool wasPending) {
  const ValueArray* saved = function->GetSavedScope();
  for (UPInt i = saved ? saved->GetCount() : 0; i > 0; --i) {
    vm->FindPropertyInScope(out, (*saved)[i - 1], name, PropertyLookupMode::Full);
    if (out->IsFound() || RaisedSince(vm, wasPending)) return;
  }
}

// The rest of a lookup on v once its traits' slots and its own dynamic
// properties lack the name: the prototypes, then a function's saved
// scope.
void FindPastOwnProperties(VirtualMachine* vm, PropertyRef* out, const Value& v, TypeTraits* traits,
                           ScriptObject* object, const Multiname& name, PropertyLookupMode mode, bool wasPending) {
  FindOnPrototypes(out, traits, name, mode);
  if (out->IsFound() || RaisedSince(vm, wasPending)) return;
  if (object && v.IsKind(ValueKind::Function)) FindInSavedScope(vm, out, object, name, wasPending);
}

bool IsNullOrUndefined(const Value& v) {
  if (v.IsUndefined()) return true;
  const UInt32 kind = UInt32(v.GetKind());
  return kind >= UInt32(ValueKind::Object) && kind <= UInt32(ValueKind::ThunkFunction) && !v.GetObject();
}

}  // namespace

// ScriptObject - Lookup on one object

void ScriptObject::FindProperty(PropertyRef* out, const Multiname& name, PropertyLookupMode mode) {
  out->Reset();
  VirtualMachine* vm = GetVM();
  const bool wasPending = vm->IsExceptionPending();
  TypeTraits* traits = GetTraits();
  SInt32 index = -1;
  SlotEntry* slot = traits->FindSlot(name, &index, this);
  if (slot) {
    CountedValue self;
    self.AssignObject(this);
    out->SetSlot(slot, index, self);
    return;
  }
  if (RaisedSince(vm, wasPending)) return;
  if (traits->IsDynamic() && !SkipsDynamic(this, mode)) {
    FindDynamicProperty(out, name);
    if (RaisedSince(vm, wasPending)) return;
  }
  if (mode == PropertyLookupMode::OwnOnly || out->IsFound()) return;
  FindOnPrototypes(out, traits, name, mode, this);
}

// VirtualMachine - Lookups

void VirtualMachine::FindPropertyOnValue(PropertyRef* out, const Value& value, const Multiname& name,
                                         PropertyLookupMode mode) {
  // value may be out's own this Value.
  const CountedValue v(value);
  out->Reset();
  const bool wasPending = IsExceptionPending();
  TypeTraits* traits = LookupTraits(this, v);
  if (!traits) return;
  ScriptObject* object = LookupObject(v);
  SInt32 index = -1;
  SlotEntry* slot = traits->FindSlot(name, &index, object);
  if (slot) {
    out->SetSlot(slot, index, v);
    return;
  }
  if (RaisedSince(this, wasPending)) return;
  if (!name.ContainsNamespace(GetPublicNamespace())) return;
  if (object && traits->IsDynamic() && !SkipsDynamic(object, mode)) {
    object->FindDynamicProperty(out, name);
    if (RaisedSince(this, wasPending)) return;
  }
  if (mode == PropertyLookupMode::OwnOnly || out->IsFound()) return;
  FindPastOwnProperties(this, out, v, traits, object, name, mode, wasPending);
}

void VirtualMachine::FindPropertyInScope(PropertyRef* out, const Value& scopeValue, const Multiname& name,
                                         PropertyLookupMode mode) {
  const CountedValue scope(scopeValue);
  out->Reset();
  const bool wasPending = IsExceptionPending();
  TypeTraits* traits = LookupTraits(this, scope);
  if (!traits) return;
  ScriptObject* object = LookupObject(scope);
  const bool withScope = (scope.GetFlags() & Value::kFlag_WithScope) != 0;
  // An XML value of a with statement or an E4X filter answers by its own
  // children and attributes before its fixed properties. Attributes
  // belong to XML values only: no other scope entry has one.
  const bool xmlWith = withScope && IsXMLObject(object);
  if (xmlWith) {
    object->FindDynamicProperty(out, name);
    if (out->IsFound() || RaisedSince(this, wasPending)) return;
    out->Reset();
  }
  if (name.IsAttribute()) return;
  SInt32 index = -1;
  SlotEntry* slot = traits->FindSlot(name, &index, object);
  if (slot) {
    out->SetSlot(slot, index, scope);
    return;
  }
  if (RaisedSince(this, wasPending)) return;
  // Plain scope objects (activations, catch, class and function scopes)
  // offer their fixed slots only.
  if (!traits->IsGlobal() && !withScope) return;

  if (object) {
    if (!xmlWith && traits->IsDynamic() && !SkipsDynamic(object, mode)) {
      object->FindDynamicProperty(out, name);
      if (RaisedSince(this, wasPending)) return;
    }
    if (mode == PropertyLookupMode::OwnOnly || out->IsFound()) return;
  } else if (mode == PropertyLookupMode::OwnOnly) {
    return;
  }

  PropertyRef scratch;
  FindOnPrototypes(&scratch, traits, name, mode);
  if (scratch.IsFound()) {
    // Names the scope object only: the property is read again by name.
    out->SetScopePrototype(scope);
    return;
  }
  if (RaisedSince(this, wasPending)) return;

  if (object && scope.IsKind(ValueKind::Function)) FindInSavedScope(this, out, object, name, wasPending);
}

void VirtualMachine::FindPropertyInGlobals(PropertyRef* out, const VmArray<ScriptObject*>& globals,
                                           const Multiname& name, TypeTraits* classTraits) {
  out->Reset();
  const bool wasPending = IsExceptionPending();
  LoadedAbcFile* file = classTraits ? classTraits->GetAbcFile() : nullptr;
  // Indexed: a lookup may run script code that loads files.
  for (UPInt i = 0; i < globals.GetSize(); ++i) {
    ScriptObject* global = globals[i];
    if (!global || (classTraits && global->GetTraits()->GetAbcFile() != file)) continue;
    CountedValue scope;
    scope.AssignObject(global);
    FindPropertyInScope(out, scope, name, PropertyLookupMode::Full);
    if (out->IsFound() || RaisedSince(this, wasPending)) return;
  }
}

void VirtualMachine::FindPropertyOnScopeChain(PropertyRef* out, const Multiname& name,
                                              const ValueArray* outerScope, ClassDomain* domain) {
  out->Reset();
  const bool wasPending = IsExceptionPending();
  const InterpreterFrame* frame = GetTopFrame();
  const UPInt base = frame ? frame->ScopeBase : 0;
  // Indexed and bounded on every step: the entries are the stack's.
  for (UPInt i = mScopeStack.GetCount(); i > base; --i) {
    if (i > mScopeStack.GetCount()) continue;
    const CountedValue scope(mScopeStack[i - 1]);
    FindPropertyInScope(out, scope, name, PropertyLookupMode::Full);
    if (out->IsFound() || RaisedSince(this, wasPending)) return;
  }
  for (UPInt i = outerScope ? outerScope->GetCount() : 0; i > 0; --i) {
    FindPropertyInScope(out, (*outerScope)[i - 1], name, PropertyLookupMode::Full);
    if (out->IsFound() || RaisedSince(this, wasPending)) return;
  }
  TypeTraits* classTraits = FindClassTraitsInDomain(name, domain ? domain : GetCurrentClassDomain());
  if (RaisedSince(this, wasPending)) return;
  FindPropertyInGlobals(out, mGlobalObjects, name, classTraits);
}

// VirtualMachine - Access by name

namespace {

// Objects that answer property access themselves. Every object whose
// dynamic lookup is not its table's (FindDynamicProperty of Array,
// Vector, Dictionary and XML) is one of them.
bool IsSelfAccess(const ScriptObject* object) {
  // XML and XMLList instances (IsXMLObject, IsXMLListObject) in one test.
  const TypeTraits* traits = object->GetTraits();
  const SInt32 code = traits->GetTypeCode();
  const bool xml = (code == kTypeCode_XML || code == kTypeCode_XMLList) && !traits->IsClassSide();
  return traits->HandlesPropertyAccess() || xml;
}

ScriptObject* SelfAccessObject(const Value& v) {
  ScriptObject* object = GetScriptObject(v);
  return object && IsSelfAccess(object) ? object : nullptr;
}

// The interned node of a String name (what GetNameString gives without a
// conversion); null for other names.
ScriptStringNode* GetStringName(const Multiname& name) {
  const Value& v = name.GetName();
  if (!v.IsKind(ValueKind::String)) return nullptr;
  ScriptStringNode* node = v.GetStringNodeAsHeld();
  return node && !node->IsPending() ? node : v.GetStringNode();
}

// Where the cache (optional) finds the property on v: *cellOut the
// dynamic property's cell, else *slotOut the traits' slot. false when
// there is no cache or it does not apply to v.
bool LookUpCached(const PropertyCacheEntry* cache, const Value& v, SlotEntry** slotOut, Value** cellOut) {
  ScriptObject* object = cache ? LookupObject(v) : nullptr;
  const PropertyCacheWay* way = object ? FindPropertyCacheWay(*cache, object) : nullptr;
  if (!way) return false;
  if (way->SlotPlusOne) {
    *slotOut = object->GetTraits()->GetSlot(way->SlotPlusOne - 1);
    *cellOut = nullptr;
    return *slotOut != nullptr;
  }
  *slotOut = nullptr;
  *cellOut = object->GetDynamicCellAt(way->Position, way->pName);
  return *cellOut != nullptr;
}

// Learns from a found generic lookup of name on v (modes Full and
// OwnOnly give the same answer for what is kept here: a fixed slot of
// v's traits or a property of v's own dynamic table). Only answers that
// hold for every object of v's traits are kept: a slot that the traits
// give every such object (no global objects, whose slots are adjusted per
// object), a dynamic property found by a plain table lookup (a String
// name that is no array index, so no indexed storage of an Array or
// Vector answered; objects that handle access themselves never come
// here). The way of v's traits is replaced; new traits push the older
// way out. Anything else leaves the entry as it was.
void FillPropertyCache(VirtualMachine* vm, PropertyCacheEntry* entry, const Value& v, const Multiname& name,
                       const PropertyRef& ref) {
  ScriptObject* object = LookupObject(v);
  if (!object || GetScriptObject(ref.This) != object) return;
  TypeTraits* traits = object->GetTraits();
  if (traits->IsGlobal()) return;
  PropertyCacheWay learnt;
  if (ref.IsSlot()) {
    if (ref.GetSlotIndex() < 0 || traits->GetSlot(UInt32(ref.GetSlotIndex())) != ref.GetSlot()) return;
    learnt.SlotPlusOne = UInt32(ref.GetSlotIndex()) + 1;
  } else if (ref.IsDynamicCell()) {
    UInt32 index;
    UPInt position;
    if (!name.GetName().IsKind(ValueKind::String) || !traits->IsDynamic() ||
        !name.ContainsNamespace(vm->GetPublicNamespace()) || name.ToArrayIndex(&index) ||
        name.GetArrayIndex(&index) ||
        !object->GetDynamicPosition(ref.GetDynamicCell(), &position) || position > 0xFFFFFFFFu ||
        object->GetDynamicCellAt(position, name.GetName().GetStringNode()) != ref.GetDynamicCell())
      return;
    learnt.pName = name.GetName().GetStringNode();
    learnt.Position = UInt32(position);
  } else {
    return;
  }
  learnt.SlotCount = traits->GetSlots().GetCount();
  learnt.TraitsId = traits->GetId();
  PropertyCacheWay* ways = entry->Ways;
  if (ways[1].TraitsId == learnt.TraitsId) {
    ways[1] = learnt;
    return;
  }
  if (ways[0].TraitsId != learnt.TraitsId) ways[1] = ways[0];
  ways[0] = learnt;
}

// How access by name to v goes besides the generic lookup (Generic):
// through the object that answers it itself (SelfAccess), or by a String
// name on a plain object (StringName, *textOut the name's node).
enum class AccessRoute { Generic, SelfAccess, StringName };

AccessRoute RouteAccess(const Value& v, const Multiname& name, ScriptObject** objectOut, ScriptStringNode** textOut) {
  ScriptObject* object = LookupObject(v);
  if (!object) {
    *objectOut = SelfAccessObject(v);
    return *objectOut ? AccessRoute::SelfAccess : AccessRoute::Generic;
  }
  *objectOut = object;
  if (IsSelfAccess(object)) return AccessRoute::SelfAccess;
  *textOut = GetStringName(name);
  return *textOut ? AccessRoute::StringName : AccessRoute::Generic;
}

// FillPropertyCache (cache optional) from v's slot, else from the cell
// of its own dynamic property.
AMB_NOINLINE void LearnOwnProperty(VirtualMachine* vm, PropertyCacheEntry* cache, const Value& v, const Multiname& name,
                                   SlotEntry* slot, SInt32 index, Value* cell) {
  if (!cache) return;
  PropertyRef ref;
  if (slot)
    ref.SetSlot(slot, index, v);
  else
    ref.SetDynamicCell(cell, v);
  FillPropertyCache(vm, cache, v, name, ref);
}

// FindSlotNamed on object's traits, a text that no slot has (the common
// case of a dynamic property) answered without the search.
AMB_ALWAYS_INLINE SlotEntry* FindOwnSlotNamed(TypeTraits* traits, ScriptObject* object, const Multiname& name,
                                              const ScriptString& text, SInt32* index) {
  if (!traits->GetSlots().MayHaveName(text.GetNode()) && !name.HasNamespaceSet() && !traits->IsGlobalKept()) {
    *index = -1;
    return nullptr;
  }
  return traits->FindSlotNamed(name, text, index, object);
}

// FindPropertyOnValue and PropertyRef::GetValue in one, for a name that
// needs no conversion on an object that does not answer access itself
// (and so finds its own dynamic properties in its table: the objects
// with a lookup of their own, Array, Vector, Dictionary and XML, do):
// no reference is formed for a slot or an own dynamic property.
bool GetByStringName(VirtualMachine* vm, const Value& v, ScriptObject* object, const Multiname& name,
                     const ScriptString& text, Value* out, PropertyCacheEntry* cache) {
  out->InitUndefined();
  const bool wasPending = vm->IsExceptionPending();
  TypeTraits* traits = object->GetTraits();
  SInt32 index = -1;
  if (SlotEntry* slot = FindOwnSlotNamed(traits, object, name, text, &index)) {
    if (cache) LearnOwnProperty(vm, cache, v, name, slot, index, nullptr);
    return vm->ReadSlot(slot, out, v, nullptr, false);
  }
  if (RaisedSince(vm, wasPending) || !name.ContainsNamespace(vm->GetPublicNamespace())) return false;
  if (traits->IsDynamic()) {
    if (Value* cell = object->FindDynamicValue(text)) {
      if (cache) LearnOwnProperty(vm, cache, v, name, nullptr, -1, cell);
      out->CopyConstruct(*cell);
      return true;
    }
  }
  PropertyRef ref;
  FindPastOwnProperties(vm, &ref, v, traits, object, name, PropertyLookupMode::Full, wasPending);
  // No cache fill: what the prototypes or a saved scope hold is no
  // property of the object.
  if (!ref.IsFound()) return false;
  return ref.GetValue(vm, out, false, &name);
}

// SetPropertyOfValue's own lookup and store in one, on the terms of
// GetByStringName.
bool SetByStringName(VirtualMachine* vm, const Value& v, ScriptObject* object, const Multiname& name,
                     const ScriptString& text, const Value& newValue, PropertyCacheEntry* cache) {
  const bool wasPending = vm->IsExceptionPending();
  TypeTraits* traits = object->GetTraits();
  SInt32 index = -1;
  if (SlotEntry* slot = FindOwnSlotNamed(traits, object, name, text, &index)) {
    if (cache) LearnOwnProperty(vm, cache, v, name, slot, index, nullptr);
    return vm->WriteSlot(slot, newValue, v, nullptr);
  }
  if (RaisedSince(vm, wasPending)) return false;
  if (traits->IsDynamic() && name.ContainsNamespace(vm->GetPublicNamespace())) {
    if (Value* cell = object->FindDynamicValue(text)) {
      if (cache) LearnOwnProperty(vm, cache, v, name, nullptr, -1, cell);
      cell->Assign(newValue);
      return true;
    }
    object->AddDynamicProperty(name.GetName(), newValue, 0);
    return !RaisedSince(vm, wasPending);
  }
  vm->ThrowReferenceError(kError_CannotCreateProperty);
  return false;
}

// The quick paths by a public String name: the text of a name that
// names one property as it stands (interned, no attribute name "@x", not
// the any name "*" or ""), else null.
ScriptStringNode* QuickTextOf(const Value& name) {
  if (!name.IsKind(ValueKind::String)) return nullptr;
  ScriptStringNode* node = name.GetStringNodeAsHeld();
  if (!node || node->IsPending() || node->Size == 0 || node->pData[0] == '@' ||
      (node->Size == 1 && node->pData[0] == '*'))
    return nullptr;
  return node;
}

// The object of a strong Object Value; null for other Values.
ScriptObject* QuickObjectOf(const Value& v) {
  if (!v.IsKind(ValueKind::Object) || (v.GetFlags() & Value::kFlag_Weak)) return nullptr;
  return static_cast<ScriptObject*>(v.mPayload.pObject);
}

// Whether object keeps its dynamic properties in its table and no slot
// of its traits has the text in any namespace (the name filter answers
// most texts; the name map those that pass it).
AMB_NOINLINE bool NamesNoSlot(const SlotTable& slots, ScriptStringNode* text) { return slots.FindNewest(text) < 0; }

AMB_ALWAYS_INLINE bool HoldsTextInTable(ScriptObject* object, ScriptStringNode* text) {
  TypeTraits* traits = object->GetTraits();
  // Neither IsSelfAccess nor a global object.
  if (!(traits->GetTableState() & TypeTraits::kTable_Texts)) return false;
  const SlotTable& slots = traits->GetSlots();
  return !slots.MayHaveName(text) || NamesNoSlot(slots, text);
}

// The answer of a full lookup of a public name on object (self as in
// FindOnPrototypes), where each object searched answers for its own slots
// and dynamic properties by probe(object, heldTraits): kYes or kNo, or
// kUnknown, for the generic lookup to answer. The traits part of that
// test depends on the traits alone: heldTraits tells that object has the
// traits of an object that passed it already (held), whose prototype is
// heldPrototype (a prototype often has the traits of the object that
// leads to it).
enum class TextHit { kNo, kYes, kUnknown };
constexpr int kMaxQuickPrototypeDepth = 8;

template <typename Probe>
TextHit FindQuickly(ScriptObject* object, const Probe& probe, const ScriptObject* self, int depth,
                    const TypeTraits* held, ScriptObject* heldPrototype) {
  TypeTraits* traits = object->GetTraits();
  if (depth > kMaxQuickPrototypeDepth) return TextHit::kUnknown;
  const TextHit own = probe(object, traits == held);
  if (own != TextHit::kNo) return own;
  ScriptObject* previous = nullptr;
  ScriptObject* ownPrototype = nullptr;
  // At the top of the search (no self that the skipped prototype could
  // be), ownPrototype's traits when those have no parent: ownPrototype's
  // search answered kNo for their prototype too (a search of it again,
  // one level higher, gives that answer).
  const TypeTraits* searchedTraits = nullptr;
  for (TypeTraits* t = traits; t; t = t->GetParent()) {
    if (t == searchedTraits) continue;
    ScriptObject* prototype = t == held ? heldPrototype : PrototypeOf(t);
    if (t == traits) ownPrototype = prototype;
    if (!prototype || prototype == previous) continue;
    if (prototype == self) return TextHit::kNo;
    previous = prototype;
    TypeTraits* prototypeTraits = prototype->GetTraits();
    // A prototype of t that has t, without a parent, leads back to itself
    // (heldPrototype is held's prototype): its search is its probe.
    const TextHit hit = prototypeTraits == t && !t->GetParent()
                            ? (depth + 1 > kMaxQuickPrototypeDepth ? TextHit::kUnknown : probe(prototype, t == traits))
                            : FindQuickly(prototype, probe, prototype, depth + 1, traits, ownPrototype);
    if (hit != TextHit::kNo) return hit;
    if (!self && t == traits && !prototypeTraits->GetParent() && t->GetParent()) searchedTraits = prototypeTraits;
  }
  return TextHit::kNo;
}

// A public text: objects that hold it in their table (HoldsTextInTable).
struct TextProbe {
  ScriptStringNode* Text;
  TextHit operator()(ScriptObject* object, bool heldTraits) const {
    if (!heldTraits && !HoldsTextInTable(object, Text)) return TextHit::kUnknown;
    return object->GetTraits()->IsDynamic() && object->FindDynamicValueOfNode(Text) ? TextHit::kYes : TextHit::kNo;
  }
};

// FindTextQuickly past an object of traits without a parent whose own
// probe answered kNo.
AMB_ALWAYS_INLINE TextHit FindTextOnPrototype(TypeTraits* traits, const TextProbe& probe) {
  ScriptObject* prototype = PrototypeOf(traits);
  if (!prototype) return TextHit::kNo;
  if (prototype->GetTraits() == traits) return probe(prototype, true);
  return FindQuickly(prototype, probe, prototype, 1, traits, prototype);
}

// FindQuickly of a text from the top. The chain of traits without a
// parent whose prototype has those traits (a plain Object, then
// Object.prototype) is searched in line: the prototype's own chain leads
// back to itself, so its probe ends the search.
AMB_ALWAYS_INLINE TextHit FindTextQuickly(ScriptObject* object, ScriptStringNode* text) {
  const TextProbe probe{text};
  TypeTraits* traits = object->GetTraits();
  if (traits->GetParent()) return FindQuickly(object, probe, nullptr, 0, nullptr, nullptr);
  const TextHit own = probe(object, false);
  if (own != TextHit::kNo) return own;
  return FindTextOnPrototype(traits, probe);
}

// Whether no slot of traits is named by a number, so that a number
// names a dynamic property or nothing (no global object, which adjusts
// its slots per object).
bool SlotsLackNumbers(TypeTraits* traits) {
  return !traits->IsGlobalKept() && !traits->GetSlots().MayHoldNumericNames();
}

// The object of a strong Object Value with a keyed table (dynamic, no
// slot named by a number) for a number key; null otherwise.
AMB_ALWAYS_INLINE ScriptObject* KeyedTableFor(const Value& v, const Value& key) {
  if (!IsNumericKind(key)) return nullptr;
  ScriptObject* object = QuickObjectOf(v);
  TypeTraits* traits = object ? object->GetTraits() : nullptr;
  return traits && traits->HasKeyedTable() && traits->IsDynamic() && SlotsLackNumbers(traits) ? object : nullptr;
}

// A public number: keyed tables look it up by value; a plain table that
// never held a name that may be a number's text holds none.
struct NumberProbe {
  const Value& Key;
  TextHit operator()(ScriptObject* object, bool heldTraits) const {
    TypeTraits* traits = object->GetTraits();
    const bool keyed = traits->HasKeyedTable();
    if (!heldTraits && (!SlotsLackNumbers(traits) || (!keyed && IsSelfAccess(object)))) return TextHit::kUnknown;
    if (!traits->IsDynamic()) return TextHit::kNo;
    if (keyed) return object->FindKeyedCell(Key) ? TextHit::kYes : TextHit::kNo;
    const DynamicPropertyTable* table = object->GetDynamicTable();
    return table && table->MayHoldNumericNames() ? TextHit::kUnknown : TextHit::kNo;
  }
};

// GetByStringName's answer without its general steps where it comes from
// the own table of a dynamic object: the name is an interned String in
// one namespace that holds public names, the object does not answer
// access itself, is known to be no global object and no slot of its
// traits can have the text. The cell; null when these do not hold or
// the table lacks the name.
AMB_ALWAYS_INLINE Value* FindOwnPublicCell(VirtualMachine* vm, const Value& v, const Multiname& name) {
  ScriptObject* object = LookupObject(v);
  const Value& text = name.GetName();
  if (!object || !text.IsKind(ValueKind::String) || name.HasNamespaceSet()) return nullptr;
  ScriptStringNode* node = text.GetStringNodeAsHeld();
  if (!node || node->IsPending()) return nullptr;
  TypeTraits* traits = object->GetTraits();
  if (!traits->IsDynamic() || IsSelfAccess(object) || traits->GetSlots().MayHaveName(node) ||
      !traits->IsKnownNotGlobal())
    return nullptr;
  const NamespaceObject* publicNamespace = vm->GetPublicNamespace();
  if (name.GetSingleNamespace() != publicNamespace && !name.ContainsNamespace(publicNamespace)) return nullptr;
  return object->FindDynamicValueOfNode(node);
}

// GetPropertyOfValue past the cache and the own table's quick answer.
AMB_NOINLINE bool GetPropertyGenerally(VirtualMachine* vm, const Value& v, const Multiname& name, Value* out,
                                       PropertyCacheEntry* cache) {
  ScriptObject* object = nullptr;
  ScriptStringNode* text = nullptr;
  const AccessRoute route = RouteAccess(v, name, &object, &text);
  if (route == AccessRoute::SelfAccess) return object->GetProperty(name, out);
  if (route == AccessRoute::StringName) return GetByStringName(vm, v, object, name, ScriptString(text), out, cache);
  out->InitUndefined();
  PropertyRef ref;
  vm->FindPropertyOnValue(&ref, v, name, PropertyLookupMode::Full);
  if (!ref.IsFound()) return false;
  if (cache) FillPropertyCache(vm, cache, v, name, ref);
  return ref.GetValue(vm, out, false, &name);
}

}  // namespace

bool VirtualMachine::GetPropertyOfValue(const Value& v, const Multiname& name, Value* out,
                                        PropertyCacheEntry* cache) {
  SlotEntry* slot;
  Value* cell;
  if (LookUpCached(cache, v, &slot, &cell)) {
    if (cell) {
      out->CopyConstruct(*cell);
      return true;
    }
    out->InitUndefined();
    return ReadSlot(slot, out, v, nullptr, false);
  }
  if (Value* own = FindOwnPublicCell(this, v, name)) {
    if (cache) LearnOwnProperty(this, cache, v, name, nullptr, -1, own);
    out->CopyConstruct(*own);
    return true;
  }
  return GetPropertyGenerally(this, v, name, out, cache);
}

bool VirtualMachine::SetPropertyOfValue(const Value& v, const Multiname& name, const Value& newValue,
                                        PropertyCacheEntry* cache) {
  SlotEntry* slot;
  Value* cell;
  if (LookUpCached(cache, v, &slot, &cell)) {
    if (!cell) return WriteSlot(slot, newValue, v, nullptr);
    cell->Assign(newValue);
    return true;
  }
  ScriptObject* object = nullptr;
  ScriptStringNode* text = nullptr;
  const AccessRoute route = RouteAccess(v, name, &object, &text);
  if (route == AccessRoute::SelfAccess) return object->SetProperty(name, newValue);
  if (route == AccessRoute::StringName)
    return SetByStringName(this, v, object, name, ScriptString(text), newValue, cache);
  const bool wasPending = IsExceptionPending();
  PropertyRef ref;
  FindPropertyOnValue(&ref, v, name, PropertyLookupMode::OwnOnly);
  if (ref.IsFound() && cache) FillPropertyCache(this, cache, v, name, ref);
  if (ref.IsFound()) {
    if (ref.IsDynamicCell()) {
      ref.GetDynamicCell()->Assign(newValue);
      return true;
    }
    if (!ref.IsSlot()) return false;
    return WriteSlot(ref.GetSlot(), newValue, v, nullptr);
  }
  if (RaisedSince(this, wasPending)) return false;
  object = LookupObject(v);
  if (object && object->GetTraits()->IsDynamic() && name.ContainsNamespace(GetPublicNamespace())) {
    object->AddDynamicProperty(name.GetName(), newValue, 0);
    return !RaisedSince(this, wasPending);
  }
  ThrowReferenceError(kError_CannotCreateProperty);
  return false;
}

// Tables of fewer slots tend to stay in the cache.
constexpr UPInt kPrefetchedTableSlots = 1024;

// Both in line: their callers are in this file only.
AMB_ALWAYS_INLINE void VirtualMachine::NoteNameTable(const ScriptObject* object) {
  const DynamicPropertyTable* table = object->GetDynamicTable();
  if (!table || table->GetCapacity() < kPrefetchedTableSlots) return;
  mpNameSlots = table->GetEntryAt(0);
  mNameSlotMask = table->GetCapacity() - 1;
}

AMB_ALWAYS_INLINE ScriptObject* VirtualMachine::TextTableFor(const Value& v, ScriptStringNode* text) {
  ScriptObject* object = QuickObjectOf(v);
  if (!object || !object->GetTraits()->IsDynamic() || !HoldsTextInTable(object, text)) return nullptr;
  NoteNameTable(object);
  return object;
}

bool VirtualMachine::HasPublicTextQuickly(const Value& v, const Value& name, bool* foundOut) {
  TextHit hit;
  if (ScriptStringNode* text = QuickTextOf(name)) {
    ScriptObject* object = QuickObjectOf(v);
    if (!object) return false;
    NoteNameTable(object);
    hit = FindTextQuickly(object, text);
  } else {
    ScriptObject* object = IsNumericKind(name) ? QuickObjectOf(v) : nullptr;
    if (!object) return false;
    hit = FindQuickly(object, NumberProbe{name}, nullptr, 0, nullptr, nullptr);
  }
  if (hit == TextHit::kUnknown) return false;
  *foundOut = hit == TextHit::kYes;
  return true;
}

bool VirtualMachine::GetPublicTextQuickly(const Value& v, const Value& name, Value* out) {
  ScriptStringNode* text = QuickTextOf(name);
  const Value* cell = nullptr;
  if (!text) {
    ScriptObject* keyed = KeyedTableFor(v, name);
    cell = keyed ? keyed->FindKeyedCell(name) : nullptr;
  } else if (ScriptObject* object = TextTableFor(v, text)) {
    cell = object->FindDynamicValueOfNode(text);
    // A dynamic object reads a name that nothing on its chain holds as
    // undefined. TextTableFor did the own probe's test: a plain object's
    // search goes on at its prototype.
    if (!cell) {
      const TextProbe probe{text};
      TypeTraits* traits = object->GetTraits();
      const TextHit hit = traits->GetParent() ? FindQuickly(object, probe, nullptr, 0, nullptr, nullptr)
                                              : FindTextOnPrototype(traits, probe);
      if (hit != TextHit::kNo) return false;
      out->InitUndefined();
      return true;
    }
  }
  if (!cell) return false;
  out->CopyConstruct(*cell);
  return true;
}

bool VirtualMachine::SetPublicTextQuickly(const Value& v, const Value& name, const Value& newValue) {
  ScriptStringNode* text = QuickTextOf(name);
  if (!text) {
    ScriptObject* keyed = KeyedTableFor(v, name);
    // The store the object's SetProperty makes of a name no slot has.
    if (keyed) keyed->AddDynamicProperty(name, newValue, 0);
    return keyed != nullptr;
  }
  ScriptObject* object = TextTableFor(v, text);
  if (!object) return false;
  const ScriptString key(text);
  if (Value* cell = object->FindDynamicValue(key)) {
    cell->Assign(newValue);
    return true;
  }
  // As the generic store: a table that cannot grow drops the value.
  object->AddAbsentDynamicProperty(key, newValue, 0);
  return true;
}

bool VirtualMachine::DeletePublicTextQuickly(const Value& v, const Value& name, bool* deletedOut) {
  ScriptStringNode* text = QuickTextOf(name);
  if (!text) {
    ScriptObject* keyed = KeyedTableFor(v, name);
    if (keyed) *deletedOut = keyed->DeleteProperty(Multiname(GetPublicNamespace(), name));
    return keyed != nullptr;
  }
  ScriptObject* object = TextTableFor(v, text);
  if (!object) return false;
  *deletedOut = object->DeleteDynamicText(ScriptString(text));
  return true;
}

bool VirtualMachine::CallPropertyOfValue(const Multiname& name, const Value& receiver, Value* result, UInt32 argc,
                                         Value* argv) {
  PropertyRef ref;
  FindPropertyOnValue(&ref, receiver, name, PropertyLookupMode::Full);
  if (!ref.IsFound()) return false;
  // Read for a call: a method comes as itself, to be called with the
  // receiver as this wherever the slot was found.
  CountedValue function;
  if (!ref.GetValue(this, &function, true, &name)) return false;
  if (IsNullOrUndefined(function)) {
    ThrowTypeError(kError_NullPointer);
    return false;
  }
  ExecuteValue(function, receiver, result, argc, argv, false);
  return !IsExceptionPending();
}

// VirtualMachine - Super access

namespace {

// The parent traits' slot of the name; null when there is no parent or
// no such slot.
SlotEntry* FindSuperSlot(VirtualMachine* vm, TypeTraits* declaring, const Value& receiver, const Multiname& name,
                         TypeTraits** baseOut) {
  TypeTraits* traits = declaring ? declaring : LookupTraits(vm, receiver);
  TypeTraits* base = traits ? traits->GetParent() : nullptr;
  if (!base) return nullptr;
  SInt32 index = -1;
  *baseOut = base;
  return base->FindSlot(name, &index, nullptr);
}

}  // namespace

bool VirtualMachine::GetSuperProperty(TypeTraits* declaring, Value* out, const Value& receiver,
                                      const Multiname& name, bool forCall) {
  out->InitUndefined();
  TypeTraits* base = nullptr;
  SlotEntry* slot = FindSuperSlot(this, declaring, receiver, name, &base);
  if (!slot) return false;
  return ReadSlot(slot, out, receiver, base->GetMethodTable(), forCall);
}

bool VirtualMachine::SetSuperProperty(TypeTraits* declaring, const Value& receiver, const Multiname& name,
                                      const Value& v) {
  TypeTraits* base = nullptr;
  SlotEntry* slot = FindSuperSlot(this, declaring, receiver, name, &base);
  if (!slot) return false;
  return WriteSlot(slot, v, receiver, base->GetMethodTable());
}

}  // namespace AS3
}  // namespace Ambrel
