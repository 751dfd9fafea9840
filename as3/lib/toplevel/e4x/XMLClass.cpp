// XMLClass - the XML class: its records, traits and class object, the
// five settings with their static accessors, the instance members and the
// functions of XML.prototype.
//
// Members check their arguments, call the node operations and shape the
// result; an exception raised on the way leaves the result untouched.
// Members answering objects go through ObjectResultHolder.
#include "as3/lib/toplevel/ArrayObject.h"
#include "as3/lib/toplevel/NamespaceClass.h"
#include "as3/lib/toplevel/ObjectClass.h"
#include "as3/lib/toplevel/Registration.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/lib/toplevel/e4x/XMLNode.h"
#include "kernel/Utf8.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Exposes XML nodes to scripts: record tables pair script names with small native functions, and
// BuildXMLClass turns those tables into the class. A call to an instance member enters through
// NodeThunk, which turns the receiver into a node or raises TypeError, then runs the member, which
// leaves the work on the tree to the node's own operations. Answers go back through AssignText for
// strings, AnswerNode for existing nodes, or an ObjectResultHolder that adopts a new list or array
// before it is filled. The settings are reachable both as static fields laid over the class object
// and through the settings functions, so field offsets, name order and types have to agree.
// Construction and conversion both end in ConvertToXML.
constexpr UInt32 kXMLInstanceSize = UInt32((sizeof(XMLElementNode) + 15) & ~UPInt(15));
constexpr UInt32 kPublic = 0;
constexpr UInt32 kAnyCount = kMethod_AnyCount;

// Packs the argument limits of a public method. Getters and setters in the tables call PackMethod
// themselves, because they need another member kind.
constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) {
  return PackMethod(kPublic, kMember_Method, minArgs, maxArgs);
}

// Makes the bare node.
class XMLInstanceTraits : public ObjectTraits {
 public:
  XMLInstanceTraits(VirtualMachine* vm, const NativeClassRecord* record) : ObjectTraits(vm, record) {
    // The slot layout starts from the size of an element node, although MakeInstance creates only
    // a base node. The size is rounded up to a multiple of 16: a node of 100 bytes would give (100
    // + 15) & ~15 = 112.
    LayOutSlots(kXMLInstanceSize);
  }
  // Null is written first, so a failed allocation leaves a valid null value in out. On success
  // AdoptObject takes over the reference that came with the new node.
  void MakeInstance(Value* out) override {
    out->InitNull();
    if (XMLNode* node = XMLNode::CreateBase(mpVM)) out->AdoptObject(node);
  }
};

// XMLClass - the XML-name test of setName and setLocalName (XML 1.0
// Name, colon included)

struct CharRange {
  // Both ends belong to the range, as the >= and <= tests in IsNameStartChar show.
  Char32 First;
  Char32 Last;
};

// Start characters beyond ASCII. The gaps matter: U+00D7 lies between 0xD6 and 0xD8 and is
// refused, and nothing from 0xD800 to 0xF8FF is accepted. The ranges are tested one by one, so
// their order does not affect the answer.
const CharRange kNameStartRanges[] = {
    {0xC0, 0xD6},     {0xD8, 0xF6},     {0xF8, 0x2FF},    {0x370, 0x37D},   {0x37F, 0x1FFF},
    {0x200C, 0x200D}, {0x2070, 0x218F}, {0x2C00, 0x2FEF}, {0x3001, 0xD7FF}, {0xF900, 0xFDCF},
    {0xFDF0, 0xFFFD}, {0x10000, 0xEFFFF},
};

// ASCII letters, ':' and '_' are settled before the table is scanned, which keeps common names
// cheap.
bool IsNameStartChar(Char32 c) {
  if (c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  for (const CharRange& r : kNameStartRanges)
    if (c >= r.First && c <= r.Last) return true;
  return false;
}

// Each start character may also follow. Digits, '-' and '.' are accepted only here, so "a1" is a
// name while "1a" is not.
bool IsNameChar(Char32 c) {
  return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 0x300 && c <= 0x36F) ||
         (c >= 0x203F && c <= 0x2040);
}

// Decodes the UTF-8 text one character at a time; DecodeNextChar moves p forward. The empty test
// has to come first, since the first decode needs at least one byte. "a-b" passes, while "-ab" and
// "*" fail on their first character.
bool IsXMLName(const ScriptString& name) {
  const char* p = name.ToCStr();
  const char* end = p + name.GetSize();
  if (p == end) return false;
  if (!IsNameStartChar(Utf8::DecodeNextChar(&p, end))) return false;
  while (p < end)
    if (!IsNameChar(Utf8::DecodeNextChar(&p, end))) return false;
  return true;
}

// Shared pieces

bool IsAbsent(const Value& v) { return v.IsUndefined() || IsNullArgument(v); }

// Text, comments and processing instructions: no namespace of their own.
bool IsLeafKind(XMLNodeKind kind) {
  return kind == kXMLKind_Text || kind == kXMLKind_Comment || kind == kXMLKind_ProcessingInstruction;
}

// Returns null with a TypeError pending when the value is no XML node. Callers then have to return
// at once and leave the result alone.
XMLNode* ThisNode(VirtualMachine* vm, const Value& thisValue) {
  XMLNode* node = AsXMLNode(thisValue);
  if (!node) vm->ThrowTypeError(kError_IncompatibleReceiver);
  return node;
}

// Compares object identity, so only the prototype object of this VM's XML class matches. Without
// E4X support or a class object the answer is false, not an error.
bool IsXMLPrototype(VirtualMachine* vm, const Value& v) {
  E4XSupport* support = GetE4XSupport(vm);
  XMLClass* cls = support ? support->GetXMLClassObject() : nullptr;
  const ScriptObject* self = GetScriptObject(v);
  return self && cls && self == cls->GetPrototype();
}

// An invalid string means that producing the text failed. An exception already pending is kept;
// otherwise MemoryError is raised, so a failure never returns silently. The result is written only
// for valid text.
void AssignText(VirtualMachine* vm, const ScriptString& text, Value* result) {
  if (text.IsValid())
    result->AssignString(text);
  else if (!vm->IsExceptionPending())
    vm->ThrowOutOfMemory();
}

