/*
 * Packs drawing records into growing byte storage, then freezes them into one heap block that can
 * be walked record by record. Each Builder Add call fills a zeroed struct on the stack and hands
 * it to Append; calls that name a face, image or font handle list the pointer first, so the stream
 * can't name an object that isn't listed. InitFromBuilder copies the records and the three pointer
 * lists into the block and takes one reference on each listed object, which ReleaseContents gives
 * back. Failure is sticky: a dropped record sets mFailed, and Create then returns null.
 */
#include "render/text/TextLayout.h"

#include "render/Image.h"

#include <cstddef>
#include <cstring>

namespace Ambrel {
namespace Render {

namespace {

constexpr AllocInfo kLayoutInfo = {74};

// Indexed by record code, so the entries follow the order of RecordCode: code 6, Underline, gives
// 20. A new code needs an entry here, because a missing one would be zero and a reader would stop
// moving forward.
constexpr UInt8 kRecordSizes[TextLayout::kRecordCodeCount] = {8, 8, 12, 12, 16, 24, 20, 24, 32, 16};

// The reader knows a record's size from its code alone; the structs must
// match that table.
static_assert(sizeof(TextLayout::GlyphRecord) == 8, "Glyph record size");
static_assert(offsetof(TextLayout::GlyphRecord, Advance) == 4, "Glyph advance offset");
static_assert(sizeof(TextLayout::ColorRecord) == 8, "Color record size");
static_assert(sizeof(TextLayout::BackgroundRecord) == 12, "Background record size");
static_assert(sizeof(TextLayout::PositionRecord) == 12, "Position record size");
static_assert(sizeof(TextLayout::FontRecord) == 16, "Font record size (pointer-sized face)");
static_assert(offsetof(TextLayout::FontRecord, pFace) == 8, "Font face offset");
static_assert(sizeof(TextLayout::RectRecord) == 24, "Highlight and Cursor record size");
static_assert(sizeof(TextLayout::UnderlineRecord) == 20, "Underline record size");
static_assert(offsetof(TextLayout::UnderlineRecord, Color) == 16, "Underline colour offset");
static_assert(sizeof(TextLayout::ImageRecord) == 32, "Image record size (pointer-sized image)");
static_assert(offsetof(TextLayout::ImageRecord, pImage) == 8, "Image pointer offset");
static_assert(offsetof(TextLayout::ImageRecord, Advance) == 28, "Image advance offset");
static_assert(sizeof(TextLayout::FontHandleRefRecord) == 16, "FontHandleRef record size (pointer-sized handle)");
static_assert(offsetof(TextLayout::FontHandleRefRecord, pHandle) == 8, "FontHandleRef handle offset");
static_assert(sizeof(TextLayout::Record) == TextLayout::kMaxRecordSize, "largest record");
static_assert(sizeof(GlyphRasterKey) == 24 && offsetof(GlyphRasterKey, GlyphIndex) == 8,
              "raster key: pointer-sized font handle, then six 16-bit fields");
// Two 24-byte keys put ShadowColor at 48, the offsets follow at 52 and 56, and the end at 60
// rounds up to 64 because the keys have pointer alignment.
static_assert(offsetof(TextFilterParams, ShadowKey) == 24 && offsetof(TextFilterParams, ShadowColor) == 48 &&
                  offsetof(TextFilterParams, ShadowOffsetY) == 56 && sizeof(TextFilterParams) == 64,
              "filter params: two key templates, shadow colour and offset");

constexpr UInt32 kPointerAlign = alignof(void*);

// align must be a power of two, since the mask clears its low bits: 20 aligned to 8 is 27 with the
// low three bits cleared, 24. A multiple of align stays as it is.
UInt32 AlignUp(UInt32 n, UInt32 align) { return (n + align - 1) & ~(align - 1); }

}  // namespace

UInt32 TextLayout::GetRecordSize(UInt8 code) {
  AMB_ASSERT(code < kRecordCodeCount);
  return kRecordSizes[code];
}

// TextLayout::Builder

template <typename T>
TextLayout::Builder::PointerList<T>::~PointerList() {
  // mInline is part of the object and must not reach Memory::Free.
  if (mpData != mInline) Memory::Free(mpData);
}

template <typename T>
bool TextLayout::Builder::PointerList<T>::Add(T* p, Heap* heap) {
  // The linear search keeps the list distinct, so InitFromBuilder takes one reference per object.
  // It runs before the capacity check, so naming a listed pointer again succeeds even when the
  // list is full.
  for (UInt32 i = 0; i < mCount; ++i) {
    if (mpData[i] == p) return true;
  }
  if (mCount == mCapacity) {
    UInt32 capacity = mCapacity * 2;
    T** data;
    // The inline array is a member, not a heap block, so the first growth has to allocate and
    // copy; Realloc is for blocks that came from the heap. The 33rd distinct pointer moves 32
    // entries to a block of 64.
    if (mpData == mInline) {
      data = static_cast<T**>(heap->Alloc(sizeof(T*) * capacity, &kLayoutInfo));
      if (data) memcpy(data, mInline, sizeof(T*) * mCount);
    } else {
      data = static_cast<T**>(heap->Realloc(mpData, sizeof(T*) * capacity));
    }
    if (!data) return false;
    mpData = data;
    mCapacity = capacity;
  }
  mpData[mCount++] = p;
  return true;
}

TextLayout::Builder::Builder(Heap* heap)
    : mpHeap(heap ? heap : Memory::HeapOrGlobal(this)), mpRecords(mInlineRecords) {}

TextLayout::Builder::~Builder() {
  if (mpRecords != mInlineRecords) Memory::Free(mpRecords);
}

void TextLayout::Builder::Append(const void* record, UInt32 size) {
  AMB_ASSERT(size % 4 == 0 && size <= kMaxRecordSize);
  UInt32 end = mRecordLength + size;
  if (end > mRecordCapacity) {
    // With 1020 bytes in use, a 12-byte record would end at 1032, past the inline 1024, so the
    // capacity doubles once to 2048.
    UInt32 capacity = mRecordCapacity;
    while (capacity < end) capacity *= 2;
    UInt8* data;
    if (mpRecords == mInlineRecords) {
      data = static_cast<UInt8*>(mpHeap->Alloc(capacity, &kLayoutInfo));
      if (data) memcpy(data, mInlineRecords, mRecordLength);
    } else {
      data = static_cast<UInt8*>(mpHeap->Realloc(mpRecords, capacity));
    }
    if (!data) {
      // mRecordLength hasn't moved, so the stream still ends on a whole record and later records
      // may still be appended. The flag makes the finished layout fail all the same.
      mFailed = true;
      return;
    }
    mpRecords = data;
    mRecordCapacity = capacity;
  }
  memcpy(mpRecords + mRecordLength, record, size);
  mRecordLength = end;
}

void TextLayout::Builder::AddGlyph(UInt16 glyphIndex, float advance, bool invisible, bool bold, bool italic) {
  GlyphRecord r = {};
  r.Code = kRecord_Glyph;
  r.Flags = UInt8((invisible ? kGlyph_Invisible : 0) | (bold ? kGlyph_Bold : 0) | (italic ? kGlyph_Italic : 0));
  r.GlyphIndex = glyphIndex;
  r.Advance = advance;
  Append(&r, sizeof(r));
}

void TextLayout::Builder::AddColor(UInt32 color) {
  // Zeroing the struct first also clears its filler bytes, so equal calls write equal bytes to the
  // stream.
  ColorRecord r = {};
  r.Code = kRecord_Color;
  r.Color = color;
  Append(&r, sizeof(r));
}

void TextLayout::Builder::AddBackground(UInt32 backgroundColor, UInt32 borderColor) {
  BackgroundRecord r = {};
  r.Code = kRecord_Background;
  r.BackgroundColor = backgroundColor;
  r.BorderColor = borderColor;
  Append(&r, sizeof(r));
}

void TextLayout::Builder::AddPosition(float x, float y) {
  PositionRecord r = {};
  r.Code = kRecord_Position;
  r.X = x;
  r.Y = y;
  Append(&r, sizeof(r));
}

void TextLayout::Builder::AddFont(RefCounted* face, float sizeTwips) {
  // A record may only name what the list holds: the layout's references
  // come from the list.
  if (face && !mFonts.Add(face, mpHeap)) {
    mFailed = true;
    return;
  }
  // A null face is recorded but not listed: the reader then has no current face, and the glyphs
  // that follow only move the pen.
  FontRecord r = {};
  r.Code = kRecord_Font;
  r.SizeTwips = sizeTwips;
  r.pFace = face;
  Append(&r, sizeof(r));
}

void TextLayout::Builder::AddRect(UInt8 code, const RectF& rect, UInt32 color) {
  RectRecord r = {};
  r.Code = code;
  r.Color = color;
  r.X1 = rect.x1;
  r.Y1 = rect.y1;
  r.X2 = rect.x2;
  r.Y2 = rect.y2;
  Append(&r, sizeof(r));
}

void TextLayout::Builder::AddHighlight(const RectF& rect, UInt32 color) { AddRect(kRecord_Highlight, rect, color); }

void TextLayout::Builder::AddCursor(const RectF& rect, UInt32 color) { AddRect(kRecord_Cursor, rect, color); }

void TextLayout::Builder::AddUnderline(float x, float y, float length, UInt16 style, UInt32 color) {
  UnderlineRecord r = {};
  r.Code = kRecord_Underline;
  r.Style = style;
  r.X = x;
  r.Y = y;
  r.Length = length;
  r.Color = color;
  Append(&r, sizeof(r));
}

void TextLayout::Builder::AddImage(ImageBase* image, float xScale, float yScale, float baselineOffset,
                                   float advance) {
  // Listing comes first, so a failure here leaves no record behind that names an uncounted image.
  if (image && !mImages.Add(image, mpHeap)) {
    mFailed = true;
    return;
  }
  ImageRecord r = {};
  r.Code = kRecord_Image;
  r.pImage = image;
  r.XScale = xScale;
  r.YScale = yScale;
  r.BaselineOffset = baselineOffset;
  r.Advance = advance;
  Append(&r, sizeof(r));
}

void TextLayout::Builder::AddFontHandle(RefCounted* handle) {
  if (handle && !mFontHandles.Add(handle, mpHeap)) {
    mFailed = true;
    return;
  }
  FontHandleRefRecord r = {};
  r.Code = kRecord_FontHandleRef;
  r.pHandle = handle;
  Append(&r, sizeof(r));
}

// TextLayout

TextLayout::~TextLayout() { ReleaseContents(); }

TextLayout* TextLayout::Create(Heap* heap, const Builder& builder) {
  TextLayout* layout = new (heap, &kLayoutInfo) TextLayout();
  if (!layout) return nullptr;
  if (!layout->InitFromBuilder(builder)) {
    // This drops the only reference, so the destructor runs and gives back whatever
    // InitFromBuilder had already taken.
    layout->Release();
    return nullptr;
  }
  return layout;
}

bool TextLayout::InitFromBuilder(const Builder& builder) {
  AMB_ASSERT(!mpBlock);
  mParams = builder.mParams;
  mBounds = builder.mBounds;
  mClip = builder.mClip;

  const Builder::PointerList<RefCounted>& fonts = builder.GetFonts();
  const Builder::PointerList<ImageBase>& images = builder.GetImages();
  const Builder::PointerList<RefCounted>& handles = builder.GetFontHandles();
  UInt32 recordLength = builder.GetRecordLength();
  UInt32 arraysOffset = AlignUp(recordLength, kPointerAlign);
  UInt32 size = arraysOffset + UInt32(sizeof(void*)) * (fonts.GetCount() + images.GetCount() + handles.GetCount());
  // An empty builder needs no block: the pointers stay null and the counts zero, which is a valid
  // layout unless records were dropped.
  if (size == 0) return !builder.HasFailed();

  // A quarter is added on top. For 20 record bytes and one face, the array starts at 24, size is
  // 32 and capacity is 40.
  UInt32 capacity = AlignUp(size + size / 4, kPointerAlign);
  UInt8* block = static_cast<UInt8*>(Memory::AllocInHeapOf(this, capacity, &kLayoutInfo));
  if (!block) return false;
  mpBlock = block;
  mBlockSize = size;
  mBlockCapacity = capacity;
  mRecordLength = recordLength;
  memcpy(block, builder.GetRecordData(), recordLength);
  if (arraysOffset > recordLength) memset(block + recordLength, 0, arraysOffset - recordLength);

  UInt8* next = block + arraysOffset;
  mFaceCount = fonts.GetCount();
  if (mFaceCount) {
    mpFaces = reinterpret_cast<RefCounted**>(next);
    memcpy(mpFaces, fonts.GetData(), sizeof(void*) * mFaceCount);
    next += sizeof(void*) * mFaceCount;
  }
  mImageCount = images.GetCount();
  if (mImageCount) {
    mpImages = reinterpret_cast<ImageBase**>(next);
    memcpy(mpImages, images.GetData(), sizeof(void*) * mImageCount);
    next += sizeof(void*) * mImageCount;
  }
  mFontHandleCount = handles.GetCount();
  if (mFontHandleCount) {
    mpFontHandles = reinterpret_cast<RefCounted**>(next);
    memcpy(mpFontHandles, handles.GetData(), sizeof(void*) * mFontHandleCount);
  }

  // References are taken after the last step that can fail early, so the counts match exactly what
  // ReleaseContents will release.
  for (UInt32 i = 0; i < mFaceCount; ++i) mpFaces[i]->AddRef();
  for (UInt32 i = 0; i < mImageCount; ++i) mpImages[i]->AddRef();
  for (UInt32 i = 0; i < mFontHandleCount; ++i) mpFontHandles[i]->AddRef();
  return !builder.HasFailed();
}

void TextLayout::ReleaseContents() {
  // The three arrays live inside mpBlock, so the references have to go before the block is freed.
  for (UInt32 i = 0; i < mFaceCount; ++i) mpFaces[i]->Release();
  for (UInt32 i = 0; i < mImageCount; ++i) mpImages[i]->Release();
  for (UInt32 i = 0; i < mFontHandleCount; ++i) mpFontHandles[i]->Release();
  Memory::Free(mpBlock);
  mpBlock = nullptr;
  mBlockSize = mBlockCapacity = mRecordLength = 0;
  mpFaces = nullptr;
  mpImages = nullptr;
  mpFontHandles = nullptr;
  mFaceCount = mImageCount = mFontHandleCount = 0;
}

UInt32 TextLayout::ReadRecord(UInt32 position, Record* out) const {
  if (position >= mRecordLength) return 0;
  // The first byte of each record is its code, so position must be 0 or a value returned by an
  // earlier call; other offsets would read field data as a code.
  UInt32 size = GetRecordSize(mpBlock[position]);
  AMB_ASSERT(position + size <= mRecordLength);
  // Records are only 4-byte aligned in the stream, so a pointer field may sit off its natural
  // alignment. Copying into the union lets the caller read it as a normal member.
  memcpy(out, mpBlock + position, size);
  return position + size;
}

}  // namespace Render
}  // namespace Ambrel
