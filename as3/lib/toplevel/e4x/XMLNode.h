// The E4X objects: every XML value is a node of one of six node classes,
// every XMLList value a list of node references with an optional target
// (the node or list it was read from, the property name and namespace).
// Nodes and lists are collected script objects with the XML or XMLList
// instance traits (type codes 13 and 14). Child and parent point at each
// other with counted references; the collector reclaims such cycles.
//
// Names and prefixes are interned, so equal names are the same handle. A
// node never shares its namespace object: elements, attributes and the
// declarations hold private copies.
//
// Operations that can raise leave the VM's exception pending and answer
// false. Trees are never walked by recursion deeper than kMaxXMLDepth
// levels; the parser refuses documents nested deeper. Main thread only.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_E4X_XMLNODE_H
#define AMBREL_AS3_LIB_TOPLEVEL_E4X_XMLNODE_H

#include "as3/lib/toplevel/Containers.h"
#include "as3/vm/Namespace.h"
#include "as3/vm/ScriptObject.h"
#include "as3/vm/XmlSupport.h"

namespace Ambrel {
class StringBuffer;

namespace AS3 {

class XMLClass;
class XMLElementNode;
class XMLListObject;

enum XMLNodeKind : UInt32 {
  kXMLKind_Base = 0,  // the prototype object of XML; empty name
  kXMLKind_Element = 1,
  kXMLKind_Text = 2,
  kXMLKind_Comment = 3,
  kXMLKind_ProcessingInstruction = 4,
  kXMLKind_Attribute = 5,
};

// Deepest element nesting the parser builds (deeper input is refused with
// a TypeError) and that the tree walks follow.
constexpr UInt32 kMaxXMLDepth = 1024;

typedef ObjectPtrArray<NamespaceObject> NamespaceArray;

// The five E4X settings, fields of the XML class object.
struct XMLSettings {
  bool IgnoreComments = true;
  bool IgnoreProcessingInstructions = true;
  bool IgnoreWhitespace = true;
  bool PrettyPrinting = true;
  SInt32 PrettyIndent = 2;
};

// The class object of XML: conversion and construction, the settings.
class XMLClass : public ClassObject {
 public:
  explicit XMLClass(StaticTraits* traits) : ClassObject(traits) {}
  // An XML node argument answers itself; everything else constructs.
  void Call(const Value& thisValue, Value* out, UInt32 argc, Value* argv) override;
  // The conversion rules of ConvertToXML.
  void Construct(Value* out, UInt32 argc, Value* argv, bool hostFlag) override;
  void InitPrototype(ScriptObject* prototype) override;

  XMLSettings Settings;
};

// The class object of XMLList: calling constructs; one XMLList argument
// answers itself, anything else runs the constructor body on a new list.
class XMLListClass : public ClassObject {
 public:
  explicit XMLListClass(StaticTraits* traits) : ClassObject(traits) {}
  void Call(const Value& thisValue, Value* out, UInt32 argc, Value* argv) override;
  void Construct(Value* out, UInt32 argc, Value* argv, bool hostFlag) override;
  void InitPrototype(ScriptObject* prototype) override;
};

// The VM's E4X support: the XML and XMLList classes and the core's hooks
// (equality, '+', element escaping, descendants, describeType).
class E4XSupport : public XmlSupport {
 public:
  // Builds both classes and registers them in the system domain; null
  // when out of memory.
  static E4XSupport* Create(VirtualMachine* vm);
  ~E4XSupport() override;

  bool XmlEquals(bool* result, ScriptObject* a, ScriptObject* b) override;
  CompareOutcome XmlEqualsValue(bool* result, ScriptObject* xml, const Value& other) override;
  bool XmlListEquals(bool* result, ScriptObject* list, const Value& other) override;
  bool QNameEquals(bool* result, ScriptObject* a, ScriptObject* b) override;
  bool Concat(Value* result, const Value& a, const Value& b) override;
  bool EscapeElementValue(Value* inOut) override;
  bool DescribeType(const Value& v, Value* out) override;
  bool Descendants(Value* inOut, const Multiname& name) override;

  StaticTraits* GetXmlClass() const override { return mpXmlClass.Get(); }
  InstanceTraits* GetXmlTraits() const override;
  StaticTraits* GetXmlListClass() const override { return mpXmlListClass.Get(); }
  InstanceTraits* GetXmlListTraits() const override;

