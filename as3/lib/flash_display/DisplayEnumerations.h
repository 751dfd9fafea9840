// The constant-only classes of flash.display (scale modes, alignments,
// blend modes, line styles, gradient settings, pixel snapping, bitmap
// channels, file versions), the member-less Shader and ShaderData and
// the interface IBitmapDrawable, with the blend-mode names' render
// codes. The classes keep their constants in their class objects; the
// texts are constant program data. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_DISPLAY_DISPLAYENUMERATIONS_H
#define AMBREL_AS3_LIB_FLASH_DISPLAY_DISPLAYENUMERATIONS_H

#include "as3/vm/NativeRecords.h"

namespace Ambrel {
namespace AS3 {

// The render blend code of a blend-mode name (case-sensitive): 1 normal,
// 2 layer, 3 multiply, 4 screen, 5 lighten, 6 darken, 7 difference,
// 8 add, 9 subtract, 10 invert, 11 alpha, 12 erase, 13 overlay,
// 14 hardlight (the codes of the movie format's display-list records);
// 0 for any other text.
UInt32 BlendModeCodeOf(const char* text, UPInt size);

extern const NativeTypeRecord kIBitmapDrawableType;

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_DISPLAY_DISPLAYENUMERATIONS_H
