// SWF shape records kept in their file form and read back through the
// shape-data interface, with the fill and line styles decoded into
// render-ready records; and the FILLSTYLE / LINESTYLE readers that shapes
// and morph shapes share.
//
// The stored records are the SHAPE body from the NumFillBits/NumLineBits
// byte on, bit-packed as in the file, except that each new-styles record's
// style arrays are replaced by a marker: 0xFF and the index base (the
// styles of that kind before the array) as 24-bit big-endian, or the
// single byte 0 when the array added none. The records live in the movie
// data's tag-data pages, are shorter than kMaxRecordBytes and never change
// after the parse; every walk keeps its own ShapePosInfo, so any thread
// may read a shape at once. Parsing runs on the tag loop's thread.
#ifndef AMBREL_MOVIE_LOAD_SWFSHAPEDATA_H
#define AMBREL_MOVIE_LOAD_SWFSHAPEDATA_H

#include "kernel/Array.h"
#include "render/ShapeData.h"

namespace Ambrel {
namespace Vyx {

class MovieLoadJob;
class ResourceBindTable;
class ResourceBase;

// The colour of a bitmap fill whose image is missing or still to resolve.
constexpr UInt32 kMissingImageColor = 0xFFA7DD39u;

// Shape flags (SwfShapeData::GetFlags; also what the style readers add).
enum : UInt8 {
  kShapeFlag_HasImages = 0x01,      // some fill has an image or a binding index
  kShapeFlag_TwentiethUnits = 0x02, // coordinates scaled by 0.05 when read (DefineFont3 glyphs)
  kShapeFlag_UnresolvedImages = 0x04,
  kShapeFlag_WithStyles = 0x10,     // read with a style header
};

// Style readers. Each reads through the job's current stream at its
// position; tagCode chooses RGB (codes up to 22) or RGBA colours,
// extended counts and LINESTYLE2 (83). Styles are appended with the
// complex fills they read; *shapeFlags (may be null) gets
// kShapeFlag_HasImages / kShapeFlag_UnresolvedImages for the fills read.
// Counts are bounded by the bytes left in the stream; the array readers
// answer false when the stream ran past its data or out of memory (what
// was appended stays).
bool ReadFillStyles(MovieLoadJob* job, SInt32 tagCode, ArrayLH<Render::FillStyle>* styles, UInt8* shapeFlags);
bool ReadLineStyles(MovieLoadJob* job, SInt32 tagCode, ArrayLH<Render::LineStyle>* styles, UInt8* shapeFlags);
// One FILLSTYLE into *style (its old complex fill is replaced).
void ReadFillStyle(MovieLoadJob* job, SInt32 tagCode, Render::FillStyle* style, UInt8* shapeFlags);
// One LINESTYLE or LINESTYLE2 (code 83) into *style.
void ReadLineStyle(MovieLoadJob* job, SInt32 tagCode, Render::LineStyle* style, UInt8* shapeFlags);

// The fill matrix of a gradient of fill type (0x10, 0x12, 0x13) from its
// MATRIX m: T(0.5, v) * S(1/32768) * inverse(m), v = 0 for linear
// gradients and 0.5 otherwise; a singular m is undone by its translation
// only.
void MakeGradientFillMatrix(const Render::Matrix2D& m, UInt8 fillType, Render::Matrix2D* out);
// The complex fill of bitmap fill type (0x40-0x43) over bitmap id with
// MATRIX m into *style, the image looked up in the job's movie data (see
// ReadFillStyle). A missing image gives kMissingImageColor.
void SetBitmapFill(MovieLoadJob* job, UInt32 bitmapId, UInt8 fillType, const Render::Matrix2D& m,
                   Render::FillStyle* style, UInt8* shapeFlags);

// The image of an image resource (type code high byte 1), no reference;
// null for anything else.
Render::ImageBase* GetResourceImage(ResourceBase* resource);

// SWF shape records without styles or bounds (the base, and what glyph
// outlines use). A new object reads as the empty shape.
class SwfShapeData : public Render::ShapeDataBase {
 public:
  // An iteration position keeps the byte offset in 21 bits.
  static constexpr UInt32 kMaxRecordBytes = 0x200000;

  SwfShapeData() {}
  ~SwfShapeData() override;

  // ShapeDataBase. Style indices are 1-based into the whole style list;
  // with styles, an index past the counts reads as 0 (no style).
  UInt32 GetFillStyleCount() const override { return 0; }
  UInt32 GetLineStyleCount() const override { return 0; }
  void GetFillStyle(UInt32 index, Render::FillStyle* out) const override;
  void GetLineStyle(UInt32 index, Render::LineStyle* out) const override;
  UInt32 ReadPathInfo(Render::ShapePosInfo* pos, float* startXY, UInt32* styles) const override;
  UInt32 ReadEdge(Render::ShapePosInfo* pos, float* coords) const override;

