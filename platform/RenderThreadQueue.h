// The render thread queue of the renderer core, under the names the
// platform frame uses.
#ifndef AMBREL_PLATFORM_RENDERTHREADQUEUE_H
#define AMBREL_PLATFORM_RENDERTHREADQUEUE_H

#include "render/RenderThreadQueue.h"

namespace Ambrel {
namespace Platform {

using Render::RenderServices;
using Render::RenderThreadQueue;
using Render::RenderThreadTask;

}  // namespace Platform
}  // namespace Ambrel

#endif  // AMBREL_PLATFORM_RENDERTHREADQUEUE_H
