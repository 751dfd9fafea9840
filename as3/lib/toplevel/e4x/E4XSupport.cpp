// E4XSupport - the VM's E4X support: it builds the XML and XMLList
// classes and answers the core's hooks for XML values.
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/lib/toplevel/e4x/XMLNode.h"
#include "as3/vm/ClassDomain.h"

namespace Ambrel {
namespace AS3 {

namespace {

// Registers the class of traits in the system domain under its name.
bool RegisterClass(VirtualMachine* vm, StaticTraits* traits) {
  InstanceTraits* inst = traits->GetInstanceTraits();
  return inst && vm->GetSystemDomain()->AddClass(inst->GetName(), inst->GetNameNamespace(), traits);
}

}  // namespace

XmlSupport* MakeE4XSupport(VirtualMachine* vm) { return E4XSupport::Create(vm); }

E4XSupport::E4XSupport(VirtualMachine* vm) : XmlSupport(vm, true) {}

E4XSupport::~E4XSupport() {}

E4XSupport* E4XSupport::Create(VirtualMachine* vm) {
  E4XSupport* support = new (vm->GetHeap()) E4XSupport(vm);
  if (!support) return nullptr;
  support->mpXmlClass = GcRef<StaticTraits>::Adopt(BuildXMLClass(vm));
  support->mpXmlListClass = GcRef<StaticTraits>::Adopt(BuildXMLListClass(vm));
  if (!support->mpXmlClass || !support->mpXmlListClass || !RegisterClass(vm, support->mpXmlClass.Get()) ||
      !RegisterClass(vm, support->mpXmlListClass.Get())) {
    support->Release();
    return nullptr;
  }
  return support;
}

InstanceTraits* E4XSupport::GetXmlTraits() const {
  return mpXmlClass ? mpXmlClass->GetInstanceTraits() : nullptr;
}

InstanceTraits* E4XSupport::GetXmlListTraits() const {
  return mpXmlListClass ? mpXmlListClass->GetInstanceTraits() : nullptr;
}

XMLClass* E4XSupport::GetXMLClassObject() const {
  InstanceTraits* traits = GetXmlTraits();
  return traits ? static_cast<XMLClass*>(traits->GetClassObject()) : nullptr;
}

XMLListClass* E4XSupport::GetXMLListClassObject() const {
  InstanceTraits* traits = GetXmlListTraits();
  return traits ? static_cast<XMLListClass*>(traits->GetClassObject()) : nullptr;
}

// The hooks. (Built with the XML class.)

bool E4XSupport::XmlEquals(bool* result, ScriptObject* a, ScriptObject* b) {
  return XmlSupport::XmlEquals(result, a, b);
}

XmlSupport::CompareOutcome E4XSupport::XmlEqualsValue(bool* result, ScriptObject* xml, const Value& other) {
  return XmlSupport::XmlEqualsValue(result, xml, other);
}

bool E4XSupport::XmlListEquals(bool* result, ScriptObject* list, const Value& other) {
  return XmlSupport::XmlListEquals(result, list, other);
}

bool E4XSupport::QNameEquals(bool* result, ScriptObject* a, ScriptObject* b) {
  return XmlSupport::QNameEquals(result, a, b);
}

bool E4XSupport::Concat(Value* result, const Value& a, const Value& b) { return XmlSupport::Concat(result, a, b); }

bool E4XSupport::EscapeElementValue(Value* inOut) { return XmlSupport::EscapeElementValue(inOut); }

bool E4XSupport::DescribeType(const Value& v, Value* out) { return XmlSupport::DescribeType(v, out); }

bool E4XSupport::Descendants(Value* inOut, const Multiname& name) { return XmlSupport::Descendants(inOut, name); }

}  // namespace AS3
}  // namespace Ambrel
