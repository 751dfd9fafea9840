// XMLListClass - the XMLList class: its records, traits and class object,
// the members, the prototype functions and the texts of a list.
//
// Gathering members apply a node operation to every item into a new list
// (NewLike of this unless stated); single-item members need exactly one
// item and then answer what the XML member of that name answers on it,
// reached through the VM so that its logic lives with the XML class.
#include "as3/lib/toplevel/ObjectClass.h"
#include "as3/lib/toplevel/Registration.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/lib/toplevel/e4x/XMLNode.h"
#include "kernel/StringBuffer.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt32 kXMLListInstanceSize = UInt32((sizeof(XMLListObject) + 15) & ~UPInt(15));
constexpr UInt32 kPublic = 0;
constexpr UInt32 kAnyCount = kMethod_AnyCount;

// Makes an empty list without target; instances answer property access
// themselves.
class XMLListInstanceTraits : public ObjectTraits {
 public:
  XMLListInstanceTraits(VirtualMachine* vm, const NativeClassRecord* record) : ObjectTraits(vm, record) {
    LayOutSlots(kXMLListInstanceSize);
    SetFlags(GetFlags() | kFlag_OwnPropertyAccess);
  }
  void MakeInstance(Value* out) override {
    out->InitNull();
    if (XMLListObject* list = XMLListObject::Create(mpVM, nullptr, nullptr, nullptr)) out->AdoptObject(list);
  }
};

XMLNode* AsXMLNodeObject(ScriptObject* object) {
  return IsXMLObject(object) ? static_cast<XMLNode*>(object) : nullptr;
}

XMLListObject* AsXMLListObject(ScriptObject* object) {
  return IsXMLListObject(object) ? static_cast<XMLListObject*>(object) : nullptr;
}

bool IsAbsentArgument(const Value& v) { return v.IsUndefined() || IsNullArgument(v); }

// The interned text of buffer; invalid with MemoryError pending.
ScriptString InternBuffer(VirtualMachine* vm, const StringBuffer& buffer) {
  const ScriptString text = vm->Intern(buffer.ToCStr(), buffer.GetSize());
  if (!text.IsValid()) vm->ThrowOutOfMemory();
  return text;
}

// An invalid string, with an exception pending (MemoryError unless the
// failed operation raised its own).
ScriptString Failed(VirtualMachine* vm) {
  if (!vm->IsExceptionPending()) vm->ThrowOutOfMemory();
  return ScriptString();
}

// Content rules shared by toString and the content queries.
bool HasSimpleContent(const XMLListObject* list) {
  const UInt32 n = list->GetCount();
  if (n == 0) return true;
  if (n == 1) return list->GetItem(0)->HasSimpleContent();
  for (UInt32 i = 0; i < n; ++i)
    if (list->GetItem(i)->IsElement()) return false;
  return true;
}

bool HasComplexContent(const XMLListObject* list) { return list->GetCount() > 0 && !HasSimpleContent(list); }

// The declarations of one node into out, skipping the public namespace
// and URI-and-kind repeats. false when out of memory.
bool GatherDeclarations(VirtualMachine* vm, const XMLNode* node, NamespaceArray* out) {
  const NamespaceArray* declarations = node->GetNamespaceDeclarations();
  if (!declarations) return true;
  const NamespaceObject* pub = vm->GetPublicNamespace();
  for (UPInt i = 0; i < declarations->GetCount(); ++i) {
    NamespaceObject* ns = declarations->Get(i);
    if (!ns || ns->Matches(pub)) continue;
    if (!AddNamespaceUniquely(out, ns)) return false;
  }
  return true;
}

// The namespaces in scope along the target chain of list: a node target
// gives its own and its ancestors' declarations and ends the walk; a list
// target gives its items' declarations and the walk goes on with its
// target. Targets are fixed when a list is made, so the chain ends.
bool GatherTargetNamespaces(VirtualMachine* vm, const XMLListObject* list, NamespaceArray* out) {
  for (ScriptObject* target = list->GetTargetObject(); target;) {
    if (const XMLNode* node = AsXMLNodeObject(target)) {
      if (!GatherDeclarations(vm, node, out)) return false;
      XMLParentWalk walk(node);
      while (const XMLNode* parent = walk.Next())
        if (!GatherDeclarations(vm, parent, out)) return false;
      return true;
    }
    const XMLListObject* targetList = AsXMLListObject(target);
    if (!targetList) return true;
    for (UInt32 i = 0; i < targetList->GetCount(); ++i)
      if (!GatherDeclarations(vm, targetList->GetItem(i), out)) return false;
    target = targetList->GetTargetObject();
  }
  return true;
}

