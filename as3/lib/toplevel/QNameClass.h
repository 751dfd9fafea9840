// The QName class: a local name qualified by a namespace, where a null
// namespace means any namespace. A QName refers to its namespace object
// and never copies it; its fields are set once, by the constructor body.
// The class is both a core class and in the master table (one builder
// serves as both). Main thread only.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_QNAMECLASS_H
#define AMBREL_AS3_LIB_TOPLEVEL_QNAMECLASS_H

#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

// The QName instance. A for-in loop over it yields "uri" (the URI or
// null), then "localName".
class QNameInstance : public QNameObject {
 public:
  explicit QNameInstance(TypeTraits* traits) : QNameObject(traits) {}
  UPInt NextDynamicIndex(UPInt index) override;
  void GetDynamicNameAt(Value* out, UPInt index) override;
  void GetDynamicValue(Value* out, UPInt index) override;
};

// Makes QName instances with the empty local name in the public
// namespace.
class QNameInstanceTraits : public ObjectTraits {
 public:
  QNameInstanceTraits(VirtualMachine* vm, const NativeClassRecord* record);
  void MakeInstance(Value* out) override;
  void MakeInstanceOf(InstanceTraits* derived, Value* out) override;
};

// Calling the class constructs; one QName argument answers that very
// object. Its prototype carries toString.
class QNameClass : public ClassObject {
 public:
  explicit QNameClass(StaticTraits* traits) : ClassObject(traits) {}
  void Call(const Value& thisValue, Value* out, UInt32 argc, Value* argv) override;
  void Construct(Value* out, UInt32 argc, Value* argv, bool hostFlag) override;
  void RunConstructor(const Value& object, UInt32 argc, Value* argv) override;
  void InitPrototype(ScriptObject* prototype) override;
};

// The constructor body on a fresh QName (empty local name, public
// namespace). One argument n: its text unless Undefined, "*" meaning any
// namespace. Two or more (ns, n; the rest ignored): ns null is any
// namespace, a Namespace that namespace, a QName its namespace, anything
// else the interned public namespace of its text; n a QName gives its
// local name, Undefined the empty string, anything else its text. false
// with an exception pending (the QName is then left as it was).
bool InitQName(VirtualMachine* vm, QNameObject* qname, UInt32 argc, const Value* argv);

// "*::name" for any namespace, "uri::name", or the name alone for an
// empty URI; invalid when out of memory.
ScriptString QNameToString(VirtualMachine* vm, const QNameObject* qname);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_QNAMECLASS_H
