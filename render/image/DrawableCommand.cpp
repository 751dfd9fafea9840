/*
 * Keeps the destination image alive through one counted reference per command, copies included,
 * and combines a command's static flags with what the HAL reports.
 */
#include "render/image/DrawableCommand.h"

#include "render/HALBase.h"
#include "render/image/DrawableImage.h"
#include "render/image/DrawableImageContext.h"

namespace Ambrel {
namespace Render {

DrawableCommand::DrawableCommand(DrawableImage* image) : mpImage(image) {
  AMB_ASSERT(image);
  mpImage->AddRef();
}

DrawableCommand::DrawableCommand(const DrawableCommand& o) : mpImage(o.mpImage) { mpImage->AddRef(); }

DrawableCommand::~DrawableCommand() { mpImage->Release(); }

UInt32 DrawableCommand::GetRenderCaps() const {
  UInt32 caps = GetFlags();
  DrawableImageContext* context = mpImage->GetContext();
  if (!context || !context->GetRenderThreadQueue()) return caps;
  RenderServices services;
  context->GetRenderServices(&services);
  if (!services.pHAL) return caps;
  // The OR can move a command to the GPU: flags 0x1 with a HAL answer of 0x4 give 0x5, so (caps &
  // 0x5) == 0x1 no longer holds.
  return caps | services.pHAL->GetDrawableCaps(GetType());
}

}  // namespace Render
}  // namespace Ambrel
