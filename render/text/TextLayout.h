// The drawable form of one text object: a flat stream of small fixed-size
// records (glyphs, colour and font changes, pen positions, underlines,
// highlight and caret rectangles, inline images, background and border),
// the bounds and clip rectangles and the glyph filter parameters.
//
// A producer on the movie thread fills a Builder on its stack; a TextLayout
// is made from it once and never changed, so the render thread reads it
// without a lock. The layout holds one reference on every face, image and
// font handle its records name (each once however often it is named); the
// builder holds none, its producer keeps them alive until the layout exists.
// Faces and font handles are seen here only as counted objects.
#ifndef AMBREL_RENDER_TEXT_TEXTLAYOUT_H
#define AMBREL_RENDER_TEXT_TEXTLAYOUT_H

#include "kernel/RefCount.h"
#include "render/Geometry.h"
#include "render/text/GlyphRasterKey.h"

namespace Ambrel {
namespace Render {

class ImageBase;

// How the glyphs of a layout are rasterized. Both key templates leave the
// font, glyph and size zero; the mesh provider fills them per glyph.
struct TextFilterParams {
  GlyphRasterKey GlyphKey;
  GlyphRasterKey ShadowKey;  // the drop-shadow raster of the glyphs
  UInt32 ShadowColor = 0;    // ARGB
  float ShadowOffsetX = 0;   // twips
  float ShadowOffsetY = 0;   // twips

  TextFilterParams() {
    GlyphKey.Strength = 16;
    ShadowKey.Strength = 16;
  }
};

// Record stream (geometry in twips in the text object's own space, multi-byte
// fields native order, pointers at offset 8):
//
//   code  record         size  fields after the code byte
//   0     Glyph            8   flags, u16 glyph (0xFFFF none), f32 advance
//   1     Color            8   u32 ARGB of the glyphs that follow
//   2     Background      12   u32 background ARGB, u32 border ARGB
//   3     Position        12   f32 pen x, f32 pen y (baseline)
//   4     Font            16   f32 size (20 per pixel of em), face
//   5     Highlight       24   u32 ARGB, f32 x1 y1 x2 y2
//   6     Underline       20   u16 style, f32 x y length, u32 ARGB
//   7     Cursor          24   as Highlight: the caret rectangle
//   8     Image           32   image, f32 x scale, y scale, baseline, advance
//   9     FontHandleRef   16   font handle: keeps it alive, draws nothing
//
// Every size is a multiple of 4; the code alone gives the size.
class TextLayout : public RefCounted {
 public:
  enum RecordCode : UInt8 {
    kRecord_Glyph = 0,
    kRecord_Color = 1,
    kRecord_Background = 2,
    kRecord_Position = 3,
    kRecord_Font = 4,
    kRecord_Highlight = 5,
    kRecord_Underline = 6,
    kRecord_Cursor = 7,
    kRecord_Image = 8,
    kRecord_FontHandleRef = 9,
    kRecordCodeCount = 10,
  };

  // Glyph record flags. Bold and italic are the current font handle's
  // faux style, to be synthesized.
  enum GlyphFlags : UInt8 {
    kGlyph_Invisible = 0x1,  // advance only, nothing drawn
    kGlyph_Bold = 0x2,
    kGlyph_Italic = 0x4,
  };

  struct GlyphRecord {
    UInt8 Code;
    UInt8 Flags;  // kGlyph_* bits
    UInt16 GlyphIndex;
    float Advance;  // negative for a right-to-left advance
  };
  struct ColorRecord {
    UInt8 Code;
    UInt8 Zero[3];
    UInt32 Color;
  };
  struct BackgroundRecord {
    UInt8 Code;
    UInt8 Zero[3];
    UInt32 BackgroundColor;
    UInt32 BorderColor;
  };
  struct PositionRecord {
    UInt8 Code;
    UInt8 Zero[3];
    float X;
    float Y;
  };
  struct FontRecord {
    UInt8 Code;
    UInt8 Zero[3];
    float SizeTwips;
    RefCounted* pFace;
  };
  // Highlight and Cursor.
  struct RectRecord {
    UInt8 Code;
    UInt8 Zero[3];
    UInt32 Color;
    float X1, Y1, X2, Y2;
  };
  struct UnderlineRecord {
    UInt8 Code;
    UInt8 Zero;
    UInt16 Style;  // 0 solid; 1 to 5 the highlight underline styles 2 to 6
    float X;
    float Y;
    float Length;
    UInt32 Color;
  };
  struct ImageRecord {
    UInt8 Code;
    UInt8 Zero[7];
    ImageBase* pImage;
    float XScale;
    float YScale;
    float BaselineOffset;  // image units: the top edge is at pen y - YScale * this
    float Advance;
  };
  struct FontHandleRefRecord {
    UInt8 Code;
    UInt8 Zero;
    UInt16 Reserved;
    UInt8 Pad[4];
    RefCounted* pHandle;
  };

  static constexpr UInt32 kMaxRecordSize = 32;

  // Any record; Code is valid for every member.
  union Record {
    UInt8 Code;
    GlyphRecord Glyph;
    ColorRecord Color;
    BackgroundRecord Background;
    PositionRecord Position;
    FontRecord Font;
    RectRecord Highlight;
    UnderlineRecord Underline;
    RectRecord Cursor;
    ImageRecord Image;
    FontHandleRefRecord FontHandleRef;
    UInt8 Bytes[kMaxRecordSize];
  };

  // Bytes of the record with this code (code < kRecordCodeCount).
  static UInt32 GetRecordSize(UInt8 code);

