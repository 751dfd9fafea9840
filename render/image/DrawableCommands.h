// The drawable-image commands, one class per command type: the
// single-image commands (fills, reads, hit tests, noise, dissolve, pixel
// writes), the create and draw commands, and the two-source commands
// (copies, blends, filters) with their shared GPU execution.
//
// Each command holds counted references to every image it names (the
// destination through DrawableCommand) and copies them with itself; result
// pointers point into the submitter's memory, which the synchronous
// commands (DrawableCmd_Sync) fill before Submit returns. ExecuteSW runs the
// CPU loops of DrawableLoops over mapped pixels; ExecuteHW (render thread)
// draws through the HAL's drawable operations.
#ifndef AMBREL_RENDER_IMAGE_DRAWABLECOMMANDS_H
#define AMBREL_RENDER_IMAGE_DRAWABLECOMMANDS_H

#include "kernel/RefCount.h"
#include "render/Cxform.h"
#include "render/Matrix2D.h"
#include "render/Geometry.h"
#include "render/image/DrawableCommand.h"
#include "render/image/DrawableLoops.h"

namespace Ambrel {
namespace Render {

class ContextEntry;
class Filter;
class TextureBase;

// DrawableCommands - Single-image commands

class DrawableFillCommand : public DrawableCommandImpl<DrawableFillCommand> {
 public:
  DrawableFillCommand(DrawableImage* image, UInt32 color) : DrawableCommandImpl(image), mColor(color) {}
  UInt32 GetType() const override { return DrawableType_Fill; }
  UInt32 GetFlags() const override { return DrawableCmd_CPU; }
  void ExecuteHW(const DrawableExecuteContext& context) override;
  bool GetHWArea(RectI* areaOut, bool* replacesOut) const override;
  void ExecuteSW(const DrawableExecuteContext& context, ImageData* dest, ImageData* sources) override;

 private:
  UInt32 mColor;
};

class DrawableFillRectCommand : public DrawableCommandImpl<DrawableFillRectCommand> {
 public:
  DrawableFillRectCommand(DrawableImage* image, const RectI& rect, UInt32 color)
      : DrawableCommandImpl(image), mRect(rect), mColor(color) {}
  UInt32 GetType() const override { return DrawableType_FillRect; }
  UInt32 GetFlags() const override { return DrawableCmd_CPU; }
  void ExecuteHW(const DrawableExecuteContext& context) override;
  bool GetHWArea(RectI* areaOut, bool* replacesOut) const override;
  void ExecuteSW(const DrawableExecuteContext& context, ImageData* dest, ImageData* sources) override;

 private:
  RectI mRect;
  UInt32 mColor;
};

class DrawableFloodFillCommand : public DrawableCommandImpl<DrawableFloodFillCommand> {
 public:
  DrawableFloodFillCommand(DrawableImage* image, SInt32 x, SInt32 y, UInt32 color)
      : DrawableCommandImpl(image), mX(x), mY(y), mColor(color) {}
  UInt32 GetType() const override { return DrawableType_FloodFill; }
  UInt32 GetFlags() const override { return DrawableCmd_CPU; }
  void ExecuteSW(const DrawableExecuteContext& context, ImageData* dest, ImageData* sources) override;

 private:
  SInt32 mX, mY;
  UInt32 mColor;
};

class DrawableGetColorBoundsRectCommand : public DrawableCommandImpl<DrawableGetColorBoundsRectCommand> {
 public:
  DrawableGetColorBoundsRectCommand(DrawableImage* image, UInt32 mask, UInt32 color, bool findColor, RectI* resultOut)
      : DrawableCommandImpl(image), mMask(mask), mColor(color), mFindColor(findColor), mpResult(resultOut) {}
  UInt32 GetType() const override { return DrawableType_GetColorBoundsRect; }
  UInt32 GetFlags() const override { return DrawableCmd_CPU | DrawableCmd_Sync | DrawableCmd_ReadOnly; }
  void ExecuteSW(const DrawableExecuteContext& context, ImageData* dest, ImageData* sources) override;

 private:
  UInt32 mMask, mColor;
  bool mFindColor;
  RectI* mpResult;
};

class DrawableGetPixelCommand : public DrawableCommandImpl<DrawableGetPixelCommand> {
 public:
  DrawableGetPixelCommand(DrawableImage* image, SInt32 x, SInt32 y, UInt32* resultOut)
      : DrawableCommandImpl(image), mX(x), mY(y), mpResult(resultOut) {}
  UInt32 GetType() const override { return DrawableType_GetPixel; }
  UInt32 GetFlags() const override { return DrawableCmd_CPU | DrawableCmd_Sync | DrawableCmd_ReadOnly; }
  void ExecuteSW(const DrawableExecuteContext& context, ImageData* dest, ImageData* sources) override;

