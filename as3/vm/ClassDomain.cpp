// ClassDomain - the registry of classes by (name, namespace) and the
// domain tree.
//
// Domain chains and subtrees can be as deep as scripts make them (an
// ApplicationDomain per level), so no walk here recurses: lookups climb
// the parent pointers, and destruction flattens the subtree it frees.
#include "as3/vm/ClassDomain.h"

#include <utility>

#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

namespace {

bool KeyMatches(const ClassNameKey& key, const ScriptString& name, const NamespaceObject* ns) {
  if (key.Name.GetNode() != name.GetNode()) return false;
  const NamespaceObject* own = key.pNamespace.Get();
  if (!own || !ns) return own == ns;
  return own->Matches(ns);
}

}  // namespace

// ClassDomain - life

ClassDomain::ClassDomain(VirtualMachine* vm) : GcObject(vm->GetCollector()), mpVM(vm) {}

ClassDomain* ClassDomain::Create(ClassDomain* parent, VirtualMachine* vm) {
  ClassDomain* domain = new (vm->GetHeap()) ClassDomain(vm);
  if (!domain) return nullptr;
  if (parent && !parent->AddChild(domain)) {
    domain->Release();
    return nullptr;
  }
  return domain;
}

ClassDomain::~ClassDomain() {
  // Children go from the last to the first. A child that dies with this
  // domain hands its own children over first, so that its destructor has
  // none to release; a child that lives on loses its parent.
  while (!mChildren.IsEmpty()) {
    GcRef<ClassDomain> child = std::move(mChildren.Back());
    mChildren.RemoveAt(mChildren.GetSize() - 1);
    ClassDomain* c = child.Get();
    if (!c) continue;
    if (c->mpParent == this) c->mpParent = nullptr;
    if (c->GetRefCount() != 1) continue;
    while (!c->mChildren.IsEmpty()) {
      ClassDomain* grandchild = c->mChildren.Back().Get();
      // Out of memory: c's destructor releases the rest itself.
      if (!mChildren.PushBack(std::move(c->mChildren.Back()))) break;
      c->mChildren.RemoveAt(c->mChildren.GetSize() - 1);
      if (grandchild && grandchild->mpParent == c) grandchild->mpParent = nullptr;
    }
  }
  mChildren.Clear();
  mTable.ForEach([this](Entry* head) {
    for (Entry* e = head; e;) {
      Entry* older = e->pOlder;
      RemoveEntry(e);
      e = older;
    }
  });
  mTable.Clear();
}

void ClassDomain::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  // A domain reports no references, and neither do its children, so the
  // visit of the whole subtree reports nothing: the walk is skipped.
  (void)collector;
  (void)visitor;
}

// ClassDomain - the tree

bool ClassDomain::AddChild(ClassDomain* child) {
  if (!child || !mChildren.PushBack(GcRef<ClassDomain>(child))) return false;
  child->mpParent = this;
  return true;
}

bool ClassDomain::RemoveDescendant(ClassDomain* domain) {
  if (!domain || domain == this) return false;
  // domain is in this subtree when this domain is one of its ancestors.
  ClassDomain* parent = domain->mpParent;
  ClassDomain* up = parent;
  while (up && up != this) up = up->mpParent;
  if (!up) return false;
  for (UPInt i = 0; i < parent->mChildren.GetSize(); ++i) {
    if (parent->mChildren[i].Get() == domain) {
      // The array's reference goes; the domain keeps its parent pointer.
      parent->mChildren.RemoveAt(i);
      return true;
    }
  }
  return false;
}

// ClassDomain - lookup

UInt32 ClassDomain::HashKey(const ScriptString& name, const NamespaceObject* ns) {
  if (!ns) return NameNamespaceHash(name.GetHash(), 0, 0);
  return NameNamespaceHash(name.GetHash(), ns->GetKindBits(), ns->GetUri().GetHash());
}

bool ClassDomain::EntryEqual::operator()(const Entry* a, const Entry* b) const {
  return KeyMatches(a->Key, b->Key.Name, b->Key.pNamespace.Get());
}

