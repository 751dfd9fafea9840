// Namespace - namespace objects, the interning table, namespace sets,
// multinames and the VM's namespace services.
#include "as3/vm/Namespace.h"

#include <cstring>

#include "as3/vm/ScriptObject.h"
#include "as3/vm/VirtualMachine.h"
#include "as3/vm/abc/LoadedAbcFile.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Namespaces and namespace sets are tagged like the Namespace traits'
// other allocations.
const AllocInfo kNamespaceInfo = {328};

// Sign-extends the low four bits: 5 gives 13 - 8 = 5, while 15 gives 7 - 8 = -1. Kinds 0 to 5 pass
// unchanged; 8 to 15 turn negative.
SInt32 SignedKind(UInt32 kindBits) { return SInt32((kindBits & 0xF) ^ 8) - 8; }

// The kinds for which IsAnyName and FromValue read a null GetObject() as a script null. The two
// closure kinds that FromValue also accepts are left out, so they never take the null path there.
bool IsObjectValueKind(ValueKind kind) {
  return kind == ValueKind::Object || kind == ValueKind::Class || kind == ValueKind::Function ||
         kind == ValueKind::ThunkFunction;
}

// The result is borrowed; callers add a reference before they store it in a multiname.
NamespaceObject* DefaultOrPublicNamespace(VirtualMachine* vm) {
  NamespaceObject* ns = vm->GetDefaultXmlNamespace();
  return ns ? ns : vm->GetPublicNamespace();
}

}  // namespace

const char* NamespaceKindText(UInt32 kindBits) {
  switch (SignedKind(kindBits)) {
    case 0: return "public";
    case 1: return "protected";
    case 2: return "static protected";
    case 3: return "private";
    case 4: return "explicit";
    case 5: return "package internal";
    default: return "Invalid Namespace type";
  }
}

// NamespaceObject

NamespaceObject::NamespaceObject(VirtualMachine* vm, NamespaceKind kind, const ScriptString& uri,
                                 NamespaceTable* table, const Value& prefix)
    : GcObject(vm->GetCollector()),
      mKindWord(UInt32(kind) & kKindMask),
      mpVM(vm),
      mUri(uri),
      mpTable(table),
      mPrefix(prefix) {}

// Runs before the members are destroyed, so the table and the URI that Remove hashes are still
// there. A namespace that was never entered may call it too: Remove looks for this very address
// and finds nothing.
NamespaceObject::~NamespaceObject() {
  if (mpTable) mpTable->Remove(this);
}

void NamespaceObject::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  if (!mPrefix.IsWeak()) mPrefix.ForEachChild(collector, visitor);
}

// NamespaceTable

NamespaceTable::~NamespaceTable() {
  // Every entry holds a count of the table, so none is left here.
  AMB_ASSERT(mEntries.IsEmpty());
}

// The shift clears the two low bits for the kind: URI hash 0x12345678 becomes 0xD159E0, and kind 5
// makes it 0xD159E5. Kinds above 3 also flip higher bits, so different keys may share a hash;
// lookups must still compare kind and URI.
UInt32 NamespaceTable::HashKey(UInt32 kindBits, UInt32 uriHash) {
  return ((uriHash << 2) & 0x3FFFFFC) ^ UInt32(SignedKind(kindBits));
}

// Compares the URI by string node, not by text, so the caller must pass an interned string. The
// same text held in another node would not be found.
NamespaceObject* NamespaceTable::Find(NamespaceKind kind, const ScriptString& uri) const {
  const UInt32 kindBits = UInt32(kind) & NamespaceObject::kKindMask;
  ScriptStringNode* node = uri.GetNode();
  NamespaceObject* const* found =
      const_cast<VmHashSet<NamespaceObject*, EntryHash, EntryEqual>&>(mEntries).GetWithHash(
          HashKey(kindBits, uri.GetHash()),
          [&](NamespaceObject* ns) { return ns->GetKindBits() == kindBits && ns->GetUriNode() == node; });
  return found ? *found : nullptr;
}

