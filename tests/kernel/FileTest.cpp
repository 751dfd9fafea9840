// The file interface, run as one script of operations against every file
// class over files in a fresh temporary directory.
#include "tests/kernel/FileTestSupport.h"

using namespace Ambrel;
using namespace FileTesting;

// File classes - Read script over every class

class FileClasses : public FileKindTest {};

TEST_P(FileClasses, ReadScriptAnswersPositionsAndBytes) {
  PathText path = MakePatternFile("content.bin", kContentSize);
  Ptr<FileObject> f = GetParam().Open(path.Text, kOpen_Read);
  ASSERT_TRUE(f && f->IsValid());
  EXPECT_EQ(f->GetErrorCode(), 0);
  EXPECT_STREQ(f->GetFilePath(), path.Text);
  EXPECT_FALSE(f->IsWritable());
  EXPECT_EQ(f->GetLength(), kContentSize);
  EXPECT_EQ(f->GetLength64(), kContentSize);

  const SInt32 end = kContentSize;
  const SInt32 pastEnd = GetParam().ClampsSeekAtEnd ? end : end + 10;
  enum Op { kRead, kSkip, kSeek, kRewind, kAvailable };
  struct Step {
    Op Operation;
    SInt32 Count;  // bytes, or the seek offset
    int Origin;
    SInt32 Result;
    SInt32 PositionAfter;
  };
  const Step steps[] = {
      {kRead, 0, 0, 0, 0},
      {kRead, 10, 0, 10, 10},
      {kSeek, 100, kSeek_Start, 100, 100},
      {kRead, 8192, 0, 8192, 8292},  // crosses a buffer boundary
      {kRead, 9000, 0, 9000, 17292},  // larger than a buffer
      {kSkip, 50, 0, 50, 17342},
      {kAvailable, 0, 0, end - 17342, 17342},
      {kSeek, -342, kSeek_Current, 17000, 17000},
      {kSeek, -10, kSeek_End, end - 10, end - 10},
      {kRead, 100, 0, 10, end},  // short at the end
      {kRead, 100, 0, 0, end},
      {kSkip, 5, 0, 0, end},
      {kAvailable, 0, 0, 0, end},
      {kSeek, -1, kSeek_Start, -1, end},
      {kSeek, -30000, kSeek_Current, -1, end},
      {kSeek, 0, 7, -1, end},
      {kSeek, 10, kSeek_End, pastEnd, pastEnd},
      {kRead, 4, 0, 0, pastEnd},
      {kAvailable, 0, 0, 0, pastEnd},
      {kRewind, 0, 0, 0, 0},
      {kSkip, -1, 0, -1, 0},
      {kSkip, 30000, 0, end, end},
      {kSeek, 5000, kSeek_Start, 5000, 5000},
      {kRead, 3, 0, 3, 5003},
  };
  static UInt8 buffer[16384];
  for (UPInt i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
    const Step& s = steps[i];
    SInt64 before = f->Tell64();
    SInt32 result = 0;
    switch (s.Operation) {
      case kRead:
        result = f->Read(buffer, s.Count);
        if (result > 0) {
          EXPECT_TRUE(MatchesPattern(buffer, result, before)) << "step " << i;
        }
        break;
      case kSkip:
        result = f->Skip(s.Count);
        break;
      case kSeek:
        result = f->Seek(s.Count, s.Origin);
        break;
      case kRewind:
        result = f->Rewind();
        break;
      case kAvailable:
        result = f->BytesAvailable();
        break;
    }
    EXPECT_EQ(result, s.Result) << "step " << i;
    EXPECT_EQ(f->Tell(), s.PositionAfter) << "step " << i;
    EXPECT_EQ(f->Tell64(), s.PositionAfter) << "step " << i;
  }
  EXPECT_EQ(f->GetErrorCode(), 0);
}

