/*
 * Tests a movie definition over movie data that is filled by hand, with no loader running. The
 * fixture keeps one state registry and one set of loader states, and a TestMovie builds its data,
 * header and definition on top of them. A resource gets in by one of two routes: straight into the
 * data content, or through a binding index whose slot in the definition's bind table holds the
 * resource. Definitions are linked with AppendImportedDef, and the order of those calls gives each
 * import its index. The tests then query the definition and compare lookups, visitor calls, init
 * actions and shape nodes with the resources they put in.
 */
#include "movie/load/MovieDef.h"

#include "movie/load/LoaderHooks.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/ShapeDef.h"
#include "movie/load/StateRegistry.h"
#include "render/Context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

// The type code is free to choose while the character type stays sprite. A TestChar with a shape
// code is therefore left out of a sprite visit only if the visit filters by resource type code.
class TestChar : public CharacterDef {
 public:
  explicit TestChar(UInt32 typeCode) : mTypeCode(typeCode) {}
  UInt32 GetResourceTypeCode() const override { return mTypeCode; }
  UInt32 GetCharacterType() const override { return kCharacterType_Sprite; }

 private:
  UInt32 mTypeCode;
};

// Derives from ResourceBase and not from CharacterDef, so a character lookup can report it as a
// resource but has no definition to give. Its type code carries an extra low bit, and
// kVisit_Bitmaps must still match it.
class TestImage : public ResourceBase {
 public:
  UInt32 GetResourceTypeCode() const override { return kResourceType_Image | 1; }
};

// A movie data and its definition; the content as a read header leaves it.
class TestMovie {
 public:
  // The default frame of 11000 by 8000 twips is 550 by 400 pixels at 20 twips per pixel. A null
  // heap asks the definition to make its own, while the default places it in the global heap.
  TestMovie(const char* url, LoaderStates* states, StateRegistryImpl* parent, UInt32 loadFlags = 0,
            Heap* heap = Memory::GetGlobalHeap(), UInt32 attributes = 0,
            Render::RectF frameRect = Render::RectF(0, 0, 11000, 8000)) {
    mData = Ptr<MovieData>::Adopt(
        MovieData::Create(ResourceLookupKey(), kMovieKind_Movie, String(url), nullptr, false, 0));
    // A plain pointer into mData that this class does not release, so it may be used only while
    // mData is held.
    mContent = mData->GetContent();
    MovieHeaderInfo header;
    header.Version = 10;
    header.FileLength = 4000;
    header.FrameCount = 2;
    header.FrameRate = 30.0f;
    header.FrameRect = frameRect;
    mContent->SetHeaderInfo(header);
    // Header and attributes are in place before MovieDef::Create runs, so the definition never
    // sees data without a header.
    mContent->SetFileAttributes(attributes);
    mDef = Ptr<MovieDef>::Adopt(MovieDef::Create(mData.Get(), states, nullptr, loadFlags, parent, heap, false, 0));
  }
  // The definition goes before the data it was created from. Reverse member order would give the
  // same result, but the explicit calls keep it if the fields are ever reordered.
  ~TestMovie() {
    mDef.Clear();
    mData.Clear();
  }
  // Registers resource under id with a binding index, bound in this
  // definition's table.
  void Bound(UInt32 id, ResourceBase* resource) {
    // The slot needs both parts: the resource, and the table of the definition that owns it. A
    // lookup gets from pBinding to the defining movie, so naming this definition's own table marks
    // the resource as local. AddResourceBinding registers the id in the content and supplies the
    // index of the slot to fill.
    ResourceBindData data;
    data.pResource = resource;
    data.pBinding = mDef->GetBindData()->GetBindTable();
    mDef->GetBindData()->GetBindTable()->SetResourceData(mContent->AddResourceBinding(id).GetBindIndex(), data);
  }
  // The id must already be registered through Bound or AddResource, because the export stores the
  // handle found for it. An ASSERT here leaves only this helper, so after a failure the test runs
  // on without the export.
  void Export(const char* name, UInt32 id) {
    ResourceHandle handle;
    ASSERT_TRUE(mContent->GetResourceHandle(id, &handle));
    mContent->AddExport(String(name), handle, id);
  }

