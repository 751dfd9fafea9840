/*
 * Builds SWF button tags byte by byte, loads them and checks the ButtonDef that comes out.
 * RecordSpec describes one record, WriteRecord and Button2 turn such descriptions into tag bytes,
 * and Load runs them through the tag loop, after which Button looks the definition up by character
 * id. Two tests need a hold on the load job itself, so they install mProbe before Load and do
 * their work while a kProbeTag is being read. Messages gather in mLog, which tests read after the
 * load to tell a silent success from a reported skip.
 */
#include "movie/load/ButtonDef.h"
#include "movie/load/SoundDef.h"

#include "kernel/MemoryFile.h"
#include "movie/load/CharacterTagLoaders.h"
#include "movie/load/LoadJob.h"
#include "movie/load/MovieDef.h"
#include "tests/movie/load/TagLoadFixture.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Ambrel;
using Ambrel::Test::SwfWriter;
using Vyx::ButtonDef;
using Vyx::ButtonRecord;
using Vyx::MovieData;
using Vyx::MovieDataContent;
using Vyx::MovieLoadJob;
using Vyx::ResourceHandle;

namespace {

// Tag codes of the SWF format. The code decides the layout that follows the id: DefineButton goes
// straight to its records, while DefineButton2 puts a flags byte and an action offset first.
enum : uint32_t {
  kDefineButton = 7,
  kDefineButtonSound = 17,
  kDefineButton2 = 34,
};

// Both texts are compared in full with what the loader logs, so a change of wording there must be
// repeated here.
const char kAS2Message[] = "Vyx_ButtonLoader - AS2 support is not installed. Actions are skipped.";
const char kAS3Message[] = "Vyx_ButtonLoader - AS3 Button shouldn't have AS2 actions. Skipped.";

// One BUTTONRECORD: identity matrix, and for DefineButton2 an empty
// CXFORMWITHALPHA unless cxform is given.
struct RecordSpec {
  // Not explicit, so that a braced list such as {0x08, 10, 3} converts to a record with no filters
  // and blend 0. A flags byte of 0 must not be used, since that value ends a record list.
  RecordSpec(uint8_t f, uint16_t i, uint16_t d, std::vector<uint8_t> fl = {}, uint8_t b = 0)
      : flags(f), id(i), depth(d), filters(fl), blend(b) {}
  uint8_t flags;
  uint16_t id;
  uint16_t depth;
  std::vector<uint8_t> filters;  // written when flags has 0x10
  uint8_t blend;                 // written when flags has 0x20
};

// The order of the writes is the file's field order: flags, id, depth, matrix, colour transform,
// filters, blend. The filter bytes go out raw, so a record with 0x10 set has to bring its own
// leading filter count, even if that count is 0; otherwise the reader would take the bytes that
// follow for the list.
void WriteRecord(SwfWriter* w, uint32_t code, const RecordSpec& r) {
  w->U8(r.flags).U16(r.id).U16(r.depth).Matrix(false, 0, 0, false, 0, 0, 0, 0);
  if (code == kDefineButton2) w->Cxform(4, false, false, nullptr, nullptr, 0);
  if (r.flags & 0x10) w->Raw(r.filters);
  if (r.flags & 0x20) w->U8(r.blend);
}

// The action offset is written as given and not worked out from the length of the records. A
// nonzero value just marks the button as having actions, and one 0 byte then stands in for them.
SwfWriter Button2(uint16_t id, uint8_t flags, uint16_t actionOffset, const std::vector<RecordSpec>& records) {
  SwfWriter w;
  w.U16(id).U8(flags).U16(actionOffset);
  for (const RecordSpec& r : records) WriteRecord(&w, kDefineButton2, r);
  w.U8(0);
  if (actionOffset) w.U8(0);  // an empty condition action list
  return w;
}

// Runs real loads through the tag loop and the program's loader table.
class ButtonDefTest : public Test::TagLoadFixture {
 protected:
  // The button registered under id, or null.
  ButtonDef* Button(UInt32 id) const { return ResourceOfType<ButtonDef>(id, Vyx::kResourceType_ButtonDef); }
  // Loads DefineButton2 4 with records; the button, or null.
  ButtonDef* LoadButton(const std::vector<RecordSpec>& records) {
    // The button always gets id 4, with track as menu off and no actions, so a test that needs
    // other values has to build its own tag.
    SwfWriter body;
    body.Tag(kDefineButton2, Button2(4, 0, 0, records)).EndTag();
    Load(body);
    return Button(4);
  }
};

// Pairs come out in the order the button stores its records, so comparing with a literal list
// checks the sorting as well as the ids.
std::vector<std::pair<int, int>> DepthsAndIds(const ButtonDef* button) {
  std::vector<std::pair<int, int>> out;
  for (const ButtonRecord& r : button->GetRecords()) out.push_back({r.Depth, int(r.CharacterId)});
  return out;
}

// ButtonDef - Records

TEST_F(ButtonDefTest, RecordsAreOrderedByDepthAndEqualDepthsKeepFileOrder) {
  SwfWriter body;
  body.Tag(kDefineButton2, Button2(4, 0, 0, {{0x08, 10, 3}, {0x08, 11, 1}, {0x08, 12, 3}})).EndTag();
  Load(body);
  ButtonDef* button = Button(4);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->GetId(), 4u);
  // Depth 1 moves to the front although it was second in the file. Records 10 and 12 share depth 3
  // and keep their file order.
  const std::vector<std::pair<int, int>> expected = {{1, 11}, {3, 10}, {3, 12}};
  EXPECT_EQ(DepthsAndIds(button), expected);
  // The streamed part is evaluated only when the check fails, so Texts[0] is not touched while the
  // list is empty.
  EXPECT_TRUE(mLog.Texts.empty()) << mLog.Texts[0];
}

