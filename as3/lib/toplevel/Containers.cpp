// Containers - the library's hash tables keyed by 32-bit indices, string
// nodes and Values, and the object result holder.
#include "as3/lib/toplevel/Containers.h"

#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

namespace {

// The place of an entry found in set: entries lie one after the other,
// so the distance from the first entry's element tells the place.
template <typename Set, typename C>
SPInt PlaceOf(const Set& set, const C* found) {
  // found must point at the element inside an entry of this set, which is why the distance is
  // taken from the first entry's Value and not from the entry itself. With 24-byte entries, a
  // distance of 72 bytes is place 3; -1 means absent.
  if (!found) return -1;
  const auto* first = set.GetEntryAt(0);
  const char* base = reinterpret_cast<const char*>(&first->Value);
  return SPInt((reinterpret_cast<const char*>(found) - base) / SPInt(sizeof(*first)));
}

}  // namespace

// IndexValueHash

IndexValueHash::Node* IndexValueHash::FindNode(UInt32 key) const {
  // The cast is there because lookup goes through a table made non-const; FindNode itself changes
  // nothing.
  return const_cast<Table&>(mTable).GetWithHash(FixedSizeHash<UInt32>()(key),
                                                [key](const Node& n) { return n.First == key; });
}

bool IndexValueHash::Get(UInt32 key, Value* out) const {
  const Node* n = FindNode(key);
  if (!n) return false;
  out->Assign(n->Second);
  return true;
}

Value* IndexValueHash::GetValue(UInt32 key) {
  Node* n = FindNode(key);
  // Points into the table, whose entries lie side by side, so do not keep it across an Add, which
  // may move them.
  return n ? &n->Second : nullptr;
}

bool IndexValueHash::Set(UInt32 key, const Value& v) {
  // Replaces the value in place when the key exists. Add does no lookup of its own, so use Set
  // whenever the key may already be present.
  if (Node* n = FindNode(key)) {
    n->Second.Assign(v);
    return true;
  }
  return Add(key, v);
}

bool IndexValueHash::Add(UInt32 key, const Value& v) {
  return mTable.AddWithHash(Node{key, CountedValue(v)}, FixedSizeHash<UInt32>()(key));
}

bool IndexValueHash::Remove(UInt32 key) {
  return mTable.RemoveWithHash(FixedSizeHash<UInt32>()(key), [key](const Node& n) { return n.First == key; });
}

SPInt IndexValueHash::Find(UInt32 key) const { return PlaceOf(mTable, FindNode(key)); }

bool IndexValueHash::Assign(const IndexValueHash& other) {
  // Without this test, the Clear below would empty the source as well.
  if (this == &other) return true;
  mTable.Clear();
  const UPInt count = other.GetSize();
  if (count == 0) return true;
  // Makes room for a quarter more than the count before copying, so 100 entries ask for 125.
  if (!mTable.SetCapacity(count * 5 / 4)) return false;
  bool ok = true;
  // After the first failed add, ok stays false and the remaining entries are skipped, so a false
  // result can leave a partial copy.
  other.mTable.ForEach([&](const Node& n) { ok = ok && mTable.AddWithHash(n, FixedSizeHash<UInt32>()(n.First)); });
  return ok;
}

void IndexValueHash::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  for (auto it = mTable.begin(); it != mTable.end(); ++it) {
    Value& v = it->Second;
    // Relies on the order of ValueKind: kinds below Namespace are taken to hold nothing to visit.
    // Weak values are skipped too.
    if (UInt32(v.GetKind()) >= UInt32(ValueKind::Namespace) && !v.IsWeak()) v.ForEachChild(collector, visitor);
  }
}

// StringNodeSet

SPInt StringNodeSet::Find(const ScriptStringNode* node) const {
  // Matches by node address, not by comparing characters, so two nodes with equal text are
  // different members.
  const ScriptString* found = const_cast<Table&>(mTable).GetWithHash(
      HashOf(node), [node](const ScriptString& s) { return s.GetNode() == node; });
  return PlaceOf(mTable, found);
}

bool StringNodeSet::Set(ScriptStringNode* node) { return Contains(node) || Add(node); }

bool StringNodeSet::Add(ScriptStringNode* node) {
  if (!node) return false;
  return mTable.AddWithHash(ScriptString(node), HashOf(node));
}

bool StringNodeSet::Remove(const ScriptStringNode* node) {
  return mTable.RemoveWithHash(HashOf(node), [node](const ScriptString& s) { return s.GetNode() == node; });
}

// ValueHashSet

SPInt ValueHashSet::Find(const Value& v) const {
  const CountedValue* found = const_cast<Table&>(mTable).GetWithHash(
      Value::Hash(v), [&v](const CountedValue& e) { return Value::StrictEquals(e, v); });
  return PlaceOf(mTable, found);
}

bool ValueHashSet::Contains(const Value& v) const { return Find(v) >= 0; }

bool ValueHashSet::Set(const Value& v) { return Contains(v) || Add(v); }

bool ValueHashSet::Add(const Value& v) { return mTable.AddWithHash(CountedValue(v), Value::Hash(v)); }

bool ValueHashSet::Remove(const Value& v) {
  return mTable.RemoveWithHash(Value::Hash(v), [&v](const CountedValue& e) { return Value::StrictEquals(e, v); });
}

void ValueHashSet::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  for (auto it = mTable.begin(); it != mTable.end(); ++it) {
    Value& v = *it;
    if (UInt32(v.GetKind()) >= UInt32(ValueKind::Namespace) && !v.IsWeak()) v.ForEachChild(collector, visitor);
  }
}

// ObjectResultHolder

ObjectResultHolder::~ObjectResultHolder() {
  // The result is written when the holder goes out of scope, so the VM and the result must outlive
  // it. With an exception pending the result is left as it was.
  if (mpVM->IsExceptionPending()) return;
  GcObject* object = mObject.Get();
  mpResult->AssignObject(object);
}

}  // namespace AS3
}  // namespace Ambrel
