// XMLObjects - making, visiting and destroying the E4X nodes and lists,
// and the small helpers every E4X file shares.
#include <new>
#include <utility>

#include "as3/lib/toplevel/e4x/XMLNode.h"
#include "as3/vm/CycleCollector.h"
#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

namespace {

// A node or list of class T with the traits given: one count for the
// caller; null (MemoryError pending) when out of memory.
template <typename T, typename... Args>
T* NewObject(VirtualMachine* vm, InstanceTraits* traits, Args&&... args) {
  // XmlTraitsOf and XmlListTraitsOf answer null when the VM has no XmlSupport. That case raises
  // the same MemoryError as a failed allocation, so callers check one null result for both.
  if (!traits) {
    vm->ThrowOutOfMemory();
    return nullptr;
  }
  void* memory = vm->GetHeap()->AllocAligned(sizeof(T), 16);
  if (!memory) {
    vm->ThrowOutOfMemory();
    return nullptr;
  }
  return new (memory) T(traits, std::forward<Args>(args)...);
}

// The node kinds created in this namespace, from text to element, share these traits. Traits
// therefore tell a node from a list, not one kind of node from another.
InstanceTraits* XmlTraitsOf(VirtualMachine* vm) {
  XmlSupport* support = vm->GetXmlSupport();
  return support ? support->GetXmlTraits() : nullptr;
}

InstanceTraits* XmlListTraitsOf(VirtualMachine* vm) {
  XmlSupport* support = vm->GetXmlSupport();
  return support ? support->GetXmlListTraits() : nullptr;
}

// A private copy of ns (the public namespace's for null), or null with
// MemoryError pending.
NamespaceObject* PrivateCopy(VirtualMachine* vm, NamespaceObject* ns) {
  NamespaceObject* copy = CopyNamespace(vm, ns);
  if (!copy) vm->ThrowOutOfMemory();
  return copy;
}

}  // namespace

E4XSupport* GetE4XSupport(VirtualMachine* vm) {
  XmlSupport* support = vm->GetXmlSupport();
  // The downcast is made only once IsEnabled has answered true. Null thus covers both a VM without
  // support and one whose support is disabled.
  return support && support->IsEnabled() ? static_cast<E4XSupport*>(support) : nullptr;
}

XMLSettings& GetXMLSettings(VirtualMachine* vm) {
  static XMLSettings defaults;
  E4XSupport* support = GetE4XSupport(vm);
  XMLClass* xmlClass = support ? support->GetXMLClassObject() : nullptr;
  if (xmlClass) return xmlClass->Settings;
  // The fallback object is shared, so it is reset on each call that reaches it. Settings written
  // through an earlier reference do not carry over, and that earlier reference sees the reset as
  // well.
  defaults = XMLSettings();
  return defaults;
}

XMLNode* AsXMLNode(const Value& v) {
  ScriptObject* object = GetScriptObject(v);
  return IsXMLObject(object) ? static_cast<XMLNode*>(object) : nullptr;
}

XMLListObject* AsXMLList(const Value& v) {
  ScriptObject* object = GetScriptObject(v);
  return IsXMLListObject(object) ? static_cast<XMLListObject*>(object) : nullptr;
}

NamespaceObject* CopyNamespace(VirtualMachine* vm, const NamespaceObject* ns) {
  // Only the URI and prefix carry over: the copy has kind Public whatever the kind of ns.
  if (!ns) ns = vm->GetPublicNamespace();
  return vm->MakeNamespace(NamespaceKind::Public, ns->GetUri(), ns->GetPrefix());
}

// Writes into ns itself, so whoever shares the object sees the new prefix. Elements and attributes
// are created with a PrivateCopy, which keeps such a change from reaching the caller's namespace.
void SetNamespacePrefix(NamespaceObject* ns, const Value& prefix) { ns->SetPrefix(prefix); }

// True means that a matching namespace is in the array, whether it was there before or has just
// been added. False means only that the push failed; no error is raised here, so reporting it is
// left to the caller.
bool AddNamespaceUniquely(NamespaceArray* array, NamespaceObject* ns) {
  for (UPInt i = 0; i < array->GetCount(); ++i)
    if (ns->Matches(array->Get(i))) return true;
  return array->PushBack(ns);
}

// XMLNode

XMLNode::XMLNode(TypeTraits* traits, const ScriptString& name, XMLNode* parent)
    : ScriptInstance(traits), mName(name), mpParent(parent) {}

XMLNode::~XMLNode() { ReleaseE4XLinks(this); }

void XMLNode::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  ScriptInstance::ForEachChild(collector, visitor);
  // An element reaches its children and they reach back through mpParent, so a tree contains
  // cycles. A link left out of these visits would hide part of a cycle from the collector.
  mpParent.ForEachChild(collector, visitor);
}