// Many records in reverse and scattered order: the same order as a stable
// sort by depth, and no quadratic insertion.
TEST_F(ButtonDefTest, LongRecordListsSortStably) {
  std::vector<RecordSpec> records;
  // Integer division gives neighbouring records equal depths, and the remainder makes the falling
  // sequence wrap. Record 0 gets 6000 / 3 % 977 = 46, records 1 to 3 get 1999 % 977 = 45, record 4
  // gets 44, and after depth 0 the next value is 976. Equal depths therefore occur both side by
  // side and far apart, which is what a stable order has to survive.
  for (int i = 0; i < 6000; ++i) records.push_back({0x01, uint16_t(i), uint16_t((6000 - i) / 3 % 977)});
  ButtonDef* button = LoadButton(records);
  ASSERT_NE(button, nullptr);
  std::vector<std::pair<int, int>> expected;
  for (const RecordSpec& r : records) expected.push_back({r.depth, r.id});
  // The comparison looks at the depth alone. Comparing whole pairs would order equal depths by id
  // and no longer express file order.
  std::stable_sort(expected.begin(), expected.end(),
                   [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first < b.first; });
  EXPECT_EQ(DepthsAndIds(button), expected);
}

TEST_F(ButtonDefTest, RecordFlagsMapToStateFlags) {
  struct Case {
    uint8_t fileFlags;
    uint8_t states;
  };
  // The four state bits are mirrored: 0x08 becomes 0x1, 0x04 becomes 0x2, 0x02 becomes 0x4 and
  // 0x01 becomes 0x8. So 0x0A, which is 0x08 + 0x02, gives 0x1 + 0x4. 0xCF adds the two top bits,
  // which must not leak into the states; it leaves out 0x10 and 0x20 because those would announce
  // filter and blend data.
  const Case cases[] = {{0x0A, 0x1 | 0x4}, {0x01, 0x8}, {0x02, 0x4}, {0x04, 0x2}, {0x08, 0x1}, {0xCF, 0xF}};
  std::vector<RecordSpec> records;
  // The index serves as depth too, so sorting leaves the records in the order of the cases and
  // index i can be used for both below.
  for (uint16_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) records.push_back({cases[i].fileFlags, i, i});
  ButtonDef* button = LoadButton(records);
  ASSERT_NE(button, nullptr);
  ASSERT_EQ(button->GetRecords().GetSize(), records.size());
  for (size_t i = 0; i < records.size(); ++i)
    EXPECT_EQ(button->GetRecords()[i].StateFlags, cases[i].states) << int(cases[i].fileFlags);
}

