// XMLPropertyAccess - reading, writing and deleting properties of XML
// nodes and lists by name (the E4X [[Get]], [[Put]], [[Delete]] and
// [[ResolveValue]]), and the name queries built on them.
//
// An index name is a non-attribute name that Multiname::GetArrayIndex
// accepts. Walks over trees keep an explicit stack in VM memory; walks up
// target chains loop, so no depth of nesting reaches the C stack.
#include "as3/lib/toplevel/e4x/XMLNode.h"
#include "as3/vm/PropertyRef.h"
#include "as3/vm/VirtualMachine.h"
#include "kernel/StringBuffer.h"

namespace Ambrel {
namespace AS3 {

namespace {

// The index is written through the pointer even when the caller wants no more than the test. An
// attribute name never counts, so @0 is looked up among the attributes and not as a position.
bool IsIndexName(const Multiname& name, UInt32* index) { return !name.IsAttribute() && name.GetArrayIndex(index); }

// Null when the name's value is not a String. Callers must allow for it: NameMatches then matches
// nothing, and the MakeResultList methods return a list that remembers no target property.
ScriptStringNode* NameNode(const Multiname& name) {
  const Value& n = name.GetName();
  return n.IsKind(ValueKind::String) ? n.GetStringNode() : nullptr;
}

ScriptString NameString(const Multiname& name) { return ScriptString(NameNode(name)); }

// The text of a String Value; empty for any other.
ScriptString TextOf(VirtualMachine* vm, const Value& v) {
  return v.IsKind(ValueKind::String) ? ScriptString(v.GetStringNode()) : vm->GetEmptyString();
}

// "" or "*": a target property that names no particular element.
bool IsAnyNameText(const ScriptString& text) {
  return text.GetSize() == 0 || (text.GetSize() == 1 && text.ToCStr()[0] == '*');
}

// A name other than the any-name matches elements and attributes only,
// never a text, comment or processing instruction through its text.
bool MatchesByName(const XMLNode* node, const ScriptStringNode* text) {
  const XMLNodeKind kind = node->GetNodeKind();
  // The local names are compared as pointers, not by characters, so this holds only as long as
  // equal texts share one string node.
  return (kind == kXMLKind_Element || kind == kXMLKind_Attribute) && node->GetLocalName().GetNode() == text;
}

// The default XML namespace, else the public one (borrowed).
NamespaceObject* DefaultOrPublic(VirtualMachine* vm) {
  NamespaceObject* dxns = vm->GetDefaultXmlNamespace();
  return dxns ? dxns : vm->GetPublicNamespace();
}

// The URI a node must have to match a name in ns: a public URI, except
// that the empty one of an element name stands for the default XML
// namespace's; any other kind stands for the default's (or the empty) URI.
ScriptStringNode* EffectiveUri(VirtualMachine* vm, const NamespaceObject* ns, bool attribute) {
  // The result is a borrowed string node that callers compare by pointer with a node's own URI.
  // Example: with a default XML namespace of URI "d", a public name with URI "" must match "d" on
  // an element but "" on an attribute, while a public name with URI "u" stays "u" on both.
  ScriptStringNode* empty = vm->GetPublicNamespace()->GetUriNode();
  NamespaceObject* dxns = vm->GetDefaultXmlNamespace();
  if (ns->GetKind() != NamespaceKind::Public) return dxns ? dxns->GetUriNode() : empty;
  ScriptStringNode* uri = ns->GetUriNode();
  if (uri->Size != 0 || attribute) return uri;
  return dxns ? dxns->GetUriNode() : empty;
}

// If the set holds the public namespace, just its public members are tried, each by its effective
// URI. Without it, or with no set at all, the set's members are ignored and the node's namespace
// must match the default XML namespace, or the public one for attributes and where no default is
// set.
bool NamespaceSetMatches(VirtualMachine* vm, const NamespaceSet* set, const NamespaceObject* nodeNs, bool attribute) {
  NamespaceObject* pub = vm->GetPublicNamespace();
  if (set && set->Contains(pub)) {
    for (UInt32 i = 0; i < set->GetCount(); ++i) {
      const NamespaceObject* ns = set->GetAt(i);
      if (ns && ns->GetKind() == NamespaceKind::Public && EffectiveUri(vm, ns, attribute) == nodeNs->GetUriNode())
        return true;
    }
    return false;
  }
  NamespaceObject* dxns = attribute ? nullptr : vm->GetDefaultXmlNamespace();
  return nodeNs->Matches(dxns ? dxns : pub);
}

// The list rule: names compared as handles, namespaces by URI and kind,
// the default XML namespace ignored.
bool ListChildMatches(const XMLNode* child, const Multiname& name) {
  // The any-name skips the name test but must still pass the namespace test below. NameMatches
  // differs here, since it accepts the any-name with a namespace set at once.
  if (!name.IsAnyName() && !MatchesByName(child, NameNode(name))) return false;
  const NamespaceObject* ns = child->GetNamespace();
  if (name.HasNamespaceSet()) {
    const NamespaceSet* set = name.GetNamespaceSet();
    // A name that claims a namespace set but has none matches nothing, whereas a missing single
    // namespace further down matches every namespace.
    if (!set) return false;
    for (UInt32 i = 0; i < set->GetCount(); ++i)
      if (set->GetAt(i) && set->GetAt(i)->Matches(ns)) return true;
    return false;
  }
  const NamespaceObject* single = name.GetSingleNamespace();
  return !single || single->Matches(ns);
}

// fn(index) for every attribute (or child) of e that matches name; fn
// answers whether to go on. The walks do not change e.
template <typename Fn>
void ForEachMatchingAttribute(const XMLElementNode* e, const Multiname& name, Fn fn) {
  for (UInt32 i = 0; i < e->GetAttributeCount(); ++i)
    if (XMLNode::NameMatches(e->GetAttribute(i), name) && !fn(i)) return;
}

template <typename Fn>
void ForEachMatchingChild(const XMLElementNode* e, const Multiname& name, Fn fn) {
  for (UInt32 i = 0; i < e->GetChildCount(); ++i)
    if (XMLNode::NameMatches(e->GetChild(i), name) && !fn(i)) return;
}

bool AnyAttributeMatches(const XMLElementNode* e, const Multiname& name) {
  bool found = false;
  // The assignment yields true and its negation false, so the walk stops at the first match.
  ForEachMatchingAttribute(e, name, [&](UInt32) { return !(found = true); });
  return found;
}

bool AnyChildMatches(const XMLElementNode* e, const Multiname& name) {
  bool found = false;
  ForEachMatchingChild(e, name, [&](UInt32) { return !(found = true); });
  return found;
}

// The attribute name of an attribute node: its namespace and local name.
void AttributeNameOf(const XMLNode* attribute, Multiname* out) {
  *out = Multiname(attribute->GetNamespace(), attribute->GetLocalName());
  out->SetFlags(out->GetFlags() | Multiname::kAttribute);
}

// *out (Undefined on entry) becomes a copy of a node or list (no parent),
// else the text of v. false with an exception pending.
bool CopyOrText(VirtualMachine* vm, const Value& v, CountedValue* out) {
  if (XMLNode* node = AsXMLNode(v)) {
    // The copy is taken before the tree is changed and has no parent, so assigning a node
    // somewhere below itself, or a child back to its own element, does not tie the tree into a
    // loop or read from a half-changed one.
    XMLNode* copy = node->Copy(nullptr);
    if (!copy) return false;
    out->AdoptObject(copy);
    return true;
  }
  if (XMLListObject* list = AsXMLList(v)) {
    XMLListObject* copy = XMLListObject::CopyList(list, nullptr);
    if (!copy) return false;
    out->AdoptObject(copy);
    return true;
  }
  ScriptString text;
  if (!v.ToString(vm, &text)) return false;
  out->AssignString(text);
  return true;
}

// The text an attribute takes from a copied value: a list's items'
// string values joined by single spaces, a node's string value, a
// string as it is. Invalid with an exception pending.
ScriptString AttributeText(VirtualMachine* vm, const Value& c) {
  if (XMLNode* node = AsXMLNode(c)) return node->GetStringValue();
  XMLListObject* list = AsXMLList(c);
  if (!list) return TextOf(vm, c);
  StringBuffer buffer(vm->GetHeap());
  for (UInt32 i = 0; i < list->GetCount(); ++i) {
    const ScriptString s = list->GetItem(i)->GetStringValue();
    if (!s.IsValid()) return ScriptString();
    // The separator depends on the position alone, so empty items still leave their space: the
    // items "a", "" and "b" give "a", two spaces and "b".
    if ((i > 0 && !buffer.AppendChar(' ')) || !buffer.Append(s.ToCStr(), SPInt(s.GetSize()))) {
      vm->ThrowOutOfMemory();
      return ScriptString();
    }
  }
  const ScriptString text = vm->Intern(buffer.ToCStr(), buffer.GetSize());
  if (!text.IsValid()) vm->ThrowOutOfMemory();
  return text;
}

// The target namespace of a read by name, before the prefix lookup.
NamespaceObject* ReadNamespace(VirtualMachine* vm, const Multiname& name, bool* lookUpPrefix) {
  // The prefix lookup is asked for just when the name has a single namespace with no prefix set. A
  // name with a namespace set, or with no namespace, reads under the default and needs no lookup.
  NamespaceObject* single = name.HasNamespaceSet() ? nullptr : name.GetSingleNamespace();
  *lookUpPrefix = single && single->GetPrefix().IsUndefined();
  return single ? single : DefaultOrPublic(vm);
}

// The declaration with ns's URI along a target chain starting at object;
// null when none.
NamespaceObject* FindDeclarationOnChain(ScriptObject* object, const NamespaceObject* ns) {
  while (object) {
    // The first XML node on the chain settles the answer, even when it finds nothing. Lists before
    // it can answer from their own target namespace, compared by URI node.
    if (IsXMLObject(object)) return static_cast<XMLNode*>(object)->FindNamespaceByURI(ns->GetUri(), nullptr);
    if (!IsXMLListObject(object)) return nullptr;
    XMLListObject* list = static_cast<XMLListObject*>(object);
    NamespaceObject* own = list->GetTargetNamespace();
    if (own && own->GetUriNode() == ns->GetUriNode()) return own;
    object = list->GetTargetObject();
  }
  return nullptr;
}

// A new element of that name under parent, added to its children with
// ReplaceChildAt (index), then declaring its namespace. One count; null
// with an exception pending.
XMLElementNode* CreateChildAt(XMLElementNode* parent, UInt32 index, NamespaceObject* ns, const ScriptString& name) {
  VirtualMachine* vm = parent->GetVM();
  GcRef<XMLElementNode> e = GcRef<XMLElementNode>::Adopt(XMLElementNode::Create(vm, ns, name, parent));
  if (!e) return nullptr;
  CountedValue v;
  v.AssignObject(e.Get());
  // If either step fails, the local reference drops the new element. A failure in the second step
  // leaves the element in the parent's children, because it was placed there first.
  if (!parent->ReplaceChildAt(index, v) || !e->AddInScopeNamespace(ns)) return nullptr;
  XMLElementNode* result = e.Get();
  // The local reference gives up its count on return, so a second one is taken for the caller, who
  // must adopt it.
  result->AddRef();
  return result;
}

// Replaces item index of list by the items of other (none: removes it).
bool SpliceItems(XMLListObject* list, UInt32 index, const XMLListObject* other) {
  const UInt32 n = other->GetCount();
  if (n == 0) {
    list->RemoveItemAt(index);
    return true;
  }
  const UInt32 oldCount = list->GetCount();
  // The list grows by n - 1 empty slots, since the replaced item already provides one. These hold
  // null until the two loops below have filled them, so nothing that reads items may run in
  // between.
  for (UInt32 k = 1; k < n; ++k)
    if (!list->Append(nullptr)) return false;
  // The tail moves from its end backwards so that no item is overwritten before it has moved.
  // Example: replacing index 1 of [a b c] by [x y z] grows the list to 5, moves c from 2 to 4 and
  // then writes x, y and z to 1 to 3.
  for (UInt32 j = oldCount - 1; j > index; --j) list->SetItem(j + n - 1, list->GetItem(j));
  for (UInt32 k = 0; k < n; ++k) list->SetItem(index + k, other->GetItem(k));
  return true;
}

}  // namespace

// XMLNode - the base rules: index 0 is the node itself

bool XMLNode::SetProperty(const Multiname& name, const Value& v) {
  (void)v;
  UInt32 index;
  // False comes back in both cases, but an exception is pending only for an index name. For other
  // names false just says that nothing was set.
  if (IsIndexName(name, &index)) GetVM()->ThrowTypeError(kError_XmlIndexAssignment);
  return false;
}

// The result is set to Undefined first, so a caller that ignores the false still reads a defined
// value.
bool XMLNode::GetProperty(const Multiname& name, Value* out) {
  out->InitUndefined();
  UInt32 index;
  if (!IsIndexName(name, &index) || index != 0) return false;
  out->AssignObject(this);
  return true;
}

bool XMLNode::DeleteProperty(const Multiname& name) { return ScriptInstance::DeleteProperty(name); }

void XMLNode::FindDynamicProperty(PropertyRef* out, const Multiname& name) {
  ScriptInstance::FindDynamicProperty(out, name);
}

bool XMLNode::HasNamedProperty(const ScriptString& text) {
  (void)text;
  return false;
}

bool XMLNode::GetChildren(XMLListObject* list, const Multiname& name) {
  (void)list;
  (void)name;
  // True means that nothing failed, not that something was added. The same reading applies to
  // GetDescendants and Replace, which callers can therefore run on any kind of node without
  // testing it first.
  return true;
}

bool XMLNode::GetDescendants(XMLListObject* list, const Multiname& name) {
  (void)list;
  (void)name;
  return true;
}

bool XMLNode::Replace(const Multiname& name, const Value& v) {
  (void)name;
  (void)v;
  return true;
}

// There are two separate answers: *found tells whether the name is present, while the return value
// is false only when appending to the list failed.
bool XMLNode::CollectProperty(bool* found, const Multiname& name, XMLListObject* list) {
  UInt32 index;
  *found = IsIndexName(name, &index) && index == 0;
  return !*found || list->Append(this);
}

// This is the rule for elements and their attributes, and it takes the default XML namespace into
// account. Reads of children through a list use ListChildMatches instead, so the two can give
// different answers for the same child.
bool XMLNode::NameMatches(const XMLNode* node, const Multiname& name) {
  ScriptStringNode* text = NameNode(name);
  if (!text) return false;
  const bool any = name.IsAnyName();
  if (!any && !MatchesByName(node, text)) return false;
  VirtualMachine* vm = node->GetVM();
  const NamespaceObject* nodeNs = node->GetNamespace();
  // With a namespace set the any-name matches whatever the node's namespace is. With a single
  // namespace it still has to pass the URI test below.
  if (name.HasNamespaceSet()) return any || NamespaceSetMatches(vm, name.GetNamespaceSet(), nodeNs, name.IsAttribute());
  const NamespaceObject* ns = name.GetSingleNamespace();
  return !ns || EffectiveUri(vm, ns, name.IsAttribute()) == nodeNs->GetUriNode();
}

// XMLElementNode - [[Get]], [[Put]], [[Delete]]

bool XMLElementNode::GetProperty(const Multiname& name, Value* out) {
  UInt32 index;
  if (IsIndexName(name, &index)) return XMLNode::GetProperty(name, out);
  out->InitUndefined();
  // The list remembers this element, the local name and the namespace as its target. That is what
  // lets ResolveValue create the missing element later, when something is assigned through an
  // empty result.
  GcRef<XMLListObject> list = GcRef<XMLListObject>::Adopt(MakeResultList(name));
  if (!list) return false;
  bool found = false;
  if (!CollectProperty(&found, name, list.Get())) return false;
  // The list is handed out even when nothing matched, so after a false result *out may hold an
  // empty list and not Undefined. Attribute names report found whether or not one matches, as
  // CollectProperty decides.
  out->AssignObject(list.Get());
  return found;
}

bool XMLElementNode::SetProperty(const Multiname& name, const Value& v) {
  VirtualMachine* vm = GetVM();
  UInt32 index;
  if (IsIndexName(name, &index)) {
    vm->ThrowTypeError(kError_XmlIndexAssignment);
    return false;
  }
  // Converting the value to text can run script that drops the last outside reference to this
  // element, so it is held until the method ends.
  const GcRef<XMLElementNode> self(this);
  CountedValue c;
  if (!CopyOrText(vm, v, &c)) return false;

  if (name.IsAttribute()) {
    const ScriptString text = AttributeText(vm, c);
    if (!text.IsValid()) return false;
    GcRef<XMLAttributeNode> kept;
    for (UInt32 i = 0; i < GetAttributeCount(); ++i) {
      if (!NameMatches(GetAttribute(i), name)) continue;
      if (!kept) {
        kept = GcRef<XMLAttributeNode>(GetAttribute(i));
        continue;
      }
      // Later matches go; the first one takes the value.
      GetAttribute(i)->SetParent(nullptr);
      // The step back cancels the loop's increment, because the next attribute has moved into this
      // slot. It cannot go below zero: the kept match sits at a lower index, so i is at least 1
      // here.
      mAttributes.RemoveAt(i--);
    }
    if (!kept) {
      NamespaceObject* ns = name.HasNamespaceSet() ? DefaultOrPublic(vm) : name.GetSingleNamespace();
      if (!ns) ns = vm->GetPublicNamespace();
      ScriptString localName;
      if (!name.GetNameString(vm, &localName)) return false;
      if (!AddAttribute(ns, localName, text)) return false;
      // The new attribute is taken from the end of the array, so nothing may add another attribute
      // between these two lines.
      kept = GcRef<XMLAttributeNode>(GetAttribute(GetAttributeCount() - 1));
      if (!AddInScopeNamespace(ns)) return false;
    }
    kept->SetValue(text);
    return true;
  }

  ScriptString localName;
  if (!name.GetNameString(vm, &localName)) return false;
  // A plain text given under a particular name goes inside the matching child and leaves that
  // child in place. Nodes, lists and any text assigned to the any-name replace the matching child
  // itself.
  const bool primitive = !AsXMLNode(c) && !AsXMLList(c) && !name.IsAnyName();
  // The lowest match survives; the others leave the children array.
  UInt32 i = GetChildCount();
  // Going down, each new match removes the one found before it, which lies higher, so the indices
  // still to be visited do not move. Example: with matches at 1, 3 and 4 of five children, 4 is
  // removed, then 3, and i ends as 1. With no match i stays equal to the child count.
  for (UInt32 j = GetChildCount(); j-- > 0;) {
    if (!NameMatches(GetChild(j), name)) continue;
    if (i < GetChildCount()) mChildren.RemoveAt(i);
    i = j;
  }
  // Here i can equal the child count, in which case ReplaceChildAt is given the position just past
  // the last child.
  if (!primitive) return ReplaceChildAt(i, c);
  if (i == GetChildCount()) {
    NamespaceObject* ns = name.HasNamespaceSet() ? nullptr : name.GetSingleNamespace();
    if (!ns) ns = DefaultOrPublic(vm);
    GcRef<XMLElementNode> created = GcRef<XMLElementNode>::Adopt(CreateChildAt(this, i, ns, localName));
    if (!created) return false;
    // Checked again because the index was computed before the new element was put in, and GetChild
    // below needs it to be in range.
    if (i >= GetChildCount()) return true;
  }
  const GcRef<XMLNode> child(GetChild(i));
  child->RemoveChild(nullptr);
  XMLElementNode* element = child->AsElement();
  // Empty text stops here, so the child does not receive an empty text node.
  if (!element || TextOf(vm, c).IsEmpty()) return true;
  return element->ReplaceChildAt(0, c);
}

bool XMLElementNode::DeleteProperty(const Multiname& name) {
  const GcRef<XMLElementNode> self(this);
  if (name.IsAttribute()) {
    // Walking backwards lets RemoveAt close the gap without moving an attribute that is still to
    // be visited. The parent link is cleared first, while the index still names the attribute that
    // is leaving. Having no match is not a failure.
    for (UInt32 j = GetAttributeCount(); j-- > 0;) {
      if (!NameMatches(GetAttribute(j), name)) continue;
      GetAttribute(j)->SetParent(nullptr);
      mAttributes.RemoveAt(j);
    }
    return true;
  }
  for (UInt32 j = GetChildCount(); j-- > 0;) {
    if (!NameMatches(GetChild(j), name)) continue;
    GetChild(j)->SetParent(nullptr);
    mChildren.RemoveAt(j);
  }
  return true;
}

void XMLElementNode::FindDynamicProperty(PropertyRef* out, const Multiname& name) {
  // With no match the reference stays reset, which is how the caller can tell that the name was
  // not found here.
  out->Reset();
  if (name.IsAttribute() ? !AnyAttributeMatches(this, name) : !AnyChildMatches(this, name)) return;
  // The holder only: reading the reference reads the property again by
  // name from the element, which gives the list of the matches.
  CountedValue self;
  self.AssignObject(this);
  out->SetScopePrototype(self);
}

bool XMLElementNode::HasNamedProperty(const ScriptString& text) {
  if (!text.IsValid() || text.IsEmpty()) return false;
  const Multiname name(GetVM()->GetPublicNamespace(), text);
  return name.IsAttribute() ? AnyAttributeMatches(this, name) : AnyChildMatches(this, name);
}

bool XMLElementNode::GetChildren(XMLListObject* list, const Multiname& name) {
  UInt32 index;
  // An index is a child position in this method, in CollectProperty and in Replace, whereas in
  // GetProperty and HasOwnName index 0 is the element itself. A position past the end succeeds and
  // adds nothing.
  if (IsIndexName(name, &index)) return index >= GetChildCount() || list->Append(GetChild(index));
  bool ok = true;
  // The assignment does two jobs: a failed append stops the walk, and ok carries the failure out
  // of the lambda.
  ForEachMatchingChild(this, name, [&](UInt32 i) { return ok = list->Append(GetChild(i)); });
  return ok;
}

// Matches are added in document order, each child before its own descendants. The starting element
// is not tested itself, but for an attribute name its attributes are searched like those of the
// elements below it.
bool XMLElementNode::GetDescendants(XMLListObject* list, const Multiname& name) {
  VirtualMachine* vm = GetVM();
  const bool attribute = name.IsAttribute();
  struct Level {
    // The stack borrows its elements without counting them. This holds because the tree keeps them
    // alive and the walk does not change it.
    const XMLElementNode* Element;
    UInt32 Next;
  };
  ArrayDH<Level> stack;
  stack.GetHeapPolicy().mpHeap = vm->GetHeap();
  // Enters an element: its matching attributes, then its children.
  auto enter = [&](const XMLElementNode* e) {
    bool ok = true;
    if (attribute && NameNode(name))
      ForEachMatchingAttribute(e, name, [&](UInt32 i) { return ok = list->Append(e->GetAttribute(i)); });
    if (!ok) return false;
    if (stack.PushBack(Level{e, 0})) return true;
    vm->ThrowOutOfMemory();
    return false;
  };
  if (!enter(this)) return false;
  while (!stack.IsEmpty()) {
    Level& top = stack.Back();
    if (top.Next >= top.Element->GetChildCount()) {
      stack.PopBack();
      continue;
    }
    // The position is advanced before enter pushes a level, because a push may move the array and
    // leave top dangling. Nothing may use top after that call.
    XMLNode* child = top.Element->GetChild(top.Next++);
    if (!attribute && NameMatches(child, name) && !list->Append(child)) return false;
    if (const XMLElementNode* e = child->AsElement())
      if (!enter(e)) return false;
  }
  return true;
}

bool XMLElementNode::Replace(const Multiname& name, const Value& v) {
  const GcRef<XMLElementNode> self(this);
  CountedValue c;
  if (!CopyOrText(GetVM(), v, &c)) return false;
  UInt32 index;
  if (IsIndexName(name, &index)) return ReplaceChildAt(index, c);
  UInt32 i = GetChildCount();
  for (UInt32 j = GetChildCount(); j-- > 0;) {
    if (!NameMatches(GetChild(j), name)) continue;
    // As in SetProperty, the higher match goes and the lowest one survives to be replaced.
    if (i < GetChildCount()) RemoveChildAt(i);
    i = j;
  }
  // Without a match nothing is replaced or added, unlike SetProperty, which creates the missing
  // child.
  return i == GetChildCount() || ReplaceChildAt(i, c);
}

// Index and attribute names report found even when nothing is appended, so a read of a missing
// attribute gives an empty list and counts as a success. A child name is found only when some
// child matches.
bool XMLElementNode::CollectProperty(bool* found, const Multiname& name, XMLListObject* list) {
  bool ok = true;
  UInt32 index;
  if (IsIndexName(name, &index)) {
    *found = true;
    return index >= GetChildCount() || list->Append(GetChild(index));
  }
  if (name.IsAttribute()) {
    *found = true;
    ForEachMatchingAttribute(this, name, [&](UInt32 i) { return ok = list->Append(GetAttribute(i)); });
    return ok;
  }
  *found = false;
  ForEachMatchingChild(this, name, [&](UInt32 i) {
    *found = true;
    return ok = list->Append(GetChild(i));
  });
  return ok;
}

XMLListObject* XMLElementNode::MakeResultList(const Multiname& name) {
  VirtualMachine* vm = GetVM();
  const ScriptString localName = NameString(name);
  // A name with no text cannot be created later, so the list gets no target at all and
  // ResolveValue will find nothing to build from it.
  if (!localName.IsValid()) return XMLListObject::Create(vm, nullptr, nullptr, nullptr);
  bool lookUp;
  NamespaceObject* ns = ReadNamespace(vm, name, &lookUp);
  // A namespace without a prefix is exchanged for the declaration with the same URI found from
  // this element, so that an element created later through the list uses that declaration.
  if (lookUp)
    if (NamespaceObject* declared = FindNamespaceByURI(ns->GetUri(), nullptr)) ns = declared;
  return XMLListObject::Create(vm, this, &localName, ns);
}

bool XMLElementNode::HasOwnName(const Multiname& name) {
  UInt32 index;
  if (IsIndexName(name, &index)) return index == 0;
  return name.IsAttribute() ? AnyAttributeMatches(this, name) : AnyChildMatches(this, name);
}

bool XMLElementNode::FindAttributeIndex(const Multiname& name, UInt32* index) {
  *index = GetAttributeCount();
  // On failure *index is the attribute count, which is one past the last valid position.
  if (!NameNode(name)) return false;
  ForEachMatchingAttribute(this, name, [&](UInt32 i) {
    *index = i;
    return false;
  });
  return *index < GetAttributeCount();
}

// XMLListObject

bool XMLListObject::GetProperty(const Multiname& name, Value* out) {
  out->InitUndefined();
  UInt32 index;
  if (IsIndexName(name, &index)) {
    if (index >= GetCount()) return false;
    out->AssignObject(GetItem(index));
    return true;
  }
  GcRef<XMLListObject> list = GcRef<XMLListObject>::Adopt(MakeResultList(name));
  if (!list) return false;
  for (UInt32 i = 0; i < GetCount(); ++i) {
    XMLNode* item = GetItem(i);
    // Attributes go through the item's own CollectProperty and so follow NameMatches, while
    // children are matched by ListChildMatches. The found flag is not used, because the result
    // depends on what the list holds in the end.
    if (name.IsAttribute()) {
      bool found;
      if (!item->CollectProperty(&found, name, list.Get())) return false;
      continue;
    }
    const XMLElementNode* e = item->AsElement();
    for (UInt32 j = 0; e && j < e->GetChildCount(); ++j)
      if (ListChildMatches(e->GetChild(j), name) && !list->Append(e->GetChild(j))) return false;
  }
  out->AssignObject(list.Get());
  // Unlike the element's read, an attribute name that matches nothing gives false here, though the
  // empty list has still been handed out.
  return list->GetCount() > 0;
}

bool XMLListObject::SetProperty(const Multiname& name, const Value& v) {
  VirtualMachine* vm = GetVM();
  const GcRef<XMLListObject> self(this);
  UInt32 i;
  // A write by name needs exactly one item to receive it. A longer list throws, and an empty one
  // is first resolved, which builds the missing elements along its target chain.
  if (!IsIndexName(name, &i)) {
    if (GetCount() > 1) {
      vm->ThrowTypeError(kError_XmlAssignToList);
      return false;
    }
    if (GetCount() == 0) {
      XMLNode* resolved = nullptr;
      if (!ResolveValue(&resolved) || !resolved) return false;
      const GcRef<XMLNode> held = GcRef<XMLNode>::Adopt(resolved);
      // Resolving has usually appended the node already.
      if (GetCount() == 0 && !Append(resolved)) return false;
    }
    const GcRef<XMLNode> item(GetItem(0));
    return item->SetProperty(name, v);
  }

  // The target r.
  GcRef<XMLNode> r;
  // A list without a target goes on with r null and changes only itself. A target that resolves to
  // no node ends the write with false.
  if (ScriptObject* target = GetTargetObject()) {
    if (IsXMLListObject(target)) {
      XMLNode* resolved = nullptr;
      if (!static_cast<XMLListObject*>(target)->ResolveValue(&resolved)) return false;
      r = GcRef<XMLNode>::Adopt(resolved);
    } else if (IsXMLObject(target)) {
      r = GcRef<XMLNode>(static_cast<XMLNode*>(target));
    }
    if (!r) return false;
  }

  // Any index past the end appends one item and is then cut down to its position: writing index 7
  // of a two-item list fills index 2.
  if (i >= GetCount()) {
    XMLElementNode* parent = r ? r->AsElement() : nullptr;
    if (r && !parent) return false;
    GcRef<XMLNode> y;
    NamespaceObject* ns = GetTargetNamespace();
    const Multiname targetName(ns, mTargetProperty);
    if (ns && HasTargetProperty() && targetName.IsAttribute()) {
      UInt32 at;
      // An attribute of that name already on the element refuses the write, since an element is
      // not given the same attribute twice.
      if (parent && parent->FindAttributeIndex(targetName, &at)) return false;
      y = GcRef<XMLNode>::Adopt(
          XMLAttributeNode::Create(vm, ns, NameString(targetName), vm->GetEmptyString(), r.Get()));
    } else if (HasTargetProperty() && !IsAnyNameText(mTargetProperty)) {
      y = GcRef<XMLNode>::Adopt(XMLElementNode::Create(vm, ns, mTargetProperty, r.Get()));
    } else {
      y = GcRef<XMLNode>::Adopt(XMLTextNode::Create(vm, vm->GetEmptyString(), r.Get()));
    }
    if (!y) return false;
    if (parent && y->GetNodeKind() != kXMLKind_Attribute) {
      // The new node goes right after the list's last item, so it stays beside its siblings.
      // Example: for the list [a] under children a and b it is inserted at 1, between them. If the
      // list is empty, or its last item is not a child of this parent, it goes to the end.
      UInt32 at = parent->GetChildCount();
      if (GetCount() > 0) {
        const XMLNode* last = GetItem(GetCount() - 1);
        for (UInt32 k = 0; k < parent->GetChildCount(); ++k) {
          if (parent->GetChild(k) != last) continue;
          at = k + 1;
          break;
        }
      }
      CountedValue yv;
      yv.AssignObject(y.Get());
      bool inserted = false;
      if (!parent->InsertChildAt(&inserted, at, yv) || !inserted) return false;
    }
    if (y->IsElement()) {
      if (XMLNode* node = AsXMLNode(v)) {
        if (node->GetNodeKind() == kXMLKind_Element || node->GetNodeKind() == kXMLKind_Attribute) {
          y->SetLocalName(node->GetLocalName());
          if (!y->SetNamespace(vm->GetPublicNamespace())) return false;
        }
      } else if (XMLListObject* list = AsXMLList(v)) {
        if (list->HasTargetProperty()) y->SetLocalName(list->GetTargetProperty());
      }
    }
    // From here on the new node is an ordinary item, so the code below stores the value the same
    // way for new and existing positions.
    if (!Append(y.Get())) return false;
    i = GetCount() - 1;
  }

  // The value: a text, an element, another node or a list.
  CountedValue value;
  XMLNode* valueNode = AsXMLNode(v);
  XMLListObject* valueList = AsXMLList(v);
  if (valueNode && valueNode->GetNodeKind() != kXMLKind_Text && valueNode->GetNodeKind() != kXMLKind_Attribute) {
    value.AssignObject(valueNode);
  } else if (valueNode) {
    const ScriptString text = valueNode->GetStringValue();
    if (!text.IsValid()) return false;
    value.AssignString(text);
    // Text and attribute nodes count only for their text. Clearing the pointer sends them down the
    // same path as a plain string.
    valueNode = nullptr;
  } else if (valueList) {
    value.AssignObject(valueList);
  } else {
    ScriptString text;
    if (!v.ToString(vm, &text)) return false;
    value.AssignString(text);
  }

  // A conversion may have run script that shortened the list.
  if (i >= GetCount()) return false;
  const GcRef<XMLNode> item(GetItem(i));
  const XMLNodeKind kind = item->GetNodeKind();
  XMLNode* itemParent = item->GetParent();
  if (kind == kXMLKind_Attribute) {
    if (!itemParent) {
      const ScriptString text = AttributeText(vm, value);
      if (!text.IsValid()) return false;
      static_cast<XMLAttributeNode*>(item.Get())->SetValue(text);
      return true;
    }
    const GcRef<XMLNode> parent(itemParent);
    Multiname attributeName;
    AttributeNameOf(item.Get(), &attributeName);
    // The parent's write also removes further attributes that match and may keep a different node,
    // so the item is read back from the parent afterwards.
    if (!parent->SetProperty(attributeName, value)) return false;
    GcRef<XMLListObject> found = GcRef<XMLListObject>::Adopt(NewLike(this));
    bool any;
    if (!found || !parent->CollectProperty(&any, attributeName, found.Get())) return false;
    if (found->GetCount() > 0) SetItem(i, found->GetItem(0));
    return true;
  }

  if (valueList) {
    // The value's items are taken into a separate list because the value may be this very list,
    // which SpliceItems overwrites, and because the loop below replaces entries that must not
    // change in the caller's list.
    GcRef<XMLListObject> items = GcRef<XMLListObject>::Adopt(Create(vm, nullptr, nullptr, nullptr));
    if (!items || !items->AppendItems(valueList)) return false;
    UInt32 at;
    XMLElementNode* parent = itemParent ? itemParent->AsElement() : nullptr;
    if (parent && item->GetChildIndex(&at)) {
      const GcRef<XMLElementNode> heldParent(parent);
      CountedValue itemsValue;
      itemsValue.AssignObject(items.Get());
      if (!parent->ReplaceChildAt(at, itemsValue)) return false;
      // The items are read back from the parent, so that the list refers to the nodes that now
      // stand in the tree. The second bound covers a parent that ended up with fewer children than
      // there are items.
      for (UInt32 k = 0; k < items->GetCount() && at + k < parent->GetChildCount(); ++k)
        items->SetItem(k, parent->GetChild(at + k));
    }
    if (!SpliceItems(this, i, items.Get())) return false;
    // An empty value has by now removed the item from the list, and one that starts with an
    // element is complete after the splice.
    if (items->GetCount() == 0 || items->GetItem(0)->IsElement()) return true;
    GcRef<XMLNode> copy = GcRef<XMLNode>::Adopt(item->Copy(itemParent));
    if (!copy) return false;
    SetItem(i, copy.Get());
    CountedValue first;
    first.AssignObject(items->GetItem(0));
    const Multiname all(item->GetNamespace(), vm->Intern("*", 1));
    return copy->SetProperty(all, first);
  }

  if (valueNode || kind == kXMLKind_Text || kind == kXMLKind_Comment || kind == kXMLKind_ProcessingInstruction) {
    UInt32 at;
    XMLElementNode* parent = itemParent ? itemParent->AsElement() : nullptr;
    if (parent && item->GetChildIndex(&at)) {
      const GcRef<XMLElementNode> heldParent(parent);
      if (at >= parent->GetChildCount() || !parent->ReplaceChildAt(at, value)) return false;
      // The replacement may leave no child at this position, so it is checked again before being
      // read.
      if (at >= parent->GetChildCount()) return false;
      SetItem(i, parent->GetChild(at));
      return true;
    }
    // The item has no parent element or is not among its children, so only the list entry changes.
    if (valueNode) {
      SetItem(i, valueNode);
      return true;
    }
    GcRef<XMLNode> text =
        GcRef<XMLNode>::Adopt(XMLTextNode::Create(vm, ScriptString(value.GetStringNode()), itemParent));
    if (!text) return false;
    SetItem(i, text.Get());
    return true;
  }

  // An element item takes the text as its only content.
  const Multiname content(vm->GetDefaultXmlNamespace(), vm->GetEmptyString());
  return item->SetProperty(content, value);
}

bool XMLListObject::DeleteProperty(const Multiname& name) {
  const GcRef<XMLListObject> self(this);
  UInt32 i;
  if (IsIndexName(name, &i)) {
    if (i >= GetCount()) return true;
    // The item is held because it is first taken from its parent and then from the list, either of
    // which may have had the last count.
    const GcRef<XMLNode> item(GetItem(i));
    if (XMLNode* parent = item->GetParent()) {
      const GcRef<XMLNode> heldParent(parent);
      UInt32 at;
      if (item->GetNodeKind() == kXMLKind_Attribute) {
        Multiname attributeName;
        AttributeNameOf(item.Get(), &attributeName);
        parent->DeleteProperty(attributeName);
      } else if (item->GetChildIndex(&at)) {
        parent->RemoveChildAt(at);
      }
    }
    RemoveItemAt(i);
    return true;
  }
  bool ok = true;
  // Deleting by name reaches into the element items and leaves the list's own entries alone. One
  // failure does not stop the rest, but the result is then false.
  for (UInt32 k = 0; k < GetCount(); ++k) {
    const GcRef<XMLNode> item(GetItem(k));
    if (item->IsElement() && !item->DeleteProperty(name)) ok = false;
  }
  return ok;
}

XMLListObject* XMLListObject::MakeResultList(const Multiname& name) {
  VirtualMachine* vm = GetVM();
  const ScriptString localName = NameString(name);
  if (!localName.IsValid()) return NewLike(this);
  bool lookUp;
  NamespaceObject* ns = ReadNamespace(vm, name, &lookUp);
  if (lookUp)
    if (NamespaceObject* declared = FindDeclarationOnChain(GetTargetObject(), ns)) ns = declared;
  return Create(vm, this, &localName, ns);
}

// True with a null *node means that there is nothing to resolve, so callers must test both. On
// success the node carries one count for the caller.
bool XMLListObject::ResolveValue(XMLNode** node) {
  *node = nullptr;
  VirtualMachine* vm = GetVM();
  // Down the target chain to the first list or node that resolves, then
  // back up, each empty list making its element under the one below.
  ArrayDH<XMLListObject*> pending;
  pending.GetHeapPolicy().mpHeap = vm->GetHeap();
  GcRef<XMLNode> base;
  for (XMLListObject* list = this;;) {
    if (list->GetCount() > 1) {
      vm->ThrowTypeError(kError_XmlAssignToList);
      return false;
    }
    if (list->GetCount() == 1) {
      base = GcRef<XMLNode>(list->GetItem(0));
      break;
    }
    ScriptObject* target = list->GetTargetObject();
    // The chain cannot be built from here, because there is no target or no particular element
    // name to create. Since base is still null, the lists already pending are left untouched.
    if (!target || !list->HasTargetProperty() || IsAnyNameText(list->GetTargetProperty())) break;
    if (!pending.PushBack(list)) {
      vm->ThrowOutOfMemory();
      return false;
    }
    if (IsXMLListObject(target)) {
      list = static_cast<XMLListObject*>(target);
      continue;
    }
    if (!IsXMLObject(target)) return false;
    base = GcRef<XMLNode>(static_cast<XMLNode*>(target));
    break;
  }
  if (!base) return true;
  // The last list pushed is nearest to the base, so it is handled first. Example: for x.a.b with
  // both lists empty, list b and then list a are pending and x is the base. The element a is made
  // under x, then b under a, and b is the result.
  for (UPInt k = pending.GetSize(); k-- > 0;) {
    XMLListObject* list = pending[k];
    GcRef<XMLElementNode> e = GcRef<XMLElementNode>::Adopt(
        XMLElementNode::Create(vm, list->GetTargetNamespace(), list->GetTargetProperty(), base.Get()));
    // The element also goes into its own list, so resolving that list again finds one item and
    // does not create a second element.
    if (!e || !base->AppendChildNode(e.Get()) || !list->Append(e.Get())) return false;
    base = GcRef<XMLNode>(e.Get());
  }
  *node = base.Get();
  (*node)->AddRef();
  return true;
}

bool XMLListObject::HasOwnName(const Multiname& name) {
  UInt32 index;
  if (IsIndexName(name, &index)) return index < GetCount();
  for (UInt32 i = 0; i < GetCount(); ++i) {
    XMLElementNode* e = GetItem(i)->AsElement();
    // An item that is not an element cannot answer for a name, not even through its text.
    if (e && e->HasOwnName(name)) return true;
  }
  return false;
}

// The answer goes into *equal. The return value is false only when a comparison failed, so a plain
// inequality returns true.
bool XMLListObject::Equals(const Value& v, bool* equal) {
  *equal = false;
  if (XMLListObject* other = AsXMLList(v)) {
    if (other->GetCount() != GetCount()) return true;
    // Comparing items can run script, so both lists are held for the whole loop.
    const GcRef<XMLListObject> heldSelf(this), heldOther(other);
    for (UInt32 i = 0; i < GetCount(); ++i) {
      CountedValue a, b;
      a.AssignObject(GetItem(i));
      b.AssignObject(other->GetItem(i));
      bool same = false;
      if (!Value::AbstractEquals(&same, a, b)) return false;
      if (!same) return true;
      // A comparison may have run script that changed either list.
      if (GetCount() != other->GetCount()) return true;
    }
    *equal = true;
    return true;
  }
  // Against something that is not a list, an empty list equals just undefined. A single item is
  // compared in the list's place, and a longer list is never equal.
  if (GetCount() == 0) {
    *equal = v.IsUndefined();
    return true;
  }
  if (GetCount() != 1) return true;
  CountedValue item;
  item.AssignObject(GetItem(0));
  return Value::AbstractEquals(equal, item, v);
}

XMLListObject* XMLListObject::GetDescendantsByName(const Multiname& name) {
  // The result has no target, so nothing can be created through it when it is empty. A failure
  // part of the way drops the matches gathered so far and returns null.
  GcRef<XMLListObject> result = GcRef<XMLListObject>::Adopt(Create(GetVM(), nullptr, nullptr, nullptr));
  if (!result) return nullptr;
  const GcRef<XMLListObject> self(this);
  for (UInt32 i = 0; i < GetCount(); ++i) {
    const GcRef<XMLNode> item(GetItem(i));
    if (!item->GetDescendants(result.Get(), name)) return nullptr;
  }
  XMLListObject* list = result.Get();
  // The extra count is the caller's, because the local reference releases its own on return.
  list->AddRef();
  return list;
}

}  // namespace AS3
}  // namespace Ambrel
