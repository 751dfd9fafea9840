/*
 * Checks the reader that decodes SWF data from memory or from a file. A test writes bytes with
 * SwfWriter, wraps them in a MemStream or FileStream, reads them back in the same order, and
 * compares values and positions. Tags are handled as a stack: OpenTag reads a header and records
 * where the tag ends, and CloseTag goes to that end and makes the enclosing tag current again.
 * Much of the code covers damaged input, where reads past the end give zeros, the position still
 * advances, and tag lengths are clamped. StreamContext, a smaller reader over plain bytes, is
 * checked against the same records.
 */
#include "movie/load/Stream.h"
#include "tests/support/RecordingLog.h"

#include "kernel/MemoryFile.h"
#include "tests/movie/load/SwfWriter.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

using namespace Ambrel;
using Ambrel::Test::SwfWriter;
using Vyx::Stream;

namespace {

// A memory stream over the writer's bytes (kept alive by the fixture).
struct MemStream {
  explicit MemStream(const SwfWriter& w, MessageLog* log = nullptr)
      : bytes(w.GetBytes()), stream(bytes.data(), SInt32(bytes.size()), nullptr, log, 0) {}
  // Must stay declared before stream: members are initialized in declaration order, and stream is
  // given a pointer into this copy.
  SwfWriter::Bytes bytes;
  Stream stream;
};

// A file stream over the bytes through a MemoryFileObject.
struct FileStream {
  explicit FileStream(const SwfWriter::Bytes& b, MessageLog* log = nullptr)
      : bytes(b), file(Ptr<FileObject>::Adopt(new MemoryFileObject(String("fixture.swf"), bytes.data(), bytes.size()))),
        stream(file.Get(), nullptr, log, 0) {}
  // The order of these three members matters: file is built from bytes, and stream from file.
  SwfWriter::Bytes bytes;
  Ptr<FileObject> file;
  Stream stream;
};

SwfWriter::Bytes Pattern(size_t size) {
  SwfWriter::Bytes b(size);
  // The low byte of i * 7 repeats after 256 steps, so the added i >> 8 makes the blocks differ:
  // index 0 gives 0, index 256 gives 1 and index 512 gives 2. Without it, a read that is off by a
  // whole buffer of 512 bytes would still match.
  for (size_t i = 0; i < size; ++i) b[i] = uint8_t(i * 7 + (i >> 8));
  return b;
}

}  // namespace

// Stream - Integers and bit fields

TEST(Stream, ReadsLittleEndianIntegersAndFixedPoint) {
  SwfWriter w;
  // The second half holds values with the top bit set, to be read back as signed: 0x80 is -128,
  // 0x8001 is -32767 and 0xFFFFFFFE is -2.
  w.U8(0xFE).U16(0xBEEF).U32(0xDEADBEEF).U8(0x80).U16(0x8001).U32(0xFFFFFFFE);
  w.U32(0x00018000).U16(0xFF80);  // 1.5 in 16.16, -0.5 in 8.8
  MemStream m(w);
  EXPECT_EQ(m.stream.ReadU8(), 0xFE);
  EXPECT_EQ(m.stream.ReadU16(), 0xBEEF);
  EXPECT_EQ(m.stream.ReadU32(), 0xDEADBEEFu);
  EXPECT_EQ(m.stream.ReadS8(), -128);
  EXPECT_EQ(m.stream.ReadS16(), -32767);
  EXPECT_EQ(m.stream.ReadS32(), -2);
  EXPECT_FLOAT_EQ(m.stream.ReadFixed(), 1.5f);
  EXPECT_FLOAT_EQ(m.stream.ReadFixed8(), -0.5f);
  EXPECT_EQ(m.stream.Tell(), SInt32(w.GetSize()));
  EXPECT_FALSE(m.stream.IsTruncated());
}

TEST(Stream, ReadsBitFieldsAcrossBytesMostSignificantFirst) {
  struct Field {
    unsigned width;
    UInt32 value;
    bool isSigned;
  };
  // Signed values are written as their low bits and must be sign-extended when read: -3 in five
  // bits is 11101. -65536 in 17 bits and -2 in two bits are the lowest values those widths can
  // hold. Unsigned fields with the top bit set, such as 0x1ABC in 13 bits, must stay positive.
  const Field fields[] = {{1, 1, false}, {3, 5, false}, {7, 0x55, false}, {13, 0x1ABC, false},
                          {5, UInt32(-3), true},   {32, 0xCAFEBABE, false}, {17, UInt32(-65536), true},
                          {32, UInt32(-7), true},  {2, UInt32(-2), true},    {9, 0x100, false}};
  SwfWriter w;
  for (const Field& f : fields) w.Bits(f.value, f.width);
  MemStream m(w);
  for (const Field& f : fields) {
    if (f.isSigned) EXPECT_EQ(m.stream.ReadSInt(f.width), SInt32(f.value)) << "width " << f.width;
    else EXPECT_EQ(m.stream.ReadUInt(f.width), f.value) << "width " << f.width;
  }
  // The widths add up to 121 bits, so the sixteenth byte counts as read although one bit of it was
  // used.
  EXPECT_EQ(m.stream.Tell(), SInt32(w.GetSize()));
}