TEST_P(FileClasses, ClosedFileFailsEveryOperation) {
  PathText path = MakePatternFile("closed.bin", 100);
  PathText other = MakePatternFile("other.bin", 100);
  Ptr<FileObject> source = OpenSystem(other.Text, kOpen_Read);
  Ptr<FileObject> f = GetParam().Open(path.Text, kOpen_Read);
  ASSERT_TRUE(f && f->IsValid());
  EXPECT_TRUE(f->Close());
  EXPECT_FALSE(f->IsValid());
  UInt8 buffer[16] = {0};
  EXPECT_LT(f->Read(buffer, 16), 0);
  EXPECT_LT(f->Write(buffer, 16), 0);
  EXPECT_EQ(f->Skip(4), -1);
  EXPECT_EQ(f->Seek(0, kSeek_Start), -1);
  EXPECT_EQ(f->Seek64(0, kSeek_Start), -1);
  EXPECT_EQ(f->Rewind(), -1);
  EXPECT_EQ(f->Tell(), -1);
  EXPECT_EQ(f->Tell64(), -1);
  EXPECT_EQ(f->GetLength(), -1);
  EXPECT_EQ(f->GetLength64(), -1);
  EXPECT_EQ(f->BytesAvailable(), 0);
  EXPECT_FALSE(f->SetLength(0));
  EXPECT_EQ(f->CopyFrom(source.Get(), 10), -1);
  EXPECT_FALSE(f->Close());
  EXPECT_STREQ(f->GetFilePath(), path.Text);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileClasses, ::testing::ValuesIn(kAllKinds), KindName);

// File classes - Write script over the writable classes

class WritableFileClasses : public FileClasses {};

TEST_P(WritableFileClasses, WritesReadBackAcrossBufferBoundaries) {
  PathText path = PathOf("written.bin");
  Ptr<FileObject> f = GetParam().Open(path.Text, kOpenForUpdate);
  ASSERT_TRUE(f && f->IsValid());
  EXPECT_TRUE(f->IsWritable());
  EXPECT_EQ(f->GetLength(), 0);

  static UInt8 data[3 * BufferedFile::kBufferSize + 123];
  const SInt32 total = SInt32(sizeof(data));
  for (SInt32 i = 0; i < total; ++i) data[i] = PatternByte(i);
  const SInt32 writeSizes[] = {1, 7, 100, 8191, 8192, 9000, 3};
  SInt32 written = 0;
  for (UPInt k = 0; written < total; ++k) {
    SInt32 n = Min(writeSizes[k % 7], total - written);
    ASSERT_EQ(f->Write(data + written, n), n);
    written += n;
    ASSERT_EQ(f->Tell(), written);
    ASSERT_EQ(f->GetLength(), written);
  }
  EXPECT_EQ(f->Write(data, 0), 0);
  EXPECT_EQ(f->Rewind(), 0);

  static UInt8 back[sizeof(data)];
  const SInt32 readSizes[] = {8192, 1, 5000, 9000, 17};
  SInt32 read = 0;
  for (UPInt k = 0; read < total; ++k) {
    SInt32 n = f->Read(back + read, readSizes[k % 5]);
    ASSERT_GT(n, 0);
    read += n;
    ASSERT_EQ(f->Tell(), read);
  }
  EXPECT_EQ(read, total);
  EXPECT_EQ(std::memcmp(back, data, sizeof(data)), 0);
  EXPECT_EQ(f->Read(back, 10), 0);
  EXPECT_TRUE(f->Flush());
  EXPECT_TRUE(f->Close());
  EXPECT_EQ(f->GetErrorCode(), 0);

  struct stat st;
  ASSERT_EQ(::stat(path.Text, &st), 0);
  EXPECT_EQ(st.st_size, total);
}

