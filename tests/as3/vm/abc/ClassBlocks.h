// ABC blocks of one class for loading tests.
#ifndef AMBREL_TESTS_AS3_VM_ABC_CLASSBLOCKS_H
#define AMBREL_TESTS_AS3_VM_ABC_CLASSBLOCKS_H

#include <cstdint>
#include <vector>

#include "tests/as3/vm/AbcWriter.h"

namespace Ambrel {
namespace AS3 {
namespace Test {

// Multiname indices of the blocks below.
enum : uint32_t { kMnA = 1, kMnObject = 2, kMnMissing = 3, kMnB = 4 };

// A block of one class (test.A or test.B) whose base is the given
// multiname, defined by its one script; every method has the body
// returnvoid.
inline std::vector<uint8_t> ClassBlock(uint32_t base, uint32_t name = kMnA) {
  AbcWriter w;
  w.Version().U30(0).U30(0).U30(0);
  w.U30(6).Str("test").Str("A").Str("Object").Str("Missing").Str("B");
  w.U30(3).U8(0x16).U30(1).U8(0x16).U30(0);          // 1 test, 2 ""
  w.U30(0);                                           // namespace sets
  w.U30(5);
  w.U8(0x07).U30(1).U30(2);                           // test.A
  w.U8(0x07).U30(2).U30(3);                           // Object
  w.U8(0x07).U30(1).U30(4);                           // test.Missing
  w.U8(0x07).U30(1).U30(5);                           // test.B
  w.U30(1).U30(0).U30(0).U30(0).U8(0);                // one method
  w.U30(0);                                           // metadata
  w.U30(1).U30(name).U30(base).U8(0x01).U30(0).U30(0).U30(0);  // instance: sealed, iinit 0
  w.U30(0).U30(0);                                    // class: cinit 0
  w.U30(1).U30(0).U30(1).U30(name).U8(0x04).U30(1).U30(0);     // script: the class's slot
  w.U30(1).U30(0).U30(1).U30(1).U30(0).U30(1).U30(1).U8(0x47).U30(0).U30(0);
  return w.Data();
}

}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_TESTS_AS3_VM_ABC_CLASSBLOCKS_H
