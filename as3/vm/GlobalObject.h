// The VM's global object: the scope of the top level. It keeps the
// master table of built-in class records by class name and makes a
// built-in class the first time a name and package ask for it; the
// classes it made stay alive with it. It holds the top-level constants
// (Infinity, NaN, undefined, the describeType flags) as native fields of
// its traits, and the slots it adds at run time (classes, by name) in a
// separate value array (binding 1). A failed public lookup of a fixed
// slot makes the class of that name a slot, so a class becomes a global
// the first time its name is read. Main thread only.
#ifndef AMBREL_AS3_VM_GLOBALOBJECT_H
#define AMBREL_AS3_VM_GLOBALOBJECT_H

#include "as3/vm/NativeRecords.h"
#include "as3/vm/ScriptObject.h"

namespace Ambrel {
namespace AS3 {

class GlobalObject : public ScriptInstance {
 public:
  // While quiet, a class that is declared but not available is not
  // logged (lookups the host makes for itself).
  void SetQuiet(bool quiet) { mQuiet = quiet; }
  // The describeType flags, in field order.
  enum DescribeTypeFlag : UInt32 {
    kHideNsuriMethods = 0x001,
    kIncludeBases = 0x002,
    kIncludeInterfaces = 0x004,
    kIncludeVariables = 0x008,
    kIncludeAccessors = 0x010,
    kIncludeMethods = 0x020,
    kIncludeMetadata = 0x040,
    kIncludeConstructor = 0x080,
    kIncludeTraits = 0x100,
    kUseItraits = 0x200,
    kHideObject = 0x400,
    kFlash10Flags = 0x5FF,  // every flag but kUseItraits
  };
  static constexpr UInt32 kDescribeTypeFlagCount = 12;
  static constexpr UInt32 kConstantFieldCount = 16;

  // masterTable: null-terminated class records (may be null). A record
  // without a factory names a class the library does not make yet, and
  // its type carries kFlag_NotImplemented; a record with one may carry
  // the flag too (a class that is made but does nothing). The object has
  // no slots yet: the library adds them (AddCoreClassSlots,
  // AddPackageFunctions, AddConstantFields).
  GlobalObject(TypeTraits* globalTraits, const NativeClassRecord* const* masterTable);
  ~GlobalObject() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;
  ValueArray* GetSlotValues() override { return &mSlotValues; }
  // TypeError kError_CallOfNonFunction.
  void Call(const Value& thisValue, Value* out, UInt32 argc, Value* argv) override;
  // TypeError kError_ConstructOfNonFunction.
  void Construct(Value* out, UInt32 argc, Value* argv, bool hostFlag) override;
  // A found slot as it is. Nothing found in a namespace of the public
  // kind: the class of that name and namespace (from the class domains,
  // else made from the master table) becomes a new slot, which is
  // answered; else null.
  SlotEntry* AdjustSlot(SlotEntry* slot, const ScriptString& name, const NamespaceObject* ns,
                        SInt32* indexOut) override;

  // The class record of that name whose package is the namespace URI's
  // text; null when absent.
  const NativeClassRecord* FindClassRecord(const ScriptString& name, const NamespaceObject* ns) const;
  // Calls the record's factory and keeps the class; null when there is no such
  // record or the factory failed. Registers nothing. Asking for a record whose
  // factory is running (a cycle of bases) raises VerifyError
  // kError_ClassNotFound and answers null. A record without a factory answers
  // null and, the first time it is asked for, writes "The class
  // <package>.<name> is not available\n" (the name alone at the top level) to
  // the host log as a notice.
  StaticTraits* CreateClassByName(const ScriptString& name, const NamespaceObject* ns);
  UPInt GetCreatedClassCount() const { return mCreated.GetSize(); }

  // Slots added at run time. Each answers the new slot (borrowed: valid until
  // the traits' slots change) and its slot index, or null with an exception
  // pending. Under the class's name in the public namespace, typed by its
  // traits; read-only, as a script's class definitions are (a write raises
  // ReferenceError kError_WriteToReadOnly).
  SlotEntry* AddClassSlot(ClassObject* classObject, SInt32* indexOut);
  SlotEntry* AddClassSlotInNamespace(ClassObject* classObject, NamespaceObject* ns, SInt32* indexOut);
  // Appends v to the slot values, adds a binding-1 slot of that index
  // (read-only when asked) to the traits and registers (name, ns, type) in
  // the current class domain (type may be null: nothing registered).
  SlotEntry* AddSlotValue(const ScriptString& name, NamespaceObject* ns, StaticTraits* type, const Value& v,
                          SInt32* indexOut, bool readOnly = false);

  // Set-up steps of the library's global object; false with an exception
  // pending.
  // Object, Class, Namespace, Function, Boolean, Number, int, uint,
  // String, Array, QName; then XML and XMLList when E4X is on.
  bool AddCoreClassSlots();
  // The instance methods of a package record (a type record without a
  // class name): they live in the package's namespace.
  bool AddPackageFunctions(const NativeClassRecord* package);
  // The sixteen constants as fields of the traits.
  bool AddConstantFields();
  // The records of those fields (kConstantFieldCount).
  static const NativeFieldRecord* GetConstantFields();

  // The kernel text hash (last byte first, h = h * 33 ^ byte), seed 5381.
  static UInt32 HashName(const char* text, UPInt size);

 private:
  struct RecordEntry {
    UInt32 Hash;
    const NativeClassRecord* pRecord;
    bool Creating;  // the record's factory is running
    bool Reported;  // the record has no factory and its notice has been logged
  };
  struct RecordHash {
    UPInt operator()(const RecordEntry& e) const { return e.Hash; }
  };
  struct RecordEqual {
    bool operator()(const RecordEntry& a, const RecordEntry& b) const { return a.pRecord == b.pRecord; }
  };

  void ReportUnavailable(RecordEntry* entry);

  VmHashSet<RecordEntry, RecordHash, RecordEqual> mRecords;
  // The constant fields.
  double mInfinity;
  double mNegativeInfinity;
  double mNaN;
  CountedValue mUndefined;
  UInt32 mDescribeTypeFlags[kDescribeTypeFlagCount];
  ValueArray mSlotValues;
  VmArray<GcRef<StaticTraits>> mCreated;
  bool mQuiet = false;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_GLOBALOBJECT_H
