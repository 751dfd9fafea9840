/*
 * Checks zlib inflation in two forms: a seekable, read-only file that CreateZlibFile puts over a
 * compressed source, and Vyx_InflateWrapper, which inflates a block inside a tag into a caller's
 * buffer. Test data comes from Original, is compressed by SwfWriter::Compress, and is then framed
 * by ZlibFixture or InflateTagFile with bytes that do not belong to the stream. Results are
 * compared with slices of the original. The position and read count of the source show how much
 * input was taken and whether the surplus was given back.
 */
#include "movie/load/ZlibSupport.h"
#include "tests/support/RecordingLog.h"

#include "kernel/MemoryFile.h"
#include "movie/load/Stream.h"
#include "tests/movie/load/SwfWriter.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Ambrel;
using Ambrel::Test::SwfWriter;
using Vyx::Stream;
using Vyx::ZlibState;

namespace {

using Bytes = SwfWriter::Bytes;

// Compressible but not trivial: runs of a counter mixed with noise.
Bytes Original(size_t size) {
  Bytes b(size);
  UInt32 seed = 12345;
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Works in blocks of 64 bytes, one of noise and then two of counter. Bytes 0 to 63 are noise,
    // 64 to 191 hold runs of 16 equal bytes with values 4 to 11, and noise returns at 192. The
    // fixed seed gives the same bytes on each run.
    b[i] = (i / 64) % 3 == 0 ? uint8_t(seed >> 24) : uint8_t(i / 16);
  }
  return b;
}

// A memory file that hands out at most mChunk bytes per Read, and counts
// reads, so tests see input arriving in pieces and reads of the source.
class TrickleFile : public MemoryFileObject {
 public:
  TrickleFile(const Bytes& data, SInt32 chunk)
      : MemoryFileObject(String("trickle.bin"), data.data(), data.size()), mChunk(chunk) {}
  SInt32 Read(void* buffer, SInt32 count) override {
    // Counted before the clamp, so a read that returns nothing still shows up. With mChunk 7, a
    // request for 4096 bytes gets at most 7, and the inflater has to cope with short reads.
    ++mReads;
    return MemoryFileObject::Read(buffer, Min(count, mChunk));
  }
  SInt32 mChunk;
  int mReads = 0;
};

struct ZlibFixture {
  // The source holds prefix bytes, the compressed data, then trailer bytes;
  // the inflating file starts after the prefix.
  explicit ZlibFixture(const Bytes& original, size_t prefix = 0, const Bytes& trailer = Bytes(),
                       SInt32 chunk = 0x7FFFFFFF, const Bytes* compressedOverride = nullptr) {
    compressed = compressedOverride ? *compressedOverride : SwfWriter::Compress(original);
    // The low four bits of 0xEE are not 8, the deflate method, so inflating from the prefix by
    // mistake would fail at the zlib header instead of giving plausible data.
    source.assign(prefix, 0xEE);
    source.insert(source.end(), compressed.begin(), compressed.end());
    source.insert(source.end(), trailer.begin(), trailer.end());
    file = Ptr<TrickleFile>::Adopt(new TrickleFile(source, chunk));
    // Has to come before CreateZlibFile, because the source's position at that moment is where the
    // compressed data is taken to begin.
    file->Seek(SInt32(prefix), kSeek_Start);
    state = Ptr<ZlibState>::Adopt(new ZlibState());
    zfile = Ptr<FileObject>::Adopt(state->CreateZlibFile(file.Get()));
  }
  // Members are destroyed in reverse order, so zfile goes first and the source bytes, to which the
  // TrickleFile was given a pointer, go after the file.
  Bytes compressed, source;
  Ptr<TrickleFile> file;
  Ptr<ZlibState> state;
  Ptr<FileObject> zfile;
};

Bytes ReadAt(FileObject* f, SInt32 pos, SInt32 count) {
  // The 0xCD filler makes bytes that Read claims but does not write show up as a mismatch. The
  // checks are EXPECT because the fatal ASSERT forms need a function returning void.
  Bytes out(size_t(count), 0xCD);
  EXPECT_EQ(f->Seek(pos, kSeek_Start), pos);
  EXPECT_EQ(f->Read(out.data(), count), count);
  return out;
}

// Does no bounds check: pos + count must not exceed the size of b.
Bytes Slice(const Bytes& b, size_t pos, size_t count) { return Bytes(b.begin() + pos, b.begin() + pos + count); }

}  // namespace

TEST(ZlibState, HasItsStateId) {
  ZlibState s;
  EXPECT_EQ(s.GetStateId(), 26u);
}

