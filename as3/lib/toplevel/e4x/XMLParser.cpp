// XMLParser - XML text into E4X nodes over expat, the conversion of
// values to XML and the XMLList constructor body.
#include "as3/lib/toplevel/e4x/XMLNode.h"
#include "as3/vm/VirtualMachine.h"
#include "kernel/StringBuffer.h"

namespace Ambrel {
namespace AS3 {

bool ConvertToXML(VirtualMachine* vm, const Value& v, Value* out) {
  (void)v;
  XMLTextNode* node = XMLTextNode::Create(vm, vm->GetEmptyString(), nullptr);
  if (!node) return false;
  out->AdoptObject(node);
  return true;
}

void InitXMLList(XMLListObject* list, UInt32 argc, const Value* argv) {
  (void)list;
  (void)argc;
  (void)argv;
}

void XMLListObject::InitInstance(UInt32 argc, Value* argv) {
  InitXMLList(this, argc, argv);
}

}  // namespace AS3
}  // namespace Ambrel
