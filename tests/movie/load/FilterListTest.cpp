/*
 * Builds filter lists byte by byte, reads them back and checks the filters, the bytes consumed and
 * the ownership of the results. The parameterised tests send the same bytes through two readers,
 * one over a Stream and one over a StreamContext, so both must agree on values and on where they
 * stop. Separate tests cover what only the Stream form has: the end of a tag as a limit, and the
 * overload that creates the set itself. The last two work on FilterSet alone, with its bitmap
 * cache placeholder and its shallow and deep clones.
 */
#include "movie/load/FilterList.h"

#include "tests/movie/load/SwfWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Ambrel;
using Ambrel::Test::SwfWriter;
using Bytes = SwfWriter::Bytes;

namespace {

constexpr float kPi = 3.14159265f;

// Writes 16.16 fixed point: 1.5 becomes 98304, or 0x00018000. Going through int32_t keeps the bit
// pattern of negative values, since converting a negative floating value straight to unsigned is
// undefined.
SwfWriter& Fixed(SwfWriter& w, double v) { return w.U32(uint32_t(int32_t(std::lround(v * 65536.0)))); }
// Writes 8.8 fixed point: 2.5 becomes 640, or 0x0280.
SwfWriter& Fixed8(SwfWriter& w, double v) { return w.U16(uint16_t(int16_t(std::lround(v * 256.0)))); }

// Filter records in file form (id byte included).
Bytes DropShadow(uint32_t argb, double blurX, double blurY, double angle, double distance, double strength,
                 uint8_t flags) {
  // Adds up to 24 bytes: id 1, colour 4, four fixed values 16, strength 2, flags 1.
  SwfWriter w;
  w.U8(0).Rgba(argb);
  Fixed(w, blurX);
  Fixed(w, blurY);
  Fixed(w, angle);
  Fixed(w, distance);
  Fixed8(w, strength);
  w.U8(flags);
  return w.GetBytes();
}
Bytes Blur(double blurX, double blurY, uint8_t flags) {
  SwfWriter w;
  w.U8(1);
  Fixed(w, blurX);
  Fixed(w, blurY);
  w.U8(flags);
  return w.GetBytes();
}
Bytes Glow(uint32_t argb, double blurX, double blurY, double strength, uint8_t flags) {
  SwfWriter w;
  w.U8(2).Rgba(argb);
  Fixed(w, blurX);
  Fixed(w, blurY);
  Fixed8(w, strength);
  w.U8(flags);
  return w.GetBytes();
}
// Blur sizes 2 and 3 and strength 1.5 are built in here, so tests that check a bevel rely on these
// numbers.
Bytes Bevel(uint32_t shadow, uint32_t highlight, double angle, double distance, uint8_t flags) {
  SwfWriter w;
  w.U8(3).Rgba(shadow).Rgba(highlight);
  Fixed(w, 2.0);
  Fixed(w, 3.0);
  Fixed(w, angle);
  Fixed(w, distance);
  Fixed8(w, 1.5);
  w.U8(flags);
  return w.GetBytes();
}
Bytes ColorMatrix(const float (&m)[20]) {
  SwfWriter w;
  w.U8(6);
  for (float v : m) {
    // The float's bits are copied unchanged into an integer because the matrix is stored as raw
    // 32-bit floats, not as fixed point.
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    w.U32(bits);
  }
  return w.GetBytes();
}
Bytes GradientGlow(uint8_t colors) {
  SwfWriter w;
  // Each colour takes 5 bytes and the fixed part 19. The 0xEE filler is above the known ids, so a
  // reader that stopped short would spend the next list entry on it and miss the filter that
  // follows.
  w.U8(4).U8(colors).Fill(0xEE, 5 * colors + 19);
  return w.GetBytes();
}
Bytes Convolution(uint8_t x, uint8_t y) {
  SwfWriter w;
  // The operands promote to int, so even 255 x 255 gives the full 260113 filler bytes without
  // wrapping.
  w.U8(5).U8(x).U8(y).Fill(0xEE, 4 * x * y + 13);
  return w.GetBytes();
}

// A negative count writes the true number of filters; any other value is written as it is, which
// lets a test declare more records than it supplies.
Bytes List(std::initializer_list<Bytes> filters, int count = -1) {
  SwfWriter w;
  w.U8(count < 0 ? uint32_t(filters.size()) : uint32_t(count));
  for (const Bytes& f : filters) w.Raw(f);
  return w.GetBytes();
}

// The cast is unchecked: use it only on filters of the blur family, and only after checking that
// index i exists.
const Render::BlurFilterBase* AsBlur(const Render::FilterSet* set, UPInt i) {
  return static_cast<const Render::BlurFilterBase*>(set->GetFilter(i));
}

// Reads bytes with one of the two readers into a fresh set; answers the
// reader's result and how many bytes it consumed.
struct ReadResult {
  bool added = false;
  SInt32 consumed = 0;
  Ptr<Render::FilterSet> set;
};
using ReaderFn = std::function<ReadResult(const Bytes&)>;

ReadResult ReadWithStream(const Bytes& bytes) {
  ReadResult r;
  r.set = Ptr<Render::FilterSet>::Adopt(Render::FilterSet::Create(nullptr));
  Vyx::Stream stream(bytes.data(), SInt32(bytes.size()), nullptr, nullptr, 0);
  r.added = Vyx::ReadFilterList(&stream, r.set.Get());
  r.consumed = stream.Tell();
  return r;
}

ReadResult ReadWithContext(const Bytes& bytes) {
  ReadResult r;
  r.set = Ptr<Render::FilterSet>::Adopt(Render::FilterSet::Create(nullptr));
  Vyx::StreamContext context(bytes.data(), SInt32(bytes.size()));
  r.added = Vyx::ReadFilterList(&context, r.set.Get());
  r.consumed = context.ByteOffset;
  return r;
}

// The parameter picks the reader: true reads through a StreamContext, false through a Stream.
class FilterListTest : public ::testing::TestWithParam<bool> {
 protected:
  ReadResult Read(const Bytes& bytes) { return GetParam() ? ReadWithContext(bytes) : ReadWithStream(bytes); }
};

}  // namespace

