// XMLNodeModel - the structural operations of the E4X nodes and lists.
#include "as3/lib/toplevel/e4x/XMLNode.h"
#include "as3/vm/VirtualMachine.h"
#include "kernel/StringBuffer.h"

namespace Ambrel {
namespace AS3 {

bool XMLNode::AddInScopeNamespace(NamespaceObject* ns) {
  (void)ns;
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

bool XMLNode::AppendStringValue(StringBuffer* out) {
  (void)out;
  return true;
}

bool XMLNode::Equals(XMLNode* other, bool* equal) {
  *equal = other == this;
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

void XMLNode::RemoveChild(XMLNode* node) {
  (void)node;
}

void XMLNode::RemoveChildAt(UInt32 index) {
  (void)index;
}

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

QNameObject* XMLNode::GetQName() {
  return nullptr;
}

void XMLNode::Normalize() {
  
}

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

bool XMLElementNode::AddInScopeNamespace(NamespaceObject* ns) {
  (void)ns;
  return true;
}

bool XMLElementNode::AppendChildNode(XMLNode* node) {
  (void)node;
  return true;
}

bool XMLElementNode::AppendChild(const Value& v) {
  (void)v;
  return true;
}

bool XMLElementNode::AppendStringValue(StringBuffer* out) {
  (void)out;
  return true;
}

bool XMLElementNode::Equals(XMLNode* other, bool* equal) {
  *equal = other == this;
  return true;
}

bool XMLElementNode::SetNamespace(NamespaceObject* ns) {
  (void)ns;
  return true;
}

bool XMLElementNode::SetOwnNamespace(NamespaceObject* ns) {
  (void)ns;
  return true;
}

bool XMLElementNode::InsertChildAt(bool* ok, UInt32 index, const Value& v) {
  (void)index;
  (void)v;
  *ok = false;
  return true;
}

bool XMLElementNode::InsertChildAfter(bool* ok, const Value& reference, const Value& v) {
  (void)reference;
  (void)v;
  *ok = false;
  return true;
}

bool XMLElementNode::InsertChildBefore(bool* ok, const Value& reference, const Value& v) {
  (void)reference;
  (void)v;
  *ok = false;
  return true;
}

void XMLElementNode::RemoveChild(XMLNode* node) {
  (void)node;
}

void XMLElementNode::RemoveChildAt(UInt32 index) {
  (void)index;
}

bool XMLElementNode::GetAttributes(XMLListObject* list) {
  (void)list;
  return true;
}

bool XMLElementNode::GetChildrenOfKind(XMLListObject* list, XMLNodeKind kind, const ScriptString* target) {
  (void)list;
  (void)kind;
  (void)target;
  return true;
}

QNameObject* XMLElementNode::GetQName() {
  return nullptr;
}

void XMLElementNode::Normalize() {
  
}

bool XMLElementNode::RemoveNamespace(const Value& v) {
  (void)v;
  return true;
}

bool XMLElementNode::SetChildByIndex(const Multiname& name, const Value& v) {
  (void)name;
  (void)v;
  return true;
}

bool XMLElementNode::SetChildren(const Value& v) {
  (void)v;
  return true;
}

NamespaceObject* XMLNode::GetNamespace() const {
  return GetVM()->GetPublicNamespace();
}

bool XMLNode::GetChildIndex(UInt32* index) const {
  (void)index;
  return false;
}

NamespaceObject* XMLNode::FindNamespaceByPrefix(const ScriptString& prefix, const XMLNode* stop) {
  (void)prefix;
  (void)stop;
  return nullptr;
}

NamespaceObject* XMLNode::FindNamespaceByURI(const ScriptString& uri, const XMLNode* stop) {
  (void)uri;
  (void)stop;
  return nullptr;
}

UPInt XMLNode::NextDynamicIndex(UPInt index) {
  return index == 0 ? 1 : 0;
}

void XMLNode::GetDynamicNameAt(Value* out, UPInt index) {
  (void)out;
  (void)index;
}

void XMLNode::GetDynamicValue(Value* out, UPInt index) {
  (void)out;
  (void)index;
}

ScriptString XMLNode::GetStringValue() {
  return GetVM()->GetEmptyString();
}

XMLNode* XMLTextNode::Copy(XMLNode* parent) {
  return XMLTextNode::Create(GetVM(), mName, parent);
}

bool XMLCommentNode::AppendStringValue(StringBuffer* out) {
  (void)out;
  return true;
}

XMLNode* XMLCommentNode::Copy(XMLNode* parent) {
  return XMLCommentNode::Create(GetVM(), mName, parent);
}

bool XMLProcessingInstructionNode::Equals(XMLNode* other, bool* equal) {
  *equal = other == this;
  return true;
}

XMLNode* XMLProcessingInstructionNode::Copy(XMLNode* parent) {
  return XMLProcessingInstructionNode::Create(GetVM(), mName, mData, parent);
}

QNameObject* XMLProcessingInstructionNode::GetQName() {
  return nullptr;
}

bool XMLAttributeNode::AppendStringValue(StringBuffer* out) {
  (void)out;
  return true;
}

bool XMLAttributeNode::Equals(XMLNode* other, bool* equal) {
  *equal = other == this;
  return true;
}

bool XMLAttributeNode::SetNamespace(NamespaceObject* ns) {
  (void)ns;
  return true;
}

bool XMLAttributeNode::SetOwnNamespace(NamespaceObject* ns) {
  (void)ns;
  return true;
}

XMLNode* XMLAttributeNode::Copy(XMLNode* parent) {
  return XMLAttributeNode::Create(GetVM(), mpNamespace.Get(), mName, mValue, parent);
}

QNameObject* XMLAttributeNode::GetQName() {
  return nullptr;
}

bool XMLElementNode::HasSimpleContent() const {
  return true;
}

XMLNode* XMLElementNode::Copy(XMLNode* parent) {
  return XMLElementNode::Create(GetVM(), mpNamespace.Get(), mName, parent);
}

bool XMLElementNode::ReplaceChildAt(UInt32 index, const Value& v) {
  (void)index;
  (void)v;
  return true;
}

bool XMLElementNode::IsSelfOrAncestor(const XMLNode* node) const {
  (void)node;
  return false;
}

XMLListObject* XMLListObject::NewLike(XMLListObject* list) {
  return Create(list->GetVM(), nullptr, nullptr, nullptr);
}

XMLListObject* XMLListObject::CopyList(XMLListObject* list, XMLNode* parent) {
  (void)parent;
  return NewLike(list);
}

void XMLListObject::GetDynamicValueAt(UPInt position, Value* out) {
  (void)position;
  (void)out;
}

UPInt XMLListObject::NextDynamicIndex(UPInt index) {
  (void)index;
  return 0;
}

void XMLListObject::GetDynamicNameAt(Value* out, UPInt index) {
  (void)out;
  (void)index;
}

void XMLListObject::GetDynamicValue(Value* out, UPInt index) {
  (void)out;
  (void)index;
}

bool XMLListObject::InsertItemsAt(UInt32 index, const XMLListObject* other) {
  (void)index;
  (void)other;
  return true;
}

bool IsXMLWhitespace(Char32 ch) {
  return ch == ' ' || (ch >= 9 && ch <= 13);
}

ScriptString TrimXMLWhitespace(VirtualMachine* vm, const ScriptString& text) {
  (void)vm;
  return text;
}

}  // namespace AS3
}  // namespace Ambrel
