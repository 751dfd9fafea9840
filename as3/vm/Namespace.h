// Namespaces and multinames. A namespace is a kind and an interned URI;
// two namespaces match when both are equal, whatever their prefixes and
// whether or not they are one object. A multiname names a property by a
// name Value and a namespace, a namespace set, or parts that come from
// the operand stack at run time. Main thread only.
#ifndef AMBREL_AS3_VM_NAMESPACE_H
#define AMBREL_AS3_VM_NAMESPACE_H

#include "as3/vm/Value.h"
#include "as3/vm/VmContainers.h"
#include "kernel/RefCount.h"
#include "kernel/ScriptString.h"

namespace Ambrel {
namespace AS3 {

class NamespaceTable;
class VirtualMachine;
class LoadedAbcFile;
struct AbcMultinameInfo;
struct NativeTypeRecord;

enum class NamespaceKind : UInt32 {
  Public = 0,
  Protected = 1,
  StaticProtected = 2,
  Private = 3,
  Explicit = 4,
  PackageInternal = 5,
};

// "public", "protected", ... ; "Invalid Namespace type" for any other
// 4-bit kind (read as signed).
const char* NamespaceKindText(UInt32 kindBits);

// An instance of the script class Namespace.
class NamespaceObject : public GcObject {
 public:
  enum : UInt32 {
    kKindMask = 0x0F,
    // Set on the namespace of an interface member once a class answers
    // that member under the interface's name.
    kInterfaceAlias = 0x10,
  };

  // table: the interning table that holds this namespace (kernel-counted;
  // null for the VM's own four and for namespaces made outside it).
  NamespaceObject(VirtualMachine* vm, NamespaceKind kind, const ScriptString& uri, NamespaceTable* table,
                  const Value& prefix);
  // Leaves the table first when it is the table's entry.
  ~NamespaceObject() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  NamespaceKind GetKind() const { return NamespaceKind(mKindWord & kKindMask); }
  UInt32 GetKindBits() const { return mKindWord & kKindMask; }
  bool HasInterfaceAlias() const { return (mKindWord & kInterfaceAlias) != 0; }
  void SetInterfaceAlias() { mKindWord |= kInterfaceAlias; }
  VirtualMachine* GetVM() const { return mpVM; }
  const ScriptString& GetUri() const { return mUri; }
  ScriptStringNode* GetUriNode() const { return mUri.GetNode(); }
  const Value& GetPrefix() const { return mPrefix; }
  // Only for namespaces no table or other owner shares (the private
  // copies that XML nodes hold).
  void SetPrefix(const Value& prefix) { mPrefix.Assign(prefix); }
  NamespaceTable* GetTable() const { return mpTable.Get(); }

  // Same kind and the same interned URI.
  bool Matches(const NamespaceObject* other) const {
    return other && other->GetKindBits() == GetKindBits() && other->mUri.GetNode() == mUri.GetNode();
  }

 private:
  friend class NamespaceTable;

  UInt32 mKindWord;
  VirtualMachine* mpVM;
  ScriptString mUri;
  Ptr<NamespaceTable> mpTable;
  CountedValue mPrefix;
};

// The namespaces interned by (kind, URI). Entries are not counted: a
// namespace leaves the table when it dies, so the table never keeps one
// alive. Allocations go to the heap given at construction.
class NamespaceTable : public RefCounted {
 public:
  explicit NamespaceTable(Heap* heap) : mpHeap(heap) {}
  ~NamespaceTable() override;

  // A namespace of that kind and URI with a new reference for the caller:
  // the interned one, else a new one (prefix given) entered here; null
  // when out of memory.
  NamespaceObject* Intern(VirtualMachine* vm, NamespaceKind kind, const ScriptString& uri, const Value& prefix);
  // Borrowed; null when absent.
  NamespaceObject* Find(NamespaceKind kind, const ScriptString& uri) const;
  // Lists ns, made over this table, as the newest of its (kind, URI);
  // already listed stays listed once. false when out of memory.
  bool Enter(NamespaceObject* ns);
  UPInt GetCount() const { return mEntries.GetSize(); }

