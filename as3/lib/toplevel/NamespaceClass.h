// The Namespace class: a URI with an optional prefix. Namespace values hold
// the VM core's NamespaceObjects; this class makes them (always of the
// public kind) by the E4X constructor rules and lists every namespace it
// constructs in the VM's namespace table, where a look-up by (kind, URI)
// answers the newest. A namespace is filled once, when it is made.
// Namespace values are no script objects, so the instance traits make no
// instances: the class object's construction makes the value. Main thread
// only.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_NAMESPACECLASS_H
#define AMBREL_AS3_LIB_TOPLEVEL_NAMESPACECLASS_H

#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

// Coercion constructs a namespace as Namespace(v) does; null and
// Undefined stay null, as for every class type.
class NamespaceClassTraits : public StaticTraits {
 public:
  NamespaceClassTraits(VirtualMachine* vm, const NativeClassRecord* record) : StaticTraits(vm, record) {}
  bool Coerce(const Value& v, Value* out) override;
};

// Calling the class constructs. Its prototype carries valueOf and
// toString, which answer the URI.
class NamespaceClass : public ClassObject {
 public:
  explicit NamespaceClass(StaticTraits* traits) : ClassObject(traits) {}
  void Call(const Value& thisValue, Value* out, UInt32 argc, Value* argv) override;
  // One Namespace argument answers that very value; any other arguments
  // make a new, listed namespace.
  void Construct(Value* out, UInt32 argc, Value* argv, bool hostFlag) override;
  void InitPrototype(ScriptObject* prototype) override;
};

// A new namespace of the constructor's rules, never the argument itself (one
// Namespace argument is copied: kind, URI and prefix). None: the empty URI and
// the empty-string prefix. One value: a QName gives its namespace's URI ("*"
// for any namespace), anything else its text, with the value itself as the
// prefix when it is the empty string. Two or more (prefix, URI; the rest
// ignored): both converted to text, TypeError kError_IllegalPrefix for a
// non-empty prefix with an empty URI; the prefix is kept unconverted. Made over
// the VM's table but not listed in it. One count for the caller; null with an
// exception pending.
NamespaceObject* MakeNamespaceFromArguments(VirtualMachine* vm, UInt32 argc, const Value* argv);

// out (assigned) holds ns as a Namespace Value, with a reference of its
// own (ns may be null).
void AssignNamespaceValue(Value* out, NamespaceObject* ns);

// Enumeration of a Namespace value by position: 1 "uri", 2 "prefix";
// the position after the last is 0. Other positions leave out alone.
UPInt NextNamespaceEnumPosition(UPInt position);
void GetNamespaceEnumName(VirtualMachine* vm, UPInt position, Value* out);
void GetNamespaceEnumValue(const NamespaceObject* ns, UPInt position, Value* out);

extern const NativeClassRecord kNamespaceClassRecord;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_NAMESPACECLASS_H