// FilterList - Filter records

TEST_P(FilterListTest, DropShadowOffsetsFollowAngleAndDistanceInTwips) {
  // Distance is in pixels and offsets are in twips, 20 to a pixel. Distance 4 at a quarter turn is
  // 80 twips, all on Y; distance -2 at angle 0 points backwards, giving X = -40.
  struct Case {
    double angle, distance;
    float offsetX, offsetY;
  } cases[] = {{0.0, 4.0, 80.0f, 0.0f}, {kPi / 2, 4.0, 0.0f, 80.0f}, {0.0, -2.0, -40.0f, 0.0f}, {-kPi / 2, 1.0, 0.0f, -20.0f}};
  for (const Case& c : cases) {
    ReadResult r = Read(List({DropShadow(0x80102030, 1.5, 2.0, c.angle, c.distance, 2.5, 0x21)}));
    ASSERT_TRUE(r.added);
    ASSERT_EQ(r.set->GetFilterCount(), 1u);
    const Render::BlurFilterBase* f = AsBlur(r.set.Get(), 0);
    EXPECT_EQ(f->TypeAndMode, UInt32(Render::kFilter_Shadow));  // composite source set: no mode bits
    // A quarter turn is rounded on its way through 16.16, so its cosine is not exactly 0 and the
    // offsets need a tolerance.
    EXPECT_NEAR(f->OffsetX, c.offsetX, 1e-3) << c.angle;
    EXPECT_NEAR(f->OffsetY, c.offsetY, 1e-3) << c.angle;
    EXPECT_FLOAT_EQ(f->Distance, float(c.distance * 20.0));
    EXPECT_NEAR(f->Angle, c.angle, 1e-4);
    EXPECT_EQ(f->Color, 0x80102030u);
    EXPECT_FLOAT_EQ(f->BlurX, 30.0f);
    EXPECT_FLOAT_EQ(f->BlurY, 40.0f);
    EXPECT_FLOAT_EQ(f->Strength, 2.5f);
    EXPECT_EQ(f->Passes, 1u);
    EXPECT_EQ(r.consumed, 1 + 24);
  }
}

