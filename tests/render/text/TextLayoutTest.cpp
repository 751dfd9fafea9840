/*
 * Checks how a text layout is recorded, stored and released. Tests add records to a
 * TextLayout::Builder, turn it into a layout with InitFromBuilder or Create, and walk the stream
 * back with ReadRecord. Reference counts on faces, font handles and images show who holds them,
 * while a private heap per test shows which blocks exist and lets a chosen allocation fail.
 * Objects using such a heap must be gone before its block count is checked and the heap released,
 * hence the inner scopes.
 */
#include "render/text/TextLayout.h"

#include "kernel/Heap.h"
#include "render/Image.h"
#include "render/ImageFormat.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

// Stands for a font face or a font handle: the layout sees only the count.
class Counted : public RefCounted {};

// Adopt takes over the count the new object starts with, so an object held only by its Ptr reads
// 1, the baseline for the reference checks below.
Ptr<Counted> MakeCounted() { return Ptr<Counted>::Adopt(new Counted()); }

// The result can be null, so callers assert it before use.
Ptr<RawImage> MakeImage() {
  return Ptr<RawImage>::Adopt(RawImage::Create(ImageFormat::R8G8B8A8, 1, SizeU(2, 2), 0));
}

// ReadRecord returns the position after the record it read, or 0 when there is none. Position 0
// therefore starts the walk and also ends it, which is unambiguous because a record that was read
// always moves the position forward.
std::vector<TextLayout::Record> ReadAll(const TextLayout& layout) {
  std::vector<TextLayout::Record> records;
  TextLayout::Record r;
  for (UInt32 pos = layout.ReadRecord(0, &r); pos != 0; pos = layout.ReadRecord(pos, &r)) {
    records.push_back(r);
    // Stops a stream that never reports its end from hanging the test; the count checks in the
    // callers then fail.
    if (records.size() > 100000) break;
  }
  return records;
}

// A heap of its own makes GetBlockCount and SetFailAfter see only what one test allocates. The
// caller releases it.
Heap* MakeHeap(const char* name) {
  HeapDesc desc;
  return Memory::GetGlobalHeap()->CreateHeap(name, desc);
}

TEST(TextLayout, EmptyBuilderGivesEmptyLayoutThatClipsNothing) {
  TextLayout::Builder builder;
  EXPECT_EQ(builder.mParams.GlyphKey.Strength, 16);
  EXPECT_EQ(builder.mParams.ShadowKey.Strength, 16);
  EXPECT_EQ(builder.mParams.GlyphKey.Flags, 0);
  EXPECT_EQ(builder.mParams.ShadowColor, 0u);

  TextLayout layout;
  // An empty builder is valid input: the layout initialises, but allocates no block, so its data
  // and array pointers are null.
  ASSERT_TRUE(layout.InitFromBuilder(builder));
  TextLayout::Record r;
  EXPECT_EQ(layout.ReadRecord(0, &r), 0u);
  EXPECT_EQ(layout.GetRecordLength(), 0u);
  EXPECT_EQ(layout.GetRecordData(), nullptr);
  EXPECT_EQ(layout.GetBlockSize(), 0u);
  EXPECT_EQ(layout.GetFaces(), nullptr);
  EXPECT_EQ(layout.GetImages(), nullptr);
  EXPECT_EQ(layout.GetFontHandles(), nullptr);
  EXPECT_FALSE(layout.HasClip());
}

TEST(TextLayout, ClipIsValidOnlyWhenNotEmpty) {
  struct Case {
    RectF clip;
    bool clips;
  } cases[] = {
      {RectF(0, 0, 0, 0), false},     {RectF(10, 10, 10, 50), false}, {RectF(10, 50, 40, 20), false},
      {RectF(-40, -40, 20, 1), true}, {RectF(0, 0, 200, 100), true},
  };
  for (const Case& c : cases) {
    TextLayout::Builder builder;
    builder.mClip = c.clip;
    TextLayout layout;
    ASSERT_TRUE(layout.InitFromBuilder(builder));
    EXPECT_EQ(layout.HasClip(), c.clips) << c.clip.x1 << "," << c.clip.y1 << "," << c.clip.x2 << "," << c.clip.y2;
    // The rectangle is stored as given even when it clips nothing, so callers must ask HasClip and
    // not judge by GetClip.
    EXPECT_EQ(layout.GetClip(), c.clip);
  }
}