  virtual void GetBounds(Render::RectF* rectOut) const { *rectOut = Render::RectF(); }
  virtual void SetBounds(const Render::RectF&) {}
  virtual void GetEdgeBounds(Render::RectF* rectOut) const { *rectOut = Render::RectF(); }
  virtual void SetEdgeBounds(const Render::RectF&) {}
  // Parses the rest of the job's current tag: length is the bytes left in
  // it after the character id. The records go to the movie data's tag-data
  // pages. Answers true on success; a corrupted shape (logged) stays
  // usable and empty.
  virtual bool Read(MovieLoadJob* job, SInt32 tagCode, UInt32 length, bool withStyles);
  // A copy in the heap that owns this object sharing the records, with one
  // reference; null when out of memory.
  virtual SwfShapeData* Clone() const;
  // Replaces the styles by copies of the records with their own copies of
  // every complex fill, in the heap that owns this object. false when out
  // of memory (no styles are then kept).
  virtual bool SetStyles(UInt32 fillCount, const Render::FillStyle* fills, UInt32 lineCount,
                         const Render::LineStyle* lines) {
    (void)fillCount, (void)fills, (void)lineCount, (void)lines;
    return true;
  }
  // Gives every style whose complex fill has a binding index the image
  // bound at that index in bindings, or kMissingImageColor without a fill.
  virtual void ResolveImages(ResourceBindTable* bindings) { (void)bindings; }

  UInt8 GetFlags() const { return mFlags; }
  const UInt8* GetRecords() const { return mpRecords; }
  UInt32 GetRecordSize() const { return mRecordSize; }
  // Points at records (kept by the caller, e.g. the tag-data pages) of
  // size bytes; a size of kMaxRecordBytes or more gives the empty shape.
  void SetRecords(const UInt8* records, UInt32 size, UInt8 flags);
  // The number of paths a walk gives.
  UInt32 GetPathCount() const;

 protected:
  // Collected by Read; the with-styles class keeps them.
  struct ParseStyles {
    ArrayLH<Render::FillStyle> Fills;
    ArrayLH<Render::LineStyle> Lines;
  };
  // Called by Read after a successful parse.
  virtual bool KeepStyles(ParseStyles*, const Render::RectF&, const Render::RectF&) { return true; }
  // Copies *from's records, flags and record size.
  void CopyRecordsFrom(const SwfShapeData& from) {
    mpRecords = from.mpRecords;
    mRecordSize = from.mRecordSize;
    mFlags = from.mFlags;
  }
  // The with-styles counts bound the indices of a walk.
  virtual UInt32 GetStyleLimit(bool line) const {
    (void)line;
    return 0xFFFFFFFFu;
  }

 private:
  bool ParseRecords(MovieLoadJob* job, SInt32 tagCode, UInt8* block, UInt32* sizeInOut, ParseStyles* styles);

  const UInt8* mpRecords = sEmptyShape;
  UInt32 mRecordSize = sizeof(sEmptyShape);
  UInt8 mFlags = 0;

  static const UInt8 sEmptyShape[2];
};

class SwfShapeDataNoStyles : public SwfShapeData {
 public:
  SwfShapeDataNoStyles() {}
  SwfShapeData* Clone() const override;
};

// Shape records with their style list and the shape and edge bounds.
class SwfShapeDataWithStyles : public SwfShapeData {
 public:
  SwfShapeDataWithStyles() {}
  ~SwfShapeDataWithStyles() override;

  UInt32 GetFillStyleCount() const override { return mFillCount; }
  UInt32 GetLineStyleCount() const override { return mLineCount; }
  void GetFillStyle(UInt32 index, Render::FillStyle* out) const override;
  void GetLineStyle(UInt32 index, Render::LineStyle* out) const override;

  void GetBounds(Render::RectF* rectOut) const override { *rectOut = mBounds; }
  void SetBounds(const Render::RectF& r) override { mBounds = r; }
  void GetEdgeBounds(Render::RectF* rectOut) const override { *rectOut = mEdgeBounds; }
  void SetEdgeBounds(const Render::RectF& r) override { mEdgeBounds = r; }
  SwfShapeData* Clone() const override;
  bool SetStyles(UInt32 fillCount, const Render::FillStyle* fills, UInt32 lineCount,
                 const Render::LineStyle* lines) override;
  void ResolveImages(ResourceBindTable* bindings) override;

  const Render::FillStyle* GetFillStyles() const { return mpFills; }
  const Render::LineStyle* GetLineStyles() const { return mpLines; }

 protected:
  bool KeepStyles(ParseStyles* styles, const Render::RectF& bounds, const Render::RectF& edgeBounds) override;
  UInt32 GetStyleLimit(bool line) const override { return line ? mLineCount : mFillCount; }

 private:
  void FreeStyles();

  // One block: the fill records, then the line records.
  void* mpStyleBlock = nullptr;
  Render::FillStyle* mpFills = nullptr;
  Render::LineStyle* mpLines = nullptr;
  UInt32 mFillCount = 0;
  UInt32 mLineCount = 0;
  Render::RectF mBounds;
  Render::RectF mEdgeBounds;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_SWFSHAPEDATA_H