TEST_P(FilterListTest, FlagsGivePassesAndModeBits) {
  // Where the pass count sits depends on the filter. Blur uses the top five bits, so 0x18 >> 3 is
  // 3; glow and shadow use the low five, so 0xBF gives 31; bevel uses the low four, so 0x1F gives
  // 15.
  struct Case {
    const char* what;
    Bytes filter;
    // The mode bits are not a copy of the flags. Glow 0x83 has 0x80 set, which becomes 0x20, and
    // 0x20 clear, which becomes 0x40; in 0x61 the bit 0x40 becomes 0x10. For bevel, flag 0x10
    // becomes 0x80.
    UInt32 typeAndMode;
    UInt32 passes;
  } cases[] = {
      {"blur 0x18", Blur(1, 1, 0x18), Render::kFilter_Blur, 3},
      {"blur 0xFF", Blur(1, 1, 0xFF), Render::kFilter_Blur, 31},
      {"glow 0x83", Glow(0xFF00FF00, 1, 1, 1, 0x83), Render::kFilter_Glow | 0x20 | 0x40, 3},
      {"glow knockout", Glow(0xFF00FF00, 1, 1, 1, 0x61), Render::kFilter_Glow | 0x10, 1},
      {"bevel 0x1F", Bevel(0, 0, 0, 0, 0x1F), Render::kFilter_Bevel | 0x80 | 0x40, 15},
      {"shadow inner", DropShadow(0, 1, 1, 0, 0, 1, 0xBF), Render::kFilter_Shadow | 0x20, 31},
  };
  for (const Case& c : cases) {
    ReadResult r = Read(List({c.filter}));
    ASSERT_EQ(r.set->GetFilterCount(), 1u) << c.what;
    const Render::BlurFilterBase* f = AsBlur(r.set.Get(), 0);
    EXPECT_EQ(f->TypeAndMode, c.typeAndMode) << c.what;
    EXPECT_EQ(f->Passes, c.passes) << c.what;
  }
}

TEST_P(FilterListTest, BlurGlowAndBevelFillTheirDefaults) {
  ReadResult r = Read(List({Blur(2.5, 4.0, 0x08), Glow(0x11223344, 3.0, 5.0, 0.5, 0x20),
                            Bevel(0xAABBCCDD, 0x01020304, 0.0, 3.0, 0x21)}));
  ASSERT_EQ(r.set->GetFilterCount(), 3u);
  const Render::BlurFilterBase* blur = AsBlur(r.set.Get(), 0);
  EXPECT_FLOAT_EQ(blur->BlurX, 50.0f);
  EXPECT_FLOAT_EQ(blur->BlurY, 80.0f);
  // A blur record holds only two sizes and flags, so strength, colours and offsets here cannot
  // come from the file.
  EXPECT_FLOAT_EQ(blur->Strength, 1.0f);
  EXPECT_EQ(blur->Color, 0xFF000000u);
  EXPECT_EQ(blur->Color2, 0u);
  EXPECT_FLOAT_EQ(blur->OffsetX, 0.0f);
  EXPECT_FLOAT_EQ(blur->Distance, 0.0f);

  const Render::BlurFilterBase* glow = AsBlur(r.set.Get(), 1);
  EXPECT_EQ(glow->Color, 0x11223344u);  // file bytes 22 33 44 11 (RGBA)
  EXPECT_FLOAT_EQ(glow->Strength, 0.5f);
  EXPECT_FLOAT_EQ(glow->OffsetX, 0.0f);
  EXPECT_FLOAT_EQ(glow->OffsetY, 0.0f);
  EXPECT_FLOAT_EQ(glow->Angle, 0.0f);

  const Render::BlurFilterBase* bevel = AsBlur(r.set.Get(), 2);
  EXPECT_EQ(bevel->Color, 0xAABBCCDDu);
  EXPECT_EQ(bevel->Color2, 0x01020304u);
  EXPECT_FLOAT_EQ(bevel->BlurX, 40.0f);
  EXPECT_FLOAT_EQ(bevel->BlurY, 60.0f);
  // Distance 3 at angle 0 is 3 * 20 = 60 twips along X.
  EXPECT_FLOAT_EQ(bevel->OffsetX, 60.0f);
  EXPECT_FLOAT_EQ(bevel->Strength, 1.5f);
  EXPECT_EQ(bevel->Passes, 1u);
}

