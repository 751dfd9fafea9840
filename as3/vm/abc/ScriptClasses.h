// The objects and traits that a loaded ABC file makes for its scripts and
// classes: each script gets traits whose slots are its top-level
// definitions and a global object of those traits; each class of the
// file gets class-side traits whose static slots and instance traits are
// built from the class record when the class is initialised. A script's
// initializer is pushed once: the global object is marked initialised
// when its frame is pushed without an exception. Main thread only.
#ifndef AMBREL_AS3_VM_ABC_SCRIPTCLASSES_H
#define AMBREL_AS3_VM_ABC_SCRIPTCLASSES_H

#include "as3/vm/ScriptObject.h"
#include "as3/vm/Traits.h"
#include "as3/vm/abc/LoadedAbcFile.h"

namespace Ambrel {
namespace AS3 {

class ScriptGlobalObject;

// The traits of a script's global object: global-scope traits whose slots
// are the script's traits, laid out behind the global object's own
// fields.
class ScriptTraits : public GeneratedObjectTraits {
 public:
  // Adds the script's traits; IsBuilt() tells whether that succeeded (an
  // exception is pending otherwise).
  ScriptTraits(VirtualMachine* vm, LoadedAbcFile* file, UInt32 scriptIndex);
  ~ScriptTraits() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  bool IsGlobal() const override { return true; }
  UInt32 GetInstanceSize() const override;
  LoadedAbcFile* GetAbcFile() const override { return mpFile.Get(); }
  ClassDomain* GetDomain() const override;
  // The script's slot defaults.
  bool InitSlotDefaults(ScriptObject* object) override;
  const void* GetClassInfo() const override { return mpInfo; }

  bool IsBuilt() const { return mBuilt; }
  const AbcScriptInfo* GetScriptInfo() const { return mpInfo; }
  // A new, uninitialised global object with one count for the caller;
  // null when out of memory.
  ScriptGlobalObject* MakeGlobalObject();

 private:
  GcRef<LoadedAbcFile> mpFile;
  const AbcScriptInfo* mpInfo = nullptr;
  bool mBuilt = false;
};

// The global object of one script.
class ScriptGlobalObject : public ScriptInstance {
 public:
  explicit ScriptGlobalObject(ScriptTraits* traits) : ScriptInstance(traits) {}
  ~ScriptGlobalObject() override;
  // TypeError kError_CallOfNonFunction.
  void Call(const Value& thisValue, Value* out, UInt32 argc, Value* argv) override;
  // TypeError kError_ConstructOfNonFunction.
  void Construct(Value* out, UInt32 argc, Value* argv, bool hostFlag) override;

  ScriptTraits* GetScriptTraits() const { return static_cast<ScriptTraits*>(GetTraits()); }
  bool IsInitialised() const { return mInitialised; }
  // Not initialised: the slot defaults, then the frame of the script's
  // initializer pushed with this object as this and its result
  // discarded. Initialised unless an exception is pending afterwards;
  // false when one is.
  bool InitScript();
  // InitScript, then the pushed initializer run at once; false with an
  // exception pending.
  bool EnsureScriptRun();
  // A slot found on the object runs the script first.
  SlotEntry* AdjustSlot(SlotEntry* slot, const ScriptString& name, const NamespaceObject* ns,
                        SInt32* indexOut) override;
  // The classes the script defines that were made from its file (not
  // those of the extension package) record this object as their script,
  // unless another script bound them first.
  void LinkScriptClasses();

 private:
  bool mInitialised = false;
};

// The instance traits of a class defined in ABC.
class AbcInstanceTraits : public GeneratedObjectTraits {
 public:
  // Takes over the caller's reference to nameNamespace. Build() adds the
  // members.
  AbcInstanceTraits(VirtualMachine* vm, LoadedAbcFile* file, UInt32 classIndex, const ScriptString& name,
                    NamespaceObject* nameNamespace, InstanceTraits* parent);
  ~AbcInstanceTraits() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  LoadedAbcFile* GetAbcFile() const override { return mpFile.Get(); }
  ClassDomain* GetDomain() const override;
  // The parent's defaults first, then the instance info's slots.
  bool InitSlotDefaults(ScriptObject* object) override;
  const void* GetClassInfo() const override { return mpInfo; }
  bool ImplementsInterface(const InstanceTraits* iface) const override;
  // An instance of these traits made by the nearest ancestor that is not
  // from ABC (the object that class makes, laid out for these traits); a
  // plain instance without one.
  void MakeInstance(Value* out) override;
  // Pushes the frame of the class's instance initializer with receiver
  // as this (result discarded).
  void RunInstanceInitializer(const Value& receiver, UInt32 argc, Value* argv) override;

