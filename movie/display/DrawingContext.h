// The vector drawing of a sprite or shape object (and the clip shape of a
// scroll rectangle): a pen, straight and curved edges, solid, gradient and
// bitmap fills and line styles, recorded as compact paths in a
// DrawingShapeData. FlushShape turns what was drawn since the last flush
// into a shape node appended to the drawing's render container, which the
// owner places in the render tree. The movie links every drawing into its
// list and flushes the changed ones once per advance. Main thread only;
// flushed shape data is immutable and read by any thread.
#ifndef AMBREL_MOVIE_DISPLAY_DRAWINGCONTEXT_H
#define AMBREL_MOVIE_DISPLAY_DRAWINGCONTEXT_H

#include "render/ShapeDataWriter.h"
#include "movie/load/State.h"
#include "render/Context.h"
#include "render/ShapeData.h"

namespace Ambrel {
namespace Render {
class Scale9GridInfo;
class ShapeMeshProvider;
class StrokeToolkit;
}  // namespace Render

namespace Vyx {

class DrawingContext;

enum DrawingFlags : UInt8 {
  kDrawing_NewLayer = 0x01,      // the next path header starts a layer
  kDrawing_LineStyleSet = 0x02,  // a line style was set since the last edge
  kDrawing_FillBegun = 0x04,     // a fill began and no MoveTo followed
  kDrawing_PathOpen = 0x08,
  kDrawing_FillOpen = 0x10,      // sub-paths are closed back to the fill start
  kDrawing_Changed = 0x80,       // changed since the last flush
};

// Compact paths, coordinates in integer twips:
//   path header: record type (1 path, 2 path starting a layer; 0 ends the
//     data), varuint fill 0, fill 1, line, varsint start x, y;
//   edges: the type in the low 4 bits of the first byte, then the deltas
//     as two's-complement bit fields packed from bit 4 upwards, least
//     significant bit first (the table in DrawingContext.cpp); type 15 ends
//     the path.
// A record type t < 128 is the byte 2t, else the bytes 2t + 1, t >> 7. The
// signed varint has the varuint's layout with a two's-complement value.
class DrawingShapeData : public Render::ShapeDataBase {
 public:
  enum : UInt32 { kRecord_End = 0, kRecord_Path = 1, kRecord_NewLayer = 2 };
  enum : UInt8 { kEdge_EndPath = 15 };

  DrawingShapeData() {}
  ~DrawingShapeData() override;

  // No bytes, or the starting cursor at or past them.
  bool IsEmpty() const { return mBuffer.Length == 0 || mStartingPos >= mBuffer.Length; }
  const UInt8* GetData() const { return mBuffer.pData; }
  UInt32 GetDataSize() const { return mBuffer.Length; }

  // Writing; false when out of memory (nothing written).
  bool WriteRecordType(UInt32 type);
  bool WritePathHeader(UInt32 type, UInt32 fill0, UInt32 fill1, UInt32 line, SInt32 x, SInt32 y);
  // The smallest line or curve record for the deltas; answers the edge
  // type written, or -1.
  SInt32 WriteLine(SInt32 dx, SInt32 dy);
  SInt32 WriteCurve(SInt32 cdx, SInt32 cdy, SInt32 adx, SInt32 ady);
  bool WriteEndPath();
  // Answer the 1-based index of the new style, 0 when out of memory.
  UInt32 AddFillStyle(const Render::FillStyle& style);
  UInt32 AddLineStyle(const Render::LineStyle& style);
  // The style at a 1-based index, or null.
  Render::FillStyle* GetFillStyleAt(UInt32 index);
  Render::LineStyle* GetLineStyleAt(UInt32 index);
  float GetWriterFactor() const { return mWriterFactor; }

  // Shortest signed varint of value (clamped to 30 bits) into out (4
  // bytes of room); answers the byte count.
  static UInt32 EncodeVarSInt(SInt32 value, UInt8* out);

  // Render::ShapeDataBase. Data cut short reads as its end.
  UInt32 GetFillStyleCount() const override { return UInt32(mFillStyles.GetSize()); }
  UInt32 GetLineStyleCount() const override { return UInt32(mLineStyles.GetSize()); }
  void GetFillStyle(UInt32 index, Render::FillStyle* out) const override;
  void GetLineStyle(UInt32 index, Render::LineStyle* out) const override;
  UInt32 GetStartingPos() const override { return mStartingPos; }
  UInt32 ReadPathInfo(Render::ShapePosInfo* pos, float* startXY, UInt32* styles) const override;
  UInt32 ReadEdge(Render::ShapePosInfo* pos, float* coords) const override;

 private:
  bool Append(const UInt8* bytes, UInt32 count);

  float mReaderFactor = 1.0f;
  UInt32 mStartingPos = 0;
  float mWriterFactor = 1.0f;
  Render::FillStyleArray mFillStyles;
  Render::LineStyleArray mLineStyles;
  Render::PathDataArray mBuffer;  // in the heap that owns this object
};

// The movie's list of drawing contexts (not counted: their owners hold
// them). Unlinking every drawing detaches them from the list for good.
struct DrawingContextList {
  DrawingContext* pHead = nullptr;
  DrawingContext* pTail = nullptr;