  MovieDef* Def() const { return mDef.Get(); }
  MovieDataContent* Content() const { return mContent; }

 private:
  Ptr<MovieData> mData;
  MovieDataContent* mContent = nullptr;
  Ptr<MovieDef> mDef;
};

class MovieDefTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mRegistry = Ptr<StateRegistryImpl>::Adopt(new StateRegistryImpl);
    mStates = Ptr<LoaderStates>::Adopt(new LoaderStates);
  }
  // Destroys the newest movie first. Tests create an imported movie before the one that imports
  // it, so the importer is gone before its imports, and the states and registry outlive them both.
  void TearDown() override {
    while (!mMovies.empty()) mMovies.pop_back();
  }
  TestMovie* Movie(const char* url, UInt32 loadFlags = 0, Heap* heap = Memory::GetGlobalHeap(),
                   UInt32 attributes = 0, Render::RectF frameRect = Render::RectF(0, 0, 11000, 8000)) {
    // Movies are held by pointer, so the address returned here stays valid when the vector grows.
    // The fixture owns the movie and callers must not delete it.
    mMovies.emplace_back(
        new TestMovie(url, mStates.Get(), mRegistry.Get(), loadFlags, heap, attributes, frameRect));
    return mMovies.back().get();
  }

  Ptr<StateRegistryImpl> mRegistry;
  Ptr<LoaderStates> mStates;
  std::vector<std::unique_ptr<TestMovie>> mMovies;
};

// Construction and header values

TEST_F(MovieDefTest, OwnHeapIsNamedAfterTheFileAndHoldsTheBinding) {
  // The URL mixes both kinds of path separator, and only the part after the last one, intro.swf,
  // may appear in the heap name. The null heap makes the definition create its own.
  TestMovie* m = Movie("movies\\sub/intro.swf", kLoad_ThreadSafeHeaps, nullptr);
  ASSERT_NE(m->Def(), nullptr);
  Heap* heap = m->Def()->GetDefinitionHeap();
  ASSERT_NE(heap, Memory::GetGlobalHeap());
  EXPECT_STREQ(heap->GetName(), "MovieDef  \"intro.swf\"");
  EXPECT_EQ(heap->GetDesc().Flags, UInt32(kHeap_ThreadSafe));
  EXPECT_EQ(heap->GetDesc().Granularity, 0x1000u);
  EXPECT_EQ(heap->GetHeapId(), 2u);
  // The link runs both ways: the heap's user data points to the bind data, and the bind data is
  // itself allocated from that heap.
  EXPECT_EQ(heap->GetUserData(), m->Def()->GetBindData());
  EXPECT_EQ(Heap::HeapOf(m->Def()->GetBindData()), heap);

  // Without kLoad_ThreadSafeHeaps the private heap has no flags, which shows that the flag checked
  // above came from the load flags and is not a default.
  TestMovie* plain = Movie("plain.swf", 0, nullptr);
  EXPECT_EQ(plain->Def()->GetDefinitionHeap()->GetDesc().Flags, 0u);
}

TEST_F(MovieDefTest, SizesArePixelsRoundedUp) {
  // Offsets and odd sizes tell rounding up from truncating. The width is 11021 - 20 = 11001 twips,
  // or 550.05 pixels, reported as 551. GetFrameRect keeps the fractions, so its left edge is 20 /
  // 20 = 1 and its right edge 11021 / 20 = 551.05.
  TestMovie* m = Movie("a.swf", 0, Memory::GetGlobalHeap(), 0, Render::RectF(20, 0, 11021, 8001));
  EXPECT_EQ(m->Def()->GetWidth(), 551u);   // 11001 twips
  EXPECT_EQ(m->Def()->GetHeight(), 401u);  // 8001 twips
  Render::RectF rect;
  m->Def()->GetFrameRect(&rect);
  EXPECT_FLOAT_EQ(rect.x1, 1.0f);
  EXPECT_FLOAT_EQ(rect.x2, 551.05f);
  EXPECT_FLOAT_EQ(rect.y2, 400.05f);
  EXPECT_EQ(m->Def()->GetVersion(), 10);
  EXPECT_EQ(m->Def()->GetFrameCount(), 2u);
  EXPECT_FLOAT_EQ(m->Def()->GetFrameRate(), 30.0f);
  EXPECT_STREQ(m->Def()->GetFileURL(), "a.swf");
  EXPECT_EQ(m->Def()->GetResourceTypeCode(), kResourceType_MovieDef);
}