NamespaceObject* NamespaceTable::Intern(VirtualMachine* vm, NamespaceKind kind, const ScriptString& uri,
                                        const Value& prefix) {
  if (!uri.IsValid()) return nullptr;
  // A hit keeps the prefix it was created with; the prefix passed in is used only for a new
  // namespace.
  if (NamespaceObject* ns = Find(kind, uri)) {
    // The table holds no count of its entries, so the caller's reference has to be added here.
    ns->AddRef();
    return ns;
  }
  NamespaceObject* ns = new (mpHeap, &kNamespaceInfo) NamespaceObject(vm, kind, uri, this, prefix);
  if (!ns) return nullptr;
  if (!mEntries.Add(ns)) {
    // Drops the only reference. The destructor then calls Remove, which finds no entry at this
    // address and leaves any equal namespace listed.
    ns->Release();
    return nullptr;
  }
  return ns;
}

bool NamespaceTable::Enter(NamespaceObject* ns) {
  AMB_ASSERT(ns && ns->GetTable() == this);
  // A namespace leaves the table once when it dies: never list it twice.
  const UInt32 hash = HashKey(ns->GetKindBits(), ns->GetUri().GetHash());
  // The test is by address, not by Matches: another namespace of equal kind and URI does not keep
  // ns out.
  if (mEntries.GetWithHash(hash, [ns](NamespaceObject* entry) { return entry == ns; })) return true;
  return mEntries.AddWithHash(ns, hash);
}

// Computes the hash again from kind and URI, so neither may change while the namespace is listed.
// Setting kInterfaceAlias is harmless, as that bit lies outside kKindMask. The match is by
// address, so an equal namespace stays listed when this one dies.
void NamespaceTable::Remove(NamespaceObject* ns) {
  mEntries.RemoveWithHash(HashKey(ns->GetKindBits(), ns->GetUri().GetHash()),
                          [ns](NamespaceObject* entry) { return entry == ns; });
}

// NamespaceSet

NamespaceSet::NamespaceSet(CycleCollector* collector, Heap* heap, NamespaceObject* const* namespaces, UInt32 count)
    : GcObject(collector), mpNamespaces(nullptr), mCount(0) {
  // The second test keeps the byte size from wrapping: with 4-byte pointers, counts above
  // 0x3FFFFFFF are refused. An early return leaves a null array and count 0, which the loops below
  // handle as an empty set.
  if (count == 0 || UPInt(count) > UPInt(-1) / sizeof(NamespaceObject*)) return;
  mpNamespaces = static_cast<NamespaceObject**>(heap->Alloc(count * sizeof(NamespaceObject*), &kNamespaceInfo));
  if (!mpNamespaces) return;
  for (UInt32 i = 0; i < count; ++i) {
    mpNamespaces[i] = namespaces[i];
    // Null entries are kept in place, so the indexes match the caller's array; users of GetAt must
    // expect null.
    if (mpNamespaces[i]) mpNamespaces[i]->AddRef();
  }
  // Set only once the array is filled, so mCount never covers a slot without a valid pointer or
  // null.
  mCount = count;
}

NamespaceSet::~NamespaceSet() {
  for (UInt32 i = mCount; i-- > 0;) ReleaseField(&mpNamespaces[i]);
  Memory::Free(mpNamespaces);
}

void NamespaceSet::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  for (UInt32 i = 0; i < mCount; ++i) {
    // The visitor gets the address of the slot itself, not a copy of the pointer. Slots already
    // marked uncounted hold no reference to report and are skipped.
    if (mpNamespaces[i] && !IsUncounted(mpNamespaces[i]))
      visitor(collector, reinterpret_cast<GcObjectRoot**>(&mpNamespaces[i]));
  }
}

bool NamespaceSet::Contains(const NamespaceObject* ns) const {
  // Null belongs to no set. Null entries need no test in the loop, because Matches answers false
  // for them.
  if (!ns) return false;
  for (UInt32 i = 0; i < mCount; ++i) {
    if (ns->Matches(mpNamespaces[i])) return true;
  }
  return false;
}

// Multiname - construction

Multiname::Multiname(NamespaceObject* ns, const Value& name) : mFlags(0), mpNamespace(ns) {
  if (ns) ns->AddRef();
  // SetName releases or assigns over the old name, so mName must hold a valid value first.
  mName.InitUndefined();
  // If name is a QName, its namespace replaces ns, and the reference just added is dropped again.
  SetName(name);
}

Multiname::Multiname(NamespaceObject* ns, const ScriptString& name) : mFlags(0), mpNamespace(ns) {
  if (ns) ns->AddRef();
  // The name is stored first because NormalizeName works on mName in place: "@id" ends as "id"
  // with kAttribute set.
  mName.InitString(name);
  NormalizeName();
}