 private:
  SInt32 mX, mY;
  UInt32* mpResult;
};

class DrawableGetPixelsCommand : public DrawableCommandImpl<DrawableGetPixelsCommand> {
 public:
  DrawableGetPixelsCommand(DrawableImage* image, const RectI& rect, DrawablePixelSink* sink)
      : DrawableCommandImpl(image), mRect(rect), mpSink(sink) {}
  UInt32 GetType() const override { return DrawableType_GetPixels; }
  UInt32 GetFlags() const override { return DrawableCmd_CPU | DrawableCmd_Sync | DrawableCmd_ReadOnly; }
  void ExecuteSW(const DrawableExecuteContext& context, ImageData* dest, ImageData* sources) override;

 private:
  RectI mRect;
  DrawablePixelSink* mpSink;
};

// counters: 1024 (red, green, blue, alpha by 256), added to.
class DrawableHistogramCommand : public DrawableCommandImpl<DrawableHistogramCommand> {
 public:
  DrawableHistogramCommand(DrawableImage* image, const RectI& rect, UInt32* countersOut)
      : DrawableCommandImpl(image), mRect(rect), mpCounters(countersOut) {}
  UInt32 GetType() const override { return DrawableType_Histogram; }
  UInt32 GetFlags() const override { return DrawableCmd_CPU | DrawableCmd_Sync | DrawableCmd_ReadOnly; }
  void ExecuteSW(const DrawableExecuteContext& context, ImageData* dest, ImageData* sources) override;

 private:
  RectI mRect;
  UInt32* mpCounters;
};

// With a second image: the image at firstPoint against second at
// secondPoint. Without: the image at firstPoint against rect.
class DrawableHitTestCommand : public DrawableCommandImpl<DrawableHitTestCommand> {
 public:
  DrawableHitTestCommand(DrawableImage* image, ImageBase* second, const RectI& rect, PointI firstPoint,
                         PointI secondPoint, UInt32 firstAlpha, UInt32 secondAlpha, bool* resultOut)
      : DrawableCommandImpl(image),
        mpSecond(second),
        mRect(rect),
        mFirstPoint(firstPoint),
        mSecondPoint(secondPoint),
        mFirstAlpha(firstAlpha),
        mSecondAlpha(secondAlpha),
        mpResult(resultOut) {}
  UInt32 GetType() const override { return DrawableType_HitTest; }
  UInt32 GetFlags() const override { return DrawableCmd_CPU | DrawableCmd_Sync | DrawableCmd_ReadOnly; }
  UInt32 GetSourceImages(ImageBase** imagesOut) const override;
  void ExecuteSW(const DrawableExecuteContext& context, ImageData* dest, ImageData* sources) override;

 private:
  Ptr<ImageBase> mpSecond;
  RectI mRect;
  PointI mFirstPoint, mSecondPoint;
  UInt32 mFirstAlpha, mSecondAlpha;
  bool* mpResult;
};

class DrawableNoiseCommand : public DrawableCommandImpl<DrawableNoiseCommand> {
 public:
  DrawableNoiseCommand(DrawableImage* image, SInt32 seed, UInt32 low, UInt32 high, UInt32 channels, bool greyScale)
      : DrawableCommandImpl(image), mSeed(seed), mLow(low), mHigh(high), mChannels(channels), mGreyScale(greyScale) {}
  UInt32 GetType() const override { return DrawableType_Noise; }
  UInt32 GetFlags() const override { return DrawableCmd_CPU; }
  void ExecuteSW(const DrawableExecuteContext& context, ImageData* dest, ImageData* sources) override;

 private:
  SInt32 mSeed;
  UInt32 mLow, mHigh, mChannels;
  bool mGreyScale;
};

class DrawablePerlinNoiseCommand : public DrawableCommandImpl<DrawablePerlinNoiseCommand> {
 public:
  // offsets: offsetCount pairs (x, y), of which the first 16 are kept.
  DrawablePerlinNoiseCommand(DrawableImage* image, float baseX, float baseY, UInt32 octaves, SInt32 seed, bool stitch,
                             bool fractal, UInt32 channels, bool greyScale, const float* offsets, UInt32 offsetCount);
  UInt32 GetType() const override { return DrawableType_PerlinNoise; }
  UInt32 GetFlags() const override { return DrawableCmd_CPU; }
  void ExecuteSW(const DrawableExecuteContext& context, ImageData* dest, ImageData* sources) override;
  const PerlinNoiseParams& GetParams() const { return mParams; }

