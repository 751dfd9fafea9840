// DoABC and SymbolClass tags through the real tag loop: block names,
// flags, tags cut short, symbol bindings; the DoABC command's execution;
// and loading a tag's block into a VM once per class domain.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "as3/vm/ClassDomain.h"
#include "as3/vm/abc/DoAbcTags.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/abc/MovieAbcFile.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/MovieDef.h"
#include "tests/as3/lib/LibraryVm.h"
#include "tests/as3/vm/abc/ClassBlocks.h"
#include "tests/movie/load/TagLoadFixture.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::ClassBlock;
using Test::kMnA;
using Test::kMnB;
using Test::kMnMissing;
using Test::kMnObject;

using Ambrel::Test::SwfWriter;

// The body is a 32-bit flags word, the name with its terminating NUL, then the block bytes up to
// the end of the tag. The block has no length field of its own, so its size is whatever the tag
// has left after the name.
SwfWriter::Bytes DoAbc(uint32_t flags, const char* name, const std::vector<uint8_t>& block) {
  SwfWriter body;
  body.U32(flags).String(name).Raw(block.data(), block.size());
  return SwfWriter().Tag(kTag_DoAbc, body, true).GetBytes();
}

// One id and name pair of a SymbolClass tag. The id goes out as 16 bits, and id 0 names the main
// timeline instead of a resource.
struct SymbolEntry {
  uint32_t id;
  const char* name;
};

// The count is written as given and is not checked against entries, so the caller must keep the
// two equal for a well-formed tag.
SwfWriter::Bytes SymbolClass(uint32_t count, const std::vector<SymbolEntry>& entries) {
  SwfWriter body;
  body.U16(count);
  for (const SymbolEntry& e : entries) body.U16(e.id).String(e.name);
  return SwfWriter().Tag(kTag_SymbolClass, body).GetBytes();
}

// A DefineSprite of no frames under id.
SwfWriter::Bytes EmptySprite(uint32_t id) {
  return SwfWriter().Tag(39, SwfWriter().U16(id).U16(0).EndTag()).GetBytes();
}

// Runs SWF bodies through the tag loop with the ABC loaders registered, then reads what they left:
// DoABC commands from frame 0's init actions, the job's tag count, export names and log messages.
class DoAbcTagLoadTest : public Ambrel::Test::TagLoadFixture {
 protected:
  // The base set-up comes first because the registration test compares the live table with
  // mSavedTable, which must hold the entries from before RegisterAbcTagLoaders.
  void SetUp() override {
    TagLoadFixture::SetUp();
    RegisterAbcTagLoaders();
  }

  void LoadBody(const SwfWriter::Bytes& body) { Load(SwfWriter().Raw(body)); }
  // The file's bytes as given, its header claiming extraLength more bytes
  // than there are.
  void LoadCut(const SwfWriter::Bytes& body, uint32_t extraLength) {
    GlobalLogScope global(&mLog);
    // The file is built twice: the first pass only gives its real size, and the second writes that
    // size plus extraLength into the header. The reader then expects bytes that never come.
    mBytes = SwfWriter::File("FWS", 8, body);
    mBytes = SwfWriter::File("FWS", 8, body, uint32_t(mBytes.size()) + extraLength);
    mFile = Ptr<FileObject>::Adopt(new MemoryFileObject(String("test.swf"), mBytes.data(), mBytes.size()));
    ASSERT_TRUE(mJob->BeginLoad(mFile.Get()));
    mJob->RunTagLoop();
  }
  // The file offset of the body's first byte.
  int BodyOffset(const SwfWriter::Bytes& body) const { return int(mBytes.size() - body.size()); }

  // The DoABC commands of frame 0's init actions, in order.
  std::vector<DoAbcCommand*> Commands() const {
    std::vector<DoAbcCommand*> out;
    Vyx::ExecuteTagList list;
    // A frame without init actions gives an empty vector, which the tests for rejected tags rely
    // on.
    if (!Content()->GetInitActions(&list, 0)) return out;
    for (UInt32 i = 0; i < list.Count; ++i) {
      // The list holds base pointers, so the type query is checked before the downcast.
      EXPECT_TRUE(list.pList[i]->IsTypeQuery2());
      out.push_back(static_cast<DoAbcCommand*>(list.pList[i]));
    }
    return out;
  }
  // Copies by the stored size and not up to the first NUL, so a String with a wrong length fails
  // the comparison.
  static std::string Text(const String& s) { return std::string(s.ToCStr(), s.GetSize()); }
  // The offset is where the tag itself starts. Tests pass BodyOffset, so the cut tag has to be the
  // first one in the body.
  std::string ShortTagMessage(int offset) const {
    return "Can't read completely ABCData at offset " + std::to_string(offset);
  }
};

