// A hand-built ABC block parsed into a file, for tests of what the VM
// makes of it.
#ifndef AMBREL_TESTS_AS3_VM_PARSEDABC_H
#define AMBREL_TESTS_AS3_VM_PARSEDABC_H

#include <cstdint>
#include <vector>

#include "as3/vm/abc/AbcParser.h"

namespace Ambrel {
namespace AS3 {
namespace Test {

// The parsed file with one count for the caller; null when the block
// does not parse. The block must outlive the file.
inline AbcFile* ParseAbc(const std::vector<uint8_t>& block) {
  AbcFile* file = new AbcFile;
  AbcParser parser(block.data(), UInt32(block.size()));
  if (parser.ReadFile(file)) return file;
  file->Release();
  return nullptr;
}

}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_TESTS_AS3_VM_PARSEDABC_H
