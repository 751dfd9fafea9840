// UTF-8 decoding and encoding. Malformed input (bad lead bytes, missing
// continuation bytes, overlong forms, surrogates, values past U+10FFFF)
// decodes as U+FFFD without reading past a terminating zero or the given
// end. Stateless; callable from any thread.
#ifndef AMBREL_KERNEL_UTF8_H
#define AMBREL_KERNEL_UTF8_H

#include "kernel/Types.h"

namespace Ambrel {
namespace Utf8 {

constexpr Char32 kReplacementChar = 0xFFFD;

// Decodes the character at *pp and advances past it. At the terminating
// zero it answers 0 and advances past the zero too.
Char32 DecodeNextChar(const char** pp);
// The same within [*pp, end); the caller ensures *pp < end. A zero byte
// inside the range decodes as character 0.
Char32 DecodeNextChar(const char** pp, const char* end);

// Bytes needed for ch (1 to 4; values past U+10FFFF count as U+FFFD).
UPInt GetEncodeCharSize(Char32 ch);
// Writes ch at buf (room for 4 bytes) and answers the bytes written.
UPInt EncodeChar(char* buf, Char32 ch);

// Number of characters in text; size -1 reads up to the terminating zero.
UPInt GetLength(const char* text, SPInt size = -1);
// Byte offset of the character at charIndex; the byte size when the text
// has fewer characters.
UPInt GetByteIndex(UPInt charIndex, const char* text, SPInt size = -1);
// The character at charIndex, or 0 past the end.
Char32 GetCharAt(UPInt charIndex, const char* text, SPInt size = -1);

// Decodes into dest and terminates it with 0; code points of 0xFFFF and
// above become U+FFFD. dest holds GetLength(text, size) + 1 entries.
// Answers the number of characters written before the 0.
UPInt DecodeToWide(Char32* dest, const char* text, SPInt size = -1);

// Bytes the UTF-8 form of count characters takes (count -1: up to a 0).
UPInt GetEncodeStringSize(const Char32* text, SPInt count = -1);
// Writes the UTF-8 form of the characters and a terminating zero; dest
// holds GetEncodeStringSize + 1 bytes. Answers the bytes before the zero.
UPInt EncodeString(char* dest, const Char32* text, SPInt count = -1);

}  // namespace Utf8
}  // namespace Ambrel

#endif  // AMBREL_KERNEL_UTF8_H
