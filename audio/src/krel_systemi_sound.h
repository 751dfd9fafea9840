// The decisions of sound creation that depend on the caller's input alone:
// which kind of file a name opens, and the block and ring sizes of a
// stream. The creation itself is SystemI::createSound.
#ifndef KREL_SYSTEMI_SOUND_H
#define KREL_SYSTEMI_SOUND_H

#include "audio/src/krel_systemi.h"

namespace Krel {

enum FileKind : int {
  FILE_KIND_DISK = 0,
  FILE_KIND_NETWORK = 1,
  FILE_KIND_MEMORY = 2,
  FILE_KIND_NULL = 3,        // user data: the caller's read callback feeds the codec
  FILE_KIND_USER = 4,        // the information's own file callbacks
  FILE_KIND_SYSTEM_USER = 5, // the system's file callbacks
};

// Memory modes a memory file; user data a null file; the information's
// complete callbacks (unless it ignores them) a user file; without system
// callbacks, or when the information ignores them, a network file for the
// network schemes (wide names tried as UTF-16 first) and a disk file for
// the rest; else a user file with the system's callbacks.
FileKind chooseFileKind(const char *name, KREL_MODE mode, const KREL_SOUND_CREATE_INFO *info, bool systemCallbacks);

// A stream's decode block in frames: the codec's block alignment in frames
// per channel, or the decode size W when that is 0 (always for user data);
// below 256 frames (not user data) the smallest multiple of itself that is
// at least 256.
uint32_t streamBlockFrames(uint32_t blockAlignBytes, KREL_SOUND_FORMAT format, int channels, uint32_t decodeFrames,
                           bool userData);
// The ring: W rounded down to a multiple of the block, but two blocks when
// that is not more than one.
uint32_t streamDecodeFrames(uint32_t block, uint32_t decodeFrames);

}  // namespace Krel

#endif