TEST(Stream, ZeroWidthReadsNothingAndByteReadsAlign) {
  SwfWriter w;
  w.Bits(0x5, 3).Align().U8(0x42).Bits(0x3, 2);
  MemStream m(w);
  EXPECT_EQ(m.stream.ReadUInt(0), 0u);
  EXPECT_EQ(m.stream.ReadSInt(0), 0);
  // A zero-width read must not even start a byte, so the position is still 0.
  EXPECT_EQ(m.stream.Tell(), 0);
  EXPECT_EQ(m.stream.ReadUInt(3), 5u);
  // The five unread bits of the first byte are dropped.
  EXPECT_EQ(m.stream.ReadU8(), 0x42);
  EXPECT_TRUE(m.stream.ReadUInt1());
  EXPECT_TRUE(m.stream.ReadUInt1());
  // The last byte holds the bits 11 followed by padding, so a third bit reads as zero.
  EXPECT_FALSE(m.stream.ReadUInt1());
}

TEST(Stream, ReadsEncodedU32UpToFiveBytes) {
  struct Case {
    std::vector<uint8_t> bytes;
    UInt32 value;
    SInt32 consumed;
  };
  // A byte carries seven bits, lowest group first, and its top bit says that another byte follows:
  // 0x80 0x01 is 0 + (1 << 7) = 0x80. The fifth byte has room for just four bits, so in the last
  // case 0xFF adds 0xF0000000 to the 1 from the first byte, and 0x33 stays unread.
  const Case cases[] = {
      {{0x00}, 0, 1},
      {{0x7F}, 0x7F, 1},
      {{0x80, 0x01}, 0x80, 2},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFF, 5},
      // Bit 7 of the fifth byte does not make a sixth byte count.
      {{0x81, 0x80, 0x80, 0x80, 0xFF, 0x33}, 0xF0000001, 5},
  };
  for (const Case& c : cases) {
    SwfWriter w;
    w.Raw(c.bytes);
    MemStream m(w);
    EXPECT_EQ(m.stream.ReadEncodedU32(), c.value);
    EXPECT_EQ(m.stream.Tell(), c.consumed);
  }
}

TEST(Stream, ReadsColours) {
  SwfWriter w;
  w.Rgb(0x123456).Rgba(0x80ABCDEF);
  MemStream m(w);
  // Results have alpha in the top byte. The record without alpha comes back opaque, with 0xFF
  // there.
  EXPECT_EQ(m.stream.ReadRgb(), 0xFF123456u);
  EXPECT_EQ(m.stream.ReadRgba(), 0x80ABCDEFu);
}

// Stream - Records

TEST(Stream, ReadsRectWithSignedFields) {
  SwfWriter w;
  // The three leading bits leave the reader inside a byte when the first rectangle starts. With
  // its sign, 11000 needs at least 15 bits, and the four coordinates share one field width, so
  // small values such as -1 are sign-extended from a wide field.
  w.Bits(1, 3).Rect(-20, 11000, -1, 8000).Rect(0, 0, 0, 0, 0).U8(0x99);
  MemStream m(w);
  m.stream.ReadUInt(3);
  Render::RectF r;
  m.stream.ReadRect(&r);
  EXPECT_EQ(r.x1, -20.0f);
  EXPECT_EQ(r.x2, 11000.0f);
  EXPECT_EQ(r.y1, -1.0f);
  EXPECT_EQ(r.y2, 8000.0f);
  // A zero field width gives the empty rectangle from one byte.
  SInt32 before = m.stream.Tell();
  m.stream.ReadRect(&r);
  // Five bits hold the width and the four fields add none, so the record fits in one byte.
  EXPECT_EQ(m.stream.Tell(), before + 1);
  EXPECT_EQ(r.x1 + r.x2 + r.y1 + r.y2, 0.0f);
  EXPECT_EQ(m.stream.ReadU8(), 0x99);
}

