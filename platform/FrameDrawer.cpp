#include "platform/FrameDrawer.h"

#include "platform/Device.h"
#include "render/Context.h"

namespace Ambrel {
namespace Platform {

namespace {
constexpr Render::Color kNoBackground(0xFF000000u);
}  // namespace

Render::Color GetDisplayedBackground(Render::DisplayRootHandle* root) {
  Render::ContextEntry* entry = root ? root->GetRootEntry() : nullptr;
  const Render::NodeData* data = entry ? entry->GetDisplayData() : nullptr;
  if (!data || data->GetType() != Render::kNodeType_Root) return kNoBackground;
  return static_cast<const Render::RootNodeData*>(data)->BackgroundColor;
}

bool DrawMovieFrame(Device* device, Render::DisplayRootHandle* root) {
  if (!device || !root) return false;
  if (root->IsShutdownRequested()) {
    root->ReleaseRenderData();
    return false;
  }
  // false only means nothing new was captured: the displayed data stays.
  root->NextCapture(nullptr);
  const Render::Color background = GetDisplayedBackground(root);
  return device->BeginFrame() && device->DrawFrame(background) && device->Present();
}

}  // namespace Platform
}  // namespace Ambrel
