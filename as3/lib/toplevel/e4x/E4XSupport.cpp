// E4XSupport - the VM's E4X support: it builds the XML and XMLList
// classes, answers the core's hooks for XML values (equality, '+',
// element escaping, descendants) and makes describeType's description as
// XML elements.
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/lib/toplevel/e4x/XMLNode.h"
#include "as3/vm/ClassDomain.h"
#include "as3/vm/TypeDescription.h"
#include "as3/vm/exec/XmlEscape.h"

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

// The hooks

namespace {

bool IsTextOrAttribute(const XMLNode* node) {
  const XMLNodeKind kind = node->GetNodeKind();
  return kind == kXMLKind_Text || kind == kXMLKind_Attribute;
}

// The node, or the items of the list, appended to list.
bool AppendOperand(XMLListObject* list, XMLNode* node, XMLListObject* items) {
  return node ? list->Append(node) : list->AppendItems(items);
}

// *inOut becomes the text; false with an exception pending when it is
// invalid.
bool StoreText(VirtualMachine* vm, const ScriptString& text, Value* inOut) {
  if (!text.IsValid()) {
    if (!vm->IsExceptionPending()) vm->ThrowOutOfMemory();
    return false;
  }
  inOut->AssignString(text);
  return true;
}

bool IsEscapedPrimitiveKind(ValueKind kind) {
  return kind == ValueKind::Undefined || kind == ValueKind::Boolean || kind == ValueKind::Int ||
         kind == ValueKind::UInt || kind == ValueKind::Number || kind == ValueKind::String;
}

// The description as XML elements: every element is held by the builder
// until the builder ends, so that a tree left half-built by a failing call
// is released as one.
class XMLDescriptionBuilder : public DescriptionBuilder {
 public:
  explicit XMLDescriptionBuilder(VirtualMachine* vm) : mpVM(vm), mMade(vm->GetHeap()) {}

  DescriptionElement* CreateElement(const ScriptString& name) override {
    XMLElementNode* element = XMLElementNode::Create(mpVM, mpVM->GetPublicNamespace(), name, nullptr);
    if (!element || !mMade.PushBackAdopt(element)) return nullptr;
    return ToDescription(element);
  }
  bool SetAttribute(DescriptionElement* element, const ScriptString& name, const ScriptString& value) override {
    return ToNode(element)->AddAttribute(nullptr, name, value);
  }
  bool AppendChild(DescriptionElement* parent, DescriptionElement* child) override {
    XMLElementNode* node = ToNode(child);
    node->SetParent(ToNode(parent));
    return ToNode(parent)->AppendChildNode(node);
  }

  static XMLElementNode* ToNode(DescriptionElement* e) { return reinterpret_cast<XMLElementNode*>(e); }
  static DescriptionElement* ToDescription(XMLElementNode* e) { return reinterpret_cast<DescriptionElement*>(e); }

 private:
  VirtualMachine* mpVM;
  ObjectPtrArrayDH<XMLElementNode> mMade;
};

}  // namespace

// Text and attribute nodes against simple content compare their texts;
// everything else by node equality.
bool E4XSupport::XmlEquals(bool* result, ScriptObject* a, ScriptObject* b) {
  XMLNode* x = static_cast<XMLNode*>(a);
  XMLNode* y = static_cast<XMLNode*>(b);
  if ((IsTextOrAttribute(x) && y->HasSimpleContent()) || (IsTextOrAttribute(y) && x->HasSimpleContent())) {
    const ScriptString left = x->GetStringValue();
    if (!left.IsValid()) return false;
    const ScriptString right = y->GetStringValue();
    if (!right.IsValid()) return false;
    *result = left.GetNode() == right.GetNode();
    return true;
  }
  return x->Equals(y, result);
}

XmlSupport::CompareOutcome E4XSupport::XmlEqualsValue(bool* result, ScriptObject* xml, const Value& other) {
  XMLNode* node = static_cast<XMLNode*>(xml);
  if (!node->HasSimpleContent()) return kCompare_NotCompared;
  const ScriptString own = node->GetStringValue();
  if (!own.IsValid()) return kCompare_Failed;
  ScriptString text = GetVM()->GetEmptyString();
  if (!other.ToString(GetVM(), &text)) return kCompare_Failed;
  *result = own.GetNode() == text.GetNode();
  return kCompare_Compared;
}

