// BufferedFile: how many calls reach the inner file.
#include "tests/kernel/FileTestSupport.h"

using namespace Ambrel;
using namespace FileTesting;

namespace {

// A memory file that counts the reads asked of it.
class CountingMemoryFile : public MemoryFileObject {
 public:
  using MemoryFileObject::MemoryFileObject;
  SInt32 Read(void* buffer, SInt32 count) override {
    ++ReadCalls;
    LastReadCount = count;
    return MemoryFileObject::Read(buffer, count);
  }
  int ReadCalls = 0;
  SInt32 LastReadCount = 0;
};

// A descriptor file that counts the writes asked of it.
class CountingDescriptorFile : public DescriptorFile {
 public:
  SInt32 Write(const void* buffer, SInt32 count) override {
    ++WriteCalls;
    return DescriptorFile::Write(buffer, count);
  }
  int WriteCalls = 0;
};

}  // namespace

TEST(BufferedFile, SmallReadsShareInnerReadsAndLargeOnesGoStraight) {
  static UInt8 bytes[100000];
  for (SInt32 i = 0; i < SInt32(sizeof(bytes)); ++i) bytes[i] = PatternByte(i);
  Ptr<CountingMemoryFile> inner = Ptr<CountingMemoryFile>::Adopt(new CountingMemoryFile("mem", bytes, sizeof(bytes)));
  Ptr<BufferedFile> f = Ptr<BufferedFile>::Adopt(new BufferedFile(inner.Get()));
  static UInt8 out[30000];
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(f->Read(out, 10), 10);
    ASSERT_TRUE(MatchesPattern(out, 10, i * 10));
  }
  EXPECT_EQ(inner->ReadCalls, 2);  // 10000 bytes in 8 KiB fills

  int callsBefore = inner->ReadCalls;
  ASSERT_EQ(f->Read(out, 30000), 30000);
  EXPECT_TRUE(MatchesPattern(out, 30000, 10000));
  EXPECT_EQ(inner->ReadCalls, callsBefore + 1);
  EXPECT_LT(inner->LastReadCount, 30000);  // the rest of the fill came first
  EXPECT_EQ(f->Tell(), 40000);

  // A seek inside the buffered bytes costs no inner read.
  ASSERT_EQ(f->Read(out, 10), 10);
  callsBefore = inner->ReadCalls;
  EXPECT_EQ(f->Seek(-5, kSeek_Current), 40005);
  ASSERT_EQ(f->Read(out, 5), 5);
  EXPECT_TRUE(MatchesPattern(out, 5, 40005));
  EXPECT_EQ(inner->ReadCalls, callsBefore);
}

class BufferedFileTest : public TempDirTest {};

TEST_F(BufferedFileTest, SmallWritesAreGatheredUntilFlush) {
  PathText path = PathOf("gathered.bin");
  Ptr<CountingDescriptorFile> inner = Ptr<CountingDescriptorFile>::Adopt(new CountingDescriptorFile());
  ASSERT_TRUE(inner->Open(path.Text, kOpenForUpdate));
  Ptr<BufferedFile> f = Ptr<BufferedFile>::Adopt(new BufferedFile(inner.Get()));
  UInt8 chunk[10];
  for (int i = 0; i < 1000; ++i) {
    for (int k = 0; k < 10; ++k) chunk[k] = PatternByte(i * 10 + k);
    ASSERT_EQ(f->Write(chunk, 10), 10);
  }
  EXPECT_EQ(inner->WriteCalls, 1);  // the first 8 KiB
  EXPECT_EQ(f->GetLength(), 10000);
  EXPECT_TRUE(f->Flush());
  EXPECT_EQ(inner->WriteCalls, 2);
  EXPECT_EQ(inner->GetLength(), 10000);

  static UInt8 big[20000];
  for (SInt32 i = 0; i < 20000; ++i) big[i] = PatternByte(10000 + i);
  ASSERT_EQ(f->Write(big, 20000), 20000);
  EXPECT_EQ(inner->WriteCalls, 3);
  // Destruction writes what is still pending.
  ASSERT_EQ(f->Write(chunk, 3), 3);
  f.Clear();
  EXPECT_EQ(inner->GetLength(), 30003);
}

TEST(BufferedFile, WithoutInnerFileEverythingFails) {
  BufferedFile f(nullptr);
  char byte;
  EXPECT_FALSE(f.IsValid());
  EXPECT_NE(f.GetErrorCode(), 0);
  EXPECT_EQ(f.Read(&byte, 1), -1);
  EXPECT_EQ(f.Write(&byte, 1), -1);
  EXPECT_EQ(f.Seek(0, kSeek_Start), -1);
  EXPECT_EQ(f.Tell64(), -1);
  EXPECT_FALSE(f.Flush());
  EXPECT_FALSE(f.Close());
}