  // ((URI hash << 2) & 0x3FFFFFC) ^ kind as a signed 4-bit number.
  static UInt32 HashKey(UInt32 kindBits, UInt32 uriHash);

 private:
  friend class NamespaceObject;
  struct EntryHash {
    UPInt operator()(const NamespaceObject* ns) const { return HashKey(ns->GetKindBits(), ns->GetUri().GetHash()); }
  };
  struct EntryEqual {
    bool operator()(const NamespaceObject* a, const NamespaceObject* b) const { return a->Matches(b); }
  };
  void Remove(NamespaceObject* ns);

  Heap* mpHeap;
  VmHashSet<NamespaceObject*, EntryHash, EntryEqual> mEntries;
};

// A namespace set of an ABC constant pool.
class NamespaceSet : public GcObject {
 public:
  // Takes a reference to each of the count namespaces; an empty set when
  // the array cannot be allocated.
  NamespaceSet(CycleCollector* collector, Heap* heap, NamespaceObject* const* namespaces, UInt32 count);
  ~NamespaceSet() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  UInt32 GetCount() const { return mCount; }
  NamespaceObject* GetAt(UInt32 i) const { return mpNamespaces[i]; }
  bool Contains(const NamespaceObject* ns) const;

 private:
  NamespaceObject** mpNamespaces;
  UInt32 mCount;
};

// The name of a property.
class Multiname {
 public:
  enum : UInt32 {
    kSingleNamespace = 0,
    kRuntimeNamespace = 1,
    kNamespaceSet = 2,
    kNamespaceMask = 3,
    kRuntimeName = 4,
    kAttribute = 8,
    kChainedTypeName = 16,  // a type name whose parameter was not resolved
  };

  // Any name in any namespace.
  Multiname() : mFlags(0), mpNamespace(nullptr) { mName.InitUndefined(); }
  // Flags 0; the namespace gets a reference (may be null); SetName (name).
  Multiname(NamespaceObject* ns, const Value& name);
  // An interned name string.
  Multiname(NamespaceObject* ns, const ScriptString& name);
  Multiname(const Multiname& other);
  Multiname& operator=(const Multiname& other);
  ~Multiname();

  UInt32 GetFlags() const { return mFlags; }
  void SetFlags(UInt32 flags) { mFlags = flags; }
  bool IsAttribute() const { return (mFlags & kAttribute) != 0; }
  bool HasNamespaceSet() const { return (mFlags & kNamespaceMask) == kNamespaceSet; }
  // The namespace field unchanged: a namespace, a namespace set or null.
  GcObject* GetNamespace() const { return mpNamespace; }
  // The single namespace; null for a set or any namespace.
  NamespaceObject* GetSingleNamespace() const {
    return HasNamespaceSet() ? nullptr : static_cast<NamespaceObject*>(mpNamespace);
  }
  NamespaceSet* GetNamespaceSet() const {
    return HasNamespaceSet() ? static_cast<NamespaceSet*>(mpNamespace) : nullptr;
  }
  // Replaces the namespace (a reference added) and sets the low flag bits
  // to a single namespace.
  void SetNamespace(NamespaceObject* ns);
  // Replaces the namespace by a set (a reference added); low flag bits 2.
  void SetNamespaceSet(NamespaceSet* set);
  const Value& GetName() const { return mName; }

  // A QName object gives its local name and namespace; any other value is
  // copied and normalised.
  void SetName(const Value& v);
  // From a QName Value: its local name (not normalised) and namespace;
  // the run-time namespace and name flags are cleared.
  void SetFromQName(const Value& qname);
  // "@x" becomes the attribute name x ("@" alone the empty name).
  void NormalizeName();