bool E4XSupport::XmlListEquals(bool* result, ScriptObject* list, const Value& other) {
  return static_cast<XMLListObject*>(list)->Equals(other, result);
}

// A QName of any namespace equals nothing.
bool E4XSupport::QNameEquals(bool* result, ScriptObject* a, ScriptObject* b) {
  const QNameObject* qa = static_cast<const QNameObject*>(a);
  const QNameObject* qb = static_cast<const QNameObject*>(b);
  const NamespaceObject* na = qa->pNamespace.Get();
  *result = na && na->Matches(qb->pNamespace.Get()) && qa->LocalName.GetNode() == qb->LocalName.GetNode();
  return true;
}

// The same node objects, left operand first; neither operand changes.
bool E4XSupport::Concat(Value* result, const Value& a, const Value& b) {
  XMLNode* nodeA = AsXMLNode(a);
  XMLListObject* listA = nodeA ? nullptr : AsXMLList(a);
  XMLNode* nodeB = AsXMLNode(b);
  XMLListObject* listB = nodeB ? nullptr : AsXMLList(b);
  if ((!nodeA && !listA) || (!nodeB && !listB)) return false;
  const GcRef<XMLListObject> list =
      GcRef<XMLListObject>::Adopt(XMLListObject::Create(GetVM(), nullptr, nullptr, nullptr));
  if (!list || !AppendOperand(list.Get(), nodeA, listA) || !AppendOperand(list.Get(), nodeB, listB)) return false;
  result->AssignObject(list.Get());
  return true;
}

// XML values give their markup unescaped; everything else its text,
// escaped. Objects go through their primitive first.
bool E4XSupport::EscapeElementValue(Value* inOut) {
  VirtualMachine* vm = GetVM();
  if (inOut->IsUndefined()) {
    vm->ThrowTypeError(kError_UndefinedTerm);
    return false;
  }
  if (IsScriptObjectKind(inOut->GetKind()) && !inOut->GetObject()) {
    vm->ThrowTypeError(kError_NullPointer);
    return false;
  }
  if (XMLNode* node = AsXMLNode(*inOut)) return StoreText(vm, node->GetXMLString(), inOut);
  if (XMLListObject* list = AsXMLList(*inOut)) return StoreText(vm, list->GetXMLString(), inOut);
  // Starts Undefined, so the conversion may write over it as raw storage.
  CountedValue primitive;
  if (!GetScriptObject(*inOut))
    primitive = *inOut;
  else if (!inOut->ToPrimitive(vm, &primitive, 0))
    return false;
  if (!IsEscapedPrimitiveKind(primitive.GetKind())) return false;
  ScriptString text = vm->GetEmptyString();
  if (!primitive.ToString(vm, &text)) return false;
  return StoreText(vm, EscapeXmlElementText(vm, text), inOut);
}

bool E4XSupport::DescribeType(const Value& v, Value* out) {
  XMLDescriptionBuilder builder(GetVM());
  DescriptionElement* root = DescribeValueType(GetVM(), &builder, v);
  if (!root) return false;
  out->AssignObject(XMLDescriptionBuilder::ToNode(root));
  return true;
}

bool E4XSupport::Descendants(Value* inOut, const Multiname& name) {
  VirtualMachine* vm = GetVM();
  if (XMLNode* node = AsXMLNode(*inOut)) {
    const GcRef<XMLListObject> list = GcRef<XMLListObject>::Adopt(XMLListObject::Create(vm, nullptr, nullptr, nullptr));
    if (!list) return false;
    node->GetDescendants(list.Get(), name);
    if (vm->IsExceptionPending()) return false;
    inOut->AssignObject(list.Get());
    return true;
  }
  XMLListObject* items = AsXMLList(*inOut);
  if (!items) return false;
  XMLListObject* list = items->GetDescendantsByName(name);
  if (!list) return false;
  inOut->AdoptObject(list);
  return true;
}

}  // namespace AS3
}  // namespace Ambrel