Multiname::Multiname(const Multiname& other) : mFlags(other.mFlags), mpNamespace(other.mpNamespace) {
  if (mpNamespace) mpNamespace->AddRef();
  mName.CopyConstruct(other.mName);
}

Multiname& Multiname::operator=(const Multiname& other) {
  // Without this test ReleaseNamespace would null the field that is read next: the namespace would
  // be lost and the added reference leaked.
  if (this == &other) return *this;
  if (other.mpNamespace) other.mpNamespace->AddRef();
  ReleaseNamespace();
  mpNamespace = other.mpNamespace;
  mFlags = other.mFlags;
  mName.Assign(other.mName);
  return *this;
}

Multiname::~Multiname() {
  mName.Release();
  ReleaseNamespace();
}

void Multiname::ReleaseNamespace() {
  // The field is cleared before the release, so whatever the release sets off sees no namespace
  // here. Calling this again is harmless.
  GcObject* old = mpNamespace;
  mpNamespace = nullptr;
  // The collector may hold the field uncounted (bit 0).
  ReleaseField(&old);
}

void Multiname::TakeNamespaceOperand(NamespaceObject* ns, Value* operand) {
  // The operand may hold the last reference to ns, so the new one is taken before the operand is
  // released.
  ns->AddRef();
  operand->Release();
  ReleaseNamespace();
  mpNamespace = ns;
}

void Multiname::SetNamespace(NamespaceObject* ns) {
  if (ns) ns->AddRef();
  ReleaseNamespace();
  mpNamespace = ns;
  // Clears the two low bits, which is kSingleNamespace; kAttribute and the run-time name bit stay.
  mFlags &= ~UInt32(kNamespaceMask);
}

void Multiname::SetNamespaceSet(NamespaceSet* set) {
  if (set) set->AddRef();
  ReleaseNamespace();
  mpNamespace = set;
  // Only the two low bits change: kAttribute | kRuntimeNamespace (9) becomes kAttribute |
  // kNamespaceSet (10).
  mFlags = (mFlags & ~UInt32(kNamespaceMask)) | kNamespaceSet;
}

// Multiname - names

void Multiname::SetName(const Value& v) {
  if (IsQNameValue(v)) {
    SetFromQName(v);
    return;
  }
  mName.Assign(v);
  NormalizeName();
}

void Multiname::SetFromQName(const Value& qname) {
  QNameObject* q = static_cast<QNameObject*>(GetScriptObject(qname));
  if (!q) return;
  // Both parts are taken before the old ones go: the QName may live in
  // what this multiname holds.
  Value name;
  name.InitString(q->LocalName);
  NamespaceObject* ns = q->pNamespace.Get();
  if (ns) ns->AddRef();
  mName.Release();
  // A plain Value assignment copies the bits without counting, so the reference held by the local
  // passes to mName. The local must not be released afterwards.
  mName = name;
  ReleaseNamespace();
  mpNamespace = ns;
  // A single namespace now: no set, nothing left to come at run time.
  mFlags &= ~UInt32(kNamespaceMask | kRuntimeName);
}

void Multiname::NormalizeName() {
  // Numbers, objects and Undefined stay as they are. The method can set kAttribute but never
  // clears it, so a multiname already flagged as an attribute stays one when its name has no "@".
  if (!mName.IsKind(ValueKind::String)) return;
  ScriptStringNode* node = mName.GetStringNode();
  if (node->Size == 0 || node->pData[0] != '@') return;
  // Just one "@" is removed: "@@x" becomes "@x", and "@" becomes the empty name, which IsAnyName
  // accepts.
  const ScriptString rest = ScriptString::Adopt(node->pManager->CreateNode(node->pData + 1, node->Size - 1));
  // When the shorter string cannot be made, the name keeps its "@" and the flag is not set, so
  // name and flag never disagree.
  if (!rest.IsValid()) return;
  mName.AssignString(rest);
  mFlags |= kAttribute;
}

bool Multiname::IsAnyName() const {
  const ValueKind kind = mName.GetKind();
  if (kind == ValueKind::Undefined) return true;
  if (IsObjectValueKind(kind)) return mName.GetObject() == nullptr;
  if (kind != ValueKind::String) return false;
  const ScriptStringNode* node = mName.GetStringNode();
  // "*" counts only as the whole name; "*a" is an ordinary name. "@*" has already been reduced to
  // "*" by NormalizeName and so means any attribute.
  return node->Size == 0 || (node->Size == 1 && node->pData[0] == '*');
}

