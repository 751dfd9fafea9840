/*
 * Carries out the drawable-image commands on the CPU and manages what they hold between recording
 * and execution. An ExecuteSW wraps the mapped pixels in LoopImage views, made by DestLoop and
 * SourceLoop, and leaves the pixel work to DrawableLoops. GetSourceImages names the images whose
 * pixels later arrive in the sources array in the same order, so a command's two methods have to
 * change together. Commands that answer a question write through a result pointer given to them
 * earlier. A context entry, a filter or a palette table is taken and given up by hand in
 * constructors, CopyTo and destructors.
 */
#include "render/image/DrawableCommands.h"

#include <cstring>

#include "kernel/MessageLog.h"
#include "render/Context.h"
#include "render/Filters.h"
#include "render/image/DrawableImage.h"
#include "render/image/DrawableImageContext.h"

namespace Ambrel {
namespace Render {

namespace {

// The loop view of the destination's mapped pixels.
LoopImage DestLoop(const DrawableImage* image, ImageData* data) {
  // The last argument is the opaque flag, hence the negation of IsTransparent.
  return LoopImage(data, image->GetPixelAccess(), !image->IsTransparent());
}

// The loop view of a source's pixels, read through the destination's
// accessor; opaque when the source is an opaque drawable image. Empty
// without data.
LoopImage SourceLoop(const DrawableImage* dest, ImageBase* image, ImageData* data) {
  // Commands pass sources straight in even when it is null; this test turns that into an empty
  // view instead of a null dereference.
  if (!image || !data) return LoopImage();
  // The type test has to come first: the cast to DrawableImage is valid only for that image type.
  // Images of other types count as not opaque.
  const bool opaque =
      image->GetImageType() == ImageType_Drawable && !static_cast<DrawableImage*>(image)->IsTransparent();
  return LoopImage(data, dest->GetPixelAccess(), opaque);
}

// The whole image as a signed rectangle. Sides are unsigned, so they are clamped first: a width of
// 0x80000000 would turn negative as SInt32 and give an inverted rectangle, while here it becomes
// 0x7FFFFFFF.
RectI WholeImage(const ImageBase* image) {
  const SizeU size = image->GetSize();
  return RectI(0, 0, SInt32(size.Width < 0x7FFFFFFF ? size.Width : 0x7FFFFFFF),
               SInt32(size.Height < 0x7FFFFFFF ? size.Height : 0x7FFFFFFF));
}

}  // namespace

// DrawableCommands - Single-image commands

void DrawableFillCommand::ExecuteSW(const DrawableExecuteContext&, ImageData* dest, ImageData*) {
  DrawableLoops::Fill(DestLoop(GetImage(), dest), mColor);
}

void DrawableFillRectCommand::ExecuteSW(const DrawableExecuteContext&, ImageData* dest, ImageData*) {
  DrawableLoops::FillRect(DestLoop(GetImage(), dest), mRect, mColor);
}

void DrawableFloodFillCommand::ExecuteSW(const DrawableExecuteContext&, ImageData* dest, ImageData*) {
  DrawableLoops::FloodFill(DestLoop(GetImage(), dest), mX, mY, mColor);
}

// The answer leaves through mpResult, so the variable it points at has to stay alive until the
// command has run, which may be on another thread.
void DrawableGetColorBoundsRectCommand::ExecuteSW(const DrawableExecuteContext&, ImageData* dest, ImageData*) {
  *mpResult = DrawableLoops::GetColorBoundsRect(DestLoop(GetImage(), dest), mMask, mColor, mFindColor);
}

void DrawableGetPixelCommand::ExecuteSW(const DrawableExecuteContext&, ImageData* dest, ImageData*) {
  *mpResult = DrawableLoops::GetPixel(DestLoop(GetImage(), dest), mX, mY);
}

void DrawableGetPixelsCommand::ExecuteSW(const DrawableExecuteContext&, ImageData* dest, ImageData*) {
  // The sink is called during execution, on whichever thread runs the command, and must live until
  // then.
  DrawableLoops::GetPixels(DestLoop(GetImage(), dest), mRect, mpSink);
}

void DrawableHistogramCommand::ExecuteSW(const DrawableExecuteContext&, ImageData* dest, ImageData*) {
  // The loop wants a reference to an array of 1024 counters, while the command keeps a plain
  // pointer. The cast checks nothing: mpCounters must point at 1024 writable UInt32 values.
  DrawableLoops::Histogram(DestLoop(GetImage(), dest), mRect, *reinterpret_cast<UInt32(*)[1024]>(mpCounters));
}

// The second image is optional. Without one the answer is 0 and imagesOut is left untouched, which
// matches the rectangle test in ExecuteSW that reads no sources.
UInt32 DrawableHitTestCommand::GetSourceImages(ImageBase** imagesOut) const {
  if (!mpSecond) return 0;
  imagesOut[0] = mpSecond.Get();
  return 1;
}

void DrawableHitTestCommand::ExecuteSW(const DrawableExecuteContext&, ImageData* dest, ImageData* sources) {
  const LoopImage image = DestLoop(GetImage(), dest);
  // The presence of a second image picks the test: without it the destination is tested against
  // mRect, with it against the other image's pixels, using a point and an alpha threshold for each
  // side.
  if (!mpSecond) {
    *mpResult = DrawableLoops::HitTestRect(image, mFirstPoint, mRect, mFirstAlpha);
  } else {
    *mpResult = DrawableLoops::HitTest(image, mFirstPoint, SourceLoop(GetImage(), mpSecond.Get(), sources),
                                       mSecondPoint, mFirstAlpha, mSecondAlpha);
  }
}

void DrawableNoiseCommand::ExecuteSW(const DrawableExecuteContext&, ImageData* dest, ImageData*) {
  DrawableLoops::Noise(DestLoop(GetImage(), dest), UInt32(mSeed), mLow, mHigh, mChannels, mGreyScale);
}

DrawablePerlinNoiseCommand::DrawablePerlinNoiseCommand(DrawableImage* image, float baseX, float baseY, UInt32 octaves,
                                                       SInt32 seed, bool stitch, bool fractal, UInt32 channels,
                                                       bool greyScale, const float* offsets, UInt32 offsetCount)
    : DrawableCommandImpl(image) {
  mParams.BaseX = baseX;
  mParams.BaseY = baseY;
  mParams.Octaves = octaves;
  mParams.Seed = seed;
  mParams.Stitch = stitch;
  mParams.Fractal = fractal;
  mParams.Channels = channels;
  mParams.GreyScale = greyScale;
  // offsetCount counts x,y pairs, not floats. It is cut to kMaxOffsets so the loop below stays
  // inside the fixed Offsets array, and null offsets give a count of 0 whatever offsetCount says.
  mParams.OffsetCount =
      offsets ? (offsetCount < PerlinNoiseParams::kMaxOffsets ? offsetCount : PerlinNoiseParams::kMaxOffsets) : 0;
  // Pairs are interleaved: i = 1 reads offsets[2] as x and offsets[3] as y. The values are copied,
  // so the caller's array is not needed after construction.
  for (UInt32 i = 0; i < mParams.OffsetCount; ++i) mParams.Offsets[i] = PointF(offsets[2 * i], offsets[2 * i + 1]);
}

void DrawablePerlinNoiseCommand::ExecuteSW(const DrawableExecuteContext&, ImageData* dest, ImageData*) {
  // ExecuteSW returns nothing, so a failure for lack of memory is reported through the global log.
  if (!DrawableLoops::PerlinNoise(DestLoop(GetImage(), dest), mParams))
    MessageLog::LogGlobal(kMsg_Error, "perlinNoise: no memory for its work rows; the bitmap is unchanged");
}

UInt32 DrawablePixelDissolveCommand::GetSourceImages(ImageBase** imagesOut) const {
  imagesOut[0] = mpSource.Get();
  return 1;
}

void DrawablePixelDissolveCommand::ExecuteSW(const DrawableExecuteContext&, ImageData* dest, ImageData* sources) {
  const LoopImage image = DestLoop(GetImage(), dest);
  // An image dissolved into itself uses the destination's view for both sides, so reads and writes
  // meet in the same mapped pixels and sources is not looked at. The loop is told through the same
  // flag.
  const bool same = mpSource.Get() == static_cast<ImageBase*>(GetImage());
  const LoopImage source = same ? image : SourceLoop(GetImage(), mpSource.Get(), sources);
  *mpResult = DrawableLoops::PixelDissolve(image, source, same, mSourceRect, mDestPoint, mSeed, mCount, mFillColor);
}

void DrawableSetPixelCommand::ExecuteSW(const DrawableExecuteContext&, ImageData* dest, ImageData*) {
  DrawableLoops::SetPixel(DestLoop(GetImage(), dest), mX, mY, mColor, mWithAlpha);
}

void DrawableSetPixelsCommand::ExecuteSW(const DrawableExecuteContext&, ImageData* dest, ImageData*) {
  *mpResult = DrawableLoops::SetPixels(DestLoop(GetImage(), dest), mRect, mpPixels);
}

// DrawableCommands - Draw

DrawableDrawCommand::DrawableDrawCommand(DrawableImage* image, ContextEntry* root, const RectI* clip,
                                         ImageBase* source)
    : DrawableCommandImpl(image), mpRoot(root), mClip(clip ? *clip : RectI()), mHasClip(clip != nullptr),
      mpSource(source) {
  // The root is a raw pointer and may be null, so its reference is counted by hand; the copy
  // constructor and the destructor must stay in step with this. A null clip is stored as an empty
  // rectangle with mHasClip false, which keeps "no clip" apart from an empty clip.
  if (mpRoot) mpRoot->AddRef();
}

DrawableDrawCommand::DrawableDrawCommand(const DrawableDrawCommand& o)
    : DrawableCommandImpl(o), mpRoot(o.mpRoot), mClip(o.mClip), mHasClip(o.mHasClip), mpSource(o.mpSource) {
  // Copies are made on the movie thread, where entry counts may change.
  if (mpRoot) mpRoot->AddRef();
}

// This body runs before the base destructor releases the image, so the image and its context can
// still be reached here.
DrawableDrawCommand::~DrawableDrawCommand() {
  if (!mpRoot) return;
  // Entry counts are not atomic: the release waits for the movie thread.
  DrawableImageContext* context = GetImage()->GetContext();
  // One reference is dropped by one path: the context takes it over for later, or, when there is
  // no context or it answers false, it is released at once.
  if (!context || !context->DeferEntryRelease(mpRoot)) mpRoot->Release();
}

UInt32 DrawableDrawCommand::GetSourceImages(ImageBase** imagesOut) const {
  // The slot is written even when the source is null, so imagesOut needs room for one entry
  // although the count is then 0.
  imagesOut[0] = mpSource.Get();
  return mpSource ? 1 : 0;
}

// DrawableCommands - Two-source commands

UInt32 DrawableSourceCommand::GetSourceImages(ImageBase** imagesOut) const {
  imagesOut[0] = mpSource.Get();
  return 1;
}

DrawableApplyFilterCommand::DrawableApplyFilterCommand(DrawableImage* image, ImageBase* source, const RectI& sourceRect,
                                                       PointI destPoint, Filter* filter)
    : DrawableCommandImpl(image, source, sourceRect, destPoint), mpFilter(filter) {
  // The filter may be null. Each command, copies included, holds its own reference, so the
  // recorded command on the stack can go away before its queued copy runs.
  if (mpFilter) mpFilter->AddRef();
}

DrawableApplyFilterCommand::DrawableApplyFilterCommand(const DrawableApplyFilterCommand& o)
    : DrawableCommandImpl(o), mpFilter(o.mpFilter) {
  if (mpFilter) mpFilter->AddRef();
}

DrawableApplyFilterCommand::~DrawableApplyFilterCommand() {
  if (mpFilter) mpFilter->Release();
}

void DrawableCopyChannelCommand::ExecuteSW(const DrawableExecuteContext&, ImageData* dest, ImageData* sources) {
  DrawableLoops::CopyChannel(DestLoop(GetImage(), dest), SourceLoop(GetImage(), mpSource.Get(), sources), mSourceRect,
                             mDestPoint, mSourceChannel, mDestChannel);
}

UInt32 DrawableCopyPixelsCommand::GetSourceImages(ImageBase** imagesOut) const {
  imagesOut[0] = mpSource.Get();
  // The alpha image is optional and comes second; ExecuteSW relies on that position when it reads
  // sources[1].
  if (!mpAlphaImage) return 1;
  imagesOut[1] = mpAlphaImage.Get();
  return 2;
}

void DrawableCopyPixelsCommand::ExecuteSW(const DrawableExecuteContext&, ImageData* dest, ImageData* sources) {
  // sources is tested here as well because the address of element 1 of a null array would not be
  // null, and SourceLoop's own check would let it through.
  const LoopImage alpha =
      mpAlphaImage && sources ? SourceLoop(GetImage(), mpAlphaImage.Get(), &sources[1]) : LoopImage();
  DrawableLoops::CopyPixels(DestLoop(GetImage(), dest), SourceLoop(GetImage(), mpSource.Get(), sources), mSourceRect,
                            mDestPoint, alpha, mAlphaPoint, mMergeAlpha);
}

DrawableColorTransformCommand::DrawableColorTransformCommand(DrawableImage* image, const RectI& rect,
                                                             const Cxform& cxform)
    : DrawableCommandImpl(image, image, rect, PointI(rect.x1, rect.y1)), mCxform(cxform) {}

void DrawableColorTransformCommand::ExecuteSW(const DrawableExecuteContext&, ImageData* dest, ImageData* sources) {
  const LoopImage image = DestLoop(GetImage(), dest);
  // The image is its own source: its mapped pixels serve both.
  (void)sources;
  // The constructor set the destination point to the rectangle's top-left corner, so each pixel
  // lands on itself: a rectangle starting at (10, 20) is written back from (10, 20).
  DrawableLoops::ColorTransform(image, image, mSourceRect, mDestPoint, mCxform);
}

DrawableCompareCommand::DrawableCompareCommand(DrawableImage* image, ImageBase* first, ImageBase* second)
    : DrawableCommandImpl(image, first, WholeImage(image), PointI(0, 0)), mpSecond(second) {}

UInt32 DrawableCompareCommand::GetSourceImages(ImageBase** imagesOut) const {
  imagesOut[0] = mpSource.Get();
  imagesOut[1] = mpSecond.Get();
  return 2;
}

// True when the destination is also one of the two compared images, where writing results would
// overwrite pixels the comparison reads.
bool DrawableCompareCommand::NeedsDestCopy() const {
  const ImageBase* dest = GetImage();
  return mpSource.Get() == dest || mpSecond.Get() == dest;
}

void DrawableCompareCommand::ExecuteSW(const DrawableExecuteContext&, ImageData* dest, ImageData* sources) {
  // Without sources the destination stays as it is. The check must come before the element
  // addresses are taken, since &sources[1] would pass SourceLoop's null test.
  if (!sources) return;
  DrawableLoops::Compare(DestLoop(GetImage(), dest), SourceLoop(GetImage(), mpSource.Get(), &sources[0]),
                         SourceLoop(GetImage(), mpSecond.Get(), &sources[1]));
}

void DrawableMergeCommand::ExecuteSW(const DrawableExecuteContext&, ImageData* dest, ImageData* sources) {
  DrawableLoops::Merge(DestLoop(GetImage(), dest), SourceLoop(GetImage(), mpSource.Get(), sources), mSourceRect,
                       mDestPoint, mMult[0], mMult[1], mMult[2], mMult[3]);
}

DrawablePaletteMapCommand::DrawablePaletteMapCommand(DrawableImage* image, ImageBase* source, const RectI& sourceRect,
                                                     PointI destPoint, const UInt32* red, const UInt32* green,
                                                     const UInt32* blue, const UInt32* alpha)
    : DrawableSourceCommand(image, source, sourceRect, destPoint),
      mpGiven{red, green, blue, alpha},
      mpTable(nullptr),
      mArrayFlags((red ? 1u : 0u) | (green ? 2u : 0u) | (blue ? 4u : 0u) | (alpha ? 8u : 0u)) {}

DrawablePaletteMapCommand::DrawablePaletteMapCommand(const DrawablePaletteMapCommand& o, UInt32* table)
    : DrawableSourceCommand(o),
      mpGiven{nullptr, nullptr, nullptr, nullptr},
      mpTable(table),
      mArrayFlags(o.mArrayFlags) {}

// Only a copy made by CopyTo owns a table; a command built from the caller's four arrays has
// mpTable null and frees nothing.
DrawablePaletteMapCommand::~DrawablePaletteMapCommand() {
  if (mpTable) Memory::Free(mpTable);
}

// Written out rather than taken from DrawableCommandImpl because the copy needs memory of its own.
// The caller's arrays need to live only until this call, which gathers them into one table of 4096
// bytes.
DrawableCommand* DrawablePaletteMapCommand::CopyTo(void* place) const {
  static_assert(alignof(DrawablePaletteMapCommand) <= 8, "queue pages align commands to 8 bytes");
  static const AllocInfo sInfo = {kStat_Default};
  UInt32* table = static_cast<UInt32*>(Memory::AllocInHeapOf(GetImage(), 1024 * sizeof(UInt32), &sInfo));
  // Tested before the placement new, so a failure leaves nothing constructed at place, as the
  // base's contract asks.
  if (!table) return nullptr;
  GetTable(*reinterpret_cast<UInt32(*)[1024]>(table));
  return ::new (place) DrawablePaletteMapCommand(*this, table);
}

// Fills the table in the order red, green, blue, alpha, 256 entries each, so blue entry 5 sits at
// index 517. A copy hands out its stored table, which lets a copy be copied again after the
// caller's arrays are gone.
void DrawablePaletteMapCommand::GetTable(UInt32 (&tableOut)[1024]) const {
  if (mpTable) {
    memcpy(tableOut, mpTable, sizeof(tableOut));
    return;
  }
  for (UInt32 c = 0; c < 4; ++c) {
    if (mpGiven[c]) {
      memcpy(tableOut + 256 * c, mpGiven[c], 256 * sizeof(UInt32));
    } else {
      // A channel without an array gets zeros to keep the table defined. The loop tells it from a
      // real array of zeros by mArrayFlags: red and alpha alone give 1 | 8 = 9.
      memset(tableOut + 256 * c, 0, 256 * sizeof(UInt32));
    }
  }
}

bool DrawablePaletteMapCommand::NeedsDestCopy() const {
  return mpSource.Get() == static_cast<const ImageBase*>(GetImage());
}

void DrawablePaletteMapCommand::ExecuteSW(const DrawableExecuteContext&, ImageData* dest, ImageData* sources) {
  UInt32 table[1024];
  GetTable(table);
  // The source is read from sources even when it is the destination itself; there is no shared
  // view as in the pixel dissolve.
  DrawableLoops::PaletteMap(DestLoop(GetImage(), dest), SourceLoop(GetImage(), mpSource.Get(), sources), mSourceRect,
                            mDestPoint, table, mArrayFlags);
}

// The inherited destination point holds the displacement (dx, dy) here, not a position, and may be
// negative.
DrawableScrollCommand::DrawableScrollCommand(DrawableImage* image, SInt32 dx, SInt32 dy)
    : DrawableCommandImpl(image, image, WholeImage(image), PointI(dx, dy)) {}

void DrawableScrollCommand::ExecuteSW(const DrawableExecuteContext&, ImageData* dest, ImageData*) {
  DrawableLoops::Scroll(DestLoop(GetImage(), dest), mDestPoint);
}

// The result is stored on the CPU path through mpResult, which must outlive the command's
// execution.
void DrawableThresholdCommand::ExecuteSW(const DrawableExecuteContext&, ImageData* dest, ImageData* sources) {
  *mpResult = DrawableLoops::Threshold(DestLoop(GetImage(), dest), SourceLoop(GetImage(), mpSource.Get(), sources),
                                       mSourceRect, mDestPoint, mOperation, mThreshold, mColor, mMask,
                                       mCopySource);
}

void DrawableThresholdCommand::ExecuteHALOp(const DrawableExecuteContext&, TextureBase* const*, const Matrix2D*,
                                            const Matrix2D&) {}

}  // namespace Render
}  // namespace Ambrel
