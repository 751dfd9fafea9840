// QNameClass - the QName class: instances, the constructor body, the text
// form, members and the prototype's toString.
#include "as3/lib/toplevel/QNameClass.h"

#include "as3/lib/toplevel/Registration.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Implements QName values from construction to printing. QNameInstanceTraits makes an instance
// with an empty local name in the public namespace, InitQName fills in the two fields, and the
// getters, toString and for-in enumeration then only read them. A null pNamespace stands for any
// namespace throughout, so each reader tests for it before asking for a URI. InitQName reports
// failure through a pending exception, QNameToString through an invalid string, which AssignText
// turns into an out-of-memory error.
constexpr UInt32 kTypeFlags = NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Final;
// Rounds the size up to a multiple of 16: 72 bytes would give (72 + 15) & ~15 = 80. The slot
// layout and BuildQNameClass both take this value, so they stay in step.
constexpr UInt32 kQNameInstanceSize = UInt32((sizeof(QNameInstance) + 15) & ~UPInt(15));

QNameObject* QNameOf(const Value& v) {
  return IsQNameValue(v) ? static_cast<QNameObject*>(GetScriptObject(v)) : nullptr;
}

// Exactly one byte is required: "*" counts, "*a" does not.
bool IsAnyNameText(const ScriptString& s) { return s.GetSize() == 1 && s.ToCStr()[0] == '*'; }

// Any namespace shows to scripts as null; an empty string would read as a namespace whose URI is
// empty.
void AssignUriOrNull(Value* out, const QNameObject* q) {
  const NamespaceObject* ns = q->pNamespace.Get();
  if (ns)
    out->AssignString(ns->GetUri());
  else
    out->SetNull();
}

// The namespace of the first of two arguments; false with an exception
// pending.
bool NamespaceArgument(VirtualMachine* vm, const Value& v, GcRef<NamespaceObject>* out) {
  // The caller passes in a null reference, so leaving it alone is what selects any namespace.
  if (IsNullArgument(v)) return true;
  if (v.IsKind(ValueKind::Namespace)) {
    *out = GcRef<NamespaceObject>(static_cast<NamespaceObject*>(v.GetObject()));
    return true;
  }
  // The QName's own namespace may be null; that null is passed on and again means any namespace.
  if (const QNameObject* q = QNameOf(v)) {
    *out = GcRef<NamespaceObject>(q->pNamespace.Get());
    return true;
  }
  ScriptString uri = vm->GetEmptyString();
  if (!v.ToString(vm, &uri)) return false;
  // The reference returned here is adopted below, while the branches above share an object that is
  // held elsewhere and take a count of their own.
  NamespaceObject* ns = vm->GetNamespace(NamespaceKind::Public, uri);
  if (!ns) {
    vm->ThrowOutOfMemory();
    return false;
  }
  *out = GcRef<NamespaceObject>::Adopt(ns);
  return true;
}

// Members

QNameObject* ThisQName(VirtualMachine* vm, const Value& thisValue) {
  QNameObject* q = QNameOf(thisValue);
  if (!q) vm->ThrowTypeError(kError_IncompatibleReceiver);
  return q;
}

void AssignText(VirtualMachine* vm, const QNameObject* q, Value* result) {
  const ScriptString text = QNameToString(vm, q);
  if (text.IsValid())
    result->AssignString(text);
  else
    vm->ThrowOutOfMemory();
}

void LocalNameThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                    Value*) {
  if (const QNameObject* q = ThisQName(vm, *thisValue)) result->AssignString(q->LocalName);
}

void UriThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (const QNameObject* q = ThisQName(vm, *thisValue)) AssignUriOrNull(result, q);
}

void ValueOfThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (QNameObject* q = ThisQName(vm, *thisValue)) result->AssignObject(q);
}

void ToStringThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (const QNameObject* q = ThisQName(vm, *thisValue)) AssignText(vm, q, result);
}

// Accepts two kinds of receiver: a QName gives its text, and the prototype object itself, which is
// no QName, gives the empty string. Anything else is a TypeError.
void PrototypeToStringThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                            Value*) {
  if (const QNameObject* q = QNameOf(*thisValue)) {
    AssignText(vm, q, result);
    return;
  }
  ClassObject* cls = vm->GetQNameClass();
  const ScriptObject* self = GetScriptObject(*thisValue);
  if (self && cls && self == cls->GetPrototype()) {
    result->AssignString(vm->GetEmptyString());
    return;
  }
  vm->ThrowTypeError(kError_IncompatibleReceiver);
}

constexpr UInt32 kPublic = 0;

const NativeMethodRecord kQNameInstanceMethods[4] = {
    {LocalNameThunk, &kStringType, "localName", nullptr, PackMethod(kPublic, kMember_Getter, 0, 0)},
    {UriThunk, nullptr, "uri", nullptr, PackMethod(kPublic, kMember_Getter, 0, 0)},
    {ValueOfThunk, &kQNameType, "valueOf", kAS3NamespaceUri, PackMethod(kPublic, kMember_Method, 0, 0)},
    {ToStringThunk, &kStringType, "toString", kAS3NamespaceUri, PackMethod(kPublic, kMember_Method, 0, 0)},
};

const NativeMethodRecord kQNamePrototypeMethods[1] = {
    {PrototypeToStringThunk, &kStringType, "toString", nullptr, PackMethod(kPublic, kMember_Method, 0, 0)},
};

}  // namespace

const NativeTypeRecord kQNameType = {kTypeFlags, "QName", "", &kObjectType, kNoInterfaces};

// The 4 is the length of kQNameInstanceMethods and has to change with it.
const NativeClassRecord kQNameClassRecord = {
    &kQNameType, BuildQNameClass, 0, 0, 4, 0, nullptr, nullptr, kQNameInstanceMethods, nullptr};

