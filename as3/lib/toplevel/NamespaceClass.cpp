// NamespaceClass - the Namespace class: construction rules, members,
// prototype functions and the enumeration of Namespace values.
#include "as3/lib/toplevel/NamespaceClass.h"

#include "as3/lib/toplevel/Registration.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Namespaces are tagged like the VM's own.
const AllocInfo kNamespaceInfo = {328};

constexpr UInt32 kTypeFlags = NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Final;

// The kind tag is what makes the cast valid; any other value, null and undefined included, gives a
// null pointer.
NamespaceObject* NamespaceOfValue(const Value& v) {
  return v.IsKind(ValueKind::Namespace) ? static_cast<NamespaceObject*>(v.GetObject()) : nullptr;
}

// An invalid uri string is reported as out of memory, just like a failed allocation. A null result
// therefore means that an exception has been thrown, and callers can return without throwing
// again. On success the caller owns one count.
NamespaceObject* NewNamespace(VirtualMachine* vm, NamespaceKind kind, const ScriptString& uri, const Value& prefix) {
  NamespaceObject* ns = uri.IsValid() ? new (vm->GetHeap(), &kNamespaceInfo)
                                            NamespaceObject(vm, kind, uri, vm->GetNamespaceTable(), prefix)
                                      : nullptr;
  if (!ns) vm->ThrowOutOfMemory();
  return ns;
}

// The URI of a QName's namespace, "*" for any namespace.
ScriptString QNameUri(VirtualMachine* vm, const Value& qname) {
  // The cast is unchecked, so callers must test the value with IsQNameValue first.
  const QNameObject* q = static_cast<const QNameObject*>(GetScriptObject(qname));
  const NamespaceObject* ns = q->pNamespace.Get();
  return ns ? ns->GetUri() : vm->Intern("*");
}

// Builds from a single argument. A Namespace is copied with its kind, URI and prefix; a QName
// lends the URI of its namespace; anything else is converted to a string that becomes the URI. The
// last two give a public namespace.
NamespaceObject* FromValue(VirtualMachine* vm, const Value& v) {
  if (const NamespaceObject* source = NamespaceOfValue(v))
    return NewNamespace(vm, source->GetKind(), source->GetUri(), source->GetPrefix());
  const Value& undefined = Value::GetUndefinedConst();
  if (IsQNameValue(v)) return NewNamespace(vm, NamespaceKind::Public, QNameUri(vm, v), undefined);
  ScriptString uri = vm->GetEmptyString();
  if (!v.ToString(vm, &uri)) return nullptr;
  // The prefix is the empty string just when the argument itself is an empty string. With "a", or
  // with an object that converts to "", the prefix stays undefined.
  const bool emptyString = v.IsKind(ValueKind::String) && v.GetStringNode() && v.GetStringNode()->Size == 0;
  return NewNamespace(vm, NamespaceKind::Public, uri, emptyString ? v : undefined);
}

// The prefix is converted before the URI, and a failure in either conversion ends the
// construction. The prefix text serves just for the emptiness test below.
NamespaceObject* FromPrefixAndUri(VirtualMachine* vm, const Value& prefix, const Value& uri) {
  ScriptString prefixText = vm->GetEmptyString();
  if (!prefix.ToString(vm, &prefixText)) return nullptr;
  ScriptString uriText = vm->GetEmptyString();
  if (!uri.ToString(vm, &uriText)) return nullptr;
  // A non-empty prefix needs a URI: ("p", "") throws, while ("", "") passes.
  if (!prefixText.IsEmpty() && uriText.IsEmpty()) {
    vm->ThrowTypeError(kError_IllegalPrefix);
    return nullptr;
  }
  // The prefix is not checked for being an XML name and stays unconverted.
  const ScriptString finalUri = IsQNameValue(uri) ? QNameUri(vm, uri) : uriText;
  // For a QName the URI is that of its namespace, although its text was what the check above
  // looked at.
  return NewNamespace(vm, NamespaceKind::Public, finalUri, prefix);
}

