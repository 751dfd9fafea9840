// A virtual machine for tests: a movie-like heap, string manager, names,
// collector and captured host log, and a small class library built from
// test records: the core classes (Object and Array dynamic, the primitive
// classes with their coercions), the error classes (an instance keeps its
// message and id and answers getStackTrace with ""), and test.Point.
#ifndef AMBREL_TESTS_AS3_VM_TESTVM_H
#define AMBREL_TESTS_AS3_VM_TESTVM_H

#include <string>
#include <utility>
#include <vector>

#include "as3/vm/CycleCollector.h"
#include "as3/vm/GlobalObject.h"
#include "as3/vm/VirtualMachine.h"
#include "tests/as3/vm/VmHost.h"

namespace Ambrel {
namespace AS3 {
namespace Test {

// An error instance: message and id from the constructor arguments,
// readable as the fields "message" and "errorID".
class TestErrorObject : public ScriptInstance {
 public:
  explicit TestErrorObject(TypeTraits* traits);
  ~TestErrorObject() override;
  void InitInstance(UInt32 argc, Value* argv) override;
  Value& Message();
  SInt32& Id();
};

// test.Point: Number fields x and y behind the object.
class TestPointObject : public ScriptInstance {
 public:
  explicit TestPointObject(TypeTraits* traits);
  void InitInstance(UInt32 argc, Value* argv) override;
  double& X();
  double& Y();
};

// Counts of calls the test records' thunks saw.
struct ThunkCounts {
  UInt32 Offset = 0;
  UInt32 Length = 0;
};

class TestVm {
 public:
  // masterExtra: more class records (null-terminated) after the test
  // library's own; may be null.
  explicit TestVm(const NativeClassRecord* const* masterExtra = nullptr);
  // The VM made by make (a VirtualMachine or a derived class) in heap.
  typedef VirtualMachine* (*VmMaker)(Heap* heap, HostLog* log, const BuiltinNames* names, CycleCollector* collector,
                                     const CoreLibrary* library);
  TestVm(VmMaker make, const NativeClassRecord* const* masterExtra);
  ~TestVm();

  // Deletes the VM now (its final collection runs); the rest stays.
  void DestroyVm();
  VirtualMachine* operator->() const { return mpVM; }
  VirtualMachine* Get() const { return mpVM; }
  CycleCollector* GetCollector() const { return mHost.pCollector; }
  ScriptStringManager* GetStrings() const { return mHost.pStrings; }

  // Interned text.
  ScriptString Str(const char* text) const;
  // A String Value with its reference (caller releases).
  Value StrValue(const char* text) const;
  // The text of a string Value ("" for other kinds).
  static std::string Text(const Value& v);
  static std::string Text(const ScriptString& s) { return std::string(s.ToCStr(), s.GetSize()); }
  // Counted Values for fixtures.
  static CountedValue ObjectValue(ScriptObject* o) {
    CountedValue v;
    v.AssignObject(o);
    return v;
  }
  CountedValue StringValue(const char* text) const {
    CountedValue v;
    v.AssignString(Str(text));
    return v;
  }
  // A public multiname of the name.
  Multiname Public(const char* name) const;
  // The pending exception's class name and id; ("", 0) when none.
  std::pair<std::string, SInt32> PendingError() const;
  // Pending error id and clears it; 0 when nothing is pending.
  SInt32 TakeError();

  CapturedLog Log;
  static ThunkCounts Counts;

 private:
  VmHost mHost;
  VirtualMachine* mpVM;
  std::vector<const NativeClassRecord*> mMaster;
};

// Records of the test library, for tests that build classes by hand.
// A class of the test library's kind (plain instances) for any type
// record: use as the factory of extra records.
StaticTraits* BuildPlainClass(VirtualMachine* vm, const NativeClassRecord* record);
extern const NativeTypeRecord kPointType;
extern const NativeClassRecord kPointClass;
// A sealed class with one read-only int field and a getter/setter pair.
extern const NativeClassRecord kSealedClass;

}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_TESTS_AS3_VM_TESTVM_H
