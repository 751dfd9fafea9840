// The base of every drawable-image command: an operation on a destination
// DrawableImage recorded as an object with a type, static flags, a byte
// size, the further images it reads, and its GPU and CPU executions.
//
// Commands are built on the movie thread's stack and copied into a queue
// page (CopyTo), run there on the render thread and destroyed in place.
// Every image a command names is held by a counted reference, so a copy
// takes new references and the destructor drops them. Commands must be
// copyable into 8-byte aligned memory of GetSize bytes and hold no pointer
// into themselves.
#ifndef AMBREL_RENDER_IMAGE_DRAWABLECOMMAND_H
#define AMBREL_RENDER_IMAGE_DRAWABLECOMMAND_H

#include <new>

#include "render/Image.h"

namespace Ambrel {
namespace Render {

class DrawableImage;
class HALBase;
class TreeDrawer;

// Command types (GetType); 0 and 1 are not used.
enum DrawableCommandType : UInt32 {
  DrawableType_Create = 2,
  DrawableType_Fill = 3,
  DrawableType_ApplyFilter = 4,
  DrawableType_Draw = 5,
  DrawableType_CopyChannel = 6,
  DrawableType_CopyPixels = 7,
  DrawableType_ColorTransform = 8,
  DrawableType_Compare = 9,
  DrawableType_FillRect = 10,
  DrawableType_FloodFill = 11,
  DrawableType_GetColorBoundsRect = 12,
  DrawableType_GetPixel = 13,
  DrawableType_GetPixels = 14,
  DrawableType_Histogram = 15,
  DrawableType_HitTest = 16,
  DrawableType_Merge = 17,
  DrawableType_Noise = 18,
  DrawableType_PaletteMap = 19,
  DrawableType_PerlinNoise = 20,
  DrawableType_PixelDissolve = 21,
  DrawableType_SetPixel = 22,
  DrawableType_SetPixels = 23,
  DrawableType_Scroll = 24,
  DrawableType_Threshold = 25,
};

// Static flags (GetFlags) and the HAL's capability bits (GetDrawableCaps of
// the command type), ORed by GetRenderCaps. (caps & 0x5) == 0x1 runs on the
// CPU; anything else on the GPU.
enum DrawableCommandFlags : UInt32 {
  DrawableCmd_CPU = 0x1,
  DrawableCmd_HALWrites = 0x2,    // the GPU execution writes the destination
  DrawableCmd_HALExecutes = 0x4,  // the HAL runs the command on the GPU
  DrawableCmd_NoTarget = 0x8,     // needs no render target (it makes it)
  DrawableCmd_Sync = 0x10,        // the submitter runs it at once or waits
  DrawableCmd_ReadOnly = 0x20,    // changes no pixel
};

// What every execution gets, from the render services; null members when
// the render thread or its HAL is missing.
struct DrawableExecuteContext {
  TreeDrawer* pRenderer = nullptr;
  HALBase* pHAL = nullptr;
};

// Where getPixels writes: one call per pixel, rows from the top, columns
// from the left.
class DrawablePixelSink {
 public:
  virtual ~DrawablePixelSink() {}
  virtual void Append(UInt32 argb) = 0;
};

// What setPixels reads: GetCount values, handed out one by one by Next
// (never called more than GetCount times).
class DrawablePixelSource {
 public:
  virtual ~DrawablePixelSource() {}
  virtual UPInt GetCount() const = 0;
  virtual UInt32 Next() = 0;
};

class DrawableCommand {
 public:
  // Takes a reference on image (the destination; not null).
  explicit DrawableCommand(DrawableImage* image);
  DrawableCommand(const DrawableCommand& o);
  virtual ~DrawableCommand();

  virtual UInt32 GetType() const = 0;
  virtual UInt32 GetFlags() const = 0;
  // GetFlags ORed with the HAL's GetDrawableCaps for GetType; GetFlags
  // alone without a context, render thread queue or HAL.
  virtual UInt32 GetRenderCaps() const;
  // Bytes of the object, for its copy into a page.
  virtual UPInt GetSize() const = 0;
  // Copy-constructs this command into place (GetSize bytes, 8-aligned) and
  // answers the copy, or null when the copy could not get memory of its
  // own (nothing is then left constructed at place).
  virtual DrawableCommand* CopyTo(void* place) const = 0;
  // Fills up to two further images the command reads (null entries are
  // allowed) and answers how many were written; no references are handed
  // over. 0 in the base.
  virtual UInt32 GetSourceImages(ImageBase** imagesOut) const {
    (void)imagesOut;
    return 0;
  }
  // GPU execution on the render thread, with the destination's render
  // target pushed unless the caps have DrawableCmd_NoTarget. Empty here.
  virtual void ExecuteHW(const DrawableExecuteContext& context) { (void)context; }
  // What the GPU execution does to the destination, for the queue to skip
  // work a later command undoes: true with *areaOut the rectangle outside
  // which it changes no pixel and has no other effect, and *replacesOut
  // whether every pixel inside gets a value that does not depend on the
  // destination's pixels. false (the base) when not known.
  virtual bool GetHWArea(RectI* areaOut, bool* replacesOut) const {
    (void)areaOut, (void)replacesOut;
    return false;
  }
  // CPU execution over the destination's mapped pixels (plane 0, read and
  // written through the destination's PixelAccess) and, when the command
  // has sources, sources[0] and sources[1] (the second empty with one
  // source); sources is null without them. Empty here.
  virtual void ExecuteSW(const DrawableExecuteContext& context, ImageData* dest, ImageData* sources) {
    (void)context, (void)dest, (void)sources;
  }

  // The destination (no reference added).
  DrawableImage* GetImage() const { return mpImage; }

 private:
  DrawableCommand& operator=(const DrawableCommand&) = delete;
  DrawableImage* mpImage;  // counted
};

// Supplies GetSize and CopyTo of a concrete command from its copy
// constructor: class FooCommand : public DrawableCommandImpl<FooCommand>.
template <typename Derived, typename Base = DrawableCommand>
class DrawableCommandImpl : public Base {
 public:
  using Base::Base;
  UPInt GetSize() const override { return sizeof(Derived); }
  DrawableCommand* CopyTo(void* place) const override {
    static_assert(alignof(Derived) <= 8, "queue pages align commands to 8 bytes");
    return ::new (place) Derived(static_cast<const Derived&>(*this));
  }
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_IMAGE_DRAWABLECOMMAND_H