// Lists ns (one count, handed over) in the VM's table and puts it in out.
bool ListAndStore(VirtualMachine* vm, NamespaceObject* ns, Value* out) {
  NamespaceTable* table = ns->GetTable();
  // The count handed in is used up on both paths. On failure it is dropped here; on success out
  // takes its own count before this one is released. Callers must not touch ns afterwards.
  if (table && !table->Enter(ns)) {
    ns->Release();
    vm->ThrowOutOfMemory();
    return false;
  }
  AssignNamespaceValue(out, ns);
  ns->Release();
  return true;
}

bool ConstructNamespace(VirtualMachine* vm, UInt32 argc, const Value* argv, Value* out) {
  // A lone Namespace argument is returned as the same object, with no copy and no new table entry.
  // The copying branch of FromValue is thus reached just by direct calls to
  // MakeNamespaceFromArguments.
  if (argc == 1 && NamespaceOfValue(argv[0])) {
    out->Assign(argv[0]);
    out->MakeStrong();
    return true;
  }
  NamespaceObject* ns = MakeNamespaceFromArguments(vm, argc, argv);
  return ns && ListAndStore(vm, ns, out);
}

// Members

NamespaceObject* ThisNamespace(VirtualMachine* vm, const Value& thisValue) {
  // A wrong receiver throws a TypeError and yields null, so the thunks need no error code of their
  // own.
  NamespaceObject* ns = NamespaceOfValue(thisValue);
  if (!ns) vm->ThrowTypeError(kError_IncompatibleReceiver);
  return ns;
}

void PrefixThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  const NamespaceObject* ns = ThisNamespace(vm, *thisValue);
  if (!ns) return;
  result->Assign(ns->GetPrefix());
  result->MakeStrong();
}

// uri, valueOf and toString of the class record.
void UriThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  const NamespaceObject* ns = ThisNamespace(vm, *thisValue);
  if (ns) result->AssignString(ns->GetUri());
}

// valueOf and toString of the prototype.
void PrototypeUriThunk(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                       Value*) {
  if (const NamespaceObject* ns = NamespaceOfValue(*thisValue)) {
    result->AssignString(ns->GetUri());
    return;
  }
  // The prototype is not a Namespace value itself, yet valueOf and toString called on it must
  // answer, so it gives the empty string. Any other receiver throws.
  ClassObject* cls = vm->GetCoreClass(kCore_Namespace);
  const ScriptObject* self = GetScriptObject(*thisValue);
  if (self && cls && self == cls->GetPrototype()) {
    result->AssignString(vm->GetEmptyString());
    return;
  }
  vm->ThrowTypeError(kError_UndefinedVariable);
}

constexpr UInt32 kPublic = 0;

// The prefix getter declares no result type because a prefix may be undefined as well as a string.
// The length 4 is repeated in kNamespaceClassRecord and must change with it.
const NativeMethodRecord kNamespaceInstanceMethods[4] = {
    {PrefixThunk, nullptr, "prefix", nullptr, PackMethod(kPublic, kMember_Getter, 0, 0)},
    {UriThunk, &kStringType, "uri", nullptr, PackMethod(kPublic, kMember_Getter, 0, 0)},
    {UriThunk, &kStringType, "valueOf", kAS3NamespaceUri, PackMethod(kPublic, kMember_Method, 0, 0)},
    {UriThunk, &kStringType, "toString", kAS3NamespaceUri, PackMethod(kPublic, kMember_Method, 0, 0)},
};

const NativeMethodRecord kNamespacePrototypeMethods[2] = {
    {PrototypeUriThunk, &kStringType, "valueOf", nullptr, PackMethod(kPublic, kMember_Method, 0, 0)},
    {PrototypeUriThunk, &kStringType, "toString", nullptr, PackMethod(kPublic, kMember_Method, 0, 0)},
};

}  // namespace