// Random reads, writes, seeks, skips and length changes, each checked
// against a plain array that models the file.
TEST_P(WritableFileClasses, MatchesModelUnderMixedOperations) {
  PathText path = PathOf("model.bin");
  Ptr<FileObject> f = GetParam().Open(path.Text, kOpenForUpdate);
  ASSERT_TRUE(f && f->IsValid());

  const SInt32 kCapacity = 1 << 16;
  static UInt8 model[kCapacity];
  static UInt8 chunk[12000];
  static UInt8 got[12000];
  std::memset(model, 0, sizeof(model));  // bytes past the length stay zero
  SInt64 length = 0;
  SInt64 pos = 0;
  Lcg rng = {12345};
  for (int step = 0; step < 800; ++step) {
    SInt32 size = rng.Below(4) ? SInt32(rng.Below(64)) + 1 : SInt32(rng.Below(12000)) + 1;
    switch (rng.Below(8)) {
      case 0:
      case 1: {
        size = SInt32(Min<SInt64>(size, kCapacity - pos));
        if (size <= 0) break;
        for (SInt32 k = 0; k < size; ++k) chunk[k] = UInt8(rng.Next());
        ASSERT_EQ(f->Write(chunk, size), size) << "step " << step;
        std::memcpy(model + pos, chunk, size_t(size));
        pos += size;
        length = Max(length, pos);
        break;
      }
      case 2:
      case 3: {
        SInt32 expected = SInt32(Clamp<SInt64>(length - pos, 0, size));
        ASSERT_EQ(f->Read(got, size), expected) << "step " << step;
        ASSERT_EQ(std::memcmp(got, model + pos, size_t(expected)), 0) << "step " << step;
        pos += expected;
        break;
      }
      case 4: {
        int origin = int(rng.Below(3));
        SInt64 base = origin == kSeek_Start ? 0 : origin == kSeek_Current ? pos : length;
        SInt64 target = SInt64(rng.Below(UInt32(Min<SInt64>(length + 100, kCapacity)) + 50)) - 50;
        SInt64 expected = target < 0 ? -1 : target;
        ASSERT_EQ(f->Seek64(target - base, origin), expected) << "step " << step;
        if (target >= 0) pos = target;
        break;
      }
      case 5: {
        SInt32 expected = SInt32(Clamp<SInt64>(length - pos, 0, size));
        ASSERT_EQ(f->Skip(size), expected) << "step " << step;
        pos += expected;
        break;
      }
      case 6:
        ASSERT_EQ(f->GetLength64(), length) << "step " << step;
        ASSERT_EQ(f->BytesAvailable(), SInt32(Max<SInt64>(length - pos, 0))) << "step " << step;
        break;
      case 7: {
        if (rng.Below(3)) break;
        SInt64 newLength = rng.Below(kCapacity / 2);
        ASSERT_TRUE(f->SetLength(newLength)) << "step " << step;
        if (newLength < length) std::memset(model + newLength, 0, size_t(length - newLength));
        length = newLength;
        break;
      }
    }
    ASSERT_EQ(f->Tell64(), pos) << "step " << step;
  }
  EXPECT_TRUE(f->Close());
  EXPECT_EQ(f->GetErrorCode(), 0);

  SystemFile check(path.Text, kOpen_Read);
  ASSERT_EQ(check.GetLength64(), length);
  static UInt8 whole[kCapacity];
  ASSERT_EQ(check.Read(whole, kCapacity), SInt32(length));
  EXPECT_EQ(std::memcmp(whole, model, size_t(length)), 0);
}

TEST_P(WritableFileClasses, WriteAfterSeekPastEndLeavesZeroGap) {
  PathText path = PathOf("gap.bin");
  Ptr<FileObject> f = GetParam().Open(path.Text, kOpenForUpdate);
  ASSERT_TRUE(f && f->IsValid());
  ASSERT_EQ(f->Write("ab", 2), 2);
  EXPECT_EQ(f->Seek(100, kSeek_End), 102);
  EXPECT_EQ(f->GetLength(), 2);
  ASSERT_EQ(f->Write("z", 1), 1);
  EXPECT_EQ(f->GetLength(), 103);
  EXPECT_EQ(f->Seek(0, kSeek_Start), 0);
  char back[103];
  ASSERT_EQ(f->Read(back, 103), 103);
  EXPECT_EQ(back[0], 'a');
  EXPECT_EQ(back[1], 'b');
  for (int i = 2; i < 102; ++i) ASSERT_EQ(back[i], 0) << i;
  EXPECT_EQ(back[102], 'z');
}

TEST_P(WritableFileClasses, CopyFromStopsAtSourceEnd) {
  PathText sourcePath = MakePatternFile("source.bin", 5000);
  PathText path = PathOf("copy.bin");
  Ptr<FileObject> source = OpenMemory(sourcePath.Text, 0);
  Ptr<FileObject> f = GetParam().Open(path.Text, kOpenForUpdate);
  ASSERT_TRUE(f && f->IsValid() && source);

  ASSERT_EQ(source->Seek(1000, kSeek_Start), 1000);
  EXPECT_EQ(f->CopyFrom(source.Get(), 10000), 4000);
  EXPECT_EQ(f->Tell(), 4000);
  EXPECT_EQ(f->CopyFrom(source.Get(), 10), 0);
  EXPECT_EQ(source->Rewind(), 0);
  EXPECT_EQ(f->CopyFrom(source.Get(), 300), 300);
  EXPECT_EQ(source->Tell(), 300);

  EXPECT_EQ(f->CopyFrom(nullptr, 10), -1);
  EXPECT_EQ(f->CopyFrom(f.Get(), 10), -1);
  EXPECT_EQ(f->CopyFrom(source.Get(), -1), -1);
  EXPECT_EQ(f->GetLength(), 4300);

  static UInt8 back[4300];
  ASSERT_EQ(f->Rewind(), 0);
  ASSERT_EQ(f->Read(back, 4300), 4300);
  EXPECT_TRUE(MatchesPattern(back, 4000, 1000));
  EXPECT_TRUE(MatchesPattern(back + 4000, 300, 0));
}

