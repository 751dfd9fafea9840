/*
 * Writes tag bodies as raw bytes, builds timeline commands from them and checks what they unpack
 * to, which calls they make and how a snapshot condenses a run of frames. Bodies pass through the
 * fixture into tag memory; the resulting commands are unpacked into a record or executed against a
 * target that logs its calls in order. Snapshot tests put commands into a frame definition, add a
 * range of frames, apply the snapshot and read the log. A command has one owner that runs its
 * destructor: the fixture's list, the frame definition or, in one case, the test itself.
 */
#include "movie/load/TimelineCommands.h"

#include "kernel/ScriptString.h"
#include "movie/load/MovieData.h"
#include "movie/load/SpriteDef.h"
#include "movie/load/Stream.h"
#include "tests/movie/load/FramesDef.h"
#include "tests/movie/load/SwfWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;
using Ambrel::Test::SwfWriter;
using Bytes = SwfWriter::Bytes;

namespace {

constexpr SInt32 kPlaceObject = 4;
constexpr SInt32 kPlaceObject2 = 26;
constexpr SInt32 kPlaceObject3 = 70;

// PlaceObject2 flags.
constexpr uint8_t kMove = 0x01, kChar = 0x02, kMatrix = 0x04, kCxform = 0x08, kRatio = 0x10, kName = 0x20,
                  kClipDepth = 0x40, kClipActions = 0x80;
// PlaceObject3 second flags.
constexpr uint8_t kFilters = 0x01, kBlend = 0x02, kCache = 0x04, kClassName = 0x08, kVisible = 0x20;

// One call the commands made on the target.
struct Call {
  std::string Op;  // add, move, replace, remove
  // Stays at its start values for a removal, which carries no record.
  PlaceRecord Record;
  std::string Name;
  // True when the name's manager is the target's own; stays false for moves and removals, which
  // pass no name.
  bool NameInterned = false;
  const void* ClipActions = nullptr;
  // Filled in for adds, like the clip actions and the placement flags; the other operations leave
  // these at their defaults.
  SInt32 Frame = 0;
  UInt32 PlaceFlags = 0;
  // Copied out of the record, or taken from the arguments of a removal, so that tests can compare
  // depth and character the same way for all four operations.
  SInt32 Depth = 0;
  UInt32 CharacterId = 0;
};

// Stands in for the container that commands act on. Calls are appended as they arrive, so the
// order of the vector is the order of execution, which the snapshot tests rely on. It also keeps
// the background state that the background colour command reads and sets.
class RecordingTarget : public TimelineTarget {
 public:
  RecordingTarget() : mStrings(Memory::GetGlobalHeap()) {}
  MovieDef* GetTimelineMovieDef() override { return nullptr; }
  void RunInitActions(MovieDef*) override {}
  ScriptStringManager* GetStringManager() override { return &mStrings; }

  // The unnamed parameters are not recorded, so no test here can say anything about them.
  void AddDisplayObject(const PlaceRecord& record, const ScriptString& name, const void* clipActions, UInt32,
                        SInt32 frame, UInt32 placeFlags, const void*, UInt32) override {
    Call c = Make("add", record, &name);
    c.ClipActions = clipActions;
    c.Frame = frame;
    c.PlaceFlags = placeFlags;
    Calls.push_back(c);
  }
  void ReplaceDisplayObject(const PlaceRecord& record, const ScriptString& name) override {
    Calls.push_back(Make("replace", record, &name));
  }
  void MoveDisplayObject(const PlaceRecord& record) override { Calls.push_back(Make("move", record, nullptr)); }
  void RemoveDisplayObject(SInt32 depth, UInt32 characterId) override {
    Call c;
    c.Op = "remove";
    c.Depth = depth;
    c.CharacterId = characterId;
    Calls.push_back(c);
  }

  // The flag has to persist between calls: a second background command on the same target finds it
  // set and leaves the colour alone.
  bool IsBackgroundColorSet() override { return BackgroundSet; }
  void SetBackgroundColorSet(bool set) override { BackgroundSet = set; }
  float GetBackgroundAlpha() override { return BackgroundAlpha; }
  void SetBackgroundColor(UInt32 color) override { Colors.push_back(color); }

  std::vector<Call> Calls;
  std::vector<UInt32> Colors;
  bool BackgroundSet = false;
  float BackgroundAlpha = 1.0f;

 private:
  // A null name marks an operation that has none and leaves Name empty. Otherwise the text is
  // copied into a std::string, so the log does not depend on the script string's lifetime.
  Call Make(const char* op, const PlaceRecord& record, const ScriptString* name) {
    Call c;
    c.Op = op;
    c.Record = record;
    c.Depth = record.Depth;
    c.CharacterId = record.CharacterId;
    if (name) {
      c.Name = name->ToCStr();
      // Compares manager addresses, so an equal text held by another manager would not count as
      // interned here.
      c.NameInterned = name->GetManager() == &mStrings;
    }
    return c;
  }
  ScriptStringManager mStrings;
};

using Ambrel::Vyx::Test::FramesDef;

// PlaceObject2 body: flags, depth, then the optional fields in file order.
struct PO2 {
  uint8_t Flags = 0;
  uint16_t Depth = 1;
  uint16_t Character = 0;
  int32_t Tx = 0, Ty = 0;
  uint16_t Ratio = 0;
  const char* Name = nullptr;
  uint16_t ClipDepth = 0;