TEST(Stream, ReadsMatrixParts) {
  struct Case {
    bool hasScale;
    int32_t sx, sy;
    bool hasRotate;
    int32_t r0, r1, tx, ty;
    Render::Matrix2D expected;
  };
  // Scale and rotation are 16.16 numbers: 0x20000 is 2.0 and -0x8000 is -0.5. Translations are
  // plain integers. In the expected matrix r1 is the second argument and r0 the third, so the last
  // case, with r0 = 0.25 and r1 = 0.75, would expose a swap.
  const Case cases[] = {
      {false, 0, 0, false, 0, 0, 0, 0, Render::Matrix2D()},
      {true, 0x20000, -0x8000, false, 0, 0, 0, 0, Render::Matrix2D(2.0f, 0, 0, -0.5f, 0, 0)},
      {false, 0, 0, true, 0x10000, -0x10000, -400, 1234, Render::Matrix2D(1, -1.0f, 1.0f, 1, -400, 1234)},
      {true, 0x18000, 0x10000, true, 0x4000, 0xC000, 20, -20,
       Render::Matrix2D(1.5f, 0.75f, 0.25f, 1.0f, 20, -20)},
  };
  for (const Case& c : cases) {
    SwfWriter w;
    w.Matrix(c.hasScale, c.sx, c.sy, c.hasRotate, c.r0, c.r1, c.tx, c.ty);
    MemStream m(w);
    // Starts with nines so that a part missing from the record has to be set to its default, 1 for
    // scale and 0 for rotation, and can't pass by being left alone.
    Render::Matrix2D mat(9, 9, 9, 9, 9, 9);
    m.stream.ReadMatrix(&mat);
    EXPECT_TRUE(mat == c.expected) << mat.M[0][0] << " " << mat.M[0][1] << " " << mat.M[1][0] << " "
                                   << mat.M[1][1] << " " << mat.M[0][3] << " " << mat.M[1][3];
    EXPECT_EQ(m.stream.Tell(), SInt32(w.GetSize()));
    // A second decoder starts again on the same bytes and must give the same matrix.
    Vyx::StreamContext ctx(m.bytes.data(), SInt32(m.bytes.size()));
    Render::Matrix2D fromContext;
    ctx.ReadMatrix(&fromContext);
    EXPECT_TRUE(fromContext == c.expected);
  }
}

TEST(Stream, ReadsCxformWithAndWithoutAlpha) {
  // Multipliers are 8.8 numbers, so 256 is 1.0 and -256 is -1.0. Added values are scaled by about
  // 1/255, so 255 becomes 1.0 and 51 becomes 0.2.
  const int32_t mult[4] = {256, 128, -256, 512};
  const int32_t add[4] = {255, -255, 51, 0};
  struct Case {
    int channels;
    bool hasAdd, hasMult;
  };
  const Case cases[] = {{4, true, true}, {4, false, true}, {4, true, false}, {4, false, false},
                        {3, true, true}, {3, false, true}, {3, true, false}};
  for (const Case& c : cases) {
    SwfWriter w;
    w.Cxform(c.channels, c.hasAdd, c.hasMult, mult, add, 11).U8(0x77);
    Render::Cxform expected;
    // Parts and channels that the record lacks keep the values of a default Cxform, alpha included
    // when there are three channels.
    for (int i = 0; i < c.channels; ++i) {
      if (c.hasMult) expected.M[Render::Cxform::kMult][i] = float(mult[i]) / 256.0f;
      if (c.hasAdd) expected.M[Render::Cxform::kAdd][i] = float(add[i]) * 0.003921569f;
    }
    MemStream m(w);
    Render::Cxform cx;
    if (c.channels == 4) m.stream.ReadCxformRgba(&cx);
    else m.stream.ReadCxformRgb(&cx);
    EXPECT_TRUE(cx == expected) << "channels " << c.channels << " add " << c.hasAdd << " mult " << c.hasMult;
    // Reading the marker byte shows that the record was consumed to its exact end, with the
    // leftover bits of its last byte dropped.
    EXPECT_EQ(m.stream.ReadU8(), 0x77);

    Vyx::StreamContext ctx(m.bytes.data(), SInt32(m.bytes.size()));
    Render::Cxform fromContext;
    if (c.channels == 4) ctx.ReadCxformRgba(&fromContext);
    else ctx.ReadCxformRgb(&fromContext);
    EXPECT_TRUE(fromContext == expected);
    // The context doesn't skip the unused bits by itself here, so Align comes before the offset
    // check. One byte, the 0x77 marker, is then left.
    ctx.Align();
    EXPECT_EQ(ctx.ByteOffset, SInt32(w.GetSize()) - 1);
  }
}

TEST(StreamContext, ReadsPastItsSizeAsZeroBits) {
  // A stored PlaceObject cut inside its matrix must not read past the copy.
  SwfWriter w;
  // Each scale value needs 31 bits with its sign, but three bytes hold 24. The cut therefore falls
  // inside the first scale value, and the translation is read entirely from zero bits.
  w.Matrix(true, 0x3FFFFFFF, 0x3FFFFFFF, true, 1, 1, 1000, 1000);
  std::vector<uint8_t> cut(w.GetBytes().begin(), w.GetBytes().begin() + 3);
  Vyx::StreamContext ctx(cut.data(), SInt32(cut.size()));
  Render::Matrix2D m;
  ctx.ReadMatrix(&m);
  EXPECT_EQ(m.M[0][3], 0.0f);
  EXPECT_EQ(ctx.ReadUInt(32), 0u);
  // The offset goes on counting past the three real bytes, so it can't be used as an index without
  // a check against the size.
  EXPECT_GT(ctx.ByteOffset, 3);
}

// Stream - Strings