// The node itself, unless the work before raised.
void AnswerNode(VirtualMachine* vm, XMLNode* node, Value* result) {
  // Set is used because the node already exists and this call does not own a reference to it;
  // Adopt is for objects made during the call.
  ObjectResultHolder holder(vm, result);
  holder.Set(node);
}

// A new list without target; null with MemoryError pending.
XMLListObject* NewList(VirtualMachine* vm) { return XMLListObject::Create(vm, nullptr, nullptr, nullptr); }

ScriptString NullString(VirtualMachine* vm) { return ScriptString(vm->GetStringManager()->GetNullNode()); }

// The list a read by name of node produces: elements make their own; the
// other kinds remember the node, the local name and the namespace the
// same way.
XMLListObject* ResultListOf(VirtualMachine* vm, XMLNode* node, const Multiname& name) {
  if (XMLElementNode* element = node->AsElement()) return element->MakeResultList(name);
  // A name that is not a String cannot be remembered as a target, so the list is made without one.
  if (!name.GetName().IsKind(ValueKind::String)) return NewList(vm);
  // Picks the namespace the list will remember: the name's single namespace if it has one, else
  // the VM's default XML namespace, else the public one. ns is therefore set before its prefix is
  // read.
  NamespaceObject* ns = name.GetSingleNamespace();
  if (!ns) ns = vm->GetDefaultXmlNamespace() ? vm->GetDefaultXmlNamespace() : vm->GetPublicNamespace();
  // A namespace without a prefix is swapped for one the node finds under the same URI, so the list
  // remembers the declared object and its prefix. If none is found, the original stays.
  if (ns->GetPrefix().IsUndefined())
    if (NamespaceObject* declared = node->FindNamespaceByURI(ns->GetUri(), nullptr)) ns = declared;
  const ScriptString local(name.GetName().GetStringNode());
  return XMLListObject::Create(vm, node, &local, ns);
}

// The name of elements() and descendants(): the public namespace and the
// argument ("*" without one); a QName gives its own parts, and other
// objects their text. false with an exception pending.
bool ChildName(VirtualMachine* vm, UInt32 argc, const Value* argv, Multiname* out) {
  NamespaceObject* pub = vm->GetPublicNamespace();
  if (argc == 0) {
    *out = Multiname(pub, vm->InternConst("*"));
    return true;
  }
  const Value& v = argv[0];
  // QNames and primitives go to Multiname as they are. Other objects are turned into text below,
  // which can raise, so callers must stop on false before they make a list.
  if (IsQNameValue(v) || !GetScriptObject(v)) {
    *out = Multiname(pub, v);
    return true;
  }
  ScriptString text = vm->GetEmptyString();
  if (!v.ToString(vm, &text)) return false;
  *out = Multiname(pub, text);
  return true;
}

// The argument names the index 0.
bool NamesIndexZero(VirtualMachine* vm, UInt32 argc, const Value* argv) {
  // Undefined and null name no index, and neither does a missing argument; all three give false
  // before a Multiname is built.
  if (argc == 0 || IsAbsent(argv[0])) return false;
  // The argument is read as a property name and passes only if that name is an array index equal
  // to 0. An index of 1 fails, which fits Length: a node counts as a list of one item.
  const Multiname name(vm->GetPublicNamespace(), argv[0]);
  UInt32 index = 0;
  return name.GetArrayIndex(&index) && index == 0;
}

// A new Array that the holder answers; null when out of memory
// (MemoryError pending).
ArrayObject* NewArray(VirtualMachine* vm, ObjectResultHolder* holder) {
  ScriptObject* object = vm->MakeArray();
  if (!object) {
    if (!vm->IsExceptionPending()) vm->ThrowOutOfMemory();
    return nullptr;
  }
  // The holder takes the array before the caller fills it, so every later early return still has
  // an owner for it. The pointer returned is borrowed and must not be released by the caller.
  holder->Adopt(object);
  return IsArrayObject(object) ? static_cast<ArrayObject*>(object) : nullptr;
}

// Wraps the namespace in a Value and appends it. On false an exception is pending, so callers can
// just return.
bool PushNamespace(VirtualMachine* vm, ArrayObject* array, NamespaceObject* ns) {
  CountedValue v;
  AssignNamespaceValue(&v, ns);
  if (array->PushBack(v)) return true;
  if (!vm->IsExceptionPending()) vm->ThrowOutOfMemory();
  return false;
}

// Declarations with an undefined or null prefix are left out of namespaceDeclarations().
bool HasUsablePrefix(const NamespaceObject* ns) {
  return !ns->GetPrefix().IsUndefined() && !IsNullArgument(ns->GetPrefix());
}

// The entry of namespaces whose prefix equals ns's (===); null when none.
NamespaceObject* FindByPrefix(const NamespaceArray& namespaces, const NamespaceObject* ns) {
  // Returns the first match. NamespaceDeclarations fills its array from the nearest ancestor
  // outwards, so the first match is also the nearest declaration.
  for (UPInt i = 0; i < namespaces.GetCount(); ++i)
    if (Value::StrictEquals(namespaces[i]->GetPrefix(), ns->GetPrefix())) return namespaces[i];
  return nullptr;
}

// The comparison ignores prefixes: two declarations that bind different prefixes to one namespace
// count as the same here.
bool HasSameUriAndKind(const NamespaceArray& namespaces, const NamespaceObject* ns) {
  for (UPInt i = 0; i < namespaces.GetCount(); ++i)
    if (ns->Matches(namespaces[i])) return true;
  return false;
}

// Members over a node; thunks check the receiver first.

typedef void (*NodeMember)(VirtualMachine* vm, XMLNode* node, Value* result, UInt32 argc, Value* argv);

// The member is a template argument, so each one gets a thunk of its own with the signature the
// records need. When the receiver is refused, F does not run and the result stays as it was.
template <NodeMember F>
void NodeThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
               Value* argv) {
  if (XMLNode* node = ThisNode(vm, *thisValue)) F(vm, node, result, argc, argv);
}