  // Flags take one byte and depth two, so the optional fields start at offset 3. Tests that insert
  // or cut bytes count on this layout.
  Bytes Body() const {
    SwfWriter w;
    w.U8(Flags).U16(Depth);
    Fields(&w);
    return w.GetBytes();
  }
  // Separate from Body so that a PlaceObject3 test can write its own header, with second flags and
  // a class name, and then reuse the shared fields. The clip actions bit writes nothing here; a
  // test that sets it appends the bytes itself.
  void Fields(SwfWriter* w) const {
    if (Flags & kChar) w->U16(Character);
    if (Flags & kMatrix) w->Matrix(false, 0, 0, false, 0, 0, Tx, Ty);
    if (Flags & kCxform) {
      // Multipliers are in units of 1/256 and offsets in units of 1/255: 128 reads back as 0.5 and
      // the last offset, -5, as -5/255.
      const int32_t mult[4] = {128, 256, 256, 256}, add[4] = {10, 0, 0, -5};
      w->Cxform(4, true, true, mult, add, 10);
    }
    if (Flags & kRatio) w->U16(Ratio);
    if (Flags & kName) w->String(Name);
    if (Flags & kClipDepth) w->U16(ClipDepth);
  }
};

// Supplies tag memory and the helpers that build commands in it. Whoever creates a command has to
// settle who destroys it: Place registers it here, while the results of MakePlace and Make must go
// to a FramesDef, into mOwned or through an explicit destructor call.
class TimelineCommandsTest : public ::testing::Test {
 protected:
  TimelineCommandsTest() : mMemory(Memory::GetGlobalHeap()) {}
  ~TimelineCommandsTest() override {
    // The commands live in tag memory and not in blocks from plain new, so the destructor is
    // called directly instead of using delete. This body runs before the members go away, so the
    // memory is still there.
    for (TimelineCommand* c : mOwned) c->~TimelineCommand();
  }

  // A command the fixture destroys.
  StoredPlaceCommand* Place(SInt32 code, const Bytes& body, UInt32 version = 10) {
    // A null result is passed on to the test but kept out of mOwned, because the fixture's
    // destructor calls through each pointer without checking.
    StoredPlaceCommand* c = MakePlace(code, body, version);
    if (c) mOwned.push_back(c);
    return c;
  }
  // A command handed to a FramesDef, which destroys it.
  StoredPlaceCommand* MakePlace(SInt32 code, const Bytes& body, UInt32 version = 10) {
    return CreatePlaceCommand(&mMemory, code, body.data(), UInt32(body.size()), version);
  }
  // Builds a command that has no byte body, such as a removal, with placement new. The size is
  // rounded up to the strictest alignment: with a 16-byte max_align_t, a 40-byte object takes 48
  // bytes. Returns null when the allocation fails, and the result is not registered in mOwned.
  template <typename T, typename... Args>
  T* Make(Args... args) {
    void* place = mMemory.Alloc(AlignUp(sizeof(T), alignof(std::max_align_t)));
    return place ? new (place) T(args...) : nullptr;
  }
  // Unpacks into a fresh record, so a field the command does not touch shows its start value. The
  // command must not be null.
  static PlaceRecord Unpacked(const PlaceCommandBase* c) {
    PlaceRecord r;
    c->Unpack(&r);
    return r;
  }
  // The outer index is the frame number and the inner order is the order of commands within that
  // frame. The returned definition takes over the commands, so they must not be in mOwned as well.
  Ptr<FramesDef> Frames(const std::vector<std::vector<TimelineCommand*>>& frames) {
    Ptr<FramesDef> def = Ptr<FramesDef>::Adopt(new FramesDef);
    // EXPECT and not ASSERT, because a fatal gtest assertion returns from the function without a
    // value and would not compile in one that returns a pointer.
    EXPECT_TRUE(def->SetFrames(&mMemory, frames));
    return def;
  }

  TagMemoryAllocator mMemory;
  std::vector<TimelineCommand*> mOwned;
};

}  // namespace

// TimelineCommands - Unpacking

TEST_F(TimelineCommandsTest, PlaceObject2DecodesEveryFieldInOrder) {
  PO2 p;
  // Sets every optional field the writer knows, so one field read with the wrong width would shift
  // all those after it.
  p.Flags = kChar | kMatrix | kCxform | kRatio | kName | kClipDepth;
  p.Depth = 7;
  p.Character = 12;
  p.Tx = 100;
  p.Ty = -40;
  p.Ratio = 65535;
  p.Name = "clip";
  p.ClipDepth = 9;
  StoredPlaceCommand* c = Place(kPlaceObject2, p.Body());
  ASSERT_TRUE(c);
  PlaceRecord r = Unpacked(c);
  EXPECT_EQ(r.Depth, 7);
  EXPECT_EQ(r.CharacterId, 12u);
  // Translations come back in the units of the file: 100 in, 100.0 out, with no scaling.
  EXPECT_FLOAT_EQ(r.Matrix.Tx(), 100.0f);
  EXPECT_FLOAT_EQ(r.Matrix.Ty(), -40.0f);
  EXPECT_FLOAT_EQ(r.ColorTransform.M[Render::Cxform::kMult][0], 0.5f);
  EXPECT_FLOAT_EQ(r.ColorTransform.M[Render::Cxform::kAdd][3], -5.0f / 255.0f);
  // The 16-bit ratio is divided by 65535, so the largest value gives exactly 1.
  EXPECT_FLOAT_EQ(r.Ratio, 1.0f);
  EXPECT_STREQ(r.pName, "clip");
  EXPECT_EQ(r.ClipDepth, 9);
  EXPECT_EQ(r.Flags, kChar | kMatrix | kCxform | kRatio | kClipDepth);  // a name sets no flag
  EXPECT_EQ(c->GetPlaceFlags(), UInt32(kChar | kMatrix | kCxform | kRatio | kClipDepth));
  EXPECT_EQ(r.PlaceKind, UInt32(PlaceRecord::kPlace_Add));
  EXPECT_EQ(r.pClipActions, nullptr);
  EXPECT_EQ(r.Visible, 1);
  EXPECT_FALSE(r.pFilters);

  // Absent fields keep the start values.
  PO2 bare;
  bare.Flags = kMove;
  PlaceRecord b = Unpacked(Place(kPlaceObject2, bare.Body()));
  // An absent character reads as the "none" id, not as 0, which is what a character field cut off
  // by the end of the data gives.
  EXPECT_EQ(b.CharacterId, kCharacterId_None);
  EXPECT_TRUE(b.Matrix.IsIdentity());
  EXPECT_TRUE(b.ColorTransform.IsIdentity());
  EXPECT_EQ(b.pName, nullptr);
  // The move bit shows up in the place kind and is not copied into the record's flags. PlaceObject
  // differs: its records do carry the move flag.
  EXPECT_EQ(b.Flags, 0);
}