 private:
  PerlinNoiseParams mParams;
};

// The source may be the image itself (dissolve into the fill colour).
// *seedOut gets the new seed, or the seed when nothing was visited.
class DrawablePixelDissolveCommand : public DrawableCommandImpl<DrawablePixelDissolveCommand> {
 public:
  DrawablePixelDissolveCommand(DrawableImage* image, ImageBase* source, const RectI& sourceRect, PointI destPoint,
                               SInt32 seed, UInt32 count, UInt32 fillColor, SInt32* seedOut)
      : DrawableCommandImpl(image),
        mpSource(source),
        mSourceRect(sourceRect),
        mDestPoint(destPoint),
        mSeed(seed),
        mCount(count),
        mFillColor(fillColor),
        mpResult(seedOut) {}
  UInt32 GetType() const override { return DrawableType_PixelDissolve; }
  UInt32 GetFlags() const override { return DrawableCmd_CPU | DrawableCmd_Sync; }
  UInt32 GetSourceImages(ImageBase** imagesOut) const override;
  void ExecuteSW(const DrawableExecuteContext& context, ImageData* dest, ImageData* sources) override;

 private:
  Ptr<ImageBase> mpSource;
  RectI mSourceRect;
  PointI mDestPoint;
  SInt32 mSeed;
  UInt32 mCount, mFillColor;
  SInt32* mpResult;
};

class DrawableSetPixelCommand : public DrawableCommandImpl<DrawableSetPixelCommand> {
 public:
  DrawableSetPixelCommand(DrawableImage* image, SInt32 x, SInt32 y, UInt32 color, bool withAlpha)
      : DrawableCommandImpl(image), mX(x), mY(y), mColor(color), mWithAlpha(withAlpha) {}
  UInt32 GetType() const override { return DrawableType_SetPixel; }
  UInt32 GetFlags() const override { return DrawableCmd_CPU; }
  void ExecuteSW(const DrawableExecuteContext& context, ImageData* dest, ImageData* sources) override;

 private:
  SInt32 mX, mY;
  UInt32 mColor;
  bool mWithAlpha;
};

// *resultOut: false when the pixels ran short.
class DrawableSetPixelsCommand : public DrawableCommandImpl<DrawableSetPixelsCommand> {
 public:
  DrawableSetPixelsCommand(DrawableImage* image, const RectI& rect, DrawablePixelSource* pixels, bool* resultOut)
      : DrawableCommandImpl(image), mRect(rect), mpPixels(pixels), mpResult(resultOut) {}
  UInt32 GetType() const override { return DrawableType_SetPixels; }
  UInt32 GetFlags() const override { return DrawableCmd_CPU | DrawableCmd_Sync; }
  void ExecuteSW(const DrawableExecuteContext& context, ImageData* dest, ImageData* sources) override;

 private:
  RectI mRect;
  DrawablePixelSource* mpPixels;
  bool* mpResult;
};

// DrawableCommands - Create and draw

// Makes the image's texture and render target on the render thread.
class DrawableCreateCommand : public DrawableCommandImpl<DrawableCreateCommand> {
 public:
  explicit DrawableCreateCommand(DrawableImage* image) : DrawableCommandImpl(image) {}
  UInt32 GetType() const override { return DrawableType_Create; }
  UInt32 GetFlags() const override { return 0; }
  void ExecuteHW(const DrawableExecuteContext& context) override;
};

// Draws a render tree built in the image's own Context. The command holds
// one (non-atomic) reference on root, which it always hands back through
// the context's deferred release, so the entry goes on the movie thread.
class DrawableDrawCommand : public DrawableCommandImpl<DrawableDrawCommand> {
 public:
  // root: a tree root entry of the image context's own Context; clip null
  // for none; source: the bitmap the tree's fill samples, or null (held,
  // so that it shares the image's queue).
  DrawableDrawCommand(DrawableImage* image, ContextEntry* root, const RectI* clip, ImageBase* source = nullptr);
  DrawableDrawCommand(const DrawableDrawCommand& o);
  ~DrawableDrawCommand() override;
  UInt32 GetType() const override { return DrawableType_Draw; }
  UInt32 GetFlags() const override { return 0; }
  void ExecuteHW(const DrawableExecuteContext& context) override;
  UInt32 GetSourceImages(ImageBase** imagesOut) const override;
  ContextEntry* GetRoot() const { return mpRoot; }