TEST(ZlibFile, ReadsForwardTheUncompressedBytes) {
  Bytes original = Original(20000);
  ZlibFixture f(original, 8);
  ASSERT_TRUE(f.zfile->IsValid());
  EXPECT_FALSE(f.zfile->IsWritable());
  EXPECT_STREQ(f.zfile->GetFilePath(), "trickle.bin");
  Bytes got;
  // Odd read sizes, some larger than the history and input buffers.
  const SInt32 sizes[] = {1, 7, 4095, 4097, 100, 9000};
  // The sizes add up to 17300, so the loop stays clear of the end and leaves 2700 of the 20000
  // bytes for the large read below.
  for (SInt32 n : sizes) {
    Bytes part(static_cast<size_t>(n));
    SInt32 r = f.zfile->Read(part.data(), n);
    ASSERT_GT(r, 0);
    got.insert(got.end(), part.begin(), part.begin() + r);
    EXPECT_EQ(f.zfile->Tell(), SInt32(got.size()));
  }
  Bytes rest(30000);
  SInt32 r = f.zfile->Read(rest.data(), 30000);
  got.insert(got.end(), rest.begin(), rest.begin() + r);
  EXPECT_EQ(got, original);
  // The end of the data is a count of 0 with no error code, unlike the -1 an invalid file answers.
  EXPECT_EQ(f.zfile->Read(rest.data(), 10), 0);
  EXPECT_EQ(f.zfile->GetErrorCode(), 0);
}

TEST(ZlibFile, ShortBackSeekIsServedFromHistoryWithoutTheSource) {
  Bytes original = Original(12000);
  ZlibFixture f(original);
  Bytes head(9000);
  ASSERT_EQ(f.zfile->Read(head.data(), 9000), 9000);
  int reads = f.file->mReads;
  SInt32 sourcePos = f.file->Tell();
  // Each read ends at 9000 again, so the distances are all measured from the same point: 8900,
  // 8999 and 4904 are the starts.
  for (SInt32 back : {100, 1, 4096}) {
    EXPECT_EQ(ReadAt(f.zfile.Get(), 9000 - back, back), Slice(original, size_t(9000 - back), size_t(back)));
  }
  // The position alone would not be enough, as a seek back and a second read could restore it; the
  // read count rules that out.
  EXPECT_EQ(f.file->mReads, reads);
  EXPECT_EQ(f.file->Tell(), sourcePos);
  // A read that starts in the history and goes on past it.
  EXPECT_EQ(ReadAt(f.zfile.Get(), 8950, 500), Slice(original, 8950, 500));
}

TEST(ZlibFile, LongBackSeekReinflatesFromTheSourceStart) {
  Bytes original = Original(15000);
  ZlibFixture f(original, 5, Bytes{1, 2, 3});
  Bytes all(15000);
  ASSERT_EQ(f.zfile->Read(all.data(), 15000), 15000);
  // From 15000, the first target 9903 is 5097 bytes back, further than the 4096 the history test
  // reaches. Reading 300 bytes there leaves 10 far behind as well. After that 0 is just 310 back,
  // and 7000 lies ahead.
  for (SInt32 pos : {14000 - 4097, 10, 0, 7000}) {
    EXPECT_EQ(ReadAt(f.zfile.Get(), pos, 300), Slice(original, size_t(pos), 300)) << pos;
  }
  // Forward seek past what was inflated.
  EXPECT_EQ(ReadAt(f.zfile.Get(), 14990, 10), Slice(original, 14990, 10));
  EXPECT_EQ(f.zfile->Skip(-5), 14995);
  // A target before the start is refused with -1 and leaves the position where Skip put it.
  EXPECT_EQ(f.zfile->Seek(-1, kSeek_Start), -1);
  EXPECT_EQ(f.zfile->Tell(), 14995);
}

TEST(ZlibFile, SeekToEndAnswersTheUncompressedLength) {
  Bytes original = Original(10000);
  ZlibFixture f(original);
  Bytes part(300);
  f.zfile->Read(part.data(), 300);
  // A zlib stream does not record its uncompressed length, so it has to be inflated to the end to
  // learn it. The reader's position must be back at 300 afterwards, which leaves 9700 available.
  EXPECT_EQ(f.zfile->GetLength(), 10000);
  EXPECT_EQ(f.zfile->Tell(), 300);
  EXPECT_EQ(f.zfile->BytesAvailable(), 9700);
  EXPECT_EQ(f.zfile->GetLength64(), 10000);
  EXPECT_EQ(f.zfile->Seek(0, kSeek_End), 10000);
  EXPECT_EQ(f.zfile->Seek(-10, kSeek_End), 9990);
  EXPECT_EQ(f.zfile->Read(part.data(), 300), 10);
  EXPECT_EQ(Bytes(part.begin(), part.begin() + 10), Slice(original, 9990, 10));
  // A target past the end is clamped to the end, not refused as a negative one is.
  EXPECT_EQ(f.zfile->Seek(50, kSeek_End), 10000);
  EXPECT_EQ(f.zfile->Rewind(), 0);
  EXPECT_EQ(ReadAt(f.zfile.Get(), 0, 64), Slice(original, 0, 64));
}