const NativeTypeRecord kNamespaceType = {kTypeFlags, "Namespace", "", &kObjectType, kNoInterfaces};

const NativeClassRecord kNamespaceClassRecord = {
    &kNamespaceType, BuildNamespaceClass, 0, 0, 4, 0, nullptr, nullptr, kNamespaceInstanceMethods, nullptr};

// Construction

NamespaceObject* MakeNamespaceFromArguments(VirtualMachine* vm, UInt32 argc, const Value* argv) {
  // Without arguments prefix and URI are both empty strings, unlike the one-argument form, whose
  // prefix is usually undefined.
  if (argc == 0) {
    CountedValue emptyPrefix;
    emptyPrefix.AssignString(vm->GetEmptyString());
    return NewNamespace(vm, NamespaceKind::Public, vm->GetEmptyString(), emptyPrefix);
  }
  if (argc == 1) return FromValue(vm, argv[0]);
  // Arguments after the second are ignored.
  return FromPrefixAndUri(vm, argv[0], argv[1]);
}

// v is a plain Value and not a CountedValue, so its count is given back by hand once out has taken
// its own. The caller's count on ns is unaffected.
void AssignNamespaceValue(Value* out, NamespaceObject* ns) {
  Value v;
  v.InitObjectKind(ValueKind::Namespace, ns);
  out->Assign(v);
  v.Release();
}

// Undefined and null become null, and a Namespace passes through as the same object. Other values
// follow the rules of a one-argument construction, so false means that it threw.
bool NamespaceClassTraits::Coerce(const Value& v, Value* out) {
  if (v.IsUndefined() || IsNullArgument(v)) {
    out->SetNull();
    return true;
  }
  if (v.IsKind(ValueKind::Namespace)) {
    out->Assign(v);
    out->MakeStrong();
    return true;
  }
  return ConstructNamespace(GetVM(), 1, &v, out);
}

void NamespaceClass::Call(const Value& thisValue, Value* out, UInt32 argc, Value* argv) {
  (void)thisValue;
  // Calling the class as a function does the same as constructing it.
  Construct(out, argc, argv, false);
}

void NamespaceClass::Construct(Value* out, UInt32 argc, Value* argv, bool hostFlag) {
  (void)hostFlag;
  // The result can be ignored, since a failure has already thrown in the VM.
  ConstructNamespace(GetVM(), argc, argv, out);
}

void NamespaceClass::InitPrototype(ScriptObject* prototype) {
  if (ClassObject* parent = GetParentClass()) parent->InitPrototype(prototype);
  AS3::AddPrototypeMethods(prototype, kNamespacePrototypeMethods, 2);
  AddConstructorProperty(prototype);
}

StaticTraits* BuildNamespaceClass(VirtualMachine* vm) {
  // The class traits take Object's as their parent, so the VM adds the
  // standard class members once, after the build.
  return BuildClass<NamespaceClassTraits, ValueClassInstanceTraits, NamespaceClass>(vm, &kNamespaceClassRecord,
                                                                                    kTypeCode_Namespace);
}

// Enumeration

UPInt NextNamespaceEnumPosition(UPInt position) { return position < 2 ? position + 1 : 0; }

// Positions run 0, 1, 2 and back to 0, where 0 is both the start and the end. For a position other
// than 1 or 2, out is left as it was.
void GetNamespaceEnumName(VirtualMachine* vm, UPInt position, Value* out) {
  if (position == 1) out->AssignString(vm->InternConst("uri"));
  if (position == 2) out->AssignString(vm->InternConst("prefix"));
}

// The positions must match GetNamespaceEnumName, or names and values would be paired wrongly. A
// null namespace leaves out unchanged.
void GetNamespaceEnumValue(const NamespaceObject* ns, UPInt position, Value* out) {
  if (!ns) return;
  if (position == 1) out->AssignString(ns->GetUri());
  if (position == 2) {
    out->Assign(ns->GetPrefix());
    out->MakeStrong();
  }
}

}  // namespace AS3
}  // namespace Ambrel