// A name given as a value: a QName gives its parts, numbers stay numbers,
// everything else its text. false with an exception pending.
bool NameFromValue(VirtualMachine* vm, const Value& v, Multiname* out) {
  const ValueKind kind = v.GetKind();
  const bool asText = kind == ValueKind::Undefined || kind == ValueKind::Boolean || kind == ValueKind::Namespace ||
                      IsNullArgument(v);
  if (!asText) return Multiname::FromValue(out, vm, v);
  ScriptString text = vm->GetEmptyString();
  if (!v.ToString(vm, &text)) return false;
  CountedValue name;
  name.AssignString(text);
  return Multiname::FromValue(out, vm, name);
}

// Receivers

XMLListObject* ThisList(VirtualMachine* vm, const Value& thisValue) {
  XMLListObject* list = AsXMLList(thisValue);
  if (!list) vm->ThrowTypeError(kError_IncompatibleReceiver);
  return list;
}

// The only item of a one-item list; TypeError kError_XmlSingleItemOnly for any
// other count.
XMLNode* OnlyItem(VirtualMachine* vm, const Value& thisValue) {
  XMLListObject* list = ThisList(vm, thisValue);
  if (!list) return nullptr;
  if (list->GetCount() != 1) {
    vm->ThrowTypeError(kError_XmlSingleItemOnly);
    return nullptr;
  }
  return list->GetItem(0);
}

bool IsXMLListPrototype(VirtualMachine* vm, const Value& v) {
  E4XSupport* support = GetE4XSupport(vm);
  XMLListClass* cls = support ? support->GetXMLListClassObject() : nullptr;
  const ScriptObject* self = GetScriptObject(v);
  return self && cls && self == cls->GetPrototype();
}

void AssignText(const ScriptString& text, Value* result) {
  if (text.IsValid()) result->AssignString(text);
}

// Gathering: fill(item, made) for every item of list, in order; made
// (taken over; null when making it failed) is the result. fill answers
// false with an exception pending; the result is then left alone.
template <typename Fill>
void GatherInto(VirtualMachine* vm, XMLListObject* list, XMLListObject* made, Value* result, Fill fill) {
  ObjectResultHolder holder(vm, result);
  if (!made) return;
  holder.Adopt(made);
  for (UInt32 i = 0; i < list->GetCount(); ++i) {
    const GcRef<XMLNode> item(list->GetItem(i));
    if (!fill(item.Get(), made)) return;
  }
}

template <typename Fill>
void Gather(VirtualMachine* vm, const Value& thisValue, Value* result, Fill fill) {
  XMLListObject* list = ThisList(vm, thisValue);
  if (list) GatherInto(vm, list, XMLListObject::NewLike(list), result, fill);
}

// Members

void PrototypeGetThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                       Value*) {
  XMLListObject* list = ThisList(vm, *thisValue);
  if (!list) return;
  ObjectResultHolder holder(vm, result);
  holder.Adopt(XMLListObject::NewLike(list));
}

void PrototypeSetThunk(const NativeMethodRecord*, VirtualMachine*, Value*, Value*, UInt32, Value*) {}

void LengthThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (XMLListObject* list = ThisList(vm, *thisValue)) result->SetInt(SInt32(list->GetCount()));
}

void ToStringThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                   Value*) {
  if (XMLListObject* list = ThisList(vm, *thisValue)) AssignText(list->GetStringValue(), result);
}

void ToXMLStringThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                      Value*) {
  if (XMLListObject* list = ThisList(vm, *thisValue)) AssignText(list->GetXMLString(), result);
}

void ValueOfThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (XMLListObject* list = ThisList(vm, *thisValue)) result->AssignObject(list);
}