  void PushBack(DrawingContext* drawing);
  void Remove(DrawingContext* drawing);
  void UnlinkAll();
  // FlushShape on every drawing changed since its last flush.
  void FlushChanged();
};

class DrawingContext : public RefCounted {
 public:
  // Coordinates are twips throughout. imageCreator (state 11, may be null)
  // makes the images of bitmap fills from image sources.
  DrawingContext(Render::Context* context, State* imageCreator);
  ~DrawingContext() override;

  // Empty data and no shape nodes; the next path starts a layer.
  void NewShape();
  void MoveTo(float x, float y);
  void LineTo(float x, float y);
  void CurveTo(float cx, float cy, float ax, float ay);
  // Closes an open fill when close is set, ends the open path; the next
  // path starts a layer when close is set. false on empty data.
  bool FinishPath(bool close);
  void StartPath(float x, float y);
  void CloseFill();
  void EndFill();
  void BeginSolidFill(UInt32 argb);
  // A new complex fill (no reference handed over) for the caller to fill
  // with a gradient, then OpenFill; null when out of memory.
  Render::ComplexFill* BeginGradientFill();
  void OpenFill();
  // fillType 64-67 (repeat/clamp, smoothed or not); matrix maps bitmap
  // pixels to shape pixels.
  void BeginBitmapFill(UInt32 fillType, Render::ImageBase* bitmap, const Render::Matrix2D& matrix);
  // colour below 0x1000000 (alpha 0) ends the line style. flags are the
  // line-style flags of caps, joints and scaling (Render::LineStyle).
  void SetLineStyle(float width, UInt32 argb, bool pixelHinting, UInt32 scaleFlags, UInt32 caps, UInt32 joints,
                    float miterLimit);
  // A new complex fill for the current line style (no reference handed
  // over); null without a line style or out of memory.
  Render::ComplexFill* LineGradientStyle();

  // What was drawn since the last flush becomes a shape node at the end
  // of the render container.
  void FlushShape();
  // Render::PixelSnapMode of the shape nodes flushed from now on.
  void SetPixelSnapping(UInt8 mode) { mPixelSnapping = mode; }
  // Flushes; the union of the shape nodes' bounds. *rect stays as it is
  // without a shape node.
  void GetBounds(Render::RectF* rect);
  // Flushes; the same union over the paths' edges alone (stroke widths
  // left out), as getRect measures a drawing.
  void GetEdgeBounds(Render::RectF* rect);
  // Flushes; the first shape node whose bounds hold p (edges included)
  // decides: the exact test when shapeTest is set (strokes too with a
  // toolkit), else true. Under a scale-9 grid (may be null) the bounds and
  // shapes are mapped by it.
  bool HitTestPoint(const Render::PointF& p, bool shapeTest, Render::StrokeToolkit* toolkit = nullptr,
                    const Render::Scale9GridInfo* grid = nullptr);

  Render::ContextEntry* GetRenderContainer() const { return mpContainer.Get(); }
  UPInt GetShapeNodeCount() const;
  DrawingShapeData* GetShapeData() const { return mpShape.Get(); }
  UInt8 GetFlags() const { return mFlags; }
  bool IsChanged() const { return (mFlags & kDrawing_Changed) != 0; }
  Render::PointF GetPen() const { return Render::PointF(mPenX, mPenY); }
  UInt32 GetLineStyleIndex() const { return mLineIndex; }
  UInt32 GetFillIndex0() const { return mFillIndex0; }
  // The shape node at index of the render container, or null.
  Render::ContextEntry* GetShapeNode(UPInt index) const;

 private:
  friend struct DrawingContextList;

  // Flushes; the union of nodeBounds over the shape nodes that have points.
  void UniteShapeBounds(Render::RectF* rect, Render::RectF (*nodeBounds)(const Render::ShapeMeshProvider*));

  // Twips to the writer's integer twips, truncated toward zero and kept
  // within 28 bits so that every delta fits its record.
  SInt32 ToWriter(float v) const;
  // A line to the fill start when the pen is elsewhere.
  void LineToFillStart();
  // Ends the open path without touching the fill or the layer flag.
  void EndOpenPath();
  void AddEdgeLine(float x, float y);
  Render::ComplexFill* NewComplexFill();
  // Ends a still open fill, then appends {colour, fill} as fill 0.
  bool AppendFill(UInt32 argb, Render::ComplexFill* fill);
  bool MakeEmptyShape();

  DrawingContext* mpPrev = nullptr;
  DrawingContext* mpNext = nullptr;
  DrawingContextList* mpList = nullptr;
  Ptr<Render::ContextEntry> mpContainer;
  Render::Context* mpContext;
  Ptr<State> mpImageCreator;
  Ptr<DrawingShapeData> mpShape;
  UInt32 mFillColor = 0;
  Ptr<Render::ComplexFill> mpComplexFill;
  Render::LineStyle mLineStyle;
  UInt32 mLineIndex = 0;
  UInt32 mFillIndex0 = 0, mFillIndex1 = 0;
  SInt32 mStartX = 0, mStartY = 0, mCurX = 0, mCurY = 0;
  float mPenX = 0, mPenY = 0;
  float mFillStartX, mFillStartY;
  UInt8 mFlags = 0;
  UInt8 mPixelSnapping = 0;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_DISPLAY_DRAWINGCONTEXT_H