XMLNode* XMLNode::CreateBase(VirtualMachine* vm) {
  // The base node has no class of its own; it is the text node's layout
  // answering kind 0.
  class BaseNode : public XMLNode {
   public:
    BaseNode(TypeTraits* traits, const ScriptString& name) : XMLNode(traits, name, nullptr) {}
    XMLNode* Copy(XMLNode* parent) override {
      VirtualMachine* vm = GetVM();
      BaseNode* copy = NewObject<BaseNode>(vm, XmlTraitsOf(vm), mName);
      // The constructor takes no parent, so it is set afterwards, and only on a copy that was
      // allocated.
      if (copy) copy->SetParent(parent);
      return copy;
    }
  };
  return NewObject<BaseNode>(vm, XmlTraitsOf(vm), vm->GetEmptyString());
}

XMLElementNode* XMLNode::AsElement() { return IsElement() ? static_cast<XMLElementNode*>(this) : nullptr; }

// Leaf nodes

XMLTextNode* XMLTextNode::Create(VirtualMachine* vm, const char* text, UPInt size, XMLNode* parent) {
  const ScriptString s = vm->Intern(text, size);
  // Interning can fail before there is any node. It is reported here because the overload called
  // below raises only for the node's own allocation.
  if (!s.IsValid()) {
    vm->ThrowOutOfMemory();
    return nullptr;
  }
  return Create(vm, s, parent);
}

XMLTextNode* XMLTextNode::Create(VirtualMachine* vm, const ScriptString& text, XMLNode* parent) {
  return NewObject<XMLTextNode>(vm, XmlTraitsOf(vm), text, parent);
}

XMLCommentNode* XMLCommentNode::Create(VirtualMachine* vm, const ScriptString& text, XMLNode* parent) {
  return NewObject<XMLCommentNode>(vm, XmlTraitsOf(vm), text, parent);
}

XMLProcessingInstructionNode* XMLProcessingInstructionNode::Create(VirtualMachine* vm, const ScriptString& target,
                                                                   const ScriptString& data, XMLNode* parent) {
  return NewObject<XMLProcessingInstructionNode>(vm, XmlTraitsOf(vm), target, data, parent);
}

XMLProcessingInstructionNode::~XMLProcessingInstructionNode() {}

XMLAttributeNode* XMLAttributeNode::Create(VirtualMachine* vm, NamespaceObject* ns, const ScriptString& localName,
                                           const ScriptString& value, XMLNode* parent) {
  NamespaceObject* copy = PrivateCopy(vm, ns);
  if (!copy) return nullptr;
  XMLAttributeNode* node = NewObject<XMLAttributeNode>(vm, XmlTraitsOf(vm), copy, localName, value, parent);
  // When NewObject fails the constructor has not run, so the count on copy is still held here and
  // must be dropped. On success it belongs to the node.
  if (!node) copy->Release();
  return node;
}

XMLAttributeNode::~XMLAttributeNode() {}

void XMLAttributeNode::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  XMLNode::ForEachChild(collector, visitor);
  mpNamespace.ForEachChild(collector, visitor);
}

// XMLElementNode

XMLElementNode* XMLElementNode::Create(VirtualMachine* vm, NamespaceObject* ns, const ScriptString& localName,
                                       XMLNode* parent) {
  NamespaceObject* copy = PrivateCopy(vm, ns);
  if (!copy) return nullptr;
  XMLElementNode* node = NewObject<XMLElementNode>(vm, XmlTraitsOf(vm), copy, localName, parent);
  if (!node) copy->Release();
  return node;
}

// Needed besides the call in ~XMLNode, because mChildren is destroyed before the base destructor
// runs. The later call finds the parent link already emptied.
XMLElementNode::~XMLElementNode() { ReleaseE4XLinks(this); }

void XMLElementNode::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  XMLNode::ForEachChild(collector, visitor);
  mpNamespace.ForEachChild(collector, visitor);
  mDeclarations.ForEachChild(collector, visitor);
  mAttributes.ForEachChild(collector, visitor);
  mChildren.ForEachChild(collector, visitor);
}

// Appends without searching for an attribute of the same name. A null ns gives the attribute a
// copy of the public namespace.
bool XMLElementNode::AddAttribute(NamespaceObject* ns, const ScriptString& localName, const ScriptString& value) {
  VirtualMachine* vm = GetVM();
  XMLAttributeNode* attribute = XMLAttributeNode::Create(vm, ns, localName, value, this);
  if (!attribute) return false;
  // A failed push has released the attribute.
  if (!mAttributes.PushBackAdopt(attribute)) {
    vm->ThrowOutOfMemory();
    return false;
  }
  return true;
}

// The element keeps its own copy, and duplicates are not filtered. Order matters: the parser's
// EnterScope lets the first declaration of a prefix or URI win.
bool XMLElementNode::AddDeclaration(NamespaceObject* ns) {
  VirtualMachine* vm = GetVM();
  NamespaceObject* copy = PrivateCopy(vm, ns);
  if (!copy) return false;
  if (!mDeclarations.PushBackAdopt(copy)) {
    vm->ThrowOutOfMemory();
    return false;
  }
  return true;
}

// XMLListObject

