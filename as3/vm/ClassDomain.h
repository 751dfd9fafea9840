// Class domains: registries of classes by (name, namespace), in a tree.
// A lookup asks the parent first, so a child never hides a class of one
// of its ancestors. Entries do not count their class traits (their loaded
// file or the global object does); a domain counts its children, not its
// parent. Main thread only.
#ifndef AMBREL_AS3_VM_CLASSDOMAIN_H
#define AMBREL_AS3_VM_CLASSDOMAIN_H

#include "as3/vm/Namespace.h"

namespace Ambrel {
namespace AS3 {

class TypeTraits;

struct ClassNameKey {
  ScriptString Name;
  GcRef<NamespaceObject> pNamespace;
};

class ClassDomain : public GcObject {
 public:
  struct Entry {
    ClassNameKey Key;
    TypeTraits* pTraits;  // class-side traits, not counted
    // An older entry of the same key, found again when this one goes.
    Entry* pOlder;
  };

  // A new domain with one count for the caller, attached to parent when
  // given; null when out of memory.
  static ClassDomain* Create(ClassDomain* parent, VirtualMachine* vm);
  ~ClassDomain() override;
  // Each child's own visit, in order; the domain reports no references.
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  ClassDomain* GetParent() const { return mpParent; }
  UPInt GetChildCount() const { return mChildren.GetSize(); }
  ClassDomain* GetChild(UPInt i) const { return mChildren[i].Get(); }
  bool AddChild(ClassDomain* child);
  // Removes the first match in the subtree (depth first) from its
  // parent's children; the removed domain keeps its parent pointer.
  bool RemoveDescendant(ClassDomain* domain);

  // Parents first; a namespace set tries its namespaces in order within
  // each domain.
  TypeTraits* FindClass(const Multiname& name) const;
  // Parents first, one key.
  const Entry* FindClassEntry(const ScriptString& name, const NamespaceObject* ns) const;
  TypeTraits* FindClassByNameOrNull(const ScriptString& name, const NamespaceObject* ns) const;
  // This domain's own table only.
  const Entry* FindOwnEntry(const ScriptString& name, const NamespaceObject* ns) const;
  // An entry under a present key goes before the older one.
  bool AddClass(const ScriptString& name, NamespaceObject* ns, TypeTraits* traits);
  // The newest entry of the key; nothing when absent.
  void RemoveClass(const ScriptString& name, const NamespaceObject* ns);
  // The first entry in table order whose value is traits.
  void RemoveClassTraits(const TypeTraits* traits);
  UPInt GetClassCount() const;

  // (name hash) ^ (kind as signed 4 bits) ^ (URI hash << 2).
  static UInt32 HashKey(const ScriptString& name, const NamespaceObject* ns);

 private:
  ClassDomain(VirtualMachine* vm);
  void RemoveEntry(Entry* e);

  struct EntryHash {
    UPInt operator()(const Entry* e) const { return HashKey(e->Key.Name, e->Key.pNamespace.Get()); }
  };
  struct EntryEqual {
    bool operator()(const Entry* a, const Entry* b) const;
  };

  VirtualMachine* mpVM;
  ClassDomain* mpParent = nullptr;
  // The newest entry of each key; older ones chain from it.
  VmHashSet<Entry*, EntryHash, EntryEqual> mTable;
  VmArray<GcRef<ClassDomain>> mChildren;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_CLASSDOMAIN_H
