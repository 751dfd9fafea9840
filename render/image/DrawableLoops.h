// CPU loops of the two-source drawing commands over mapped pixels (plane 0,
// read and written as 0xAARRGGBB through a PixelAccess), and the rectangle
// clipping they share with the GPU form. Every read and write stays inside
// its image whatever rectangle, point or size the caller passes. Stateless;
// any thread, on images the caller has mapped and owns for the call.
#ifndef AMBREL_RENDER_IMAGE_DRAWABLELOOPS_H
#define AMBREL_RENDER_IMAGE_DRAWABLELOOPS_H

#include "render/Cxform.h"
#include "render/Image.h"
#include "render/Texture.h"
#include "render/Types.h"

namespace Ambrel {
namespace Render {

// One mapped image of a loop: an opaque image reads alpha 255 and gets
// alpha 255 on every write.
struct LoopImage {
  const ImageData* pData = nullptr;
  const PixelAccess* pAccess = nullptr;
  bool Opaque = false;

  LoopImage() {}
  LoopImage(const ImageData* data, const PixelAccess* access, bool opaque)
      : pData(data), pAccess(access), Opaque(opaque) {}
  SizeU GetSize() const { return pData ? pData->GetSize() : SizeU(); }
};

// Source rectangle (exclusive ends) at destPoint: false when nothing is
// left, else the destination rectangle (inside the destination, each pixel
// reading inside the source) and the offset; destination (x, y) reads
// source (x - offset.x, y - offset.y).
bool ClipTwoSource(SizeU sourceSize, SizeU destSize, const RectI& sourceRect, PointI destPoint,
                   RectI* destRectOut, PointI* offsetOut);

namespace DrawableLoops {

// Operation 0 <, 1 <=, 2 >, 3 >=, 4 ==, 5 != of (pixel & mask) against
// (threshold & mask) as unsigned; any other operation never passes.
void Threshold(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect,
               PointI destPoint, UInt32 operation, UInt32 threshold, UInt32 color, UInt32 mask);
// Moves the image's pixels by offset within itself; the visiting order
// follows the offset's signs so no pixel is read after it was written.
void Scroll(const LoopImage& image, PointI offset);
// table: red at 0, green at 256, blue at 512, alpha at 768; flags 1, 2, 4, 8
// say which arrays were given. The four terms are added with carries.
void PaletteMap(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect,
                PointI destPoint, const UInt32 (&table)[1024], UInt32 flags);
// Per channel (S * m + D * (256 - m)) >> 8; multipliers above 256 count as 256.
void Merge(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect,
           PointI destPoint, UInt32 redMult, UInt32 greenMult, UInt32 blueMult, UInt32 alphaMult);
// Channels 1 red, 2 green, 4 blue, 8 alpha; any other value does nothing.
void CopyChannel(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect,
                 PointI destPoint, UInt32 sourceChannel, UInt32 destChannel);
void ColorTransform(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect,
                    PointI destPoint, const Cxform& cxform);
// Per pixel difference of first and second over the area all three images
// share; alpha-only differences give 0x??FFFFFF, others 0xFF?????? .
void Compare(const LoopImage& dest, const LoopImage& first, const LoopImage& second);
// alphaImage may be null (no pData); with one, only destination pixels whose
// source and alpha pixels both exist are written.
void CopyPixels(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect,
                PointI destPoint, const LoopImage& alphaImage, PointI alphaPoint,
                bool mergeAlpha);

}  // namespace DrawableLoops
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_IMAGE_DRAWABLELOOPS_H