bool Multiname::GetNameString(VirtualMachine* vm, ScriptString* out) const {
  // The usual name, an interned constant, without a conversion.
  if (mName.IsKind(ValueKind::String)) {
    // A String value without a node falls through to the general conversion below.
    if (ScriptStringNode* node = mName.GetStringNode()) {
      *out = ScriptString(node);
      return true;
    }
  }
  ScriptString text;
  if (!mName.ToString(vm, &text)) return false;
  *out = text;
  return true;
}

// Multiname - factories

void Multiname::AssignQualified(NamespaceObject* ns, const ScriptString& name) {
  ReleaseNamespace();
  mpNamespace = ns;
  // Cleared before NormalizeName, which may set kAttribute for the new name.
  mFlags = 0;
  mName.Release();
  mName.InitString(name);
  NormalizeName();
}

void Multiname::FromQualifiedName(Multiname* out, VirtualMachine* vm, const char* text, UPInt size) {
  if (!text) size = 0;
  SPInt found = -1;
  bool colon = false;
  // Searching from the end finds the last colon. Dots are tried only when there is no colon, so
  // those inside a package name never split a "::" name.
  for (UPInt i = size; i-- > 0;) {
    if (text[i] == ':') {
      found = SPInt(i);
      colon = true;
      break;
    }
  }
  if (!colon) {
    for (UPInt i = size; i-- > 0;) {
      if (text[i] == '.') {
        found = SPInt(i);
        break;
      }
    }
  }
  NamespaceObject* ns = nullptr;
  if (found > 0) {
    // With a colon, found is the second one of "::", so one more character is dropped. In "a.b::C"
    // found is 4, the package is the first 3 characters, "a.b", and the name starts at 5. In
    // "a.b.C" found is 3 and the package is again "a.b".
    const UPInt packageSize = colon ? UPInt(found) - 1 : UPInt(found);
    ns = vm->GetNamespace(NamespaceKind::Public, vm->Intern(text, packageSize));
  } else {
    ns = vm->GetPublicNamespace();
    // GetNamespace in the other branch returns a counted reference, but this one is borrowed.
    // AssignQualified takes over one reference, so it is added here.
    if (ns) ns->AddRef();
  }
  const UPInt nameStart = found >= 0 ? UPInt(found) + 1 : 0;
  const ScriptString name = vm->Intern(text + nameStart, size - nameStart);

  out->AssignQualified(ns, name);
}

void Multiname::FromAbc(Multiname* out, LoadedAbcFile* file, const AbcMultinameInfo& record) {
  const UInt32 flags = record.Kind & (kNamespaceMask | kRuntimeName | kAttribute);
  out->ReleaseNamespace();
  // Set before the name, since NormalizeName may add kAttribute to it.
  out->mFlags = flags;
  out->mName.Release();
  out->mName.InitUndefined();
  // A record of all zeros keeps the Undefined name, which stands for any name.
  if (record.Name != 0 || flags != 0 || record.Namespace != 0) {
    const ScriptString name = file->GetInternedString(record.Name);
    if (name.IsValid()) {
      out->mName.Release();
      out->mName.InitString(name);
      out->NormalizeName();
    }
  }
  switch (flags & kNamespaceMask) {
    case kNamespaceSet:
      if (NamespaceSet* set = file->GetNamespaceSet(record.Namespace)) {
        set->AddRef();
        out->mpNamespace = set;
      }
      break;
    case kSingleNamespace:
      // Index 0 leaves the namespace null, and ContainsNamespace then accepts every namespace.
      if (record.Namespace != 0) {
        if (NamespaceObject* ns = file->GetNamespace(record.Namespace)) {
          ns->AddRef();
          out->mpNamespace = ns;
        }
      }
      break;
    default:
      break;  // comes at run time
  }
}

void Multiname::FromTypeRecord(Multiname* out, VirtualMachine* vm, const NativeTypeRecord* record) {
  // GetNamespace returns a counted reference, which AssignQualified takes over without adding
  // another.
  NamespaceObject* ns = vm->GetNamespace(NamespaceKind::Public, vm->InternConst(record->Package));
  const ScriptString name = vm->InternConst(record->ClassName);
  out->AssignQualified(ns, name);
}

