// StandInClasses - member-less player classes over the class library.
#include "tests/as3/lib/StandInClasses.h"

#include <string>
#include <vector>

#include "as3/lib/PlayerLibrary.h"
#include "as3/vm/GlobalObject.h"

namespace Ambrel {
namespace AS3 {
namespace Test {

const char* const kStandInClassNames[] = {
    "flash.events.IEventDispatcher",
    "flash.events.EventDispatcher",
    "flash.events.Event",
    "flash.display.IBitmapDrawable",
    "flash.display.BitmapData",
    "flash.display.DisplayObject",
    "flash.display.InteractiveObject",
    "flash.display.DisplayObjectContainer",
    "flash.display.Sprite",
    "flash.display.MovieClip",
    "flash.display.Stage",
    "flash.text.TextField",
    "flash.text.TextFormat",
};
const UInt32 kStandInClassCount = UInt32(sizeof(kStandInClassNames) / sizeof(kStandInClassNames[0]));

namespace {

std::string QualifiedName(const NativeTypeRecord* type) {
  const std::string package = type->Package ? type->Package : "";
  return package.empty() ? type->ClassName : package + "." + type->ClassName;
}

// A member-less record per stand-in over the player's type record, in
// name order; made once, kept for the program's run (the traits of every
// VM point to them).
const std::vector<NativeClassRecord>& StandInRecords() {
  static const std::vector<NativeClassRecord> records = [] {
    std::vector<NativeClassRecord> made;
    for (UInt32 i = 0; i < kStandInClassCount; ++i)
      for (const NativeClassRecord* const* r = kPlayerClassTable; *r; ++r)
        if (QualifiedName((*r)->pType) == kStandInClassNames[i])
          made.push_back({(*r)->pType, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr});
    return made;
  }();
  return records;
}

// The VM's master table has a record that makes the class.
bool LibraryMakes(VirtualMachine* vm, const NativeTypeRecord* type) {
  GcRef<NamespaceObject> ns =
      GcRef<NamespaceObject>::Adopt(vm->GetNamespaceFromText(NamespaceKind::Public, type->Package));
  const NativeClassRecord* record =
      ns ? vm->GetGlobalObject()->FindClassRecord(vm->InternConst(type->ClassName), ns.Get()) : nullptr;
  return record && record->Factory;
}

}  // namespace

bool RegisterStandInClasses(VirtualMachine* vm) {
  const std::vector<NativeClassRecord>& records = StandInRecords();
  if (records.size() != kStandInClassCount) return false;
  for (const NativeClassRecord& record : records) {
    if (LibraryMakes(vm, record.pType)) continue;
    if (!RegisterMemberlessClass(vm, &record)) return false;
  }
  return true;
}

}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
