// Draws a movie's frame on the GL device from the render thread: the
// device's renderer takes the newest capture of the movie's render tree
// and draws it over the root's viewport; a device without a renderer, or
// a tree without a root yet, shows the root's displayed background colour.
#ifndef AMBREL_PLATFORM_FRAMEDRAWER_H
#define AMBREL_PLATFORM_FRAMEDRAWER_H

#include "render/Color.h"

namespace Ambrel {
namespace Render {
class DisplayRootHandle;
}  // namespace Render

namespace Platform {

class Device;

// Render thread. The root's displayed background colour, opaque black
// before the first capture was processed or without a context.
Render::Color GetDisplayedBackground(Render::DisplayRootHandle* root);

// Render thread, holding device's context. Processes the captures queued
// through root (releasing the render data instead when the movie asks
// for it), then begins, draws and presents one frame. false when a device
// step fails or the movie's tree is gone; the frame is then not presented.
bool DrawMovieFrame(Device* device, Render::DisplayRootHandle* root);

}  // namespace Platform
}  // namespace Ambrel

#endif  // AMBREL_PLATFORM_FRAMEDRAWER_H