TEST_F(ButtonDefTest, BlendModesOutsideOneToFourteenBecomeNormal) {
  struct Case {
    uint8_t flags, blend;
    uint32_t expected;
  };
  // Flags 0x21 include 0x20, so a blend byte is in the file: 0, 15 and 255 turn into 1, while 1, 5
  // and 14 pass unchanged. The last case has no blend byte, and its mode stays 0 instead of
  // becoming 1.
  const Case cases[] = {{0x21, 0, 1}, {0x21, 15, 1}, {0x21, 255, 1}, {0x21, 1, 1},
                        {0x21, 5, 5}, {0x21, 14, 14}, {0x01, 0, 0}};
  std::vector<RecordSpec> records;
  for (uint16_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    records.push_back({cases[i].flags, i, i, {}, cases[i].blend});
  ButtonDef* button = LoadButton(records);
  ASSERT_NE(button, nullptr);
  ASSERT_EQ(button->GetRecords().GetSize(), records.size());
  for (size_t i = 0; i < records.size(); ++i)
    EXPECT_EQ(button->GetRecords()[i].BlendMode, cases[i].expected) << int(cases[i].blend);
}

TEST_F(ButtonDefTest, RecordFieldsAreReadWithTheColourTransformOfDefineButton2) {
  SwfWriter b;
  const int32_t mult[4] = {128, 256, 256, 64};
  const int32_t add[4] = {10, 0, 0, 0};
  b.U16(4).U8(0).U16(0);
  // Written by hand because WriteRecord can produce nothing but an identity matrix and an empty
  // colour transform. The scale of 0x20000 is 2.0 in 16.16 fixed point, enough to make the matrix
  // differ from identity.
  b.U8(0x08).U16(21).U16(2).Matrix(true, 0x20000, 0x10000, false, 0, 0, 200, -40);
  b.Cxform(4, true, true, mult, add, 10);
  b.U8(0);
  SwfWriter body;
  body.Tag(kDefineButton2, b).EndTag();
  Load(body);
  ButtonDef* button = Button(4);
  ASSERT_NE(button, nullptr);
  ASSERT_EQ(button->GetRecords().GetSize(), 1u);
  const ButtonRecord& r = button->GetRecords()[0];
  EXPECT_EQ(r.CharacterId, 21u);
  EXPECT_EQ(r.Depth, 2);
  EXPECT_FALSE(r.Matrix.IsIdentity());
  EXPECT_FALSE(r.ColorTransform.IsIdentity());
  // Flags 0x08 announce neither blend mode nor filters, so both fields keep their empty values.
  EXPECT_EQ(r.BlendMode, 0u);
  EXPECT_EQ(r.pFilters.Get(), nullptr);
}

// Filter lists of every kind, including the variable-size ones, are read
// to their end: the record after them is intact.
TEST_F(ButtonDefTest, RecordAfterAFilterListIsReadIntact) {
  SwfWriter filters;
  // The count covers four filters, two of which have a size that depends on their own header.
  // Gradient glow takes 5 bytes per colour plus 19 fixed ones, here 29; the convolution takes 4
  // bytes for each of its 2 x 3 weights plus 13, here 37. An error of one byte in either would
  // shift the blur, the matrix and the next record.
  filters.U8(4);
  filters.U8(4).U8(2).Fill(0, 5 * 2 + 19);  // gradient glow, 2 colours
  filters.U8(5).U8(2).U8(3).Fill(0, 4 * 6 + 13);  // convolution 2 x 3
  filters.U8(1).U32(0x40000).U32(0x40000).U8(0x18);  // blur
  filters.U8(6).Fill(0, 80);  // colour matrix
  SwfWriter body;
  // 0x31 is state bit 0x01 together with 0x10 for filters and 0x20 for the blend mode. The blend
  // byte 3 comes right after the filter list, so reading it correctly already shows that the list
  // ended in the right place.
  body.Tag(kDefineButton2, Button2(4, 0, 0, {{0x31, 30, 1, filters.GetBytes(), 3}, {0x08, 31, 2}})).EndTag();
  Load(body);
  ButtonDef* button = Button(4);
  ASSERT_NE(button, nullptr);
  const std::vector<std::pair<int, int>> expected = {{1, 30}, {2, 31}};
  EXPECT_EQ(DepthsAndIds(button), expected);
  EXPECT_EQ(button->GetRecords()[0].BlendMode, 3u);
  EXPECT_EQ(button->GetRecords()[1].StateFlags, ButtonRecord::kState_HitTest);
  // Blur and colour matrix are built, in the movie data heap; the others
  // are read past.
  const Render::FilterSet* set = button->GetRecords()[0].pFilters.Get();
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->GetFilterCount(), 2u);
  // The two filters that are built keep their file order, blur before colour matrix, although
  // skipped ones stood ahead of them.
  EXPECT_EQ(set->GetFilter(0)->GetFilterType(), 0u);
  EXPECT_EQ(set->GetFilter(1)->GetFilterType(), 8u);
  EXPECT_EQ(Heap::HeapOf(set), mMovieData->GetContent()->GetHeap());
  EXPECT_EQ(button->GetRecords()[1].pFilters.Get(), nullptr);
}