TEST(ZlibFile, TruncatedStreamStopsAtTheLastInflatedByte) {
  Bytes original = Original(20000);
  Bytes compressed = SwfWriter::Compress(original);
  compressed.resize(compressed.size() / 2);
  ZlibFixture f(original, 0, Bytes(), 0x7FFFFFFF, &compressed);
  Bytes got(25000);
  SInt32 r = f.zfile->Read(got.data(), 25000);
  EXPECT_GT(r, 0);
  EXPECT_LT(r, 20000);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + r), Slice(original, 0, size_t(r)));
  // Input that runs out counts as an end of data: reads answer 0, the error code stays 0, and the
  // length is what could be inflated.
  EXPECT_EQ(f.zfile->Read(got.data(), 100), 0);
  EXPECT_EQ(f.zfile->GetErrorCode(), 0);
  EXPECT_EQ(f.zfile->GetLength(), r);
}

TEST(ZlibFile, CorruptStreamReportsAnError) {
  Bytes original = Original(20000);
  Bytes compressed = SwfWriter::Compress(original);
  // A bad header, and a body with garbage in the middle.
  Bytes badHeader = compressed;
  // The low four bits, 2, name a method other than deflate, so zlib refuses the stream at its
  // first bytes. The second variant keeps its first 100 bytes intact and breaks later.
  badHeader[0] = 0x12;
  Bytes badBody = compressed;
  for (size_t i = 100; i < 400; ++i) badBody[i] = uint8_t(i * 31);
  for (const Bytes* c : {&badHeader, &badBody}) {
    ZlibFixture f(original, 0, Bytes(), 0x7FFFFFFF, c);
    Bytes got(25000);
    SInt32 r = f.zfile->Read(got.data(), 25000);
    EXPECT_LT(r, 20000);
    EXPECT_EQ(f.zfile->GetErrorCode(), 1);
    // After an error the length and the available count are 0, even if some bytes were delivered,
    // whereas a truncated stream still reports a length.
    EXPECT_EQ(f.zfile->GetLength(), 0);
    EXPECT_EQ(f.zfile->BytesAvailable(), 0);
    // Seek answers the current position here. The two arguments may be evaluated in either order,
    // so the seek must not move the file.
    EXPECT_EQ(f.zfile->Seek(0, kSeek_Start), f.zfile->Tell());
  }
}

TEST(ZlibFile, InvalidSourceGivesAnInvalidFile) {
  Ptr<ZlibState> state = Ptr<ZlibState>::Adopt(new ZlibState());
  Ptr<FileObject> unopened = Ptr<FileObject>::Adopt(new UnopenedFile(String("missing.swf"), kError_FileNotFound));
  // The cast gives both list elements the same type, which the loop needs to deduce its
  // initializer list.
  for (FileObject* source : {static_cast<FileObject*>(nullptr), unopened.Get()}) {
    Ptr<FileObject> z = Ptr<FileObject>::Adopt(state->CreateZlibFile(source));
    // A bad source still yields an object, so callers have to ask IsValid and not just test for
    // null.
    ASSERT_TRUE(z);
    EXPECT_FALSE(z->IsValid());
    uint8_t b[4];
    EXPECT_EQ(z->Read(b, 4), -1);
    EXPECT_EQ(z->Tell(), -1);
    EXPECT_EQ(z->Seek(0, kSeek_Start), -1);
    EXPECT_EQ(z->GetLength(), 0);
    EXPECT_FALSE(z->Close());
  }
  // Both files made in the loop are gone by now, and the failed one must not have kept a reference
  // to its source.
  EXPECT_EQ(unopened->GetRefCount(), 1);
}

