// The VM's E4X support object: whether E4X is on, and the equality
// operations of XML, XMLList and QName values that the core's == hands
// over. The base is the support of a VM without E4X: no XML values
// exist, and QNames compare by local name and namespace.
#ifndef AMBREL_AS3_VM_XMLSUPPORT_H
#define AMBREL_AS3_VM_XMLSUPPORT_H

#include "as3/vm/Value.h"

namespace Ambrel {
namespace AS3 {

class ScriptObject;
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

  // Each answers false when an exception is pending (then *result is
  // not to be used).
  virtual bool XmlListEquals(bool* result, ScriptObject* list, const Value& other);
  virtual bool XmlEquals(bool* result, ScriptObject* a, ScriptObject* b);
  virtual bool QNameEquals(bool* result, ScriptObject* a, ScriptObject* b);
  // An XML object against a Value of another kind.
  virtual CompareOutcome XmlEqualsValue(bool* result, ScriptObject* xml, const Value& other);

 private:
  VirtualMachine* mpVM;
  bool mEnabled;
};

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_XMLSUPPORT_H
