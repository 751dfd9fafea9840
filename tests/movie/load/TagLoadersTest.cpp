#include "movie/load/TagLoaders.h"

#include "kernel/MemoryFile.h"
#include "tests/movie/load/SwfWriter.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Ambrel;
using Ambrel::Test::SwfWriter;
using Vyx::MovieLoadJob;
using Vyx::Stream;
using Vyx::TagInfo;
using Vyx::TagLoader;

namespace {

// Restores the program's table so that no test leaks registrations.
class TableScope {
 public:
  // Starts from an empty table, so each test registers only its loaders.
  TableScope() : mSaved(*Vyx::GetTagLoaderTable()) { *Vyx::GetTagLoaderTable() = Vyx::TagLoaderTable{}; }
  ~TableScope() { *Vyx::GetTagLoaderTable() = mSaved; }

 private:
  Vyx::TagLoaderTable mSaved;
};

// What the test loaders do and see. The job pointer is opaque to dispatch,
// so any distinct address serves to check that it is passed on.
struct Call {
  MovieLoadJob* job;
  TagInfo info;
  SInt32 positionAtEntry;
};

struct Recorder {
  Stream* stream = nullptr;
  SInt32 readBytes = 0;  // bytes each loader reads, past the tag end if asked
  std::vector<Call> calls;
};

Recorder* sRecorder = nullptr;

void RecordingLoader(MovieLoadJob* job, const TagInfo& info) {
  sRecorder->calls.push_back({job, info, sRecorder->stream->Tell()});
  std::vector<UInt8> sink(size_t(sRecorder->readBytes) + 1);
  sRecorder->stream->ReadToBuffer(sink.data(), sRecorder->readBytes);
}

void OtherLoader(MovieLoadJob*, const TagInfo&) {}

// A sprite-like loader that opens its first nested tag and never closes it.
void LeavesNestedTagOpenLoader(MovieLoadJob* job, const TagInfo& info) {
  RecordingLoader(job, info);
  sRecorder->stream->OpenTag();
}

void ClosesOwnTagLoader(MovieLoadJob* job, const TagInfo& info) {
  RecordingLoader(job, info);
  sRecorder->stream->CloseTag();
}

struct RecorderScope {
  explicit RecorderScope(Stream* stream) {
    recorder.stream = stream;
    sRecorder = &recorder;
  }
  ~RecorderScope() { sRecorder = nullptr; }
  Recorder recorder;
};

struct MemStream {
  explicit MemStream(const SwfWriter& w, MessageLog* log = nullptr)
      : bytes(w.GetBytes()), stream(bytes.data(), SInt32(bytes.size()), nullptr, log, 0) {}
  SwfWriter::Bytes bytes;
  Stream stream;
};

struct FileStream {
  explicit FileStream(const SwfWriter& w, MessageLog* log = nullptr)
      : bytes(w.GetBytes()),
        file(Ptr<FileObject>::Adopt(new MemoryFileObject(String("tags.swf"), bytes.data(), bytes.size()))),
        stream(file.Get(), nullptr, log, 0) {
    stream.SetDataEnd(SInt32(bytes.size()));
  }
  SwfWriter::Bytes bytes;
  Ptr<FileObject> file;
  Stream stream;
};

// Opens the next tag and dispatches it, as the tag loop does.
bool OpenAndDispatch(Stream* stream, MovieLoadJob* job, TagInfo* infoOut) {
  stream->OpenTagInfo(infoOut);
  return Vyx::DispatchTag(job, stream, *infoOut);
}

SwfWriter::Bytes Body(size_t size, UInt8 value = 0x5A) { return SwfWriter::Bytes(size, value); }

MovieLoadJob* FakeJob(int* marker) { return reinterpret_cast<MovieLoadJob*>(marker); }

}  // namespace

// TagLoaders - Registration and lookup