TEST_F(ButtonDefTest, FilterListWithoutFiltersLeavesTheRecordWithout) {
  SwfWriter skippedOnly;
  skippedOnly.U8(1).U8(7).U8(1).Fill(0, 5 + 19);  // one gradient bevel
  SwfWriter body;
  // Record 30 has a filter list with count 0, record 31 one whose single filter is read past.
  // Neither may end up with an empty set: pFilters has to be null in both cases, just as in record
  // 32, which has no list.
  body.Tag(kDefineButton2, Button2(4, 0, 0, {{0x18, 30, 1, {0}}, {0x18, 31, 2, skippedOnly.GetBytes()}, {0x08, 32, 3}}))
      .EndTag();
  Load(body);
  ButtonDef* button = Button(4);
  ASSERT_NE(button, nullptr);
  const std::vector<std::pair<int, int>> expected = {{1, 30}, {2, 31}, {3, 32}};
  EXPECT_EQ(DepthsAndIds(button), expected);
  for (const ButtonRecord& r : button->GetRecords()) EXPECT_EQ(r.pFilters.Get(), nullptr) << r.CharacterId;
}

// A tag cut inside a record (or a record list without its terminator)
// ends at the tag: the complete records stay, nothing is read beyond.
TEST_F(ButtonDefTest, TruncatedRecordListEndsAtTheTag) {
  SwfWriter b;
  b.U16(4).U8(0).U16(0);
  WriteRecord(&b, kDefineButton2, {0x08, 40, 1});
  // The depth, the matrix and the rest of the record are absent, so the reader meets the end of
  // the tag in the middle of record 1. The message counts records from 0, which makes this the
  // second one.
  b.U8(0x08).U16(41);  // cut after the character id
  SwfWriter body;
  body.Tag(kDefineButton2, b).Tag(kDefineButton2, Button2(5, 0, 0, {{0x08, 50, 1}})).EndTag();
  Load(body);
  ButtonDef* first = Button(4);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->GetRecords().GetSize(), 1u);
  EXPECT_EQ(first->GetRecords()[0].CharacterId, 40u);
  EXPECT_EQ(CountMessages("Button 4: record 1 runs past the end of the tag"), 1);
  // Button 5 comes out right only if loading goes on at the next tag header, whatever the cut
  // record left unread.
  ButtonDef* second = Button(5);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(second->GetRecords().GetSize(), 1u);
  EXPECT_EQ(second->GetRecords()[0].CharacterId, 50u);
}

// ButtonDef - Track as menu and actions

