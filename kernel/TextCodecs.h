// Small codecs over UTF-8 texts that loaders and the script library share:
// UTF-16 code units joined into UTF-8 characters, and "%XX" byte escapes
// decoded. Stateless apart from a joiner's waiting half; any thread.
#ifndef AMBREL_KERNEL_TEXTCODECS_H
#define AMBREL_KERNEL_TEXTCODECS_H

#include "kernel/StringBuffer.h"
#include "kernel/Types.h"

namespace Ambrel {

// Turns UTF-16 code units into UTF-8 characters: a high surrogate
// directly followed by a low one is one character, any other surrogate
// U+FFFD, so the output is always well-formed.
class Utf16Joiner {
 public:
  // Appends what unit (0 to 0xFFFF) completes; false when out of memory.
  bool Add(UInt32 unit, StringBuffer* out);
  // Ends a run of units (a waiting high surrogate becomes U+FFFD); false
  // when out of memory.
  bool Finish(StringBuffer* out);

 private:
  UInt32 mHigh = 0;  // a high surrogate waiting for its low half, else 0
};

// The value of a hexadecimal digit (either case), else -1.
int HexDigitValue(char c);

// Replaces each "%XX" by its byte; a "%" without two digits is dropped
// with the two bytes after it. false when out of memory.
bool UnescapeBytes(const char* text, UPInt size, StringBuffer* out);

}  // namespace Ambrel

#endif  // AMBREL_KERNEL_TEXTCODECS_H
