// The player's own image tags through the tag loop: the ids they register
// under, what their image-file and sub-image records keep, the use of
// scaled ids, and the refused gradient map.
#include "movie/load/OwnTagLoaders.h"

#include "movie/load/ImageCreator.h"
#include "movie/load/LoadJob.h"
#include "tests/movie/load/TagLoadFixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace Ambrel;
using Ambrel::Test::SwfWriter;

namespace {

enum : uint32_t {
  kFontTextureInfo = 1002,
  kDefineExternalImage = 1003,
  kDefineGradientMap = 1004,
  kDefineSubImage = 1008,
  kDefineExternalImage2 = 1009,
};

class OwnTagLoadersTest : public Ambrel::Test::TagLoadFixture {
 protected:
  // The id's registration is a bind index whose record has creator.
  void* RecordData(UInt32 id, const Vyx::ResourceCreator* creator) {
    Vyx::ResourceHandle handle;
    if (!Content()->GetResourceHandle(id, &handle) || !handle.IsBindIndex()) return nullptr;
    for (Vyx::ResourceDataRecord* r = Content()->GetResourceDataRecords(); r; r = r->pNext)
      if (r->BindIndex == handle.GetBindIndex()) return r->pCreator == creator ? r->pData : nullptr;
    return nullptr;
  }
  Vyx::ImageFileInfo* FileInfo(UInt32 id) {
    return static_cast<Vyx::ImageFileInfo*>(RecordData(id, Vyx::GetImageFileCreator()));
  }
};

TEST_F(OwnTagLoadersTest, ExternalImagesRegisterTheirFileUnderTheTagsId) {
  SwfWriter body;
  // DefineExternalImage: its third field is ignored, the id gets kind 5.
  body.Tag(kDefineExternalImage, SwfWriter().U16(12).U16(13).U16(0xBEEF).StringWithLength("a.png"));
  // DefineExternalImage2: bit 17 of the id is dropped, bit 16 stays.
  body.Tag(kDefineExternalImage2,
           SwfWriter().U32(0x30000 | 44).U16(11).U16(64).U16(32).StringWithLength("Hero").StringWithLength(
               "img/hero.tga"));
  body.Tag(kDefineExternalImage2,
           SwfWriter().U32(0x90000 | 45).U16(10).U16(8).U16(4).StringWithLength("").StringWithLength("b.jpg"));
  // FontTextureInfo: no glyphs, no fonts; the texture is still
  // registered, under its whole id, whose kind 6 means use 3.
  body.Tag(kFontTextureInfo, SwfWriter()
                                 .U32(0x60001)
                                 .U16(13)
                                 .StringWithLength("font.tga")
                                 .U16(256)
                                 .U16(128)
                                 .U8(2)
                                 .U16(24)
                                 .U16(0)
                                 .U16(0));
  body.EndTag();
  Load(body);
  struct Case {
    UInt32 Id;
    const char* FileName;
    const char* ExportName;
    UInt32 Format, Width, Height, Use;
  } cases[] = {
      {0x50000 | 12, "a.png", "", 13, 0, 0, 1},
      {0x10000 | 44, "img/hero.tga", "Hero", 11, 64, 32, 1},
      {0x90000 | 45, "b.jpg", "", 10, 8, 4, 1},
      {0x60001, "font.tga", "", 13, 256, 128, 3},
  };
  for (const Case& c : cases) {
    Vyx::ImageFileInfo* info = FileInfo(c.Id);
    ASSERT_TRUE(info) << std::hex << c.Id;
    EXPECT_STREQ(info->FileName.ToCStr(), c.FileName);
    EXPECT_STREQ(info->ExportName.ToCStr(), c.ExportName);
    EXPECT_EQ(info->Format, c.Format);
    EXPECT_EQ(info->TargetWidth, c.Width);
    EXPECT_EQ(info->TargetHeight, c.Height);
    EXPECT_EQ(info->Use, c.Use);
  }
  EXPECT_EQ(FileInfo(12), nullptr);
  EXPECT_EQ(FileInfo(0x30000 | 44), nullptr);
  EXPECT_TRUE(mLog.Texts.empty());
}

TEST_F(OwnTagLoadersTest, SubImagesKeepTheirSourceIdAndRectangleInOrder) {
  SwfWriter body;
  body.Tag(kDefineSubImage, SwfWriter().U16(8).U16(45).U16(1).U16(2).U16(30).U16(40)).EndTag();
  Load(body);
  Vyx::SubImageInfo* info = static_cast<Vyx::SubImageInfo*>(RecordData(8, Vyx::GetSubImageCreator()));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->ParentId, 0x90000u | 45);
  EXPECT_EQ(info->Rect, Render::RectI(1, 2, 30, 40));
  EXPECT_FALSE(info->pParent);
}

TEST_F(OwnTagLoadersTest, GradientMapIsRefusedWithItsMessage) {
  SwfWriter body;
  body.Tag(kDefineGradientMap, SwfWriter().U16(1)).EndTag();
  Load(body);
  ASSERT_EQ(CountMessages("Deprecated tag 1004 - DefineGradientMapLoader encountered, ignored"), 1);
  EXPECT_EQ(mLog.Ids[0], kMsg_Warning);
}

}  // namespace