// A fresh empty list on every read; writes are ignored.
void PrototypeGet(VirtualMachine* vm, XMLNode*, Value* result, UInt32, Value*) {
  ObjectResultHolder holder(vm, result);
  holder.Adopt(NewList(vm));
}

void PrototypeSet(VirtualMachine*, XMLNode*, Value*, UInt32, Value*) {}

void ToStringMember(VirtualMachine* vm, XMLNode* node, Value* result, UInt32, Value*) {
  AssignText(vm, node->GetStringValue(), result);
}

void ToXMLString(VirtualMachine* vm, XMLNode* node, Value* result, UInt32, Value*) {
  AssignText(vm, node->GetXMLString(), result);
}

void ValueOf(VirtualMachine* vm, XMLNode* node, Value* result, UInt32, Value*) { AnswerNode(vm, node, result); }

// null is the null string, which names nothing.
void HasOwnProperty(VirtualMachine* vm, XMLNode* node, Value* result, UInt32, Value* argv) {
  if (IsNullArgument(argv[0])) {
    result->SetBool(false);
    return;
  }
  ScriptString text = vm->GetEmptyString();
  // The conversion can run into an exception; then the result is left alone. Text that converts to
  // nothing answers false without asking the node.
  if (!argv[0].ToString(vm, &text)) return;
  result->SetBool(!text.IsEmpty() && node->HasNamedProperty(text));
}

// The node plays no part: only the argument decides, by the index rule of NamesIndexZero.
void PropertyIsEnumerable(VirtualMachine* vm, XMLNode*, Value* result, UInt32 argc, Value* argv) {
  result->SetBool(NamesIndexZero(vm, argc, argv));
}

void AddNamespace(VirtualMachine* vm, XMLNode* node, Value* result, UInt32, Value* argv) {
  // An undefined or null argument declares nothing, yet the node is still answered so that calls
  // can be chained.
  if (!IsAbsent(argv[0])) {
    // The namespace is held by a GcRef, so the reference of this call is dropped on the failing
    // path as well as on the normal one.
    const GcRef<NamespaceObject> ns = GcRef<NamespaceObject>::Adopt(MakeNamespaceFromArguments(vm, 1, argv));
    if (!ns || !node->AddInScopeNamespace(ns.Get())) return;
  }
  AnswerNode(vm, node, result);
}

void AppendChild(VirtualMachine* vm, XMLNode* node, Value* result, UInt32, Value* argv) {
  node->AppendChild(argv[0]);
  AnswerNode(vm, node, result);
}

void PrependChild(VirtualMachine* vm, XMLNode* node, Value* result, UInt32, Value* argv) {
  // Two results have to be told apart: the return value says whether the call went through, ok
  // whether the child was inserted. A failed call leaves the result untouched, while a refused
  // insertion answers null.
  bool ok = false;
  if (!node->InsertChildAt(&ok, 0, argv[0]) || vm->IsExceptionPending()) return;
  if (ok)
    AnswerNode(vm, node, result);
  else
    result->SetNull();
}

// One body serves both insertChildAfter and insertChildBefore; argv[0] is the reference child and
// argv[1] the new one. A call that completes without inserting answers Undefined, where
// prependChild answers null.
template <bool kAfter>
void InsertChild(VirtualMachine* vm, XMLNode* node, Value* result, UInt32, Value* argv) {
  bool ok = false;
  const bool done =
      kAfter ? node->InsertChildAfter(&ok, argv[0], argv[1]) : node->InsertChildBefore(&ok, argv[0], argv[1]);
  if (!done || vm->IsExceptionPending()) return;
  if (ok)
    AnswerNode(vm, node, result);
  else
    result->SetUndefined();
}

void SetChildren(VirtualMachine* vm, XMLNode* node, Value* result, UInt32, Value* argv) {
  node->SetChildren(argv[0]);
  AnswerNode(vm, node, result);
}

// A String value is made XML first (markup is parsed, other text is a
// text node).
void Replace(VirtualMachine* vm, XMLNode* node, Value* result, UInt32, Value* argv) {
  Multiname name;
  if (!Multiname::FromValue(&name, vm, argv[0])) return;
  // A copy is converted, so the caller's argument keeps its String. A null string skips the
  // conversion and reaches the node's Replace as it is.
  CountedValue value(argv[1]);
  if (argv[1].IsKind(ValueKind::String) && !IsNullArgument(argv[1]) && !ConvertToXML(vm, argv[1], &value)) return;
  const bool replaced = node->Replace(name, value);
  // The exception is checked before replaced is used, because false alone cannot tell an error
  // from a node that had nothing to replace.
  if (vm->IsExceptionPending()) return;
  if (replaced)
    AnswerNode(vm, node, result);
  else
    result->SetNull();
}

// Common body of attribute() and child(). Undefined and null are refused with a TypeError before a
// name is built from them.
void LookUp(VirtualMachine* vm, XMLNode* node, Value* result, const Value& arg, bool attribute) {
  if (IsAbsent(arg)) {
    vm->ThrowTypeError(kError_InvalidArgument);
    return;
  }
  Multiname name;
  if (!Multiname::FromValue(&name, vm, arg)) return;
  // The flag is added to those the name already carries, and before ResultListOf and
  // CollectProperty, so that both see an attribute name. child() leaves the flags as FromValue set
  // them.
  if (attribute) name.SetFlags(name.GetFlags() | Multiname::kAttribute);
  ObjectResultHolder holder(vm, result);
  XMLListObject* list = ResultListOf(vm, node, name);
  if (!list) return;
  // The holder owns the list before CollectProperty runs, so a failure during collection cannot
  // leak it.
  holder.Adopt(list);
  // Required by the call but not read afterwards: a name that matches nothing shows as an empty
  // list, not as an error.
  bool found = false;
  node->CollectProperty(&found, name, list);
}

void Attribute(VirtualMachine* vm, XMLNode* node, Value* result, UInt32, Value* argv) {
  LookUp(vm, node, result, argv[0], true);
}

void Child(VirtualMachine* vm, XMLNode* node, Value* result, UInt32, Value* argv) {
  LookUp(vm, node, result, argv[0], false);
}