bool Multiname::FromValue(Multiname* out, VirtualMachine* vm, const Value& v) {
  // The flags of an earlier use must go first; an old kAttribute would otherwise stick to the new
  // name.
  out->mFlags = 0;
  out->ReleaseNamespace();
  switch (v.GetKind()) {
    case ValueKind::Int:
    case ValueKind::UInt:
    case ValueKind::Number:
      // The number is kept without conversion, so an index need not be parsed back from text.
      out->mName.Assign(v);
      break;
    case ValueKind::String:
      out->mName.Assign(v);
      out->NormalizeName();
      break;
    case ValueKind::Object:
    case ValueKind::Class:
    case ValueKind::Function:
    case ValueKind::ThunkFunction:
    case ValueKind::ThunkClosure:
    case ValueKind::VTableIndClosure: {
      // Null is sorted out before the QName test and the string conversion, both of which look at
      // the object.
      if (IsObjectValueKind(v.GetKind()) && !v.GetObject()) {
        out->mName.Assign(v);
        vm->ThrowTypeError(kError_NotImplemented);
        return false;
      }
      if (IsQNameValue(v)) {
        out->SetFromQName(v);
        // Returns before the default namespace is applied, so the QName's own namespace stands,
        // even when it is null.
        return true;
      }
      ScriptString text;
      if (!v.ToString(vm, &text)) {
        out->mName.Assign(v);
        return false;
      }
      out->mName.Release();
      out->mName.InitString(text);
      out->NormalizeName();
      break;
    }
    default:
      out->mName.Assign(v);
      vm->ThrowTypeError(kError_InvalidArgument);
      return false;
  }
  NamespaceObject* ns = DefaultOrPublicNamespace(vm);
  if (ns) ns->AddRef();
  // The field has been null since the release at the top, so nothing is overwritten uncounted.
  out->mpNamespace = ns;
  return true;
}

void Multiname::InitPublicEmpty(Multiname* out, VirtualMachine* vm) {
  NamespaceObject* ns = DefaultOrPublicNamespace(vm);
  if (ns) ns->AddRef();
  out->AssignQualified(ns, vm->GetEmptyString());
}

// Multiname - run-time parts

namespace {

// The run-time namespace operand: a Namespace object, else the error
// that the operand's kind raises.
NamespaceObject* CheckNamespaceOperand(VirtualMachine* vm, const Value& v) {
  if (!CheckNotNullOrUndefined(vm, v)) return nullptr;
  if (!v.IsKind(ValueKind::Namespace)) {
    vm->ThrowTypeError(kError_CoercionFailed);
    return nullptr;
  }
  NamespaceObject* ns = static_cast<NamespaceObject*>(v.GetObject());
  // Covers a value of Namespace kind that holds no object, so a null result always comes with an
  // exception thrown. A non-null result is borrowed from the operand.
  if (!ns) vm->ThrowTypeError(kError_NullPointer);
  return ns;
}

}  // namespace

bool Multiname::PopRuntimeName(VirtualMachine* vm, Value** stackTop) {
  (void)vm;
  Value* top = *stackTop;
  *stackTop = top - 1;
  if (IsQNameValue(*top)) {
    SetFromQName(*top);
    // SetFromQName took its own references to the parts, so the operand's reference is dropped.
    top->Release();
    return true;
  }
  mName.Release();
  // Moves the operand: its reference passes to mName, and the stack slot, now above the top, must
  // not be released.
  mName = *top;
  NormalizeName();
  return true;
}

bool Multiname::PopRuntimeParts(VirtualMachine* vm, Value** stackTop) {
  // Matches whole flag values, not single bits. Taking operands does not clear the
  // kRuntimeNamespace bit, so a second call would take operands again.
  switch (mFlags) {
    case kRuntimeNamespace:
    case kRuntimeNamespace | kAttribute: {
      Value* top = *stackTop;
      NamespaceObject* ns = CheckNamespaceOperand(vm, *top);
      if (!ns) return false;
      TakeNamespaceOperand(ns, top);
      *stackTop = top - 1;
      return true;
    }
    case kRuntimeNamespace | kRuntimeName:
    case kRuntimeNamespace | kRuntimeName | kAttribute: {
      // Both operands are checked before either is taken.
      Value* nsOperand = *stackTop - 1;
      // The namespace lies below the name: with the name in slot 7 it is in slot 6, and the top
      // ends at slot 5. If this check fails, both operands stay on the stack.
      NamespaceObject* ns = CheckNamespaceOperand(vm, *nsOperand);
      if (!ns) return false;
      // A QName operand sets its own namespace here, but the explicit namespace operand replaces
      // it on the next line. ns stays valid meanwhile, because its slot still holds a reference.
      PopRuntimeName(vm, stackTop);
      TakeNamespaceOperand(ns, nsOperand);
      *stackTop = nsOperand - 1;
      return true;
    }
    case kNamespaceSet | kRuntimeName:
    case kNamespaceSet | kRuntimeName | kAttribute:
      // A plain name keeps the namespace set; a QName replaces the set by its single namespace.
      return PopRuntimeName(vm, stackTop);
    case kChainedTypeName:
      if (HostLog* log = vm->GetHostLog()) log->Output(HostLog::kType_Notice, "Reading chained multiname in itself.");
      return false;
    default:
      return true;
  }
}

