/*
 * Tests the reading of a movie file's header, on files built in memory with SwfWriter and then
 * cut, damaged or given false lengths. ReadMovieHeader checks the signature, sets up
 * decompression, reads the header fields and the exporter record, peeks at the file attributes and
 * leaves the stream at the first tag for the tag loop. ReadMovieInfo and GetMovieInfo answer a
 * query about a file and can count its tags. The two treat short input differently: the load takes
 * missing bytes of a plain file as zeros, while the query refuses a file whose header fields are
 * incomplete. HeaderReader joins both paths to a recording log, so the tests can compare messages
 * too.
 */
#include "movie/load/MovieHeader.h"

#include "kernel/MemoryFile.h"
#include "kernel/MessageIds.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/Stream.h"
#include "movie/load/StateRegistry.h"
#include "movie/load/ZlibSupport.h"
#include "tests/movie/load/SwfWriter.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <string>

using namespace Ambrel;
using namespace Ambrel::Vyx;
using Ambrel::Test::SwfWriter;
using Bytes = SwfWriter::Bytes;

namespace {

// These texts are compared with the log word for word, so a reworded loader message has to be
// changed here as well.
const char kBadSignature[] = "Loader read failed - file does not start with a SWF header";
const char kNoZlib[] = "Loader - unable to read compressed SWF data; VyxZlibState is not set.";
const char kNoExporter[] = "Loader read failed - no mExporterInfo tag in VYX file header";

// The default name matters: error messages quote it, and the corrupt-data test compares them in
// full.
Ptr<FileObject> MemFile(const Bytes& bytes, const char* name = "movie.swf") {
  return Ptr<FileObject>::Adopt(new MemoryFileObject(String(name), bytes.data(), bytes.size()));
}

// The reader with a recording log, zlib support and an optional trace
// switch; the stream outlives each read so the position can be checked.
struct HeaderReader {
  RecordingLog Log;
  // Takes the address of Log, so it has to stay declared after it; members are constructed in
  // declaration order.
  Ptr<LogState> LogHolder = Ptr<LogState>::Adopt(new LogState(&Log));
  Ptr<ZlibState> Zlib = Ptr<ZlibState>::Adopt(new ZlibState);
  Stream S{nullptr, nullptr, nullptr, 0};
  MovieHeaderInfo Header;

  // The log, stream and header belong to the struct and keep their contents after the call, so a
  // test can go on reading tags from S. Passing false for withZlib hands over a null zlib state,
  // as if none had been registered.
  bool Read(const Bytes& bytes, bool withZlib = true, ParseControl* control = nullptr, bool trace = false) {
    Ptr<FileObject> file = MemFile(bytes);
    return ReadMovieHeader(&Header, &S, file.Get(), LogHolder.Get(), withZlib ? Zlib.Get() : nullptr, control,
                           trace);
  }
  // The query path has its own output and leaves S and Header alone. It shares the log, so
  // messages from Read and Info on one HeaderReader pile up in the same list.
  bool Info(const Bytes& bytes, MovieInfo* info, bool countTags = true) {
    Ptr<FileObject> file = MemFile(bytes);
    return ReadMovieInfo(file.Get(), LogHolder.Get(), Zlib.Get(), info, countTags);
  }
  // Text and id must match in the same entry; the right words logged under another message id do
  // not count.
  bool Logged(const char* text) const {
    for (size_t i = 0; i < Log.Texts.size(); ++i)
      if (Log.Texts[i] == text && Log.Ids[i] == kMsg_Error) return true;
    return false;
  }
};

// The layout grows with the version: flags are written above 0x109 and the value list above 0x400.
// A flags or values argument given with a lower version is silently left out of the bytes, and the
// version test relies on that.
Bytes ExporterBody(uint32_t version, uint32_t flags, uint32_t format, const char* first, const char* second,
                   std::initializer_list<uint32_t> values) {
  SwfWriter w;
  w.U16(version);
  if (version > 0x109) w.U32(flags);
  w.U16(format).StringWithLength(first).StringWithLength(second);
  if (version > 0x400) {
    w.U16(uint32_t(values.size()));
    for (uint32_t v : values) w.U32(v);
  }
  return w.GetBytes();
}

Bytes FileAttributesTag(uint32_t flags) { return SwfWriter().Tag(69, SwfWriter().U32(flags)).GetBytes(); }

using Test::Concat;

// Holds two tags, an empty show-frame and the end tag, each just a two-byte header. Tag counts
// below include the end tag.
Bytes ShowFrameAndEnd() { return SwfWriter().Tag(1, Bytes()).EndTag().GetBytes(); }

}  // namespace

