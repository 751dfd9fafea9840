// Message ids: the first argument of every MessageLog output. A log may
// filter or route by id; the values are fixed because logs installed by
// the application compare against them. One line per id.
#ifndef AMBREL_KERNEL_MESSAGEIDS_H
#define AMBREL_KERNEL_MESSAGEIDS_H

#include "kernel/Types.h"

namespace Ambrel {

constexpr UInt32 kMsg_Output = 0x1000;         // plain output: script trace text ("%s"), image loader notices
constexpr UInt32 kMsg_ParseTrace = 0x5000;     // loader trace lines (file header, compression)
constexpr UInt32 kMsg_ScriptNotice = 0x6000;   // script host output of the third kind
constexpr UInt32 kMsg_Warning = 0x21000;       // warnings: streams, shapes, images, imports
constexpr UInt32 kMsg_GlyphCache = 0x23000;    // glyph cache messages
constexpr UInt32 kMsg_ScriptWarning = 0x24000; // script-side warnings and errors through a log holder
constexpr UInt32 kMsg_Error = 0x31000;         // errors: loader, tag loaders, binding
constexpr UInt32 kMsg_ScriptError = 0x34000;   // script errors, uncaught exceptions

}  // namespace Ambrel

#endif  // AMBREL_KERNEL_MESSAGEIDS_H
