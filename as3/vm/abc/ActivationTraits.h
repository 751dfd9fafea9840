// The activation object of a method body: generated traits whose slots
// are the body's traits (the locals that closures and nested scopes
// share), and the objects made from them, which the interpreter pushes
// on the scope stack for the body's code. One traits object per body,
// cached by the loaded file.
#ifndef AMBREL_AS3_VM_ABC_ACTIVATIONTRAITS_H
#define AMBREL_AS3_VM_ABC_ACTIVATIONTRAITS_H

#include "as3/vm/ScriptObject.h"
#include "as3/vm/Traits.h"
#include "as3/vm/abc/AbcFile.h"

namespace Ambrel {
namespace AS3 {

class LoadedAbcFile;

class ActivationTraits : public GeneratedObjectTraits {
 public:
  // New traits from the VM heap with one count for the caller, holding the
  // file: the body's traits added and laid out behind an activation object.
  // Null with an exception pending: VerifyError kError_PoolIndexOutOfRange for
  // a body index past the file's bodies, the errors of adding the traits
  // (VerifyError kError_PoolIndexOutOfRange for bad trait indices,
  // kError_IllegalOverride for a method named like a slot), MemoryError when
  // out of memory.
  static ActivationTraits* Create(VirtualMachine* vm, LoadedAbcFile* file, UInt32 bodyIndex);
  ~ActivationTraits() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  UInt32 GetInstanceSize() const override;
  LoadedAbcFile* GetAbcFile() const override { return mpFile.Get(); }
  ClassDomain* GetDomain() const override;
  // The body's slot defaults (constants, else the default of the type).
  bool InitSlotDefaults(ScriptObject* object) override;
  // An activation object of these traits, held by out (null with
  // MemoryError pending when out of memory). Its slots are cleared, not
  // yet set to their defaults.
  void MakeInstance(Value* out) override;

  // MakeInstance and InitSlotDefaults: the object newactivation pushes.
  // false with an exception pending (out then holds null).
  bool MakeActivation(Value* out);

  UInt32 GetBodyIndex() const { return mBodyIndex; }
  const AbcMethodBodyInfo* GetBodyInfo() const { return mpBody; }

 private:
  ActivationTraits(VirtualMachine* vm, LoadedAbcFile* file, UInt32 bodyIndex, const AbcMethodBodyInfo* body);

  GcRef<LoadedAbcFile> mpFile;
  const AbcMethodBodyInfo* mpBody;
  UInt32 mBodyIndex;
};

class ActivationObject : public ScriptInstance {
 public:
  explicit ActivationObject(ActivationTraits* traits) : ScriptInstance(traits) {}
  ~ActivationObject() override;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_ABC_ACTIVATIONTRAITS_H