  XMLClass* GetXMLClassObject() const;
  XMLListClass* GetXMLListClassObject() const;

 private:
  explicit E4XSupport(VirtualMachine* vm);
  GcRef<StaticTraits> mpXmlClass;
  GcRef<StaticTraits> mpXmlListClass;
};

// The E4X support of vm, when E4X is on; null otherwise.
E4XSupport* GetE4XSupport(VirtualMachine* vm);
// The settings of vm's XML class (defaults when E4X is off).
XMLSettings& GetXMLSettings(VirtualMachine* vm);

// XMLNode - every node; kind 0 itself (the XML prototype object).
class XMLNode : public ScriptInstance {
 public:
  // Creates a bare (kind 0) node with the XML traits: one count for the
  // caller, null (MemoryError pending) when out of memory.
  static XMLNode* CreateBase(VirtualMachine* vm);

  ~XMLNode() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  // The script object protocol. Elements and lists answer property access
  // by the E4X rules; the others: index 0 is the node itself.
  bool SetProperty(const Multiname& name, const Value& v) override;
  bool GetProperty(const Multiname& name, Value* out) override;
  bool DeleteProperty(const Multiname& name) override;
  void FindDynamicProperty(PropertyRef* out, const Multiname& name) override;
  // A node enumerates as one item: index 1 is named "0" and holds the
  // node.
  UPInt NextDynamicIndex(UPInt index) override;
  void GetDynamicNameAt(Value* out, UPInt index) override;
  void GetDynamicValue(Value* out, UPInt index) override;

  // Fields.
  const ScriptString& GetLocalName() const { return mName; }
  void SetLocalName(const ScriptString& name) { mName = name; }
  // The element holding this node, or null.
  XMLNode* GetParent() const { return mpParent.Get(); }
  // Stores parent (a reference added; null clears).
  void SetParent(XMLNode* parent) { mpParent = GcRef<XMLNode>(parent); }
  bool IsElement() const { return GetNodeKind() == kXMLKind_Element; }
  XMLElementNode* AsElement();

  // Node operations.
  virtual XMLNodeKind GetNodeKind() const { return kXMLKind_Base; }
  // The declarations of an element; null for the other kinds.
  virtual const NamespaceArray* GetNamespaceDeclarations() const { return nullptr; }
  virtual bool AddInScopeNamespace(NamespaceObject* ns);
  // Appends node to the children without touching its parent.
  virtual bool AppendChildNode(XMLNode* node);
  // InsertChildAt the end for an element; true and nothing otherwise.
  virtual bool AppendChild(const Value& v);
  // The string value: an element with an element child its XML text,
  // else its text children's texts; text: its text; attribute: its value;
  // comment: its XML text; processing instruction: its target.
  virtual bool AppendStringValue(StringBuffer* out);
  // Writes the node as XML text; indent: spaces that begin its line
  // under pretty printing; ancestors: namespaces declared around it;
  // extra: declarations an XMLList's target chain adds (both may be
  // null).
  virtual bool AppendXMLString(StringBuffer* out, SInt32 indent, const NamespaceArray* ancestors,
                               const NamespaceArray* extra);
  // *equal answers node equality; false with an exception pending.
  virtual bool Equals(XMLNode* other, bool* equal);
  virtual bool HasSimpleContent() const { return false; }
  // An attribute ("@x") or child of that text in the public namespace.
  virtual bool HasNamedProperty(const ScriptString& text);
  // The node's namespace; the VM's public namespace for kinds without.
  virtual NamespaceObject* GetNamespace() const;
  // Element: own and every attribute's; attribute: own. Private copies
  // are made of ns.
  virtual bool SetNamespace(NamespaceObject* ns);
  virtual bool SetOwnNamespace(NamespaceObject* ns);
  NamespaceObject* GetNameNamespace() const { return GetNamespace(); }
  // A deep copy with that parent (not added to the parent's children):
  // one count for the caller; null with an exception pending.
  virtual XMLNode* Copy(XMLNode* parent) = 0;
  // child(): index or matching children into list.
  virtual bool GetChildren(XMLListObject* list, const Multiname& name);
  // The position in the parent's children; false without one.
  virtual bool GetChildIndex(UInt32* index) const;
  virtual bool GetDescendants(XMLListObject* list, const Multiname& name);
  // *ok false when nothing was inserted; the answer is false only with
  // an exception pending.
  virtual bool InsertChildAt(bool* ok, UInt32 index, const Value& v);
  virtual bool InsertChildAfter(bool* ok, const Value& reference, const Value& v);
  virtual bool InsertChildBefore(bool* ok, const Value& reference, const Value& v);
  // Removes node (null: every child), clearing the removed parents.
  virtual void RemoveChild(XMLNode* node);
  virtual void RemoveChildAt(UInt32 index);
  virtual bool GetAttributes(XMLListObject* list);
  // Kind 0: every child; else children of that kind (processing
  // instructions: target null, empty or "*" matches every one).
  virtual bool GetChildrenOfKind(XMLListObject* list, XMLNodeKind kind, const ScriptString* target);
  // A new QName with one count; null for nodes without a name (no
  // exception) or when out of memory (exception pending).
  virtual QNameObject* GetQName();
  virtual void Normalize();
  // Borrowed: declared around this node (searching up to, not into,
  // stop); "xml" and the XML namespace URI answer the VM's XML namespace
  // at the top; null when none.
  NamespaceObject* FindNamespaceByPrefix(const ScriptString& prefix, const XMLNode* stop);
  NamespaceObject* FindNamespaceByURI(const ScriptString& uri, const XMLNode* stop);
  virtual bool CollectUndeclaredPrefixes(StringNodeSet* set, const XMLNode* stop);
  virtual bool RemoveNamespace(const Value& v);
  virtual bool SetChildByIndex(const Multiname& name, const Value& v);
  virtual bool Replace(const Multiname& name, const Value& v);
  virtual bool SetChildren(const Value& v);
  // [[Get]] into list; *found as GetProperty's answer.
  virtual bool CollectProperty(bool* found, const Multiname& name, XMLListObject* list);