TEST_F(ButtonDefTest, AnyNonzeroFlagsByteSetsTrackAsMenu) {
  SwfWriter body;
  body.Tag(kDefineButton2, Button2(4, 0x00, 0, {{0x08, 1, 1}}))
      .Tag(kDefineButton2, Button2(5, 0x01, 0, {{0x08, 1, 1}}))
      .Tag(kDefineButton2, Button2(6, 0x02, 0, {{0x08, 1, 1}}))
      .EndTag();
  Load(body);
  ASSERT_NE(Button(4), nullptr);
  ASSERT_NE(Button(5), nullptr);
  ASSERT_NE(Button(6), nullptr);
  EXPECT_FALSE(Button(4)->IsTrackAsMenu());
  EXPECT_TRUE(Button(5)->IsTrackAsMenu());
  EXPECT_TRUE(Button(6)->IsTrackAsMenu());
}

TEST_F(ButtonDefTest, ScriptActionsAreSkippedWithTheMessageOfTheMovieKind) {
  struct Case {
    bool as3;
    uint32_t code;
    uint16_t actionOffset;
    const char* message;  // null: nothing logged
  };
  // A DefineButton2 reports actions only for a nonzero offset. DefineButton has no offset field,
  // so its message appears even for the empty action list written here. The kind of movie picks
  // the text in both formats.
  const Case cases[] = {
      {false, kDefineButton2, 0, nullptr},     {true, kDefineButton2, 0, nullptr},
      {false, kDefineButton2, 20, kAS2Message}, {true, kDefineButton2, 20, kAS3Message},
      {false, kDefineButton, 0, kAS2Message},   {true, kDefineButton, 0, kAS3Message},
  };
  for (const Case& c : cases) {
    // Several loads share one test, so the fixture is taken down and set up by hand, and the log
    // is emptied between them. Without that, the count of one message would include those of
    // earlier cases.
    TearDown();
    mLog.Texts.clear();
    mLog.Ids.clear();
    SetUp();
    SwfWriter tag;
    if (c.code == kDefineButton2) {
      tag = Button2(4, 0, c.actionOffset, {{0x08, 9, 1}});
    } else {
      tag.U16(4);
      WriteRecord(&tag, kDefineButton, {0x08, 9, 1});
      tag.U8(0).U8(0);  // end of records, empty action list
    }
    SwfWriter body;
    // 0x08 is the ActionScript 3 bit of the FileAttributes tag. The tag goes before the button
    // because the movie kind must be known when the button is read.
    if (c.as3) body.Raw(Ambrel::Test::FileAttributes(0x08));
    body.Tag(c.code, tag).EndTag();
    Load(body);
    ButtonDef* button = Button(4);
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(button->GetRecords().GetSize(), 1u) << c.code;
    EXPECT_EQ(button->GetRecords()[0].CharacterId, 9u);
    if (c.message) {
      ASSERT_EQ(mLog.Texts.size(), 1u) << c.code << " " << c.as3;
      EXPECT_EQ(mLog.Texts[0], c.message);
      EXPECT_EQ(mLog.Ids[0], kMsg_Error);
    } else {
      EXPECT_TRUE(mLog.Texts.empty()) << mLog.Texts[0];
    }
  }
}

TEST_F(ButtonDefTest, DefineButtonRecordsHaveNoColourTransform) {
  SwfWriter tag;
  tag.U16(4);
  // The deeper record is written first, so after sorting it sits at index 1, which the checks
  // below use. Its flags 0x0F stay 0x0F, since mirroring four set bits changes nothing.
  WriteRecord(&tag, kDefineButton, {0x0F, 9, 2});
  WriteRecord(&tag, kDefineButton, {0x01, 8, 1});
  tag.U8(0).U8(0);
  SwfWriter body;
  body.Tag(kDefineButton, tag).EndTag();
  Load(body);
  ButtonDef* button = Button(4);
  ASSERT_NE(button, nullptr);
  const std::vector<std::pair<int, int>> expected = {{1, 8}, {2, 9}};
  EXPECT_EQ(DepthsAndIds(button), expected);
  EXPECT_TRUE(button->GetRecords()[1].ColorTransform.IsIdentity());
  EXPECT_EQ(button->GetRecords()[1].StateFlags, 0x0F);
  EXPECT_FALSE(button->IsTrackAsMenu());
}

// ButtonDef - Registration

