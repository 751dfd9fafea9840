// The functions a movie registers for the host through
// ExternalInterface.addCallback, by name; and the split of a host path at
// its last dot. The script root owns one table; it holds each function
// until it is replaced or the table is cleared.
#ifndef AMBREL_AS3_ROOT_EXTERNALCALLBACKS_H
#define AMBREL_AS3_ROOT_EXTERNALCALLBACKS_H

#include "as3/vm/Value.h"
#include "as3/vm/VmContainers.h"

namespace Ambrel {
namespace AS3 {

class ExternalCallbackTable {
 public:
  explicit ExternalCallbackTable(ScriptStringManager* strings) : mpStrings(strings) {}
  ~ExternalCallbackTable() { Clear(); }

  // Enters or replaces the name's function; false when out of memory.
  bool Add(const ScriptString& name, const Value& function);
  // The stored function of the UTF-8 name; null when none.
  const Value* Find(const char* name) const;
  UPInt GetCount() const { return mpTable ? mpTable->GetSize() : 0; }
  // Releases every function and the table.
  void Clear();

 private:
  ExternalCallbackTable(const ExternalCallbackTable&) = delete;
  ExternalCallbackTable& operator=(const ExternalCallbackTable&) = delete;

  typedef VmStringHash<CountedValue> Table;
  ScriptStringManager* mpStrings;
  Table* mpTable = nullptr;  // made on first use
};

// Splits path at its last "." that follows the first character (a "." in
// the first position counts only when it is the only one). false when
// there is none; else the interned text before and after it.
bool SplitPathAtLastDot(ScriptStringManager* strings, const char* path, UPInt size, ScriptString* parent,
                        ScriptString* member);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_ROOT_EXTERNALCALLBACKS_H
