// A readable, stable text of a render tree for tests and diagnostics.
// One line per node, indented two spaces per depth, fields separated by a
// space, numbers printed with %g:
//   <kind> flags=0x<hex> visible=<0|1> matrix=(a b c d tx ty)
//     [matrix3d=(12 numbers, row by row)] [cxform=(mult r g b a add r g b a)]
//     [states=[<state> ...]] bounds=(x1 y1 x2 y2) children=<n>
//     root:  viewport=(bw bh left top width height sl st sw sh flags) background=0x<AARRGGBB>
//     shape: ratio=<g> mesh=<0|1>     text: layout=<0|1> view=<0|1> dirty=<0|1>
// kind is root, container, shape or text; the cxform appears only when not
// identity. States: blend=<mode>, scale9=(x1 y1 x2 y2), filters, user=(batching=<0|1>
// float=<g> string="<text>"), view=(12), projection=(16), mask, origin. A node
// without data prints "<none>". Advance thread for the advance side; the
// display side may be dumped by the render thread between captures.
#ifndef AMBREL_RENDER_TREEDUMP_H
#define AMBREL_RENDER_TREEDUMP_H

#include "kernel/StringBuffer.h"

namespace Ambrel {
namespace Render {

class ContextEntry;

// Appends the text of the tree under root to out: the advance side's data
// (GetNative), or with displaySide the displayed data and the children it
// lists. false when out of memory.
bool TreeDump(const ContextEntry* root, StringBuffer* out, bool displaySide = false);

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TREEDUMP_H