TEST(TagLoaders, RegisterStoresSwfCodesAndRefusesOthers) {
  TableScope table;
  struct Case {
    SInt32 code;
    bool accepted;
  } cases[] = {{0, true}, {76, true}, {82, true}, {91, true}, {92, false}, {-1, false},
               {999, false}, {1000, false}, {1009, false}, {0x7FFFFFFF, false}};
  for (const Case& c : cases) {
    TagLoader before = Vyx::LookupTagLoader(c.code);
    EXPECT_EQ(Vyx::RegisterTagLoader(c.code, RecordingLoader), c.accepted) << c.code;
    EXPECT_EQ(Vyx::LookupTagLoader(c.code), c.accepted ? RecordingLoader : before) << c.code;
  }
  // Replacing and clearing an entry.
  EXPECT_TRUE(Vyx::RegisterTagLoader(76, OtherLoader));
  EXPECT_EQ(Vyx::LookupTagLoader(76), OtherLoader);
  EXPECT_TRUE(Vyx::RegisterTagLoader(76, nullptr));
  EXPECT_FALSE(Vyx::HasTagLoader(76));
  EXPECT_TRUE(Vyx::HasTagLoader(82));
}

TEST(TagLoaders, LookupServesBothRangesAndNothingBetweenOrBeyond) {
  TableScope table;
  Vyx::TagLoaderTable* t = Vyx::GetTagLoaderTable();
  t->SwfLoaders[91] = OtherLoader;
  t->OwnLoaders[0] = RecordingLoader;
  t->OwnLoaders[9] = OtherLoader;
  EXPECT_EQ(Vyx::LookupTagLoader(91), OtherLoader);
  EXPECT_EQ(Vyx::LookupTagLoader(1000), RecordingLoader);
  EXPECT_EQ(Vyx::LookupTagLoader(1009), OtherLoader);
  for (SInt32 code : {-1, 92, 999, 1010, 1023, 0x7FFFFFFF, SInt32(0x80000000)})
    EXPECT_FALSE(Vyx::HasTagLoader(code)) << code;
}

TEST(TagLoaders, CodesWithoutLoaderInDefaultTableAreEmpty) {
  for (SInt32 code : {1, 3, 16, 23, 25, 60, 61, 64, 65, 73, 88, 89, 91, 1001})
    EXPECT_FALSE(Vyx::HasTagLoader(code)) << code;
}

// TagLoaders - Dispatch

TEST(TagLoaders, DispatchCallsRegisteredLoaderAndSkipsOthers) {
  TableScope table;
  Vyx::RegisterTagLoader(2, RecordingLoader);
  Vyx::RegisterTagLoader(1, RecordingLoader);  // ShowFrame is never dispatched
  Vyx::GetTagLoaderTable()->OwnLoaders[0] = RecordingLoader;
  SwfWriter w;
  w.Tag(2, Body(5)).Tag(3, Body(4)).Tag(1000, Body(70)).Tag(1, Body(0)).Tag(1010, Body(2)).Tag(9, Body(1));
  w.EndTag();
  MemStream m(w);
  RecorderScope rec(&m.stream);
  int marker = 0;
  struct Expect {
    SInt32 code;
    bool ran;
  } expected[] = {{2, true}, {3, false}, {1000, true}, {1, false}, {1010, false}, {9, false}, {0, false}};
  for (const Expect& e : expected) {
    TagInfo info;
    EXPECT_EQ(OpenAndDispatch(&m.stream, FakeJob(&marker), &info), e.ran) << e.code;
    EXPECT_EQ(info.TagCode, e.code);
    EXPECT_EQ(m.stream.Tell(), info.TagDataOffset + info.TagLength) << e.code;
    EXPECT_EQ(m.stream.GetTagDepth(), 0);
  }
  ASSERT_EQ(rec.recorder.calls.size(), 2u);
  const Call& first = rec.recorder.calls[0];
  EXPECT_EQ(first.job, FakeJob(&marker));
  EXPECT_EQ(first.info.TagCode, 2);
  EXPECT_EQ(first.info.TagOffset, 0);
  EXPECT_EQ(first.info.TagDataOffset, 2);
  EXPECT_EQ(first.info.TagLength, 5);
  EXPECT_EQ(first.positionAtEntry, 2);
  const Call& own = rec.recorder.calls[1];
  EXPECT_EQ(own.info.TagCode, 1000);
  EXPECT_EQ(own.info.TagLength, 70);
  EXPECT_EQ(own.positionAtEntry, own.info.TagOffset + 6);  // long header
  EXPECT_EQ(m.stream.Tell(), SInt32(m.bytes.size()));
}

