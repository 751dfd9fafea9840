// StdioFile over a caller's stream.
#include "tests/kernel/FileTestSupport.h"

using namespace Ambrel;
using namespace FileTesting;

class StdioFileTest : public TempDirTest {};

TEST_F(StdioFileTest, AdoptTakesAccessModeFromStream) {
  PathText path = MakePatternFile("adopt.bin", 100);
  FILE* readOnly = std::fopen(path.Text, "rb");
  FILE* readWrite = std::fopen(path.Text, "r+b");
  ASSERT_TRUE(readOnly && readWrite);
  {
    StdioFile f;
    EXPECT_FALSE(f.Adopt(nullptr, "none", true));
    EXPECT_FALSE(f.IsValid());
    ASSERT_TRUE(f.Adopt(readOnly, "adopted", true));
    EXPECT_STREQ(f.GetFilePath(), "adopted");
    EXPECT_FALSE(f.IsWritable());
    EXPECT_EQ(f.GetLength(), 100);
    // Adopting the next stream closes the first, which the file owned.
    ASSERT_TRUE(f.Adopt(readWrite, "kept", false));
    EXPECT_TRUE(f.IsWritable());
    EXPECT_EQ(f.Seek(10, kSeek_Start), 10);
    EXPECT_EQ(f.Write("XY", 2), 2);
  }
  // Not closed by the file, but flushed.
  ASSERT_EQ(std::fseek(readWrite, 10, SEEK_SET), 0);
  char back[2];
  ASSERT_EQ(std::fread(back, 1, 2, readWrite), 2u);
  EXPECT_EQ(back[0], 'X');
  EXPECT_EQ(back[1], 'Y');
  std::fclose(readWrite);
}