// Member and prototype function: an owned index or child name, else the
// Object rule (dynamic properties) for the same this.
void HasOwnPropertyThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                         UInt32 argc, Value* argv) {
  XMLListObject* list = AsXMLList(*thisValue);
  if (list && argc > 0) {
    Multiname name;
    if (!NameFromValue(vm, argv[0], &name)) return;
    if (list->HasOwnName(name)) {
      result->SetBool(true);
      return;
    }
    if (vm->IsExceptionPending()) return;
  }
  const NativeMethodRecord& objectRule = kObjectPrototypeMethods[0];
  objectRule.Thunk(&objectRule, vm, thisValue, result, argc, argv);
}

void PropertyIsEnumerableThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                               UInt32 argc, Value* argv) {
  XMLListObject* list = ThisList(vm, *thisValue);
  if (!list) return;
  bool enumerable = false;
  if (argc > 0 && !IsAbsentArgument(argv[0])) {
    const Multiname name(vm->GetPublicNamespace(), argv[0]);
    UInt32 index = 0;
    enumerable = name.GetArrayIndex(&index) && index < list->GetCount();
  }
  result->SetBool(enumerable);
}

void AttributeThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                    Value* argv) {
  XMLListObject* list = ThisList(vm, *thisValue);
  if (!list) return;
  if (IsAbsentArgument(argv[0])) {
    vm->ThrowTypeError(kError_InvalidArgument);
    return;
  }
  Multiname name;
  if (!NameFromValue(vm, argv[0], &name)) return;
  name.SetFlags(name.GetFlags() | Multiname::kAttribute);
  GatherInto(vm, list, list->MakeResultList(name), result, [&name](XMLNode* item, XMLListObject* out) {
    bool found = false;
    return item->CollectProperty(&found, name, out);
  });
}

void AttributesThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                     Value*) {
  Gather(vm, *thisValue, result, [](XMLNode* item, XMLListObject* out) { return item->GetAttributes(out); });
}

void ChildThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                Value* argv) {
  if (!ThisList(vm, *thisValue)) return;
  if (IsAbsentArgument(argv[0])) {
    vm->ThrowTypeError(kError_InvalidArgument);
    return;
  }
  const Multiname name(vm->GetPublicNamespace(), argv[0]);
  Gather(vm, *thisValue, result, [&name](XMLNode* item, XMLListObject* out) { return item->GetChildren(out, name); });
}

// Every child of the element items; with a default XML namespace only
// those in it (same URI and kind).
void ChildrenThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                   Value*) {
  const NamespaceObject* dxns = vm->GetDefaultXmlNamespace();
  Gather(vm, *thisValue, result, [dxns](XMLNode* item, XMLListObject* out) {
    const XMLElementNode* element = item->AsElement();
    for (UInt32 j = 0; element && j < element->GetChildCount(); ++j) {
      XMLNode* child = element->GetChild(j);
      const NamespaceObject* ns = child->GetNamespace();
      if (dxns && !(ns && ns->Matches(dxns))) continue;
      if (!out->Append(child)) return false;
    }
    return true;
  });
}

// The result's target is this list itself, with the null string and the
// public namespace.
void CommentsThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                   Value*) {
  XMLListObject* list = ThisList(vm, *thisValue);
  if (!list) return;
  const ScriptString nullName(vm->GetStringManager()->GetNullNode());
  XMLListObject* made = XMLListObject::Create(vm, list, &nullName, vm->GetPublicNamespace());
  GatherInto(vm, list, made, result, [](XMLNode* item, XMLListObject* out) {
    return !item->IsElement() || item->GetChildrenOfKind(out, kXMLKind_Comment, nullptr);
  });
}

void TextThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  Gather(vm, *thisValue, result,
         [](XMLNode* item, XMLListObject* out) { return item->GetChildrenOfKind(out, kXMLKind_Text, nullptr); });
}

void ProcessingInstructionsThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                                 UInt32 argc, Value* argv) {
  if (!ThisList(vm, *thisValue)) return;
  ScriptString target = vm->GetEmptyString();
  if (argc > 0 && !argv[0].ToString(vm, &target)) return;
  const ScriptString* match = argc > 0 ? &target : nullptr;
  Gather(vm, *thisValue, result, [match](XMLNode* item, XMLListObject* out) {
    return item->GetChildrenOfKind(out, kXMLKind_ProcessingInstruction, match);
  });
}