  // The E4X name match (namespace rules of the default XML namespace).
  static bool NameMatches(const XMLNode* node, const Multiname& name);
  static bool EscapeAttributeValue(StringBuffer* out, const ScriptString& text);
  static bool EscapeText(StringBuffer* out, const ScriptString& text);

  // The string value as an interned string; invalid with an exception
  // pending.
  ScriptString GetStringValue();
  // The XML text at indent 0; invalid with an exception pending.
  ScriptString GetXMLString();

  const XMLSettings& GetSettings() const { return GetXMLSettings(GetVM()); }

 protected:
  XMLNode(TypeTraits* traits, const ScriptString& name, XMLNode* parent);

  ScriptString mName;
  GcRef<XMLNode> mpParent;

  friend void TakeE4XLinks(ScriptObject* object, void* work);
};

// Text and comment nodes: the text is the name.
class XMLTextNode : public XMLNode {
 public:
  // Interns the bytes; one count for the caller, null (MemoryError
  // pending) when out of memory. Not added to the parent's children.
  static XMLTextNode* Create(VirtualMachine* vm, const char* text, UPInt size, XMLNode* parent);
  static XMLTextNode* Create(VirtualMachine* vm, const ScriptString& text, XMLNode* parent);
  XMLNodeKind GetNodeKind() const override { return kXMLKind_Text; }
  bool AppendXMLString(StringBuffer* out, SInt32 indent, const NamespaceArray* ancestors,
                       const NamespaceArray* extra) override;
  bool HasSimpleContent() const override { return true; }
  XMLNode* Copy(XMLNode* parent) override;

 public:
  // For the creation functions, which place nodes in VM memory.
  XMLTextNode(TypeTraits* traits, const ScriptString& text, XMLNode* parent) : XMLNode(traits, text, parent) {}

 protected:
};

class XMLCommentNode : public XMLNode {
 public:
  static XMLCommentNode* Create(VirtualMachine* vm, const ScriptString& text, XMLNode* parent);
  XMLNodeKind GetNodeKind() const override { return kXMLKind_Comment; }
  bool AppendStringValue(StringBuffer* out) override;
  bool AppendXMLString(StringBuffer* out, SInt32 indent, const NamespaceArray* ancestors,
                       const NamespaceArray* extra) override;
  XMLNode* Copy(XMLNode* parent) override;

 public:
  // For the creation functions, which place nodes in VM memory.
  XMLCommentNode(TypeTraits* traits, const ScriptString& text, XMLNode* parent) : XMLNode(traits, text, parent) {}

