#include "platform/FrameDrawer.h"

#include "platform/Device.h"
#include "render/Context.h"
#include "render/front/Renderer.h"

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
    // The cached nodes hold the tree's text layouts, whose fonts belong
    // to the movie that ends.
    if (Render::Renderer* renderer = device->GetRenderer()) renderer->ReleaseTreeCache();
    root->ReleaseRenderData();
    return false;
  }
  Render::Renderer* renderer = device->GetRenderer();
  // The whole buffer first: the root's viewport may cover only part of it.
  if (!device->BeginFrame() || !device->DrawFrame(GetDisplayedBackground(root))) return false;
  if (renderer && renderer->BeginFrame()) {
    // Takes the newest capture and draws it over the root's viewport,
    // cleared to its background; nothing before the tree has a root.
    renderer->Display(root);
    renderer->EndFrame();
  } else {
    // false only means nothing new was captured: the displayed data stays.
    root->NextCapture(nullptr);
  }
  return device->Present();
}

}  // namespace Platform
}  // namespace Ambrel