 private:
  ContextEntry* mpRoot;
  RectI mClip;
  bool mHasClip;
  Ptr<ImageBase> mpSource;
};

// DrawableCommands - Two-source commands

// A command that reads a source rectangle of a second image into the
// destination at a point. Its GPU execution clips the rectangle as the CPU
// loops do, draws into a temporary target when it reads the destination
// itself, and calls ExecuteHALOp with one texture and texture matrix per
// input.
class DrawableSourceCommand : public DrawableCommand {
 public:
  static constexpr UInt32 kMaxInputs = 3;

  DrawableSourceCommand(DrawableImage* image, ImageBase* source, const RectI& sourceRect, PointI destPoint)
      : DrawableCommand(image), mpSource(source), mSourceRect(sourceRect), mDestPoint(destPoint) {}
  UInt32 GetSourceImages(ImageBase** imagesOut) const override;
  void ExecuteHW(const DrawableExecuteContext& context) override;

  // The images the GPU execution samples (null entries allowed) with the
  // point of each that lies under the clipped rectangle's top-left when
  // drawn at the destination point; answers the count.
  virtual UInt32 GetInputs(ImageBase** imagesOut, PointF* originsOut) const;
  // The HAL call over the current target. position maps the unit quad to
  // the drawn rectangle of the current target.
  virtual void ExecuteHALOp(const DrawableExecuteContext& context, TextureBase* const* textures,
                            const Matrix2D* texMatrices, const Matrix2D& position) = 0;
  // The GPU execution samples the destination itself.
  virtual bool NeedsDestCopy() const { return true; }
  // The HAL operation draws over the whole current target (it takes no
  // quad of its own).
  virtual bool DrawsWholeTarget() const { return false; }
  // Cuts rect (the destination rectangle clipped to the source and the
  // destination) to what the command's other inputs cover; false when
  // nothing is left.
  virtual bool ClipToInputs(RectI* rect) const {
    (void)rect;
    return true;
  }

  ImageBase* GetSource() const { return mpSource.Get(); }
  const RectI& GetSourceRect() const { return mSourceRect; }
  PointI GetDestPoint() const { return mDestPoint; }

 protected:
  // applyBlendMode(16) for a transparent destination, 15 for an opaque one.
  void ApplyDestBlend(const DrawableExecuteContext& context) const;

  Ptr<ImageBase> mpSource;
  RectI mSourceRect;
  PointI mDestPoint;
};

// The filter drawn over the source rectangle (GPU only).
class DrawableApplyFilterCommand : public DrawableCommandImpl<DrawableApplyFilterCommand, DrawableSourceCommand> {
 public:
  // filter: counted by the command; the caller hands it a private copy.
  DrawableApplyFilterCommand(DrawableImage* image, ImageBase* source, const RectI& sourceRect, PointI destPoint,
                             Filter* filter);
  DrawableApplyFilterCommand(const DrawableApplyFilterCommand& o);
  ~DrawableApplyFilterCommand() override;
  UInt32 GetType() const override { return DrawableType_ApplyFilter; }
  UInt32 GetFlags() const override { return 0; }
  bool NeedsDestCopy() const override { return false; }
  void ExecuteHALOp(const DrawableExecuteContext& context, TextureBase* const* textures, const Matrix2D* texMatrices,
                    const Matrix2D& position) override;
  Filter* GetFilter() const { return mpFilter; }

 private:
  Filter* mpFilter;  // counted
};

// Channels 1 red, 2 green, 4 blue, 8 alpha.
class DrawableCopyChannelCommand : public DrawableCommandImpl<DrawableCopyChannelCommand, DrawableSourceCommand> {
 public:
  DrawableCopyChannelCommand(DrawableImage* image, ImageBase* source, const RectI& sourceRect, PointI destPoint,
                             UInt32 sourceChannel, UInt32 destChannel)
      : DrawableCommandImpl(image, source, sourceRect, destPoint),
        mSourceChannel(sourceChannel),
        mDestChannel(destChannel) {}
  UInt32 GetType() const override { return DrawableType_CopyChannel; }
  UInt32 GetFlags() const override { return DrawableCmd_CPU; }
  void ExecuteSW(const DrawableExecuteContext& context, ImageData* dest, ImageData* sources) override;
  bool DrawsWholeTarget() const override { return true; }
  void ExecuteHALOp(const DrawableExecuteContext& context, TextureBase* const* textures, const Matrix2D* texMatrices,
                    const Matrix2D& position) override;

