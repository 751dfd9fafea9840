// UriCodec - the escape and URI codecs of the package-level functions,
// over UTF-8 texts.
#ifndef AMBREL_AS3_LIB_TOPLEVEL_URICODEC_H
#define AMBREL_AS3_LIB_TOPLEVEL_URICODEC_H

#include "kernel/StringBuffer.h"
#include "kernel/TextCodecs.h"
#include "kernel/Types.h"

namespace Ambrel {
namespace AS3 {

enum UriEncoding : UInt32 {
  kUriEncode_Component,  // encodeURIComponent: UTF-8 byte escapes
  kUriEncode_Uri,        // encodeURI: %uXXXX escapes
  kUriEncode_Escape,     // escape: %uXXXX escapes
  kUriEncode_Variable,   // URLVariables values: as the component form, keeping only letters, digits, @ and _
};

// "%XX" appends the byte itself (decodeURIComponent) or the code point
// U+0000..U+00FF (the others).
enum UriDecoding : UInt32 { kUriDecode_Bytes, kUriDecode_CodePoints };

// What a "%" that starts no escape does: stop decoding, or stand for
// itself (unescape).
enum UriMalformed : UInt32 { kUriMalformed_Stop, kUriMalformed_Keep };

// Appends the encoded text to out; false when out of memory. Characters
// past U+FFFF take the two %u escapes of their UTF-16 surrogates in the
// %u form.
bool UriEncode(const char* text, UPInt size, UriEncoding encoding, StringBuffer* out);

enum UriDecodeResult : UInt32 { kUriDecode_Done, kUriDecode_Malformed, kUriDecode_NoMemory };

// Appends the decoded bytes to out. "%uXXXX" escapes are UTF-16 code
// units, joined as Utf16Joiner does. A malformed escape stops decoding
// (what was decoded before it stays in out), or is copied with
// kUriMalformed_Keep.
UriDecodeResult UriDecode(const char* text, UPInt size, UriDecoding decoding, StringBuffer* out,
                          UriMalformed malformed = kUriMalformed_Stop);

// Utf16Joiner and UnescapeBytes (the kernel's) serve the codecs too.

// Appends every byte of the text that is not an ASCII letter or digit as
// "%XX" (code page form of escapeMultiByte).
bool EscapeBytes(const char* text, UPInt size, StringBuffer* out);
// Appends bytes as well-formed UTF-8: malformed sequences become U+FFFD;
// nothing is read at or past size.
bool AppendWellFormedUtf8(const char* bytes, UPInt size, StringBuffer* out);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_TOPLEVEL_URICODEC_H
