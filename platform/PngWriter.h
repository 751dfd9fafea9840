// Writes an RGBA8 image as a PNG file (through the image PNG writer) for
// screenshots. The file appears whole or not at all: it is written to a
// temporary file beside path and renamed over it, and only a new path or
// a regular file is replaced (a device, pipe, folder or link at path is
// refused and left as it is). A short or failed write, flush, sync or
// close fails the whole write. Any thread.
#ifndef AMBREL_PLATFORM_PNGWRITER_H
#define AMBREL_PLATFORM_PNGWRITER_H

#include "kernel/String.h"
#include "kernel/Types.h"

namespace Ambrel {
namespace Platform {

// The renderer's largest image side.
constexpr SInt32 kMaxPngSide = 16384;

// rgba: width * height pixels of 4 bytes (red first), top row first;
// width and height 1..kMaxPngSide. false, logged to the global log, on bad
// arguments, a path that is not a regular file or a failed write; a file
// already at path is then unchanged and no temporary file is left. The
// reason (without the path) goes to *errorOut when given: a failed write
// says "write failed (...)".
bool WritePng(const char* path, const UInt8* rgba, SInt32 width, SInt32 height, String* errorOut = nullptr);

}  // namespace Platform
}  // namespace Ambrel

#endif  // AMBREL_PLATFORM_PNGWRITER_H