TEST_F(MovieDefTest, MetadataCopiesAtMostTheBuffer) {
  TestMovie* m = Movie("a.swf");
  EXPECT_EQ(m->Def()->GetMetadata(nullptr, 0), 0u);
  ASSERT_TRUE(m->Content()->SetMetadata("<rdf/>", 6));
  char buffer[8] = {};
  // A null buffer asks for the full size. With a buffer, the result is the number of bytes copied:
  // 3 when only 3 fit, and 6 when 8 are offered. The comparisons pass an explicit length and so do
  // not rely on a terminator.
  EXPECT_EQ(m->Def()->GetMetadata(nullptr, 0), 6u);
  EXPECT_EQ(m->Def()->GetMetadata(buffer, 3), 3u);
  EXPECT_EQ(std::string(buffer, 3), "<rd");
  EXPECT_EQ(m->Def()->GetMetadata(buffer, sizeof(buffer)), 6u);
  EXPECT_EQ(std::string(buffer, 6), "<rdf/>");
}

TEST_F(MovieDefTest, KeyIsTheDefinitionKeyOfDataAndStates) {
  TestMovie* m = Movie("a.swf");
  ResourceLookupKey key, expected;
  m->Def()->GetKey(&key);
  // The expected key is built separately from the same data and states, so equality here compares
  // what the keys hold and not whether they are one object.
  ASSERT_TRUE(MovieDefKeyData::CreateKey(&expected, m->Def()->GetMovieData(), mStates.Get()));
  EXPECT_EQ(key.GetKeyType(), kResourceKey_Definition);
  EXPECT_TRUE(key == expected);
}

class HeapMaker : public ScriptSupportState {
 public:
  explicit HeapMaker(UInt32 id) : ScriptSupportState(id) {}
  // Records the request and returns a real child of the global heap, which the caller has to
  // release. The unnamed pointer argument is ignored.
  Heap* CreateMovieHeap(const char* name, const void*, bool threaded) override {
    Names.push_back(name);
    Threaded = threaded;
    HeapDesc desc;
    return Memory::GetGlobalHeap()->CreateHeap(name, desc);
  }
  std::vector<std::string> Names;
  bool Threaded = false;
};

TEST_F(MovieDefTest, MovieHeapComesFromTheScriptSupportOfTheFilesVersion) {
  // Checked before a script support is registered: with nobody to ask, the result is null and not
  // a fallback heap.
  TestMovie* none = Movie("none.swf");
  EXPECT_EQ(none->Def()->CreateMovieHeap("x", nullptr, false), nullptr);

  Ptr<HeapMaker> as2 = Ptr<HeapMaker>::Adopt(new HeapMaker(kStateId_AS2Support));
  Ptr<HeapMaker> as3 = Ptr<HeapMaker>::Adopt(new HeapMaker(kStateId_AS3Support));
  mRegistry->SetState(kStateId_AS2Support, as2.Get());
  mRegistry->SetState(kStateId_AS3Support, as3.Get());
  // Both supports are registered during both passes, so the file attributes alone decide. With 0
  // the AS2 maker must be asked, with kFileAttr_AS3 the AS3 maker. If the wrong one were used, the
  // expected one would have no recorded name and the size check would stop the test before
  // Names[0] is read.
  for (UInt32 attributes : {0u, kFileAttr_AS3}) {
    TestMovie* m = Movie("a.swf", 0, Memory::GetGlobalHeap(), attributes);
    Heap* heap = m->Def()->CreateMovieHeap("MovieView \"a.swf\"", nullptr, true);
    ASSERT_NE(heap, nullptr);
    heap->Release();
    HeapMaker* used = attributes ? as3.Get() : as2.Get();
    ASSERT_EQ(used->Names.size(), 1u);
    EXPECT_EQ(used->Names[0], "MovieView \"a.swf\"");
    EXPECT_TRUE(used->Threaded);
  }
}