TEST_F(DoAbcTagLoadTest, RegistersOnlySymbolClassAndDoAbc) {
  const Vyx::TagLoaderTable& table = *Vyx::GetTagLoaderTable();
  EXPECT_EQ(table.SwfLoaders[kTag_SymbolClass], &LoadSymbolClassTag);
  EXPECT_EQ(table.SwfLoaders[kTag_DoAbc], &LoadDoAbcTag);
  EXPECT_EQ(Vyx::LookupTagLoader(72), nullptr);
  // Apart from the two ABC tags and the probe tag, each slot must still hold the loader it had
  // before registration.
  for (SInt32 code = 0; code < Vyx::TagLoaderTable::kSwfLoaderCount; ++code) {
    if (code == SInt32(kTag_SymbolClass) || code == SInt32(kTag_DoAbc) || code == kProbeTag) continue;
    EXPECT_EQ(table.SwfLoaders[code], mSavedTable.SwfLoaders[code]) << code;
  }
}

// An empty name becomes the number of DoABC tags already loaded, except that the first tag keeps
// the empty name. Named tags count too: in {"", "x", ""} the third tag has two before it and
// becomes "2".
TEST_F(DoAbcTagLoadTest, UnnamedTagsAreNumberedByTheTagsBefore) {
  struct Case {
    std::vector<const char*> names;
    std::vector<const char*> expected;
  };
  const Case cases[] = {
      {{"", "", ""}, {"", "1", "2"}},
      {{"Main", "", ""}, {"Main", "1", "2"}},
      {{"", "x", ""}, {"", "x", "2"}},
  };
  for (const Case& c : cases) {
    NewMovie();
    SwfWriter::Bytes body;
    // Each block starts with its own index, so the byte checks below also prove that the commands
    // keep the order of the tags.
    for (size_t i = 0; i < c.names.size(); ++i)
      body = Ambrel::Test::Concat({body, DoAbc(0, c.names[i], {uint8_t(i), 0xAB})});
    LoadBody(Ambrel::Test::Concat({body, Ambrel::Test::ShowFrame(), Ambrel::Test::End()}));
    std::vector<DoAbcCommand*> commands = Commands();
    ASSERT_EQ(commands.size(), c.expected.size());
    EXPECT_EQ(mJob->GetDoAbcTagCount(), c.expected.size());
    for (size_t i = 0; i < commands.size(); ++i) {
      AbcTagData* data = commands[i]->GetData();
      ASSERT_TRUE(data);
      EXPECT_EQ(Text(data->GetName()), c.expected[i]);
      EXPECT_EQ(Text(data->GetFileName()), "test.swf");
      // The block name is the file name alone when the tag's name is empty, otherwise the file
      // name with the tag's name in brackets, as in "test.swf[1]".
      const std::string expectedBlock = *c.expected[i] ? std::string("test.swf[") + c.expected[i] + "]" : "test.swf";
      EXPECT_EQ(Text(data->GetBlockName()), expectedBlock);
      ASSERT_EQ(data->GetLength(), 2u);
      EXPECT_EQ(data->GetBytes()[0], uint8_t(i));
      EXPECT_EQ(data->GetBytes()[1], 0xAB);
    }
  }
}