// The move and character bits together pick the kind: both give a replace, move alone gives a
// move, and anything without move is an add, even with no character. The ratio is value / 65535,
// so 32768 becomes about 0.500008.
TEST_F(TimelineCommandsTest, PlaceKindAndRatioComeFromTheirFields) {
  struct Case {
    uint8_t flags;
    uint16_t ratio;
    UInt32 kind;
    float ratioValue;
  } cases[] = {{0, 0, PlaceRecord::kPlace_Add, 0.0f},
               {kMove, 0, PlaceRecord::kPlace_Move, 0.0f},
               {kChar, 0, PlaceRecord::kPlace_Add, 0.0f},
               {kMove | kChar | kRatio, 65535, PlaceRecord::kPlace_Replace, 1.0f},
               {kMove | kRatio, 0, PlaceRecord::kPlace_Move, 0.0f},
               {kRatio, 32768, PlaceRecord::kPlace_Add, 32768.0f / 65535.0f}};
  for (const Case& c : cases) {
    PO2 p;
    p.Flags = c.flags;
    p.Character = 3;
    p.Ratio = c.ratio;
    for (SInt32 code : {kPlaceObject2, kPlaceObject3}) {
      Bytes body = p.Body();
      // The second flags byte belongs between the first flags and the depth, at index 1. With it
      // zero, the rest of the body has the same layout for both tags.
      if (code == kPlaceObject3) body.insert(body.begin() + 1, 0);  // no second flags
      StoredPlaceCommand* cmd = Place(code, body);
      PlaceRecord r = Unpacked(cmd);
      EXPECT_EQ(r.PlaceKind, c.kind) << int(c.flags) << " tag " << code;
      // The kind can also be asked of the command without unpacking, and both answers have to
      // agree.
      EXPECT_EQ(static_cast<ClipActionPlaceCommand*>(cmd)->GetPlaceKind(), c.kind);
      EXPECT_FLOAT_EQ(r.Ratio, c.ratioValue) << int(c.flags);
      // The flag follows the tag's bit and not the value, so a ratio of 0 that is present still
      // counts as a change.
      EXPECT_EQ(r.Flags & PlaceRecord::kFlag_Ratio, (c.flags & kRatio) ? PlaceRecord::kFlag_Ratio : 0);
    }
  }
}

// Blend values 1 to 14 are kept, as the cases 1, 3 and 14 show, while 0, 15 and 255 become 1.
// Without the blend bit the mode stays 0, and without the visible bit the object stays visible.
// The bytes follow in the order blend, cache, visible.
TEST_F(TimelineCommandsTest, PlaceObject3BlendCacheAndVisibleBytes) {
  struct Case {
    uint8_t flags2;
    std::vector<uint8_t> tail;  // the bytes after the depth
    UInt8 blend;
    UInt8 visible;
    UInt16 flags;
  } cases[] = {
      {kBlend, {0}, 1, 1, PlaceRecord::kFlag_BlendMode},
      {kBlend, {15}, 1, 1, PlaceRecord::kFlag_BlendMode},
      {kBlend, {14}, 14, 1, PlaceRecord::kFlag_BlendMode},
      {kBlend, {1}, 1, 1, PlaceRecord::kFlag_BlendMode},
      {kBlend, {255}, 1, 1, PlaceRecord::kFlag_BlendMode},
      // The cache byte is read and ignored, so the visible byte after it
      // is found.
      {kCache | kVisible, {1, 0}, 0, 0, PlaceRecord::kFlag_Visible},
      {kBlend | kCache | kVisible, {3, 1, 0}, 3, 0, PlaceRecord::kFlag_BlendMode | PlaceRecord::kFlag_Visible},
      {kVisible, {0}, 0, 0, PlaceRecord::kFlag_Visible},
      // Has-image and opaque-background bits read nothing.
      {0x10 | 0x40 | kVisible, {0}, 0, 0, PlaceRecord::kFlag_Visible},
  };
  for (const Case& c : cases) {
    SwfWriter w;
    // The first flags are 0, so no shared fields come between the depth and the tail bytes under
    // test.
    w.U8(0).U8(c.flags2).U16(4);
    for (uint8_t b : c.tail) w.U8(b);
    PlaceRecord r = Unpacked(Place(kPlaceObject3, w.GetBytes()));
    EXPECT_EQ(r.Depth, 4) << int(c.flags2);
    EXPECT_EQ(r.BlendMode, c.blend) << int(c.flags2);
    EXPECT_EQ(r.Visible, c.visible) << int(c.flags2);
    EXPECT_EQ(r.Flags, c.flags) << int(c.flags2);
  }
}