void Attributes(VirtualMachine* vm, XMLNode* node, Value* result, UInt32, Value*) {
  ObjectResultHolder holder(vm, result);
  XMLListObject* list = NewList(vm);
  if (!list) return;
  // Adopted before it is filled, as in LookUp, so that the list has an owner if reading the
  // attributes raises.
  holder.Adopt(list);
  node->GetAttributes(list);
}

// Children of a kind into a new list (kind 0: all of them).
template <XMLNodeKind kKind>
void ChildrenOfKind(VirtualMachine* vm, XMLNode* node, Value* result, UInt32, Value*) {
  ObjectResultHolder holder(vm, result);
  XMLListObject* list = NewList(vm);
  if (!list) return;
  holder.Adopt(list);
  // The null third argument means no name to filter by; only processingInstructions() passes a
  // target.
  node->GetChildrenOfKind(list, kKind, nullptr);
}

// The list remembers the node, with the null string as its property.
void Comments(VirtualMachine* vm, XMLNode* node, Value* result, UInt32, Value*) {
  ObjectResultHolder holder(vm, result);
  const ScriptString property = NullString(vm);
  XMLListObject* list = XMLListObject::Create(vm, node, &property, vm->GetPublicNamespace());
  if (!list) return;
  holder.Adopt(list);
  node->GetChildrenOfKind(list, kXMLKind_Comment, nullptr);
}

// The empty target (no argument) and "*" match every instruction.
void ProcessingInstructions(VirtualMachine* vm, XMLNode* node, Value* result, UInt32 argc, Value* argv) {
  ScriptString target = vm->GetEmptyString();
  // Converted before the list is made, so a conversion that raises has nothing to clean up.
  if (argc > 0 && !argv[0].ToString(vm, &target)) return;
  ObjectResultHolder holder(vm, result);
  XMLListObject* list = NewList(vm);
  if (!list) return;
  holder.Adopt(list);
  node->GetChildrenOfKind(list, kXMLKind_ProcessingInstruction, &target);
}

// elements() and descendants() read their argument alike through ChildName and differ only in the
// last call: GetChildren for the node's children, GetDescendants for the deeper search.
template <bool kDescendants>
void NamedChildren(VirtualMachine* vm, XMLNode* node, Value* result, UInt32 argc, Value* argv) {
  Multiname name;
  if (!ChildName(vm, argc, argv, &name)) return;
  ObjectResultHolder holder(vm, result);
  XMLListObject* list = NewList(vm);
  if (!list) return;
  holder.Adopt(list);
  if (kDescendants)
    node->GetDescendants(list, name);
  else
    node->GetChildren(list, name);
}

// Only elements have a position.
void ChildIndex(VirtualMachine*, XMLNode* node, Value* result, UInt32, Value*) {
  // index is used only when GetChildIndex reports success. Other kinds of node, and elements for
  // which it reports none, answer -1.
  UInt32 index = 0;
  result->SetInt(node->IsElement() && node->GetChildIndex(&index) ? SInt32(index) : -1);
}

// A node without a parent answers Undefined, which is why the record for this member declares no
// result type.
void Parent(VirtualMachine* vm, XMLNode* node, Value* result, UInt32, Value*) {
  if (XMLNode* parent = node->GetParent())
    AnswerNode(vm, parent, result);
  else
    result->SetUndefined();
}

// Node equality; any other value, a list included, is not contained.
void Contains(VirtualMachine*, XMLNode* node, Value* result, UInt32, Value* argv) {
  XMLNode* other = AsXMLNode(argv[0]);
  bool equal = false;
  // A comparison that fails leaves the result untouched, unlike one that finds a difference, which
  // answers false.
  if (other && !node->Equals(other, &equal)) return;
  result->SetBool(other && equal);
}

void Copy(VirtualMachine* vm, XMLNode* node, Value* result, UInt32, Value*) {
  ObjectResultHolder holder(vm, result);
  holder.Adopt(node->Copy(nullptr));
}

// A single node counts as one item, so scripts can treat it like a list of length 1.
void Length(VirtualMachine*, XMLNode*, Value* result, UInt32, Value*) { result->SetInt(1); }

// Both members share one test, so for a given node exactly one of hasSimpleContent() and
// hasComplexContent() is true.
template <bool kSimple>
void Content(VirtualMachine*, XMLNode* node, Value* result, UInt32, Value*) {
  result->SetBool(node->HasSimpleContent() == kSimple);
}

// The bare node (the kind of no script-made node) has the empty kind.
void NodeKind(VirtualMachine* vm, XMLNode* node, Value* result, UInt32, Value*) {
  // Indexed by the numeric value of XMLNodeKind, so the order of the texts has to follow that
  // enum. A kind of 6 or more falls back to the empty text instead of reading past the table.
  static const char* const kKindTexts[] = {"", "element", "text", "comment", "processing-instruction", "attribute"};
  const UInt32 kind = node->GetNodeKind();
  AssignText(vm, vm->InternConst(kind < 6 ? kKindTexts[kind] : ""), result);
}

void LocalName(VirtualMachine*, XMLNode* node, Value* result, UInt32, Value*) {
  result->AssignString(node->GetLocalName());
}

void Name(VirtualMachine* vm, XMLNode* node, Value* result, UInt32, Value*) {
  ObjectResultHolder holder(vm, result);
  holder.Adopt(node->GetQName());
}

// Without an argument the node's own namespace; with one the namespace
// declared in scope for that prefix, or Undefined.
void NamespaceMember(VirtualMachine* vm, XMLNode* node, Value* result, UInt32 argc, Value* argv) {
  if (argc == 0) {
    AssignNamespaceValue(result, node->GetNameNamespace());
    return;
  }
  ScriptString prefix = vm->GetEmptyString();
  if (!argv[0].ToString(vm, &prefix)) return;
  if (NamespaceObject* ns = node->FindNamespaceByPrefix(prefix, nullptr))
    AssignNamespaceValue(result, ns);
  else
    result->SetUndefined();
}