const ClassDomain::Entry* ClassDomain::FindOwnEntry(const ScriptString& name, const NamespaceObject* ns) const {
  Entry* const* found = const_cast<ClassDomain*>(this)->mTable.GetWithHash(
      HashKey(name, ns), [&](Entry* e) { return KeyMatches(e->Key, name, ns); });
  return found ? *found : nullptr;
}

const ClassDomain::Entry* ClassDomain::FindClassEntry(const ScriptString& name, const NamespaceObject* ns) const {
  // The root-most domain that knows the key wins: climb to the root and
  // keep the last hit.
  const Entry* result = nullptr;
  for (const ClassDomain* d = this; d; d = d->mpParent) {
    if (const Entry* e = d->FindOwnEntry(name, ns)) result = e;
  }
  return result;
}

TypeTraits* ClassDomain::FindClassByNameOrNull(const ScriptString& name, const NamespaceObject* ns) const {
  const Entry* e = FindClassEntry(name, ns);
  return e ? e->pTraits : nullptr;
}

TypeTraits* ClassDomain::FindClass(const Multiname& name) const {
  const Value& nameValue = name.GetName();
  if (!nameValue.IsKind(ValueKind::String)) return nullptr;
  const ScriptString text(nameValue.GetStringNode());
  const NamespaceSet* set = name.GetNamespaceSet();
  const NamespaceObject* single = name.GetSingleNamespace();
  if (!set && !single) return nullptr;
  // Domains first, root-most winning; within a domain the set's order.
  TypeTraits* result = nullptr;
  for (const ClassDomain* d = this; d; d = d->mpParent) {
    if (!set) {
      if (const Entry* e = d->FindOwnEntry(text, single)) result = e->pTraits;
      continue;
    }
    for (UInt32 i = 0; i < set->GetCount(); ++i) {
      if (const Entry* e = d->FindOwnEntry(text, set->GetAt(i))) {
        result = e->pTraits;
        break;
      }
    }
  }
  return result;
}

// ClassDomain - registration

bool ClassDomain::AddClass(const ScriptString& name, NamespaceObject* ns, TypeTraits* traits) {
  if (!name.IsValid() || !ns) return false;
  void* memory = mpVM->GetHeap()->AllocAligned(sizeof(Entry), alignof(Entry));
  if (!memory) return false;
  Entry* e = ::new (memory) Entry{ClassNameKey{name, GcRef<NamespaceObject>(ns)}, traits, nullptr};
  const UInt32 hash = HashKey(name, ns);
  Entry** present = mTable.GetWithHash(hash, [&](Entry* x) { return KeyMatches(x->Key, name, ns); });
  if (present) {
    // The newer entry heads the key's chain.
    e->pOlder = *present;
    *present = e;
    return true;
  }
  if (!mTable.AddWithHash(e, hash)) {
    RemoveEntry(e);
    return false;
  }
  return true;
}

void ClassDomain::RemoveEntry(Entry* e) {
  e->~Entry();
  Memory::Free(e);
}

void ClassDomain::RemoveClass(const ScriptString& name, const NamespaceObject* ns) {
  const UInt32 hash = HashKey(name, ns);
  Entry** present = mTable.GetWithHash(hash, [&](Entry* x) { return KeyMatches(x->Key, name, ns); });
  if (!present) return;
  Entry* newest = *present;
  if (newest->pOlder) {
    *present = newest->pOlder;
  } else {
    mTable.RemoveWithHash(hash, [newest](Entry* x) { return x == newest; });
  }
  RemoveEntry(newest);
}

void ClassDomain::RemoveClassTraits(const TypeTraits* traits) {
  for (auto it = mTable.begin(); !it.IsEnd(); ++it) {
    Entry** slot = &*it;
    // Newest to oldest within the key.
    for (Entry** link = slot; *link; link = &(*link)->pOlder) {
      Entry* e = *link;
      if (e->pTraits != traits) continue;
      if (link == slot && !e->pOlder) {
        it.Remove();
      } else {
        *link = e->pOlder;
      }
      RemoveEntry(e);
      return;
    }
  }
}

UPInt ClassDomain::GetClassCount() const {
  UPInt count = 0;
  mTable.ForEach([&](Entry* head) {
    for (const Entry* e = head; e; e = e->pOlder) ++count;
  });
  return count;
}

}  // namespace AS3
}  // namespace Ambrel