TEST(MovieHeader, ReadsEachSignatureAndLeavesStreamAtFirstTag) {
  const Bytes exporter = SwfWriter().Tag(1000, ExporterBody(0x109, 0, 7, "a", "b", {})).GetBytes();
  struct Case {
    const char* sig;
    // Bit 0x1 stands for a compressed file and 0x10 for the own format, so CYX has both and gives
    // 0x11.
    UInt32 flags;
  } cases[] = {{"FWS", 0}, {"CWS", 0x1}, {"VYX", 0x10}, {"CYX", 0x11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sig);
    const bool own = c.sig[2] == 'X';
    Bytes body = Concat({own ? exporter : Bytes(), SwfWriter().Tag(9, SwfWriter().Rgb(0x102030)).EndTag().GetBytes()});
    // The length argument 0 leaves the true length in the header. The rate is 8.8 fixed point:
    // 0x0C80 is 12 + 128 / 256 = 12.5 frames per second.
    Bytes file = SwfWriter::File(c.sig, 7, body, 0, 0x0C80, 42);
    HeaderReader r;
    ASSERT_TRUE(r.Read(file));
    EXPECT_EQ(r.Header.Version, 7);
    EXPECT_EQ(r.Header.HeaderFlags, c.flags);
    EXPECT_EQ(r.Header.FrameRect, Render::RectF(0, 0, 11000, 8000));
    EXPECT_FLOAT_EQ(r.Header.FrameRate, 12.5f);
    EXPECT_EQ(r.Header.FrameCount, 42u);
    // The header takes 8 bytes for signature, version and length, 9 for the frame rectangle and 4
    // for rate and frame count. For a compressed file the size on disk is of no use, so the full
    // length is added up from these parts.
    UInt32 fullLength = UInt32(c.flags & 1 ? 8 + 9 + 4 + body.size() : file.size());
    EXPECT_EQ(r.Header.FileLength, fullLength);
    // In a compressed file positions are counted in the inflated data, which starts after the
    // first 8 bytes. With the 7-byte body of the plain SWF signatures the length is 28, so DataEnd
    // is 28 for FWS and 20 for CWS.
    EXPECT_EQ(r.Header.DataEnd, SInt32(c.flags & 1 ? fullLength - 8 : fullLength));
    EXPECT_EQ(r.Header.Exporter.Format, own ? 7u : 0u);
    // The tag loop starts after the header and the exporter record.
    EXPECT_EQ(r.S.OpenTag(), 9);
    // The tag stores three colour bytes; the reader adds the opaque alpha of 0xFF.
    EXPECT_EQ(r.S.ReadRgb(), 0xFF102030u);
    r.S.CloseTag();
    EXPECT_EQ(r.S.OpenTag(), 0);
    EXPECT_FALSE(r.S.IsTruncated());
    EXPECT_TRUE(r.Log.Texts.empty());
  }
}