// The class name sits right after the depth, ahead of the shared fields, while the filter list and
// then the blend mode come after them. A wrong order would spoil the fields behind it.
TEST_F(TimelineCommandsTest, PlaceObject3ClassNameAndFilterList) {
  PO2 p;
  p.Flags = kChar | kMatrix;
  p.Character = 8;
  p.Tx = 60;
  SwfWriter w;
  w.U8(p.Flags).U8(kClassName | kFilters | kBlend).U16(2).String("pkg.Box");
  p.Fields(&w);
  // One blur filter: id, blur x, blur y (16.16), flags.
  w.U8(1).U8(1).U32(0x20000).U32(0x10000).U8(0x08);
  w.U8(5);  // blend mode
  StoredPlaceCommand* c = Place(kPlaceObject3, w.GetBytes());
  PlaceRecord r = Unpacked(c);
  EXPECT_STREQ(r.pClassName, "pkg.Box");
  EXPECT_EQ(r.CharacterId, 8u);
  EXPECT_FLOAT_EQ(r.Matrix.Tx(), 60.0f);
  ASSERT_TRUE(r.pFilters);
  ASSERT_EQ(r.pFilters->GetFilterCount(), 1u);
  // The blur is stored as 16.16 fixed point and scaled by 20: 0x20000 is 2.0, which becomes 40.
  EXPECT_FLOAT_EQ(static_cast<const Render::BlurFilter*>(r.pFilters->GetFilter(0))->BlurX, 40.0f);
  EXPECT_EQ(r.BlendMode, 5);
  EXPECT_EQ(r.Flags, PlaceRecord::kFlag_ClassName | PlaceRecord::kFlag_Character | PlaceRecord::kFlag_Matrix |
                         PlaceRecord::kFlag_Filters | PlaceRecord::kFlag_BlendMode);
  // The class name is not among what the command changes.
  EXPECT_EQ(c->GetPlaceFlags(), UInt32(kChar | kMatrix | PlaceRecord::kFlag_Filters | PlaceRecord::kFlag_BlendMode));

  // An empty list sets the flag but no filters.
  SwfWriter e;
  // After the depth, the first zero is the filter count and the second is the visible byte.
  e.U8(0).U8(kFilters | kVisible).U16(2).U8(0).U8(0);
  PlaceRecord er = Unpacked(Place(kPlaceObject3, e.GetBytes()));
  EXPECT_FALSE(er.pFilters);
  EXPECT_EQ(er.Flags, PlaceRecord::kFlag_Filters | PlaceRecord::kFlag_Visible);
  EXPECT_EQ(er.Visible, 0);
}

// Commands with the clip actions bit store four extra zero bytes directly after the first flags
// byte. Unpacking has to step over them, and the place flags leave the clip actions bit out.
TEST_F(TimelineCommandsTest, ClipActionTagsGetAZeroSlotAfterTheFlags) {
  PO2 p;
  p.Flags = kClipActions | kChar;
  // Both bytes differ from zero and from each other, so a depth read from the zero slot or with
  // its bytes swapped would not match.
  p.Depth = 0x0302;
  p.Character = 5;
  Bytes body = p.Body();
  body.insert(body.end(), {0xAA, 0xBB, 0xCC});  // clip actions, not read
  for (SInt32 code : {kPlaceObject2, kPlaceObject3}) {
    Bytes b = body;
    if (code == kPlaceObject3) b.insert(b.begin() + 1, 0);
    StoredPlaceCommand* c = Place(code, b);
    ASSERT_TRUE(c);
    // The extra 4 is the size of the slot; everything else in the body is kept.
    ASSERT_EQ(c->GetDataSize(), b.size() + 4);
    const UInt8* d = c->GetData();
    EXPECT_EQ(d[0], kClipActions | kChar);
    // The OR is zero only if all four bytes are.
    EXPECT_EQ(d[1] | d[2] | d[3] | d[4], 0);
    // The rest of the body follows unchanged, moved by four: stored byte 5 is body byte 1. For
    // PlaceObject3 that byte is the second flags, so the slot comes before them.
    EXPECT_EQ(std::memcmp(d + 5, b.data() + 1, b.size() - 1), 0);
    PlaceRecord r = Unpacked(c);
    EXPECT_EQ(r.Depth, 0x0302) << code;
    EXPECT_EQ(r.CharacterId, 5u) << code;
    EXPECT_EQ(r.pClipActions, nullptr);
    EXPECT_EQ(c->GetPlaceFlags(), UInt32(kChar));
  }
  // The version picks the PlaceObject2 class.
  auto* old = static_cast<ClipActionPlaceCommand*>(Place(kPlaceObject2, body, 5));
  auto* current = static_cast<ClipActionPlaceCommand*>(Place(kPlaceObject2, body, 6));
  // The step lies between versions 5 and 6: version 5 reports 3 for its clip actions and version 6
  // reports 6.
  EXPECT_EQ(old->GetClipActionsVersion(), 3u);
  EXPECT_EQ(current->GetClipActionsVersion(), 6u);
}