TEST(Stream, ReadsLengthPrefixedStrings) {
  SwfWriter w;
  // The length counts bytes, not characters: the second string has two characters in three bytes.
  // The zero bytes are empty strings.
  w.StringWithLength("hello").U8(0).StringWithLength("h\xC3\xA9").U8(0);
  MemStream m(w);
  String s("old");
  EXPECT_TRUE(m.stream.ReadStringWithLength(&s));
  EXPECT_TRUE(s == "hello");
  // An empty string answers false, yet it still clears the old text and uses up its length byte.
  EXPECT_FALSE(m.stream.ReadStringWithLength(&s));
  EXPECT_TRUE(s.IsEmpty());
  // This form returns a NUL-terminated block that the caller must free. For an empty string it
  // returns null, so there is nothing to free.
  char* text = m.stream.ReadStringWithLength(Memory::GetGlobalHeap());
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "h\xC3\xA9");
  Memory::Free(text);
  EXPECT_EQ(m.stream.ReadStringWithLength(Memory::GetGlobalHeap()), nullptr);
  EXPECT_EQ(m.stream.Tell(), SInt32(w.GetSize()));
}

TEST(Stream, ReadsNulTerminatedStrings) {
  // Longer than the file buffer, so the text has to be gathered over several refills before its
  // NUL is found.
  std::string longText(3000, 'x');
  SwfWriter w;
  w.U8(0).String("abc").String(longText.c_str());
  FileStream f(w.GetBytes());
  String s("old");
  // Unlike the length-prefixed form, an empty string counts as success here.
  EXPECT_TRUE(f.stream.ReadString(&s));
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(f.stream.Tell(), 1);
  EXPECT_TRUE(f.stream.ReadString(&s));
  EXPECT_TRUE(s == "abc");
  EXPECT_TRUE(f.stream.ReadString(&s));
  EXPECT_EQ(s.GetSize(), longText.size());
  EXPECT_EQ(f.stream.Tell(), SInt32(w.GetSize()));
}

TEST(Stream, StringWithoutNulStopsAtTagEnd) {
  SwfWriter body;
  body.Fill('z', 40);
  SwfWriter w;
  // The header after the body is stored as the bytes 0x40 0x00. A scan that ignored the tag end
  // would take 0x40 as a character, stop at the zero and return 41 characters instead of 40.
  w.Tag(12, body).TagHeader(1, 0);
  MemStream m(w);
  m.stream.OpenTag();
  String s;
  EXPECT_TRUE(m.stream.ReadString(&s));
  EXPECT_EQ(s.GetSize(), 40u);
  m.stream.CloseTag();
  EXPECT_EQ(m.stream.OpenTag(), 1);
}

// Stream - Tags

TEST(Stream, ReadsShortAndLongTagHeaders) {
  struct Case {
    uint32_t code, length;
    bool forceLong;
    SInt32 headerSize;
  };
  // A short header packs the code into ten bits and the length into six, where 63 means that a
  // four-byte length follows. So 62 is the longest short form, and 63 needs 2 + 4 = 6 header
  // bytes. 1023 is the largest code, and a small length may also use the long form.
  const Case cases[] = {{1, 0, false, 2},   {26, 62, false, 2},  {26, 63, false, 6},
                        {39, 5, true, 6},   {1023, 10, false, 2}, {82, 70000, false, 6}};
  for (const Case& c : cases) {
    SwfWriter w;
    // The byte in front puts the header at offset 1, so that offsets counted from the header
    // instead of from the start of the stream would show.
    w.U8(0xAA).TagHeader(c.code, c.length, c.forceLong).Fill(0x11, c.length).EndTag();
    MemStream m(w);
    m.stream.ReadU8();
    Vyx::TagInfo info;
    EXPECT_EQ(m.stream.OpenTagInfo(&info), SInt32(c.code));
    EXPECT_EQ(info.TagCode, SInt32(c.code));
    EXPECT_EQ(info.TagOffset, 1);
    EXPECT_EQ(info.TagDataOffset, 1 + c.headerSize);
    EXPECT_EQ(info.TagLength, SInt32(c.length));
    EXPECT_EQ(m.stream.GetTagEndPosition(), 1 + c.headerSize + SInt32(c.length));
    m.stream.CloseTag();
    EXPECT_EQ(m.stream.OpenTag(), 0);
  }
}

TEST(Stream, CloseTagLandsOnNextHeaderWhateverWasRead) {
  SwfWriter sprite;
  sprite.U16(7).U16(2);
  sprite.TagHeader(4, 6).Fill(0x44, 6).TagHeader(1, 0).EndTag();
  SwfWriter w;
  w.Tag(39, sprite).TagHeader(9, 3).Rgb(0x102030).EndTag();
  FileStream f(w.GetBytes());
  // With no tag open, the end position is 0.
  EXPECT_EQ(f.stream.GetTagEndPosition(), 0);
  EXPECT_EQ(f.stream.OpenTag(), 39);
  SInt32 spriteEnd = f.stream.GetTagEndPosition();
  f.stream.ReadU16();
  f.stream.ReadU16();
  EXPECT_EQ(f.stream.OpenTag(), 4);
  EXPECT_EQ(f.stream.GetTagDepth(), 2);
  SInt32 innerEnd = f.stream.GetTagEndPosition();
  EXPECT_LT(innerEnd, spriteEnd);
  f.stream.ReadU8();  // reads only part of the tag
  f.stream.CloseTag();
  EXPECT_EQ(f.stream.Tell(), innerEnd);
  EXPECT_EQ(f.stream.OpenTag(), 1);
  f.stream.ReadU32();  // reads too far, into the End tag and past it
  f.stream.CloseTag();
  EXPECT_EQ(f.stream.OpenTag(), 0);
  // The End tag was opened like the others, so it needs its own CloseTag before the sprite is the
  // current tag again.
  f.stream.CloseTag();
  EXPECT_EQ(f.stream.GetTagEndPosition(), spriteEnd);
  f.stream.CloseTag();
  EXPECT_EQ(f.stream.Tell(), spriteEnd);
  EXPECT_EQ(f.stream.OpenTag(), 9);
  EXPECT_EQ(f.stream.ReadRgb(), 0xFF102030u);
  f.stream.CloseTag();
  EXPECT_EQ(f.stream.OpenTag(), 0);
}

