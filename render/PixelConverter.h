// Scan-line pixel converters between image formats, looked up by (source,
// destination) format in one table, and the 8-bit image resampler. Pure
// functions over caller buffers; any thread.
//
// A converter reads the whole source pixels among inputBytes bytes (a
// partial trailing pixel is dropped) and writes exactly as many destination
// pixels; it never touches bytes beyond those.
#ifndef AMBREL_RENDER_PIXELCONVERTER_H
#define AMBREL_RENDER_PIXELCONVERTER_H

#include "render/Image.h"

namespace Ambrel {
namespace Render {

// (output, input, input byte count, palette, 0). The palette is read by
// converters from P8; a missing palette or an index past its colours gives
// transparent black.
typedef void (*PixelConverter)(void* output, const void* input, UPInt inputBytes,
                               const Palette* palette, void* reserved);

struct PixelConverterEntry {
  UInt32 SourceFormat;
  UInt32 DestFormat;
  PixelConverter Convert;
};

// CopyLine when the formats are equal, else the table's converter for the
// pair, else null.
PixelConverter GetPixelConverter(UInt32 sourceFormat, UInt32 destFormat);
// The converter table and its length.
const PixelConverterEntry* GetPixelConverterTable(UPInt* countOut);

// Resamples an 8-bit single-channel image bilinearly: destination pixel
// centres map onto the source with 16.16 fixed-point steps, and taps are
// clamped to the source edges, so no read leaves the source. Sizes of 0
// write nothing.
void ResampleImage8(UInt8* dest, UInt32 destWidth, UInt32 destHeight, UPInt destPitch,
                    const UInt8* source, UInt32 sourceWidth, UInt32 sourceHeight,
                    UPInt sourcePitch);

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_PIXELCONVERTER_H