TEST(MovieHeader, HeaderStartsAtFilePosition) {
  Bytes file = Concat({Bytes(5, 0xEE), SwfWriter::File("FWS", 6, ShowFrameAndEnd())});
  Ptr<FileObject> f = MemFile(file);
  // The file is positioned past five filler bytes, as for a movie embedded in a larger file.
  // FileStart keeps that offset and DataEnd includes it: 5 + 25 = 30, not the movie's own length
  // of 25.
  f->Seek(5, kSeek_Start);
  MovieHeaderInfo header;
  Stream s(nullptr, nullptr, nullptr, 0);
  ASSERT_TRUE(ReadMovieHeader(&header, &s, f.Get(), nullptr, nullptr, nullptr, false));
  EXPECT_EQ(header.FileStart, 5);
  EXPECT_EQ(header.DataEnd, SInt32(file.size()));
  EXPECT_EQ(s.OpenTag(), 1);
}

TEST(MovieHeader, RejectsUnknownSignaturesWithTheLoaderMessage) {
  // Mostly near misses: wrong case, or letters of valid signatures in a wrong combination. ZWS is
  // the LZMA-compressed form of SWF, which is refused like the rest.
  for (const char* sig : {"ZWS", "FWX", "fws", "VYS", "CWX", "FYS", "FYX", "VWS", "\0\0\0"}) {
    SCOPED_TRACE(sig);
    Bytes file = SwfWriter::File("FWS", 10, ShowFrameAndEnd());
    // Copies a fixed three bytes, since the last entry consists of zeros and a string copy would
    // stop at once.
    std::memcpy(file.data(), sig, 3);
    HeaderReader r;
    EXPECT_FALSE(r.Read(file));
    ASSERT_EQ(r.Log.Texts.size(), 1u);
    EXPECT_EQ(r.Log.Texts[0], kBadSignature);
    EXPECT_EQ(r.Log.Ids[0], kMsg_Error);
  }
}

TEST(MovieHeader, FailsSilentlyWithoutLogState) {
  // The file needs zlib and gets none, so the read fails with something to report. The log
  // installed for this scope shows that without a log state the message is dropped and does not go
  // to the global log instead.
  RecordingLog global;
  GlobalLogScope scope(&global);
  Bytes file = SwfWriter::File("CWS", 10, ShowFrameAndEnd());
  Ptr<FileObject> f = MemFile(file);
  MovieHeaderInfo header;
  Stream s(nullptr, nullptr, nullptr, 0);
  EXPECT_FALSE(ReadMovieHeader(&header, &s, f.Get(), nullptr, nullptr, nullptr, false));
  EXPECT_TRUE(global.Texts.empty());
}

TEST(MovieHeader, CompressedFileNeedsZlibSupport) {
  for (const char* sig : {"CWS", "CYX"}) {
    HeaderReader r;
    // The only thing wrong here is the missing zlib state; the same files are readable with it.
    EXPECT_FALSE(r.Read(SwfWriter::File(sig, 10, ShowFrameAndEnd()), false));
    EXPECT_TRUE(r.Logged(kNoZlib)) << sig;
  }
}

TEST(MovieHeader, TraceLinesNeedParseControlBitAndPermission) {
  // Bit 0 switches the trace on. The second control has a different bit set, to show that just
  // having a ParseControl is not enough.
  Ptr<ParseControl> on = Ptr<ParseControl>::Adopt(new ParseControl(1));
  Ptr<ParseControl> off = Ptr<ParseControl>::Adopt(new ParseControl(0x10));
  Bytes file = SwfWriter::File("CWS", 9, ShowFrameAndEnd());
  {
    HeaderReader r;
    ASSERT_TRUE(r.Read(file, true, on.Get(), true));
    ASSERT_EQ(r.Log.Texts.size(), 2u);
    // The length in the trace line is the one from the header, which for this compressed file is
    // the inflated size.
    EXPECT_EQ(r.Log.Texts[0], "SWF File version = 9, File length = " + std::to_string(r.Header.FileLength) + "\n");
    EXPECT_EQ(r.Log.Texts[1], "SWF file is compressed.\n");
    EXPECT_EQ(r.Log.Ids[0], kMsg_ParseTrace);
    EXPECT_EQ(r.Log.Ids[1], kMsg_ParseTrace);
  }
  struct {
    ParseControl* control;
    // Each row breaks one of the three conditions: no permission, the wrong bit, no control at
    // all. The read still succeeds and just stays quiet.
    bool trace;
  } quiet[] = {{on.Get(), false}, {off.Get(), true}, {nullptr, true}};
  for (auto& q : quiet) {
    HeaderReader r;
    ASSERT_TRUE(r.Read(file, true, q.control, q.trace));
    EXPECT_TRUE(r.Log.Texts.empty());
  }
}