 private:
  UInt32 mSourceChannel, mDestChannel;
};

// alphaImage may be null.
class DrawableCopyPixelsCommand : public DrawableCommandImpl<DrawableCopyPixelsCommand, DrawableSourceCommand> {
 public:
  DrawableCopyPixelsCommand(DrawableImage* image, ImageBase* source, const RectI& sourceRect, PointI destPoint,
                            ImageBase* alphaImage, PointI alphaPoint, bool mergeAlpha)
      : DrawableCommandImpl(image, source, sourceRect, destPoint),
        mpAlphaImage(alphaImage),
        mAlphaPoint(alphaPoint),
        mMergeAlpha(mergeAlpha) {}
  UInt32 GetType() const override { return DrawableType_CopyPixels; }
  UInt32 GetFlags() const override { return DrawableCmd_CPU; }
  UInt32 GetSourceImages(ImageBase** imagesOut) const override;
  UInt32 GetInputs(ImageBase** imagesOut, PointF* originsOut) const override;
  // Only merging and an opaque destination blend with the destination's
  // pixels; a copy out of the destination itself reads it as well.
  bool NeedsDestCopy() const override;
  bool GetHWArea(RectI* areaOut, bool* replacesOut) const override;
  // The alpha image's pixels, as the loop writes only where it has them.
  bool ClipToInputs(RectI* rect) const override;
  void ExecuteSW(const DrawableExecuteContext& context, ImageData* dest, ImageData* sources) override;
  void ExecuteHALOp(const DrawableExecuteContext& context, TextureBase* const* textures, const Matrix2D* texMatrices,
                    const Matrix2D& position) override;

 private:
  Ptr<ImageBase> mpAlphaImage;
  PointI mAlphaPoint;
  bool mMergeAlpha;
};

// The image's rectangle through the colour transform, in place.
class DrawableColorTransformCommand : public DrawableCommandImpl<DrawableColorTransformCommand, DrawableSourceCommand> {
 public:
  DrawableColorTransformCommand(DrawableImage* image, const RectI& rect, const Cxform& cxform);
  UInt32 GetType() const override { return DrawableType_ColorTransform; }
  UInt32 GetFlags() const override { return DrawableCmd_CPU; }
  void ExecuteSW(const DrawableExecuteContext& context, ImageData* dest, ImageData* sources) override;
  bool DrawsWholeTarget() const override { return true; }
  void ExecuteHALOp(const DrawableExecuteContext& context, TextureBase* const* textures, const Matrix2D* texMatrices,
                    const Matrix2D& position) override;

 private:
  Cxform mCxform;
};

// The destination receives the difference of first and second.
class DrawableCompareCommand : public DrawableCommandImpl<DrawableCompareCommand, DrawableSourceCommand> {
 public:
  DrawableCompareCommand(DrawableImage* image, ImageBase* first, ImageBase* second);
  UInt32 GetType() const override { return DrawableType_Compare; }
  UInt32 GetFlags() const override { return DrawableCmd_CPU; }
  UInt32 GetSourceImages(ImageBase** imagesOut) const override;
  UInt32 GetInputs(ImageBase** imagesOut, PointF* originsOut) const override;
  bool NeedsDestCopy() const override;
  void ExecuteSW(const DrawableExecuteContext& context, ImageData* dest, ImageData* sources) override;
  bool DrawsWholeTarget() const override { return true; }
  void ExecuteHALOp(const DrawableExecuteContext& context, TextureBase* const* textures, const Matrix2D* texMatrices,
                    const Matrix2D& position) override;

 private:
  Ptr<ImageBase> mpSecond;
};

class DrawableMergeCommand : public DrawableCommandImpl<DrawableMergeCommand, DrawableSourceCommand> {
 public:
  DrawableMergeCommand(DrawableImage* image, ImageBase* source, const RectI& sourceRect, PointI destPoint,
                       UInt32 redMult, UInt32 greenMult, UInt32 blueMult, UInt32 alphaMult)
      : DrawableCommandImpl(image, source, sourceRect, destPoint), mMult{redMult, greenMult, blueMult, alphaMult} {}
  UInt32 GetType() const override { return DrawableType_Merge; }
  UInt32 GetFlags() const override { return DrawableCmd_CPU; }
  void ExecuteSW(const DrawableExecuteContext& context, ImageData* dest, ImageData* sources) override;
  bool DrawsWholeTarget() const override { return true; }
  void ExecuteHALOp(const DrawableExecuteContext& context, TextureBase* const* textures, const Matrix2D* texMatrices,
                    const Matrix2D& position) override;