// An attribute takes the namespace only while it has an element to
// declare it.
void SetNamespace(VirtualMachine* vm, XMLNode* node, Value*, UInt32, Value* argv) {
  const XMLNodeKind kind = node->GetNodeKind();
  // Leaf kinds return before the argument is looked at, so even an unsuitable argument raises
  // nothing for them.
  if (IsLeafKind(kind)) return;
  const GcRef<NamespaceObject> ns = GcRef<NamespaceObject>::Adopt(MakeNamespaceFromArguments(vm, 1, argv));
  if (!ns) return;
  // An attribute cannot declare a namespace itself, so its element does. The declaration is made
  // before the node takes the namespace; if it fails, the node keeps its old one. A base node
  // takes the namespace without declaring it.
  XMLNode* declaring = kind == kXMLKind_Attribute ? node->GetParent() : node;
  if (kind == kXMLKind_Attribute && !declaring) return;
  if (kind != kXMLKind_Base && !declaring->AddInScopeNamespace(ns.Get())) return;
  node->SetNamespace(ns.Get());
}

void SetName(VirtualMachine* vm, XMLNode* node, Value*, UInt32, Value* argv) {
  const XMLNodeKind kind = node->GetNodeKind();
  // Text and comment nodes have no name to set; the call does nothing for them, and the argument
  // is not even converted.
  if (kind == kXMLKind_Text || kind == kXMLKind_Comment) return;
  const Value& arg = argv[0];
  ScriptString name = vm->GetEmptyString();
  GcRef<NamespaceObject> ns;
  if (IsQNameValue(arg)) {
    const QNameObject* q = static_cast<const QNameObject*>(GetScriptObject(arg));
    ns = q->pNamespace;
    name = q->LocalName;
    // Applied before the name is checked: it stays when the check fails.
    if (ns && !node->SetNamespace(ns.Get())) return;
  } else if (!arg.IsUndefined() && !arg.ToString(vm, &name)) {
    // Whatever error the conversion raised is replaced, so scripts see the same bad-name TypeError
    // for an argument that cannot become text as for text that is no XML name.
    vm->ClearException();
    vm->ThrowTypeError(kError_XmlBadName);
    return;
  }
  // Undefined was not converted above, so name is still empty here and fails this test:
  // setName(undefined) raises.
  if (!IsXMLName(name)) {
    vm->ThrowTypeError(kError_XmlBadName);
    return;
  }
  node->SetLocalName(name);
  if (ns) {
    XMLNode* declaring = kind == kXMLKind_Attribute ? node->GetParent() : node;
    // Only elements, and attributes through their element, declare the namespace. Other kinds that
    // get this far, such as processing instructions, take it without a declaration.
    if (kind != kXMLKind_Attribute && kind != kXMLKind_Element) declaring = nullptr;
    if (declaring && !declaring->AddInScopeNamespace(ns.Get())) return;
  }
  // Without a QName the namespace goes back to the public one, so setName("b") on an element in
  // another namespace also takes it out of that namespace. setLocalName() leaves the namespace
  // alone.
  node->SetNamespace(ns ? ns.Get() : vm->GetPublicNamespace());
}

// Changes the local name only; a QName gives just its local part. Undefined stands for the current
// name, which is then checked like a new one. Unlike in SetName, an error raised by the conversion
// reaches the script unchanged.
void SetLocalName(VirtualMachine* vm, XMLNode* node, Value*, UInt32, Value* argv) {
  const XMLNodeKind kind = node->GetNodeKind();
  if (kind == kXMLKind_Text || kind == kXMLKind_Comment) return;
  const Value& arg = argv[0];
  ScriptString name = vm->GetEmptyString();
  if (IsQNameValue(arg))
    name = static_cast<const QNameObject*>(GetScriptObject(arg))->LocalName;
  else if (arg.IsUndefined())
    name = node->GetLocalName();
  else if (!arg.ToString(vm, &name))
    return;
  if (!IsXMLName(name)) {
    vm->ThrowTypeError(kError_XmlBadName);
    return;
  }
  node->SetLocalName(name);
}

void RemoveNamespace(VirtualMachine* vm, XMLNode* node, Value* result, UInt32, Value* argv) {
  node->RemoveNamespace(argv[0]);
  AnswerNode(vm, node, result);
}

// The declarations from the node up, a nearer prefix hiding a farther
// one; the public namespace alone when there are none.
void InScopeNamespaces(VirtualMachine* vm, XMLNode* node, Value* result, UInt32, Value*) {
  ObjectResultHolder holder(vm, result);
  ArrayObject* array = NewArray(vm, &holder);
  if (!array) return;
  ValueHashSet seen;
  // The loop starts at the node itself, and each Next() then gives the following ancestor, so
  // declarations arrive nearest first.
  XMLParentWalk walk(node);
  for (const XMLNode* n = node; n; n = walk.Next()) {
    const NamespaceArray* declarations = n->GetNamespaceDeclarations();
    for (UPInt i = 0; declarations && i < declarations->GetCount(); ++i) {
      NamespaceObject* ns = declarations->Get(i);
      // If the node binds p to u1 and its parent binds p to u2 and q to u3, the array gets p with
      // u1 and q with u3. The parent's p is skipped because the prefix is already in seen.
      if (seen.Contains(ns->GetPrefix())) continue;
      if (!seen.Add(ns->GetPrefix())) {
        vm->ThrowOutOfMemory();
        return;
      }
      if (!PushNamespace(vm, array, ns)) return;
    }
  }
  // Reached only when no step failed, so an answered array holds at least one namespace.
  if (array->GetLength() == 0) PushNamespace(vm, array, vm->GetPublicNamespace());
}