  // A namespace set: any member matches; else the single namespace does.
  // Without any namespace: true.
  bool ContainsNamespace(const NamespaceObject* ns) const {
    if (HasNamespaceSet()) return mpNamespace && static_cast<const NamespaceSet*>(mpNamespace)->Contains(ns);
    const NamespaceObject* own = static_cast<const NamespaceObject*>(mpNamespace);
    return own ? own->Matches(ns) : true;
  }
  // The name is Undefined, a null object, "" or "*".
  bool IsAnyName() const;

  // The qualified text split at its last ":" (dropping one more
  // character) or else its last "."; no separator, or one in the first
  // position, gives the public namespace.
  static void FromQualifiedName(Multiname* out, VirtualMachine* vm, const char* text, UPInt size);
  // The record's package as a public namespace and its class name.
  static void FromTypeRecord(Multiname* out, VirtualMachine* vm, const NativeTypeRecord* record);
  // Numbers stay numbers, strings are normalised, a QName gives its parts,
  // another object its string (an exception of that conversion stays pending
  // and the value is kept as the name). The namespace is the default XML
  // namespace, else the public one. Null throws TypeError
  // kError_NotImplemented; Undefined, Boolean, Namespace and the internal kinds
  // TypeError kError_InvalidArgument. false when an exception is pending.
  static bool FromValue(Multiname* out, VirtualMachine* vm, const Value& v);
  // The empty name in the default XML namespace, else the public one.
  static void InitPublicEmpty(Multiname* out, VirtualMachine* vm);
  // An ABC multiname of file: its flags, its name (interned, normalised;
  // Undefined for the record of all zeros) and its namespace, namespace
  // set or none (run-time namespaces, and namespace index 0).
  static void FromAbc(Multiname* out, LoadedAbcFile* file, const AbcMultinameInfo& record);

  // Run-time parts from the operand stack (top = *stackTop). A run-time
  // namespace operand must be a Namespace: Undefined throws TypeError
  // kError_UndefinedTerm, null kError_NullPointer, any other kind
  // kError_CoercionFailed. false when an exception is pending; the operand is
  // left on the stack then.
  bool PopRuntimeName(VirtualMachine* vm, Value** stackTop);
  bool PopRuntimeParts(VirtualMachine* vm, Value** stackTop);
  // PopRuntimeParts has work to do (operands to take, or a chained type
  // name to refuse): the multiname is not complete by itself.
  bool HasRuntimeParts() const;

  // Array indices of the name. Strict (indexed storage): a String by
  // ParseArrayIndex, a number by ToInt32. Lenient (arrays, vectors): a
  // non-negative Int, any UInt, an integral Number up to 4294967295, a
  // String by the ParseDecimalNumber rule up to 4294967295.
  bool ToArrayIndex(UInt32* out) const;
  bool GetArrayIndex(UInt32* out) const;

  // name value ToString; false (and *out unchanged) when that throws.
  bool GetNameString(VirtualMachine* vm, ScriptString* out) const;

 private:
  void ReleaseNamespace();
  // The namespace of a run-time operand, which is released.
  void TakeNamespaceOperand(NamespaceObject* ns, Value* operand);
  // A single namespace (its reference taken over) and a name; no flags.
  void AssignQualified(NamespaceObject* ns, const ScriptString& name);

  UInt32 mFlags;
  GcObject* mpNamespace;  // counted
  Value mName;            // counted
};

// "uri.name" (dotted) or "uri::name"; the name alone when the URI is
// empty. Null (invalid handle) when out of memory.
ScriptString MakeQualifiedName(const NamespaceObject* ns, const ScriptString& name, bool dotted);

// Undefined throws TypeError kError_UndefinedTerm, a null object TypeError
// kError_NullPointer; false then.
bool CheckNotNullOrUndefined(VirtualMachine* vm, const Value& v);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_NAMESPACE_H