// The name of elements() and descendants(): the public namespace and the
// argument, or "*" without one.
Multiname PublicNameArgument(VirtualMachine* vm, UInt32 argc, const Value* argv) {
  if (argc > 0) return Multiname(vm->GetPublicNamespace(), argv[0]);
  return Multiname(vm->GetPublicNamespace(), vm->InternConst("*"));
}

void ElementsThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                   Value* argv) {
  const Multiname name = PublicNameArgument(vm, argc, argv);
  Gather(vm, *thisValue, result, [&name](XMLNode* item, XMLListObject* out) { return item->GetChildren(out, name); });
}

void DescendantsThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                      Value* argv) {
  const Multiname name = PublicNameArgument(vm, argc, argv);
  Gather(vm, *thisValue, result,
         [&name](XMLNode* item, XMLListObject* out) { return item->GetDescendants(out, name); });
}

void ContainsThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                   Value* argv) {
  XMLListObject* list = ThisList(vm, *thisValue);
  if (!list) return;
  const GcRef<XMLNode> node(AsXMLNode(argv[0]));
  bool found = false;
  for (UInt32 i = 0; node && !found && i < list->GetCount(); ++i) {
    const GcRef<XMLNode> item(list->GetItem(i));
    if (!item->Equals(node.Get(), &found)) return;
  }
  result->SetBool(found);
}

void CopyThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  XMLListObject* list = ThisList(vm, *thisValue);
  if (!list) return;
  ObjectResultHolder holder(vm, result);
  holder.Adopt(XMLListObject::CopyList(list, nullptr));
}

void HasSimpleContentThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                           Value*) {
  if (XMLListObject* list = ThisList(vm, *thisValue)) result->SetBool(HasSimpleContent(list));
}

void HasComplexContentThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                            UInt32, Value*) {
  if (XMLListObject* list = ThisList(vm, *thisValue)) result->SetBool(HasComplexContent(list));
}

void NormalizeThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                    Value*) {
  XMLListObject* list = ThisList(vm, *thisValue);
  if (!list) return;
  for (UInt32 i = 0; i < list->GetCount(); ++i) list->GetItem(i)->Normalize();
  result->AssignObject(list);
}

// The parent all items share, else Undefined.
void ParentThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  XMLListObject* list = ThisList(vm, *thisValue);
  if (!list) return;
  const UInt32 n = list->GetCount();
  XMLNode* parent = n > 0 ? list->GetItem(0)->GetParent() : nullptr;
  for (UInt32 i = 1; parent && i < n; ++i)
    if (list->GetItem(i)->GetParent() != parent) parent = nullptr;
  if (parent)
    result->AssignObject(parent);
  else
    result->SetUndefined();
}

// Single-item members answered by the node directly.

void NameThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  XMLNode* item = OnlyItem(vm, *thisValue);
  if (!item) return;
  ObjectResultHolder holder(vm, result);
  holder.Adopt(item->GetQName());
}

void LocalNameThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                    Value*) {
  XMLNode* item = OnlyItem(vm, *thisValue);
  if (!item) return;
  const ScriptString& name = item->GetLocalName();
  result->AssignString(name.IsValid() ? name : vm->GetEmptyString());
}

void AppendChildThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                      Value* argv) {
  const GcRef<XMLNode> item(OnlyItem(vm, *thisValue));
  if (item && item->AppendChild(argv[0])) result->AssignObject(item.Get());
}

// Every other single-item member: the XML member of the record's name,
// called on the item with the same arguments.
void ItemMemberThunk(const NativeMethodRecord* record, VirtualMachine* vm, Value* thisValue, Value* result,
                     UInt32 argc, Value* argv) {
  XMLNode* item = OnlyItem(vm, *thisValue);
  if (!item) return;
  CountedValue itemValue;
  itemValue.AssignObject(item);
  const Multiname name(vm->GetAS3Namespace(), vm->InternConst(record->Name));
  if (!vm->CallPropertyOfValue(name, itemValue, result, argc, argv) && !vm->IsExceptionPending())
    vm->ThrowTypeError(kError_CallOfNonFunction);
}