// Lookups

TEST_F(MovieDefTest, LookupCharacterReportsTheDefiningDefinition) {
  TestMovie* lib = Movie("lib.swf");
  TestMovie* m = Movie("main.swf");
  Ptr<TestChar> own = Ptr<TestChar>::Adopt(new TestChar(kResourceType_SpriteDef));
  Ptr<TestChar> imported = Ptr<TestChar>::Adopt(new TestChar(kResourceType_ShapeDef));
  Ptr<TestImage> image = Ptr<TestImage>::Adopt(new TestImage);
  m->Content()->AddResource(1, own.Get());
  m->Bound(2, image.Get());
  // An imported character: the entry names the table of the definition it
  // came from.
  ResourceBindData data;
  // The slot lives in main's table, but pBinding names lib's table. This is the only difference
  // from what Bound writes, and it is what makes the lookup report lib as the defining movie.
  data.pResource = imported.Get();
  data.pBinding = lib->Def()->GetBindData()->GetBindTable();
  m->Def()->GetBindData()->GetBindTable()->SetResourceData(m->Content()->AddResourceBinding(3).GetBindIndex(), data);

  CharacterLookup found;
  ASSERT_TRUE(m->Def()->LookupCharacter(1, &found));
  EXPECT_EQ(found.pResource, own.Get());
  EXPECT_EQ(found.pDefinition, own.Get());
  // This character sits in the content with no table entry to name an owner, so the definition
  // that was asked reports itself.
  EXPECT_EQ(found.pDefiningMovieDef, m->Def());

  ASSERT_TRUE(m->Def()->LookupCharacter(3, &found));
  EXPECT_EQ(found.pDefinition, imported.Get());
  EXPECT_EQ(found.pDefiningMovieDef, lib->Def());

  // Not a character definition: only the resource.
  ASSERT_TRUE(m->Def()->LookupCharacter(2, &found));
  EXPECT_EQ(found.pResource, image.Get());
  EXPECT_EQ(found.pDefinition, nullptr);
  EXPECT_EQ(found.pDefiningMovieDef, nullptr);

  // The previous call left the image in found, so the null resource shows that a failed lookup
  // clears the result and does not leave old values behind.
  EXPECT_FALSE(m->Def()->LookupCharacter(99, &found));
  EXPECT_EQ(found.pResource, nullptr);
  EXPECT_EQ(found.pDefinition, nullptr);
  // A binding index not yet bound.
  m->Content()->AddResourceBinding(4);
  // The id is known and has a slot, but the slot holds no resource yet. That counts as not found,
  // just like an unknown id.
  EXPECT_FALSE(m->Def()->LookupCharacter(4, &found));
}

