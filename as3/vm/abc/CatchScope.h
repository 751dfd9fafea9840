// The scope object of an exception handler: generated traits with one
// fixed slot for the handler's variable (named and typed by the handler's
// entry of the method's exception table) and the objects made from them,
// which the interpreter pushes on the scope stack while the handler runs.
#ifndef AMBREL_AS3_VM_ABC_CATCHSCOPE_H
#define AMBREL_AS3_VM_ABC_CATCHSCOPE_H

#include "as3/vm/ScriptObject.h"
#include "as3/vm/Traits.h"
#include "as3/vm/abc/AbcFile.h"

namespace Ambrel {
namespace AS3 {

class LoadedAbcFile;

class CatchScopeTraits : public GeneratedObjectTraits {
 public:
  // New traits from the VM heap with one count for the caller; type code
  // kTypeCode_Catch. An entry with a variable name gets one public slot of that
  // name and the entry's type (any type for type index 0); a catch-all entry
  // without a name gets none. Null with VerifyError kError_PoolIndexOutOfRange
  // pending for a name or type index past the file's multinames (or a name that
  // is not a plain qualified name), MemoryError when out of memory.
  static CatchScopeTraits* Create(VirtualMachine* vm, LoadedAbcFile* file, const AbcExceptionInfo& entry);
  ~CatchScopeTraits() override;

  UInt32 GetInstanceSize() const override;
  // A catch object of these traits, held by out (null when out of memory).
  void MakeInstance(Value* out) override;
  // The handler variable's slot; -1 for a catch-all entry.
  SInt32 GetVariableSlot() const { return mVariableSlot; }

 private:
  explicit CatchScopeTraits(VirtualMachine* vm);
  bool AddVariable(LoadedAbcFile* file, const AbcExceptionInfo& entry);

  SInt32 mVariableSlot = -1;
};

class CatchObject : public ScriptInstance {
 public:
  explicit CatchObject(CatchScopeTraits* traits) : ScriptInstance(traits) {}
  ~CatchObject() override;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_ABC_CATCHSCOPE_H
