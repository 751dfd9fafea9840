// XMLListClass - the XMLList class: its records, traits and class object.
#include "as3/lib/toplevel/Registration.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/lib/toplevel/e4x/XMLNode.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt32 kXMLListInstanceSize = UInt32((sizeof(XMLListObject) + 15) & ~UPInt(15));

// Makes an empty list without target.
class XMLListInstanceTraits : public ObjectTraits {
 public:
  XMLListInstanceTraits(VirtualMachine* vm, const NativeClassRecord* record) : ObjectTraits(vm, record) {
    LayOutSlots(kXMLListInstanceSize);
  }
  void MakeInstance(Value* out) override {
    out->InitNull();
    if (XMLListObject* list = XMLListObject::Create(mpVM, nullptr, nullptr, nullptr)) out->AdoptObject(list);
  }
};

}  // namespace

const NativeTypeRecord kXMLListType = {NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Dynamic |
                                       NativeTypeRecord::kFlag_Final,
                                   "XMLList", "", &kObjectType, kNoInterfaces};

const NativeClassRecord kXMLListClassRecord = {&kXMLListType, BuildXMLListClass, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};

StaticTraits* BuildXMLListClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, XMLListInstanceTraits, XMLListClass>(vm, &kXMLListClassRecord, kTypeCode_XMLList,
                                                               kXMLListInstanceSize);
}

// XMLListClass

void XMLListClass::Call(const Value& thisValue, Value* out, UInt32 argc, Value* argv) {
  Construct(out, argc, argv, false);
  (void)thisValue;
}

void XMLListClass::Construct(Value* out, UInt32 argc, Value* argv, bool hostFlag) {
  if (argc == 1 && AsXMLList(argv[0])) {
    out->Assign(argv[0]);
    out->MakeStrong();
    return;
  }
  ClassObject::Construct(out, argc, argv, hostFlag);
}

void XMLListClass::InitPrototype(ScriptObject* prototype) {
  if (ClassObject* parent = GetParentClass()) parent->InitPrototype(prototype);
  AddConstructorProperty(prototype);
}

// Texts of a list

ScriptString XMLListObject::GetStringValue() { return GetVM()->GetEmptyString(); }

ScriptString XMLListObject::GetXMLString() { return GetVM()->GetEmptyString(); }

}  // namespace AS3
}  // namespace Ambrel