TEST_P(WritableFileClasses, ReadOnlyOpenRefusesChanges) {
  PathText path = MakePatternFile("readonly.bin", 64);
  PathText sourcePath = MakePatternFile("source.bin", 64);
  Ptr<FileObject> source = OpenSystem(sourcePath.Text, kOpen_Read);
  Ptr<FileObject> f = GetParam().Open(path.Text, kOpen_Read);
  ASSERT_TRUE(f && f->IsValid());
  EXPECT_FALSE(f->IsWritable());
  EXPECT_EQ(f->Write("xxxx", 4), -1);
  EXPECT_FALSE(f->SetLength(8));
  EXPECT_EQ(f->CopyFrom(source.Get(), 64), -1);
  EXPECT_TRUE(f->Close());

  UInt8 back[64];
  SystemFile check(path.Text, kOpen_Read);
  ASSERT_EQ(check.Read(back, 64), 64);
  EXPECT_TRUE(MatchesPattern(back, 64, 0));
  EXPECT_EQ(check.Read(back, 1), 0);
}

// The 32-bit queries must not wrap on a file past 2 GiB. The file is sparse
// and costs no disk.
TEST_P(WritableFileClasses, LengthsPast2GiBAnswerMinusOneIn32Bits) {
  PathText path = PathOf("sparse.bin");
  Ptr<FileObject> f = GetParam().Open(path.Text, kOpenForUpdate);
  ASSERT_TRUE(f && f->IsValid());
  const SInt64 big = (SInt64(3) << 30) + 5;
  if (!f->SetLength(big)) GTEST_SKIP() << "the file system refuses a 3 GiB sparse file";
  EXPECT_EQ(f->GetLength64(), big);
  EXPECT_EQ(f->GetLength(), -1);
  EXPECT_EQ(f->BytesAvailable(), 0x7FFFFFFF);

  const SInt64 far = SInt64(5) << 29;  // 2.5 GiB
  ASSERT_EQ(f->Seek64(far, kSeek_Start), far);
  EXPECT_EQ(f->Tell(), -1);
  EXPECT_EQ(f->Tell64(), far);
  EXPECT_EQ(f->Seek(0, kSeek_Current), -1);
  EXPECT_EQ(f->Seek(-5, kSeek_End), -1);
  EXPECT_EQ(f->Tell64(), far);
  EXPECT_EQ(f->Seek(-0x60000000, kSeek_Current), far - 0x60000000);

  ASSERT_EQ(f->Seek64(big - 1, kSeek_Start), big - 1);
  ASSERT_EQ(f->Write("q", 1), 1);
  EXPECT_EQ(f->GetLength64(), big);
  char back[2] = {0, 0};
  ASSERT_EQ(f->Seek64(-2, kSeek_End), big - 2);
  EXPECT_EQ(f->Read(back, 2), 2);
  EXPECT_EQ(back[0], 0);
  EXPECT_EQ(back[1], 'q');
}

INSTANTIATE_TEST_SUITE_P(Kinds, WritableFileClasses, ::testing::ValuesIn(kWritableKinds), KindName);

// UnopenedFile

TEST(UnopenedFile, EveryOperationFails) {
  UnopenedFile f("lost.swf", kError_AccessDenied);
  MemoryFileObject source("src", "abc", 3);
  char byte;
  EXPECT_STREQ(f.GetFilePath(), "lost.swf");
  EXPECT_FALSE(f.IsValid());
  EXPECT_FALSE(f.IsWritable());
  EXPECT_EQ(f.GetErrorCode(), kError_AccessDenied);
  EXPECT_EQ(f.Read(&byte, 1), -1);
  EXPECT_EQ(f.Write(&byte, 1), -1);
  EXPECT_EQ(f.Seek(0, kSeek_Start), -1);
  EXPECT_EQ(f.Tell(), -1);
  EXPECT_EQ(f.GetLength64(), -1);
  EXPECT_EQ(f.BytesAvailable(), 0);
  EXPECT_FALSE(f.Flush());
  EXPECT_EQ(f.CopyFrom(&source, 3), -1);
  EXPECT_FALSE(f.Close());
}
