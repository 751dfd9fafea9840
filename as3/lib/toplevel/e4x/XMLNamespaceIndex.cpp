// XMLNamespaceIndex - bindings of keys to namespaces in a log, with a
// hash table over them once the log is long.
#include "as3/lib/toplevel/e4x/XMLNamespaceIndex.h"

namespace Ambrel {
namespace AS3 {

XMLNamespaceIndex::XMLNamespaceIndex(Heap* heap) {
  mBindings.GetSet().GetHeapPolicy().mpHeap = heap;
  mLog.GetHeapPolicy().mpHeap = heap;
}

const XMLNamespaceIndex::Binding* XMLNamespaceIndex::Find(const Key& key) const {
  if (mHashed) return mBindings.Get(key);
  for (UPInt i = mLog.GetSize(); i > 0; --i)
    if (KeyEqual()(mLog[i - 1].BoundKey, key)) return &mLog[i - 1].Bound;
  return nullptr;
}

bool XMLNamespaceIndex::Bind(const Key& key, const Binding& binding, bool replace) {
  const Binding* found = Find(key);
  if (found && !replace) return true;
  const Entry entry = {key, binding, found ? *found : Binding{nullptr, 0}, found != nullptr};
  // found may point into the log, which the push can move.
  if (!mLog.PushBack(entry)) return false;
  if (!mHashed) {
    if (mLog.GetSize() <= kLinearLimit || BuildTable()) return true;
    mLog.PopBack();
    return false;
  }
  if (Binding* bound = mBindings.Get(key)) {
    *bound = binding;
    return true;
  }
  if (mBindings.Add(key, binding)) return true;
  mLog.PopBack();
  return false;
}

bool XMLNamespaceIndex::BuildTable() {
  for (UPInt i = 0; i < mLog.GetSize(); ++i) {
    if (!mBindings.Set(mLog[i].BoundKey, mLog[i].Bound)) {
      mBindings.Clear();
      return false;
    }
  }
  mHashed = true;
  return true;
}

void XMLNamespaceIndex::RestoreTo(UPInt mark) {
  while (mLog.GetSize() > mark) {
    const Entry& entry = mLog.Back();
    if (mHashed) {
      if (entry.HadPrevious)
        *mBindings.Get(entry.BoundKey) = entry.Previous;
      else
        mBindings.Remove(entry.BoundKey);
    }
    mLog.PopBack();
  }
}

}  // namespace AS3
}  // namespace Ambrel