  // Collects the records of one layout. Small texts need no heap: 1024
  // record bytes and 32 distinct faces, images and font handles fit inline.
  // Past that the stream doubles from 2048 bytes and each pointer list from
  // 64 entries in the growth heap. An allocation failure drops the record
  // that needed it (the stream stays whole) and sets HasFailed. One thread.
  class Builder {
   public:
    static constexpr UInt32 kInlineRecordBytes = 1024;
    static constexpr UInt32 kInlineEntries = 32;

    // heap: where growth goes; null: the heap that owns the builder (the
    // global heap for a builder on the stack).
    explicit Builder(Heap* heap = nullptr);
    ~Builder();

    void AddGlyph(UInt16 glyphIndex, float advance, bool invisible, bool bold, bool italic);
    void AddColor(UInt32 color);
    void AddBackground(UInt32 backgroundColor, UInt32 borderColor);
    void AddPosition(float x, float y);
    // Lists face unless it is listed already.
    void AddFont(RefCounted* face, float sizeTwips);
    void AddHighlight(const RectF& rect, UInt32 color);
    void AddCursor(const RectF& rect, UInt32 color);
    void AddUnderline(float x, float y, float length, UInt16 style, UInt32 color);
    // Lists image unless it is listed already.
    void AddImage(ImageBase* image, float xScale, float yScale, float baselineOffset, float advance);
    // Lists handle unless it is listed already.
    void AddFontHandle(RefCounted* handle);

    UInt32 GetRecordLength() const { return mRecordLength; }
    UInt32 GetRecordCapacity() const { return mRecordCapacity; }
    const UInt8* GetRecordData() const { return mpRecords; }
    bool IsRecordStreamInline() const { return mpRecords == mInlineRecords; }
    bool HasFailed() const { return mFailed; }

    // A list of distinct pointers, in the order first named.
    template <typename T>
    class PointerList {
     public:
      PointerList() : mpData(mInline) {}
      ~PointerList();
      UInt32 GetCount() const { return mCount; }
      UInt32 GetCapacity() const { return mCapacity; }
      T* const* GetData() const { return mpData; }
      bool IsInline() const { return mpData == mInline; }
      // false only when the list had to grow and could not.
      bool Add(T* p, Heap* heap);

     private:
      UInt32 mCount = 0;
      UInt32 mCapacity = kInlineEntries;
      T* mInline[kInlineEntries];
      T** mpData;  // mInline until the first growth
    };

    const PointerList<RefCounted>& GetFonts() const { return mFonts; }
    const PointerList<ImageBase>& GetImages() const { return mImages; }
    const PointerList<RefCounted>& GetFontHandles() const { return mFontHandles; }

    TextFilterParams mParams;
    RectF mBounds;  // set by the caller after generation
    RectF mClip;    // empty: nothing is clipped

   private:
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    void Append(const void* record, UInt32 size);
    void AddRect(UInt8 code, const RectF& rect, UInt32 color);

    Heap* mpHeap;
    bool mFailed = false;
    UInt32 mRecordLength = 0;  // always a multiple of 4
    UInt32 mRecordCapacity = kInlineRecordBytes;
    UInt8* mpRecords;  // mInlineRecords until the stream passes 1024 bytes
    alignas(8) UInt8 mInlineRecords[kInlineRecordBytes];
    PointerList<RefCounted> mFonts;
    PointerList<ImageBase> mImages;
    PointerList<RefCounted> mFontHandles;
  };

  TextLayout() {}
  ~TextLayout() override;

  // Copies the builder into one block (records, then the faces, images and
  // font handles) and takes a reference on each of those. false: the block
  // could not be allocated (the layout stays empty) or the builder had
  // dropped records.
  bool InitFromBuilder(const Builder& builder);
  // A layout with one reference in heap, made from builder, or null.
  static TextLayout* Create(Heap* heap, const Builder& builder);

  // Copies the record at byte position into *out and returns the position
  // of the next one; 0 once position is at or past the end. A reader starts
  // at 0 and stops when 0 comes back.
  UInt32 ReadRecord(UInt32 position, Record* out) const;

  const TextFilterParams& GetParams() const { return mParams; }
  const RectF& GetBounds() const { return mBounds; }
  // Nothing is clipped when the clip is empty (all zero included).
  const RectF& GetClip() const { return mClip; }
  bool HasClip() const { return !mClip.IsEmpty(); }
  UInt32 GetRecordLength() const { return mRecordLength; }
  const UInt8* GetRecordData() const { return mpBlock; }
  UInt32 GetBlockSize() const { return mBlockSize; }
  RefCounted* const* GetFaces() const { return mpFaces; }
  UInt32 GetFaceCount() const { return mFaceCount; }
  ImageBase* const* GetImages() const { return mpImages; }
  UInt32 GetImageCount() const { return mImageCount; }
  RefCounted* const* GetFontHandles() const { return mpFontHandles; }
  UInt32 GetFontHandleCount() const { return mFontHandleCount; }

 private:
  void ReleaseContents();

  TextFilterParams mParams;
  RectF mBounds;
  RectF mClip;
  // One block: records [0, mRecordLength), padded to pointer alignment,
  // then faces, images and font handles.
  UInt8* mpBlock = nullptr;
  UInt32 mBlockSize = 0;
  UInt32 mBlockCapacity = 0;
  UInt32 mRecordLength = 0;
  RefCounted** mpFaces = nullptr;  // counted, each once
  UInt32 mFaceCount = 0;
  ImageBase** mpImages = nullptr;  // counted, each once
  UInt32 mImageCount = 0;
  RefCounted** mpFontHandles = nullptr;  // counted, each once
  UInt32 mFontHandleCount = 0;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TEXT_TEXTLAYOUT_H
