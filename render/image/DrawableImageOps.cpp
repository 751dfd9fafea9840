// DrawableImage - the public operations: each checks what the image can
// decide alone, builds its command on the stack and submits it.
#include <cstring>

#include "render/Context.h"
#include "render/Filters.h"
#include "render/HALBase.h"
#include "render/NodeData.h"
#include "render/image/DrawableCommands.h"
#include "render/image/DrawableImage.h"
#include "render/image/DrawableImageContext.h"

namespace Ambrel {
namespace Render {

namespace {

// Entirely outside an image of size: x1 > width, y1 > height, x2 < 0 or
// y2 < 0 (touching an edge is not outside).
bool IsOutside(const RectI& rect, SizeU size) {
  // Both sides widen to 64 bits because the image sides are unsigned: in a 32-bit mixed comparison
  // an x1 of -1 would turn into 4294967295 and count as past the right edge.
  return SInt64(rect.x1) > SInt64(size.Width) || SInt64(rect.y1) > SInt64(size.Height) || rect.x2 < 0 || rect.y2 < 0;
}

// Half-open test: in an image 100 wide, x = 99 is inside and x = 100 is not. An image with a zero
// side contains no pixel.
bool IsInside(SInt32 x, SInt32 y, SizeU size) {
  return x >= 0 && y >= 0 && UInt32(x) < size.Width && UInt32(y) < size.Height;
}

}  // namespace

void DrawableImage::Fill(UInt32 color) { Submit(DrawableFillCommand(this, color)); }

bool DrawableImage::SubmitCreate() { return Submit(DrawableCreateCommand(this)); }

// The count comes back through a pointer to a local, so the command must be done with it when
// Submit returns. If nothing writes it, the answer is 0.
UInt32 DrawableImage::Threshold(ImageBase* source, const RectI& sourceRect, PointI destPoint, UInt32 operation,
                                UInt32 threshold, UInt32 color, UInt32 mask, bool copySource) {
  UInt32 result = 0;
  Submit(DrawableThresholdCommand(this, source, sourceRect, destPoint, operation, threshold, color, mask, copySource,
                                  &result));
  return result;
}

// A rectangle that partly overlaps is clipped, whereas GetPixels refuses one. False comes back at
// once for a rectangle outside the image, before pixels is touched.
bool DrawableImage::SetPixels(const RectI& rect, DrawablePixelSource* pixels) {
  if (IsOutside(rect, mSize)) return false;
  // In a 100 x 50 image, (-5, 10, 120, 60) becomes (0, 10, 100, 50). A rectangle that just touches
  // the right edge, such as (100, 0, 110, 10), passes the test above and ends up with no width.
  const RectI clipped(Max(rect.x1, 0), Max(rect.y1, 0), SInt32(Min<SInt64>(rect.x2, mSize.Width)),
                      SInt32(Min<SInt64>(rect.y2, mSize.Height)));
  bool result = false;
  Submit(DrawableSetPixelsCommand(this, clipped, pixels, &result));
  return result;
}

// A position outside the image is ignored without submitting anything. SetPixel differs in the
// final flag alone, which says whether the alpha in the value counts.
void DrawableImage::SetPixel32(SInt32 x, SInt32 y, UInt32 argb) {
  if (IsInside(x, y, mSize)) Submit(DrawableSetPixelCommand(this, x, y, argb, true));
}

void DrawableImage::SetPixel(SInt32 x, SInt32 y, UInt32 rgb) {
  if (IsInside(x, y, mSize)) Submit(DrawableSetPixelCommand(this, x, y, rgb, false));
}

void DrawableImage::Scroll(SInt32 dx, SInt32 dy) { Submit(DrawableScrollCommand(this, dx, dy)); }

SInt32 DrawableImage::PixelDissolve(ImageBase* source, const RectI& sourceRect, PointI destPoint, SInt32 seed,
                                    UInt32 pixelCount, UInt32 fillColor) {
  // Starts as the seed, so a command that writes no result hands the caller's seed back. The
  // dissolve loop returns its last register, which a caller can pass in as the next seed to
  // continue the sequence.
  SInt32 result = seed;
  Submit(DrawablePixelDissolveCommand(this, source, sourceRect, destPoint, seed, pixelCount, fillColor, &result));
  return result;
}

void DrawableImage::PerlinNoise(float baseX, float baseY, UInt32 octaveCount, SInt32 seed, bool stitch,
                                bool fractalNoise, UInt32 channelOptions, bool grayScale, const float* offsets,
                                UInt32 offsetCount) {
  Submit(DrawablePerlinNoiseCommand(this, baseX, baseY, octaveCount, seed, stitch, fractalNoise, channelOptions,
                                    grayScale, offsets, offsetCount));
}

void DrawableImage::PaletteMap(ImageBase* source, const RectI& sourceRect, PointI destPoint, const UInt32* red,
                               const UInt32* green, const UInt32* blue, const UInt32* alpha) {
  Submit(DrawablePaletteMapCommand(this, source, sourceRect, destPoint, red, green, blue, alpha));
}

void DrawableImage::Noise(SInt32 seed, UInt32 low, UInt32 high, UInt32 channelOptions, bool grayScale) {
  Submit(DrawableNoiseCommand(this, seed, low, high, channelOptions, grayScale));
}

void DrawableImage::Merge(ImageBase* source, const RectI& sourceRect, PointI destPoint, UInt32 redMult,
                          UInt32 greenMult, UInt32 blueMult, UInt32 alphaMult) {
  Submit(DrawableMergeCommand(this, source, sourceRect, destPoint, redMult, greenMult, blueMult, alphaMult));
}

bool DrawableImage::HitTest(PointI firstPoint, ImageBase* second, PointI secondPoint, UInt32 firstAlpha,
                            UInt32 secondAlpha) {
  bool hit = false;
  // The rectangle is a filler here, since the second image gives the area to test.
  Submit(DrawableHitTestCommand(this, second, RectI(), firstPoint, secondPoint, firstAlpha, secondAlpha, &hit));
  return hit;
}

// Uses the same command as the two-image form with the roles exchanged: the second image is null,
// its point and alpha are fillers, and rect gives the area.
bool DrawableImage::HitTest(PointI firstPoint, const RectI& rect, UInt32 firstAlpha) {
  bool hit = false;
  Submit(DrawableHitTestCommand(this, nullptr, rect, firstPoint, PointI(), firstAlpha, 0, &hit));
  return hit;
}

void DrawableImage::Histogram(const RectI* rect, UInt32* countsOut) {
  // countsOut must have room for 1024 counters, 256 each for red, green, blue and alpha in that
  // order. The counting loop just increments, so old values would add up without this. A pixel
  // 0xFF102030 raises entries 16, 288, 560 and 1023.
  memset(countsOut, 0, 1024 * sizeof(UInt32));
  const RectI whole(0, 0, SInt32(mSize.Width), SInt32(mSize.Height));
  // A null rect means the whole image.
  Submit(DrawableHistogramCommand(this, rect ? *rect : whole, countsOut));
}

bool DrawableImage::GetPixels(DrawablePixelSink* sink, const RectI& rect) {
  // Nothing is clipped: for a 100 x 50 image (0, 0, 100, 50) is accepted and (0, 0, 101, 50) is
  // refused, leaving the sink unused.
  if (rect.x1 < 0 || rect.y1 < 0 || SInt64(rect.x2) > SInt64(mSize.Width) || SInt64(rect.y2) > SInt64(mSize.Height))
    return false;
  // The command has no answer of its own: it ran when the queue took it.
  return Submit(DrawableGetPixelsCommand(this, rect, sink));
}

UInt32 DrawableImage::GetPixel32(SInt32 x, SInt32 y) {
  // Outside the image the answer is 0, which a caller can't tell from a fully transparent pixel.
  if (!IsInside(x, y, mSize)) return 0;
  UInt32 result = 0;
  Submit(DrawableGetPixelCommand(this, x, y, &result));
  return result;
}

RectI DrawableImage::GetColorBoundsRect(UInt32 mask, UInt32 color, bool findColor) {
  RectI result;
  // An opaque image reads back with alpha 0xFF, which says nothing about its content, so alpha is
  // taken out of the comparison: mask 0xFFFFFFFF becomes 0x00FFFFFF.
  if (!mTransparent) mask &= 0xFFFFFFu;
  Submit(DrawableGetColorBoundsRectCommand(this, mask, color, findColor, &result));
  return result;
}

// The start point isn't tested here; the flood loop leaves the image unchanged when it lies
// outside.
void DrawableImage::FloodFill(SInt32 x, SInt32 y, UInt32 color) { Submit(DrawableFloodFillCommand(this, x, y, color)); }

void DrawableImage::FillRect(const RectI& rect, UInt32 color) { Submit(DrawableFillRectCommand(this, rect, color)); }

void DrawableImage::CopyPixels(ImageBase* source, const RectI& sourceRect, PointI destPoint, ImageBase* alphaImage,
                               const PointI* alphaPoint, bool mergeAlpha) {
  // A missing alpha point becomes the origin, so the command receives a point by value in either
  // case.
  Submit(DrawableCopyPixelsCommand(this, source, sourceRect, destPoint, alphaImage,
                                   alphaPoint ? *alphaPoint : PointI(0, 0), mergeAlpha));
}

void DrawableImage::CopyChannel(ImageBase* source, const RectI& sourceRect, PointI destPoint, UInt32 sourceChannel,
                                UInt32 destChannel) {
  Submit(DrawableCopyChannelCommand(this, source, sourceRect, destPoint, sourceChannel, destChannel));
}

// This image receives the result, and the order of the inputs matters: the loop subtracts second
// from first per channel modulo 256, so 0x10 against 0x20 gives 0xF0.
void DrawableImage::Compare(ImageBase* first, ImageBase* second) {
  Submit(DrawableCompareCommand(this, first, second));
}

void DrawableImage::ColorTransform(const RectI& rect, const Cxform& cxform) {
  Submit(DrawableColorTransformCommand(this, rect, cxform));
}

void DrawableImage::ApplyFilter(ImageBase* source, const RectI& sourceRect, PointI destPoint, Filter* filter) {
  Submit(DrawableApplyFilterCommand(this, source, sourceRect, destPoint, filter));
}

// Computes its answer directly and submits no command. The output is set to the input first, so a
// null filter or a failed filter set yields the rectangle unchanged.
void DrawableImage::CalcFilterRect(RectI* rectOut, const RectI& rect, const Filter* filter) const {
  *rectOut = rect;
  if (!filter) return;
  FilterSet* set = FilterSet::Create(Memory::GetGlobalHeap(), const_cast<Filter*>(filter));
  if (!set) return;
  // Filter bounds are worked out in twips, 20 to a pixel: an edge at 10 becomes 200.
  const RectF twips(float(rect.x1) * 20.0f, float(rect.y1) * 20.0f, float(rect.x2) * 20.0f, float(rect.y2) * 20.0f);
  // The bounds are held by value, so the set can be released before they are used. Scaling back
  // truncates toward zero: -110 twips is -5.5 pixels and gives -5.
  const RectF bounds = CalcFilterBounds(*set, twips);
  set->Release();
  *rectOut =
      RectI(SInt32(bounds.x1 * 0.05f), SInt32(bounds.y1 * 0.05f), SInt32(bounds.x2 * 0.05f), SInt32(bounds.y2 * 0.05f));
}

// DrawableImage - Draw

void DrawableImage::DrawShape(MeshProviderBase* shape, const Matrix2D& matrix, const Cxform& cxform, UInt32 blendMode,
                              const RectI* clip, ImageBase* source) {
  Context* own = mpContext ? mpContext->GetOwnContext() : nullptr;
  if (!own || !shape) return;
  ShapeNodeData* data = new (own->GetHeap()) ShapeNodeData;
  if (!data) return;
  data->pMeshProvider = shape;
  ContextEntry* entry = own->CreateEntry(data);
  if (!entry) {
    // Without an entry, data has no other owner to free it. Once the entry exists, cleanup goes
    // through the entry instead.
    data->Release();
    return;
  }
  DrawTree(entry, matrix, cxform, blendMode, clip, 0, source);
  entry->Release();
}

void DrawableImage::Draw(ContextEntry* entry, const Matrix2D& matrix, const Cxform& cxform, UInt32 blendMode,
                         const RectI* clip) {
  Context* own = mpContext ? mpContext->GetOwnContext() : nullptr;
  if (!own || !entry) return;
  // The tree may show other bitmaps, which its draw samples as they are.
  mpContext->ExecuteOtherQueues(mpQueue);
  // DrawTree gives its child a new parent and overwrites its matrix and colour transform, so it
  // works on a clone and the caller's entry stays as it was.
  ContextEntry* clone = entry->CloneInto(own);
  if (!clone) return;
  DrawTree(clone, matrix, cxform, blendMode, clip, 1, nullptr);
  clone->Release();
}

// Hangs child under a temporary root whose viewport describes this image, then submits a draw of
// that root. Both callers have already checked mpContext and its own Context, and both release
// their own reference to child afterwards, whether or not the draw was submitted.
void DrawableImage::DrawTree(ContextEntry* child, const Matrix2D& matrix, const Cxform& cxform, UInt32 blendMode,
                             const RectI* clip, UInt32 viewportFlags, ImageBase* source) {
  // Alpha and erase take away only the alpha of a transparent image, and
  // only that a display object covers: a bitmap drawn with them changes
  // nothing.
  if ((!mTransparent || source) && (blendMode == kBlendMode_Alpha || blendMode == kBlendMode_Erase)) return;
  Context* own = mpContext->GetOwnContext();
  RootNodeData* rootData = new (own->GetHeap()) RootNodeData;
  if (!rootData) return;
  ContextEntry* root = own->CreateEntry(rootData);
  if (!root) {
    rootData->Release();
    return;
  }
  // The change flags name what is written below, here and for the child; a new kind of write needs
  // its flag added.
  RootNodeData* rootWritable =
      static_cast<RootNodeData*>(root->GetWritableData(kChange_ChildrenInserted | kChange_Matrix | kChange_Viewport));
  NodeData* childWritable = child->GetWritableData(kChange_Matrix | kChange_Cxform | kChange_Visible | kChange_States);
  // The insertion is tried only when both nodes are writable. On failure child has gained no
  // reference yet, so releasing root is enough.
  if (!rootWritable || !childWritable || !rootWritable->Children.Insert(0, child)) {
    root->Release();
    return;
  }
  // Pays for the place in root's child list, so child outlives the caller's Release.
  child->AddRef();
  child->SetParent(root);
  RootViewport& viewport = rootWritable->Viewport;
  viewport.BufferWidth = SInt32(mSize.Width);
  viewport.BufferHeight = SInt32(mSize.Height);
  // The buffer is the full image while the view is the clip: (10, 20, 60, 50) gives Left 10, Top
  // 20, Width 50, Height 30.
  const RectI area = clip ? *clip : RectI(0, 0, SInt32(mSize.Width), SInt32(mSize.Height));
  viewport.Left = area.x1;
  viewport.Top = area.y1;
  viewport.Width = area.Width();
  viewport.Height = area.Height();
  viewport.Flags = viewportFlags;
  // The placement goes on the root and the child's own matrix is reset; otherwise a cloned entry's
  // position in its former tree would be added to it.
  rootWritable->M2D = matrix;
  childWritable->M2D.SetIdentity();
  childWritable->Cx = cxform;
  if (blendMode) {
    BlendModeState* state = new (own->GetHeap()) BlendModeState(blendMode);
    if (state) {
      childWritable->States.SetState(kState_BlendMode, state);
      // Drops the creation reference, leaving the state to the child's States.
      state->Release();
    }
  }
  mpContext->SetForcedChange();
  // The tree joins the own Context's next capture; earlier commands are
  // captured with it.
  mpContext->OnCapture();
  Submit(DrawableDrawCommand(this, root, clip, source));
  root->Release();
}

}  // namespace Render
}  // namespace Ambrel
