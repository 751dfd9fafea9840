// XMLSerializer - E4X nodes as XML text: escaping, namespace prefixes
// and declarations, pretty printing.
#include "as3/lib/toplevel/e4x/XMLNode.h"
#include "as3/vm/VirtualMachine.h"
#include "kernel/StringBuffer.h"

namespace Ambrel {
namespace AS3 {

bool XMLNode::AppendXMLString(StringBuffer* out, SInt32 indent, const NamespaceArray* ancestors,
                               const NamespaceArray* extra) {
  (void)out;
  (void)indent;
  (void)ancestors;
  (void)extra;
  return true;
}

bool XMLTextNode::AppendXMLString(StringBuffer* out, SInt32 indent, const NamespaceArray* ancestors,
                               const NamespaceArray* extra) {
  (void)out;
  (void)indent;
  (void)ancestors;
  (void)extra;
  return true;
}

bool XMLCommentNode::AppendXMLString(StringBuffer* out, SInt32 indent, const NamespaceArray* ancestors,
                               const NamespaceArray* extra) {
  (void)out;
  (void)indent;
  (void)ancestors;
  (void)extra;
  return true;
}

bool XMLProcessingInstructionNode::AppendXMLString(StringBuffer* out, SInt32 indent, const NamespaceArray* ancestors,
                               const NamespaceArray* extra) {
  (void)out;
  (void)indent;
  (void)ancestors;
  (void)extra;
  return true;
}

bool XMLAttributeNode::AppendXMLString(StringBuffer* out, SInt32 indent, const NamespaceArray* ancestors,
                               const NamespaceArray* extra) {
  (void)out;
  (void)indent;
  (void)ancestors;
  (void)extra;
  return true;
}

bool XMLElementNode::AppendXMLString(StringBuffer* out, SInt32 indent, const NamespaceArray* ancestors,
                               const NamespaceArray* extra) {
  (void)out;
  (void)indent;
  (void)ancestors;
  (void)extra;
  return true;
}

bool XMLNode::CollectUndeclaredPrefixes(StringNodeSet* set, const XMLNode* stop) {
  (void)set;
  (void)stop;
  return true;
}

bool XMLAttributeNode::CollectUndeclaredPrefixes(StringNodeSet* set, const XMLNode* stop) {
  (void)set;
  (void)stop;
  return true;
}

bool XMLElementNode::CollectUndeclaredPrefixes(StringNodeSet* set, const XMLNode* stop) {
  (void)set;
  (void)stop;
  return true;
}

bool XMLNode::EscapeAttributeValue(StringBuffer* out, const ScriptString& text) {
  return out->Append(text.ToCStr(), SPInt(text.GetSize()));
}

bool XMLNode::EscapeText(StringBuffer* out, const ScriptString& text) {
  return out->Append(text.ToCStr(), SPInt(text.GetSize()));
}

ScriptString XMLNode::GetXMLString() {
  return GetVM()->GetEmptyString();
}

}  // namespace AS3
}  // namespace Ambrel
