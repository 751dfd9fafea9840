// Date: the class with its type code; its instances, members and text
// forms come with the Date unit.
#include "as3/lib/toplevel/Registration.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

namespace {

StaticTraits* BuildDateClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, PlainObjectTraits>(vm, &kDateClassRecord, kTypeCode_Date);
}

}  // namespace

const NativeTypeRecord kDateType = {NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Dynamic |
                                        NativeTypeRecord::kFlag_Final,
                                    "Date", "", &kObjectType, kNoInterfaces};
const NativeClassRecord kDateClassRecord = {&kDateType, BuildDateClass, 0,       0,      0,
                                            0,          nullptr,        nullptr, nullptr, nullptr};

}  // namespace AS3
}  // namespace Ambrel