TEST(MovieHeader, OwnFormatRequiresExporterTagFirst) {
  for (const char* sig : {"VYX", "CYX"}) {
    SCOPED_TRACE(sig);
    HeaderReader r;
    // The body holds ordinary tags but starts with a show-frame. For the own format an exporter
    // record must come first, so this is an error and not a file without exporter data.
    EXPECT_FALSE(r.Read(SwfWriter::File(sig, 10, ShowFrameAndEnd())));
    EXPECT_TRUE(r.Logged(kNoExporter));
  }
}

TEST(MovieHeader, OwnFormatWithOnlyHeaderFieldsHasNoExporterRecord) {
  for (const char* sig : {"VYX", "CYX"}) {
    SCOPED_TRACE(sig);
    HeaderReader r;
    // The one exception to the rule above: when nothing follows the header fields there is no
    // first tag to be wrong. The read succeeds and the exporter fields stay zero.
    ASSERT_TRUE(r.Read(SwfWriter::File(sig, 10, Bytes())));
    EXPECT_EQ(r.Header.Exporter.Format, 0u);
    MovieInfo info;
    ASSERT_TRUE(r.Info(SwfWriter::File(sig, 10, Bytes()), &info));
    EXPECT_EQ(info.ExporterVersion, 0u);
    EXPECT_EQ(info.TagCount, 0u);
  }
}

