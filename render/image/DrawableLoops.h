// CPU loops of the drawing commands over mapped pixels (plane 0, read and
// written as 0xAARRGGBB through a PixelAccess; the software accessor's
// formats row span by row span where DrawableSpans has a form, with the
// same pixels as the per-pixel Reference forms): the two-source loops with
// the rectangle clipping they share with the GPU form, and the single-image
// loops (fills, reads, noise, dissolve). Every read and write stays inside
// its image whatever rectangle, point or size the caller passes, and every
// loop ends whatever the pixels, seeds or colours. Stateless; any thread,
// on images the caller has mapped and owns for the call.
#ifndef AMBREL_RENDER_IMAGE_DRAWABLELOOPS_H
#define AMBREL_RENDER_IMAGE_DRAWABLELOOPS_H

#include "render/Cxform.h"
#include "render/Image.h"
#include "render/TextureBase.h"
#include "render/Geometry.h"
#include "render/image/DrawableCommand.h"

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

// The transform of an opaque destination: red, green and blue terms scaled
// by alpha multiplier + alpha addition; alpha multiplier 1, addition 0.
Cxform OpaqueCxform(const Cxform& cxform);

namespace DrawableLoops {

// Operation 0 <, 1 <=, 2 >, 3 >=, 4 ==, 5 != of (pixel & mask) against
// (threshold & mask) as unsigned; any other operation never passes. A
// passing pixel becomes color; the others take the source pixel with
// copySource, else keep the destination's. Answers the number that passed.
UInt32 Threshold(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect,
                 PointI destPoint, UInt32 operation, UInt32 threshold, UInt32 color, UInt32 mask,
                 bool copySource);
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

// DrawableLoops - Single-image loops

// Perlin noise settings. Channels 1 red, 2 green, 4 blue, 8 alpha; the
// first min(OffsetCount, 16) offsets shift octaves 0, 1, ... .
struct PerlinNoiseParams {
  static constexpr UInt32 kMaxOffsets = 16;
  static constexpr UInt32 kMaxOctaves = 32;

  float BaseX = 0.0f, BaseY = 0.0f;
  UInt32 Octaves = 0;  // more than kMaxOctaves count as kMaxOctaves
  SInt32 Seed = 0;
  bool Stitch = false;   // lattice wraps so the image tiles
  bool Fractal = false;  // false: turbulence, octaves of |noise|
  UInt32 Channels = 0;
  bool GreyScale = false;
  PointF Offsets[kMaxOffsets];
  UInt32 OffsetCount = 0;
};

namespace DrawableLoops {

void Fill(const LoopImage& image, UInt32 color);
void FillRect(const LoopImage& image, const RectI& rect, UInt32 color);
// Four-connected fill of the pixels equal to the one at (x, y); nothing
// when the point is outside or already has the colour. false when the
// span stack could not grow (the pixels filled so far stay filled).
bool FloodFill(const LoopImage& image, SInt32 x, SInt32 y, UInt32 color);
// Bounds of the pixels whose (pixel & mask) equals color (findColor) or
// differs from it; an empty rectangle at 0 when none does.
RectI GetColorBoundsRect(const LoopImage& image, UInt32 mask, UInt32 color, bool findColor);
// Reads give a translucent pixel with the precision of a colour stored
// multiplied by its alpha (alpha 0 reads as 0).
// 0 outside the image.
UInt32 GetPixel(const LoopImage& image, SInt32 x, SInt32 y);
// The pixels of rect clipped to the image, rows from the top.
void GetPixels(const LoopImage& image, const RectI& rect, DrawablePixelSink* sink);
// Adds the pixels of rect (clipped) to red at 0, green at 256, blue at 512
// and alpha at 768; counters are not cleared.
void Histogram(const LoopImage& image, const RectI& rect, UInt32 (&counters)[1024]);
// image at firstPoint and second at secondPoint: true when a position both
// cover has alpha >= firstThreshold in image and >= secondThreshold in
// second.
bool HitTest(const LoopImage& image, PointI firstPoint, const LoopImage& second, PointI secondPoint,
             UInt32 firstThreshold, UInt32 secondThreshold);
// image at firstPoint: true when a pixel inside rect has alpha >= threshold.
bool HitTestRect(const LoopImage& image, PointI firstPoint, const RectI& rect, UInt32 threshold);
// Per channel low + int(next * (high - low)) from a generator seeded with
// seed, columns from the left, each from the top; low and high are clamped
// to 0..255 and high to at least low. Channels without their bit are 0,
// alpha 255.
void Noise(const LoopImage& image, UInt32 seed, UInt32 low, UInt32 high, UInt32 channels, bool greyScale);
// false when its work rows could not be allocated (nothing is drawn).
bool PerlinNoise(const LoopImage& image, const PerlinNoiseParams& params);
// Visits count pixels of an area in the order of a Galois shift register
// started at seed; the first W x H steps touch every pixel of the area once.
// Seed 0 starts at 1 and also writes that register's pixel, first (even
// for count 0). The area is sourceRect at destPoint clipped to both images
// (dest twice for sameImage); sameImage writes fillColor, else the
// source's pixels. Returns the register after the last step, or seed when
// no step is made (empty area, seed < 0, count 0, or an area of more than
// 2^24 pixels).
SInt32 PixelDissolve(const LoopImage& dest, const LoopImage& source, bool sameImage, const RectI& sourceRect,
                     PointI destPoint, SInt32 seed, UInt32 count, UInt32 fillColor);
// Outside the image nothing; without withAlpha the pixel keeps its alpha.
void SetPixel(const LoopImage& image, SInt32 x, SInt32 y, UInt32 color, bool withAlpha);
// Writes rect (clipped) from input, rows from the top; false when input ran
// short (the pixels written so far stay).
bool SetPixels(const LoopImage& image, const RectI& rect, DrawablePixelSource* input);

// The loops above that run over row spans, as the accessor's pixel reads
// and writes one by one do them: the reference the row forms equal.
namespace Reference {
UInt32 Threshold(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect, PointI destPoint,
                 UInt32 operation, UInt32 threshold, UInt32 color, UInt32 mask, bool copySource);
void Scroll(const LoopImage& image, PointI offset);
void PaletteMap(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect, PointI destPoint,
                const UInt32 (&table)[1024], UInt32 flags);
void Merge(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect, PointI destPoint,
           UInt32 redMult, UInt32 greenMult, UInt32 blueMult, UInt32 alphaMult);
void CopyChannel(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect, PointI destPoint,
                 UInt32 sourceChannel, UInt32 destChannel);
void ColorTransform(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect, PointI destPoint,
                    const Cxform& cxform);
void Compare(const LoopImage& dest, const LoopImage& first, const LoopImage& second);
void CopyPixels(const LoopImage& dest, const LoopImage& source, const RectI& sourceRect, PointI destPoint,
                const LoopImage& alphaImage, PointI alphaPoint, bool mergeAlpha);
void FillRect(const LoopImage& image, const RectI& rect, UInt32 color);
}  // namespace Reference

}  // namespace DrawableLoops
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_IMAGE_DRAWABLELOOPS_H