TEST_F(TimelineCommandsTest, StoredBytesEndAtTheirLength) {
  // Two commands side by side in tag memory: the first one's fields cut by
  // its end read zeros, not the second one's bytes.
  PO2 cut;
  cut.Flags = kName | kClipDepth;
  cut.Name = "ab";
  Bytes body = cut.Body();
  body.pop_back();  // the name's NUL is gone, and the clip depth after it
  StoredPlaceCommand* first = Place(kPlaceObject2, body);
  // Nonzero filler, so that bytes taken from the neighbour could not pass for the expected zeros.
  StoredPlaceCommand* second = Place(kPlaceObject2, Bytes(40, 'X'));
  ASSERT_TRUE(first && second);
  PlaceRecord r = Unpacked(first);
  EXPECT_STREQ(r.pName, "ab");
  EXPECT_EQ(r.ClipDepth, 0);
  EXPECT_EQ(r.Flags, PlaceRecord::kFlag_ClipDepth);

  // Fields that claim more than there is read as zeros.
  PlaceRecord z = Unpacked(Place(kPlaceObject2, Bytes{kChar | kMatrix | kCxform | kRatio | kName, 9, 0}));
  EXPECT_EQ(z.Depth, 9);
  // The flag says there is a character, so the field is read and gives 0; the "none" id is for a
  // tag without the flag.
  EXPECT_EQ(z.CharacterId, 0u);
  // Zero bits mean no scale, no rotation and a zero-width translation, which is the identity
  // matrix.
  EXPECT_TRUE(z.Matrix.IsIdentity());
  EXPECT_FLOAT_EQ(z.Ratio, 0.0f);
  // A name that is flagged but has no bytes is an empty string, not null.
  EXPECT_STREQ(z.pName, "");

  // Sizes are the object, the bytes and the terminator, aligned for any
  // type.
  for (UPInt n : {0u, 1u, 7u, 100u}) {
    // Length 0 is included because even an empty body needs room for the terminator.
    const UPInt size = StoredPlaceCommand::GetAllocSize(n);
    EXPECT_GE(size, sizeof(StoredPlaceCommand) + n + 1);
    EXPECT_EQ(size % alignof(std::max_align_t), 0u);
  }
}

// PlaceObject has no flags byte, so whether a colour transform follows is judged from the bytes
// left after the matrix. A matrix that ends on a byte boundary needs two more bytes, while one
// that ends inside a byte needs one. The cases stand on both sides of each limit.
TEST_F(TimelineCommandsTest, PlaceObjectColourTransformFollowsOnlyWithBytesAfterTheMatrix) {
  // A MATRIX of exactly 16 bits: no scale, rotate with 1-bit fields, 1-bit
  // translation.
  auto evenMatrix = [](SwfWriter* w) { w->Bits(0, 1).Bits(1, 1).Bits(1, 5).Bits(0, 2).Bits(1, 5).Bits(0, 2).Align(); };
  // A MATRIX of 7 bits: no scale, no rotate, no translation.
  auto shortMatrix = [](SwfWriter* w) { w->Bits(0, 1).Bits(0, 1).Bits(0, 5).Align(); };
  struct Case {
    const char* what;
    bool evenEnd;
    std::vector<uint8_t> after;
    bool cxform;
  } cases[] = {
      {"byte-aligned MATRIX, one byte after", true, {0x40}, false},
      {"byte-aligned MATRIX, two bytes after", true, {0x40, 0x00}, true},
      {"MATRIX ending inside a byte, one byte after", false, {0x40}, true},
      {"MATRIX ending inside a byte, nothing after", false, {}, false},
  };
  for (const Case& c : cases) {
    SwfWriter w;
    // Here the character id comes first and the depth second, the reverse of PlaceObject2.
    w.U16(21).U16(6);
    if (c.evenEnd) evenMatrix(&w);
    else shortMatrix(&w);
    for (uint8_t b : c.after) w.U8(b);
    auto* cmd = static_cast<PlaceObjectCommand*>(Place(kPlaceObject, w.GetBytes()));
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->HasCxform(), c.cxform) << c.what;
    PlaceRecord r = Unpacked(cmd);
    EXPECT_EQ(r.CharacterId, 21u);
    EXPECT_EQ(r.Depth, 6);
    EXPECT_EQ(r.PlaceKind, UInt32(PlaceRecord::kPlace_Add));
    // The record carries the move flag although its kind is an add, because this tag sets the
    // object's attributes as a whole.
    const UInt16 base = PlaceRecord::kFlag_Move | PlaceRecord::kFlag_Character | PlaceRecord::kFlag_Matrix;
    EXPECT_EQ(r.Flags, c.cxform ? base | PlaceRecord::kFlag_Cxform : base) << c.what;
    // 0x7 is move, character and matrix (1 + 2 + 4); the colour transform adds 8.
    EXPECT_EQ(cmd->GetPlaceFlags(), c.cxform ? 0xFu : 0x7u);
    // 0x40: multipliers present with 0-bit fields, so they read as 0.
    if (c.cxform) {
      EXPECT_FLOAT_EQ(r.ColorTransform.M[Render::Cxform::kMult][0], 0.0f) << c.what;
    }
  }
}