TEST(Stream, RefusesThirdNestedTagAndKeepsOpenAndCloseMatched) {
  SwfWriter w;
  // The lengths nest exactly: the inner tag's 10 bytes are a 2-byte header, 2 bytes of data, a
  // 2-byte End tag and 4 of fill; the outer 14 are a 2-byte header, those 10 and 2 of fill.
  w.TagHeader(39, 14).TagHeader(39, 10).TagHeader(4, 2).U16(0).EndTag().Fill(0, 4).Fill(0, 2).TagHeader(2, 0);
  RecordingLog log;
  MemStream m(w, &log);
  EXPECT_EQ(m.stream.OpenTag(), 39);
  EXPECT_EQ(m.stream.OpenTag(), 39);
  SInt32 pos = m.stream.Tell();
  // Two open tags are the limit. The third header is not consumed, the answer is the same 0 as for
  // an End tag, and one message is logged.
  EXPECT_EQ(m.stream.OpenTag(), 0);
  EXPECT_EQ(m.stream.Tell(), pos);
  EXPECT_EQ(log.Ids.size(), 1u);
  m.stream.CloseTag();  // matches the refused tag, moves nowhere
  EXPECT_EQ(m.stream.Tell(), pos);
  // These two closes jump to the ends of the inner and outer tags, which leads to the header of
  // tag 2.
  m.stream.CloseTag();
  m.stream.CloseTag();
  EXPECT_EQ(m.stream.GetTagDepth(), 0);
  EXPECT_EQ(m.stream.OpenTag(), 2);
}

TEST(Stream, ClampsTagLengthsToTheEnclosingEnd) {
  struct Case {
    const char* name;
    uint32_t outerLength;  // declared length of the outer tag
    uint32_t innerLength;  // declared length of the nested tag
    size_t messages;       // one per clamped tag
  };
  // Real data: outer tag 39 with 10 bytes: nested header (6 bytes) + 4.
  const Case cases[] = {{"nested past sprite", 10, 1000, 1},
                        {"nested 0xFFFFFFFF", 10, 0xFFFFFFFFu, 1},
                        {"outer past data", 0x7FFFFFF0u, 4, 1},
                        {"both huge", 0xFFFFFFFFu, 0xFFFFFFFFu, 2}};
  for (const Case& c : cases) {
    SwfWriter w;
    // The data is 6 + 6 + 4 = 16 bytes. An outer length that is too large is cut to 10, and an
    // inner one to 4, so in the third case the inner tag fits and just the outer one is reported.
    w.TagHeader(39, c.outerLength, true).TagHeader(4, c.innerLength, true).U32(0);
    RecordingLog log;
    MemStream m(w, &log);
    SInt32 dataEnd = SInt32(w.GetSize());
    Vyx::TagInfo outer, inner;
    m.stream.OpenTagInfo(&outer);
    EXPECT_LE(m.stream.GetTagEndPosition(), dataEnd) << c.name;
    // Guards against a length such as 0xFFFFFFFF being taken as -1, which would put the tag's end
    // before its data.
    EXPECT_GE(m.stream.GetTagEndPosition(), outer.TagDataOffset) << c.name;
    m.stream.OpenTagInfo(&inner);
    EXPECT_LE(m.stream.GetTagEndPosition(), outer.TagDataOffset + outer.TagLength) << c.name;
    EXPECT_GE(inner.TagLength, 0) << c.name;
    EXPECT_EQ(log.Ids.size(), c.messages) << c.name;
    m.stream.CloseTag();
    m.stream.CloseTag();
    EXPECT_GE(m.stream.Tell(), inner.TagDataOffset) << c.name;
    EXPECT_LE(m.stream.Tell(), dataEnd) << c.name;
  }
}

