// XMLClass - the XML class: its records, traits and class object.
#include "as3/lib/toplevel/Registration.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/lib/toplevel/e4x/XMLNode.h"

namespace Ambrel {
namespace AS3 {

namespace {

constexpr UInt32 kXMLInstanceSize = UInt32((sizeof(XMLElementNode) + 15) & ~UPInt(15));

// Makes the bare node.
class XMLInstanceTraits : public ObjectTraits {
 public:
  XMLInstanceTraits(VirtualMachine* vm, const NativeClassRecord* record) : ObjectTraits(vm, record) {
    LayOutSlots(kXMLInstanceSize);
  }
  void MakeInstance(Value* out) override {
    out->InitNull();
    if (XMLNode* node = XMLNode::CreateBase(mpVM)) out->AdoptObject(node);
  }
};

}  // namespace

const NativeTypeRecord kXMLType = {NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Dynamic |
                                       NativeTypeRecord::kFlag_Final,
                                   "XML", "", &kObjectType, kNoInterfaces};

const NativeClassRecord kXMLClassRecord = {&kXMLType, BuildXMLClass, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};

StaticTraits* BuildXMLClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, XMLInstanceTraits, XMLClass>(vm, &kXMLClassRecord, kTypeCode_XML,
                                                               kXMLInstanceSize);
}

// XMLClass

void XMLClass::Call(const Value& thisValue, Value* out, UInt32 argc, Value* argv) {
  if (argc > 0 && AsXMLNode(argv[0])) {
    out->Assign(argv[0]);
    out->MakeStrong();
    return;
  }
  Construct(out, argc, argv, false);
  (void)thisValue;
}

void XMLClass::Construct(Value* out, UInt32 argc, Value* argv, bool hostFlag) {
  (void)hostFlag;
  out->SetUndefined();
  ConvertToXML(GetVM(), argc > 0 ? argv[0] : Value::GetUndefinedConst(), out);
}

void XMLClass::InitPrototype(ScriptObject* prototype) {
  if (ClassObject* parent = GetParentClass()) parent->InitPrototype(prototype);
  AddConstructorProperty(prototype);
}

}  // namespace AS3
}  // namespace Ambrel
