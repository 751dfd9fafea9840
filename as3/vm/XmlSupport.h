// The VM's E4X support object: whether E4X is on, and the operations of
// the core that treat XML, XMLList and QName values specially (equality,
// '+', element escaping, descendants, describeType). The base is the
// support of a VM without E4X: no XML values exist, QNames compare by
// local name and namespace, and the other operations answer "not
// handled" (false with nothing pending) so that callers apply their own
// rules.
#ifndef AMBREL_AS3_VM_XMLSUPPORT_H
#define AMBREL_AS3_VM_XMLSUPPORT_H

#include "as3/vm/Value.h"

namespace Ambrel {
namespace AS3 {

class InstanceTraits;
class Multiname;
class ScriptObject;
class StaticTraits;
class VirtualMachine;

class XmlSupport : public GcObject {
 public:
  enum CompareOutcome { kCompare_Failed, kCompare_Compared, kCompare_NotCompared };

  XmlSupport(VirtualMachine* vm, bool enabled);
  ~XmlSupport() override {}
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override {
    (void)collector;
    (void)visitor;
  }

  bool IsEnabled() const { return mEnabled; }
  VirtualMachine* GetVM() const { return mpVM; }

  // The equality operations answer false when an exception is pending
  // (then *result is not to be used).
  virtual bool XmlEquals(bool* result, ScriptObject* a, ScriptObject* b);
  // An XML object against a Value of another kind.
  virtual CompareOutcome XmlEqualsValue(bool* result, ScriptObject* xml, const Value& other);
  virtual bool XmlListEquals(bool* result, ScriptObject* list, const Value& other);
  virtual bool QNameEquals(bool* result, ScriptObject* a, ScriptObject* b);

  // The following answer whether they handled the values; false with no
  // exception pending means "not handled" and leaves the outputs alone.
  // a + b when both are XML or XMLList values: *result the new list.
  virtual bool Concat(Value* result, const Value& a, const Value& b);
  // The element-escaped text of *inOut, in place.
  virtual bool EscapeElementValue(Value* inOut);
  // The XML description of v's type into *out (assigned).
  virtual bool DescribeType(const Value& v, Value* out);
  // *inOut (XML or XMLList) replaced by the list of its descendants that
  // match name.
  virtual bool Descendants(Value* inOut, const Multiname& name);

  // The classes of XML and XMLList; null without E4X.
  virtual StaticTraits* GetXmlClass() const { return nullptr; }
  virtual InstanceTraits* GetXmlTraits() const { return nullptr; }
  virtual StaticTraits* GetXmlListClass() const { return nullptr; }
  virtual InstanceTraits* GetXmlListTraits() const { return nullptr; }

 private:
  VirtualMachine* mpVM;
  bool mEnabled;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_XMLSUPPORT_H