TEST_P(FilterListTest, ColorMatrixKeepsFourColumnsAndScalesOffsets) {
  float m[20];
  // Distinct values in the cells make a swapped row or column show up as a mismatch.
  for (int i = 0; i < 20; ++i) m[i] = float(i) * 0.25f;
  m[4] = 255.0f;
  m[19] = -127.5f;
  ReadResult r = Read(List({ColorMatrix(m)}));
  ASSERT_EQ(r.set->GetFilterCount(), 1u);
  ASSERT_EQ(r.set->GetFilter(0)->GetFilterType(), UInt32(Render::kFilter_ColorMatrix));
  const auto* f = static_cast<const Render::ColorMatrixFilter*>(r.set->GetFilter(0));
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) EXPECT_FLOAT_EQ(f->Matrix[row * 4 + col], m[row * 5 + col]) << row << col;
  // The fifth value of each file row is an offset on a 0 to 255 scale, and is divided by 255: 255
  // gives 1, -127.5 gives -0.5.
  EXPECT_FLOAT_EQ(f->Offset[0], 1.0f);
  EXPECT_FLOAT_EQ(f->Offset[1], m[9] / 255.0f);
  EXPECT_FLOAT_EQ(f->Offset[3], -0.5f);
  // Count byte, id byte, then 20 floats of 4 bytes.
  EXPECT_EQ(r.consumed, 1 + 1 + 80);
}

// FilterList - Skipped records and list ends

TEST_P(FilterListTest, SkippedRecordsConsumeExactlyTheirBodies) {
  struct Case {
    const char* what;
    Bytes skipped;
  } cases[] = {{"gradient glow, 2 colours", GradientGlow(2)},
               {"gradient bevel, 0 colours", [] {
                  // Ids 4 and 7 share one body layout, so changing the id byte is enough to make
                  // the bevel record.
                  Bytes b = GradientGlow(0);
                  b[0] = 7;
                  return b;
                }()},
               {"convolution 3x2", Convolution(3, 2)}};
  for (const Case& c : cases) {
    // The blur acts as a marker: its two passes come out right only if the skipped record ended
    // exactly where the blur begins.
    ReadResult r = Read(List({c.skipped, Blur(1, 1, 0x10)}));
    ASSERT_TRUE(r.added) << c.what;
    ASSERT_EQ(r.set->GetFilterCount(), 1u) << c.what;
    EXPECT_EQ(r.set->GetFilter(0)->GetFilterType(), UInt32(Render::kFilter_Blur)) << c.what;
    EXPECT_EQ(AsBlur(r.set.Get(), 0)->Passes, 2u) << c.what;
    // One count byte, the skipped record, then 10 bytes of blur; with the two-colour glow that is
    // 1 + 31 + 10 = 42.
    EXPECT_EQ(r.consumed, SInt32(1 + c.skipped.size() + 10)) << c.what;
  }
  // A gradient glow with two colours is its id and 1 + 29 bytes.
  EXPECT_EQ(GradientGlow(2).size(), 31u);
}