TEST_F(DoAbcTagLoadTest, OnlyTheLowByteOfTheFlagsIsKept) {
  // 0x12345601 keeps only 0x01. 0xAB comes through whole, so the low byte is stored as it is and
  // not masked down to the lazy-initialize bit.
  const std::pair<uint32_t, uint8_t> cases[] = {{0, 0}, {AbcTagData::kFlag_LazyInitialize, 1}, {0x12345601u, 1}, {0xAB, 0xAB}};
  for (const auto& c : cases) {
    NewMovie();
    LoadBody(Ambrel::Test::Concat({DoAbc(c.first, "main", {1, 2, 3}), Ambrel::Test::ShowFrame(), Ambrel::Test::End()}));
    std::vector<DoAbcCommand*> commands = Commands();
    ASSERT_EQ(commands.size(), 1u) << c.first;
    EXPECT_EQ(commands[0]->GetData()->GetFlags(), c.second);
    EXPECT_EQ(Text(commands[0]->GetData()->GetName()), "main");
    EXPECT_EQ(commands[0]->GetData()->GetLength(), 3u);
  }
}

TEST_F(DoAbcTagLoadTest, TagsTooShortForFlagsOrNameAddNothingAndReadNoFurther) {
  const SwfWriter::Bytes cases[] = {
      SwfWriter().Tag(kTag_DoAbc, SwfWriter().U16(0)).GetBytes(),                   // half a flags word
      SwfWriter().Tag(kTag_DoAbc, SwfWriter().U32(0)).GetBytes(),                   // no name
      SwfWriter().Tag(kTag_DoAbc, SwfWriter().U32(0).Raw("abc", 3)).GetBytes(),     // name without NUL
  };
  for (const SwfWriter::Bytes& bad : cases) {
    NewMovie();
    // The next tag loads as if the cut one were not there.
    const SwfWriter::Bytes body =
        Ambrel::Test::Concat({bad, DoAbc(0, "", {9}), Ambrel::Test::ShowFrame(), Ambrel::Test::End()});
    LoadBody(body);
    // The cut tag opens the body, so the message must carry the body's own offset, and it must
    // appear once.
    EXPECT_EQ(CountMessages(ShortTagMessage(BodyOffset(body))), 1);
    std::vector<DoAbcCommand*> commands = Commands();
    ASSERT_EQ(commands.size(), 1u);
    // The name stays empty instead of becoming "1": a rejected tag is not counted when later
    // unnamed tags are numbered.
    EXPECT_EQ(Text(commands[0]->GetData()->GetName()), "");
    ASSERT_EQ(commands[0]->GetData()->GetLength(), 1u);
    EXPECT_EQ(commands[0]->GetData()->GetBytes()[0], 9);
  }
}

TEST_F(DoAbcTagLoadTest, BlockCutByTheEndOfTheFileAddsNothing) {
  // The tag claims 200 block bytes; the file ends after 20 of them.
  SwfWriter body;
  // The tag length is 4 bytes of flags, 2 for "m" and its NUL, and 200 of block. Only 20 block
  // bytes are written, so the file header has to claim the other 180 for the tag to fit the
  // declared length.
  body.TagHeader(kTag_DoAbc, 4 + 2 + 200).U32(0).String("m").Fill(0x11, 20);
  LoadCut(body.GetBytes(), 180);
  EXPECT_EQ(CountMessages(ShortTagMessage(BodyOffset(body.GetBytes()))), 1);
  // No ShowFrame follows the cut tag, so the pending actions are checked as well as frame 0's
  // list.
  EXPECT_EQ(mJob->GetPendingInitActionCount(), 0u);
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(mJob->GetDoAbcTagCount(), 0u);
}

TEST_F(DoAbcTagLoadTest, LargeBlockIsReadWhole) {
  std::vector<uint8_t> block(0x28000);
  // Since 7 is odd, the pattern runs through all 256 byte values before it repeats, so a piece
  // read at a wrong offset shows unless it is off by a multiple of 256.
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7);
  LoadBody(Ambrel::Test::Concat({DoAbc(0, "big", block), Ambrel::Test::ShowFrame(), Ambrel::Test::End()}));
  std::vector<DoAbcCommand*> commands = Commands();
  ASSERT_EQ(commands.size(), 1u);
  AbcTagData* data = commands[0]->GetData();
  ASSERT_EQ(data->GetLength(), block.size());
  EXPECT_EQ(std::vector<uint8_t>(data->GetBytes(), data->GetBytes() + data->GetLength()), block);
}