TEST_F(MovieDefTest, ExportedResourcesAreFoundThroughImports) {
  TestMovie* deep = Movie("deep.swf");
  TestMovie* lib = Movie("lib.swf");
  TestMovie* m = Movie("main.swf");
  Ptr<TestChar> libChar = Ptr<TestChar>::Adopt(new TestChar(kResourceType_SpriteDef));
  Ptr<TestChar> deepChar = Ptr<TestChar>::Adopt(new TestChar(kResourceType_SpriteDef));
  Ptr<TestChar> ownChar = Ptr<TestChar>::Adopt(new TestChar(kResourceType_SpriteDef));
  lib->Bound(5, libChar.Get());
  lib->Export("Shared", 5);
  deep->Content()->AddResource(6, deepChar.Get());
  deep->Export("Deep", 6);
  m->Content()->AddResource(7, ownChar.Get());
  m->Export("Own", 7);
  // Builds the chain main, lib, deep. The null entry in front of lib in main's list checks that
  // the search steps over an import without a definition instead of stopping there.
  ASSERT_TRUE(lib->Def()->GetBindData()->AppendImportedDef(deep->Def()));
  ASSERT_TRUE(m->Def()->GetBindData()->AppendImportedDef(nullptr));  // a placeholder-font import
  ASSERT_TRUE(m->Def()->GetBindData()->AppendImportedDef(lib->Def()));

  ResourceBindData out;
  // Export names match without regard to case, so SHARED finds Shared. The binding in the result
  // is that of the definition where the name was found, and for deep that is two imports away.
  ASSERT_TRUE(m->Def()->GetExportedResource(&out, "SHARED", nullptr));
  EXPECT_EQ(out.pResource.Get(), libChar.Get());
  EXPECT_EQ(out.pBinding, lib->Def()->GetBindData()->GetBindTable());
  ASSERT_TRUE(m->Def()->GetExportedResource(&out, "deep", nullptr));
  EXPECT_EQ(out.pResource.Get(), deepChar.Get());
  EXPECT_EQ(out.pBinding, deep->Def()->GetBindData()->GetBindTable());
  ASSERT_TRUE(m->Def()->GetExportedResource(&out, "Own", nullptr));
  EXPECT_EQ(out.pBinding, m->Def()->GetBindData()->GetBindTable());

  // The last argument names a definition to leave out of the search. Only lib exports Shared, so
  // excluding it makes the lookup fail, and the resource left in out by the previous call must be
  // cleared.
  EXPECT_FALSE(m->Def()->GetExportedResource(&out, "Shared", lib->Def()));
  EXPECT_EQ(out.pResource.Get(), nullptr);
  EXPECT_FALSE(m->Def()->GetExportedResource(&out, "Missing", nullptr));

  // Own exports only.
  EXPECT_EQ(m->Def()->GetResourceByExportName("Shared"), nullptr);
  // The returned pointer carries a reference that the caller must release, unlike the results of
  // LookupCharacter above, which are used without a release.
  ResourceBase* own = m->Def()->GetResourceByExportName("own");
  EXPECT_EQ(own, ownChar.Get());
  own->Release();

  // Only direct imports count. Main reaches deep through lib, and the export search follows that
  // path, yet ImportsMovie denies it.
  EXPECT_TRUE(m->Def()->ImportsMovie(lib->Def()));
  EXPECT_FALSE(m->Def()->ImportsMovie(deep->Def()));
  EXPECT_FALSE(m->Def()->ImportsMovie(nullptr));
  EXPECT_STREQ(m->Def()->FindSymbolClassName(7), "Own");
  EXPECT_EQ(m->Def()->FindSymbolClassName(8), nullptr);
}

// Visitors

class RecordingVisitor : public ResourceVisitor {
 public:
  struct Seen {
    MovieDef* Def;
    ResourceBase* Resource;
    UInt32 Id;
    std::string ExportName;
  };
  // The name is copied into a string, so it need not outlive the call. A null name becomes a
  // marker, since a std::string must not be built from null.
  void Visit(MovieDef* def, ResourceBase* resource, UInt32 id, const char* exportName) override {
    Visits.push_back(Seen{def, resource, id, exportName ? exportName : "(none)"});
  }
  std::vector<Seen> Visits;
};

