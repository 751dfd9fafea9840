// Writes an RGBA8 image as a PNG file (through the image PNG writer) for
// screenshots. The file appears whole or not at all: it is written to a
// temporary file beside path and renamed over it. Any thread.
#ifndef AMBREL_PLATFORM_PNGWRITER_H
#define AMBREL_PLATFORM_PNGWRITER_H

#include "kernel/Types.h"

namespace Ambrel {
namespace Platform {

// The renderer's largest image side.
constexpr SInt32 kMaxPngSide = 16384;

// rgba: width * height pixels of 4 bytes (red first), top row first;
// width and height 1..kMaxPngSide. false, logged to the global log, on bad
// arguments or a failed write; a file already at path is then unchanged.
bool WritePng(const char* path, const UInt8* rgba, SInt32 width, SInt32 height);

}  // namespace Platform
}  // namespace Ambrel

#endif  // AMBREL_PLATFORM_PNGWRITER_H
