// XmlSupport - the E4X support of a VM without E4X. No XML or XMLList
// objects exist then, so their equality is identity; QNames compare by
// local name and namespace URI; the other operations handle nothing.
#include "as3/vm/XmlSupport.h"

#include "as3/vm/ScriptObject.h"
#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

XmlSupport::XmlSupport(VirtualMachine* vm, bool enabled)
    : GcObject(vm->GetCollector()), mpVM(vm), mEnabled(enabled) {}

bool XmlSupport::XmlListEquals(bool* result, ScriptObject* list, const Value& other) {
  *result = GetScriptObject(other) == list;
  return true;
}

bool XmlSupport::XmlEquals(bool* result, ScriptObject* a, ScriptObject* b) {
  *result = a == b;
  return true;
}

bool XmlSupport::QNameEquals(bool* result, ScriptObject* a, ScriptObject* b) {
  const QNameObject* qa = static_cast<const QNameObject*>(a);
  const QNameObject* qb = static_cast<const QNameObject*>(b);
  const NamespaceObject* na = qa->pNamespace.Get();
  const NamespaceObject* nb = qb->pNamespace.Get();
  // A QName without a namespace (any namespace) equals no other QName.
  *result = a == b || (na && na->Matches(nb) && qa->LocalName.GetNode() == qb->LocalName.GetNode());
  return true;
}

XmlSupport::CompareOutcome XmlSupport::XmlEqualsValue(bool* result, ScriptObject* xml, const Value& other) {
  (void)xml;
  (void)other;
  *result = false;
  return kCompare_NotCompared;
}

bool XmlSupport::Concat(Value* result, const Value& a, const Value& b) {
  (void)result;
  (void)a;
  (void)b;
  return false;
}

bool XmlSupport::EscapeElementValue(Value* inOut) {
  (void)inOut;
  return false;
}

bool XmlSupport::DescribeType(const Value& v, Value* out) {
  (void)v;
  (void)out;
  return false;
}

bool XmlSupport::Descendants(Value* inOut, const Multiname& name) {
  (void)inOut;
  (void)name;
  return false;
}

}  // namespace AS3
}  // namespace Ambrel
