// Test support for the Vector classes: the class of an element type and
// vectors made through the store.
#ifndef AMBREL_TESTS_AS3_LIB_TOPLEVEL_VECTORTESTSUPPORT_H
#define AMBREL_TESTS_AS3_LIB_TOPLEVEL_VECTORTESTSUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as3/lib/toplevel/VectorObject.h"
#include "tests/as3/lib/LibraryTestSupport.h"

namespace Ambrel {
namespace AS3 {
namespace Test {

// "int", "uint", "Number", "String", or a class name for Vector.<T> of
// that class.
inline ClassObject* VectorClassOf(LibraryTestVm& vm, const char* element) {
  const std::string name = element;
  if (name == "int") return vm->GetVectorIntClass();
  if (name == "uint") return vm->GetVectorUIntClass();
  if (name == "Number") return vm->GetVectorDoubleClass();
  if (name == "String") return vm->GetVectorStringClass();
  ClassObject* generic = vm->GetCoreClass(kCore_Vector);
  CountedValue argument = vm.ClassValue(element);
  EXPECT_NE(generic, nullptr);
  return generic ? generic->ApplyType(1, &argument) : nullptr;
}

// A vector of the element type holding the values, converted as the store
// converts them.
inline CountedValue MakeVector(LibraryTestVm& vm, const char* element, const std::vector<CountedValue>& values,
                               bool fixed = false) {
  CountedValue v = vm.Construct(VectorClassOf(vm, element), {});
  VectorObject* vector = AsVectorObject(v);
  EXPECT_NE(vector, nullptr) << element;
  if (!vector) return v;
  for (const CountedValue& e : values) {
    CountedValue converted;
    EXPECT_TRUE(vector->GetStore().CheckElementType(e, &converted));
    EXPECT_TRUE(vector->GetStore().PushBack(converted));
  }
  vector->GetStore().SetFixed(fixed);
  return v;
}

}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_TESTS_AS3_LIB_TOPLEVEL_VECTORTESTSUPPORT_H