// Prototype functions

void PrototypeToStringThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                            UInt32, Value*) {
  if (XMLListObject* list = AsXMLList(*thisValue)) {
    AssignText(list->GetStringValue(), result);
    return;
  }
  if (IsXMLListPrototype(vm, *thisValue)) {
    result->AssignString(vm->GetEmptyString());
    return;
  }
  vm->ThrowTypeError(kError_IncompatibleReceiver);
}

constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) {
  return PackMethod(kPublic, kMember_Method, minArgs, maxArgs);
}

constexpr const char* kAS3 = kAS3NamespaceUri;

const NativeMethodRecord kXMLListMethods[] = {
    {PrototypeGetThunk, &kXMLListType, "prototype", nullptr, PackMethod(kPublic, kMember_Getter, 0, 0)},
    {PrototypeSetThunk, nullptr, "prototype", nullptr, PackMethod(kPublic, kMember_Setter, 1, 1)},
    {LengthThunk, &kIntType, "length", kAS3, Method(0, 0)},
    {ToStringThunk, &kStringType, "toString", kAS3, Method(0, 0)},
    {ToXMLStringThunk, &kStringType, "toXMLString", kAS3, Method(0, 0)},
    {ValueOfThunk, &kXMLListType, "valueOf", kAS3, Method(0, 0)},
    {HasOwnPropertyThunk, &kBooleanType, "hasOwnProperty", kAS3, Method(1, 1)},
    {PropertyIsEnumerableThunk, &kBooleanType, "propertyIsEnumerable", kAS3, Method(0, kAnyCount)},
    {AttributeThunk, &kXMLListType, "attribute", kAS3, Method(1, 1)},
    {AttributesThunk, &kXMLListType, "attributes", kAS3, Method(0, 0)},
    {ChildThunk, &kXMLListType, "child", kAS3, Method(1, 1)},
    {ChildrenThunk, &kXMLListType, "children", kAS3, Method(0, 0)},
    {CommentsThunk, &kXMLListType, "comments", kAS3, Method(0, 0)},
    {TextThunk, &kXMLListType, "text", kAS3, Method(0, 0)},
    {ProcessingInstructionsThunk, &kXMLListType, "processingInstructions", kAS3, Method(0, kAnyCount)},
    {ElementsThunk, &kXMLListType, "elements", kAS3, Method(0, kAnyCount)},
    {DescendantsThunk, &kXMLListType, "descendants", kAS3, Method(0, kAnyCount)},
    {ContainsThunk, &kBooleanType, "contains", kAS3, Method(1, 1)},
    {CopyThunk, &kXMLListType, "copy", kAS3, Method(0, 0)},
    {HasSimpleContentThunk, &kBooleanType, "hasSimpleContent", kAS3, Method(0, 0)},
    {HasComplexContentThunk, &kBooleanType, "hasComplexContent", kAS3, Method(0, 0)},
    {NormalizeThunk, &kXMLListType, "normalize", kAS3, Method(0, 0)},
    {ParentThunk, nullptr, "parent", kAS3, Method(0, 0)},
    {NameThunk, &kQNameType, "name", kAS3, Method(0, 0)},
    {LocalNameThunk, &kStringType, "localName", kAS3, Method(0, 0)},
    {ItemMemberThunk, &kStringType, "nodeKind", kAS3, Method(0, 0)},
    {ItemMemberThunk, nullptr, "namespace", kAS3, Method(0, kAnyCount)},
    {ItemMemberThunk, &kIntType, "childIndex", kAS3, Method(0, 0)},
    {ItemMemberThunk, &kArrayType, "inScopeNamespaces", kAS3, Method(0, 0)},
    {ItemMemberThunk, &kArrayType, "namespaceDeclarations", kAS3, Method(0, 0)},
    {ItemMemberThunk, &kXMLType, "addNamespace", kAS3, Method(1, 1)},
    {ItemMemberThunk, &kXMLType, "removeNamespace", kAS3, Method(1, 1)},
    {AppendChildThunk, &kXMLType, "appendChild", kAS3, Method(1, 1)},
    {ItemMemberThunk, &kXMLType, "prependChild", kAS3, Method(1, 1)},
    {ItemMemberThunk, &kXMLType, "insertChildAfter", kAS3, Method(2, 2)},
    {ItemMemberThunk, &kXMLType, "insertChildBefore", kAS3, Method(2, 2)},
    {ItemMemberThunk, &kXMLType, "replace", kAS3, Method(2, 2)},
    {ItemMemberThunk, &kXMLType, "setChildren", kAS3, Method(1, 1)},
    {ItemMemberThunk, nullptr, "setName", kAS3, Method(1, 1)},
    {ItemMemberThunk, nullptr, "setLocalName", kAS3, Method(1, 1)},
    {ItemMemberThunk, nullptr, "setNamespace", kAS3, Method(1, 1)},
};