TEST_F(DoAbcTagLoadTest, Tag72IsSkipped) {
  SwfWriter tag72;
  tag72.Tag(72, SwfWriter().Raw("\x10\x00\x2e\x00", 4));
  LoadBody(Ambrel::Test::Concat({tag72.GetBytes(), Ambrel::Test::ShowFrame(), Ambrel::Test::End()}));
  EXPECT_TRUE(Commands().empty());
  // The count stays 0 as well, so a tag 72 does not shift the numbers given to unnamed DoABC tags.
  EXPECT_EQ(mJob->GetDoAbcTagCount(), 0u);
}

TEST_F(DoAbcTagLoadTest, SymbolClassBindsMainTimelineAndKnownResources) {
  // The sprite precedes the SymbolClass tag so that id 7 is known when its entry is read. Id 5 is
  // never defined: its entry is logged and gets no name, and the entry after it still binds.
  LoadBody(Ambrel::Test::Concat({EmptySprite(7),
                                 SymbolClass(3, {{0, "Main"}, {5, "Missing"}, {7, "Hero"}}),
                                 Ambrel::Test::ShowFrame(), Ambrel::Test::End()}));
  EXPECT_EQ(Text(Content()->GetExportName(0)), "Main");
  EXPECT_EQ(Text(Content()->GetExportName(7)), "Hero");
  EXPECT_EQ(Text(Content()->GetExportName(5)), "");
  Vyx::ResourceHandle hero;
  ASSERT_TRUE(Content()->GetExportHandle("Hero", &hero));
  EXPECT_EQ(hero.GetResource(), Resource(7));
  EXPECT_NE(hero.GetResource(), nullptr);
  EXPECT_EQ(CountMessages("SymbolClassLoader can't find Resource with id = 5, name = 'Missing'"), 1);
}

TEST_F(DoAbcTagLoadTest, SymbolClassCountPastTheEntriesStopsAtTheTagEnd) {
  // Five entries claimed, two present, then an id without its name; the
  // next tag must still be read as a tag.
  SwfWriter cut;
  // The third id ends the tag with no name behind it, so reading must stop there despite the
  // claimed five. Reading on would swallow the next tag's header.
  cut.U16(5).U16(0).String("Main").U16(0).String("Other").U16(0);
  const SwfWriter::Bytes body = Ambrel::Test::Concat({SwfWriter().Tag(kTag_SymbolClass, cut).GetBytes(),
                                                      SymbolClass(1, {{0, "Last"}}), Ambrel::Test::ShowFrame(),
                                                      Ambrel::Test::End()});
  LoadBody(body);
  // All three names were given to id 0. The last one becomes its export name, while the earlier
  // names still resolve to handles.
  EXPECT_EQ(Text(Content()->GetExportName(0)), "Last");
  Vyx::ResourceHandle handle;
  EXPECT_TRUE(Content()->GetExportHandle("Main", &handle));
  EXPECT_TRUE(Content()->GetExportHandle("Other", &handle));
  EXPECT_TRUE(Content()->GetExportHandle("Last", &handle));
  // Stopping early at the tag's end is silent: no SymbolClassLoader message is expected.
  for (const std::string& text : mLog.Texts) EXPECT_EQ(text.find("SymbolClassLoader"), std::string::npos) << text;
}

// DoAbcCommand::Execute

class RecordingRunner : public Vyx::AbcBlockRunner {
 public:
  // Records the raw pointers for comparison only, taking no count on them, and returns the answer
  // the test has chosen.
  bool ExecuteAbc(RefCounted* tagData, Vyx::TimelineTarget* sprite) override {
    Calls.push_back({tagData, sprite});
    return Answer;
  }
  bool Answer = true;
  std::vector<std::pair<RefCounted*, Vyx::TimelineTarget*>> Calls;
};

// A timeline whose definition and runner can each be set to null, to reach the separate failure
// paths of Execute. Both pointers are borrowed, so the test must keep their targets alive.
class RunnerTarget : public Vyx::TimelineTarget {
 public:
  Vyx::MovieDef* GetTimelineMovieDef() override { return pDef; }
  void RunInitActions(Vyx::MovieDef*) override {}
  Vyx::AbcBlockRunner* GetAbcBlockRunner() override { return pRunner; }
  Vyx::MovieDef* pDef = nullptr;
  Vyx::AbcBlockRunner* pRunner = nullptr;
};