TEST(Stream, TagHeaderCutByTheDataEndNeverMovesBack) {
  // A long header whose length field is cut off at the end of the data.
  SwfWriter w;
  // The low six bits are 63, so a four-byte length is expected, but one byte of it exists. It
  // reads as 0xFF, or 255, and is clamped to 0 because no data is left.
  w.U16((12 << 6) | 63).U8(0xFF);
  RecordingLog log;
  MemStream m(w, &log);
  Vyx::TagInfo info;
  EXPECT_EQ(m.stream.OpenTagInfo(&info), 12);
  EXPECT_EQ(info.TagLength, 0);
  m.stream.CloseTag();
  // The header took 2 + 4 bytes although the data has three. Closing stays at 6 instead of going
  // back to the real end.
  EXPECT_EQ(m.stream.Tell(), 6);
  EXPECT_TRUE(m.stream.IsTruncated());
  // The reader goes on with zeros: the End tag.
  EXPECT_EQ(m.stream.OpenTag(), 0);
}

TEST(Stream, FileStreamClampsToTheDataEndItIsGiven) {
  SwfWriter w;
  w.TagHeader(2, 500).U16(1).EndTag();
  RecordingLog log;
  FileStream f(w.GetBytes(), &log);
  // A file stream clamps against the end set here. After the 6-byte header 4 bytes remain, so the
  // declared 500 is cut to 4.
  f.stream.SetDataEnd(SInt32(w.GetSize()));
  f.stream.OpenTag();
  EXPECT_EQ(f.stream.GetTagEndPosition(), SInt32(w.GetSize()));
  EXPECT_EQ(log.Ids.size(), 1u);
  EXPECT_EQ(log.Ids[0], kMsg_Warning);
  EXPECT_NE(log.Texts[0].find("fixture.swf"), std::string::npos);
}

// Stream - The end of the data

TEST(Stream, MemoryStreamReadsZerosPastTheEndKeepingTheLastBytes) {
  SwfWriter w;
  w.U8(0x11).U8(0x22).U8(0x33);
  MemStream m(w);
  EXPECT_EQ(m.stream.ReadU16(), 0x2211);
  EXPECT_FALSE(m.stream.IsTruncated());
  // Straddles the end: the last real byte is kept, the rest reads zero.
  EXPECT_EQ(m.stream.ReadU32(), 0x33u);
  // The position moves by the full width of the read, although one of its four bytes was real.
  EXPECT_EQ(m.stream.Tell(), 6);
  EXPECT_TRUE(m.stream.IsTruncated());
  EXPECT_EQ(m.stream.ReadU32(), 0u);
  EXPECT_EQ(m.stream.Tell(), 10);
  // Back into the data after running out.
  m.stream.SetPosition(1);
  EXPECT_EQ(m.stream.ReadU16(), 0x3322);
  char buf[8];
  // Filled with a nonzero value so that the checks below prove the tail was set to zero and not
  // left as it was.
  std::memset(buf, 0x5A, sizeof buf);
  m.stream.SetPosition(2);
  // The result counts the real bytes, while the position moves by the eight that were asked for.
  EXPECT_EQ(m.stream.ReadToBuffer(buf, 8), 1);
  EXPECT_EQ(buf[0], 0x33);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(buf[i], 0);
  EXPECT_EQ(m.stream.Tell(), 10);
}

TEST(Stream, NullMemoryStreamReadsOnlyZeros) {
  Stream s(nullptr, 0, nullptr, nullptr, 0);
  EXPECT_EQ(s.ReadU32(), 0u);
  // A header of two zero bytes has code 0 and length 0, so running out of data looks like an End
  // tag.
  EXPECT_EQ(s.OpenTag(), 0);
  String str("x");
  // The zero read past the end acts as the terminator, so the call succeeds with an empty string.
  EXPECT_TRUE(s.ReadString(&str));
  EXPECT_TRUE(str.IsEmpty());
}

TEST(Stream, FileStreamMatchesBytesAcrossRefillsAndSeeks) {
  SwfWriter::Bytes data = Pattern(3000);
  FileStream f(data);
  EXPECT_TRUE(f.stream.GetFileName() == "fixture.swf");
  // Odd-sized reads cross the 512-byte refills.
  SInt32 pos = 0;
  while (pos + 4 <= 2000) {
    // The top byte is cast first because shifting an int of 128 or more left by 24 would not fit
    // in a signed 32-bit value.
    UInt32 expected = data[pos] | (data[pos + 1] << 8) | (data[pos + 2] << 16) | (UInt32(data[pos + 3]) << 24);
    ASSERT_EQ(f.stream.ReadU32(), expected) << pos;
    ASSERT_EQ(f.stream.ReadU8(), data[pos + 4]);
    // Five bytes per round don't divide 512, so refills fall at different places within the reads.
    // The loop ends with pos at 2000.
    pos += 5;
    ASSERT_EQ(f.stream.Tell(), pos);
  }
  // Back within and before the buffered window.
  for (SInt32 target : {pos - 3, 100, 2999, 0}) {
    f.stream.SetPosition(target);
    ASSERT_EQ(f.stream.Tell(), target);
    ASSERT_EQ(f.stream.ReadU8(), data[target]) << target;
  }
  // A large read bypasses the buffer.
  std::vector<uint8_t> big(2500);
  f.stream.SetPosition(300);
  // Leaves the buffer partly used, so the large read has to begin with the buffered bytes at 301
  // and take the rest from the file, ending at 301 + 2500 = 2801.
  f.stream.ReadU8();
  EXPECT_EQ(f.stream.ReadToBuffer(big.data(), 2500), 2500);
  EXPECT_EQ(0, std::memcmp(big.data(), data.data() + 301, 2500));
  EXPECT_EQ(f.stream.Tell(), 2801);
  EXPECT_EQ(f.stream.ReadU8(), data[2801]);
  EXPECT_FALSE(f.stream.IsTruncated());
  // Past the end of the file: zeros and a false refill.
  f.stream.SetPosition(2998);
  EXPECT_EQ(f.stream.ReadU32(), UInt32(data[2998] | (data[2999] << 8)));
  EXPECT_TRUE(f.stream.IsTruncated());
  EXPECT_FALSE(f.stream.PopulateBuffer(2));
  EXPECT_EQ(f.stream.ReadU16(), 0u);
  EXPECT_EQ(f.stream.ReadToBuffer(big.data(), 10), 0);
  EXPECT_EQ(big[0], 0);
}