TEST(TextLayout, EveryRecordReadsBackWithItsFieldsAndSize) {
  Ptr<Counted> face = MakeCounted();
  Ptr<Counted> handle = MakeCounted();
  Ptr<RawImage> image = MakeImage();
  ASSERT_TRUE(image);

  TextLayout::Builder builder;
  builder.mBounds = RectF(-10, -20, 300, 400);
  builder.mParams.GlyphKey.Flags = kGlyphKey_Hinted | kGlyphKey_FakeBold;
  builder.mParams.ShadowColor = 0x80112233;
  builder.mParams.ShadowOffsetX = 40;
  builder.AddBackground(0xFFFFFFFF, 0xFF000000);
  builder.AddPosition(40.5f, 300.25f);
  builder.AddColor(0xFF102030);
  builder.AddFont(face.Get(), 240);
  builder.AddFontHandle(handle.Get());
  builder.AddUnderline(40, 320, 400, 3, 0xFF00FF00);
  builder.AddHighlight(RectF(1, 2, 3, 4), 0xFF0000FF);
  // The three flags are invisible, bold and italic, in that order. This glyph reads back as bold
  // only, the next one as invisible and italic.
  builder.AddGlyph(0x1234, -200.5f, false, true, false);
  builder.AddGlyph(0xFFFF, 60, true, false, true);
  builder.AddImage(image.Get(), 0.5f, 2, 30, 600);
  builder.AddCursor(RectF(5, 6, 7, 8), 0xFF000000);

  TextLayout layout;
  ASSERT_TRUE(layout.InitFromBuilder(builder));
  EXPECT_EQ(layout.GetBounds(), RectF(-10, -20, 300, 400));
  EXPECT_EQ(layout.GetParams().GlyphKey.Flags, kGlyphKey_Hinted | kGlyphKey_FakeBold);
  EXPECT_EQ(layout.GetParams().ShadowColor, 0x80112233u);
  EXPECT_EQ(layout.GetParams().ShadowOffsetX, 40);
  // Only some parameters were set above; this one shows that the builder's defaults are carried
  // into the layout as well.
  EXPECT_EQ(layout.GetParams().ShadowKey.Strength, 16);

  // Positions advance by the size table alone.
  const UInt32 sizes[] = {12, 12, 8, 16, 16, 20, 24, 8, 8, 32, 24};
  UInt32 expectedLength = 0;
  for (UInt32 s : sizes) expectedLength += s;
  // The eleven sizes add up to 180 bytes.
  EXPECT_EQ(layout.GetRecordLength(), expectedLength);
  TextLayout::Record r;
  UInt32 pos = 0;
  for (UInt32 s : sizes) {
    UInt32 next = layout.ReadRecord(pos, &r);
    ASSERT_EQ(next, pos + s) << "record at " << pos;
    // ReadRecord's step and the size table must agree for each record, otherwise a reader that
    // skips records by size would land in the middle of one.
    EXPECT_EQ(TextLayout::GetRecordSize(r.Code), s);
    pos = next;
  }
  // Reading exactly at the end of the stream is allowed and gives 0, which is what ends ReadAll.
  EXPECT_EQ(layout.ReadRecord(pos, &r), 0u);

  std::vector<TextLayout::Record> records = ReadAll(layout);
  ASSERT_EQ(records.size(), 11u);
  EXPECT_EQ(records[0].Code, TextLayout::kRecord_Background);
  EXPECT_EQ(records[0].Background.BackgroundColor, 0xFFFFFFFFu);
  EXPECT_EQ(records[0].Background.BorderColor, 0xFF000000u);
  EXPECT_EQ(records[1].Code, TextLayout::kRecord_Position);
  EXPECT_EQ(records[1].Position.X, 40.5f);
  EXPECT_EQ(records[1].Position.Y, 300.25f);
  EXPECT_EQ(records[2].Code, TextLayout::kRecord_Color);
  EXPECT_EQ(records[2].Color.Color, 0xFF102030u);
  EXPECT_EQ(records[3].Code, TextLayout::kRecord_Font);
  EXPECT_EQ(records[3].Font.SizeTwips, 240);
  EXPECT_EQ(records[3].Font.pFace, face.Get());
  EXPECT_EQ(records[4].Code, TextLayout::kRecord_FontHandleRef);
  EXPECT_EQ(records[4].FontHandleRef.pHandle, handle.Get());
  EXPECT_EQ(records[5].Code, TextLayout::kRecord_Underline);
  EXPECT_EQ(records[5].Underline.Style, 3);
  EXPECT_EQ(records[5].Underline.X, 40);
  EXPECT_EQ(records[5].Underline.Y, 320);
  EXPECT_EQ(records[5].Underline.Length, 400);
  EXPECT_EQ(records[5].Underline.Color, 0xFF00FF00u);
  EXPECT_EQ(records[6].Code, TextLayout::kRecord_Highlight);
  EXPECT_EQ(records[6].Highlight.Color, 0xFF0000FFu);
  EXPECT_EQ(records[6].Highlight.X1, 1);
  EXPECT_EQ(records[6].Highlight.Y2, 4);
  EXPECT_EQ(records[7].Code, TextLayout::kRecord_Glyph);
  EXPECT_EQ(records[7].Glyph.GlyphIndex, 0x1234);
  EXPECT_EQ(records[7].Glyph.Advance, -200.5f);
  EXPECT_EQ(records[7].Glyph.Flags, TextLayout::kGlyph_Bold);
  EXPECT_EQ(records[8].Glyph.GlyphIndex, 0xFFFF);
  EXPECT_EQ(records[8].Glyph.Flags, TextLayout::kGlyph_Invisible | TextLayout::kGlyph_Italic);
  EXPECT_EQ(records[9].Code, TextLayout::kRecord_Image);
  EXPECT_EQ(records[9].Image.pImage, image.Get());
  EXPECT_EQ(records[9].Image.XScale, 0.5f);
  EXPECT_EQ(records[9].Image.YScale, 2);
  EXPECT_EQ(records[9].Image.BaselineOffset, 30);
  EXPECT_EQ(records[9].Image.Advance, 600);
  EXPECT_EQ(records[10].Code, TextLayout::kRecord_Cursor);
  EXPECT_EQ(records[10].Cursor.X1, 5);
  EXPECT_EQ(records[10].Cursor.Y2, 8);
}