  // The instance info's traits laid out behind the parent's instance (a
  // plain instance without parent), then the interfaces resolved; false
  // with an exception pending.
  bool Build();

  ScriptGlobalObject* GetScriptGlobal() const { return mpScriptGlobal.Get(); }
  // The class object exists once the defining script has run.
  void EnsureClassObject() override;
  // The first binding stays.
  void BindScriptGlobal(ScriptGlobalObject* global);
  UInt32 GetInterfaceCount() const { return UInt32(mInterfaces.GetSize()); }

 private:
  // Each interface found in the domain chain or among the built-in classes
  // (VerifyError kError_ClassNotFound when not) and its members bound here.
  bool ResolveInterfaces();

  GcRef<LoadedAbcFile> mpFile;
  const AbcClassInfo* mpInfo = nullptr;
  GcRef<ScriptGlobalObject> mpScriptGlobal;
  VmArray<GcRef<InstanceTraits>> mInterfaces;
};

// The class side of a class defined in ABC. Initialize() resolves the
// base class, builds the instance traits and adds the static traits.
class AbcClassTraits : public StaticTraits {
 public:
  AbcClassTraits(VirtualMachine* vm, LoadedAbcFile* file, UInt32 classIndex);
  ~AbcClassTraits() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  LoadedAbcFile* GetAbcFile() const override { return mpFile.Get(); }
  ClassDomain* GetDomain() const override;
  const void* GetClassInfo() const override { return mpInfo; }

  // The class traits of an ABC class, or null for other traits.
  static AbcClassTraits* From(TypeTraits* traits);

  bool IsInitialised() const { return mState == kInitialised; }
  // The base class (initialised first when it is an ABC class that is not), the
  // instance traits and the static slots. A base that cannot be found raises
  // VerifyError kError_NotImplemented; a base that is being initialised (a
  // cycle) VerifyError kError_ClassNotFound. false with an exception pending; a
  // failed class may be initialised again.
  bool Initialize();
  AbcInstanceTraits* GetAbcInstanceTraits() const { return static_cast<AbcInstanceTraits*>(GetInstanceTraits()); }

 private:
  enum State : UInt8 { kUninitialised, kInitialising, kInitialised };

  bool InitializeSteps();
  bool MakeInstanceTraits(StaticTraits* base);

  GcRef<LoadedAbcFile> mpFile;
  const AbcClassInfo* mpInfo = nullptr;
  UInt32 mClassIndex;
  State mState = kUninitialised;
};

// The class object of a class defined in ABC: its static slots follow the
// class object's own fields in the class traits' instance memory. The
// scope of the code that makes it is captured into the class traits (and,
// followed by the class object, into the instance traits).
class AbcClassObject : public SlottedClassObject {
 public:
  // The class object of initialised class traits with one count for the
  // caller: the existing one, else a new one whose static initializer
  // frame is pushed (unless an exception is pending). Null with an
  // exception pending when the traits are not initialised or out of
  // memory.
  static AbcClassObject* Create(AbcClassTraits* traits);
  // Stores the static slot defaults; the scope is captured when that
  // succeeds.
  explicit AbcClassObject(AbcClassTraits* traits);
  ~AbcClassObject() override;

  AbcClassTraits* GetAbcClassTraits() const { return static_cast<AbcClassTraits*>(GetTraits()); }
  // Pushes the frame of the static initializer with the class as this.
  void RunClassInitializer();
  // Pushes the frame of the instance initializer with object as this.
  void RunConstructor(const Value& object, UInt32 argc, Value* argv) override;
};

// The class traits a class name of the file stands for: a single-namespace
// name as FindClassTraitsForAbcName, a namespace-set name through each
// namespace of the set in order. Null when none.
StaticTraits* FindClassTraitsForAbcNameOrSet(VirtualMachine* vm, LoadedAbcFile* file, UInt32 multinameIndex);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_ABC_SCRIPTCLASSES_H