// A preset command is built from a ready record instead of tag bytes. It keeps its own reference
// to the filters, has no name, and is an add whatever kind the record had.
TEST_F(TimelineCommandsTest, PresetRecordsHoldTheirFiltersAndDropNameAndKind) {
  Ptr<Render::FilterSet> set = Ptr<Render::FilterSet>::Adopt(Render::FilterSet::Create(nullptr));
  PlaceRecord record;
  record.Depth = 1;
  // Larger than 16 bits, so this id could not come from a tag's character field.
  record.CharacterId = 0x10004;
  record.Flags = PlaceRecord::kFlag_Character | PlaceRecord::kFlag_Filters;
  record.pFilters = set;
  record.pName = "dropped";
  record.PlaceKind = PlaceRecord::kPlace_Replace;
  PresetPlaceCommand* c = Make<PresetPlaceCommand>(record);
  ASSERT_TRUE(c);
  // Gives up the record's reference, so the count of 2 below is the local pointer plus the
  // command.
  record.Reset();
  EXPECT_EQ(set->GetRefCount(), 2);
  PlaceRecord r = Unpacked(c);
  EXPECT_EQ(r.CharacterId, 0x10004u);
  EXPECT_EQ(r.pName, nullptr);
  EXPECT_EQ(r.PlaceKind, UInt32(PlaceRecord::kPlace_Add));
  EXPECT_EQ(r.pFilters.Get(), set.Get());
  EXPECT_EQ(c->GetPlaceFlags(), UInt32(PlaceRecord::kFlag_Character | PlaceRecord::kFlag_Filters));
  // The unpacked record holds a reference too and must let go before the final count.
  r.Reset();
  RecordingTarget target;
  c->Execute(&target);
  ASSERT_EQ(target.Calls.size(), 1u);
  EXPECT_EQ(target.Calls[0].Op, "add");
  EXPECT_EQ(target.Calls[0].Name, "");
  // The logged call has a copy of the record, and with it the filters, so the log is emptied
  // before the count is checked.
  target.Calls.clear();
  // This command was never put into mOwned, so it is destroyed here, once. Registering it as well
  // would run the destructor twice.
  c->~PresetPlaceCommand();
  EXPECT_EQ(set->GetRefCount(), 1);
}

// TimelineCommands - Execution

TEST_F(TimelineCommandsTest, CommandsCallTheContainerOperations) {
  PO2 add;
  add.Flags = kChar | kName;
  add.Depth = 3;
  add.Character = 7;
  add.Name = "hero";
  PO2 move;
  move.Flags = kMove | kMatrix;
  move.Depth = 3;
  move.Tx = 20;
  PO2 replace;
  replace.Flags = kMove | kChar;
  replace.Depth = 3;
  replace.Character = 9;
  SwfWriter po;
  po.U16(4).U16(2).Matrix(false, 0, 0, false, 0, 0, 0, 0);

  // The order matters: the expected table and the indexes below refer to these positions.
  std::vector<TimelineCommand*> commands = {Place(kPlaceObject, po.GetBytes()),
                                            Place(kPlaceObject2, add.Body()),
                                            Place(kPlaceObject2, move.Body()),
                                            Place(kPlaceObject2, replace.Body()),
                                            Make<RemoveObjectCommand>(UInt16(3), UInt16(9)),
                                            Make<RemoveObject2Command>(UInt16(2))};
  // Place has already registered the first four, so just the two removals from Make are added; a
  // duplicate would be destroyed twice. This happens before any assertion can leave the test
  // early.
  mOwned.insert(mOwned.end(), commands.begin() + 4, commands.end());
  RecordingTarget target;
  for (TimelineCommand* c : commands) c->ExecuteWithMode(&target, 4);

  struct Expect {
    const char* op;
    SInt32 depth;
    UInt32 id;
    const char* name;
  } expected[] = {{"add", 2, 4, ""},      {"add", 3, 7, "hero"}, {"move", 3, kCharacterId_None, ""},
                  {"replace", 3, 9, ""}, {"remove", 3, 9, ""},  {"remove", 2, kCharacterId_None, ""}};
  ASSERT_EQ(target.Calls.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(target.Calls[i].Op, expected[i].op) << i;
    EXPECT_EQ(target.Calls[i].Depth, expected[i].depth) << i;
    EXPECT_EQ(target.Calls[i].CharacterId, expected[i].id) << i;
    EXPECT_EQ(target.Calls[i].Name, expected[i].name) << i;
  }
  // Timeline adds use the current frame and the timeline placement flags,
  // with names interned through the target's manager.
  EXPECT_EQ(target.Calls[1].Frame, -1);
  EXPECT_EQ(target.Calls[1].PlaceFlags, TimelineTarget::kPlace_Timeline);
  EXPECT_TRUE(target.Calls[1].NameInterned);
  // PlaceObject has no name, yet the empty string it passes also comes from the target's manager.
  EXPECT_TRUE(target.Calls[0].NameInterned);
  EXPECT_FLOAT_EQ(target.Calls[2].Record.Matrix.Tx(), 20.0f);
  EXPECT_TRUE(commands[4]->IsRemoveCommand());
  EXPECT_FALSE(commands[1]->IsRemoveCommand());
}

// The first command sets the target's flag and the second sees it and does nothing. The alpha byte
// is worked out from the target's background alpha.
TEST_F(TimelineCommandsTest, OnlyTheFirstBackgroundColourIsApplied) {
  auto* first = Make<SetBackgroundColorCommand>(0xFF102030u);
  auto* second = Make<SetBackgroundColorCommand>(0xFF405060u);
  mOwned.push_back(first);
  mOwned.push_back(second);
  RecordingTarget target;
  target.BackgroundAlpha = 0.5f;
  first->Execute(&target);
  second->Execute(&target);
  ASSERT_EQ(target.Colors.size(), 1u);
  EXPECT_EQ(target.Colors[0], 0x80102030u);  // 127.5 rounds away from zero
  EXPECT_TRUE(target.BackgroundSet);

  struct Case {
    float alpha;
    UInt32 byte;
  } cases[] = {{0.0f, 0}, {1.0f, 255}, {0.2f, 51}, {2.0f, 255}, {-1.0f, 0}};
  for (const Case& c : cases) {
    // Needs a new target for each case, since the flag left by the previous one would stop the
    // command from setting a colour.
    RecordingTarget t;
    t.BackgroundAlpha = c.alpha;
    second->Execute(&t);
    ASSERT_EQ(t.Colors.size(), 1u);
    EXPECT_EQ(t.Colors[0] >> 24, c.byte) << c.alpha;
    EXPECT_EQ(t.Colors[0] & 0xFFFFFFu, 0x405060u);
  }
}