TEST(TagLoaders, DispatchEndsAtTagEndWhateverTheLoaderRead) {
  TableScope table;
  Vyx::RegisterTagLoader(2, RecordingLoader);
  const SInt32 kBody = 1000;
  struct Case {
    bool fileStream;
    SInt32 readBytes;
  } cases[] = {{false, 0}, {false, 17}, {false, kBody}, {false, kBody + 3}, {false, kBody + 5000},
               {true, 0},  {true, 17},  {true, kBody},  {true, kBody + 3},  {true, kBody + 600}};
  for (const Case& c : cases) {
    SwfWriter w;
    w.Tag(2, Body(size_t(kBody))).Tag(9, SwfWriter().U8(0xAB)).Fill(0x77, 2000).EndTag();
    MemStream m(w);
    FileStream f(w);
    Stream* stream = c.fileStream ? &f.stream : &m.stream;
    RecorderScope rec(stream);
    rec.recorder.readBytes = c.readBytes;
    TagInfo info;
    EXPECT_TRUE(OpenAndDispatch(stream, nullptr, &info));
    EXPECT_EQ(stream->Tell(), 6 + kBody) << c.fileStream << " " << c.readBytes;
    EXPECT_EQ(stream->OpenTag(), 9);
    EXPECT_EQ(stream->ReadU8(), 0xAB) << c.fileStream << " " << c.readBytes;
    stream->CloseTag();
  }
}

TEST(TagLoaders, DispatchClosesTagsTheLoaderLeftOpen) {
  TableScope table;
  Vyx::RegisterTagLoader(39, LeavesNestedTagOpenLoader);
  SwfWriter sprite;
  sprite.U16(7).U16(1).Tag(4, Body(3)).EndTag();
  SwfWriter w;
  w.Tag(39, sprite).Tag(9, SwfWriter().U8(0xCD));
  MemStream m(w);
  RecorderScope rec(&m.stream);
  TagInfo info;
  EXPECT_TRUE(OpenAndDispatch(&m.stream, nullptr, &info));
  EXPECT_EQ(m.stream.GetTagDepth(), 0);
  EXPECT_EQ(m.stream.Tell(), info.TagDataOffset + info.TagLength);
  EXPECT_EQ(m.stream.OpenTag(), 9);
  EXPECT_EQ(m.stream.ReadU8(), 0xCD);
}

// Inside a sprite body: whatever the nested tag's loader does with the tag
// stack, the sprite stays open and the next nested tag is read next.
TEST(TagLoaders, NestedDispatchKeepsEnclosingTagOpen) {
  struct Case {
    const char* what;
    TagLoader loader;
  } cases[] = {{"reads nothing", RecordingLoader},
               {"opens a refused third tag", LeavesNestedTagOpenLoader},
               {"closes its own tag", ClosesOwnTagLoader}};
  for (const Case& c : cases) {
    TableScope table;
    Vyx::RegisterTagLoader(26, c.loader);
    SwfWriter body;
    body.U16(7).U16(1).Tag(26, Body(6)).Tag(9, SwfWriter().U8(0xEF)).EndTag();
    SwfWriter w;
    w.Tag(39, body).Tag(9, SwfWriter().U8(0x12));
    MemStream m(w);
    RecorderScope rec(&m.stream);
    EXPECT_EQ(m.stream.OpenTag(), 39);
    m.stream.ReadU32();
    TagInfo info;
    EXPECT_TRUE(OpenAndDispatch(&m.stream, nullptr, &info)) << c.what;
    EXPECT_EQ(m.stream.GetTagDepth(), 1) << c.what;
    EXPECT_EQ(m.stream.Tell(), info.TagDataOffset + 6) << c.what;
    TagInfo next;
    EXPECT_FALSE(OpenAndDispatch(&m.stream, nullptr, &next));
    EXPECT_EQ(next.TagCode, 9) << c.what;
    EXPECT_EQ(m.stream.GetTagDepth(), 1) << c.what;
    m.stream.CloseTag();
    EXPECT_EQ(m.stream.OpenTag(), 9) << c.what;
    EXPECT_EQ(m.stream.ReadU8(), 0x12) << c.what;
  }
}