TEST(MovieHeader, ReadsExporterRecordByVersion) {
  struct Case {
    uint32_t version;
    uint32_t flags;
    std::initializer_list<uint32_t> values;
    uint32_t expectFlags;
    // The versions sit on both sides of each limit. Flags appear from 0x10A on and values from
    // 0x401 on, so 0x109 and 0x400 are the last versions without them. In the first row 0x55 is
    // passed but never written, hence the expected 0.
    size_t expectValues;
  } cases[] = {
      {0x109, 0x55, {}, 0, 0},           // no flags field
      {0x10A, 0x55, {}, 0x55, 0},        // flags, no values
      {0x400, 0x10, {}, 0x10, 0},        // still no values
      {0x401, 0x10, {}, 0x10, 0},        // empty value list
      {0x401, 0x10, {7, 0xFFFFFFFF, 3}, 0x10, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Bytes body = ExporterBody(c.version, c.flags, 14, "first", "", c.values);
    Bytes file = SwfWriter::File("VYX", 10, Concat({SwfWriter().Tag(1000, body).GetBytes(), ShowFrameAndEnd()}));
    HeaderReader r;
    ASSERT_TRUE(r.Read(file));
    const ExporterInfo& e = r.Header.Exporter;
    EXPECT_EQ(e.Version, c.version);
    EXPECT_EQ(e.Flags, c.expectFlags);
    EXPECT_EQ(e.Format, 14u);
    EXPECT_STREQ(e.GetFirstText(), "first");
    EXPECT_STREQ(e.GetSecondText(), "");
    // Stops the test on a wrong count, because the loop below indexes Values without a check of
    // its own.
    ASSERT_EQ(e.Values.GetSize(), c.expectValues);
    size_t i = 0;
    for (uint32_t v : c.values) EXPECT_EQ(e.Values[i++], v);
    // The record must be consumed exactly: the next tag is the show-frame, whichever optional
    // fields the version had.
    EXPECT_EQ(r.S.OpenTag(), 1);
    MovieInfo info;
    ASSERT_TRUE(r.Info(file, &info));
    EXPECT_EQ(info.ExporterVersion, c.version);
    EXPECT_EQ(info.ExporterFlags, c.expectFlags);
    EXPECT_EQ(info.HeaderFlags, 0x10u);
  }
}

TEST(MovieHeader, RejectsExporterRecordCutShortOrClaimingTooManyValues) {
  Bytes full = ExporterBody(0x401, 1, 2, "abc", "de", {1, 2});
  Bytes manyValues = full;
  // The body ends with a two-byte count and two four-byte values, so the low byte of the count
  // lies 10 bytes before the end. Raising it to 3 asks for 12 bytes of values where 8 remain.
  manyValues[manyValues.size() - 10] = 3;  // count 3, room for 2
  Bytes longText = ExporterBody(0x109, 0, 2, "abc", "de", {});
  // With version 0x109 there are no flags, so the first text's length byte follows two bytes of
  // version and two of format, at offset 4.
  longText[4] = 200;  // first text length past the tag
  std::vector<Bytes> bodies = {manyValues, longText, Bytes(1, 0)};
  // Adds each proper prefix of a valid 25-byte body, so the record is also cut inside each of its
  // fields in turn.
  for (size_t cut = 1; cut < full.size(); ++cut) bodies.push_back(Bytes(full.begin(), full.begin() + cut));
  for (const Bytes& body : bodies) {
    SCOPED_TRACE(body.size());
    // The tag is followed by more data, so reading on would not hit the file's end.
    Bytes file = SwfWriter::File("VYX", 10, Concat({SwfWriter().Tag(1000, body).GetBytes(), Bytes(300, 0x41)}));
    HeaderReader r;
    EXPECT_FALSE(r.Read(file));
    EXPECT_FALSE(r.Log.Texts.empty());
    // A record that fails part way must not leak into the header, even when its format field had
    // been read correctly.
    EXPECT_EQ(r.Header.Exporter.Format, 0u);
  }
}

// Found by fuzzing: a long tag 1000 whose length and value count ran past
// the file's real end was accepted with 65535 zero values.
TEST(MovieHeader, RejectsExporterValuesPastTheRealEnd) {
  SwfWriter tag;
  // Tag length and claimed file length both leave room for the 65535 values, or 262140 bytes, that
  // the count announces. Just one value is really there, so only a check against the file's actual
  // end can reject the record.
  tag.TagHeader(1000, 0x7FFF0000, true).U16(0x401).U32(0).U16(3).U8(0).U8(0).U16(0xFFFF).U32(1);
  HeaderReader r;
  EXPECT_FALSE(r.Read(SwfWriter::File("VYX", 10, tag.GetBytes(), 0x80000000u)));
  EXPECT_EQ(r.Header.Exporter.Values.GetSize(), 0u);
  EXPECT_EQ(r.Header.Exporter.Format, 0u);
}

TEST(MovieHeader, PeeksFileAttributesOnlyWhereAllowed) {
  const Bytes exporter = SwfWriter().Tag(1000, ExporterBody(0x109, 0, 7, "", "", {})).GetBytes();
  const Bytes ownTag = SwfWriter().Tag(1003, Bytes(4, 9)).GetBytes();
  // Only the low 16 bits are kept, so 0x12345678 is reported as 0x5678.
  const Bytes attrs = FileAttributesTag(0x12345678);
  const Bytes bg = SwfWriter().Tag(9, SwfWriter().Rgb(0)).GetBytes();
  // The body is one byte long and the following tag starts with byte 0x40. Reading past the tag
  // would give 0x4019; the expected 0x19 means that the missing byte counts as zero.
  const Bytes oneByteAttrs = SwfWriter().Tag(69, Bytes(1, 0x19)).Tag(1, Bytes()).GetBytes();
  struct Case {
    const char* name;
    const char* sig;
    uint8_t version;
    Bytes body;
    UInt16 expect;
    // Peeking must not consume anything: the loop still gets the attributes tag, or the own tag
    // 1003 that the peek had to step over. Version 9 is the lowest that is peeked, and a tag of
    // another kind in front ends the search.
    SInt32 firstTag;  // what the tag loop sees first
  } cases[] = {
      {"swf10", "FWS", 10, Concat({attrs, bg}), 0x5678, 69},
      {"swf9 compressed", "CWS", 9, Concat({attrs, bg}), 0x5678, 69},
      {"swf8 never peeked", "FWS", 8, Concat({attrs, bg}), 0, 69},
      {"not first", "FWS", 10, Concat({bg, attrs}), 0, 9},
      {"short tag", "FWS", 10, oneByteAttrs, 0x19, 69},
      {"own after own tags", "VYX", 10, Concat({exporter, ownTag, ownTag, attrs, bg}), 0x5678, 1003},
      {"own compressed", "CYX", 10, Concat({exporter, attrs}), 0x5678, 69},
      {"own not next", "VYX", 10, Concat({exporter, ownTag, bg, attrs}), 0, 1003},
      {"own version 8", "VYX", 8, Concat({exporter, attrs}), 0, 69},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderReader r;
    ASSERT_TRUE(r.Read(SwfWriter::File(c.sig, c.version, c.body)));
    EXPECT_EQ(r.Header.FileAttributes, c.expect);
    EXPECT_EQ(r.S.OpenTag(), c.firstTag);
  }
}

TEST(MovieHeader, SurvivesTruncationAtEveryByteCount) {
  const Bytes exporter = SwfWriter().Tag(1000, ExporterBody(0x401, 1, 7, "xy", "z", {5})).GetBytes();
  // The 21 bytes of signature, version, length, rectangle, rate and frame count; the query needs
  // every one of them.
  const size_t headerFields = 8 + 9 + 4;
  for (const char* sig : {"FWS", "CWS", "VYX", "CYX"}) {
    Bytes body = Concat({sig[2] == 'X' ? exporter : Bytes(), FileAttributesTag(8), ShowFrameAndEnd()});
    Bytes full = SwfWriter::File(sig, 10, body, 0, 0x1800, 7);
    for (size_t n = 0; n < full.size(); ++n) {
      SCOPED_TRACE(std::string(sig) + " " + std::to_string(n));
      Bytes cut(full.begin(), full.begin() + n);
      HeaderReader r;
      // The load reads missing bytes of a plain SWF as zeros.
      if (sig[0] == 'F') {
        // Three bytes are enough to recognise the signature, and the rest of the header then reads
        // as zeros. The query below draws the line at 21 bytes instead.
        EXPECT_EQ(r.Read(cut), n >= 3);
      }
      MovieInfo info;
      bool ok = r.Info(cut, &info);
      if (sig[0] == 'F') {
        EXPECT_EQ(ok, n >= headerFields);
      }
      if (ok) {
        // Only real header fields are reported.
        EXPECT_EQ(info.FrameCount, 7u);
        EXPECT_EQ(info.Width, 550);
        EXPECT_LE(info.TagCount, 3u);
      } else {
        // A failed query must say why: at every length that is refused, the last log entry is an
        // error.
        ASSERT_FALSE(r.Log.Ids.empty());
        EXPECT_EQ(r.Log.Ids.back(), kMsg_Error);
      }
    }
  }
}

TEST(MovieHeader, InfoCountsTagsAndRoundsSizeToPixels) {
  SwfWriter rest;
  // Written by hand to get a frame with half pixels: 10010 / 20 = 500.5 and 7990 / 20 = 399.5.
  rest.Rect(0, 10010, 0, 7990).U16(0x1800).U16(3).Raw(Concat({FileAttributesTag(8), ShowFrameAndEnd()}));
  SwfWriter file;
  // The length field covers the whole file, so the 8 bytes in front of the rectangle are added.
  file.Raw("FWS", 3).U8(10).U32(uint32_t(8 + rest.GetSize())).Raw(rest.GetBytes());
  HeaderReader r;
  MovieInfo info;
  ASSERT_TRUE(r.Info(file.GetBytes(), &info));
  EXPECT_EQ(info.Version, 10);
  EXPECT_EQ(info.HeaderFlags, 0u);
  EXPECT_EQ(info.Width, 501);   // 500.5 rounds up
  EXPECT_EQ(info.Height, 400);  // 399.5 rounds up
  EXPECT_FLOAT_EQ(info.FrameRate, 24.0f);
  EXPECT_EQ(info.FrameCount, 3u);
  EXPECT_EQ(info.TagCount, 3u);
  // Reuses info, which still holds a count of 3, so the 0 shows that the count is reset when
  // counting is switched off.
  ASSERT_TRUE(r.Info(file.GetBytes(), &info, false));
  EXPECT_EQ(info.TagCount, 0u);
}

TEST(MovieHeader, TagCountStopsAtEndTagAndAtTheRealEndOfAHugeClaim) {
  // Three tags and no end tag, so only the end of the data can stop the count. Claims of
  // 0x80000000 and above do not fit a signed 32-bit position, and the count must still come out
  // right.
  const Bytes tags = Concat({FileAttributesTag(8), SwfWriter().Tag(1, Bytes()).Tag(1, Bytes()).GetBytes()});
  struct Case {
    const char* name;
    const char* sig;
    Bytes body;
    uint32_t claim;
    UInt32 expect;
  } cases[] = {
      {"data after end tag", "FWS", Concat({ShowFrameAndEnd(), Bytes(40, 0x41)}), 0, 2},
      {"2 GiB plain", "FWS", tags, 0x80000000u, 3},
      {"4 GiB plain", "FWS", tags, 0xFFFFFFFFu, 3},
      {"2 GiB compressed", "CWS", tags, 0x80000000u, 3},
      {"2 GiB, nothing after header", "FWS", Bytes(), 0x80000000u, 0},
      // A long tag header that claims more than the file holds: counted, then the end.
      {"2 GiB long tag", "FWS", Concat({tags, SwfWriter().TagHeader(2, 0x70000000).GetBytes()}), 0x80000000u, 4},
      {"cut inside the first tag", "FWS", SwfWriter().TagHeader(69, 4).U8(8).GetBytes(), 0x80000000u, 1},
      {"half a tag header", "FWS", Concat({tags, Bytes(1, 0x40)}), 0x80000000u, 3},
      {"claim ends mid-file", "FWS", tags, 8 + 9 + 4 + 6, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderReader r;
    MovieInfo info;
    ASSERT_TRUE(r.Info(SwfWriter::File(c.sig, 10, c.body, c.claim), &info));
    EXPECT_EQ(info.TagCount, c.expect);
  }
}

TEST(MovieHeader, CorruptZlibDataFailsTheQueryWithoutHanging) {
  Bytes file = SwfWriter::File("CWS", 10, Concat({FileAttributesTag(8), ShowFrameAndEnd()}), 0x7FFFFFFF);
  Bytes badHeader = file;
  // Overwrites the compressed data from its first byte. It then begins 0x28 0x4D, and a zlib
  // stream needs those two bytes, read as one big-endian number, to be a multiple of 31; 10317 is
  // not. Nothing inflates, so the header counts as cut short.
  for (size_t i = 8; i < badHeader.size(); ++i) badHeader[i] = uint8_t(i * 37);
  Bytes badChecksum = file;
  // The last four bytes of a zlib stream are its Adler-32 checksum. The data itself inflates
  // correctly and the error shows only at the very end, after the header fields have been read.
  badChecksum.back() ^= 0xFF;
  Bytes scrambled = file;
  // Leaves the zlib header and the first two deflate bytes intact. Where decoding goes wrong then
  // depends on the data, so no particular message is expected.
  for (size_t i = 12; i < scrambled.size(); ++i) scrambled[i] ^= 0x5A;
  struct Case {
    const char* name;
    const Bytes* bytes;
    const char* message;  // null: any error message
  } cases[] = {
      {"zlib header", &badHeader, "Loader read failed - file header of 'movie.swf' is cut short"},
      {"checksum", &badChecksum, "Loader read failed - compressed data of 'movie.swf' is corrupt"},
      {"scrambled", &scrambled, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderReader r;
    MovieInfo info;
    // A value that no read would produce, to prove that a failed query clears the result.
    info.TagCount = 99;
    EXPECT_FALSE(r.Info(*c.bytes, &info));
    EXPECT_EQ(info.TagCount, 0u);
    ASSERT_FALSE(r.Log.Texts.empty());
    EXPECT_EQ(r.Log.Ids.back(), kMsg_Error);
    if (c.message) {
      EXPECT_EQ(r.Log.Texts.back(), c.message);
    }
  }
}

namespace {

// Serves one in-memory file under its name.
class MemoryOpener : public FileOpener {
 public:
  explicit MemoryOpener(const Bytes& bytes) : mBytes(bytes) {}
  FileObject* OpenFile(const char* path, SInt32, SInt32) override {
    LastPath = path;
    // An unknown path yields an empty file object and not null, so the later query for
    // dir/other.swf fails on the missing header.
    if (LastPath != "dir/movie.swf") return new MemoryFileObject(String(path), nullptr, 0);
    return new MemoryFileObject(String(path), mBytes.data(), mBytes.size());
  }
  std::string LastPath;

 private:
  Bytes mBytes;
};

}  // namespace

TEST(MovieHeader, GetMovieInfoOpensThroughTheLoaderStates) {
  Bytes file = SwfWriter::File("CWS", 11, Concat({FileAttributesTag(8), ShowFrameAndEnd()}), 0, 0x1E00, 5);
  Ptr<StateRegistryImpl> reg = Ptr<StateRegistryImpl>::Adopt(new StateRegistryImpl);
  RecordingLog log;
  reg->SetLog(&log);
  Ptr<MemoryOpener> opener = Ptr<MemoryOpener>::Adopt(new MemoryOpener(file));
  reg->SetState(kStateId_FileOpener, opener.Get());
  Ptr<ZlibState> zlib = Ptr<ZlibState>::Adopt(new ZlibState);
  reg->SetState(kStateId_Zlib, zlib.Get());
  Ptr<LoaderStateSet> set = Ptr<LoaderStateSet>::Adopt(new LoaderStateSet);
  // Log, opener and zlib state are registered first. GetMovieInfo receives just this set, so it
  // can reach them in no other way.
  ASSERT_TRUE(set->Init(nullptr, reg.Get(), nullptr, nullptr, nullptr));

  MovieInfo info;
  ASSERT_TRUE(GetMovieInfo(set.Get(), "dir/movie.swf", &info, true, 0));
  EXPECT_EQ(opener->LastPath, "dir/movie.swf");
  EXPECT_EQ(info.Version, 11);
  EXPECT_EQ(info.HeaderFlags, 1u);
  EXPECT_EQ(info.Width, 550);
  EXPECT_EQ(info.Height, 400);
  EXPECT_FLOAT_EQ(info.FrameRate, 30.0f);
  EXPECT_EQ(info.FrameCount, 5u);
  EXPECT_EQ(info.TagCount, 3u);

  // Marks the result, so that the 0 afterwards shows the query with an empty path cleared it
  // before failing.
  info.Version = 99;
  EXPECT_FALSE(GetMovieInfo(set.Get(), "", &info, true, 0));
  EXPECT_EQ(info.Version, 0);
  EXPECT_FALSE(GetMovieInfo(set.Get(), "dir/other.swf", &info, true, 0));
  // The path is valid and only the output pointer is null, which must be reported as a failure and
  // not written through.
  EXPECT_FALSE(GetMovieInfo(set.Get(), "dir/movie.swf", nullptr, true, 0));
}
