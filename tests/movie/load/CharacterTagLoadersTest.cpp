/*
 * Builds small SWF files in memory, runs them through the real tag loop and checks what button,
 * font, script, scaling grid and binary data tags leave behind. A test writes tag bodies with
 * SwfWriter, passes them to Load, then reads the movie's content and the recorded log. Resources a
 * tag refers to are added to the content before Load, because the loader looks them up by id while
 * the tag is read. Tests that loop over cases call NewMovie for each one, so no resource or
 * message carries over. The table test needs no movie and compares loader pointers directly.
 */
#include "movie/load/CharacterTagLoaders.h"

#include "kernel/MemoryFile.h"
#include "movie/load/ButtonDef.h"
#include "movie/load/EditTextDef.h"
#include "movie/load/LoadJob.h"
#include "movie/load/MovieDef.h"
#include "movie/load/ShapeDef.h"
#include "movie/load/SpriteDef.h"
#include "tests/movie/load/TagLoadFixture.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace Ambrel;
using Ambrel::Test::SwfWriter;
using Vyx::ButtonDef;
using Vyx::MovieData;
using Vyx::MovieDataContent;
using Vyx::MovieLoadJob;
using Vyx::ResourceHandle;

namespace {

// The table test spells these codes as literal numbers, so a wrong value here would not carry over
// into that check.
enum : uint32_t {
  kDefineFont = 10,
  kDoAction = 12,
  kDefineFontInfo = 13,
  kDefineButton2 = 34,
  kDefineFont2 = 48,
  kDoInitAction = 59,
  kDefineFontInfo2 = 62,
  kDefineFont3 = 75,
  kDefineScalingGrid = 78,
  kDefineBinaryData = 87,
  kDefineCompactedFont = 1005,
};

// Compared as a whole string, so the text must match the loader's message exactly. The two
// literals join into one, and the space after 'Classic belongs to the message.
const char kBinaryDataMessage[] =
    "Tag 'DefineBinaryData' (87) is not supported, potentially 'TLF text' fields are used. Switch to 'Classic "
    "Text'.";

// Runs real loads through the tag loop and the program's loader table.
class CharacterTagLoadersTest : public Test::TagLoadFixture {};

// Builds the tag's body alone; Tag() puts the header in front. The sides go in as x pair then y
// pair, the order of a SWF rectangle, while RectF in the checks takes left, top, right, bottom.
// Units are twips, 20 to a pixel.
SwfWriter ScalingGrid(uint16_t id, int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax) {
  SwfWriter w;
  w.U16(id).Rect(xMin, xMax, yMin, yMax);
  return w;
}

// CharacterTagLoaders - Table

TEST(CharacterTagLoaders, TableNamesTheLoadersOfTheirCodes) {
  struct Entry {
    SInt32 code;
    Vyx::TagLoader loader;
  };
  const Entry entries[] = {
      {7, Vyx::Vyx_ButtonLoader},          {34, Vyx::Vyx_ButtonLoader},
      {10, Vyx::Vyx_DefineFontLoader},     {48, Vyx::Vyx_DefineFontLoader},
      {75, Vyx::Vyx_DefineFontLoader},     {1005, Vyx::Vyx_DefineFontLoader},
      {13, Vyx::Vyx_DefineFontInfoLoader}, {62, Vyx::Vyx_DefineFontInfoLoader},
      {12, Vyx::Vyx_DoActionLoader},       {59, Vyx::Vyx_DoInitActionLoader},
      {78, Vyx::Vyx_DefineScalingGridLoader}, {87, Vyx::Vyx_DefineBinaryDataLoader},
      {46, Vyx::Vyx_DefineMorphShapeLoader},  {84, Vyx::Vyx_DefineMorphShapeLoader},
      {11, Vyx::Vyx_DefineTextLoader},        {33, Vyx::Vyx_DefineTextLoader},
      {37, Vyx::Vyx_DefineEditTextLoader},    {74, Vyx::Vyx_CSMTextSettingsLoader},
  };
  // Several codes share one loader, so the failing code is printed to tell such entries apart.
  for (const Entry& e : entries) EXPECT_EQ(Vyx::LookupTagLoader(e.code), e.loader) << e.code;
}

// CharacterTagLoaders - Scaling grids

TEST_F(CharacterTagLoadersTest, ScalingGridAttachesToSpritesAndButtonsOnly) {
  // Each definition starts with the test's own reference. AddResource makes the content hold one
  // too, so after Release the plain pointers stay usable for the checks below as long as the movie
  // lives.
  Vyx::SpriteDef* sprite = new (Content()->GetHeap()) Vyx::SpriteDef(mMovieData);
  ASSERT_TRUE(Content()->AddResource(5, sprite));
  sprite->Release();
  ButtonDef* button = new (Content()->GetHeap()) ButtonDef();
  ASSERT_TRUE(Content()->AddResource(6, button));
  button->Release();
  Vyx::EditTextCharacterDef* text = new (Content()->GetHeap()) Vyx::EditTextCharacterDef();
  ASSERT_TRUE(Content()->AddResource(7, text));
  text->Release();
  Vyx::ShapeCharacterDef* shape = new (Content()->GetHeap()) Vyx::ShapeCharacterDef(nullptr);
  ASSERT_TRUE(Content()->AddResource(8, shape));
  shape->Release();

  SwfWriter body;
  body.Tag(kDefineScalingGrid, ScalingGrid(5, 20, 200, 40, 400))
      .Tag(kDefineScalingGrid, ScalingGrid(6, -100, 100, -60, 60))
      .Tag(kDefineScalingGrid, ScalingGrid(7, 0, 10, 0, 10))
      .Tag(kDefineScalingGrid, ScalingGrid(8, 0, 10, 0, 10))  // shapes ignore grids
      .Tag(kDefineScalingGrid, ScalingGrid(99, 0, 10, 0, 10))  // unknown id: nothing
      .EndTag();
  Load(body);
  ASSERT_NE(sprite->GetScale9Grid(), nullptr);
  // The grid is kept in twips as written: x 20 to 200 and y 40 to 400 become the corners (20, 40)
  // and (200, 400), with no division by 20.
  EXPECT_EQ(*sprite->GetScale9Grid(), Render::RectF(20, 40, 200, 400));
  // The grid is allocated on the movie's own heap, so its memory belongs with the rest of the
  // content.
  EXPECT_EQ(Heap::HeapOf(sprite->GetScale9Grid()), Content()->GetHeap());
  ASSERT_NE(button->GetScale9Grid(), nullptr);
  EXPECT_EQ(*button->GetScale9Grid(), Render::RectF(-100, -60, 100, 60));
  // The streamed text is evaluated only when the check fails, and then the log has at least one
  // entry, so index 0 exists.
  EXPECT_TRUE(mLog.Texts.empty()) << mLog.Texts[0];
}

TEST_F(CharacterTagLoadersTest, EmptyOrInvertedScalingGridsAreRejectedWithTheirMessage) {
  struct Case {
    int32_t xMin, xMax, yMin, yMax;
    const char* message;
  };
  // The messages give the size in pixels: x from 200 to 100 is -100 twips, which is -5, and y from
  // 90 to 30 is -60 twips, which is -3. A size of exactly zero is refused as well, with the same
  // "negative" wording.
  const Case cases[] = {
      {100, 100, 0, 50, "Scale9Grid for resource=6 has negative width 0.000000"},
      {200, 100, 0, 50, "Scale9Grid for resource=6 has negative width -5.000000"},
      {0, 100, 50, 50, "Scale9Grid for resource=6 has negative height 0.000000"},
      {0, 100, 90, 30, "Scale9Grid for resource=6 has negative height -3.000000"},
      {100, 0, 90, 30, "Scale9Grid for resource=6 has negative width -5.000000"},  // width is checked first
  };
  for (const Case& c : cases) {
    NewMovie();
    ButtonDef* button = new (Content()->GetHeap()) ButtonDef();
    ASSERT_TRUE(Content()->AddResource(6, button));
    button->Release();
    SwfWriter body;
    body.Tag(kDefineScalingGrid, ScalingGrid(6, c.xMin, c.xMax, c.yMin, c.yMax)).EndTag();
    Load(body);
    EXPECT_EQ(button->GetScale9Grid(), nullptr) << c.message;
    // Exactly one message per case also shows that a grid wrong in both directions is reported
    // once, for its width.
    ASSERT_EQ(mLog.Texts.size(), 1u) << c.message;
    EXPECT_EQ(mLog.Texts[0], c.message);
    EXPECT_EQ(mLog.Ids[0], kMsg_Warning);
  }
}

// CharacterTagLoaders - Binary data

TEST_F(CharacterTagLoadersTest, BinaryDataLogsAndRegistersAnEmptyButton) {
  SwfWriter data;
  // The body is the id, four reserved bytes and the data. The payload is there to show that its
  // bytes do not end up as button records.
  data.U16(12).U32(0).Raw("payload", 7);
  SwfWriter body;
  body.Tag(kDefineBinaryData, data).EndTag();
  Load(body);
  EXPECT_EQ(CountMessages(kBinaryDataMessage), 1);
  Vyx::ResourceBase* r = Resource(12);
  ASSERT_NE(r, nullptr);
  // The type code is checked first because the static_cast below does no check of its own.
  ASSERT_EQ(r->GetResourceTypeCode(), Vyx::kResourceType_ButtonDef);
  const ButtonDef* button = static_cast<ButtonDef*>(r);
  EXPECT_EQ(button->GetId(), 12u);
  EXPECT_TRUE(button->GetRecords().IsEmpty());
  // Starts as a non-empty rectangle, so the comparison passes only if GetBounds really writes the
  // empty one.
  Render::RectF bounds(1, 1, 1, 1);
  button->GetBounds(&bounds);
  EXPECT_EQ(bounds, Render::RectF());
}

TEST_F(CharacterTagLoadersTest, BinaryDataInsideASpriteBodyIsNotRegistered) {
  // Calls the loader from inside the tag loop with the job switched to the sprite timeline. The
  // main timeline must be restored before returning, since the loop goes on with the End tag in
  // the same job.
  mProbe = [](MovieLoadJob* job, const Vyx::TagInfo& info) {
    job->SetTimelineIndex(MovieLoadJob::kTimeline_Sprite);
    Vyx::Vyx_DefineBinaryDataLoader(job, info);
    job->SetTimelineIndex(MovieLoadJob::kTimeline_Main);
  };
  SwfWriter data;
  data.U16(12).U32(0);
  SwfWriter body;
  body.Tag(kProbeTag, data).EndTag();
  Load(body);
  EXPECT_EQ(Resource(12), nullptr);
  // The message does not depend on the timeline; only the registration is left out.
  EXPECT_EQ(CountMessages(kBinaryDataMessage), 1);
}

// CharacterTagLoaders - Script tags

TEST_F(CharacterTagLoadersTest, ScriptTagsAreSkippedWithTheMessageOfTheMovieKind) {
  struct Case {
    uint32_t code;
    bool as3;
    const char* message;
  };
  const Case cases[] = {
      {kDoAction, false, "Vyx_DoActionLoader - AS2 support is not installed. Tag is skipped."},
      {kDoAction, true, "Vyx_DoActionLoader - DoAction tag shouldn't appear in AS3 swf. Tag is skipped."},
      {kDoInitAction, false, "Vyx_DoInitActionLoader - AS2 support is not installed. Tag is skipped."},
      {kDoInitAction, true,
       "Vyx_DoInitActionLoader - DoInitAction tag shouldn't appear in AS3 swf. Tag is skipped."},
  };
  for (const Case& c : cases) {
    NewMovie();
    SwfWriter action;
    action.U16(1).U8(0x07).U8(0);  // sprite id, then a Play and an end action
    SwfWriter body;
    // Bit 0x08 of FileAttributes marks an AS3 movie. The tag has to come before the action tag,
    // because the loader picks its message from the attributes read so far.
    if (c.as3) body.Raw(Ambrel::Test::FileAttributes(0x08));
    body.Tag(c.code, action).EndTag();
    Load(body);
    ASSERT_EQ(mLog.Texts.size(), 1u) << c.message;
    EXPECT_EQ(mLog.Texts[0], c.message);
    EXPECT_EQ(mLog.Ids[0], kMsg_Error);
    Vyx::ExecuteTagList commands;
    // A skipped script must leave no command on the frame, or playback would have something to
    // run.
    Content()->GetFrameCommands(&commands, 0);
    EXPECT_EQ(commands.Count, 0u);
  }
}

// CharacterTagLoaders - Fonts

// Font faces belong to the text engine: the tags are read past, nothing is
// registered and nothing is logged (not even for DefineFontInfo of a font
// that is not there), and the tags after them load.
TEST_F(CharacterTagLoadersTest, FontTagsAreReadPastSilently) {
  SwfWriter font;
  // One body serves all four font codes although their real layouts differ. That works because the
  // tags are skipped by their length and not parsed.
  font.U16(3).U8(0x80).U8(0).StringWithLength("Arial").U16(0).U16(0);
  SwfWriter info;
  info.U16(3).StringWithLength("Arial").U8(0).U16(65);
  SwfWriter unknownInfo;
  unknownInfo.U16(77).StringWithLength("Nope").U8(0);
  SwfWriter body;
  body.Tag(kDefineFont, font)
      .Tag(kDefineFont2, font)
      .Tag(kDefineFont3, font)
      .Tag(kDefineCompactedFont, font)
      .Tag(kDefineFontInfo, info)
      .Tag(kDefineFontInfo2, unknownInfo)
      .Tag(kDefineBinaryData, SwfWriter().U16(9).U32(0))
      .EndTag();
  Load(body);
  EXPECT_EQ(Resource(3), nullptr);
  EXPECT_EQ(Content()->FindFontById(3), nullptr);
  EXPECT_EQ(Content()->GetFonts(), nullptr);
  ASSERT_EQ(mLog.Texts.size(), 1u) << mLog.Texts[0];
  EXPECT_EQ(mLog.Texts[0], kBinaryDataMessage);
  EXPECT_NE(Resource(9), nullptr);
}

// Tags too short for their id read nothing of the next tag.
TEST_F(CharacterTagLoadersTest, TagsShorterThanTheirIdReadNothing) {
  SwfWriter body;
  // A lone byte 4 must neither be filled up to id 4 nor be joined with the first byte of the next
  // tag's header.
  body.Tag(kDefineButton2, SwfWriter().U8(4))
      .Tag(kDefineButton2, SwfWriter().U16(5).U8(1))  // no action offset
      .Tag(kDoAction, SwfWriter())
      .Tag(kDefineBinaryData, SwfWriter().U8(4))
      .Tag(kDefineScalingGrid, SwfWriter().U8(4))
      .Tag(kDefineFont2, SwfWriter().U8(4))
      .Tag(kDefineBinaryData, SwfWriter().U16(8).U32(0))
      .EndTag();
  Load(body);
  EXPECT_EQ(Resource(4), nullptr);
  EXPECT_NE(Resource(8), nullptr);
  // Two id bytes are enough to register the button. The flag byte 1 is present, but without the
  // offset behind it the flag is not applied and no records are read.
  Vyx::ResourceBase* five = Resource(5);
  ASSERT_NE(five, nullptr);
  EXPECT_FALSE(static_cast<ButtonDef*>(five)->IsTrackAsMenu());
  EXPECT_TRUE(static_cast<ButtonDef*>(five)->GetRecords().IsEmpty());
  // Only the DoAction and binary-data messages: nothing read from the
  // next tag made a button with actions.
  EXPECT_EQ(CountMessages("Vyx_ButtonLoader - AS2 support is not installed. Actions are skipped."), 0);
}

}  // namespace