// The element's own prefixed declarations, without URI repeats and
// without those that repeat what an ancestor already has in scope.
void NamespaceDeclarations(VirtualMachine* vm, XMLNode* node, Value* result, UInt32, Value*) {
  ObjectResultHolder holder(vm, result);
  ArrayObject* array = NewArray(vm, &holder);
  // The holder already has the array here, so for a node that is no element the answer is an empty
  // array.
  if (!array || !node->IsElement()) return;
  NamespaceArray inScope;
  XMLParentWalk walk(node);
  // Next() is called before the first pass, so the walk begins at the parent: inScope holds what
  // ancestors declare and nothing of the node's own.
  for (const XMLNode* p = walk.Next(); p; p = walk.Next()) {
    const NamespaceArray* declarations = p->GetNamespaceDeclarations();
    for (UPInt i = 0; declarations && i < declarations->GetCount(); ++i) {
      NamespaceObject* ns = declarations->Get(i);
      // Walking outwards, the first declaration of a prefix or namespace is kept, and farther ones
      // that repeat either are dropped.
      if (!HasUsablePrefix(ns) || FindByPrefix(inScope, ns) || HasSameUriAndKind(inScope, ns)) continue;
      if (!inScope.PushBack(ns)) {
        vm->ThrowOutOfMemory();
        return;
      }
    }
  }
  NamespaceArray taken;
  const NamespaceArray* own = node->GetNamespaceDeclarations();
  for (UPInt i = 0; i < own->GetCount(); ++i) {
    NamespaceObject* ns = own->Get(i);
    if (!HasUsablePrefix(ns) || HasSameUriAndKind(taken, ns)) continue;
    // Recorded before the comparison with the ancestors, so a declaration skipped below still
    // keeps a later one for the same namespace out of the array.
    if (!taken.PushBack(ns)) {
      vm->ThrowOutOfMemory();
      return;
    }
    const NamespaceObject* outer = FindByPrefix(inScope, ns);
    // If an ancestor binds p to u1, the node's own p with u1 is left out, while p bound to u2 is
    // listed because it changes what p means. The URIs are compared by string node, not character
    // by character.
    if (outer && outer->GetUriNode() == ns->GetUriNode()) continue;
    if (!PushNamespace(vm, array, ns)) return;
  }
}

void Normalize(VirtualMachine* vm, XMLNode* node, Value* result, UInt32, Value*) {
  node->Normalize();
  AnswerNode(vm, node, result);
}

// Static members: the settings.

const char* const kSettingNames[5] = {"ignoreComments", "ignoreProcessingInstructions", "ignoreWhitespace",
                                      "prettyPrinting", "prettyIndent"};

// A plain object with the five settings as enumerable properties.
void AnswerSettings(VirtualMachine* vm, const XMLSettings& settings, Value* result) {
  ObjectResultHolder holder(vm, result);
  ScriptObject* object = vm->MakeObject();
  if (!object) {
    if (!vm->IsExceptionPending()) vm->ThrowOutOfMemory();
    return;
  }
  holder.Adopt(object);
  // In the order of kSettingNames: index i names the flag, and index 4 is the integer
  // prettyIndent. A change to one list has to be made in the other, and in SetSettingsThunk too.
  const bool flags[4] = {settings.IgnoreComments, settings.IgnoreProcessingInstructions, settings.IgnoreWhitespace,
                         settings.PrettyPrinting};
  // The values are copied into the object, so changing its properties has no effect on the
  // settings until the object is passed to setSettings().
  CountedValue v;
  for (UInt32 i = 0; i < 5; ++i) {
    if (i < 4)
      v.SetBool(flags[i]);
    else
      v.SetInt(settings.PrettyIndent);
    if (!object->AddDynamicPropertyByString(vm->InternConst(kSettingNames[i]), v, 0)) {
      vm->ThrowOutOfMemory();
      return;
    }
  }
}

void SettingsThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  AnswerSettings(vm, GetXMLSettings(vm), result);
}

void DefaultSettingsThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value* result, UInt32, Value*) {
  // Built from a default XMLSettings, so the answer does not depend on the current settings.
  AnswerSettings(vm, XMLSettings(), result);
}

// Only own dynamic properties of the right type count: Booleans for the
// flags, int or uint for prettyIndent (a Number never).
void SetSettingsThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32 argc, Value* argv) {
  // A reference, so every assignment below takes effect at once. No argument, undefined or null
  // puts all settings back to their defaults.
  XMLSettings& settings = GetXMLSettings(vm);
  if (argc == 0 || IsAbsent(argv[0])) {
    settings = XMLSettings();
    return;
  }
  ScriptObject* object = GetScriptObject(argv[0]);
  // Primitive arguments are ignored without an error, and the settings stay as they are.
  if (!object) return;
  bool* const flags[4] = {&settings.IgnoreComments, &settings.IgnoreProcessingInstructions,
                          &settings.IgnoreWhitespace, &settings.PrettyPrinting};
  for (UInt32 i = 0; i < 5; ++i) {
    const Value* v = object->FindDynamicValue(vm->InternConst(kSettingNames[i]));
    // A property that is missing keeps its setting. Passing an object with only prettyIndent set
    // to 4 changes the indent and leaves the four flags alone.
    if (!v) continue;
    if (i < 4 && v->IsKind(ValueKind::Boolean)) *flags[i] = v->GetBool();
    if (i == 4 && v->IsKind(ValueKind::Int)) settings.PrettyIndent = v->GetInt();
    // The value is cast to a signed integer, so 4 stays 4, while values above 2147483647 come out
    // negative.
    if (i == 4 && v->IsKind(ValueKind::UInt)) settings.PrettyIndent = SInt32(v->GetUInt());
  }
}

// Functions of XML.prototype: the prototype itself answers as an Object,
// a node as the member of that name; anything else is refused.

void PrototypeToStringThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                            Value*) {
  // Tested before ThisNode, which refuses everything that is not a node and would raise for the
  // prototype.
  if (IsXMLPrototype(vm, *thisValue)) {
    result->AssignString(vm->GetEmptyString());
    return;
  }
  if (XMLNode* node = ThisNode(vm, *thisValue)) AssignText(vm, node->GetStringValue(), result);
}

void PrototypePropertyIsEnumerableThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue,
                                        Value* result, UInt32 argc, Value* argv) {
  if (IsXMLPrototype(vm, *thisValue)) {
    // Entry 1 of Object's table has to stay propertyIsEnumerable, and entry 0, used further down,
    // hasOwnProperty. The record itself is passed on because a thunk receives its own record as
    // first argument.
    const NativeMethodRecord& object = kObjectPrototypeMethods[1];
    object.Thunk(&object, vm, thisValue, result, argc, argv);
    return;
  }
  if (ThisNode(vm, *thisValue)) result->SetBool(NamesIndexZero(vm, argc, argv));
}