TEST(ZlibFile, ReleaseLeavesTheSourceRightAfterTheCompressedData) {
  Bytes original = Original(5000);
  Bytes trailer = {0xAB, 0xCD, 0xEF};
  // Input arrives 7 bytes at a time, as well as all at once.
  for (SInt32 chunk : {7, 0x7FFFFFFF}) {
    ZlibFixture f(original, 4, trailer, chunk);
    Bytes got(6000);
    Bytes all;
    for (;;) {
      SInt32 r = f.zfile->Read(got.data(), 1000);
      if (r <= 0) break;
      all.insert(all.end(), got.begin(), got.begin() + r);
    }
    EXPECT_EQ(all, original);
    // Dropping the last reference returns the unused input. The source stays open, in contrast to
    // Close, which closes it as well.
    f.zfile = nullptr;
    EXPECT_EQ(f.file->Tell(), SInt32(4 + f.compressed.size()));
    EXPECT_TRUE(f.file->IsValid());
  }
}

TEST(ZlibFile, CloseClosesTheSource) {
  Bytes original = Original(1000);
  ZlibFixture f(original);
  Bytes got(10);
  f.zfile->Read(got.data(), 10);
  EXPECT_TRUE(f.zfile->Close());
  EXPECT_FALSE(f.zfile->IsValid());
  EXPECT_FALSE(f.file->IsValid());
}

TEST(ZlibFile, AllocatesInTheStateHeapAndFailsCleanlyWithoutMemory) {
  HeapDesc desc;
  Heap* heap = Memory::GetGlobalHeap()->CreateHeap("ZlibTest", desc);
  ASSERT_NE(heap, nullptr);
  Bytes original = Original(3000);
  Bytes compressed = SwfWriter::Compress(original);
  // Made outside the test heap, so it does not count in the block totals.
  Ptr<FileObject> source =
      Ptr<FileObject>::Adopt(new MemoryFileObject(String("c.bin"), compressed.data(), compressed.size()));
  {
    Ptr<ZlibState> state = Ptr<ZlibState>::Adopt(new (heap) ZlibState());
    UPInt before = heap->GetBlockCount();
    Ptr<FileObject> z = Ptr<FileObject>::Adopt(state->CreateZlibFile(source.Get()));
    Bytes got(3000);
    EXPECT_EQ(z->Read(got.data(), 3000), 3000);
    EXPECT_EQ(got, original);
    // The file, its inflater and zlib's window all live in the state's heap.
    EXPECT_GE(heap->GetBlockCount(), before + 3);
    z = nullptr;
    EXPECT_EQ(heap->GetBlockCount(), before);
    // Walk the failure of each allocation in turn.
    for (UPInt n = 1; n <= 6; ++n) {
      // The round before may have moved the source, and each inflating file starts from its
      // current position.
      source->Seek(0, kSeek_Start);
      heap->SetFailAfter(n);
      Ptr<FileObject> zf = Ptr<FileObject>::Adopt(state->CreateZlibFile(source.Get()));
      if (zf) {
        SInt32 r = zf->Read(got.data(), 3000);
        // A count n beyond the allocations needed gives a full read. Otherwise the failure must
        // show as an error code or an invalid file, unless creation already answered null.
        EXPECT_TRUE(r == 3000 || zf->GetErrorCode() == 1 || !zf->IsValid()) << n;
      }
      heap->SetFailAfter(0);
    }
  }
  // The state was released at the end of the block above, so anything left would be a leak from
  // one of the failed rounds.
  EXPECT_EQ(heap->GetBlockCount(), 0u);
  heap->Release();
}

// Vyx_InflateWrapper

namespace {

// A tag holding a compressed block followed by trailer bytes, then a
// second tag.
Bytes InflateTagFile(const Bytes& compressed, const Bytes& trailer) {
  SwfWriter body;
  body.Raw(compressed).Raw(trailer);
  SwfWriter w;
  // The empty second tag, of type 1, lets the tests confirm that CloseTag leaves the stream at the
  // next header.
  w.Tag(20, body, true).TagHeader(1, 0);
  return w.GetBytes();
}

}  // namespace

TEST(ZlibWrapper, InflatesIntoAnExactlyFullBuffer) {
  Bytes original = Original(777);
  Bytes compressed = SwfWriter::Compress(original);
  Bytes trailer = {0x5A, 0x5B};
  Bytes file = InflateTagFile(compressed, trailer);
  // Memory stream, and a file stream whose source hands out 3 bytes a read.
  for (int kind = 0; kind < 2; ++kind) {
    Ptr<TrickleFile> source = Ptr<TrickleFile>::Adopt(new TrickleFile(file, 3));
    RecordingLog log;
    Stream memStream(file.data(), SInt32(file.size()), nullptr, &log, 0);
    Stream fileStream(source.Get(), nullptr, &log, 0);
    Stream& s = kind == 0 ? memStream : fileStream;
    s.OpenTag();
    SInt32 start = s.Tell();
    ZlibState state;
    Bytes out(777, 0);
    // The buffer has no spare byte, so a full output must not be mistaken for too little room.
    EXPECT_TRUE(state.Vyx_InflateWrapper(&out, &s, out.data(), 777)) << kind;
    EXPECT_EQ(out, original) << kind;
    EXPECT_TRUE(log.Ids.empty()) << (log.Texts.empty() ? "" : log.Texts[0]);
    // The block's end falls inside a 32-byte read; the rest is given back.
    EXPECT_EQ(s.Tell(), start + SInt32(compressed.size())) << kind;
    EXPECT_EQ(s.ReadU8(), 0x5A);
    // The trailer's second byte is still unread; closing the tag has to step over it.
    s.CloseTag();
    EXPECT_EQ(s.OpenTag(), 1);
  }
}