// QNameInstance - enumeration: 1 "uri", 2 "localName".

UPInt QNameInstance::NextDynamicIndex(UPInt index) { return index < 2 ? index + 1 : 0; }

// NextDynamicIndex steps from 0 to 1 to 2 and back to 0, which ends the loop, so only 1 and 2 name
// a property; other indexes leave out unchanged.
void QNameInstance::GetDynamicNameAt(Value* out, UPInt index) {
  if (index == 1) out->AssignString(GetVM()->InternConst("uri"));
  if (index == 2) out->AssignString(GetVM()->InternConst("localName"));
}

void QNameInstance::GetDynamicValue(Value* out, UPInt index) {
  if (index == 1) AssignUriOrNull(out, this);
  if (index == 2) out->AssignString(LocalName);
}

// QNameInstanceTraits

QNameInstanceTraits::QNameInstanceTraits(VirtualMachine* vm, const NativeClassRecord* record)
    : ObjectTraits(vm, record) {
  LayOutSlots(kQNameInstanceSize);
}

void QNameInstanceTraits::MakeInstance(Value* out) { MakeInstanceOf(this, out); }

// out is null first, so both early returns leave null: one when the derived instance size cannot
// hold a QNameInstance, one when allocation fails. The placement new must not run on a smaller
// block.
void QNameInstanceTraits::MakeInstanceOf(InstanceTraits* derived, Value* out) {
  out->InitNull();
  if (AtLeast(derived->GetInstanceSize(), sizeof(ScriptInstance)) < sizeof(QNameInstance)) return;
  void* memory = derived->AllocInstanceMemory();
  if (!memory) return;
  QNameInstance* q = new (memory) QNameInstance(derived);
  q->LocalName = mpVM->GetEmptyString();
  // A one-argument QName keeps this namespace, since InitQName then replaces it only for "*".
  q->pNamespace = GcRef<NamespaceObject>(mpVM->GetPublicNamespace());
  out->AdoptObject(q);
}

// QNameClass

void QNameClass::Call(const Value& thisValue, Value* out, UInt32 argc, Value* argv) {
  (void)thisValue;
  Construct(out, argc, argv, false);
}

void QNameClass::Construct(Value* out, UInt32 argc, Value* argv, bool hostFlag) {
  // A single QName is answered as the same object, without a copy; with a second argument, even
  // undefined, the ordinary construction below runs.
  if (argc == 1 && IsQNameValue(argv[0])) {
    out->Assign(argv[0]);
    out->MakeStrong();
    return;
  }
  ClassObject::Construct(out, argc, argv, hostFlag);
  // A QName whose constructor body failed is not handed on.
  if (GetVM()->IsExceptionPending()) out->SetUndefined();
}

void QNameClass::RunConstructor(const Value& object, UInt32 argc, Value* argv) {
  if (QNameObject* q = QNameOf(object)) InitQName(GetVM(), q, argc, argv);
}

void QNameClass::InitPrototype(ScriptObject* prototype) {
  if (ClassObject* parent = GetParentClass()) parent->InitPrototype(prototype);
  AS3::AddPrototypeMethods(prototype, kQNamePrototypeMethods, 1);
  AddConstructorProperty(prototype);
}

StaticTraits* BuildQNameClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, QNameInstanceTraits, QNameClass>(vm, &kQNameClassRecord, kTypeCode_QName,
                                                                    kQNameInstanceSize);
}

// Construction body and text form

bool InitQName(VirtualMachine* vm, QNameObject* qname, UInt32 argc, const Value* argv) {
  if (argc == 0) {
    qname->LocalName = vm->GetEmptyString();
    return true;
  }
  if (argc == 1) {
    // One argument never consults the default XML namespace.
    ScriptString name = vm->GetEmptyString();
    if (!argv[0].IsUndefined() && !argv[0].ToString(vm, &name)) return false;
    qname->LocalName = name;
    // Only the one-argument form gives "*" this meaning: QName("*") stands for any namespace,
    // while QName(ns, "*") keeps ns and has "*" as its local name.
    if (IsAnyNameText(name)) qname->pNamespace = GcRef<NamespaceObject>();
    return true;
  }
  // Both arguments are resolved into locals before either field is written, so a failed conversion
  // of the second leaves the QName untouched.
  GcRef<NamespaceObject> ns;
  if (!NamespaceArgument(vm, argv[0], &ns)) return false;
  // A Namespace as the local name gives its text, the URI.
  ScriptString name = vm->GetEmptyString();
  // Only the local name of a QName is used here; its namespace is dropped, as the first argument
  // decides that.
  if (const QNameObject* q = QNameOf(argv[1]))
    name = q->LocalName;
  else if (!argv[1].IsUndefined() && !argv[1].ToString(vm, &name))
    return false;
  qname->pNamespace = ns;
  qname->LocalName = name;
  return true;
}

// URI "ns" and local name "item" give "ns::item"; an empty URI gives "item" and a null namespace
// "*::item". The null test must come first, because the URI is read through the pointer.
ScriptString QNameToString(VirtualMachine* vm, const QNameObject* qname) {
  const NamespaceObject* ns = qname->pNamespace.Get();
  if (!ns) return ScriptString::Concat(vm->Intern("*::"), qname->LocalName);
  if (ns->GetUri().IsEmpty()) return qname->LocalName;
  const ScriptString head = ScriptString::ConcatCString(ns->GetUri(), "::");
  return head.IsValid() ? ScriptString::Concat(head, qname->LocalName) : ScriptString();
}

}  // namespace AS3
}  // namespace Ambrel
