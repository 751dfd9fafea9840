// Shared pieces of the E4X tests: a VM with E4X, trees built node by
// node, and the texts of nodes and lists.
#ifndef AMBREL_TESTS_AS3_LIB_TOPLEVEL_E4X_E4XTESTSUPPORT_H
#define AMBREL_TESTS_AS3_LIB_TOPLEVEL_E4X_E4XTESTSUPPORT_H

#include <gtest/gtest.h>

#include <string>

#include "as3/lib/toplevel/e4x/XMLNode.h"
#include "kernel/StringBuffer.h"
#include "tests/as3/lib/LibraryVm.h"
#include "tests/as3/vm/TestValues.h"

namespace Ambrel {
namespace AS3 {
namespace Test {

class E4XTest : public ::testing::Test {
 protected:
  // Nodes made here are held by the returned handles.
  GcRef<XMLElementNode> Element(const char* name, XMLElementNode* parent = nullptr, NamespaceObject* ns = nullptr) {
    GcRef<XMLElementNode> e = GcRef<XMLElementNode>::Adopt(XMLElementNode::Create(vm.Get(), ns, vm.Str(name), parent));
    if (e && parent) parent->AppendChildNode(e.Get());
    return e;
  }
  GcRef<XMLNode> Text(const char* text, XMLElementNode* parent = nullptr) {
    GcRef<XMLNode> t = GcRef<XMLNode>::Adopt(XMLTextNode::Create(vm.Get(), vm.Str(text), parent));
    if (t && parent) parent->AppendChildNode(t.Get());
    return t;
  }
  GcRef<XMLNode> Comment(const char* text, XMLElementNode* parent = nullptr) {
    GcRef<XMLNode> c = GcRef<XMLNode>::Adopt(XMLCommentNode::Create(vm.Get(), vm.Str(text), parent));
    if (c && parent) parent->AppendChildNode(c.Get());
    return c;
  }
  GcRef<XMLListObject> List() {
    return GcRef<XMLListObject>::Adopt(XMLListObject::Create(vm.Get(), nullptr, nullptr, nullptr));
  }
  // A public namespace with that URI and prefix (no prefix for null).
  GcRef<NamespaceObject> Ns(const char* uri, const char* prefix = nullptr) {
    CountedValue p;
    if (prefix) p.AssignString(vm.Str(prefix));
    return GcRef<NamespaceObject>::Adopt(vm->MakeNamespace(NamespaceKind::Public, vm.Str(uri), p));
  }
  // The XML value of a text by XML(text); an Undefined Value when it
  // raised (the error stays pending).
  CountedValue Xml(const char* text) {
    CountedValue out;
    if (!ConvertToXML(vm.Get(), vm.StringValue(text), &out)) out.SetUndefined();
    return out;
  }
  static CountedValue Int(SInt32 i) { return IntValue(i); }
  static CountedValue Number(double d) { return NumberValue(d); }
  static CountedValue Bool(bool b) { return BoolValue(b); }
  static std::string Str(const ScriptString& s) { return s.IsValid() ? std::string(s.ToCStr(), s.GetSize()) : ""; }
  static CountedValue ObjectValue(GcObject* object) {
    CountedValue v;
    v.AssignObject(object);
    return v;
  }
  std::string XmlText(XMLNode* node) { return Str(node->GetXMLString()); }
  std::string StringValue(XMLNode* node) { return Str(node->GetStringValue()); }
  XMLSettings& Settings() { return GetXMLSettings(vm.Get()); }
  // The start of a document whose root r declares the prefixes p0 ... to
  // the URIs u0 ..., with one child c per prefix, in its namespace and
  // with an attribute a="1" in the next one; r is left open.
  static std::string WideNamespaceDocument(int count) {
    std::string text = "<r";
    for (int i = 0; i < count; ++i) text += " xmlns:p" + std::to_string(i) + "=\"u" + std::to_string(i) + "\"";
    text += ">";
    for (int i = 0; i < count; ++i)
      text += "<p" + std::to_string(i) + ":c p" + std::to_string((i + 1) % count) + ":a=\"1\"/>";
    return text;
  }

  LibraryVm vm;
};

}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_TESTS_AS3_LIB_TOPLEVEL_E4X_E4XTESTSUPPORT_H