TEST(TagLoaders, DispatchOfRefusedThirdTagLeavesEnclosingTagsOpen) {
  TableScope table;
  Vyx::RegisterTagLoader(0, RecordingLoader);
  SwfWriter inner;
  inner.Tag(4, Body(3));
  SwfWriter outer;
  outer.Tag(26, inner);
  SwfWriter w;
  w.Tag(39, outer);
  MemStream m(w);
  RecorderScope rec(&m.stream);
  m.stream.OpenTag();
  m.stream.OpenTag();
  SInt32 before = m.stream.Tell();
  TagInfo info;
  EXPECT_FALSE(OpenAndDispatch(&m.stream, nullptr, &info));
  EXPECT_EQ(m.stream.GetTagDepth(), 2);
  EXPECT_EQ(m.stream.Tell(), before);
  EXPECT_TRUE(rec.recorder.calls.empty());
  m.stream.CloseTag();
  EXPECT_EQ(m.stream.GetTagDepth(), 1);
}

// Lengths from a hostile file: past the data, past the enclosing sprite,
// negative as a signed word, or a header cut at the end. The loader sees
// the clamped length, the stream ends at the clamped end after the header,
// and only the stream's one message is logged.
TEST(TagLoaders, HostileLengthsEndDispatchAtClampedEnd) {
  struct Case {
    const char* what;
    bool fileStream;
    bool nested;
    UInt32 length;
    size_t bodyBytes;
    size_t messages;
  } cases[] = {
      {"length past data", false, false, 0xFFFFFFFFu, 20, 1},
      {"length past data, file", true, false, 0xFFFFFFFFu, 20, 1},
      {"negative length", false, false, 0x80000000u, 20, 1},
      {"negative length, file", true, false, 0x80000000u, 700, 1},
      {"length past sprite", false, true, 50, 4, 1},
      {"length past sprite, file", true, true, 0x7FFFFFFFu, 4, 1},
      {"exact length", false, false, 20, 20, 0},
  };
  for (const Case& c : cases) {
    TableScope table;
    Vyx::RegisterTagLoader(2, RecordingLoader);
    SwfWriter tag;
    tag.TagHeader(2, c.length, true).Fill(0x33, c.bodyBytes);
    SwfWriter w;
    if (c.nested) w.TagHeader(39, UInt32(4 + tag.GetSize())).U16(1).U16(1);
    w.Raw(tag.GetBytes());
    const SInt32 dataEnd = SInt32(w.GetSize());
    RecordingLog log;
    MemStream m(w, &log);
    FileStream f(w, &log);
    Stream* stream = c.fileStream ? &f.stream : &m.stream;
    RecorderScope rec(stream);
    rec.recorder.readBytes = 4096;
    if (c.nested) {
      stream->OpenTag();
      stream->ReadU32();
    }
    TagInfo info;
    EXPECT_TRUE(OpenAndDispatch(stream, nullptr, &info)) << c.what;
    ASSERT_EQ(rec.recorder.calls.size(), 1u) << c.what;
    EXPECT_EQ(rec.recorder.calls[0].info.TagLength, SInt32(c.bodyBytes)) << c.what;
    EXPECT_GT(info.TagDataOffset, info.TagOffset) << c.what;
    EXPECT_EQ(stream->Tell(), dataEnd) << c.what;
    EXPECT_EQ(stream->GetTagDepth(), c.nested ? 1 : 0) << c.what;
    EXPECT_EQ(log.Texts.size(), c.messages) << c.what;
    if (c.nested) {
      stream->CloseTag();
      EXPECT_EQ(stream->Tell(), dataEnd) << c.what;
    }
  }
}

TEST(TagLoaders, HeaderCutAtDataEndStillMovesPastIt) {
  TableScope table;
  Vyx::RegisterTagLoader(0, RecordingLoader);
  SwfWriter w;
  w.U8(0x00);  // one byte of a two-byte header
  MemStream m(w);
  RecorderScope rec(&m.stream);
  TagInfo info;
  OpenAndDispatch(&m.stream, nullptr, &info);
  EXPECT_EQ(info.TagLength, 0);
  EXPECT_EQ(m.stream.Tell(), 2);
  EXPECT_GE(m.stream.Tell(), m.stream.GetDataEnd());
  EXPECT_EQ(m.stream.GetTagDepth(), 0);
}