// TimelineCommands - Snapshots

TEST_F(TimelineCommandsTest, ForwardSnapshotDropsObjectsPlacedAndRemovedInTheRun) {
  PO2 add5;
  add5.Flags = kChar;
  add5.Depth = 5;
  add5.Character = 50;
  PO2 add3;
  add3.Flags = kChar;
  add3.Depth = 3;
  add3.Character = 30;
  // Depth 5 is added in frame 0 and removed in frame 1, so nothing of it remains. Depth 3 is
  // removed in frame 1 without an add before it, then added in frame 2.
  Ptr<FramesDef> def = Frames({{MakePlace(kPlaceObject2, add5.Body())},
                               {Make<RemoveObject2Command>(UInt16(5)), Make<RemoveObject2Command>(UInt16(3))},
                               {MakePlace(kPlaceObject2, add3.Body())}});
  RecordingTarget target;
  TimelineSnapshot snapshot(nullptr, &target, false);
  // The last frame is included: 0 to 2 covers all three.
  snapshot.AddFrames(def.Get(), 0, 2);
  // Both entries are for depth 3, one for the removal and one for the add; merging them would lose
  // the removal of the older object.
  EXPECT_EQ(snapshot.GetEntryCount(), 2u);
  snapshot.Apply();
  // Depth 3 existed before the run: its removal comes before the new add.
  ASSERT_EQ(target.Calls.size(), 2u);
  EXPECT_EQ(target.Calls[0].Op, "remove");
  EXPECT_EQ(target.Calls[0].Depth, 3);
  EXPECT_EQ(target.Calls[0].CharacterId, kCharacterId_None);
  EXPECT_EQ(target.Calls[1].Op, "add");
  EXPECT_EQ(target.Calls[1].Depth, 3);
  EXPECT_EQ(target.Calls[1].CharacterId, 30u);
  // A snapshot add passes the frame the object was placed in, where a command executed directly
  // passes -1.
  EXPECT_EQ(target.Calls[1].Frame, 2);
}

// Going backward, a removal at a depth with no entry is dropped, whereas the forward run turns it
// into a remove call. Depths 9 and 4 have no entry here, so the add at depth 2 is all that is
// left.
TEST_F(TimelineCommandsTest, BackwardSnapshotIgnoresRemovalsOfUnknownDepths) {
  PO2 add;
  add.Flags = kChar;
  add.Depth = 2;
  add.Character = 20;
  Ptr<FramesDef> def = Frames({{Make<RemoveObjectCommand>(UInt16(9), UInt16(1)), MakePlace(kPlaceObject2, add.Body())},
                               {Make<RemoveObject2Command>(UInt16(4))}});
  RecordingTarget target;
  TimelineSnapshot snapshot(nullptr, &target, true);
  EXPECT_TRUE(snapshot.IsBackward());
  snapshot.AddFrames(def.Get(), 0, 1);
  snapshot.Apply();
  ASSERT_EQ(target.Calls.size(), 1u);
  EXPECT_EQ(target.Calls[0].Op, "add");
  EXPECT_EQ(target.Calls[0].Depth, 2);
}

// Depth 1 is added with x 20, moved to 40, given a ratio and clip depth, then replaced by
// character 11; the result is a single add with the latest value of each attribute. Depth 8 has no
// add in the run, so its move and replace become a single replace.
TEST_F(TimelineCommandsTest, SnapshotMergesLaterChangesIntoOneCall) {
  PO2 add;
  add.Flags = kChar | kMatrix | kName;
  add.Depth = 1;
  add.Character = 10;
  add.Tx = 20;
  add.Name = "a";
  PO2 moveMatrix;
  moveMatrix.Flags = kMove | kMatrix;
  moveMatrix.Depth = 1;
  moveMatrix.Tx = 40;
  PO2 moveRatio;
  moveRatio.Flags = kMove | kRatio | kClipDepth;
  moveRatio.Depth = 1;
  moveRatio.Ratio = 65535;
  moveRatio.ClipDepth = 6;
  PO2 replace;
  replace.Flags = kMove | kChar;
  replace.Depth = 1;
  replace.Character = 11;
  // An object that existed before the run at depth 8, moved and replaced.
  PO2 move8;
  move8.Flags = kMove | kMatrix;
  move8.Depth = 8;
  move8.Tx = 7;
  PO2 replace8;
  replace8.Flags = kMove | kChar;
  replace8.Depth = 8;
  replace8.Character = 80;

  Ptr<FramesDef> def = Frames({{MakePlace(kPlaceObject2, add.Body()), MakePlace(kPlaceObject2, move8.Body())},
                               {MakePlace(kPlaceObject2, moveMatrix.Body())},
                               {MakePlace(kPlaceObject2, moveRatio.Body()), MakePlace(kPlaceObject2, replace.Body())},
                               {MakePlace(kPlaceObject2, replace8.Body())}});
  RecordingTarget target;
  TimelineSnapshot snapshot(nullptr, &target, false);
  snapshot.AddFrames(def.Get(), 0, 3);
  snapshot.Apply();
  ASSERT_EQ(target.Calls.size(), 2u);

  const Call& a = target.Calls[0];
  EXPECT_EQ(a.Op, "add");  // a replace of an object added in the run stays an add
  EXPECT_EQ(a.CharacterId, 11u);
  EXPECT_FLOAT_EQ(a.Record.Matrix.Tx(), 40.0f);
  EXPECT_FLOAT_EQ(a.Record.Ratio, 1.0f);
  EXPECT_EQ(a.Record.ClipDepth, 6);
  EXPECT_EQ(a.Name, "a");  // names come from the placing command
  EXPECT_EQ(a.Frame, 2);   // the replace's frame; moves keep it
  // The merged flags are the union of what the commands changed, so attributes set before the
  // replace are still marked.
  EXPECT_EQ(a.Record.Flags & (PlaceRecord::kFlag_Matrix | PlaceRecord::kFlag_Ratio | PlaceRecord::kFlag_ClipDepth |
                              PlaceRecord::kFlag_Move | PlaceRecord::kFlag_Character),
            PlaceRecord::kFlag_Matrix | PlaceRecord::kFlag_Ratio | PlaceRecord::kFlag_ClipDepth |
                PlaceRecord::kFlag_Move | PlaceRecord::kFlag_Character);

  const Call& r = target.Calls[1];
  EXPECT_EQ(r.Op, "replace");  // a moved object that is replaced
  EXPECT_EQ(r.Depth, 8);
  EXPECT_EQ(r.CharacterId, 80u);
  // The replace has no matrix of its own, so the one from the earlier move is kept.
  EXPECT_FLOAT_EQ(r.Record.Matrix.Tx(), 7.0f);
}