TEST_F(DoAbcTagLoadTest, ExecuteRunsTheBlockAndLogsAFailure) {
  LoadBody(Ambrel::Test::Concat({DoAbc(0, "", {1}), Ambrel::Test::ShowFrame(), Ambrel::Test::End()}));
  std::vector<DoAbcCommand*> commands = Commands();
  ASSERT_EQ(commands.size(), 1u);
  Ptr<Vyx::LoaderStates> states = Ptr<Vyx::LoaderStates>::Adopt(new Vyx::LoaderStates);
  Ptr<Vyx::MovieDef> def = Ptr<Vyx::MovieDef>::Adopt(Vyx::MovieDef::Create(
      mMovieData, states.Get(), nullptr, 0, mRegistry.Get(), Memory::GetGlobalHeap(), false, 0));
  ASSERT_TRUE(def);
  const std::string failure = "Can't execute ABC from test.swf";

  RecordingRunner runner;
  RunnerTarget target;
  target.pDef = def.Get();
  target.pRunner = &runner;
  // Twice: the command runs whenever its frame runs.
  commands[0]->Execute(&target);
  commands[0]->ExecuteWithMode(&target, 4);
  ASSERT_EQ(runner.Calls.size(), 2u);
  // The runner receives the very data object the command holds, not a copy.
  EXPECT_EQ(runner.Calls[0].first, commands[0]->GetData());
  EXPECT_EQ(runner.Calls[0].second, &target);
  EXPECT_EQ(CountMessages(failure), 0);

  // A runner that answers false and a missing runner are both failures, and each adds one message
  // to the log.
  runner.Answer = false;
  commands[0]->Execute(&target);
  EXPECT_EQ(CountMessages(failure), 1);
  target.pRunner = nullptr;
  commands[0]->Execute(&target);
  EXPECT_EQ(CountMessages(failure), 2);
  // Without a definition there is nowhere to log.
  target.pDef = nullptr;
  commands[0]->Execute(&target);
  // The runner is still null here, so this run fails too, but the count stays at 2.
  EXPECT_EQ(CountMessages(failure), 2);
}

// Loading a tag's block

class LoadAbcTagDataTest : public ::testing::Test {
 protected:
  // The returned pointer is borrowed: mData adopts the count from Create and keeps the data until
  // the fixture goes.
  AbcTagData* Data(const std::vector<uint8_t>& block, const char* name) {
    AbcTagData* data = AbcTagData::Create(String(name), UInt32(block.size()), 0, String("movie.swf"));
    EXPECT_TRUE(data);
    // An empty vector may give a null data pointer, which memcpy must not be handed even for zero
    // bytes.
    if (data && !block.empty()) std::memcpy(data->GetBytes(), block.data(), block.size());
    mData.push_back(Ptr<AbcTagData>::Adopt(data));
    return data;
  }
  // Each successful load hands the caller a count, even when it returns a file that was loaded
  // before. The file is therefore recorded once per call, and a null domain means the default one.
  LoadedAbcFile* Load(AbcTagData* data, ClassDomain* domain = nullptr) {
    LoadedAbcFile* file = LoadAbcTagData(vm.Get(), data, domain ? domain : vm->GetDefaultDomain(), nullptr);
    if (file) mLoaded.push_back(file);
    return file;
  }
  // Files are released here while vm still exists, since members are destroyed only after
  // TearDown. A file loaded twice is listed twice and gets both releases.
  void TearDown() override {
    for (LoadedAbcFile* f : mLoaded) f->Release();
  }
  // Looks up test.A in the default domain and gives null when it is not there. Intern's result
  // carries a count that is dropped here; the traits are returned without one for the caller.
  TypeTraits* FindA() {
    NamespaceObject* ns = vm->GetNamespaceTable()->Intern(vm.Get(), NamespaceKind::Public, vm.Str("test"), Value());
    TypeTraits* t = vm->GetDefaultDomain()->FindClassByNameOrNull(vm.Str("A"), ns);
    if (ns) ns->Release();
    return t;
  }

  AS3::Test::LibraryVm vm;
  std::vector<Ptr<AbcTagData>> mData;
  std::vector<LoadedAbcFile*> mLoaded;
};