constexpr UInt32 kXMLListMethodCount = UInt32(sizeof(kXMLListMethods) / sizeof(kXMLListMethods[0]));
static_assert(kXMLListMethodCount == 41, "the class record declares 41 instance members");

const NativeMethodRecord kXMLListPrototypeFunctions[2] = {
    {PrototypeToStringThunk, &kStringType, "toString", nullptr, Method(0, 0)},
    {HasOwnPropertyThunk, &kBooleanType, "hasOwnProperty", nullptr, Method(1, 1)},
};

}  // namespace

const NativeTypeRecord kXMLListType = {NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Dynamic |
                                           NativeTypeRecord::kFlag_Final,
                                       "XMLList", "", &kObjectType, kNoInterfaces};

const NativeClassRecord kXMLListClassRecord = {
    &kXMLListType, BuildXMLListClass, 0, 0, UInt8(kXMLListMethodCount), 0, nullptr, nullptr, kXMLListMethods,
    nullptr};

StaticTraits* BuildXMLListClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, XMLListInstanceTraits, XMLListClass>(vm, &kXMLListClassRecord,
                                                                       kTypeCode_XMLList, kXMLListInstanceSize);
}

// XMLListClass

void XMLListClass::Call(const Value& thisValue, Value* out, UInt32 argc, Value* argv) {
  (void)thisValue;
  Construct(out, argc, argv, false);
}

void XMLListClass::Construct(Value* out, UInt32 argc, Value* argv, bool hostFlag) {
  if (argc == 1 && AsXMLList(argv[0])) {
    out->Assign(argv[0]);
    out->MakeStrong();
    return;
  }
  ClassObject::Construct(out, argc, argv, hostFlag);
}

void XMLListClass::InitPrototype(ScriptObject* prototype) {
  if (ClassObject* parent = GetParentClass()) parent->InitPrototype(prototype);
  AddPrototypeMethods(prototype);
  AS3::AddPrototypeMethods(prototype, kXMLListPrototypeFunctions, 2);
  AddConstructorProperty(prototype);
}

// Texts of a list

ScriptString XMLListObject::GetStringValue() {
  VirtualMachine* vm = GetVM();
  if (GetCount() == 0) return vm->GetEmptyString();
  if (HasComplexContent(this)) return GetXMLString();
  StringBuffer buffer(vm->GetHeap());
  for (UInt32 i = 0; i < GetCount(); ++i) {
    XMLNode* item = GetItem(i);
    const XMLNodeKind kind = item->GetNodeKind();
    if (kind == kXMLKind_Comment || kind == kXMLKind_ProcessingInstruction) continue;
    if (!item->AppendStringValue(&buffer)) return Failed(vm);
  }
  return InternBuffer(vm, buffer);
}

ScriptString XMLListObject::GetXMLString() {
  VirtualMachine* vm = GetVM();
  if (GetCount() == 0) return vm->GetEmptyString();
  NamespaceArray inScope;
  if (!GatherTargetNamespaces(vm, this, &inScope)) return Failed(vm);
  StringBuffer buffer(vm->GetHeap());
  for (UInt32 i = 0; i < GetCount(); ++i) {
    if (i > 0 && !buffer.AppendChar('\n')) return Failed(vm);
    if (!GetItem(i)->AppendXMLString(&buffer, 0, nullptr, &inScope)) return Failed(vm);
  }
  return InternBuffer(vm, buffer);
}

}  // namespace AS3
}  // namespace Ambrel