 private:
  UInt32 mMult[4];  // red, green, blue, alpha
};

// The palette table (red, green, blue, alpha arrays of 256 ARGB values)
// lives outside the command: the submitter's arrays are borrowed while the
// command is on its stack, and each copy into a page owns a table of its
// own (arrays not given stay zero).
class DrawablePaletteMapCommand : public DrawableSourceCommand {
 public:
  // Each array is null or 256 values, read until the command is copied.
  DrawablePaletteMapCommand(DrawableImage* image, ImageBase* source, const RectI& sourceRect, PointI destPoint,
                            const UInt32* red, const UInt32* green, const UInt32* blue, const UInt32* alpha);
  ~DrawablePaletteMapCommand() override;
  UInt32 GetType() const override { return DrawableType_PaletteMap; }
  UInt32 GetFlags() const override { return DrawableCmd_CPU; }
  UPInt GetSize() const override { return sizeof(DrawablePaletteMapCommand); }
  // Null when the copy's table could not be allocated.
  DrawableCommand* CopyTo(void* place) const override;
  bool NeedsDestCopy() const override;
  void ExecuteSW(const DrawableExecuteContext& context, ImageData* dest, ImageData* sources) override;
  void ExecuteHALOp(const DrawableExecuteContext& context, TextureBase* const* textures, const Matrix2D* texMatrices,
                    const Matrix2D& position) override;
  // Flags 1 red, 2 green, 4 blue, 8 alpha: the arrays given.
  UInt32 GetArrayFlags() const { return mArrayFlags; }
  // The table as the loops read it (the given arrays, zeros elsewhere).
  void GetTable(UInt32 (&tableOut)[1024]) const;

 private:
  DrawablePaletteMapCommand(const DrawablePaletteMapCommand& o, UInt32* table);
  DrawablePaletteMapCommand& operator=(const DrawablePaletteMapCommand&) = delete;

  const UInt32* mpGiven[4];  // borrowed, in the submitter's command only
  UInt32* mpTable;           // 1024 words owned by a copy, else null
  UInt32 mArrayFlags;
};

// Moves the image's pixels by (dx, dy) within itself.
class DrawableScrollCommand : public DrawableCommandImpl<DrawableScrollCommand, DrawableSourceCommand> {
 public:
  DrawableScrollCommand(DrawableImage* image, SInt32 dx, SInt32 dy);
  UInt32 GetType() const override { return DrawableType_Scroll; }
  UInt32 GetFlags() const override { return DrawableCmd_CPU; }
  void ExecuteSW(const DrawableExecuteContext& context, ImageData* dest, ImageData* sources) override;
  void ExecuteHALOp(const DrawableExecuteContext& context, TextureBase* const* textures, const Matrix2D* texMatrices,
                    const Matrix2D& position) override;
};

// Operation 0 <, 1 <=, 2 >, 3 >=, 4 ==, 5 !=; runs on the CPU only.
// *countOut gets the number of pixels that passed.
class DrawableThresholdCommand : public DrawableCommandImpl<DrawableThresholdCommand, DrawableSourceCommand> {
 public:
  DrawableThresholdCommand(DrawableImage* image, ImageBase* source, const RectI& sourceRect, PointI destPoint,
                           UInt32 operation, UInt32 threshold, UInt32 color, UInt32 mask, bool copySource,
                           UInt32* countOut)
      : DrawableCommandImpl(image, source, sourceRect, destPoint),
        mOperation(operation),
        mThreshold(threshold),
        mColor(color),
        mMask(mask),
        mCopySource(copySource),
        mpResult(countOut) {}
  UInt32 GetType() const override { return DrawableType_Threshold; }
  UInt32 GetFlags() const override { return DrawableCmd_CPU | DrawableCmd_Sync; }
  bool NeedsDestCopy() const override { return mCopySource; }
  void ExecuteSW(const DrawableExecuteContext& context, ImageData* dest, ImageData* sources) override;
  void ExecuteHALOp(const DrawableExecuteContext& context, TextureBase* const* textures, const Matrix2D* texMatrices,
                    const Matrix2D& position) override;

 private:
  UInt32 mOperation, mThreshold, mColor, mMask;
  bool mCopySource;
  UInt32* mpResult;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_IMAGE_DRAWABLECOMMANDS_H