TEST(ZlibWrapper, LogsWhenTheBufferIsTooSmallOrTheBlockIsCut) {
  Bytes original = Original(2000);
  Bytes compressed = SwfWriter::Compress(original);
  struct Case {
    const char* name;
    SInt32 bufferSize;
    size_t keep;  // compressed bytes in the tag
  };
  const Case cases[] = {{"too small", 1500, compressed.size()}, {"cut block", 2000, compressed.size() / 2}};
  for (const Case& c : cases) {
    Bytes file = InflateTagFile(Bytes(compressed.begin(), compressed.begin() + c.keep), Bytes());
    RecordingLog log;
    Stream s(file.data(), SInt32(file.size()), nullptr, &log, 0);
    s.OpenTag();
    SInt32 tagEnd = s.GetTagEndPosition();
    ZlibState state;
    Bytes out(size_t(c.bufferSize), 0);
    EXPECT_FALSE(state.Vyx_InflateWrapper(&out, &s, out.data(), c.bufferSize)) << c.name;
    ASSERT_EQ(log.Ids.size(), 1u) << c.name;
    EXPECT_EQ(log.Ids[0], kMsg_Error);
    EXPECT_EQ(log.Texts[0].rfind("Vyx_InflateWrapper() Inflate() returned ", 0), 0u) << log.Texts[0];
    EXPECT_LE(s.Tell(), tagEnd) << c.name;
    // What was inflated is right.
    SInt32 good = c.keep == compressed.size() ? c.bufferSize : 200;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + good), Slice(original, 0, size_t(good))) << c.name;
    s.CloseTag();
    EXPECT_EQ(s.OpenTag(), 1);
  }
}

// The same reads checked against an independent inflater: Python's zlib
// decompresses the bytes our inflating file reads.
TEST(ZlibFile, ReadsMatchPythonZlibDecompress) {
  const Bytes original = Original(300000);
  ZlibFixture fx(original);
  // mkdtemp replaces the X characters in place, so this has to be a writable array.
  char dir[] = "/tmp/vyx_zlib_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string in = std::string(dir) + "/in.z", out = std::string(dir) + "/out.bin";
  FILE* f = std::fopen(in.c_str(), "wb");
  std::fwrite(fx.compressed.data(), 1, fx.compressed.size(), f);
  std::fclose(f);
  const std::string cmd = "python3 -c \"import sys,zlib; open(sys.argv[2],'wb').write(zlib.decompress(open(sys.argv[1],'rb').read()))\" " +
                          in + " " + out + " 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) {
    std::remove(in.c_str());
    rmdir(dir);
    GTEST_SKIP() << "python3 with zlib is not available";
  }
  Bytes expected;
  f = std::fopen(out.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // An int, so that EOF stays distinct from the byte 0xFF.
  int c;
  while ((c = std::fgetc(f)) != EOF) expected.push_back(uint8_t(c));
  std::fclose(f);
  // rmdir needs an empty directory, so both files go first, and this happens before the checks
  // that could end the test early.
  std::remove(in.c_str());
  std::remove(out.c_str());
  rmdir(dir);
  ASSERT_EQ(expected.size(), original.size());

  FileObject* z = fx.zfile.Get();
  // Forward, a short back-seek inside the history, a long back-seek that
  // re-inflates, and the end.
  const SInt32 positions[][2] = {{0, 5000}, {5000, 70000}, {73000, 1000}, {250000, 20000}, {1000, 4000}};
  for (const auto& p : positions) {
    SCOPED_TRACE(p[0]);
    EXPECT_EQ(ReadAt(z, p[0], p[1]), Slice(expected, size_t(p[0]), size_t(p[1])));
  }
  EXPECT_EQ(z->Seek(0, kSeek_End), SInt32(expected.size()));
  EXPECT_EQ(z->Tell(), SInt32(expected.size()));
}
