// Small codecs over UTF-8 texts that loaders, the save store and the
// script library share: UTF-16 code units joined into UTF-8 characters,
// and the percent-escape codecs (the escape and URI forms of the
// package-level functions, URL variables, escaped paths and file names).
// Stateless apart from a joiner's waiting half; any thread.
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

enum UriEncoding : UInt32 {
  kUriEncode_Component,  // encodeURIComponent: UTF-8 byte escapes
  kUriEncode_Uri,        // encodeURI: %uXXXX escapes
  kUriEncode_Escape,     // escape: %uXXXX escapes
  kUriEncode_Variable,   // URLVariables values: as the component form, keeping only letters, digits, @ and _
};

// What "%XX" appends: the byte itself (decodeURIComponent), or the code
// point U+0000..U+00FF (the others); kUriDecode_PlainBytes is the byte
// form where "%u" starts no escape.
enum UriDecoding : UInt32 { kUriDecode_Bytes, kUriDecode_CodePoints, kUriDecode_PlainBytes };

// What a "%" that starts no escape does: stop decoding, stand for itself
// (unescape), or vanish with the two bytes after it (escaped paths).
enum UriMalformed : UInt32 { kUriMalformed_Stop, kUriMalformed_Keep, kUriMalformed_Drop };

// Appends the encoded text to out; false when out of memory. Escapes are
// upper-case hex. Characters past U+FFFF take the two %u escapes of their
// UTF-16 surrogates in the %u form.
bool UriEncode(const char* text, UPInt size, UriEncoding encoding, StringBuffer* out);

enum UriDecodeResult : UInt32 { kUriDecode_Done, kUriDecode_Malformed, kUriDecode_NoMemory };

// Appends the decoded bytes to out. "%uXXXX" escapes (but for
// kUriDecode_PlainBytes) are UTF-16 code units, joined as Utf16Joiner
// does. A malformed escape stops decoding (what was decoded before it
// stays in out), or is handled as malformed says.
UriDecodeResult UriDecode(const char* text, UPInt size, UriDecoding decoding, StringBuffer* out,
                          UriMalformed malformed = kUriMalformed_Stop);

// Appends every byte of the text as "%XX" (upper-case hex) but ASCII
// letters, digits and the bytes of kept, which stay as they are (the code
// page form of escapeMultiByte keeps none; save file names "-.").
bool EscapeBytes(const char* text, UPInt size, StringBuffer* out, const char* kept = "");
// Appends bytes as well-formed UTF-8: malformed sequences become U+FFFD;
// nothing is read at or past size.
bool AppendWellFormedUtf8(const char* bytes, UPInt size, StringBuffer* out);

}  // namespace Ambrel

#endif  // AMBREL_KERNEL_TEXTCODECS_H