// The block name, file name included, decides whether a block is already loaded in a domain. The
// second block defines test.B, so it does not clash with test.A in the same domain.
TEST_F(LoadAbcTagDataTest, LoadsOncePerNameAndDomain) {
  AbcTagData* data = Data(ClassBlock(kMnObject), "frame1");
  const UPInt filesBefore = vm->GetLoadedAbcFiles().GetSize();
  LoadedAbcFile* first = Load(data);
  ASSERT_TRUE(first);
  EXPECT_FALSE(vm->IsExceptionPending());
  EXPECT_EQ(vm->GetLoadedAbcFiles().GetSize(), filesBefore + 1);
  EXPECT_EQ(std::string(first->GetAbcFile()->Name.ToCStr()), "movie.swf[frame1]");
  EXPECT_EQ(static_cast<MovieAbcFile*>(first->GetAbcFile())->GetTagData(), data);
  ASSERT_TRUE(FindA());
  EXPECT_EQ(FindA()->GetAbcFile(), first);

  // Again, and from another data object of the same name: the same file,
  // nothing parsed or loaded.
  AbcFile* parsed = first->GetAbcFile();
  EXPECT_EQ(Load(data), first);
  // A lone 0xFF is no valid block, so getting the first file back shows that the name alone was
  // compared and the bytes were never parsed.
  EXPECT_EQ(Load(Data({0xFF}, "frame1")), first);
  EXPECT_EQ(first->GetAbcFile(), parsed);
  EXPECT_EQ(vm->GetLoadedAbcFiles().GetSize(), filesBefore + 1);

  // Another name is another block.
  LoadedAbcFile* other = Load(Data(ClassBlock(kMnObject, kMnB), ""));
  ASSERT_TRUE(other);
  EXPECT_NE(other, first);
  EXPECT_EQ(std::string(other->GetAbcFile()->Name.ToCStr()), "movie.swf");
  EXPECT_EQ(vm->GetLoadedAbcFiles().GetSize(), filesBefore + 2);
}

TEST_F(LoadAbcTagDataTest, AnotherDomainLoadsTheBlockAgain) {
  AbcTagData* data = Data(ClassBlock(kMnObject), "");
  LoadedAbcFile* first = Load(data);
  ASSERT_TRUE(first);
  // A domain beside the default one, which does not see its classes.
  ClassDomain* other = ClassDomain::Create(vm->GetSystemDomain(), vm.Get());
  ASSERT_TRUE(other);
  LoadedAbcFile* second = Load(data, other);
  LoadedAbcFile* again = Load(data, other);
  // Worked out before the domain is released. The release in turn comes before the assertions,
  // because a failing ASSERT returns from the test and would leak the domain.
  const bool inOther = second && second->GetClassDomain() == other;
  other->Release();
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_TRUE(inOther);
  EXPECT_EQ(again, second);
}

TEST_F(LoadAbcTagDataTest, BlocksThatFailGiveNullAndLeaveNoException) {
  const UPInt filesBefore = vm->GetLoadedAbcFiles().GetSize();
  // Not a block: the parser rejects it.
  EXPECT_EQ(Load(Data({0x10, 0x00, 0x2E}, "bad")), nullptr);
  // A block of no bytes fails like a malformed one, with a null result and no pending exception.
  EXPECT_EQ(Load(Data({}, "empty")), nullptr);
  EXPECT_FALSE(vm->IsExceptionPending());
  // A class whose base does not exist: the load fails with an error that
  // is reported and cleared.
  vm.Log.Lines.clear();
  EXPECT_EQ(Load(Data(ClassBlock(kMnMissing), "nobase")), nullptr);
  EXPECT_FALSE(vm->IsExceptionPending());
  // The log was cleared just before this load, so the lines can only come from the missing base
  // class.
  EXPECT_FALSE(vm.Log.Lines.empty());
  // The failed load must take test.A out of the domain again, because the last load of this test
  // defines the same class.
  EXPECT_EQ(FindA(), nullptr);
  EXPECT_EQ(vm->GetLoadedAbcFiles().GetSize(), filesBefore);
  // A failed name is not remembered: a good block of that name loads.
  EXPECT_TRUE(Load(Data(ClassBlock(kMnObject), "nobase")));
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