// 127 glyphs fill 1016 bytes; the record that follows decides whether the
// stream stays in the inline page.
TEST(TextLayout, StreamLeavesTheInlinePageAtThe1025thByteIntact) {
  struct Case {
    const char* name;
    bool addPosition;  // 12 bytes, crossing 1024; else one 8-byte glyph
    UInt32 length;
    bool isInline;
    UInt32 capacity;
  } cases[] = {
      {"exactly 1024 bytes", false, 1024, true, 1024},
      {"record crossing byte 1024", true, 1028, false, 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Heap* heap = MakeHeap("TextLayoutStream");
    {
      // Builder and layout live in an inner scope, so that their destructors have run when the
      // block count is compared with 0 below.
      TextLayout::Builder builder(heap);
      for (UInt16 i = 0; i < 127; ++i) builder.AddGlyph(i, float(i), false, false, false);
      if (c.addPosition) {
        builder.AddPosition(123.5f, -7.25f);
      } else {
        builder.AddGlyph(127, 127, false, false, false);
      }
      // 1016 + 8 = 1024 bytes just fill the inline page, while 1016 + 12 = 1028 do not fit and
      // double the capacity to 2048.
      EXPECT_EQ(builder.GetRecordLength(), c.length);
      EXPECT_EQ(builder.IsRecordStreamInline(), c.isInline);
      EXPECT_EQ(builder.GetRecordCapacity(), c.capacity);
      // The inline page belongs to the builder and costs no heap block; once outgrown, the stream
      // is a single block.
      EXPECT_EQ(heap->GetBlockCount(), c.isInline ? 0u : 1u);

      TextLayout layout;
      ASSERT_TRUE(layout.InitFromBuilder(builder));
      std::vector<TextLayout::Record> records = ReadAll(layout);
      ASSERT_EQ(records.size(), 128u);
      // The first 127 records were written to the inline page, so in the second case these checks
      // prove that they were copied when the stream moved.
      for (UInt16 i = 0; i < 127; ++i) {
        ASSERT_EQ(records[i].Code, TextLayout::kRecord_Glyph);
        ASSERT_EQ(records[i].Glyph.GlyphIndex, i);
        ASSERT_EQ(records[i].Glyph.Advance, float(i));
      }
      if (c.addPosition) {
        EXPECT_EQ(records[127].Code, TextLayout::kRecord_Position);
        EXPECT_EQ(records[127].Position.X, 123.5f);
        EXPECT_EQ(records[127].Position.Y, -7.25f);
      } else {
        EXPECT_EQ(records[127].Glyph.GlyphIndex, 127);
      }
    }
    EXPECT_EQ(heap->GetBlockCount(), 0u);
    heap->Release();
  }
}

TEST(TextLayout, StreamKeepsDoublingPastTheFirstHeapBuffer) {
  TextLayout::Builder builder;
  const UInt32 kGlyphs = 1000;  // 8000 bytes: 2048, 4096, 8192
  // Multiples of 0.5 in this range are exact in a float, so the advances can be compared for
  // equality further down.
  for (UInt32 i = 0; i < kGlyphs; ++i) builder.AddGlyph(UInt16(i), float(i) * 0.5f, false, false, false);
  EXPECT_EQ(builder.GetRecordCapacity(), 8192u);
  TextLayout layout;
  ASSERT_TRUE(layout.InitFromBuilder(builder));
  std::vector<TextLayout::Record> records = ReadAll(layout);
  ASSERT_EQ(records.size(), kGlyphs);
  for (UInt32 i = 0; i < kGlyphs; ++i) {
    ASSERT_EQ(records[i].Glyph.GlyphIndex, i);
    ASSERT_EQ(records[i].Glyph.Advance, float(i) * 0.5f);
  }
}

TEST(TextLayout, ThirtyThirdFaceMovesTheFontListToTheHeap) {
  std::vector<Ptr<Counted>> faces;
  for (int i = 0; i < 33; ++i) faces.push_back(MakeCounted());
  Heap* heap = MakeHeap("TextLayoutFonts");
  {
    TextLayout::Builder builder(heap);
    // The font list holds 32 faces in place. The 33rd doubles it to 64 on the heap.
    for (int i = 0; i < 32; ++i) builder.AddFont(faces[i].Get(), 200);
    EXPECT_TRUE(builder.GetFonts().IsInline());
    EXPECT_EQ(builder.GetFonts().GetCapacity(), 32u);
    builder.AddFont(faces[32].Get(), 200);
    EXPECT_FALSE(builder.GetFonts().IsInline());
    EXPECT_EQ(builder.GetFonts().GetCapacity(), 64u);
    builder.AddFont(faces[0].Get(), 300);  // named again: no new entry
    // Naming a known face again adds a record but no list entry: 33 faces here, yet 34 records are
    // read below. At 16 bytes each those records take 544 bytes, so the stream itself stays inline
    // and only the font list grows.
    ASSERT_EQ(builder.GetFonts().GetCount(), 33u);

    TextLayout layout;
    ASSERT_TRUE(layout.InitFromBuilder(builder));
    ASSERT_EQ(layout.GetFaceCount(), 33u);
    for (int i = 0; i < 33; ++i) {
      EXPECT_EQ(layout.GetFaces()[i], faces[i].Get());
      // One count belongs to the test's Ptr and one to the layout. The repeated face has no third,
      // because references are taken per list entry and not per record.
      EXPECT_EQ(faces[i]->GetRefCount(), 2);
    }
    EXPECT_EQ(ReadAll(layout).size(), 34u);
  }
  for (const Ptr<Counted>& f : faces) EXPECT_EQ(f->GetRefCount(), 1);
  EXPECT_EQ(heap->GetBlockCount(), 0u);
  heap->Release();
}

TEST(TextLayout, DestructionReleasesEachReferenceOnce) {
  Ptr<Counted> face1 = MakeCounted(), face2 = MakeCounted();
  Ptr<Counted> handle1 = MakeCounted(), handle2 = MakeCounted();
  Ptr<RawImage> image1 = MakeImage(), image2 = MakeImage();
  ASSERT_TRUE(image1 && image2);

  TextLayout::Builder builder;
  // One face named in 500 Font records, the others a few times each.
  for (int i = 0; i < 500; ++i) builder.AddFont(face1.Get(), float(i));
  for (int i = 0; i < 3; ++i) {
    builder.AddFont(face2.Get(), 100);
    builder.AddFontHandle(handle1.Get());
    builder.AddFontHandle(handle2.Get());
    builder.AddImage(image1.Get(), 1, 1, 0, 100);
    builder.AddImage(image2.Get(), 1, 1, 0, 100);
  }
  // The builder holds no references.
  EXPECT_EQ(face1->GetRefCount(), 1);
  // Until a layout exists, the caller must keep the faces, handles and images alive, since the
  // builder only points to them.
  EXPECT_EQ(handle1->GetRefCount(), 1);
  EXPECT_EQ(image1->GetRefCount(), 1);

  TextLayout* layout = TextLayout::Create(Memory::GetGlobalHeap(), builder);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetRefCount(), 1);
  EXPECT_EQ(layout->GetFaceCount(), 2u);
  EXPECT_EQ(layout->GetImageCount(), 2u);
  EXPECT_EQ(layout->GetFontHandleCount(), 2u);
  for (const RefCounted* p : {static_cast<RefCounted*>(face1.Get()), static_cast<RefCounted*>(face2.Get()),
                              static_cast<RefCounted*>(handle1.Get()), static_cast<RefCounted*>(handle2.Get()),
                              static_cast<RefCounted*>(image1.Get()), static_cast<RefCounted*>(image2.Get())}) {
    // Each object gets one reference from the layout however often it is named: 500 records for
    // the first face, three for each of the others.
    EXPECT_EQ(p->GetRefCount(), 2);
  }
  // The reference arrays follow the records in the one block.
  EXPECT_GE(reinterpret_cast<const UInt8*>(layout->GetFaces()), layout->GetRecordData() + layout->GetRecordLength());
  // Adding 2 gives the end of the two font handles, the last of the arrays. With the + 1 on the
  // right, the strict comparison allows that end to coincide with the end of the block.
  EXPECT_LT(reinterpret_cast<const UInt8*>(layout->GetFontHandles() + 2),
            layout->GetRecordData() + layout->GetBlockSize() + 1);

  // This drops the only reference to the layout and so destroys it. A reference given back twice
  // or not at all would show in the counts below.
  layout->Release();
  for (const RefCounted* p : {static_cast<RefCounted*>(face1.Get()), static_cast<RefCounted*>(face2.Get()),
                              static_cast<RefCounted*>(handle1.Get()), static_cast<RefCounted*>(handle2.Get()),
                              static_cast<RefCounted*>(image1.Get()), static_cast<RefCounted*>(image2.Get())}) {
    EXPECT_EQ(p->GetRefCount(), 1);
  }
}

