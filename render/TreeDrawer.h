// What draws a processed render tree through the HAL's current display,
// for code below the renderer front end (the drawable images' draw
// command); the renderer implements it. Render thread only.
#ifndef AMBREL_RENDER_TREEDRAWER_H
#define AMBREL_RENDER_TREEDRAWER_H

namespace Ambrel {
namespace Render {

class ContextEntry;

class TreeDrawer {
 public:
  virtual ~TreeDrawer() {}
  // Render thread, inside a display pass. root: a root entry whose Context
  // has processed the capture holding it, kept alive by the caller; its
  // data's matrix places the tree in the pixels of the HAL's view matrix
  // (after the user matrix). What is drawn is cut by the HAL's cull
  // rectangle; the root's viewport is not read. The target's pixels are
  // taken as premultiplied: the alpha and erase blend modes multiply them
  // by the source's alpha or by one less it. false when nothing could be
  // drawn: no display is open or root has no root data.
  virtual bool DrawTree(ContextEntry* root) = 0;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TREEDRAWER_H