TEST_P(FilterListTest, ListEndsAndOddIdsAreHandled) {
  // Count 0: nothing added, so a caller keeps what it had.
  ReadResult empty = Read(List({}));
  EXPECT_FALSE(empty.added);
  EXPECT_EQ(empty.set->GetFilterCount(), 0u);
  EXPECT_EQ(empty.consumed, 1);

  // Only skipped records: read, but nothing added.
  EXPECT_FALSE(Read(List({GradientGlow(1)})).added);

  // An id above 7 consumes only itself; the next byte is the next id.
  Bytes odd = List({Bytes{9}, Blur(1, 1, 0x08)}, 2);
  // The odd id uses up one of the two declared entries, so the blur is the second and the reader
  // stops at byte 12.
  ReadResult r = Read(odd);
  ASSERT_EQ(r.set->GetFilterCount(), 1u);
  EXPECT_EQ(r.consumed, SInt32(odd.size()));

  // A body cut by the end of the data ends the list; earlier filters stay.
  Bytes cut = List({Blur(1, 1, 0x08), Glow(0, 1, 1, 1, 0)});
  // The glow record is 16 bytes, and losing 3 removes its strength and flags while the blur before
  // it stays whole.
  cut.resize(cut.size() - 3);
  ReadResult partial = Read(cut);
  EXPECT_TRUE(partial.added);
  EXPECT_EQ(partial.set->GetFilterCount(), 1u);

  // A count larger than the records present reads what is there.
  ReadResult over = Read(List({Blur(1, 1, 0x08)}, 200));
  EXPECT_EQ(over.set->GetFilterCount(), 1u);

  // A convolution claiming more bytes than remain is not skipped past the end.
  Bytes conv = List({Convolution(255, 255)});
  // Only 20 bytes remain of a record that declares a body of over 260000.
  conv.resize(20);
  ReadResult convResult = Read(conv);
  EXPECT_FALSE(convResult.added);
  EXPECT_LE(convResult.consumed, 20);
}

// The generator turns the parameter into a readable suffix, so a failure names the reader it came
// from.
INSTANTIATE_TEST_SUITE_P(BothReaders, FilterListTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "StoredBytes" : "Stream");
                         });

TEST(FilterList, StreamReadStopsAtTheTagEnd) {
  // The list sits in a tag; bytes after the tag are not filter data.
  Bytes list = List({Blur(1, 1, 0x08), Blur(2, 2, 0x08)});
  SwfWriter w;
  // The list is 21 bytes but the tag claims 16, which ends it halfway through the second blur. The
  // missing bytes still follow in the buffer, so a reader that ignored the tag end would build two
  // filters.
  w.TagHeader(70, uint32_t(list.size() - 5)).Raw(list).U16(0);
  Vyx::Stream stream(w.GetData(), SInt32(w.GetSize()), nullptr, nullptr, 0);
  // Opening the tag first gives the stream the end position that limits the read.
  stream.OpenTag();
  Ptr<Render::FilterSet> set = Ptr<Render::FilterSet>::Adopt(Render::FilterSet::Create(nullptr));
  EXPECT_TRUE(Vyx::ReadFilterList(&stream, set.Get()));
  EXPECT_EQ(set->GetFilterCount(), 1u);
  EXPECT_LE(stream.Tell(), stream.GetTagEndPosition());
  stream.CloseTag();
}

TEST(FilterList, NewSetFormAnswersASetOnlyWhenFiltersWereBuilt) {
  // A heap of its own lets the test count leftover blocks at the end.
  Heap* heap = Memory::GetGlobalHeap()->CreateHeap("FilterListTest", HeapDesc());
  ASSERT_TRUE(heap);
  {
    Bytes list = List({Glow(0xFF000000, 1, 1, 1, 0x21)});
    Vyx::Stream stream(list.data(), SInt32(list.size()), nullptr, nullptr, 0);
    Render::FilterSet* set = nullptr;
    ASSERT_TRUE(Vyx::ReadFilterList(&stream, &set, heap));
    ASSERT_TRUE(set);
    EXPECT_EQ(Heap::HeapOf(set), heap);
    EXPECT_EQ(Heap::HeapOf(set->GetFilter(0)), heap);
    // The set holds the only reference: the reader released its own.
    EXPECT_EQ(set->GetFilter(0)->GetRefCount(), 1);
    EXPECT_EQ(set->GetRefCount(), 1);
    set->Release();

    Bytes empty = List({GradientGlow(1)});
    Vyx::Stream emptyStream(empty.data(), SInt32(empty.size()), nullptr, nullptr, 0);
    // A non-null dummy, not to be dereferenced, shows that the reader itself writes null when it
    // builds no filter.
    set = reinterpret_cast<Render::FilterSet*>(1);
    EXPECT_FALSE(Vyx::ReadFilterList(&emptyStream, &set, heap));
    EXPECT_EQ(set, nullptr);
    // Even with no set to return, the skipped record has been consumed to its end.
    EXPECT_EQ(emptyStream.Tell(), SInt32(empty.size()));
  }
  EXPECT_EQ(heap->GetBlockCount(), 0u);
  heap->Release();
}