TEST_F(MovieDefTest, VisitResourcesByKindAndThroughImports) {
  TestMovie* lib = Movie("lib.swf");
  TestMovie* m = Movie("main.swf");
  Ptr<TestChar> sprite = Ptr<TestChar>::Adopt(new TestChar(kResourceType_SpriteDef));
  Ptr<TestChar> libSprite = Ptr<TestChar>::Adopt(new TestChar(kResourceType_SpriteDef));
  Ptr<TestChar> shape = Ptr<TestChar>::Adopt(new TestChar(kResourceType_ShapeDef));
  Ptr<TestImage> image = Ptr<TestImage>::Adopt(new TestImage);
  // Mixes the two routes on purpose: 30 and 32 go through the bind table, 31 and 40 straight into
  // the content. A visit that walked only one of them would miss entries. The shape 31 appears in
  // none of the expected lists below.
  m->Bound(30, sprite.Get());
  m->Export("Walker", 30);
  m->Content()->AddResource(31, shape.Get());
  m->Bound(32, image.Get());
  lib->Content()->AddResource(40, libSprite.Get());
  ASSERT_TRUE(m->Def()->GetBindData()->AppendImportedDef(lib->Def()));

  typedef std::pair<MovieDef*, UInt32> Visit;  // in any order
  MovieDef* own = m->Def();
  MovieDef* imported = lib->Def();
  struct Case {
    UInt32 flags;
    std::vector<Visit> visits;
  };
  const Case cases[] = {
      // The built-in empty sprite and edit text are characters of every movie.
      {kVisit_Sprites, {{own, kCharacterId_EmptySprite}, {own, 30}}},
      {kVisit_Sprites | kVisit_ImportedMovies,
       {{own, kCharacterId_EmptySprite}, {own, 30}, {imported, kCharacterId_EmptySprite}, {imported, 40}}},
      {kVisit_Bitmaps, {{own, 32}}},
      {kVisit_EditTexts, {{own, kCharacterId_EmptyEditText}}},
      {kVisit_Fonts | kVisit_Sounds | kVisit_Gradients, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    RecordingVisitor visitor;
    own->VisitResources(&visitor, c.flags);
    std::vector<Visit> visits;
    for (const RecordingVisitor::Seen& s : visitor.Visits) {
      visits.push_back(Visit(s.Def, s.Id));
      // Only id 30 was exported, so the other visits, including those to the built-in characters,
      // must arrive without a name.
      EXPECT_EQ(s.ExportName, s.Id == 30 ? "Walker" : "(none)");
      if (s.Id == 30) {
        EXPECT_EQ(s.Resource, sprite.Get());
      }
    }
    std::vector<Visit> expected = c.visits;
    // Sorting both lists removes the visiting order from the comparison but keeps duplicates, so a
    // resource visited twice still fails the test.
    std::sort(visits.begin(), visits.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(visits, expected);
  }
}

class MovieRecorder : public ImportedMovieVisitor {
 public:
  void Visit(MovieDef* def, MovieDef* imported, const char* url) override {
    EXPECT_NE(def, nullptr);
    Imported.push_back(imported);
    URLs.push_back(url);
  }
  std::vector<MovieDef*> Imported;
  std::vector<std::string> URLs;
};

// Imports published in one frame record, as the loader leaves them.
void PublishImports(MovieDataContent* content, std::initializer_list<const char*> urls) {
  ImportInfo* first = nullptr;
  UInt32 index = 0;
  for (const char* url : urls) {
    // The record is constructed in the content's tag memory and so is not deleted here; its
    // storage belongs to the content.
    ImportInfo* import = new (content->GetTagMemory()->Alloc(sizeof(ImportInfo))) ImportInfo;
    import->SourceURL = url;
    import->ImportIndex = index++;
    content->AppendImport(import);
    // The frame record refers to its imports by the first one plus a count, so the head must be
    // remembered while the rest are appended.
    if (!first) first = import;
  }
  FrameBindInfo* info = static_cast<FrameBindInfo*>(content->GetTagMemory()->Alloc(sizeof(FrameBindInfo)));
  // Clears the fields that are not set below. After the loop index equals the number of URLs, so
  // it serves as the import count; an empty list would give a count of 0 and a null first import.
  std::memset(info, 0, sizeof(FrameBindInfo));
  info->ImportCount = index;
  info->pImports = first;
  content->AddFrameBindInfo(info, true);
}

TEST_F(MovieDefTest, VisitImportedMoviesOncePerURLAndOnlyBoundOnes) {
  TestMovie* a = Movie("a.swf");
  TestMovie* b = Movie("b.swf");
  TestMovie* m = Movie("main.swf");
  // Five imports get indexes 0 to 4. The definitions bound below are a, null, a and b, so index 1
  // is skipped for having no definition, index 2 for repeating the URL of index 0, and index 4
  // because nothing is bound there. That leaves a.swf and b.swf, in import order.
  PublishImports(m->Content(), {"a.swf", "fonts/vyxfontlib.swf", "a.swf", "b.swf", "c.swf"});
  MovieBindData* bind = m->Def()->GetBindData();
  bind->SetProgress(1, 100);
  for (MovieDef* def : {a->Def(), static_cast<MovieDef*>(nullptr), a->Def(), b->Def()})
    ASSERT_TRUE(bind->AppendImportedDef(def));  // c.swf is not bound yet

  MovieRecorder visitor;
  m->Def()->VisitImportedMovies(&visitor);
  EXPECT_EQ(visitor.Imported, (std::vector<MovieDef*>{a->Def(), b->Def()}));
  EXPECT_EQ(visitor.URLs, (std::vector<std::string>{"a.swf", "b.swf"}));
}

// Init actions of imports

class InitTarget : public TimelineTarget {
 public:
  // The command carries just an import index. The definition whose imports it refers to comes from
  // the target, through GetTimelineMovieDef.
  explicit InitTarget(MovieDef* own) : mpOwn(own) {}
  MovieDef* GetTimelineMovieDef() override { return mpOwn; }
  // Notes the definition instead of running anything, so Ran lists the imports whose init actions
  // would have been played, in order.
  void RunInitActions(MovieDef* def) override { Ran.push_back(def); }
  std::vector<MovieDef*> Ran;

 private:
  MovieDef* mpOwn;
};

TEST_F(MovieDefTest, ImportInitActionsRunTheImportedDefinition) {
  TestMovie* lib = Movie("lib.swf");
  TestMovie* empty = Movie("empty.swf");  // no init-action table
  TestMovie* m = Movie("main.swf");
  ASSERT_TRUE(lib->Content()->InitFrameTables());
  MovieBindData* bind = m->Def()->GetBindData();
  ASSERT_TRUE(bind->AppendImportedDef(nullptr));
  ASSERT_TRUE(bind->AppendImportedDef(lib->Def()));
  ASSERT_TRUE(bind->AppendImportedDef(empty->Def()));

  InitTarget target(m->Def());
  // Index 0 has a null definition, 1 is lib, 2 has no init-action table and 3 lies past the end of
  // the list. Only index 1 may reach the target, and the others must do nothing without failing.
  for (UInt32 index : {0u, 1u, 2u, 3u}) ImportInitActionsCommand(index).Execute(&target);
  EXPECT_EQ(target.Ran, std::vector<MovieDef*>{lib->Def()});
  EXPECT_TRUE(ImportInitActionsCommand(1).IsImportInitActions());

  // A sprite running lib's own init actions skips lib itself.
  InitTarget libTarget(lib->Def());
  ImportInitActionsCommand command(1);
  m->Def()->ExecuteImportInitActions(&command, &libTarget, lib->Def(), true);
  EXPECT_TRUE(libTarget.Ran.empty());
  // The target is the same as in the call before and only the third argument changed from lib to
  // main. So that argument decides whether lib is skipped, not the target's own definition.
  m->Def()->ExecuteImportInitActions(&command, &libTarget, m->Def(), true);
  EXPECT_EQ(libTarget.Ran, std::vector<MovieDef*>{lib->Def()});
}

// Shape nodes

class CountingProvider : public Render::MeshProviderBase {
 public:
  // No mesh is ever produced. The shape node test compares providers by address alone.
  bool GenerateMesh(Render::Mesh&, Render::VertexOutput&, UInt32) const override { return false; }
};

// With ownProvider, empty shape data that the definition's own provider
// is made over.
class TestShape : public ShapeCharacterDef {
 public:
  // The temporary Ptr keeps the shape data alive only until the base constructor has returned, so
  // the base needs a reference of its own to go on using it.
  TestShape(bool unresolved, bool ownProvider)
      : ShapeCharacterDef(ownProvider ? Ptr<SwfShapeData>::Adopt(new SwfShapeDataWithStyles).Get() : nullptr),
        mUnresolved(unresolved) {}
  bool HasUnresolvedImages() const override { return mUnresolved; }
  // Each call adds one entry, so the size of Tables tells how many providers were made for this
  // shape, and the entries tell for which bind table.
  Render::MeshProviderBase* CreateMeshProvider(ResourceBindTable* table) override {
    Tables.push_back(table);
    return new CountingProvider;
  }
  std::vector<ResourceBindTable*> Tables;

 private:
  bool mUnresolved;
};

TEST_F(MovieDefTest, ShapeNodesOfImageFillsShareTheBindingsProvider) {
  TestMovie* m = Movie("main.swf");
  Render::Context context;
  Ptr<TestShape> plain = Ptr<TestShape>::Adopt(new TestShape(false, true));
  Ptr<TestShape> filled = Ptr<TestShape>::Adopt(new TestShape(true, true));
  Ptr<TestShape> bare = Ptr<TestShape>::Adopt(new TestShape(true, false));

  // Checks the node type before the cast, because the cast itself would accept a node of another
  // kind without complaint.
  auto providerOf = [](Render::ContextEntry* entry) {
    EXPECT_EQ(entry->GetNative()->GetType(), UInt32(Render::kNodeType_Shape));
    return static_cast<const Render::ShapeNodeData*>(entry->GetNative())->pMeshProvider.Get();
  };
  Render::ContextEntry* entries[4] = {};
  ASSERT_TRUE(m->Def()->CreateShapeNode(&entries[0], plain.Get(), &context));
  ASSERT_TRUE(m->Def()->CreateShapeNode(&entries[1], filled.Get(), &context));
  ASSERT_TRUE(m->Def()->CreateShapeNode(&entries[2], filled.Get(), &context));
  ASSERT_TRUE(m->Def()->CreateShapeNode(&entries[3], bare.Get(), &context));

  EXPECT_EQ(providerOf(entries[0]), plain->GetMeshProvider());
  Render::MeshProviderBase* bound = providerOf(entries[1]);
  ASSERT_NE(bound, nullptr);
  // The shape has a provider of its own, but its image fills are unresolved and depend on the bind
  // table. The node must therefore use one made for this binding.
  EXPECT_NE(bound, filled->GetMeshProvider());
  EXPECT_EQ(providerOf(entries[2]), bound);
  // Two nodes were created from this shape and one provider was made, so the second node got the
  // cached one.
  ASSERT_EQ(filled->Tables.size(), 1u);
  EXPECT_EQ(filled->Tables[0], m->Def()->GetBindData()->GetBindTable());
  // Without an own provider there is no cache key: each node gets its own.
  EXPECT_NE(providerOf(entries[3]), nullptr);
  EXPECT_EQ(bare->Tables.size(), 1u);
  for (Render::ContextEntry* e : entries) {
    // The entries are new and belong to no tree, and the reference that comes with each is dropped
    // here while the context still exists.
    EXPECT_EQ(e->GetParent(), nullptr);
    EXPECT_TRUE(e->GetNative()->IsVisible());
    e->Release();
  }
}

TEST_F(MovieDefTest, WaitForLoadFinishWithoutBindProcessReturns) {
  TestMovie* m = Movie("main.swf");
  // Marks the data as loaded before waiting. No loader or bind process runs here to wake a waiter,
  // so a mistake in the wait conditions shows up as a hang and not as a failed check.
  m->Content()->SetLoadState(kLoadState_Loaded);
  m->Def()->WaitForLoadFinish(false);
  m->Def()->WaitForFrame(0);
  SUCCEED();
}

}  // namespace