 protected:
};

// The name is the target.
class XMLProcessingInstructionNode : public XMLNode {
 public:
  static XMLProcessingInstructionNode* Create(VirtualMachine* vm, const ScriptString& target,
                                              const ScriptString& data, XMLNode* parent);
  ~XMLProcessingInstructionNode() override;
  XMLNodeKind GetNodeKind() const override { return kXMLKind_ProcessingInstruction; }
  bool AppendXMLString(StringBuffer* out, SInt32 indent, const NamespaceArray* ancestors,
                       const NamespaceArray* extra) override;
  bool Equals(XMLNode* other, bool* equal) override;
  XMLNode* Copy(XMLNode* parent) override;
  QNameObject* GetQName() override;

  const ScriptString& GetData() const { return mData; }

 public:
  // For the creation functions, which place nodes in VM memory.
  XMLProcessingInstructionNode(TypeTraits* traits, const ScriptString& target, const ScriptString& data,
                               XMLNode* parent)
      : XMLNode(traits, target, parent), mData(data) {}

 protected:
  ScriptString mData;
};

class XMLAttributeNode : public XMLNode {
 public:
  // A private copy of ns (null: the public namespace) is made.
  static XMLAttributeNode* Create(VirtualMachine* vm, NamespaceObject* ns, const ScriptString& localName,
                                  const ScriptString& value, XMLNode* parent);
  ~XMLAttributeNode() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;
  XMLNodeKind GetNodeKind() const override { return kXMLKind_Attribute; }
  bool AppendStringValue(StringBuffer* out) override;
  bool AppendXMLString(StringBuffer* out, SInt32 indent, const NamespaceArray* ancestors,
                       const NamespaceArray* extra) override;
  bool Equals(XMLNode* other, bool* equal) override;
  bool HasSimpleContent() const override { return true; }
  NamespaceObject* GetNamespace() const override { return mpNamespace.Get(); }
  bool SetNamespace(NamespaceObject* ns) override;
  bool SetOwnNamespace(NamespaceObject* ns) override;
  XMLNode* Copy(XMLNode* parent) override;
  QNameObject* GetQName() override;
  bool CollectUndeclaredPrefixes(StringNodeSet* set, const XMLNode* stop) override;

  const ScriptString& GetValue() const { return mValue; }
  void SetValue(const ScriptString& value) { mValue = value; }

 public:
  // For the creation functions, which place nodes in VM memory.
  XMLAttributeNode(TypeTraits* traits, NamespaceObject* ns, const ScriptString& localName,
                   const ScriptString& value, XMLNode* parent)
      : XMLNode(traits, localName, parent), mpNamespace(GcRef<NamespaceObject>::Adopt(ns)), mValue(value) {}

 protected:
  GcRef<NamespaceObject> mpNamespace;
  ScriptString mValue;
};

class XMLElementNode : public XMLNode {
 public:
  // A private copy of ns (null: the public namespace) is made; parent is
  // stored but the element is not added to its children.
  static XMLElementNode* Create(VirtualMachine* vm, NamespaceObject* ns, const ScriptString& localName,
                                XMLNode* parent);
  ~XMLElementNode() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  bool SetProperty(const Multiname& name, const Value& v) override;
  bool GetProperty(const Multiname& name, Value* out) override;
  bool DeleteProperty(const Multiname& name) override;
  void FindDynamicProperty(PropertyRef* out, const Multiname& name) override;

