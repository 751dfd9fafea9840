// XMLNodeModel - the structural operations of the E4X nodes and lists:
// string values, equality, copying, insertion and removal of children,
// normalisation, namespace bookkeeping and enumeration.
//
// Trees can be deeper than the C stack allows (script builds them node
// by node) and can share subtrees (a node inserted into a second element
// stays in the first one's children), so every walk over a tree keeps
// its own stack in VM memory and marks what it has seen. Parent links
// can be stale for the same reason; walks up the parents stop when the
// chain comes round to a node it has passed.
#include <cstring>

#include "as3/lib/toplevel/e4x/XMLNode.h"
#include "as3/vm/VirtualMachine.h"
#include "kernel/HashSet.h"
#include "kernel/NumberUtil.h"
#include "kernel/StringBuffer.h"

namespace Ambrel {
namespace AS3 {

namespace {

// A walk's stack of pending work, in the VM heap.
template <typename T>
class WorkStack {
 public:
  // The heap has to be in place before the first Push, because the array takes its memory through
  // this policy.
  explicit WorkStack(Heap* heap) { mItems.GetHeapPolicy().mpHeap = heap; }
  bool IsEmpty() const { return mItems.IsEmpty(); }
  bool Push(const T& item) { return mItems.PushBack(item); }
  T Pop() {
    // Copied out before PopBack destroys the slot. Work comes back last in, first out, so a walk
    // goes depth first and no caller may rely on siblings being handled in order.
    const T item = mItems.Back();
    mItems.PopBack();
    return item;
  }

 private:
  ArrayDH<T> mItems;
};

// What a walk has met already, so that a shared subtree is visited once.
template <typename T>
class SeenSet {
 public:
  explicit SeenSet(Heap* heap) { mSet.GetHeapPolicy().mpHeap = heap; }
  // *isNew: whether item was absent (it is now present). false when out
  // of memory.
  bool Add(const T& item, bool* isNew) {
    *isNew = mSet.Get(item) == nullptr;
    // For an item already present this succeeds without allocating. When the add itself fails,
    // *isNew is still true, so callers must test the return value before they look at it.
    return !*isNew || mSet.Add(item);
  }

