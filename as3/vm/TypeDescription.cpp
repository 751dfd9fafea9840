// TypeDescription - the describeType walk over traits, their slot and
// method tables and the ABC records behind them. Members come from the
// slot table, highest index first, so that the most derived slot of a
// name is the one described; only public names are listed.
#include "as3/vm/TypeDescription.h"

#include "as3/vm/Conversions.h"
#include "as3/vm/Traits.h"
#include "as3/vm/VirtualMachine.h"
#include "as3/vm/abc/LoadedAbcFile.h"

namespace Ambrel {
namespace AS3 {

namespace {

// The element and attribute names and the fixed texts of a description.
enum Word : UInt32 {
  // The enumerators index kWordTexts and mWords by position, so a word added here needs its text
  // at the same place in the table. For example kWord_Base is 2 and picks "base", the third text.
  kWord_Type,
  kWord_Name,
  kWord_Base,
  kWord_IsDynamic,
  kWord_IsFinal,
  kWord_IsStatic,
  kWord_ExtendsClass,
  kWord_ImplementsInterface,
  kWord_Constructor,
  kWord_Parameter,
  kWord_Index,
  kWord_Optional,
  kWord_Variable,
  kWord_Constant,
  kWord_Method,
  kWord_Accessor,
  kWord_Access,
  kWord_ReadOnly,
  kWord_WriteOnly,
  kWord_ReadWrite,
  kWord_ReturnType,
  kWord_DeclaredBy,
  kWord_Metadata,
  kWord_Arg,
  kWord_Key,
  kWord_Value,
  kWord_Factory,
  kWord_True,
  kWord_False,
  kWord_Any,
  kWord_Null,
  // Sizes both kWordTexts and mWords, so it has to stay behind the last real word.
  kWordCount
};

// Same order as Word. Init reads every entry up to kWordCount, and an initializer that is too
// short would still compile and leave null pointers at the end.
const char* const kWordTexts[kWordCount] = {
    "type",        "name",       "base",         "isDynamic",
    "isFinal",     "isStatic",   "extendsClass", "implementsInterface",
    "constructor", "parameter",  "index",        "optional",
    "variable",    "constant",   "method",       "accessor",
    "access",      "readonly",   "writeonly",    "readwrite",
    "returnType",  "declaredBy", "metadata",     "arg",
    "key",         "value",      "factory",      "true",
    "false",       "*",          "null",
};

// Local names already listed (interfaces) or already described
// (members, whose namespace is always the public one).
typedef HashSetBase<const ScriptStringNode*, StringKeyHash, StringKeyEqual, ArrayHeapDynamic> NameSet;

// True when the record has neither the namespace-set bits nor the runtime-name bit.
// DescribeAbcInterface can then take the namespace straight from the record instead of searching a
// set.
bool IsQualifiedName(const AbcMultinameInfo& record) {
  return (record.Kind & (Multiname::kNamespaceMask | Multiname::kRuntimeName)) == 0;
}

// The class record behind instance traits made from ABC (activations,
// functions and script globals have none); null for other traits.
const AbcClassInfo* AbcClassInfoOf(const TypeTraits* t) {
  // Class-side traits are turned away here, which is why a class gets its constructor under
  // "factory", where the walk runs on the instance traits, and not directly under the root.
  if (!t || t->IsClassSide() || t->IsGlobal() || (t->GetFlags() & TypeTraits::kFlag_FromAbc) == 0) return nullptr;
  const LoadedAbcFile* file = t->GetAbcFile();
  const void* info = t->GetClassInfo();
  if (!file || !info) return nullptr;
  // The stored pointer is untyped, so it is compared by address only and the typed entry is what
  // gets returned. A pointer to some other kind of record matches nothing and gives null.
  for (const AbcClassInfo* c : file->GetAbcFile()->Classes)
    if (c == info) return c;
  return nullptr;
}

// State of one description: the machine, the builder and the interned words. Init has to succeed
// before a Describe method runs, since elements and attributes take their names from mWords. The
// bool methods return false as soon as a step fails and their callers pass that up at once; a
// member or interface that is merely skipped counts as success and returns true.
class Describer {
 public:
  Describer(VirtualMachine* vm, DescriptionBuilder* builder) : mpVM(vm), mpBuilder(builder) {}

