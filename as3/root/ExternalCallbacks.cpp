// ExternalCallbackTable and SplitPathAtLastDot.
#include "as3/root/ExternalCallbacks.h"

#include <cstring>

namespace Ambrel {
namespace AS3 {

bool ExternalCallbackTable::Add(const ScriptString& name, const Value& function) {
  if (!name.IsValid()) return false;
  if (!mpTable) {
    mpTable = HeapNew<Table>(mpStrings->GetHeap());
    if (!mpTable) return false;
  }
  return mpTable->Set(name, CountedValue(function));
}

const Value* ExternalCallbackTable::Find(const char* name) const {
  if (!mpTable || !name) return nullptr;
  const ScriptString key = ScriptString::Adopt(mpStrings->CreateFromCString(name));
  return key.IsValid() ? mpTable->Get(key) : nullptr;
}

void ExternalCallbackTable::Clear() {
  if (!mpTable) return;
  Table* table = mpTable;
  // A released function may run code that looks here: the table is gone
  // first.
  mpTable = nullptr;
  table->~Table();
  Memory::Free(table);
}

bool SplitPathAtLastDot(ScriptStringManager* strings, const char* path, UPInt size, ScriptString* parent,
                        ScriptString* member) {
  if (!path || size == 0) return false;
  SPInt dot = -1;
  for (UPInt i = size; i-- > 1;) {
    if (path[i] == '.') {
      dot = SPInt(i);
      break;
    }
  }
  if (dot < 0) {
    // A leading dot counts when it is the only one.
    if (path[0] != '.') return false;
    dot = 0;
  }
  *parent = ScriptString::Adopt(strings->CreateNode(path, UPInt(dot)));
  *member = ScriptString::Adopt(strings->CreateNode(path + dot + 1, size - UPInt(dot) - 1));
  return parent->IsValid() && member->IsValid();
}

}  // namespace AS3
}  // namespace Ambrel
