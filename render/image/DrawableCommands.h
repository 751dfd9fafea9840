// The drawable-image commands: one class per command type, each built on
// the movie thread's stack by a DrawableImage operation and copied into its
// queue (see DrawableCommand).
#ifndef AMBREL_RENDER_IMAGE_DRAWABLECOMMANDS_H
#define AMBREL_RENDER_IMAGE_DRAWABLECOMMANDS_H

#include "render/image/DrawableCommand.h"

namespace Ambrel {
namespace Render {

// Makes the image's texture and render target on the render thread.
class DrawableCreateCommand : public DrawableCommandImpl<DrawableCreateCommand> {
 public:
  using DrawableCommandImpl::DrawableCommandImpl;
  UInt32 GetType() const override { return DrawableType_Create; }
  UInt32 GetFlags() const override { return 0; }
  void ExecuteHW(const DrawableExecuteContext& context) override;
};

// Every pixel becomes the colour, unchanged.
class DrawableFillCommand : public DrawableCommandImpl<DrawableFillCommand> {
 public:
  DrawableFillCommand(DrawableImage* image, UInt32 color) : DrawableCommandImpl(image), mColor(color) {}
  UInt32 GetType() const override { return DrawableType_Fill; }
  UInt32 GetFlags() const override { return DrawableCmd_CPU; }
  void ExecuteHW(const DrawableExecuteContext& context) override;
  void ExecuteSW(const DrawableExecuteContext& context, ImageData* dest, ImageData* sources) override;

 private:
  UInt32 mColor;
};

// The rectangle, clipped to the image, becomes the colour (alpha 0xFF on
// an opaque image).
class DrawableFillRectCommand : public DrawableCommandImpl<DrawableFillRectCommand> {
 public:
  DrawableFillRectCommand(DrawableImage* image, const RectI& rect, UInt32 color)
      : DrawableCommandImpl(image), mRect(rect), mColor(color) {}
  UInt32 GetType() const override { return DrawableType_FillRect; }
  UInt32 GetFlags() const override { return DrawableCmd_CPU; }
  void ExecuteHW(const DrawableExecuteContext& context) override;
  void ExecuteSW(const DrawableExecuteContext& context, ImageData* dest, ImageData* sources) override;

 private:
  RectI mRect;
  UInt32 mColor;
};

// Writes the pixel at (x, y) to *resultOut.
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

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_IMAGE_DRAWABLECOMMANDS_H