  // The fixed texts interned; false when out of memory.
  bool Init() {
    // Stops at the first text that cannot be interned. The words after it stay unset, so a
    // Describer whose Init failed must not be used; both entry points below check for this.
    for (UInt32 i = 0; i < kWordCount; ++i) {
      mWords[i] = mpVM->InternConst(kWordTexts[i]);
      if (!mWords[i].IsValid()) return false;
    }
    return true;
  }

  // Null means that the root itself could not be made. After a later failure the root is still
  // returned, carrying the attributes and children that were attached up to then.
  DescriptionElement* DescribeType(const Value& v);
  // Adds children only and sets no attribute on element itself. The caller supplies name, base and
  // flags, as DescribeType does for the root.
  bool DescribeTraits(DescriptionElement* element, TypeTraits* t);

 private:
  // A new element appended to parent; null when either step failed.
  DescriptionElement* Child(DescriptionElement* parent, Word name) {
    // The child joins the tree before it has attributes, so a failure while filling it leaves a
    // partly filled element behind. When appending fails the child is not released here, because
    // by the builder's contract it belongs to the tree even then.
    DescriptionElement* child = mpBuilder->CreateElement(mWords[name]);
    if (!child) return nullptr;
    return mpBuilder->AppendChild(parent, child) ? child : nullptr;
  }
  // An invalid value (a text that could not be made) fails.
  bool Attribute(DescriptionElement* element, Word name, const ScriptString& value) {
    // The validity test comes first, so the builder is not called with an unusable text. Callers
    // can therefore pass the result of Intern, GetInternedString or MakeQualifiedName directly and
    // check for failure once.
    return value.IsValid() && mpBuilder->SetAttribute(element, mWords[name], value);
  }
  // For values that are fixed words themselves, such as "readonly" or "true"; these are already
  // interned by Init.
  bool Attribute(DescriptionElement* element, Word name, Word value) { return Attribute(element, name, mWords[value]); }
  bool Flag(DescriptionElement* element, Word name, bool on) {
    return Attribute(element, name, on ? kWord_True : kWord_False);
  }
  ScriptString Decimal(UInt32 n) const {
    // The largest UInt32, 4294967295, takes ten digits and a terminator, so 16 characters are
    // enough.
    char buffer[16];
    return mpVM->Intern(UIntToString(n, buffer, sizeof(buffer), 10));
  }
  NameSet MakeNameSet() const {
    NameSet set;
    // The set allocates through its policy's heap, which is why the heap is assigned before the
    // set is handed out for use.
    set.GetHeapPolicy().mpHeap = mpVM->GetHeap();
    return set;
  }

  bool DescribeBases(DescriptionElement* element, TypeTraits* t);
  bool DescribeInterfaces(DescriptionElement* element, TypeTraits* t);
  bool DescribeInterface(DescriptionElement* element, NameSet* listed, const NamespaceObject* ns,
                         const ScriptString& name);
  bool DescribeAbcInterface(DescriptionElement* element, NameSet* listed, LoadedAbcFile* file, UInt32 mn);
  bool DescribeConstructor(DescriptionElement* element, TypeTraits* t);
  bool DescribeMembers(DescriptionElement* element, TypeTraits* t);
  bool DescribeData(DescriptionElement* element, SlotEntry* slot);
  bool DescribeFunction(DescriptionElement* element, TypeTraits* t, const SlotEntry& slot);
  bool DescribeAbcParameters(DescriptionElement* element, LoadedAbcFile* file, const AbcMethodInfo& method);
  bool DescribeNativeParameters(DescriptionElement* element, const NativeMethodRecord& record);
  bool DescribeMetadata(DescriptionElement* element, const SlotEntry& slot);

  // The text helpers below return an invalid string when a name cannot be made. Attribute turns
  // that into a failed step, so they need no error result of their own.
  ScriptString AbcTypeNameText(LoadedAbcFile* file, UInt32 mn) const;
  ScriptString ResultText(InstanceTraits* result) const;
  ScriptString FunctionTypeText(const Value* entry, bool setterOnly) const;