TEST_F(TimelineCommandsTest, SnapshotEntriesSpanBlocksAndAreReused) {
  // 120 depths need three blocks of 50; removing and placing again reuses
  // released entries and keeps the depth index sorted.
  std::vector<TimelineCommand*> frame0, frame1, frame2;
  for (uint16_t d = 0; d < 120; ++d) {
    PO2 p;
    p.Flags = kChar;
    // Depths go in from 119 down to 0, so each new one belongs at the front of the sorted index,
    // while creation order runs the other way.
    p.Depth = uint16_t(119 - d);
    p.Character = 1;
    frame0.push_back(MakePlace(kPlaceObject2, p.Body()));
  }
  for (uint16_t d = 0; d < 120; d += 2) frame1.push_back(Make<RemoveObject2Command>(d));
  // Every fourth depth is placed again after all even ones were removed, which leaves 2, 6, 10 and
  // so on empty.
  for (uint16_t d = 0; d < 120; d += 4) {
    PO2 p;
    p.Flags = kChar;
    p.Depth = d;
    p.Character = 2;
    frame2.push_back(MakePlace(kPlaceObject2, p.Body()));
  }
  Ptr<FramesDef> def = Frames({frame0, frame1, frame2});
  RecordingTarget target;
  TimelineSnapshot snapshot(nullptr, &target, false);
  snapshot.AddFrames(def.Get(), 0, 2);
  EXPECT_FALSE(snapshot.IsOutOfMemory());
  // The 60 odd depths from frame 0 plus the 30 multiples of four from frame 2. The removals leave
  // no entries, as their objects were added within the run.
  EXPECT_EQ(snapshot.GetEntryCount(), 60u + 30u);
  for (SInt32 d = 0; d < 120; ++d) {
    TimelineSnapshot::Entry* e = snapshot.FindEntry(d);
    if (d % 4 == 0) {
      ASSERT_TRUE(e) << d;
      EXPECT_EQ(e->Frame, 2);
    } else if (d % 2 == 0) {
      EXPECT_FALSE(e) << d;
    } else {
      ASSERT_TRUE(e) << d;
      EXPECT_EQ(e->Frame, 0);
    }
  }
  snapshot.Apply();
  ASSERT_EQ(target.Calls.size(), 90u);
  // Creation order: the surviving first-frame adds (deepest first), then
  // the third frame's adds.
  EXPECT_EQ(target.Calls[0].Depth, 119);
  // Calls 0 to 59 are the odd depths, so index 60 is the first add of the third frame.
  EXPECT_EQ(target.Calls[60].Depth, 0);
  EXPECT_EQ(target.Calls[60].CharacterId, 2u);
  snapshot.Clear();
  EXPECT_EQ(snapshot.GetEntryCount(), 0u);
  // In an empty list the first entry is the end marker, so a walk over it stops at once.
  EXPECT_EQ(snapshot.GetFirstEntry(), snapshot.GetEndMarker());
}

// Unlike a PlaceObject2 move or replace, which merges into the entry, PlaceObject starts its
// attributes afresh: the ratio of 1.0 from frame 0 is back to 0. The object was added within the
// run, so the result is still one add, now with the later frame and character.
TEST_F(TimelineCommandsTest, PlaceObjectOverAnExistingEntryResetsEveryAttribute) {
  PO2 add;
  add.Flags = kChar | kRatio;
  add.Depth = 6;
  add.Character = 1;
  add.Ratio = 65535;
  SwfWriter po;
  po.U16(2).U16(6).Matrix(false, 0, 0, false, 0, 0, 80, 0);
  Ptr<FramesDef> def = Frames({{MakePlace(kPlaceObject2, add.Body())}, {MakePlace(kPlaceObject, po.GetBytes())}});
  RecordingTarget target;
  TimelineSnapshot snapshot(nullptr, &target, false);
  snapshot.AddFrames(def.Get(), 0, 1);
  snapshot.Apply();
  ASSERT_EQ(target.Calls.size(), 1u);
  EXPECT_EQ(target.Calls[0].Op, "add");
  EXPECT_EQ(target.Calls[0].CharacterId, 2u);
  EXPECT_FLOAT_EQ(target.Calls[0].Record.Ratio, 0.0f);
  EXPECT_FLOAT_EQ(target.Calls[0].Record.Matrix.Tx(), 80.0f);
  EXPECT_EQ(target.Calls[0].Frame, 1);
}
