// Unicode case mapping and character classes, from tables generated at
// build time out of the Unicode character database.
//
// Case mappings are the simple one-to-one mappings over all code points;
// a character without a mapping maps to itself. The class tests cover the
// 16-bit code points through two-level bitmaps (a page index by the high
// byte: 0 none of the page, 1 all of it, else a 16-word bitmap); larger
// code points test false. Stateless; callable from any thread.
#ifndef AMBREL_KERNEL_UNICODE_H
#define AMBREL_KERNEL_UNICODE_H

#include "kernel/Types.h"

namespace Ambrel {
namespace Unicode {

Char32 ToLowerChar(Char32 ch);
Char32 ToUpperChar(Char32 ch);

// White space: the characters with the Unicode White_Space property.
bool IsSpace(Char32 ch);
// Letters: the general categories Lu, Ll, Lt, Lm and Lo.
bool IsAlpha(Char32 ch);
// Decimal digits: the general category Nd.
bool IsDigit(Char32 ch);
bool IsAlnum(Char32 ch);
// 0-9, A-F and a-f only.
bool IsXDigit(Char32 ch);

}  // namespace Unicode
}  // namespace Ambrel

#endif  // AMBREL_KERNEL_UNICODE_H