// A node wants a String argument.
void PrototypeHasOwnPropertyThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                                  UInt32 argc, Value* argv) {
  if (IsXMLPrototype(vm, *thisValue)) {
    const NativeMethodRecord& object = kObjectPrototypeMethods[0];
    object.Thunk(&object, vm, thisValue, result, argc, argv);
    return;
  }
  XMLNode* node = ThisNode(vm, *thisValue);
  if (!node) return;
  // Stricter than the AS3 member, which turns its argument into text: here a number, a null string
  // or a missing argument raises ArgumentError. The record allows zero arguments, so argc has to
  // be tested first.
  if (argc == 0 || !argv[0].IsKind(ValueKind::String) || IsNullArgument(argv[0])) {
    vm->ThrowArgumentError(kError_InvalidArgument);
    return;
  }
  result->SetBool(node->HasNamedProperty(ScriptString(argv[0].GetStringNode())));
}

// Records

constexpr const char* kAS3 = kAS3NamespaceUri;

// Members that read argv without looking at argc rely on the minimum count given here, for example
// 2 for replace. Entries without a result type either answer nothing or, like parent and
// namespace, may answer Undefined. children is the instantiation for the base kind, which selects
// all children.
const NativeMethodRecord kXMLInstanceMethods[] = {
    {NodeThunk<PrototypeGet>, &kXMLListType, "prototype", nullptr, PackMethod(kPublic, kMember_Getter, 0, 0)},
    {NodeThunk<PrototypeSet>, nullptr, "prototype", nullptr, PackMethod(kPublic, kMember_Setter, 1, 1)},
    {NodeThunk<ToStringMember>, &kStringType, "toString", kAS3, Method(0, 0)},
    {NodeThunk<ToXMLString>, &kStringType, "toXMLString", kAS3, Method(0, 0)},
    {NodeThunk<ValueOf>, &kXMLType, "valueOf", kAS3, Method(0, 0)},
    {NodeThunk<HasOwnProperty>, &kBooleanType, "hasOwnProperty", kAS3, Method(1, 1)},
    {NodeThunk<PropertyIsEnumerable>, &kBooleanType, "propertyIsEnumerable", kAS3, Method(0, kAnyCount)},
    {NodeThunk<AddNamespace>, &kXMLType, "addNamespace", kAS3, Method(1, 1)},
    {NodeThunk<AppendChild>, &kXMLType, "appendChild", kAS3, Method(1, 1)},
    {NodeThunk<PrependChild>, &kXMLType, "prependChild", kAS3, Method(1, 1)},
    {NodeThunk<InsertChild<true>>, &kXMLType, "insertChildAfter", kAS3, Method(2, 2)},
    {NodeThunk<InsertChild<false>>, &kXMLType, "insertChildBefore", kAS3, Method(2, 2)},
    {NodeThunk<SetChildren>, &kXMLType, "setChildren", kAS3, Method(1, 1)},
    {NodeThunk<Replace>, &kXMLType, "replace", kAS3, Method(2, 2)},
    {NodeThunk<Attribute>, &kXMLListType, "attribute", kAS3, Method(1, 1)},
    {NodeThunk<Child>, &kXMLListType, "child", kAS3, Method(1, 1)},
    {NodeThunk<Attributes>, &kXMLListType, "attributes", kAS3, Method(0, 0)},
    {NodeThunk<ChildrenOfKind<kXMLKind_Base>>, &kXMLListType, "children", kAS3, Method(0, 0)},
    {NodeThunk<ChildrenOfKind<kXMLKind_Text>>, &kXMLListType, "text", kAS3, Method(0, 0)},
    {NodeThunk<Comments>, &kXMLListType, "comments", kAS3, Method(0, 0)},
    {NodeThunk<ProcessingInstructions>, &kXMLListType, "processingInstructions", kAS3, Method(0, kAnyCount)},
    {NodeThunk<NamedChildren<false>>, &kXMLListType, "elements", kAS3, Method(0, kAnyCount)},
    {NodeThunk<NamedChildren<true>>, &kXMLListType, "descendants", kAS3, Method(0, kAnyCount)},
    {NodeThunk<ChildIndex>, &kIntType, "childIndex", kAS3, Method(0, 0)},
    {NodeThunk<Parent>, nullptr, "parent", kAS3, Method(0, 0)},
    {NodeThunk<Contains>, &kBooleanType, "contains", kAS3, Method(1, 1)},
    {NodeThunk<Copy>, &kXMLType, "copy", kAS3, Method(0, 0)},
    {NodeThunk<Length>, &kIntType, "length", kAS3, Method(0, 0)},
    {NodeThunk<Content<true>>, &kBooleanType, "hasSimpleContent", kAS3, Method(0, 0)},
    {NodeThunk<Content<false>>, &kBooleanType, "hasComplexContent", kAS3, Method(0, 0)},
    {NodeThunk<NodeKind>, &kStringType, "nodeKind", kAS3, Method(0, 0)},
    {NodeThunk<LocalName>, &kStringType, "localName", kAS3, Method(0, 0)},
    {NodeThunk<Name>, &kQNameType, "name", kAS3, Method(0, 0)},
    {NodeThunk<NamespaceMember>, nullptr, "namespace", kAS3, Method(0, kAnyCount)},
    {NodeThunk<SetNamespace>, nullptr, "setNamespace", kAS3, Method(1, 1)},
    {NodeThunk<SetName>, nullptr, "setName", kAS3, Method(1, 1)},
    {NodeThunk<SetLocalName>, nullptr, "setLocalName", kAS3, Method(1, 1)},
    {NodeThunk<RemoveNamespace>, &kXMLType, "removeNamespace", kAS3, Method(1, 1)},
    {NodeThunk<InScopeNamespaces>, &kArrayType, "inScopeNamespaces", kAS3, Method(0, 0)},
    {NodeThunk<NamespaceDeclarations>, &kArrayType, "namespaceDeclarations", kAS3, Method(0, 0)},
    {NodeThunk<Normalize>, &kXMLType, "normalize", kAS3, Method(0, 0)},
};
constexpr UInt32 kXMLInstanceMethodCount = UInt32(sizeof(kXMLInstanceMethods) / sizeof(kXMLInstanceMethods[0]));
// Adding or removing an instance member stops the build until this number is changed too, which
// keeps the table and the declared count in step.
static_assert(kXMLInstanceMethodCount == 41, "the class record declares 41 instance members");

