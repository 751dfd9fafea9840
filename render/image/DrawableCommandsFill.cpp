/*
 * Carries out the create, fill, fill-rectangle and get-pixel commands. The fills have two paths
 * that start from the same stored colour: the GPU path hands a rectangle to the HAL, while the CPU
 * path clips it and writes pixel by pixel through the image's PixelAccess. Without a HAL the GPU
 * paths do nothing.
 */
#include "render/HAL.h"
#include "render/image/DrawableCommands.h"
#include "render/image/DrawableImage.h"

namespace Ambrel {
namespace Render {

namespace {

// rect clipped to the image; false when nothing is left.
bool ClipToImage(const RectI& rect, SizeU size, RectI* clippedOut) {
  // Signed 64-bit values let negative corners compare correctly with the unsigned image size. The
  // right and bottom edges are exclusive: (-5, 2, 10, 20) on an 8 by 8 image becomes (0, 2, 8, 8).
  const SInt64 w = size.Width, h = size.Height;
  const SInt64 x1 = Max<SInt64>(rect.x1, 0), y1 = Max<SInt64>(rect.y1, 0);
  const SInt64 x2 = Min<SInt64>(rect.x2, w), y2 = Min<SInt64>(rect.y2, h);
  // Also rejects empty and inverted rectangles; *clippedOut is then left unwritten.
  if (x1 >= x2 || y1 >= y2) return false;
  *clippedOut = RectI(SInt32(x1), SInt32(y1), SInt32(x2), SInt32(y2));
  return true;
}

void FillPixels(const DrawableImage* image, ImageData* dest, const RectI& rect, UInt32 color) {
  const PixelAccess* access = image->GetPixelAccess();
  PixelCursor cursor;
  RectI clipped;
  if (!access->Begin(*dest, &cursor) || !ClipToImage(rect, dest->GetSize(), &clipped)) return;
  for (SInt32 y = clipped.y1; y < clipped.y2; ++y) {
    // SetPixel takes only a column, so the cursor must be moved to the row first.
    access->SelectRow(&cursor, UInt32(y));
    for (SInt32 x = clipped.x1; x < clipped.x2; ++x) access->SetPixel(cursor, UInt32(x), color);
  }
}

void FillOnHAL(HALBase* hal, const RectI& rect, UInt32 color) {
  hal->applyBlendMode(16, true, true);
  hal->FillRect(RectF(float(rect.x1), float(rect.y1), float(rect.x2), float(rect.y2)), Color(color));
}

}  // namespace

void DrawableCreateCommand::ExecuteHW(const DrawableExecuteContext& context) {
  if (context.pHAL) GetImage()->CreateTextureAndTarget(context.pHAL, context.pHAL->GetTextureManager());
}

void DrawableFillCommand::ExecuteHW(const DrawableExecuteContext& context) {
  if (!context.pHAL) return;
  const SizeU size = GetImage()->GetSize();
  FillOnHAL(context.pHAL, RectI(0, 0, SInt32(size.Width), SInt32(size.Height)), mColor);
  context.pHAL->applyBlendMode(0, false, false);
}

void DrawableFillCommand::ExecuteSW(const DrawableExecuteContext&, ImageData* dest, ImageData*) {
  const SizeU size = dest->GetSize();
  FillPixels(GetImage(), dest, RectI(0, 0, SInt32(size.Width), SInt32(size.Height)), mColor);
}

void DrawableFillRectCommand::ExecuteHW(const DrawableExecuteContext& context) {
  if (!context.pHAL) return;
  // An opaque image gets full alpha whatever the caller passed, so 0x00336699 is drawn as
  // 0xFF336699. ExecuteSW applies the same rule, which keeps both paths in agreement.
  FillOnHAL(context.pHAL, mRect, GetImage()->IsTransparent() ? mColor : mColor | 0xFF000000u);
}

void DrawableFillRectCommand::ExecuteSW(const DrawableExecuteContext&, ImageData* dest, ImageData*) {
  FillPixels(GetImage(), dest, mRect, GetImage()->IsTransparent() ? mColor : mColor | 0xFF000000u);
}

void DrawableGetPixelCommand::ExecuteSW(const DrawableExecuteContext&, ImageData* dest, ImageData*) {
  const PixelAccess* access = GetImage()->GetPixelAccess();
  PixelCursor cursor;
  const SizeU size = dest->GetSize();
  // For a point outside the image, or when Begin fails, *mpResult keeps the value the submitter
  // put there.
  if (mX < 0 || mY < 0 || UInt32(mX) >= size.Width || UInt32(mY) >= size.Height) return;
  if (!access->Begin(*dest, &cursor)) return;
  access->SelectRow(&cursor, UInt32(mY));
  *mpResult = access->GetPixel(cursor, UInt32(mX));
}

}  // namespace Render
}  // namespace Ambrel