// Out of memory while growing: the record that needed the room is dropped,
// the stream before it stays whole and no pointer goes unreferenced.
TEST(TextLayout, FailedGrowthDropsOnlyTheRecordThatNeededIt) {
  std::vector<Ptr<Counted>> faces;
  for (int i = 0; i < 33; ++i) faces.push_back(MakeCounted());
  Heap* heap = MakeHeap("TextLayoutFail");
  {
    TextLayout::Builder builder(heap);
    for (int i = 0; i < 32; ++i) builder.AddFont(faces[i].Get(), 200);
    for (int i = 0; i < 32; ++i) builder.AddGlyph(UInt16(i), 10, false, false, false);
    // 32 fonts of 16 bytes and 32 glyphs of 8 bytes make 768 bytes, leaving room for 32 more
    // glyphs in the inline page.
    ASSERT_EQ(builder.GetRecordLength(), 32u * 16 + 32 * 8);
    // Makes the next allocation from this heap fail; setting 0 afterwards turns the fault off
    // again.
    heap->SetFailAfter(1);
    builder.AddFont(faces[32].Get(), 200);  // the font list cannot grow
    heap->SetFailAfter(0);
    EXPECT_TRUE(builder.HasFailed());
    EXPECT_EQ(builder.GetFonts().GetCount(), 32u);
    // The length is unchanged, so no Font record was written for a face that the list could not
    // take. Such a record would name a face the layout holds no reference to.
    EXPECT_EQ(builder.GetRecordLength(), 32u * 16 + 32 * 8);

    // The builder still accepts records after a failure. These 32 glyphs bring the stream from 768
    // to exactly 1024 bytes, so the next record of any size needs a new buffer.
    for (int i = 0; i < 32; ++i) builder.AddGlyph(UInt16(100 + i), 10, false, false, false);
    heap->SetFailAfter(1);
    builder.AddPosition(1, 2);  // the stream cannot leave the inline page
    heap->SetFailAfter(0);
    EXPECT_EQ(builder.GetRecordLength(), 1024u);
    EXPECT_TRUE(builder.IsRecordStreamInline());

    TextLayout layout;
    // InitFromBuilder reports the builder's earlier failure, yet the layout still holds the
    // records that were kept, and they can be read.
    EXPECT_FALSE(layout.InitFromBuilder(builder));
    std::vector<TextLayout::Record> records = ReadAll(layout);
    ASSERT_EQ(records.size(), 96u);
    // 32 fonts, 32 glyphs and 32 more glyphs give 96 records, the last with index 100 + 31 = 131.
    EXPECT_EQ(records[95].Glyph.GlyphIndex, 131);
    for (const TextLayout::Record& r : records) {
      if (r.Code == TextLayout::kRecord_Font) {
        EXPECT_NE(r.Font.pFace, faces[32].Get());
      }
    }
    EXPECT_EQ(faces[32]->GetRefCount(), 1);
  }
  EXPECT_EQ(heap->GetBlockCount(), 0u);
  heap->Release();
}