TEST(Stream, SyncFilePositionHandsTheFileOverAtTheLogicalPosition) {
  SwfWriter::Bytes data = Pattern(1000);
  FileStream f(data);
  f.stream.ReadU16();
  f.stream.ReadU8();
  // The stream reads ahead, so the file itself may be far beyond the three bytes consumed. This
  // moves it back to the logical position for the next reader.
  f.stream.SyncFilePosition();
  EXPECT_EQ(f.file->Tell(), 3);
  // Another reader takes bytes straight from the file.
  uint8_t skip[10];
  EXPECT_EQ(f.file->Read(skip, 10), 10);
  // The other reader has moved the file to 13 without the stream knowing. SetForeign comes before
  // SetPosition so that the stream doesn't rely on its old idea of the file position.
  f.stream.SetForeign();
  f.stream.SetPosition(3);
  EXPECT_EQ(f.stream.ReadU8(), data[3]);
  EXPECT_EQ(f.stream.Tell(), 4);
}

TEST(Stream, InitializeBindsAFileAndLogsThroughTheGivenLog) {
  SwfWriter::Bytes data = Pattern(64);
  Ptr<FileObject> file = Ptr<FileObject>::Adopt(new MemoryFileObject(String("dir/movie.swf"), data.data(), data.size()));
  // The stream takes over the file's current position when it is bound, so reading starts at byte
  // 10.
  file->Seek(10, kSeek_Start);
  RecordingLog log;
  Stream s(nullptr, nullptr, nullptr, 0);
  // No log is set yet, so this text goes nowhere and is not among the two messages counted below.
  s.LogError("dropped %d", 1);
  s.Initialize(file.Get(), &log, Vyx::kParse_TagHeaderTrace | Vyx::kParse_ShapeTrace);
  EXPECT_TRUE(s.IsParseLogEnabled());
  EXPECT_TRUE(s.IsShapeLogEnabled());
  EXPECT_EQ(s.Tell(), 10);
  EXPECT_EQ(s.ReadU8(), data[10]);
  s.LogError("warn %s", s.GetFileName().ToCStr());
  s.LogWarningf("error %d", 7);
  ASSERT_EQ(log.Ids.size(), 2u);
  // The ids differ from what the method names suggest: LogError arrives as kMsg_Warning and
  // LogWarningf as kMsg_Error.
  EXPECT_EQ(log.Ids[0], kMsg_Warning);
  EXPECT_EQ(log.Texts[0], "warn dir/movie.swf");
  EXPECT_EQ(log.Ids[1], kMsg_Error);
  EXPECT_EQ(log.Texts[1], "error 7");
  s.ShutDown();
  EXPECT_EQ(s.GetLog(), nullptr);
  // The remaining reference is the test's own Ptr, so ShutDown gave up the stream's.
  EXPECT_EQ(file->GetRefCount(), 1);
}

TEST(Stream, KeepsTheFileNameInTheGivenHeap) {
  HeapDesc desc;
  Heap* heap = Memory::GetGlobalHeap()->CreateHeap("StreamNames", desc);
  ASSERT_NE(heap, nullptr);
  SwfWriter::Bytes data = Pattern(16);
  Ptr<FileObject> file = Ptr<FileObject>::Adopt(new MemoryFileObject(String("named.swf"), data.data(), data.size()));
  {
    Stream s(file.Get(), heap, nullptr, 0);
    EXPECT_EQ(s.GetFileName().GetHeap(), heap);
    // Binding again stores the name a second time, and the block count below shows that the first
    // copy is freed as well.
    s.Initialize(file.Get(), nullptr, 0);
    EXPECT_TRUE(s.GetFileName() == "named.swf");
  }
  // Checked after the inner scope, once the stream and its name are gone. The heap is released
  // last, when nothing lives in it.
  EXPECT_EQ(heap->GetBlockCount(), 0u);
  heap->Release();
}

// Stream - Regressions

