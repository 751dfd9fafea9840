// The type description of describeType: an element tree that lists a
// value's type, its bases, interfaces, constructor parameters and public
// members with their metadata, and for a class the description of its
// instances under "factory". The walk only reads traits and ABC records;
// the elements are made through a DescriptionBuilder, so that the E4X
// support builds XML nodes and tests record text. A failing builder call
// stops the walk and leaves what was built. Main thread only.
#ifndef AMBREL_AS3_VM_TYPEDESCRIPTION_H
#define AMBREL_AS3_VM_TYPEDESCRIPTION_H

#include "as3/vm/Value.h"

namespace Ambrel {
namespace AS3 {

class TypeTraits;
class VirtualMachine;

// An element as its builder represents it; the walk never looks inside.
class DescriptionElement;

// Makes the elements of a description. Names and values are interned.
class DescriptionBuilder {
 public:
  virtual ~DescriptionBuilder() {}
  // A new element of that name (in the VM's public namespace), not yet in
  // a tree and owned by the builder; null when it cannot be made.
  virtual DescriptionElement* CreateElement(const ScriptString& name) = 0;
  // Adds the attribute name="value" to element; false when it cannot.
  virtual bool SetAttribute(DescriptionElement* element, const ScriptString& name, const ScriptString& value) = 0;
  // Appends child as the last child of parent; false when it cannot. The
  // child belongs to the tree afterwards, also when that failed.
  virtual bool AppendChild(DescriptionElement* parent, DescriptionElement* child) = 0;
};

// Describes the type of v: the root element "type" (owned by the builder
// as made by CreateElement); null when the root or a name cannot be
// made. Raises nothing of its own.
DescriptionElement* DescribeValueType(VirtualMachine* vm, DescriptionBuilder* builder, const Value& v);

// Appends the children that describe traits (bases, interfaces,
// constructor, members, and "factory" for class-side traits) to element;
// false when the walk stopped at a failing builder call.
bool DescribeTypeTraits(VirtualMachine* vm, DescriptionBuilder* builder, DescriptionElement* element,
                        TypeTraits* traits);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_TYPEDESCRIPTION_H
