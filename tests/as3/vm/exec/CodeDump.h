// Test support: translated code words as text, one line per instruction:
// "op_name operand operand" (operands as signed decimal; an op word
// without a name is "?<number>"). lookupswitch shows its default offset,
// its case count and count + 1 case offsets. A cut-off last instruction
// ends with "<cut>".
#ifndef AMBREL_TESTS_AS3_VM_EXEC_CODEDUMP_H
#define AMBREL_TESTS_AS3_VM_EXEC_CODEDUMP_H

#include <cstdint>
#include <string>
#include <vector>

#include "as3/vm/exec/Instructions.h"

namespace Ambrel {
namespace AS3 {
namespace Test {

inline std::vector<std::string> DumpCode(const UInt32* words, size_t count) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < count) {
    const UInt32 op = words[at++];
    const char* name = GetOpName(op);
    std::string line = name ? name : "?" + std::to_string(op);
    SInt32 operands = GetOperandWordCount(op);
    if (operands < 0) {
      // default offset, case count n, n + 1 case offsets
      const uint64_t n = at + 1 < count ? uint64_t(words[at + 1]) + 3 : 2;
      operands = SInt32(n < count - at + 1 ? n : count - at + 1);
    }
    for (SInt32 i = 0; i < operands; ++i) {
      if (at >= count) {
        line += " <cut>";
        break;
      }
      line += " " + std::to_string(int32_t(words[at++]));
    }
    lines.push_back(line);
  }
  return lines;
}

template <typename Words>
std::vector<std::string> DumpCode(const Words& code) {
  return DumpCode(code.GetSize() ? &code[0] : nullptr, code.GetSize());
}

// The op names of the dump, without operands.
inline std::vector<std::string> OpNames(const std::vector<std::string>& lines) {
  std::vector<std::string> names;
  for (const std::string& l : lines) names.push_back(l.substr(0, l.find(' ')));
  return names;
}

inline bool HasOp(const std::vector<std::string>& lines, const std::string& name) {
  for (const std::string& n : OpNames(lines))
    if (n == name) return true;
  return false;
}

}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_TESTS_AS3_VM_EXEC_CODEDUMP_H