  XMLNodeKind GetNodeKind() const override { return kXMLKind_Element; }
  const NamespaceArray* GetNamespaceDeclarations() const override { return &mDeclarations; }
  bool AddInScopeNamespace(NamespaceObject* ns) override;
  bool AppendChildNode(XMLNode* node) override;
  bool AppendChild(const Value& v) override;
  bool AppendStringValue(StringBuffer* out) override;
  bool AppendXMLString(StringBuffer* out, SInt32 indent, const NamespaceArray* ancestors,
                       const NamespaceArray* extra) override;
  bool Equals(XMLNode* other, bool* equal) override;
  bool HasSimpleContent() const override;
  bool HasNamedProperty(const ScriptString& text) override;
  NamespaceObject* GetNamespace() const override { return mpNamespace.Get(); }
  bool SetNamespace(NamespaceObject* ns) override;
  bool SetOwnNamespace(NamespaceObject* ns) override;
  XMLNode* Copy(XMLNode* parent) override;
  bool GetChildren(XMLListObject* list, const Multiname& name) override;
  bool GetDescendants(XMLListObject* list, const Multiname& name) override;
  bool InsertChildAt(bool* ok, UInt32 index, const Value& v) override;
  bool InsertChildAfter(bool* ok, const Value& reference, const Value& v) override;
  bool InsertChildBefore(bool* ok, const Value& reference, const Value& v) override;
  void RemoveChild(XMLNode* node) override;
  void RemoveChildAt(UInt32 index) override;
  bool GetAttributes(XMLListObject* list) override;
  bool GetChildrenOfKind(XMLListObject* list, XMLNodeKind kind, const ScriptString* target) override;
  QNameObject* GetQName() override;
  void Normalize() override;
  bool CollectUndeclaredPrefixes(StringNodeSet* set, const XMLNode* stop) override;
  bool RemoveNamespace(const Value& v) override;
  bool SetChildByIndex(const Multiname& name, const Value& v) override;
  bool Replace(const Multiname& name, const Value& v) override;
  bool SetChildren(const Value& v) override;
  bool CollectProperty(bool* found, const Multiname& name, XMLListObject* list) override;

  // Creates an attribute of this element (private copy of ns) and
  // appends it; false with MemoryError pending.
  bool AddAttribute(NamespaceObject* ns, const ScriptString& localName, const ScriptString& value);
  // Appends a private copy of ns to the declarations.
  bool AddDeclaration(NamespaceObject* ns);
  // The slot rule of [[Put]]: a node (not an attribute) takes the slot,
  // a list is inserted there, anything else becomes a text node. An
  // index past the end appends. false with an exception pending.
  bool ReplaceChildAt(UInt32 index, const Value& v);
  // true when node is this element or one of its ancestors, so that
  // inserting node here would make a cycle.
  bool IsSelfOrAncestor(const XMLNode* node) const;
  // The result list of a read by name (target: this element).
  XMLListObject* MakeResultList(const Multiname& name);
  bool HasOwnName(const Multiname& name);
  bool FindAttributeIndex(const Multiname& name, UInt32* index);

  UInt32 GetChildCount() const { return UInt32(mChildren.GetCount()); }
  XMLNode* GetChild(UInt32 index) const { return mChildren[index]; }
  UInt32 GetAttributeCount() const { return UInt32(mAttributes.GetCount()); }
  XMLAttributeNode* GetAttribute(UInt32 index) const { return mAttributes[index]; }

 public:
  // For the creation functions, which place nodes in VM memory.
  XMLElementNode(TypeTraits* traits, NamespaceObject* ns, const ScriptString& localName, XMLNode* parent)
      : XMLNode(traits, localName, parent), mpNamespace(GcRef<NamespaceObject>::Adopt(ns)) {}

 protected:

  friend void TakeE4XLinks(ScriptObject* object, void* work);

  GcRef<NamespaceObject> mpNamespace;
  NamespaceArray mDeclarations;
  ObjectPtrArray<XMLAttributeNode> mAttributes;
  ObjectPtrArray<XMLNode> mChildren;
};

// The XMLList instance.
class XMLListObject : public ScriptInstance {
 public:
  // A list with that target (all three may be null) and no items; one
  // count for the caller, null (MemoryError pending) when out of memory.
  static XMLListObject* Create(VirtualMachine* vm, ScriptObject* targetObject, const ScriptString* targetProperty,
                               NamespaceObject* targetNamespace);
  // Empty, with list's target when it has all three parts, else none.
  static XMLListObject* NewLike(XMLListObject* list);
  // NewLike filled with Copy (parent) of every item.
  static XMLListObject* CopyList(XMLListObject* list, XMLNode* parent);

  ~XMLListObject() override;
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override;

  bool SetProperty(const Multiname& name, const Value& v) override;
  bool GetProperty(const Multiname& name, Value* out) override;
  void GetDynamicValueAt(UPInt position, Value* out) override;
  bool DeleteProperty(const Multiname& name) override;
  void InitInstance(UInt32 argc, Value* argv) override;
  // Index i in 1..size is named "i - 1" and holds item i - 1.
  UPInt NextDynamicIndex(UPInt index) override;
  void GetDynamicNameAt(Value* out, UPInt index) override;
  void GetDynamicValue(Value* out, UPInt index) override;