 private:
  HashSetBase<T, FixedSizeHash<T>, DefaultEqual<T>, ArrayHeapDynamic> mSet;
};

// Two elements to be compared with each other. The order counts: (x, y) and (y, x) are different
// entries in a SeenSet.
struct NodePair {
  const XMLElementNode* A;
  const XMLElementNode* B;
  // The seen set of XMLElementNode::Equals compares its entries with this.
  bool operator==(const NodePair& o) const { return A == o.A && B == o.B; }
};

// One element still to be filled: To exists already, with its name, namespace and parent, but
// without the attributes, children and declarations of From. Both pointers are borrowed; the trees
// being walked keep the nodes alive.
struct CopyStep {
  const XMLElementNode* From;
  XMLElementNode* To;
};

// The constant false lets callers write "allocate() || Fail(vm)" and return the result, so that a
// false return goes with a pending exception.
bool Fail(VirtualMachine* vm) {
  vm->ThrowOutOfMemory();
  return false;
}

bool AppendText(VirtualMachine* vm, StringBuffer* out, const ScriptString& text) {
  return out->Append(text.ToCStr(), SPInt(text.GetSize())) || Fail(vm);
}

// A null reference can also arrive as an object kind whose pointer is null, so testing for
// undefined alone would miss it.
bool IsNullOrUndefined(const Value& v) {
  return v.IsUndefined() || (IsScriptObjectKind(v.GetKind()) && !v.GetObject());
}

// The result is borrowed from v. A caller that keeps it beyond v's lifetime must take its own
// reference, as RemoveNamespace does.
NamespaceObject* NamespaceOfValue(const Value& v) {
  return v.IsKind(ValueKind::Namespace) ? static_cast<NamespaceObject*>(v.GetObject()) : nullptr;
}

const NamespaceObject* OrPublic(VirtualMachine* vm, const NamespaceObject* ns) {
  return ns ? ns : vm->GetPublicNamespace();
}

// Same URI and kind; a missing namespace is the public one.
bool SameNamespace(VirtualMachine* vm, const NamespaceObject* a, const NamespaceObject* b) {
  return OrPublic(vm, a)->Matches(OrPublic(vm, b));
}

// Attributes: both without a namespace, or the same URI and kind.
bool SameAttributeNamespace(const NamespaceObject* a, const NamespaceObject* b) {
  if (!a || !b) return a == b;
  return a->Matches(b);
}

bool IsAsciiSpaceOnly(const ScriptString& text) {
  const char* p = text.ToCStr();
  // Accepts the space and codes 9 to 13 (tab, line feed, vertical tab, form feed, carriage
  // return). Bytes of multi-byte characters fail whether char is signed or not: they are then
  // below 9 or above 13. Empty text passes, which Normalize relies on to drop empty nodes.
  for (UPInt i = 0; i < text.GetSize(); ++i) {
    const char c = p[i];
    if (c != ' ' && (c < 9 || c > 13)) return false;
  }
  return true;
}

// An absent, invalid, null or empty target, or "*", means no filter. A false result therefore
// guarantees that target can be dereferenced, which GetChildrenOfKind makes use of.
bool IsAnyTarget(const ScriptString* target) {
  if (!target || !target->IsValid() || target->IsNull() || target->IsEmpty()) return true;
  return target->GetSize() == 1 && target->ToCStr()[0] == '*';
}

// Inserts node (a reference added) before place index of array.
bool InsertAt(ObjectPtrArray<XMLNode>* array, UPInt index, XMLNode* node) {
  const UPInt count = array->GetCount();
  // Growing comes first, so a failure leaves the array as it was. With [a, b, c] and index 1 the
  // steps give [a, b, c, null], then [a, b, b, c], then [a, node, b, c]. The shift runs from the
  // end down; going up would overwrite places not yet copied.
  if (!array->PushBack(nullptr)) return false;
  for (UPInt i = count; i > index; --i) array->Set(i, array->Get(i - 1));
  array->Set(index, node);
  return true;
}

// A new QName of name and ns (shared, not copied); one count. Null
// with MemoryError pending.
QNameObject* MakeQName(VirtualMachine* vm, const ScriptString& name, NamespaceObject* ns) {
  ClassObject* cls = vm->GetQNameClass();
  InstanceTraits* traits = cls ? cls->GetInstanceTraits() : nullptr;
  Value made;
  // Starting from null means that a missing class, missing traits and a failed MakeInstance all
  // end in the one IsQNameValue test below.
  made.InitNull();
  if (traits) traits->MakeInstance(&made);
  if (!IsQNameValue(made)) {
    made.Release();
    vm->ThrowOutOfMemory();
    return nullptr;
  }
  QNameObject* qname = static_cast<QNameObject*>(GetScriptObject(made));
  qname->LocalName = name;
  qname->pNamespace = GcRef<NamespaceObject>(ns);
  // The caller's count is taken before made gives up its own; the other way round, the release
  // could destroy the object about to be returned.
  qname->AddRef();
  made.Release();
  return qname;
}

QNameObject* MakeQNameWithCopy(VirtualMachine* vm, const ScriptString& name, const NamespaceObject* ns) {
  // The local reference owns the copy until MakeQName has stored its own, so the copy is freed if
  // making the QName fails.
  GcRef<NamespaceObject> copy = GcRef<NamespaceObject>::Adopt(CopyNamespace(vm, ns));
  if (!copy) {
    vm->ThrowOutOfMemory();
    return nullptr;
  }
  return MakeQName(vm, name, copy.Get());
}

// Replaces *field by a private copy of ns.
bool ReplaceNamespace(VirtualMachine* vm, GcRef<NamespaceObject>* field, const NamespaceObject* ns) {
  // The copy is made before the field is touched, so on failure the old namespace stays. A private
  // copy is needed because ClearPrefixIf later changes the object in place, which would otherwise
  // show up in the caller's namespace.
  NamespaceObject* copy = CopyNamespace(vm, ns);
  if (!copy) return Fail(vm);
  *field = GcRef<NamespaceObject>::Adopt(copy);
  return true;
}

void ClearPrefixIf(NamespaceObject* ns, const Value& prefix) {
  // Changes the namespace object itself, so every holder of that object sees the prefix go. Only
  // the prefix is dropped; URI and kind stay, and the node remains in the same namespace.
  if (ns && Value::StrictEquals(ns->GetPrefix(), prefix)) SetNamespacePrefix(ns, Value::GetUndefinedConst());
}

}  // namespace

// XMLNode - the base behaviour (kinds 0, 2, 3 and 4 unless they
// override)

bool XMLNode::AddInScopeNamespace(NamespaceObject* ns) {
  (void)ns;
  // In this family of methods, true means that no exception is pending, not that something was
  // changed. Node kinds without declarations simply accept the call.
  return true;
}

bool XMLNode::AppendChildNode(XMLNode* node) {
  (void)node;
  return true;
}

bool XMLNode::AppendChild(const Value& v) {
  (void)v;
  return true;
}

bool XMLNode::AppendStringValue(StringBuffer* out) { return AppendText(GetVM(), out, mName); }

// Enough for kinds whose whole content is mName, such as text nodes, which keep their text there.
// Kinds with further fields override this and compare those as well.
bool XMLNode::Equals(XMLNode* other, bool* equal) {
  *equal = other == this || (other && other->GetNodeKind() == GetNodeKind() && other->mName == mName);
  return true;
}

bool XMLNode::SetNamespace(NamespaceObject* ns) {
  (void)ns;
  return true;
}

bool XMLNode::SetOwnNamespace(NamespaceObject* ns) {
  (void)ns;
  return true;
}

bool XMLNode::InsertChildAt(bool* ok, UInt32 index, const Value& v) {
  (void)index;
  (void)v;
  *ok = false;
  // Two results are reported separately: *ok says whether the node was inserted, the return value
  // whether the script may go on. A node that cannot have children refuses without throwing.
  return true;
}

bool XMLNode::InsertChildAfter(bool* ok, const Value& reference, const Value& v) {
  (void)reference;
  (void)v;
  *ok = false;
  return true;
}

bool XMLNode::InsertChildBefore(bool* ok, const Value& reference, const Value& v) {
  (void)reference;
  (void)v;
  *ok = false;
  return true;
}

void XMLNode::RemoveChild(XMLNode* node) { (void)node; }

void XMLNode::RemoveChildAt(UInt32 index) { (void)index; }

bool XMLNode::GetAttributes(XMLListObject* list) {
  (void)list;
  return true;
}

bool XMLNode::GetChildrenOfKind(XMLListObject* list, XMLNodeKind kind, const ScriptString* target) {
  (void)list;
  (void)kind;
  (void)target;
  return true;
}

QNameObject* XMLNode::GetQName() { return nullptr; }

void XMLNode::Normalize() {}

bool XMLNode::RemoveNamespace(const Value& v) {
  (void)v;
  return true;
}

bool XMLNode::SetChildByIndex(const Multiname& name, const Value& v) {
  (void)name;
  (void)v;
  return true;
}

bool XMLNode::SetChildren(const Value& v) {
  (void)v;
  return true;
}

NamespaceObject* XMLNode::GetNamespace() const { return GetVM()->GetPublicNamespace(); }

bool XMLNode::GetChildIndex(UInt32* index) const {
  if (!IsElement()) return false;
  const XMLNode* parent = GetParent();
  if (!parent || !parent->IsElement()) return false;
  const XMLElementNode* element = static_cast<const XMLElementNode*>(parent);
  // The children are searched because the parent link may be stale: a parent that no longer lists
  // this node gives false. For a node listed twice, the first place is reported.
  for (UInt32 i = 0; i < element->GetChildCount(); ++i) {
    if (element->GetChild(i) != this) continue;
    *index = i;
    return true;
  }
  return false;
}

namespace {

// The first declaration on node or its parents (up to, not into, stop)
// for which match (declaration) holds; null when none.
template <typename Match>
NamespaceObject* FindDeclaration(const XMLNode* node, const XMLNode* stop, Match match) {
  // The node itself is searched before stop is looked at, and nearer declarations win over those
  // further up, so an inner redeclaration of a prefix hides the outer one.
  XMLParentWalk walk(node);
  do {
    const NamespaceArray* declarations = node->GetNamespaceDeclarations();
    const UPInt n = declarations ? declarations->GetCount() : 0;
    for (UPInt i = 0; i < n; ++i)
      if (match(declarations->Get(i))) return declarations->Get(i);
    node = walk.Next();
  } while (node && node != stop);
  return nullptr;
}

}  // namespace

NamespaceObject* XMLNode::FindNamespaceByPrefix(const ScriptString& prefix, const XMLNode* stop) {
  NamespaceObject* found = FindDeclaration(this, stop, [&](const NamespaceObject* ns) {
    const Value& p = ns->GetPrefix();
    // Strings are compared by node address, not by characters, so prefix must come from the same
    // string table as the declared ones. An undefined prefix matches no search, not even one for
    // the empty string.
    return p.IsKind(ValueKind::String) && p.GetStringNode() == prefix.GetNode();
  });
  if (found) return found;
  // "xml" is bound without a declaration. It is tried last, so a declaration found on the way up
  // takes precedence. The size test comes first and keeps memcmp within the text.
  const bool isXml = prefix.GetSize() == 3 && memcmp(prefix.ToCStr(), "xml", 3) == 0;
  return isXml ? GetVM()->GetXmlNamespace() : nullptr;
}

NamespaceObject* XMLNode::FindNamespaceByURI(const ScriptString& uri, const XMLNode* stop) {
  NamespaceObject* found =
      FindDeclaration(this, stop, [&](const NamespaceObject* ns) { return ns->GetUriNode() == uri.GetNode(); });
  if (found) return found;
  // The built-in xml namespace needs no declaration here either; as above, it is the fallback
  // after the walk.
  NamespaceObject* xml = GetVM()->GetXmlNamespace();
  return xml && xml->GetUriNode() == uri.GetNode() ? xml : nullptr;
}

// A node enumerates as one item: index 1, named "0".

UPInt XMLNode::NextDynamicIndex(UPInt index) { return index == 0 ? 1 : 0; }

void XMLNode::GetDynamicNameAt(Value* out, UPInt index) {
  VirtualMachine* vm = GetVM();
  // Index 0 stands for no item. It yields the name "null" here and undefined in GetDynamicValue,
  // matching what the list does for indexes out of range.
  out->AssignString(index != 0 ? vm->InternConst("0") : vm->GetName(kName_null));
}

void XMLNode::GetDynamicValue(Value* out, UPInt index) {
  if (index != 0)
    out->AssignObject(this);
  else
    out->SetUndefined();
}

ScriptString XMLNode::GetStringValue() {
  VirtualMachine* vm = GetVM();
  StringBuffer text(vm->GetHeap());
  // An invalid string tells the caller that an exception is pending. An empty string value is a
  // valid string, so callers should test IsValid rather than the length.
  if (!AppendStringValue(&text)) return ScriptString();
  ScriptString s = vm->Intern(text.ToCStr(), text.GetSize());
  if (!s.IsValid()) vm->ThrowOutOfMemory();
  return s;
}

// Leaf nodes

XMLNode* XMLTextNode::Copy(XMLNode* parent) { return XMLTextNode::Create(GetVM(), mName, parent); }

bool XMLCommentNode::AppendStringValue(StringBuffer* out) { return AppendXMLString(out, 0, nullptr, nullptr); }

XMLNode* XMLCommentNode::Copy(XMLNode* parent) { return XMLCommentNode::Create(GetVM(), mName, parent); }

bool XMLProcessingInstructionNode::Equals(XMLNode* other, bool* equal) {
  if (other == this) {
    *equal = true;
    // Identity is settled first, which spares the string comparisons and needs no check of the
    // other node's kind.
    return true;
  }
  *equal = other && other->GetNodeKind() == kXMLKind_ProcessingInstruction && other->GetLocalName() == mName &&
           static_cast<XMLProcessingInstructionNode*>(other)->mData == mData;
  return true;
}

XMLNode* XMLProcessingInstructionNode::Copy(XMLNode* parent) {
  return XMLProcessingInstructionNode::Create(GetVM(), mName, mData, parent);
}

QNameObject* XMLProcessingInstructionNode::GetQName() {
  VirtualMachine* vm = GetVM();
  // The public namespace is passed shared, not copied: a processing instruction has no namespace
  // of its own whose prefix could later be cleared.
  return MakeQName(vm, mName, vm->GetPublicNamespace());
}

bool XMLAttributeNode::AppendStringValue(StringBuffer* out) { return AppendText(GetVM(), out, mValue); }

bool XMLAttributeNode::Equals(XMLNode* other, bool* equal) {
  if (other == this) {
    *equal = true;
    return true;
  }
  *equal = other && other->GetNodeKind() == kXMLKind_Attribute && other->GetLocalName() == mName &&
           static_cast<XMLAttributeNode*>(other)->mValue == mValue;
  return true;
}

// An attribute has no children or attributes to pass the namespace on to, so this and
// SetOwnNamespace do the same. On an element they differ.
bool XMLAttributeNode::SetNamespace(NamespaceObject* ns) { return ReplaceNamespace(GetVM(), &mpNamespace, ns); }

bool XMLAttributeNode::SetOwnNamespace(NamespaceObject* ns) { return ReplaceNamespace(GetVM(), &mpNamespace, ns); }

XMLNode* XMLAttributeNode::Copy(XMLNode* parent) {
  return XMLAttributeNode::Create(GetVM(), mpNamespace.Get(), mName, mValue, parent);
}

// The QName gets its own copy, so a later ClearPrefixIf on this attribute does not change a QName
// that script already holds.
QNameObject* XMLAttributeNode::GetQName() { return MakeQNameWithCopy(GetVM(), mName, mpNamespace.Get()); }

// XMLElementNode - string value, equality, copy

bool XMLElementNode::HasSimpleContent() const {
  // Comments and processing instructions do not count against simple content, and an element
  // without children has it too.
  for (UInt32 i = 0; i < GetChildCount(); ++i) {
    const XMLNode* child = GetChild(i);
    if (child && child->IsElement()) return false;
  }
  return true;
}

bool XMLElementNode::AppendStringValue(StringBuffer* out) {
  // With an element among the children the string value is the XML text. Otherwise it is the text
  // children joined, with comments and instructions left out: x, a comment and y give "xy", and no
  // children give the empty string.
  if (!HasSimpleContent()) return AppendXMLString(out, 0, nullptr, nullptr);
  VirtualMachine* vm = GetVM();
  for (UInt32 i = 0; i < GetChildCount(); ++i) {
    const XMLNode* child = GetChild(i);
    if (child && child->GetNodeKind() == kXMLKind_Text && !AppendText(vm, out, child->GetLocalName())) return false;
  }
  return true;
}

namespace {

// The fields of a and b without their children's subtrees: names,
// namespaces, counts and attributes.
bool ShallowEqual(VirtualMachine* vm, const XMLElementNode* a, const XMLElementNode* b) {
  if (a->GetLocalName() != b->GetLocalName() || !SameNamespace(vm, a->GetNamespace(), b->GetNamespace())) return false;
  // The equal child counts are what allows Equals to walk both child arrays with one index.
  if (a->GetAttributeCount() != b->GetAttributeCount() || a->GetChildCount() != b->GetChildCount()) return false;
  // Attribute order does not matter: a="1" b="2" equals b="2" a="1". Each attribute of a is looked
  // up among those of b by name, value and namespace, so the cost is the product of the two
  // counts.
  for (UInt32 i = 0; i < a->GetAttributeCount(); ++i) {
    const XMLAttributeNode* x = a->GetAttribute(i);
    bool found = false;
    for (UInt32 j = 0; j < b->GetAttributeCount() && !found; ++j) {
      const XMLAttributeNode* y = b->GetAttribute(j);
      found = x->GetLocalName() == y->GetLocalName() && x->GetValue() == y->GetValue() &&
              SameAttributeNamespace(x->GetNamespace(), y->GetNamespace());
    }
    if (!found) return false;
  }
  return true;
}

// Two children that are not both elements, by the VM's equality.
bool ChildrenEqual(VirtualMachine* vm, XMLNode* a, XMLNode* b, bool* equal) {
  // When either is null the answer is whether both are; past this point both can be wrapped in
  // values.
  if (a == b || !a || !b) {
    *equal = a == b;
    return true;
  }
  CountedValue x, y;
  x.AssignObject(a);
  y.AssignObject(b);
  // A false return can mean a thrown exception or merely no answer. Without a pending exception it
  // counts as "not equal", so the comparison goes on normally.
  if (Value::AbstractEquals(equal, x, y)) return true;
  *equal = false;
  return !vm->IsExceptionPending();
}

}  // namespace

bool XMLElementNode::Equals(XMLNode* other, bool* equal) {
  *equal = other == this;
  // From here on *equal is false and stays so until the stack has run empty. That is why the early
  // returns below can simply return true for "different".
  if (*equal || !other || !other->IsElement()) return true;
  VirtualMachine* vm = GetVM();
  // Element children pair up on the stack; each pair is compared once.
  WorkStack<NodePair> work(vm->GetHeap());
  SeenSet<NodePair> seen(vm->GetHeap());
  if (!work.Push({this, static_cast<XMLElementNode*>(other)})) return Fail(vm);
  while (!work.IsEmpty()) {
    const NodePair pair = work.Pop();
    if (!ShallowEqual(vm, pair.A, pair.B)) return true;
    for (UInt32 i = 0; i < pair.A->GetChildCount(); ++i) {
      XMLNode* a = pair.A->GetChild(i);
      XMLNode* b = pair.B->GetChild(i);
      // Element pairs are queued instead of compared by a recursive call, which keeps the C stack
      // flat. Identical pointers and mixed pairs, such as an element against a text, go to
      // ChildrenEqual.
      if (a != b && a && b && a->IsElement() && b->IsElement()) {
        const NodePair next = {static_cast<XMLElementNode*>(a), static_cast<XMLElementNode*>(b)};
        bool isNew;
        // Without this, two trees that share subtrees at many levels would have the same pairs
        // compared again for each path that leads to them.
        if (!seen.Add(next, &isNew)) return Fail(vm);
        if (isNew && !work.Push(next)) return Fail(vm);
        continue;
      }
      bool same;
      if (!ChildrenEqual(vm, a, b, &same)) return false;
      if (!same) return true;
    }
  }
  *equal = true;
  return true;
}

namespace {

// Fills step.To with copies of step.From's attributes, children and
// declarations; element children are made empty and queued.
bool CopyParts(VirtualMachine* vm, const CopyStep& step, const XMLSettings& settings, WorkStack<CopyStep>* work) {
  const XMLElementNode* from = step.From;
  XMLElementNode* to = step.To;
  for (UInt32 i = 0; i < from->GetAttributeCount(); ++i) {
    const XMLAttributeNode* a = from->GetAttribute(i);
    if (!to->AddAttribute(a->GetNamespace(), a->GetLocalName(), a->GetValue())) return false;
  }
  for (UInt32 i = 0; i < from->GetChildCount(); ++i) {
    XMLNode* child = from->GetChild(i);
    if (!child) continue;
    const XMLNodeKind kind = child->GetNodeKind();
    // The settings filter children only. A comment or instruction that is itself the node being
    // copied goes through its own Copy and is kept.
    if (kind == kXMLKind_Comment && settings.IgnoreComments) continue;
    if (kind == kXMLKind_ProcessingInstruction && settings.IgnoreProcessingInstructions) continue;
    // Calling Copy on an element child would recurse once per level. An empty element is made
    // instead and filled in a later step; the other kinds have no subtree, so their own Copy is
    // enough.
    XMLNode* copy = kind == kXMLKind_Element
                        ? XMLElementNode::Create(vm, child->GetNamespace(), child->GetLocalName(), to)
                        : child->Copy(to);
    if (!copy) return false;
    const bool appended = to->AppendChildNode(copy);
    // The child array holds its own count by now, so the creation count is dropped whether or not
    // the append worked; after a failed append this frees the copy.
    copy->Release();
    if (!appended) return false;
    // The copy already sits at its place in to, so the sibling order is right whichever element is
    // popped next. to->copy stays valid on the stack because the new tree owns it.
    if (kind == kXMLKind_Element && !work->Push({static_cast<XMLElementNode*>(child), copy->AsElement()}))
      return Fail(vm);
  }
  const NamespaceArray* declarations = from->GetNamespaceDeclarations();
  for (UPInt i = 0; i < declarations->GetCount(); ++i)
    if (!to->AddDeclaration(declarations->Get(i))) return false;
  return true;
}

}  // namespace

XMLNode* XMLElementNode::Copy(XMLNode* parent) {
  VirtualMachine* vm = GetVM();
  // Read once, so that the whole tree is copied under the same settings.
  const XMLSettings settings = GetSettings();
  XMLElementNode* root = XMLElementNode::Create(vm, mpNamespace.Get(), mName, parent);
  if (!root) return nullptr;
  // There is no seen set here: a subtree found in two places is copied for each, so every copied
  // node has one parent. The loop ends because the trees have no cycles, which the
  // IsSelfOrAncestor checks on insertion are there to ensure.
  WorkStack<CopyStep> work(vm->GetHeap());
  bool ok = work.Push({this, root}) || Fail(vm);
  while (ok && !work.IsEmpty()) ok = CopyParts(vm, work.Pop(), settings, &work);
  if (ok) return root;
  // The root owns all that was attached so far, so one release drops the partial copy.
  root->Release();
  return nullptr;
}

// XMLElementNode - children

bool XMLElementNode::IsSelfOrAncestor(const XMLNode* node) const {
  if (!node) return false;
  if (node == this) return true;
  // The cheap test first: the chain of parents answers most cases without a search through the
  // node's descendants. That search matters where parent links miss a containment.
  XMLParentWalk walk(this);
  for (const XMLNode* p = walk.Next(); p; p = walk.Next())
    if (p == node) return true;
  // A node that is not an element has no children, so it cannot contain this one.
  if (!node->IsElement()) return false;
  // A node can sit in the children of an element other than its parent:
  // look for this element among the node's descendants as well.
  Heap* heap = GetVM()->GetHeap();
  WorkStack<const XMLElementNode*> work(heap);
  SeenSet<const XMLElementNode*> seen(heap);
  // Out of memory answers true: refusing an insertion is safe.
  if (!work.Push(static_cast<const XMLElementNode*>(node))) return true;
  while (!work.IsEmpty()) {
    const XMLElementNode* element = work.Pop();
    for (UInt32 i = 0; i < element->GetChildCount(); ++i) {
      const XMLNode* child = element->GetChild(i);
      if (child == this) return true;
      if (!child || !child->IsElement()) continue;
      const XMLElementNode* next = static_cast<const XMLElementNode*>(child);
      bool isNew;
      if (!seen.Add(next, &isNew)) return true;
      if (isNew && !work.Push(next)) return true;
    }
  }
  return false;
}

// Takes no care of the parent link or of cycles: the caller must have set the one and checked the
// other. A null node is accepted and adds nothing.
bool XMLElementNode::AppendChildNode(XMLNode* node) { return !node || mChildren.PushBack(node) || Fail(GetVM()); }

bool XMLElementNode::AppendChild(const Value& v) {
  bool ok;
  // The index equals the child count, which is always in range, so ok tells nothing new; failures
  // arrive through the return value.
  return InsertChildAt(&ok, GetChildCount(), v);
}

namespace {

// What goes into the children for node: a copy of a text node (its
// parent this element), else node itself with this parent. One count;
// null with an exception pending.
XMLNode* ChildFor(XMLElementNode* element, XMLNode* node) {
  // Normalize rewrites text nodes in place, so a shared one would change in both trees. The copy
  // also means that the node script passed in is not the one in the children, and a later search
  // by identity will not find it.
  if (node->GetNodeKind() == kXMLKind_Text) return node->Copy(element);
  // The node is not taken out of its former parent's children. It may be listed in two elements
  // from here on, with the parent link naming the latest.
  node->SetParent(element);
  node->AddRef();
  return node;
}

}  // namespace

bool XMLElementNode::InsertChildAt(bool* ok, UInt32 index, const Value& v) {
  *ok = false;
  VirtualMachine* vm = GetVM();
  if (XMLListObject* list = AsXMLList(v)) {
    // Keeps the list alive through the loop, whatever the changes to the children release.
    GcRef<XMLListObject> hold(list);
    if (index > GetChildCount()) return true;
    *ok = true;
    for (UInt32 i = 0; i < list->GetCount(); ++i) {
      XMLNode* item = list->GetItem(i);
      if (!item) continue;
      if (IsSelfOrAncestor(item)) {
        vm->ThrowTypeError(kError_XmlCycle);
        return false;
      }
      XMLNode* child = ChildFor(this, item);
      if (!child) return false;
      const bool inserted = InsertAt(&mChildren, index + i, child);
      child->Release();
      if (!inserted) return Fail(vm);
    }
    return true;
  }
  // Owns the node made by a conversion until the child array has its own count; node below is only
  // a borrowed pointer into it.
  CountedValue converted;
  XMLNode* node = AsXMLNode(v);
  if (!node) {
    if (!ConvertToXML(vm, v, &converted)) return false;
    node = AsXMLNode(converted);
    if (!node) return true;
  }
  // Tested before the index, so a node that would close a cycle throws even where the index is out
  // of range.
  if (IsSelfOrAncestor(node)) {
    vm->ThrowTypeError(kError_XmlCycle);
    return false;
  }
  // An index equal to the count is allowed and appends. A larger one leaves *ok false without an
  // exception.
  if (index > GetChildCount()) return true;
  XMLNode* child = ChildFor(this, node);
  if (!child) return false;
  const bool inserted = InsertAt(&mChildren, index, child);
  child->Release();
  if (!inserted) return Fail(vm);
  *ok = true;
  return true;
}

namespace {

// The place of reference among element's children: a node, or a list
// of one node, found by identity. false when it names no child.
bool FindReference(const XMLElementNode* element, const Value& reference, UInt32* index) {
  // The list form lets script pass the result of a property lookup, which is a list even for one
  // match. An empty list or one with several items names no single place.
  const XMLNode* node = AsXMLNode(reference);
  if (!node) {
    const XMLListObject* list = AsXMLList(reference);
    if (!list || list->GetCount() != 1) return false;
    node = list->GetItem(0);
  }
  for (UInt32 i = 0; node && i < element->GetChildCount(); ++i) {
    if (element->GetChild(i) != node) continue;
    *index = i;
    return true;
  }
  return false;
}

}  // namespace

// Without a reference: after nothing is the start, before nothing the
// end.
bool XMLElementNode::InsertChildAfter(bool* ok, const Value& reference, const Value& v) {
  *ok = false;
  UInt32 index = 0;
  if (!IsNullOrUndefined(reference)) {
    // A reference that is given but is not a child inserts nothing: *ok stays false and no
    // exception is raised. With children [a, b, c], after b means index 2.
    if (!FindReference(this, reference, &index)) return true;
    ++index;
  }
  return InsertChildAt(ok, index, v);
}

bool XMLElementNode::InsertChildBefore(bool* ok, const Value& reference, const Value& v) {
  *ok = false;
  UInt32 index = GetChildCount();
  // FindReference writes index only on success. With children [a, b, c], before b means index 1,
  // and without a reference the index stays at 3, the end.
  if (!IsNullOrUndefined(reference) && !FindReference(this, reference, &index)) return true;
  return InsertChildAt(ok, index, v);
}

namespace {

// A node leaving element's children loses its parent, unless it has
// moved to another element since.
void Detach(XMLElementNode* element, XMLNode* node) {
  if (node && node->GetParent() == element) node->SetParent(nullptr);
}

}  // namespace

void XMLElementNode::RemoveChild(XMLNode* node) {
  // Goes from the end down, so removing a place does not shift those still to be visited. A null
  // node matches every child and empties the element; a node listed more than once loses all its
  // places.
  for (UInt32 i = GetChildCount(); i > 0; --i) {
    XMLNode* child = mChildren[i - 1];
    if (node && child != node) continue;
    // RemoveAt may drop the last count, and Detach still has to read the node's parent after it.
    GcRef<XMLNode> hold(child);
    mChildren.RemoveAt(i - 1);
    Detach(this, child);
  }
}

void XMLElementNode::RemoveChildAt(UInt32 index) {
  if (index >= GetChildCount()) return;
  GcRef<XMLNode> hold(mChildren[index]);
  mChildren.RemoveAt(index);
  Detach(this, hold.Get());
}

bool XMLElementNode::ReplaceChildAt(UInt32 index, const Value& v) {
  VirtualMachine* vm = GetVM();
  const UInt32 count = GetChildCount();
  // Any index past the end means append: with 3 children, 7 becomes 3. That makes RemoveChildAt do
  // nothing and leads to the AppendChildNode branch further down.
  if (index > count) index = count;
  if (AsXMLList(v)) {
    // The list takes the place of one child. With 3 children and index 2, the removal leaves 2,
    // and inserting at 2 is still in range, so ok need not be looked at.
    RemoveChildAt(index);
    bool ok;
    return InsertChildAt(&ok, index, v);
  }
  XMLNode* node = AsXMLNode(v);
  GcRef<XMLNode> replacement;
  // An attribute cannot be a child, so its value becomes a text node, as does the string form of
  // any value that is not XML. Other nodes go in themselves; text is not copied here, unlike in
  // InsertChildAt.
  if (node && node->GetNodeKind() != kXMLKind_Attribute) {
    if (IsSelfOrAncestor(node)) {
      vm->ThrowTypeError(kError_XmlCycle);
      return false;
    }
    node->SetParent(this);
    replacement = GcRef<XMLNode>(node);
  } else {
    ScriptString text;
    if (node)
      text = static_cast<XMLAttributeNode*>(node)->GetValue();
    else if (!v.ToString(vm, &text))
      return false;
    replacement = GcRef<XMLNode>::Adopt(XMLTextNode::Create(vm, text, this));
    if (!replacement) return false;
  }
  if (index == count) return AppendChildNode(replacement.Get());
  XMLNode* old = mChildren[index];
  // Detach runs before Set, which may release the old node. When a child is replaced by itself it
  // is skipped, since it would clear the parent just set.
  if (old != replacement.Get()) Detach(this, old);
  mChildren.Set(index, replacement.Get());
  return true;
}

bool XMLElementNode::SetChildByIndex(const Multiname& name, const Value& v) {
  UInt32 index;
  if (name.GetArrayIndex(&index)) return ReplaceChildAt(index, v);
  // Children are assigned by position only; a name that is not an array index is a script error.
  GetVM()->ThrowTypeError(kError_XmlIndexAssignment);
  return false;
}

bool XMLElementNode::SetChildren(const Value& v) {
  VirtualMachine* vm = GetVM();
  mChildren.Destroy();
  if (XMLListObject* list = AsXMLList(v)) {
    GcRef<XMLListObject> hold(list);
    // The whole list is checked before any item is reparented, so a cycle at the last item does
    // not leave the earlier ones pointing at this element.
    for (UInt32 i = 0; i < list->GetCount(); ++i) {
      if (!IsSelfOrAncestor(list->GetItem(i))) continue;
      vm->ThrowTypeError(kError_XmlCycle);
      return false;
    }
    if (!mChildren.SetCapacity(list->GetCount())) return Fail(vm);
    for (UInt32 i = 0; i < list->GetCount(); ++i) {
      XMLNode* item = list->GetItem(i);
      if (!item) continue;
      item->SetParent(this);
      if (!AppendChildNode(item)) return false;
    }
    return true;
  }
  if (XMLNode* node = AsXMLNode(v)) {
    if (IsSelfOrAncestor(node)) {
      vm->ThrowTypeError(kError_XmlCycle);
      return false;
    }
    node->SetParent(this);
    return AppendChildNode(node);
  }
  ScriptString text;
  if (!v.ToString(vm, &text)) return false;
  // Anything that is neither a list nor a node becomes a single text child. The reference frees it
  // if the append fails.
  GcRef<XMLNode> node = GcRef<XMLNode>::Adopt(XMLTextNode::Create(vm, text, this));
  return node && AppendChildNode(node.Get());
}

bool XMLElementNode::GetAttributes(XMLListObject* list) {
  for (UInt32 i = 0; i < GetAttributeCount(); ++i)
    if (!list->Append(mAttributes[i])) return false;
  return true;
}

bool XMLElementNode::GetChildrenOfKind(XMLListObject* list, XMLNodeKind kind, const ScriptString* target) {
  const bool anyTarget = IsAnyTarget(target);
  for (UInt32 i = 0; i < GetChildCount(); ++i) {
    XMLNode* child = mChildren[i];
    if (!child) continue;
    // The base kind acts as the wildcard for all kinds. The target name is looked at for
    // processing instructions alone and is ignored for the rest.
    if (kind != kXMLKind_Base && child->GetNodeKind() != kind) continue;
    if (kind == kXMLKind_ProcessingInstruction && !anyTarget && child->GetLocalName() != *target) continue;
    if (!list->Append(child)) return false;
  }
  return true;
}

QNameObject* XMLElementNode::GetQName() { return MakeQNameWithCopy(GetVM(), mName, mpNamespace.Get()); }

void XMLElementNode::Normalize() {
  // The text node that following texts are merged into, or null at the start and after any other
  // kind of child. Example: "a", "", "b", an element, "c" becomes "ab", the element, "c".
  XMLNode* kept = nullptr;
  UInt32 i = 0;
  while (i < GetChildCount()) {
    XMLNode* child = mChildren[i];
    if (!child || child->GetNodeKind() != kXMLKind_Text) {
      kept = nullptr;
      ++i;
      continue;
    }
    const ScriptString& text = child->GetLocalName();
    if (!kept) {
      // With no text to join to, white space and empty text fall through to the removal. After a
      // kept text, white space is joined to it instead: "a" and " " give "a ".
      if (!IsAsciiSpaceOnly(text)) {
        kept = child;
        ++i;
        continue;
      }
    } else if (!text.IsEmpty()) {
      // The joined string is complete before kept changes. If memory runs out, kept and the
      // current child both remain, so no text is lost.
      const ScriptString joined = ScriptString::Concat(kept->GetLocalName(), text);
      if (!joined.IsValid()) {
        GetVM()->ThrowOutOfMemory();
        return;
      }
      kept->SetLocalName(joined);
    }
    // i is not advanced here, because the next child has moved into this place.
    RemoveChildAt(i);
  }
}

// XMLElementNode - namespaces

bool XMLElementNode::SetNamespace(NamespaceObject* ns) {
  VirtualMachine* vm = GetVM();
  if (!ReplaceNamespace(vm, &mpNamespace, ns)) return false;
  // The attributes follow the element into the namespace, each with a private copy.
  // SetOwnNamespace is the variant that leaves them alone.
  for (UInt32 i = 0; i < GetAttributeCount(); ++i)
    if (!mAttributes[i]->SetNamespace(ns)) return false;
  return true;
}

bool XMLElementNode::SetOwnNamespace(NamespaceObject* ns) { return ReplaceNamespace(GetVM(), &mpNamespace, ns); }

bool XMLElementNode::AddInScopeNamespace(NamespaceObject* ns) {
  const Value& prefix = ns ? ns->GetPrefix() : Value::GetUndefinedConst();
  // A namespace without a defined prefix cannot be declared, so there is nothing to add; this also
  // covers a null ns, and ns can be used freely below.
  if (prefix.IsUndefined()) return true;
  const bool emptyPrefix = !prefix.IsKind(ValueKind::String) || !prefix.GetStringNode() ||
                           prefix.GetStringNode()->Size == 0;
  // An element in no namespace cannot carry a default declaration: written out, it would pull the
  // element into that namespace.
  if (emptyPrefix && OrPublic(GetVM(), mpNamespace.Get())->GetUri().IsEmpty()) return true;
  bool declared = false;
  for (UPInt i = 0; i < mDeclarations.GetCount(); ++i) {
    const NamespaceObject* d = mDeclarations[i];
    // One prefix has one meaning per element. If p stands for u1 and is added for u2, the u1
    // declaration goes and u2 is added below; the same URI leaves the list unchanged.
    if (!Value::StrictEquals(d->GetPrefix(), prefix)) continue;
    if (d->GetUriNode() == ns->GetUriNode())
      declared = true;
    else
      mDeclarations.RemoveAt(i);
    // The prefix has been dealt with, and after a removal i would no longer name the place looked
    // at.
    break;
  }
  if (!declared && !AddDeclaration(ns)) return false;
  // Names on this element that used the prefix give it up, since it may now stand for another URI.
  // They keep their URI, and a prefix can be chosen afresh when one is needed.
  ClearPrefixIf(mpNamespace.Get(), prefix);
  for (UInt32 i = 0; i < GetAttributeCount(); ++i) ClearPrefixIf(mAttributes[i]->GetNamespace(), prefix);
  return true;
}

namespace {

// Whether element or one of its attributes is in ns (then RemoveNamespace
// leaves it and its subtree).
bool UsesNamespace(const XMLElementNode* element, const NamespaceObject* ns) {
  if (ns->Matches(element->GetNamespace())) return true;
  for (UInt32 i = 0; i < element->GetAttributeCount(); ++i)
    if (ns->Matches(element->GetAttribute(i)->GetNamespace())) return true;
  return false;
}

}  // namespace

bool XMLElementNode::RemoveNamespace(const Value& v) {
  VirtualMachine* vm = GetVM();
  GcRef<NamespaceObject> ns(NamespaceOfValue(v));
  if (!ns) {
    // Any other value is read as a URI. The namespace made for it has an undefined prefix, which
    // makes the search below accept a declaration of that URI under any prefix.
    ScriptString uri;
    if (!v.ToString(vm, &uri)) return false;
    ns = GcRef<NamespaceObject>::Adopt(vm->MakeNamespace(NamespaceKind::Private, uri, Value::GetUndefinedConst()));
    if (!ns) return Fail(vm);
  }
  const Value& prefix = ns->GetPrefix();
  WorkStack<XMLElementNode*> work(vm->GetHeap());
  SeenSet<XMLElementNode*> seen(vm->GetHeap());
  if (!work.Push(this)) return Fail(vm);
  while (!work.IsEmpty()) {
    XMLElementNode* element = work.Pop();
    // Skipping here also leaves the children unqueued, so the declaration stays available to the
    // whole subtree below a user of it.
    if (UsesNamespace(element, ns.Get())) continue;
    NamespaceArray& declarations = element->mDeclarations;
    for (UPInt i = 0; i < declarations.GetCount(); ++i) {
      const NamespaceObject* d = declarations[i];
      if (d->GetUriNode() != ns->GetUriNode()) continue;
      if (!prefix.IsUndefined() && !Value::StrictEquals(d->GetPrefix(), prefix)) continue;
      declarations.RemoveAt(i);
      // Leaving the loop at once matters: RemoveAt shifts the rest down, so going on with i + 1
      // would pass over one entry.
      break;
    }
    for (UInt32 i = 0; i < element->GetChildCount(); ++i) {
      XMLNode* child = element->GetChild(i);
      if (!child || !child->IsElement()) continue;
      bool isNew;
      // Shared elements are handled once, however many parents list them.
      if (!seen.Add(child->AsElement(), &isNew)) return Fail(vm);
      if (isNew && !work.Push(child->AsElement())) return Fail(vm);
    }
  }
  return true;
}

// XMLListObject

XMLListObject* XMLListObject::NewLike(XMLListObject* list) {
  VirtualMachine* vm = list->GetVM();
  // The target is carried over only when object, property and namespace are all there; otherwise
  // the new list has none. The items are not copied.
  if (list->mpTargetObject && list->HasTargetProperty() && list->mpTargetNamespace)
    return Create(vm, list->mpTargetObject.Get(), &list->mTargetProperty, list->mpTargetNamespace.Get());
  return Create(vm, nullptr, nullptr, nullptr);
}

XMLListObject* XMLListObject::CopyList(XMLListObject* list, XMLNode* parent) {
  // Holding the copy in a reference frees it, with the items already appended, on each early
  // return.
  GcRef<XMLListObject> copy = GcRef<XMLListObject>::Adopt(NewLike(list));
  if (!copy) return nullptr;
  for (UInt32 i = 0; i < list->GetCount(); ++i) {
    XMLNode* item = list->GetItem(i);
    if (!item) continue;
    GcRef<XMLNode> itemCopy = GcRef<XMLNode>::Adopt(item->Copy(parent));
    if (!itemCopy || !copy->Append(itemCopy.Get())) return nullptr;
  }
  XMLListObject* result = copy.Get();
  // Makes up for the count that the local reference gives back on return, so the caller receives
  // exactly one.
  result->AddRef();
  return result;
}

void XMLListObject::GetDynamicValueAt(UPInt position, Value* out) {
  if (position < GetCount())
    out->AssignObject(mItems[position]);
  else
    out->SetUndefined();
}

// Enumeration indexes are one-based, with 0 for both start and end. A list of 3 gives 1, 2, 3 and
// then 0, while the names run from "0" to "2".
UPInt XMLListObject::NextDynamicIndex(UPInt index) { return index < GetCount() ? index + 1 : 0; }

void XMLListObject::GetDynamicNameAt(Value* out, UPInt index) {
  VirtualMachine* vm = GetVM();
  if (index == 0 || index > GetCount()) {
    out->AssignString(vm->GetName(kName_null));
    return;
  }
  // Holds the 20 digits of the largest 64-bit value. The digits are written from the end
  // backwards: index 13 gives n = 12, which stores '2', then '1'. The do loop makes n = 0 yield
  // "0". There is no terminator, so the length is passed on.
  char digits[24];
  char* p = digits + sizeof(digits);
  UPInt n = index - 1;
  do {
    *--p = char('0' + n % 10);
    n /= 10;
  } while (n);
  const ScriptString name = vm->Intern(p, UPInt(digits + sizeof(digits) - p));
  if (name.IsValid())
    out->AssignString(name);
  else
    out->SetUndefined();
}

void XMLListObject::GetDynamicValue(Value* out, UPInt index) {
  if (index == 0)
    out->SetUndefined();
  else
    GetDynamicValueAt(index - 1, out);
}

bool XMLListObject::InsertItemsAt(UInt32 index, const XMLListObject* other) {
  VirtualMachine* vm = GetVM();
  // Both counts are read before Resize, since other may be this list and would then report the
  // enlarged size.
  const UInt32 n = other->GetCount();
  const UInt32 count = GetCount();
  if (index > count) index = count;
  if (n == 0) return true;
  if (!mItems.Resize(count + n)) return Fail(vm);
  // Moved up first, so that other may be this list: its items then sit
  // at [0, index) and [index + n, count + n).
  for (UInt32 i = count; i > index; --i) mItems.Set(i - 1 + n, mItems[i - 1]);
  for (UInt32 i = 0; i < n; ++i) {
    // Example with [a, b] inserted into itself at 1: after the move b is at 3. Item 0 is read from
    // 0 and item 1 from 1 + 2 = 3, which gives [a, a, b, b]. Reading item 1 from its old place
    // would pick up the a just written there.
    const UInt32 from = other == this && i >= index ? i + n : i;
    mItems.Set(index + i, other->GetItem(from));
  }
  return true;
}

// White space

bool IsXMLWhitespace(Char32 ch) { return NumberUtil::IsWhitespaceChar(ch); }

ScriptString TrimXMLWhitespace(VirtualMachine* vm, const ScriptString& text) {
  ScriptString trimmed = text.Trim();
  // An invalid result from valid text means that memory ran out. Invalid input comes back invalid
  // without a second exception.
  if (!trimmed.IsValid() && text.IsValid()) vm->ThrowOutOfMemory();
  return trimmed;
}

}  // namespace AS3
}  // namespace Ambrel
