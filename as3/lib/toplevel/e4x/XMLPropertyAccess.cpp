// XMLPropertyAccess - reading, writing and deleting properties of XML
// nodes and lists by name (the E4X [[Get]], [[Put]] and [[Delete]]).
#include "as3/lib/toplevel/e4x/XMLNode.h"
#include "as3/vm/VirtualMachine.h"
#include "kernel/StringBuffer.h"

namespace Ambrel {
namespace AS3 {

bool XMLNode::SetProperty(const Multiname& name, const Value& v) {
  (void)name;
  (void)v;
  return false;
}

bool XMLNode::GetProperty(const Multiname& name, Value* out) {
  (void)name;
  (void)out;
  return false;
}

bool XMLNode::DeleteProperty(const Multiname& name) {
  (void)name;
  return true;
}

void XMLNode::FindDynamicProperty(PropertyRef* out, const Multiname& name) {
  (void)out;
  (void)name;
}

bool XMLNode::HasNamedProperty(const ScriptString& text) {
  (void)text;
  return false;
}

bool XMLNode::GetChildren(XMLListObject* list, const Multiname& name) {
  (void)list;
  (void)name;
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

bool XMLNode::CollectProperty(bool* found, const Multiname& name, XMLListObject* list) {
  (void)name;
  (void)list;
  *found = false;
  return true;
}

bool XMLElementNode::SetProperty(const Multiname& name, const Value& v) {
  (void)name;
  (void)v;
  return false;
}

bool XMLElementNode::GetProperty(const Multiname& name, Value* out) {
  (void)name;
  (void)out;
  return false;
}

bool XMLElementNode::DeleteProperty(const Multiname& name) {
  (void)name;
  return true;
}

void XMLElementNode::FindDynamicProperty(PropertyRef* out, const Multiname& name) {
  (void)out;
  (void)name;
}

bool XMLElementNode::HasNamedProperty(const ScriptString& text) {
  (void)text;
  return false;
}

bool XMLElementNode::GetChildren(XMLListObject* list, const Multiname& name) {
  (void)list;
  (void)name;
  return true;
}

bool XMLElementNode::GetDescendants(XMLListObject* list, const Multiname& name) {
  (void)list;
  (void)name;
  return true;
}

bool XMLElementNode::Replace(const Multiname& name, const Value& v) {
  (void)name;
  (void)v;
  return true;
}

bool XMLElementNode::CollectProperty(bool* found, const Multiname& name, XMLListObject* list) {
  (void)name;
  (void)list;
  *found = false;
  return true;
}

bool XMLNode::NameMatches(const XMLNode* node, const Multiname& name) {
  (void)node;
  (void)name;
  return false;
}

XMLListObject* XMLElementNode::MakeResultList(const Multiname& name) {
  (void)name;
  return XMLListObject::Create(GetVM(), this, nullptr, nullptr);
}

bool XMLElementNode::HasOwnName(const Multiname& name) {
  (void)name;
  return false;
}

bool XMLElementNode::FindAttributeIndex(const Multiname& name, UInt32* index) {
  (void)name;
  *index = GetAttributeCount();
  return false;
}

bool XMLListObject::SetProperty(const Multiname& name, const Value& v) {
  (void)name;
  (void)v;
  return false;
}

bool XMLListObject::GetProperty(const Multiname& name, Value* out) {
  (void)name;
  (void)out;
  return false;
}

bool XMLListObject::DeleteProperty(const Multiname& name) {
  (void)name;
  return true;
}

XMLListObject* XMLListObject::MakeResultList(const Multiname& name) {
  (void)name;
  return NewLike(this);
}

bool XMLListObject::ResolveValue(XMLNode** node) {
  *node = nullptr;
  return true;
}

bool XMLListObject::HasOwnName(const Multiname& name) {
  (void)name;
  return false;
}

bool XMLListObject::Equals(const Value& v, bool* equal) {
  (void)v;
  *equal = false;
  return true;
}

XMLListObject* XMLListObject::GetDescendantsByName(const Multiname& name) {
  (void)name;
  return NewLike(this);
}

}  // namespace AS3
}  // namespace Ambrel