// The cases must stay the same as those PopRuntimeParts acts on, or a caller relying on this
// answer would skip operands that are on the stack.
bool Multiname::HasRuntimeParts() const {
  switch (mFlags) {
    case kRuntimeNamespace:
    case kRuntimeNamespace | kAttribute:
    case kRuntimeNamespace | kRuntimeName:
    case kRuntimeNamespace | kRuntimeName | kAttribute:
    case kNamespaceSet | kRuntimeName:
    case kNamespaceSet | kRuntimeName | kAttribute:
    case kChainedTypeName:
      return true;
    default:
      return false;
  }
}

// Free functions

ScriptString MakeQualifiedName(const NamespaceObject* ns, const ScriptString& name, bool dotted) {
  // With URI "flash.net" and name "Socket" the result is "flash.net.Socket" when dotted, else
  // "flash.net::Socket".
  if (!ns || ns->GetUri().IsEmpty()) return name;
  ScriptString prefix = ScriptString::ConcatCString(ns->GetUri(), dotted ? "." : "::");
  if (!prefix.IsValid()) return ScriptString();
  return ScriptString::Concat(prefix, name);
}

bool CheckNotNullOrUndefined(VirtualMachine* vm, const Value& v) {
  if (v.IsUndefined()) {
    vm->ThrowTypeError(kError_UndefinedTerm);
    return false;
  }
  if (v.IsNull()) {
    vm->ThrowTypeError(kError_NullPointer);
    return false;
  }
  return true;
}

// VirtualMachine - namespaces

NamespaceObject* VirtualMachine::GetNamespace(NamespaceKind kind, const ScriptString& uri) {
  if (!uri.IsValid()) return nullptr;
  // The VM's own public namespace is not in the table, so it is answered before the lookup;
  // otherwise the table would create a second one. Until it exists, the request goes to the table.
  if (kind == NamespaceKind::Public && uri.IsEmpty() && mpPublicNamespace) {
    mpPublicNamespace->AddRef();
    return mpPublicNamespace;
  }
  if (!mpNamespaceTable) return nullptr;
  return mpNamespaceTable->Intern(this, kind, uri, Value::GetUndefinedConst());
}

NamespaceObject* VirtualMachine::GetNamespaceFromText(NamespaceKind kind, const char* uri) {
  // Interned because the table compares URIs by node; null text counts as the empty URI.
  return GetNamespace(kind, Intern(uri ? uri : ""));
}

NamespaceObject* VirtualMachine::MakeNamespace(NamespaceKind kind, const ScriptString& uri, const Value& prefix) {
  if (!uri.IsValid()) return nullptr;
  // Without the Namespace traits the VM's own heap serves instead.
  InstanceTraits* traits = GetCoreInstanceTraits(kCore_Namespace);
  Heap* heap = traits ? traits->GetHeap() : mpHeap;
  // The null table keeps the object private: each call makes a new one, and its prefix can be
  // changed without touching a shared namespace. It still matches others of the same kind and URI.
  return new (heap, &kNamespaceInfo) NamespaceObject(this, kind, uri, nullptr, prefix);
}

// Unlike GetNamespace, this creates nothing and the result is borrowed. An unknown URI gives the
// public namespace, so the caller cannot tell it from a request for the public one.
NamespaceObject* VirtualMachine::NamespaceFromUri(NamespaceKind kind, const ScriptString& uri) {
  if (kind == NamespaceKind::Public && uri.IsEmpty()) return mpPublicNamespace;
  NamespaceObject* ns = mpNamespaceTable ? mpNamespaceTable->Find(kind, uri) : nullptr;
  return ns ? ns : mpPublicNamespace;
}

}  // namespace AS3
}  // namespace Ambrel