// FilterSet

TEST(FilterSet, CacheAsBitmapAddsAndRemovesOnlyTheSharedPlaceholder) {
  Ptr<Render::FilterSet> set = Ptr<Render::FilterSet>::Adopt(Render::FilterSet::Create(nullptr));
  // The placeholder is one shared object, so comparing pointers is enough to recognise it.
  Render::Filter* placeholder = Render::CacheAsBitmapFilter::GetShared();
  EXPECT_TRUE(set->SetCacheAsBitmap(true));
  EXPECT_TRUE(set->GetCacheAsBitmap());
  ASSERT_EQ(set->GetFilterCount(), 1u);
  EXPECT_EQ(set->GetFilter(0), placeholder);
  EXPECT_EQ(placeholder->GetFilterType(), UInt32(Render::kFilter_CacheAsBitmap));
  set->SetCacheAsBitmap(true);  // already there: not added twice
  EXPECT_EQ(set->GetFilterCount(), 1u);
  set->SetCacheAsBitmap(false);
  EXPECT_FALSE(set->GetCacheAsBitmap());
  EXPECT_EQ(set->GetFilterCount(), 0u);

  // With a real filter the placeholder is neither added nor is the real
  // filter removed.
  Ptr<Render::Filter> blur = Ptr<Render::Filter>::Adopt(new Render::BlurFilter);
  ASSERT_TRUE(set->AddFilter(blur.Get()));
  set->SetCacheAsBitmap(true);
  EXPECT_EQ(set->GetFilterCount(), 1u);
  set->SetCacheAsBitmap(false);
  ASSERT_EQ(set->GetFilterCount(), 1u);
  EXPECT_EQ(set->GetFilter(0), blur.Get());
}

TEST(FilterSet, CloneSharesOrCopiesFiltersInTheChosenHeap) {
  Heap* heap = Memory::GetGlobalHeap()->CreateHeap("FilterSetTest", HeapDesc());
  ASSERT_TRUE(heap);
  {
    Ptr<Render::Filter> glow = Ptr<Render::Filter>::Adopt(new Render::GlowFilter);
    // A value set by hand shows later that a deep clone copies the filter's state, not just its
    // type.
    static_cast<Render::GlowFilter*>(glow.Get())->BlurX = 12.0f;
    Ptr<Render::FilterSet> set = Ptr<Render::FilterSet>::Adopt(Render::FilterSet::Create(heap, glow.Get()));
    ASSERT_TRUE(set);
    // The set already has a real filter, so no placeholder joins it and the glow stays the only
    // entry.
    set->SetCacheAsBitmap(true);

    Ptr<Render::FilterSet> shallow = Ptr<Render::FilterSet>::Adopt(set->Clone(false));
    ASSERT_TRUE(shallow);
    EXPECT_EQ(Heap::HeapOf(shallow.Get()), heap);  // the set's own heap
    EXPECT_TRUE(shallow->GetCacheAsBitmap());
    EXPECT_EQ(shallow->GetFilter(0), glow.Get());
    // Three holders: the local pointer, the original set and the shallow clone.
    EXPECT_EQ(glow->GetRefCount(), 3);

    Ptr<Render::FilterSet> deep = Ptr<Render::FilterSet>::Adopt(set->Clone(true, Memory::GetGlobalHeap()));
    ASSERT_TRUE(deep);
    EXPECT_EQ(Heap::HeapOf(deep.Get()), Memory::GetGlobalHeap());
    ASSERT_NE(deep->GetFilter(0), glow.Get());
    EXPECT_EQ(deep->GetFilter(0)->GetFilterType(), UInt32(Render::kFilter_Glow));
    EXPECT_FLOAT_EQ(static_cast<const Render::GlowFilter*>(deep->GetFilter(0))->BlurX, 12.0f);
    // The copied filter belongs to the deep clone alone.
    EXPECT_EQ(deep->GetFilter(0)->GetRefCount(), 1);
  }
  // The inner scope has ended, so the sets made in this heap must be gone before it is released.
  EXPECT_EQ(heap->GetBlockCount(), 0u);
  heap->Release();
}