namespace {

// Hands out at most three bytes per Read, as a pipe may.
class TrickleFile : public MemoryFileObject {
 public:
  explicit TrickleFile(const SwfWriter::Bytes& data)
      : MemoryFileObject(String("trickle.swf"), data.data(), data.size()) {}
  // A result of three or less is not the end of the file here. The cast gives both arguments of
  // Min the same type.
  SInt32 Read(void* buffer, SInt32 count) override { return MemoryFileObject::Read(buffer, Min(count, SInt32(3))); }
};

}  // namespace

TEST(Stream, FileStreamReadsThroughShortFileReads) {
  // Short reads before the end used to be taken as the end: the rest of
  // the buffer and of ReadToBuffer became zeros.
  SwfWriter::Bytes data = Pattern(1500);
  Ptr<FileObject> file = Ptr<FileObject>::Adopt(new TrickleFile(data));
  Stream s(file.Get(), nullptr, nullptr, 0);
  // Even this first value takes at least two file reads, since one delivers three of its four
  // bytes.
  EXPECT_EQ(s.ReadU32(), UInt32(data[0] | (data[1] << 8) | (data[2] << 16) | (UInt32(data[3]) << 24)));
  std::vector<uint8_t> out(1000);
  EXPECT_EQ(s.ReadToBuffer(out.data(), 1000), 1000);
  EXPECT_EQ(0, std::memcmp(out.data(), data.data() + 4, 1000));
  for (SInt32 i = 1004; i < 1500; ++i) ASSERT_EQ(s.ReadU8(), data[i]) << i;
  EXPECT_FALSE(s.IsTruncated());
}

TEST(Stream, FileStreamNeverMovesBackAfterReadingPastTheEnd) {
  // Fuzzer find: after ReadToBuffer ran past the end of a file, the next
  // refill took the file's own position and the logical position jumped
  // back, so a tag's data offset came before its header.
  SwfWriter w;
  w.U16(0x1234).U16(0x5678);
  FileStream f(w.GetBytes());
  uint8_t buf[16];
  // Four real bytes are returned but the position goes to 16, so the zero header read next covers
  // 16 to 18.
  EXPECT_EQ(f.stream.ReadToBuffer(buf, 16), 4);
  EXPECT_EQ(f.stream.Tell(), 16);
  Vyx::TagInfo info;
  EXPECT_EQ(f.stream.OpenTagInfo(&info), 0);
  EXPECT_EQ(info.TagOffset, 16);
  EXPECT_EQ(info.TagDataOffset, 18);
  f.stream.CloseTag();
  EXPECT_EQ(f.stream.Tell(), 18);
}

TEST(Stream, HugeTagLengthWithoutADataEndSaturatesInsteadOfOverflowing) {
  // Fuzzer find: a long header with length 0x7FFFFFFF in a file stream
  // without a data end put the reader at 2^31 - 1, and the next header read
  // overflowed the position (signed overflow).
  SwfWriter w;
  // No data end is set for this stream, so the length isn't clamped to the data. The 6-byte header
  // plus 0x7FFFFFFF would exceed a signed 32-bit position.
  w.TagHeader(7, 0x7FFFFFFF, true).U32(0).TagHeader(1, 0);
  FileStream f(w.GetBytes());
  Vyx::TagInfo info;
  f.stream.OpenTagInfo(&info);
  EXPECT_EQ(f.stream.GetTagEndPosition(), Stream::kMaxPosition);
  f.stream.CloseTag();
  EXPECT_EQ(f.stream.Tell(), Stream::kMaxPosition);
  // Opening and closing at the limit must stay stable: a header read there may neither push the
  // position past kMaxPosition nor put the data before its header.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(f.stream.OpenTagInfo(&info), 0);
    EXPECT_GE(info.TagDataOffset, info.TagOffset);
    f.stream.CloseTag();
    EXPECT_LE(f.stream.Tell(), Stream::kMaxPosition);
  }
}

// A tag may claim far more than the data holds: once a read runs past the
// real end, no bytes are left for counts and lengths to rely on.
TEST(Stream, NoBytesAreLeftOnceReadsRanPastTheRealEnd) {
  SwfWriter w;
  w.TagHeader(86, 1000000, true).U8(1).U8(2);
  for (int fileStream = 0; fileStream < 2; ++fileStream) {
    SCOPED_TRACE(fileStream);
    MemStream m(w);
    FileStream f(w.GetBytes());
    Stream* s = fileStream ? &f.stream : &m.stream;
    // Replaces the real end with a far larger one for both kinds of stream, so the declared
    // 1000000 bytes are accepted without clamping.
    s->SetDataEnd(0x7FFF0000);
    s->OpenTag();
    EXPECT_EQ(s->GetBytesLeft(), 1000000);
    EXPECT_EQ(s->ReadU16(), 0x0201);
    EXPECT_EQ(s->GetBytesLeft(), 1000000 - 2);
    // The third body byte doesn't exist. Reading it marks the stream as truncated, and
    // GetBytesLeft then drops to 0 instead of answering 999997 from the tag's length.
    EXPECT_EQ(s->ReadU8(), 0);
    EXPECT_TRUE(s->IsTruncated());
    EXPECT_EQ(s->GetBytesLeft(), 0);
  }
}
