// Percent-encoding of script texts: the URI encoders and decoders, the
// escape/unescape pair, and the byte escaper of the variables format.
// Inputs are UTF-8 texts with a byte size (not necessarily terminated);
// each function replaces the text of *out, which the caller owns and which
// may share bytes with the input. The result is built apart and assigned
// at the end: a false return leaves *out unchanged. Malformed UTF-8 input
// reads as U+FFFD. Stateless; callable from any thread.
#ifndef AMBREL_KERNEL_URICODEC_H
#define AMBREL_KERNEL_URICODEC_H

#include "kernel/Types.h"

namespace Ambrel {

class String;

class UriCodec {
 public:
  // The encoders copy an ASCII character of the function's kept set (the
  // letters, digits and the characters named below) and escape any other
  // character. Other ASCII characters become "%XX". With utf8Flag set every
  // non-ASCII character becomes one "%XX" per byte of its UTF-8 form; with
  // it clear, U+0080 to U+00FF become "%XX" and higher ones "%uXXXX" (past
  // U+FFFF the two escapes of the UTF-16 surrogate pair). Digits are upper
  // case. false only when out of memory.

  // Keeps - _ . ! ~ * ' ( )
  static bool EncodeUriComponent(const char* text, UPInt size, String* out, bool utf8Flag);
  // Keeps - _ . ! ~ * ' ( ) # $ & + , / : ; = ? @
  static bool EncodeUri(const char* text, UPInt size, String* out, bool utf8Flag);
  // Keeps @ * _ + - . /
  static bool Escape(const char* text, UPInt size, String* out, bool utf8Flag);
  // Keeps @ _
  static bool EncodeVariable(const char* text, UPInt size, String* out, bool utf8Flag);

  // Every byte that is not an ASCII letter or digit becomes "%XX".
  static bool EscapeBytes(const char* text, UPInt size, String* out);

  // Decodes "%uXXXX" as that character in UTF-8 (a high surrogate escape
  // directly followed by a low one as the pair's character, any other
  // surrogate as U+FFFD) and "%XX" as the byte itself with byteFlag set,
  // else as the character U+0000 to U+00FF; other bytes are copied, so with
  // byteFlag set the result need not be valid UTF-8. false at a '%' that
  // does not start one of the two forms, with *out unchanged.
  static bool DecodeUri(const char* text, UPInt size, String* out, bool byteFlag);

  // "%XX" becomes that byte; a '%' without two hexadecimal digits is
  // dropped together with the next two characters (fewer at the end).
  // false only when out of memory.
  static bool Unescape(const char* text, UPInt size, String* out);
};

}  // namespace Ambrel

#endif  // AMBREL_KERNEL_URICODEC_H