TEST_F(ButtonDefTest, ButtonReadInsideASpriteBodyIsNotRegistered) {
  // The probe stands for a DefineSprite body holding one DefineButton2.
  mProbe = [](MovieLoadJob* job, const Vyx::TagInfo& info) {
    job->SetTimelineIndex(MovieLoadJob::kTimeline_Sprite);
    Vyx::TagInfo inner = info;
    inner.TagCode = kDefineButton2;
    Vyx::Vyx_ButtonLoader(job, inner);
    job->SetTimelineIndex(MovieLoadJob::kTimeline_Main);
  };
  SwfWriter body;
  body.Tag(kProbeTag, Button2(4, 0, 0, {{0x08, 1, 1}})).Tag(kDefineButton2, Button2(5, 0, 0, {{0x08, 1, 1}})).EndTag();
  Load(body);
  ResourceHandle handle;
  EXPECT_FALSE(mMovieData->GetContent()->GetResourceHandle(4, &handle));
  EXPECT_NE(Button(5), nullptr);
}

// ButtonDef - Sounds

TEST_F(ButtonDefTest, SoundEntriesAreReadIntoTheSoundsOfTheStateChanges) {
  // Start values that no correct read yields. If the probe never ran, the checks after Load would
  // fail instead of passing by accident.
  SInt32 bytesLeft = -1;
  size_t records = 99;
  mProbe = [&](MovieLoadJob* job, const Vyx::TagInfo&) {
    // Read begins after the character id, so the id has to be taken from the stream first.
    job->GetStream()->ReadU16();  // button id
    ButtonDef* button = new (job->GetHeap()) ButtonDef();
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->Read(job, kDefineButtonSound));
    bytesLeft = job->GetStream()->GetBytesLeft();
    records = button->GetRecords().GetSize();
    const Vyx::ButtonSoundDef* sounds = button->GetSoundDef();
    // Not an ASSERT, which would leave the lambda at once and skip the Release below. This button
    // is never registered, so the probe holds the reference and must give it up.
    EXPECT_NE(sounds, nullptr);
    if (sounds) {
      EXPECT_EQ(sounds->GetRecord(0).SoundId, Vyx::kCharacterId_None);
      EXPECT_EQ(sounds->GetRecord(1).SoundId, 7u);
      EXPECT_EQ(sounds->GetRecord(1).PlayInfo.Envelope.GetSize(), 2u);
      // An envelope point is 8 bytes, 4 of them the position, so 16 bytes of 0x55 make two points.
      // Checking the second one shows that the step from point to point is right.
      EXPECT_EQ(sounds->GetRecord(1).PlayInfo.Envelope[1].PositionSamples, 0x55555555u);
      EXPECT_EQ(sounds->GetRecord(2).SoundId, 8u);
      EXPECT_EQ(sounds->GetRecord(2).PlayInfo.InPoint, 1u);
      EXPECT_EQ(sounds->GetRecord(2).PlayInfo.OutPoint, 2u);
      EXPECT_EQ(sounds->GetRecord(2).PlayInfo.LoopCount, 3u);
      // Ids the movie does not define leave the records without a sound.
      EXPECT_TRUE(sounds->GetRecord(2).Sound.IsNull());
      EXPECT_EQ(sounds->GetRecord(3).SoundId, Vyx::kCharacterId_None);
    }
    button->Release();
  };
  SwfWriter sounds;
  sounds.U16(4);
  sounds.U16(0);                          // no sound: no SOUNDINFO
  sounds.U16(7).U8(0x08).U8(2).Fill(0x55, 16);  // envelope of 2 points
  // The low three bits announce in point, out point and loop count, which follow in that order.
  // Bit 0x08, used by the entry above, announces the envelope.
  sounds.U16(8).U8(0x07).U32(1).U32(2).U16(3);  // in, out, loops
  sounds.U16(0);
  sounds.U8(0xEE);  // one byte past the four entries
  SwfWriter body;
  body.Tag(kProbeTag, sounds).EndTag();
  Load(body);
  // Just the 0xEE byte is left, so the four entries were consumed exactly, including the two with
  // id 0 that have no SOUNDINFO.
  EXPECT_EQ(bytesLeft, 1);
  EXPECT_EQ(records, 0u);
}

}  // namespace
