// DrawableImage - the public operations: each checks what the image can
// decide alone, builds its command on the stack and submits it.
#include "render/image/DrawableCommands.h"
#include "render/image/DrawableImage.h"

namespace Ambrel {
namespace Render {

void DrawableImage::Fill(UInt32 color) { Submit(DrawableFillCommand(this, color)); }

bool DrawableImage::SubmitCreate() { return Submit(DrawableCreateCommand(this)); }

void DrawableImage::FillRect(const RectI& rect, UInt32 color) { Submit(DrawableFillRectCommand(this, rect, color)); }

UInt32 DrawableImage::GetPixel32(SInt32 x, SInt32 y) {
  if (x < 0 || y < 0 || UInt32(x) >= mSize.Width || UInt32(y) >= mSize.Height) return 0;
  UInt32 result = 0;
  Submit(DrawableGetPixelCommand(this, x, y, &result));
  return result;
}

}  // namespace Render
}  // namespace Ambrel