// Each function is listed twice with the same thunk, once without a namespace and once in the AS3
// namespace, so both ways of naming it give the same result.
const NativeMethodRecord kXMLStaticMethods[] = {
    {SettingsThunk, &kObjectType, "settings", nullptr, Method(0, 0)},
    {SettingsThunk, &kObjectType, "settings", kAS3, Method(0, 0)},
    {SetSettingsThunk, nullptr, "setSettings", nullptr, Method(0, 1)},
    {SetSettingsThunk, nullptr, "setSettings", kAS3, Method(0, 1)},
    {DefaultSettingsThunk, &kObjectType, "defaultSettings", nullptr, Method(0, 0)},
    {DefaultSettingsThunk, &kObjectType, "defaultSettings", kAS3, Method(0, 0)},
};

// hasOwnProperty accepts zero arguments here, unlike the instance member, because its thunk
// reports a missing argument itself.
const NativeMethodRecord kXMLPrototypeFunctions[] = {
    {PrototypeToStringThunk, &kStringType, "toString", nullptr, Method(0, 0)},
    {PrototypePropertyIsEnumerableThunk, &kBooleanType, "propertyIsEnumerable", nullptr, Method(0, kAnyCount)},
    {PrototypeHasOwnPropertyThunk, &kBooleanType, "hasOwnProperty", nullptr, Method(0, 1)},
};

// A writable static field of the settings at offset in the class object.
constexpr UInt32 SettingField(UInt32 offset, UInt32 type) {
  // Adds the member's offset inside XMLSettings to the place of Settings in XMLClass: with
  // Settings at 64 and a member at 4, the field lies at 68.
  return PackField(VYX_FIELD_OFFSET(XMLClass, Settings) + offset, 0, type, false);
}

// The fields point straight at the members of XMLSettings, so each type given here has to match
// the C++ type of the member. Script writes to them do not pass through SetSettingsThunk.
const NativeFieldRecord kXMLStaticFields[] = {
    {"ignoreComments", nullptr, SettingField(UInt32(offsetof(XMLSettings, IgnoreComments)), kField_Boolean)},
    {"ignoreProcessingInstructions", nullptr,
     SettingField(UInt32(offsetof(XMLSettings, IgnoreProcessingInstructions)), kField_Boolean)},
    {"ignoreWhitespace", nullptr, SettingField(UInt32(offsetof(XMLSettings, IgnoreWhitespace)), kField_Boolean)},
    {"prettyPrinting", nullptr, SettingField(UInt32(offsetof(XMLSettings, PrettyPrinting)), kField_Boolean)},
    {"prettyIndent", nullptr, SettingField(UInt32(offsetof(XMLSettings, PrettyIndent)), kField_Int)},
};

}  // namespace

// Dynamic, since nodes take properties by name, and final, so scripts cannot extend the class. Its
// base is Object.
const NativeTypeRecord kXMLType = {NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Dynamic |
                                       NativeTypeRecord::kFlag_Final,
                                   "XML", "", &kObjectType, kNoInterfaces};

// The counts and the tables are listed in the same order: static methods, static fields, instance
// methods, and a fourth table that is absent, hence the 0 and the null. Each count is narrowed to
// UInt8, so no table may exceed 255 entries.
const NativeClassRecord kXMLClassRecord = {&kXMLType,
                                           BuildXMLClass,
                                           UInt8(sizeof(kXMLStaticMethods) / sizeof(kXMLStaticMethods[0])),
                                           UInt8(sizeof(kXMLStaticFields) / sizeof(kXMLStaticFields[0])),
                                           UInt8(kXMLInstanceMethodCount),
                                           0,
                                           kXMLStaticMethods,
                                           kXMLStaticFields,
                                           kXMLInstanceMethods,
                                           nullptr};

// The caller owns the traits returned: E4XSupport::Create adopts them and then registers the class
// in the system domain.
StaticTraits* BuildXMLClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, XMLInstanceTraits, XMLClass>(vm, &kXMLClassRecord, kTypeCode_XML,
                                                               kXMLInstanceSize);
}

// XMLClass

void XMLClass::Call(const Value& thisValue, Value* out, UInt32 argc, Value* argv) {
  (void)thisValue;
  // XML(x) on a node gives back the same node, not a copy; use copy() for that. Any other argument
  // is converted as by new XML(x).
  if (argc > 0 && AsXMLNode(argv[0])) {
    out->Assign(argv[0]);
    // Assign can carry over a reference that does not keep the node alive; this makes the result
    // hold the node on its own.
    out->MakeStrong();
    return;
  }
  Construct(out, argc, argv, false);
}

void XMLClass::Construct(Value* out, UInt32 argc, Value* argv, bool hostFlag) {
  (void)hostFlag;
  // out has a defined value before a conversion that may fail. It is overwritten before the
  // argument is read, so out must not be argv[0] itself. A missing argument is converted as
  // undefined.
  out->SetUndefined();
  ConvertToXML(GetVM(), argc > 0 ? argv[0] : Value::GetUndefinedConst(), out);
}

void XMLClass::InitPrototype(ScriptObject* prototype) {
  // The parent class goes first, so XML's own functions come after Object's functions of the same
  // name, such as hasOwnProperty.
  if (ClassObject* parent = GetParentClass()) parent->InitPrototype(prototype);
  AddPrototypeMethods(prototype);
  // The qualified name is needed: inside the class, plain AddPrototypeMethods finds the member
  // called just above and hides the namespace function that takes a table.
  AS3::AddPrototypeMethods(prototype, kXMLPrototypeFunctions,
                           UInt32(sizeof(kXMLPrototypeFunctions) / sizeof(kXMLPrototypeFunctions[0])));
  AddConstructorProperty(prototype);
}

}  // namespace AS3
}  // namespace Ambrel