  UInt32 GetCount() const { return UInt32(mItems.GetCount()); }
  XMLNode* GetItem(UInt32 index) const { return mItems[index]; }
  // false with MemoryError pending.
  bool Append(XMLNode* node);
  // The items of other, the same objects.
  bool AppendItems(const XMLListObject* other);
  void SetItem(UInt32 index, XMLNode* node) { mItems.Set(index, node); }
  void RemoveItemAt(UInt32 index) { mItems.RemoveAt(index); }
  bool InsertItemsAt(UInt32 index, const XMLListObject* other);

  ScriptObject* GetTargetObject() const { return mpTargetObject.Get(); }
  // Null string node when none.
  const ScriptString& GetTargetProperty() const { return mTargetProperty; }
  bool HasTargetProperty() const { return mTargetProperty.IsValid() && !mTargetProperty.IsNull(); }
  NamespaceObject* GetTargetNamespace() const { return mpTargetNamespace.Get(); }

  // Property access (E4X [[Get]], [[Put]], [[Delete]], [[ResolveValue]]).
  XMLListObject* MakeResultList(const Multiname& name);
  // *node: the resolved node (one count) or null; false with an
  // exception pending.
  bool ResolveValue(XMLNode** node);
  bool HasOwnName(const Multiname& name);
  // The list's part of the abstract equality.
  bool Equals(const Value& v, bool* equal);
  // New list of every item's descendants that match.
  XMLListObject* GetDescendantsByName(const Multiname& name);

  // The texts of toString() and toXMLString(); invalid with an exception
  // pending.
  ScriptString GetStringValue();
  ScriptString GetXMLString();

 public:
  // For the creation functions, which place nodes in VM memory.
  explicit XMLListObject(TypeTraits* traits) : ScriptInstance(traits) {}

 protected:
  friend void TakeE4XLinks(ScriptObject* object, void* work);

  GcRef<ScriptObject> mpTargetObject;
  ScriptString mTargetProperty;
  GcRef<NamespaceObject> mpTargetNamespace;
  ObjectPtrArray<XMLNode> mItems;
};

// The parents of a node, nearest first. Brent's cycle test: the walk
// ends when it meets the node it marked last, and the mark moves ahead
// at powers of two, so a looping chain ends within twice its length.
class XMLParentWalk {
 public:
  explicit XMLParentWalk(const XMLNode* start) : mpNode(start), mpMark(start) {}
  // The next parent; null at the top or where the chain loops.
  const XMLNode* Next() {
    if (!mpNode) return nullptr;
    const XMLNode* parent = mpNode->GetParent();
    if (parent == mpMark) parent = nullptr;
    if (++mSteps == mLimit) {
      mpMark = parent;
      mSteps = 0;
      mLimit *= 2;
    }
    mpNode = parent;
    return parent;
  }

 private:
  const XMLNode* mpNode;
  const XMLNode* mpMark;
  UPInt mSteps = 0;
  UPInt mLimit = 2;
};

// Releases the links of a dying node or list (parent, target, children,
// items) and, for every object that this frees, its links in turn, in a
// loop: chains of lists, parents or children can be longer than the
// native stack allows nested destructors.
void ReleaseE4XLinks(ScriptObject* dying);

// The node or list held by v; null for other values (class objects
// never).
XMLNode* AsXMLNode(const Value& v);
XMLListObject* AsXMLList(const Value& v);

// A private copy of ns: a new public namespace with the same URI and
// prefix (null: the public namespace's copy). One count; null when out
// of memory.
NamespaceObject* CopyNamespace(VirtualMachine* vm, const NamespaceObject* ns);
// Replaces the prefix of a private copy.
void SetNamespacePrefix(NamespaceObject* ns, const Value& prefix);
// Adds ns to array unless an entry has the same URI and kind (a
// reference added); false when out of memory.
bool AddNamespaceUniquely(NamespaceArray* array, NamespaceObject* ns);
// The white-space set of the kernel's trim.
bool IsXMLWhitespace(Char32 ch);
// text without the white space at both ends.
ScriptString TrimXMLWhitespace(VirtualMachine* vm, const ScriptString& text);

// Conversion of v to XML by the class's rules (ConvertToXML) into out
// (assigned); false with an exception pending (out then holds an empty
// text node when a parse failed).
bool ConvertToXML(VirtualMachine* vm, const Value& v, Value* out);
// The XMLList constructor body on list.
void InitXMLList(XMLListObject* list, UInt32 argc, const Value* argv);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_E4X_XMLNODE_H