XMLListObject* XMLListObject::Create(VirtualMachine* vm, ScriptObject* targetObject,
                                     const ScriptString* targetProperty, NamespaceObject* targetNamespace) {
  XMLListObject* list = NewObject<XMLListObject>(vm, XmlListTraitsOf(vm));
  if (!list) return nullptr;
  // The links are set only after the allocation has succeeded, so the failure path above has
  // nothing to release. A null targetProperty leaves mTargetProperty as constructed.
  list->mpTargetObject = GcRef<ScriptObject>(targetObject);
  if (targetProperty) list->mTargetProperty = *targetProperty;
  list->mpTargetNamespace = GcRef<NamespaceObject>(targetNamespace);
  return list;
}

XMLListObject::~XMLListObject() { ReleaseE4XLinks(this); }

namespace {

typedef ArrayDH<GcRef<ScriptObject>> LinkStack;

// Moves a counted link onto work (released at once when work cannot
// grow).
template <typename T>
void MoveLink(GcRef<T>* link, LinkStack* work) {
  if (!link->IsCounted()) return;
  // The new reference takes its count before the old link is cleared. In the other order the
  // object could be freed between the two steps.
  GcRef<ScriptObject> moved(link->Get());
  *link = GcRef<T>();
  work->PushBack(std::move(moved));
}

template <typename T>
void MoveLinks(ObjectPtrArray<T>* links, LinkStack* work) {
  for (UPInt i = 0; i < links->GetCount(); ++i)
    if (links->IsCounted(i) && !work->PushBack(GcRef<ScriptObject>(links->Get(i)))) break;
  // Drops the array's own counts once the stack has taken its own. An item held only by this array
  // goes from 1 to 2 at the push and back to 1 here, which is the count ReleaseE4XLinks looks for.
  // If a push failed, the remaining items are released directly.
  links->Destroy();
}

}  // namespace

// The links a dying node or list holds to other nodes and lists; work is
// a LinkStack.
void TakeE4XLinks(ScriptObject* object, void* work) {
  LinkStack* stack = static_cast<LinkStack*>(work);
  if (IsXMLListObject(object)) {
    XMLListObject* list = static_cast<XMLListObject*>(object);
    MoveLink(&list->mpTargetObject, stack);
    MoveLinks(&list->mItems, stack);
    return;
  }
  // A list's target can be an object of another class; its links are left alone.
  if (!IsXMLObject(object)) return;
  XMLNode* node = static_cast<XMLNode*>(object);
  MoveLink(&node->mpParent, stack);
  // Attributes, declarations and namespaces are not moved; the members' own destructors release
  // them.
  if (XMLElementNode* element = node->AsElement()) MoveLinks(&element->mChildren, stack);
}

// Replaces nested destructor calls with a loop, so a long chain does not use up the native stack.
// Suppose comment c3 dies, its parent is c2, whose parent is c1, and nothing else holds them. c2
// goes onto work; popped with count 1, it gives up c1 and is freed at the end of that pass. c1
// follows in the next pass.
void ReleaseE4XLinks(ScriptObject* dying) {
  LinkStack work;
  // The stack allocates from this heap, so it must be set before the first push.
  work.GetHeapPolicy().mpHeap = dying->GetVM()->GetHeap();
  TakeE4XLinks(dying, &work);
  while (!work.IsEmpty()) {
    // Moved out before the pop, since TakeE4XLinks may push onto work and reallocate its storage.
    // The reference drops its count at the end of the pass, after the links have been taken.
    GcRef<ScriptObject> next = std::move(work.Back());
    work.PopBack();
    // Only the last count frees the object: its links are taken first,
    // so that its destructor finds nothing to release in turn.
    if (next.IsCounted() && next->GetRefCount() == 1) TakeE4XLinks(next.Get(), &work);
  }
}

void XMLListObject::ForEachChild(CycleCollector* collector, GcChildVisitor visitor) {
  ScriptInstance::ForEachChild(collector, visitor);
  mpTargetObject.ForEachChild(collector, visitor);
  mpTargetNamespace.ForEachChild(collector, visitor);
  mItems.ForEachChild(collector, visitor);
}

// The list takes a count of its own and the caller keeps the one it had, so a caller that has just
// created the node still releases it.
bool XMLListObject::Append(XMLNode* node) {
  if (mItems.PushBack(node)) return true;
  GetVM()->ThrowOutOfMemory();
  return false;
}

bool XMLListObject::AppendItems(const XMLListObject* other) {
  // Counted first: other may be this list.
  const UInt32 n = other->GetCount();
  // Reserving the whole size first makes a shortage of memory show before any item is added. A
  // list of 3 appended to itself reserves 6, then reads items 0 to 2 while its count grows to 6.
  if (!mItems.SetCapacity(mItems.GetCount() + n)) {
    GetVM()->ThrowOutOfMemory();
    return false;
  }
  for (UInt32 i = 0; i < n; ++i)
    if (!Append(other->GetItem(i))) return false;
  return true;
}

}  // namespace AS3
}  // namespace Ambrel
