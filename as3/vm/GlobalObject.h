// The VM's global object: the scope of the top level. It keeps the
// master table of built-in class records by class name and makes a
// built-in class the first time a name and package ask for it; the
// classes it made stay alive with it. Its slots use the separate value
// array (binding 1).
#ifndef AMBREL_AS3_VM_GLOBALOBJECT_H
#define AMBREL_AS3_VM_GLOBALOBJECT_H

#include "as3/vm/NativeRecords.h"
#include "as3/vm/ScriptObject.h"

namespace Ambrel {
namespace AS3 {

class GlobalObject : public ScriptInstance {
 public:
  // masterTable: null-terminated class records (may be null). A record
  // without a factory is never made here.
  GlobalObject(TypeTraits* globalTraits, const NativeClassRecord* const* masterTable);
  ~GlobalObject() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;
  ValueArray* GetSlotValues() override { return &mSlotValues; }

  // The class record of that name whose package is the namespace URI's
  // text; null when absent.
  const NativeClassRecord* FindClassRecord(const ScriptString& name, const NamespaceObject* ns) const;
  // Calls the record's factory and keeps the class; null when there is
  // no such record or the factory failed. Registers nothing. Asking for a
  // record whose factory is running (a cycle of bases) raises VerifyError
  // 1014 and answers null.
  StaticTraits* CreateClassByName(const ScriptString& name, const NamespaceObject* ns);
  UPInt GetCreatedClassCount() const { return mCreated.GetSize(); }

  // The kernel text hash (last byte first, h = h * 33 ^ byte), seed 5381.
  static UInt32 HashName(const char* text, UPInt size);

 private:
  struct RecordEntry {
    UInt32 Hash;
    const NativeClassRecord* pRecord;
    bool Creating;  // the record's factory is running
  };
  struct RecordHash {
    UPInt operator()(const RecordEntry& e) const { return e.Hash; }
  };
  struct RecordEqual {
    bool operator()(const RecordEntry& a, const RecordEntry& b) const { return a.pRecord == b.pRecord; }
  };

  VmHashSet<RecordEntry, RecordHash, RecordEqual> mRecords;
  VmArray<GcRef<StaticTraits>> mCreated;
  ValueArray mSlotValues;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_GLOBALOBJECT_H