  VirtualMachine* mpVM;
  DescriptionBuilder* mpBuilder;
  ScriptString mWords[kWordCount];
};

// Describer - the root and the traits

DescriptionElement* Describer::DescribeType(const Value& v) {
  DescriptionElement* root = mpBuilder->CreateElement(mWords[kWord_Type]);
  if (!root) return nullptr;
  // Looked up before the null test because undefined also takes its name from these traits:
  // GetObjectTraits gives it the void traits.
  TypeTraits* t = mpVM->GetObjectTraits(v);
  const bool undefined = v.IsUndefined();
  // Undefined, null and values without traits get the three flags but no base and no children. A
  // null String is caught here as well; it is named "null", although GetObjectTraits would give it
  // the traits of Object.
  if (undefined || IsNullArgument(v) || !t) {
    const ScriptString name = undefined && t ? t->GetQualifiedName(false) : mWords[kWord_Null];
    // Each step runs only when the one before it succeeded, which also fixes the order of the
    // attributes. The result of the last one is not needed, as the root is returned either way.
    if (Attribute(root, kWord_Name, name) && Flag(root, kWord_IsDynamic, false) && Flag(root, kWord_IsFinal, true))
      Flag(root, kWord_IsStatic, false);
    return root;
  }
  if (!Attribute(root, kWord_Name, t->GetQualifiedName(false))) return root;
  // A class object is an instance of Class, so its base is Class and not the class it extends. The
  // extended class shows up under "factory", where the instance traits are walked.
  TypeTraits* base = t->IsClassSide() ? mpVM->GetClassTraits() : t->GetParent();
  // Traits at the top of the chain have no parent. They get no base attribute at all, rather than
  // an empty one.
  if (base && !Attribute(root, kWord_Base, base->GetQualifiedName(false))) return root;
  // The children are described only after all three flags are set, so a root with children has its
  // complete attributes.
  if (Flag(root, kWord_IsDynamic, t->IsDynamic()) && Flag(root, kWord_IsFinal, t->IsFinal()) &&
      Flag(root, kWord_IsStatic, t->IsClassSide()))
    DescribeTraits(root, t);
  return root;
}

bool Describer::DescribeTraits(DescriptionElement* element, TypeTraits* t) {
  // The order of these calls is the order of the children: bases, interfaces, constructor, members
  // and last the factory. Interfaces are left out for class-side traits, since instances implement
  // them, and appear under "factory".
  if (!DescribeBases(element, t)) return false;
  if (!t->IsClassSide() && !DescribeInterfaces(element, t)) return false;
  if (!DescribeConstructor(element, t) || !DescribeMembers(element, t)) return false;
  // Instance traits end here. Class-side traits go on to describe their instances, and because
  // those are instance traits, the recursion below is one level deep.
  StaticTraits* cls = AsStaticTraits(t);
  if (!cls) return true;
  DescriptionElement* factory = Child(element, kWord_Factory);
  // The factory's type is the name of the class-side traits, set before the walk adds children. A
  // class without instance traits keeps a factory element that has no children.
  if (!factory || !Attribute(factory, kWord_Type, t->GetQualifiedName(false))) return false;
  InstanceTraits* instance = cls->GetInstanceTraits();
  return !instance || DescribeTraits(factory, instance);
}

bool Describer::DescribeBases(DescriptionElement* element, TypeTraits* t) {
  // Nearest base first. For a class the chain starts at Class itself and goes on with its parents;
  // for instance traits it starts at the parent, since the type's own name is already given by the
  // caller.
  for (TypeTraits* p = t->IsClassSide() ? mpVM->GetClassTraits() : t->GetParent(); p; p = p->GetParent()) {
    DescriptionElement* e = Child(element, kWord_ExtendsClass);
    if (!e || !Attribute(e, kWord_Type, p->GetQualifiedName(false))) return false;
  }
  return true;
}

// Describer - interfaces

bool Describer::DescribeInterfaces(DescriptionElement* element, TypeTraits* t) {
  // One set serves the whole parent chain, so an interface named by a class and again by its base
  // is listed once, at the most derived place.
  NameSet listed = MakeNameSet();
  for (TypeTraits* p = t; p; p = p->GetParent()) {
    // Classes from byte code name their interfaces in the ABC record, and those indices have
    // meaning only in the file of p, which can differ from one parent to the next.
    if (const AbcClassInfo* info = AbcClassInfoOf(p)) {
      for (UInt32 mn : info->Interfaces)
        if (!DescribeAbcInterface(element, &listed, p->GetAbcFile(), mn)) return false;
      // Goes on with the parent, so a byte-code class that extends a native one lists the
      // interfaces of both.
      continue;
    }
    // Traits that are not object traits leave native null. The loop condition tests that first, so
    // such traits add nothing and the walk moves on to their parent.
    const InstanceTraits* instance = AsInstanceTraits(p);
    const ObjectTraits* native = instance ? instance->AsObjectTraits() : nullptr;
    for (UInt32 i = 0; native && i < native->GetInterfaceCount(); ++i) {
      const Multiname& name = native->GetInterfaceName(i);
      // GetStringNode below needs a String value, so a name of another kind is passed over.
      if (!name.GetName().IsKind(ValueKind::String)) continue;
      const ScriptString local(name.GetName().GetStringNode());
      if (!DescribeInterface(element, &listed, name.GetSingleNamespace(), local)) return false;
    }
  }
  return true;
}

// A set name takes the first namespace of the set under which the class
// is found (the file's domain, then the built-in classes), else public.
bool Describer::DescribeAbcInterface(DescriptionElement* element, NameSet* listed, LoadedAbcFile* file, UInt32 mn) {
  // A missing record, a runtime name or an unusable string cannot be named from the file alone.
  // Such an interface is skipped with true, so that the rest of the description is still built.
  const AbcMultinameInfo* record = file->GetMultinameInfo(mn);
  if (!record || (record->Kind & Multiname::kRuntimeName) != 0) return true;
  const ScriptString name = file->GetInternedString(record->Name);
  if (!name.IsValid()) return true;
  if (IsQualifiedName(*record))
    return DescribeInterface(element, listed, file->GetNamespaceForMultiname(*record), name);
  const NamespaceSet* set =
      (record->Kind & Multiname::kNamespaceSet) ? file->GetNamespaceSet(record->Namespace) : nullptr;
  // Stays in place when the record has no namespace set or when no namespace of the set leads to a
  // class.
  const NamespaceObject* ns = mpVM->GetPublicNamespace();
  for (UInt32 i = 0; set && i < set->GetCount(); ++i) {
    // Used as an existence test: a result that is not null settles the namespace. The search stops
    // at the first hit, so the order of the set decides between two namespaces that both have a
    // class of this name.
    if (mpVM->FindOrCreateClassTraits(name, set->GetAt(i), file->GetClassDomain())) {
      ns = set->GetAt(i);
      break;
    }
  }
  return DescribeInterface(element, listed, ns, name);
}

bool Describer::DescribeInterface(DescriptionElement* element, NameSet* listed, const NamespaceObject* ns,
                                  const ScriptString& name) {
  // An interface already listed is a success with nothing to do. The name is recorded before its
  // element is made; if recording fails, the walk ends without adding the element.
  if (!name.IsValid() || listed->Get(name.GetNode())) return true;
  if (!listed->Add(name.GetNode())) return false;
  DescriptionElement* e = Child(element, kWord_ImplementsInterface);
  return e && Attribute(e, kWord_Type, MakeQualifiedName(ns, name, false));
}

// Describer - constructor and members

bool Describer::DescribeConstructor(DescriptionElement* element, TypeTraits* t) {
  // Null for class-side, native and other traits without a class record, which therefore get no
  // constructor element. A record that was found implies a file that is not null, so file is valid
  // wherever init is used.
  const AbcClassInfo* info = AbcClassInfoOf(t);
  LoadedAbcFile* file = t->GetAbcFile();
  const AbcMethodInfo* init =
      info && info->InstanceInit >= 0 ? file->GetMethodInfo(UInt32(info->InstanceInit)) : nullptr;
  // A constructor without parameters is not listed.
  if (!init || init->ParamTypes.GetSize() == 0) return true;
  DescriptionElement* e = Child(element, kWord_Constructor);
  return e && DescribeAbcParameters(e, file, *init);
}

bool Describer::DescribeMembers(DescriptionElement* element, TypeTraits* t) {
  const NamespaceObject* pub = mpVM->GetPublicNamespace();
  NameSet described = MakeNameSet();
  // Counts down with an unsigned index: three slots are visited as 2, 1, 0, and an empty table is
  // not entered. The first slot met for a name wins, which is the highest one.
  for (UInt32 i = t->GetSlots().GetCount(); i-- > 0;) {
    SlotEntry* slot = t->GetSlot(i);
    if (!slot || !pub->Matches(slot->pNamespace.Get())) continue;
    const ScriptStringNode* name = slot->Name.GetNode();
    if (!name || described.Get(name)) continue;
    // The name is taken before the binding is looked at. A slot whose binding gives no element
    // still hides the lower slots of the same name.
    if (!described.Add(name)) return false;
    const UInt32 binding = slot->GetBinding();
    // Relies on the order of the binding values: those below kBinding_Method are data, those from
    // there up to kBinding_GetterSetter have method-table entries, and higher ones are not listed.
    if (binding < kBinding_Method) {
      if (!DescribeData(element, slot)) return false;
    } else if (binding <= kBinding_GetterSetter) {
      if (!DescribeFunction(element, t, *slot)) return false;
    }
  }
  return true;
}

bool Describer::DescribeData(DescriptionElement* element, SlotEntry* slot) {
  // Plain is read as an ABC trait only when pThird is set too, which holds the file the trait
  // comes from (see DescribeMetadata).
  const AbcTraitInfo* trait =
      slot->pThird && slot->Plain ? reinterpret_cast<const AbcTraitInfo*>(slot->Plain) : nullptr;
  // Either source is enough: the slot can be read-only without an ABC trait, and a trait declared
  // const makes a constant by itself.
  const bool constant = slot->IsReadOnly() || (trait && trait->GetKind() == AbcTraitInfo::kConst);
  DescriptionElement* e = Child(element, constant ? kWord_Constant : kWord_Variable);
  if (!e || !Attribute(e, kWord_Name, slot->Name)) return false;
  // Without a resolved type the element has no type attribute. The traits of Class stand for the
  // untyped case and are written as "*".
  if (StaticTraits* type = slot->GetType(mpVM)) {
    const ScriptString text = type == mpVM->GetClassTraits() ? mWords[kWord_Any] : type->GetQualifiedName(false);
    if (!Attribute(e, kWord_Type, text)) return false;
  }
  return DescribeMetadata(e, *slot);
}

bool Describer::DescribeFunction(DescriptionElement* element, TypeTraits* t, const SlotEntry& slot) {
  const UInt32 binding = slot.GetBinding();
  const bool method = binding == kBinding_Method;
  const bool setterOnly = binding == kBinding_Setter;
  // Made on first use, from the parent's entries.
  const MethodTable* table = t->GetMethodTable();
  // An accessor uses two neighbouring entries, getter first. With offset 6, a setter alone is read
  // from entry 7, while a getter or a getter and setter pair is read from entry 6, so a pair takes
  // its type from the getter.
  const UInt32 index = slot.GetOffset() + (setterOnly ? 1 : 0);
  // An index outside the table leaves entry null. The member is then listed with its name, its
  // access if it is an accessor, and the type "*", and nothing more.
  const Value* entry = table && index < table->GetCount() ? &table->GetEntry(index) : nullptr;

  DescriptionElement* e = Child(element, method ? kWord_Method : kWord_Accessor);
  if (!e || !Attribute(e, kWord_Name, slot.Name)) return false;
  if (!method) {
    const Word access = binding == kBinding_Getter ? kWord_ReadOnly : setterOnly ? kWord_WriteOnly : kWord_ReadWrite;
    if (!Attribute(e, kWord_Access, access)) return false;
  }
  // Methods carry the result as "returnType", accessors carry the property's type as "type". The
  // same function finds both texts.
  if (!Attribute(e, method ? kWord_ReturnType : kWord_Type, FunctionTypeText(entry, setterOnly))) return false;
  // Native entries end here: they get no "declaredBy" and no metadata, and only methods list
  // parameters.
  if (entry && entry->IsKind(ValueKind::Thunk)) {
    const NativeMethodRecord* record = entry->GetThunk();
    return !method || !record || DescribeNativeParameters(e, *record);
  }
  // The entry names the traits that supplied the method. For an inherited method these are a base
  // and not t, and that is what "declaredBy" reports.
  TypeTraits* owner = entry && entry->IsKind(ValueKind::MethodInd) ? entry->GetIndexTraits() : nullptr;
  if (!owner) return true;
  if (!Attribute(e, kWord_DeclaredBy, owner->GetQualifiedName(false))) return false;
  LoadedAbcFile* file = owner->GetAbcFile();
  // The method index belongs to the owner's file, so it must be looked up there and not in the
  // file of t.
  const AbcMethodInfo* info = file ? file->GetMethodInfo(entry->GetIndex()) : nullptr;
  if (method && info && !DescribeAbcParameters(e, file, *info)) return false;
  return DescribeMetadata(e, slot);
}

// The last optional-count parameters are optional.
bool Describer::DescribeAbcParameters(DescriptionElement* element, LoadedAbcFile* file, const AbcMethodInfo& method) {
  const UInt32 count = UInt32(method.ParamTypes.GetSize());
  const UInt32 optional = (method.Flags & AbcMethodInfo::kHasOptional) ? UInt32(method.OptionalValues.GetSize()) : 0;
  // With three parameters and one optional value the result is 2, so only the last is optional.
  // The comparison keeps the unsigned subtraction from wrapping: as many optional values as
  // parameters, or more, give 0 and make them all optional.
  const UInt32 firstOptional = optional < count ? count - optional : 0;
  for (UInt32 i = 0; i < count; ++i) {
    DescriptionElement* e = Child(element, kWord_Parameter);
    // Written indices start at 1, while i starts at 0.
    if (!e || !Attribute(e, kWord_Index, Decimal(i + 1)) ||
        !Attribute(e, kWord_Type, AbcTypeNameText(file, method.ParamTypes[i])) ||
        !Flag(e, kWord_Optional, i >= firstOptional))
      return false;
  }
  return true;
}

// As many parameters as the record's maximum count; a record with a rest
// array lists its required ones only.
bool Describer::DescribeNativeParameters(DescriptionElement* element, const NativeMethodRecord& record) {
  const UInt32 minArgs = record.GetMinArgs();
  // With a minimum of 1 and a maximum of 3, three parameters are listed and the second and third
  // are optional. With a minimum of 2 and any count, two are listed and neither is optional. These
  // elements carry no type.
  const UInt32 count = record.GetMaxArgs() == kMethod_AnyCount ? minArgs : record.GetMaxArgs();
  for (UInt32 i = 0; i < count; ++i) {
    DescriptionElement* e = Child(element, kWord_Parameter);
    if (!e || !Attribute(e, kWord_Index, Decimal(i + 1)) || !Flag(e, kWord_Optional, i >= minArgs)) return false;
  }
  return true;
}

// The metadata of the member's ABC trait: one element per entry, one
// "arg" per item (its key only when it has one).
bool Describer::DescribeMetadata(DescriptionElement* element, const SlotEntry& slot) {
  LoadedAbcFile* file = static_cast<LoadedAbcFile*>(slot.pThird.Get());
  const AbcTraitInfo* trait = reinterpret_cast<const AbcTraitInfo*>(slot.Plain);
  // Both pointers are tested before the trait is read. A member without ABC data or without the
  // metadata flag is complete as it stands, so this is a success.
  if (!file || !trait || (trait->Kind & AbcTraitInfo::kHasMetadata) == 0) return true;
  const AbcFile* abc = file->GetAbcFile();
  for (UInt32 index : trait->Metadata) {
    // Indices come from the file, so one beyond the table is skipped like an empty entry instead
    // of being read.
    const AbcMetadataInfo* info = index < abc->Metadata.GetSize() ? abc->Metadata[index] : nullptr;
    if (!info) continue;
    DescriptionElement* e = Child(element, kWord_Metadata);
    if (!e || !Attribute(e, kWord_Name, mpVM->Intern(info->Name.pText ? info->Name.pText : "", info->Name.Length)))
      return false;
    for (const AbcMetadataItem& item : info->Items) {
      DescriptionElement* arg = Child(e, kWord_Arg);
      if (!arg) return false;
      // Key 0 means that the item has no key. A key or value whose string is not valid makes
      // Attribute fail, which ends the walk.
      if (item.Key > 0 && !Attribute(arg, kWord_Key, file->GetInternedString(item.Key))) return false;
      if (!Attribute(arg, kWord_Value, file->GetInternedString(item.Value))) return false;
    }
  }
  return true;
}

// Describer - type texts

// A parameter's type name: "*" when absent, not a string or "*", else the
// name qualified by its own namespace.
ScriptString Describer::AbcTypeNameText(LoadedAbcFile* file, UInt32 mn) const {
  // Index 0 stands for no declared type and is not looked up.
  const AbcMultinameInfo* record = mn ? file->GetMultinameInfo(mn) : nullptr;
  if (!record) return mWords[kWord_Any];
  Multiname name;
  Multiname::FromAbc(&name, file, *record);
  const Value& local = name.GetName();
  if (!local.IsKind(ValueKind::String) || IsNullArgument(local)) return mWords[kWord_Any];
  const ScriptString text(local.GetStringNode());
  // Both texts are interned, so comparing nodes is enough. The any type is returned before
  // MakeQualifiedName could put a namespace in front of it.
  if (text.GetNode() == mWords[kWord_Any].GetNode()) return text;
  return MakeQualifiedName(name.GetSingleNamespace(), text, false);
}

// Class's instance traits stand for the any type, and so does whatever
// derives from them or implements them.
ScriptString Describer::ResultText(InstanceTraits* result) const {
  const StaticTraits* classTraits = mpVM->GetClassTraits();
  const InstanceTraits* any = classTraits ? classTraits->GetInstanceTraits() : nullptr;
  // The null test comes first because the last condition calls through result. Without Class
  // traits, any is null and the inheritance test is skipped.
  if (!result || result == any || (any && result->InheritsOrImplements(any))) return mWords[kWord_Any];
  return result->GetQualifiedName(false);
}

// The declared result of a method-table entry; for a setter alone the
// type of its first parameter. Untyped natives are "*".
ScriptString Describer::FunctionTypeText(const Value* entry, bool setterOnly) const {
  if (entry && entry->IsKind(ValueKind::Thunk)) {
    const NativeMethodRecord* record = entry->GetThunk();
    if (!record || !record->pResultType) return mWords[kWord_Any];
    // A native record refers to its type by a type record, which is looked up in the current class
    // domain. A declared type that is not found counts as Object, whereas a record without a type
    // has already returned "*".
    StaticTraits* type = mpVM->FindClassTraitsForTypeRecord(record->pResultType, mpVM->GetCurrentClassDomain());
    return ResultText(type ? type->GetInstanceTraits() : mpVM->GetCoreInstanceTraits(kCore_Object));
  }
  TypeTraits* owner = entry && entry->IsKind(ValueKind::MethodInd) ? entry->GetIndexTraits() : nullptr;
  LoadedAbcFile* file = owner ? owner->GetAbcFile() : nullptr;
  // As in DescribeFunction, the index is only valid in the owner's file. A null entry, another
  // kind of entry or a missing file all end in the "*" below.
  const AbcMethodInfo* info = file ? file->GetMethodInfo(entry->GetIndex()) : nullptr;
  if (!info) return mWords[kWord_Any];
  // A setter's property type is that of the value it takes. This goes through the name in the
  // file, so it needs no class to be found, unlike the return type below.
  if (setterOnly) return info->ParamTypes.GetSize() ? AbcTypeNameText(file, info->ParamTypes[0]) : mWords[kWord_Any];
  const AbcMultinameInfo* record = file->GetMultinameInfo(info->ReturnType);
  StaticTraits* type = record ? FindClassTraitsForAbcName(mpVM, file, *record) : nullptr;
  // Tested on the class side before moving to instance traits. A return type that has no record or
  // no class is reported as Object.
  if (type == mpVM->GetClassTraits()) return mWords[kWord_Any];
  return ResultText(type ? type->GetInstanceTraits() : mpVM->GetCoreInstanceTraits(kCore_Object));
}

}  // namespace

// Each call interns the words anew and keeps nothing afterwards; the elements it made live on in
// the builder.
DescriptionElement* DescribeValueType(VirtualMachine* vm, DescriptionBuilder* builder, const Value& v) {
  Describer describer(vm, builder);
  return describer.Init() ? describer.DescribeType(v) : nullptr;
}

bool DescribeTypeTraits(VirtualMachine* vm, DescriptionBuilder* builder, DescriptionElement* element,
                        TypeTraits* traits) {
  // Null traits return false before a word is interned. The element comes from the caller and must
  // already exist, since the walk only appends to it.
  Describer describer(vm, builder);
  return traits && describer.Init() && describer.DescribeTraits(element, traits);
}

}  // namespace AS3
}  // namespace Ambrel