TEST(TextLayout, CreateFailsCleanlyWhenTheBlockCannotBeAllocated) {
  Ptr<Counted> face = MakeCounted();
  TextLayout::Builder builder;
  builder.AddFont(face.Get(), 200);
  builder.AddGlyph(1, 100, false, false, false);
  Heap* heap = MakeHeap("TextLayoutCreate");
  // Create is made to fail at its first and then at its second allocation. In the second case,
  // what the first one obtained must be given back, which the zero block count shows.
  for (UPInt failAt = 1; failAt <= 2; ++failAt) {
    heap->SetFailAfter(failAt);
    EXPECT_EQ(TextLayout::Create(heap, builder), nullptr) << failAt;
    heap->SetFailAfter(0);
    EXPECT_EQ(face->GetRefCount(), 1);
    EXPECT_EQ(heap->GetBlockCount(), 0u);
  }
  // The same builder is used after two failed attempts, so a failed Create must leave it
  // unchanged.
  TextLayout* layout = TextLayout::Create(heap, builder);
  ASSERT_NE(layout, nullptr);
  // The record block comes from the heap passed to Create, although the builder was made without
  // one.
  EXPECT_EQ(Heap::HeapOf(layout->GetRecordData()), heap);
  layout->Release();
  EXPECT_EQ(heap->GetBlockCount(), 0u);
  heap->Release();
}

}  // namespace
