// The font lookup over a fake movie (a table of faces, counted asks) and
// a fake device-font provider: the search order, faux styles and their
// cache, the device retry, the search log's words, the FontMap, and the
// sharing of provider fonts through the resource library.
#include "text/FontResolver.h"

#include "tests/text/FontEmbedsMovie.h"

#include "text/FontProvider.h"
#include "text/FontProviderKey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

// A face with one glyph (glyphs = false: none) and the given flags.
Ptr<SwfFontFace> MakeFace(const char* name, UInt32 flags, bool glyphs = true) {
  // Adopt takes over the reference the new object starts with, so the returned Ptr is the sole
  // holder and no release is owed.
  Ptr<SwfFontFace> face = Ptr<SwfFontFace>::Adopt(new SwfFontFace(name, flags));
  // Mapping code 0x41 to glyph index 0 is all that separates an ordinary test face from a
  // glyphless one; no outline is attached to it.
  if (glyphs) face->CodeTable.Set(0x41, 0);
  return face;
}

// The movie's own fonts, matched like the loader does: name without case,
// the bold and italic bits exactly.
class FakeMovie : public FontSource {
 public:
  // On a match the caller receives a reference of its own and must release it; null means no
  // match. The first matching entry in Faces wins.
  FontFace* FindMovieFont(const char* name, UInt32 flags, FontLookupResult* info) override {
    // Counted before any return, so misses and canned answers count as asks too. The cache tests
    // compare differences in this number.
    ++MovieAsks;
    // The canned status needs somewhere to be written, so a call with a null info passes over it
    // and searches Faces as usual.
    if (info && Canned) {
      *info = *Canned;
      // No face comes back even when the canned code says found, so the search moves on to its
      // next source.
      return nullptr;
    }
    for (const Ptr<SwfFontFace>& face : Faces) {
      if (String::CompareNoCase(face->GetName(), name) != 0) continue;
      // Mask 3 covers italic (1) and bold (2). The device bit is not compared: a request for
      // FF_DeviceFont | FF_Bold is matched as 2 and can find a bold movie face.
      if ((face->Flags & 3) != (flags & 3)) continue;
      // A name-only face is still returned; the placeholder code is how the caller learns that it
      // cannot be drawn from.
      if (info) info->Code = (face->Flags & FF_NameOnly) ? FontLookupResult::kOwnPlaceholder : FontLookupResult::kOwn;
      face->AddRef();
      return face.Get();
    }
    return nullptr;
  }
  // A true answer makes the resolver ask for registered fonts, which is why the logs expected from
  // this fake contain "Registered fonts" lines.
  bool HasRegisteredFonts() const override { return true; }
  // Writes bindingOut on a match alone, so on a miss the caller's variable keeps its earlier
  // value. Both the face and a non-null binding come with a reference for the caller.
  FontFace* FindRegisteredFont(const char* name, UInt32 flags, ResourceBase** bindingOut) override {
    ++RegisteredAsks;
    for (const Ptr<SwfFontFace>& face : Registered) {
      if (String::CompareNoCase(face->GetName(), name) != 0 || (face->Flags & 3) != (flags & 3)) continue;
      *bindingOut = RegisteredBinding.Get();
      if (*bindingOut) (*bindingOut)->AddRef();
      face->AddRef();
      return face.Get();
    }
    return nullptr;
  }
  ResourceLib* GetResourceLib() override { return Lib.Get(); }

  std::vector<Ptr<SwfFontFace>> Faces;
  std::vector<Ptr<SwfFontFace>> Registered;
  Ptr<ResourceBase> RegisteredBinding;
  const FontLookupResult* Canned = nullptr;  // the status a logged search reports
  Ptr<ResourceLib> Lib;
  int MovieAsks = 0;
  int RegisteredAsks = 0;
};

// Device fonts by exact family name; bold and italic are asked for as such.
class FakeProvider : public FontProvider {
 public:
  // The compare is exact and minds case, unlike the movie's: with the family "Sans" a request for
  // "SANS" gives null. Detach passes the new face's reference to the caller.
  FontFace* CreateFontFace(const char* name, UInt32 styleFlags) override {
    // Recorded before the lookup, so failed asks show up as well. The number holds just the style
    // bits: FF_DeviceFont | FF_Bold is logged as "/2".
    Asks.push_back(std::string(name) + "/" + std::to_string(styleFlags & 3));
    for (const std::string& family : Families)
      if (family == name) return MakeFace(name, FF_DeviceFont | (styleFlags & 3)).Detach();
    return nullptr;
  }
  void GetFontNames(Array<String>*) override {}

  std::vector<std::string> Families;
  std::vector<std::string> Asks;
};

class FontResolverTest : public ::testing::Test {
 protected:
  // The resolver is handed the movie and the states, so both are ready before it is built, and
  // Init runs before a test can search.
  void SetUp() override {
    mMovie.Lib = Ptr<ResourceLib>::Adopt(new ResourceLib);
    ASSERT_TRUE(mMovie.Lib->Init());
    mStates = Ptr<FontStates>::Adopt(new FontStates(nullptr));
    mResolver = Ptr<FontResolver>::Adopt(new FontResolver(&mMovie, mStates.Get()));
    ASSERT_TRUE(mResolver->Init());
  }
  // Tests that skip this call run without a device-font provider. The null arguments leave the
  // other font services unset, so a FontMap must be passed in a later SetStates call.
  void InstallProvider() {
    mProvider = Ptr<FakeProvider>::Adopt(new FakeProvider);
    mStates->SetStates(nullptr, nullptr, mProvider.Get(), nullptr);
  }
  // FindFont returns a reference owned by the caller, hence Adopt. If the result is not stored, it
  // is released at the end of the statement, and an otherwise unheld handle then leaves the cache.
  Ptr<FontHandle> Find(const char* name, UInt32 flags, bool isList = false) {
    return Ptr<FontHandle>::Adopt(mResolver->FindFont(name, flags, isList, nullptr));
  }
  // Returns the log as a std::string copy, because the buffer ends with this function. Without an
  // out pointer the handle found is released on return.
  std::string LoggedSearch(const char* name, UInt32 flags, Ptr<FontHandle>* out = nullptr) {
    StringBuffer buffer;
    FontSearchLog log(&buffer);
    Ptr<FontHandle> handle = Ptr<FontHandle>::Adopt(mResolver->FindFont(name, flags, false, &log));
    if (out) *out = handle;
    return buffer.ToCStr();
  }

  // Members are destroyed in reverse order, so the resolver goes before the provider, the states
  // and the movie it points to. Keep the movie declared first.
  FakeMovie mMovie;
  Ptr<FontStates> mStates;
  Ptr<FakeProvider> mProvider;
  Ptr<FontResolver> mResolver;
};

TEST_F(FontResolverTest, BoldRequestForPlainFaceGivesCachedFauxBoldHandle) {
  Ptr<SwfFontFace> plain = MakeFace("Vera", 0);
  mMovie.Faces.push_back(plain);

  Ptr<FontHandle> bold = Find("vera", FF_Bold);
  ASSERT_TRUE(bold);
  EXPECT_EQ(bold->GetFace(), plain.Get());
  // The bold bit sits on the handle while the face stays plain; that is what makes the style faux.
  EXPECT_EQ(bold->GetHandleFlags(), UInt32(FF_Bold));
  EXPECT_EQ(bold->GetOwner(), mResolver.Get());
  EXPECT_EQ(bold->GetScale(), 1.0f);
  EXPECT_STREQ(bold->GetName().ToCStr(), "");  // same name as the face, case aside
  EXPECT_STREQ(bold->GetEffectiveName(), "Vera");
  // A baseline rather than a fixed number, since the faux search asks the movie more than once:
  // first for bold, then for the plain face.
  const int asks = mMovie.MovieAsks;

  // Answered from the cache under the bold key. The plain handle the faux
  // one was copied from had no other holder, so it left the cache.
  EXPECT_EQ(Find("VERA", FF_Bold).Get(), bold.Get());
  EXPECT_EQ(mMovie.MovieAsks, asks);
  EXPECT_EQ(mResolver->GetCacheSize(), 1u);
  // Kept in a variable on purpose: the italic search below can take the plain handle from the
  // cache only while somebody holds it.
  Ptr<FontHandle> regular = Find("Vera", 0);
  ASSERT_TRUE(regular);
  EXPECT_NE(regular.Get(), bold.Get());
  EXPECT_EQ(regular->GetHandleFlags(), 0u);
  EXPECT_EQ(mMovie.MovieAsks, asks + 1);

  // Italic is another key: the movie is asked once for italic, then the
  // held plain handle answers from the cache.
  Ptr<FontHandle> italic = Find("Vera", FF_Italic);
  ASSERT_TRUE(italic);
  EXPECT_EQ(italic->GetFace(), plain.Get());
  EXPECT_EQ(italic->GetHandleFlags(), UInt32(FF_Italic));
  EXPECT_EQ(mMovie.MovieAsks, asks + 2);
  // The three entries are the bold, the regular and the italic handle, all still held here.
  EXPECT_EQ(mResolver->GetCacheSize(), 3u);

  // The last reference takes a handle out of the cache; a new search makes
  // a new one.
  bold.Clear();
  EXPECT_EQ(mResolver->GetCacheSize(), 2u);
  Ptr<FontHandle> again = Find("Vera", FF_Bold);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->GetHandleFlags(), UInt32(FF_Bold));

  // Cleaning detaches what is held: its release touches no cache.
  mResolver->CleanCache();
  EXPECT_EQ(mResolver->GetCacheSize(), 0u);
  EXPECT_EQ(again->GetOwner(), nullptr);
  again.Clear();
  Ptr<FontHandle> fresh = Find("Vera", FF_Bold);
  EXPECT_NE(fresh.Get(), nullptr);
}

TEST_F(FontResolverTest, LoggedSearchForMissingDeviceFontShowsRetryAndCachesNothing) {
  InstallProvider();
  Ptr<FontHandle> found;
  const std::string log = LoggedSearch("Nowhere", FF_DeviceFont | FF_Bold, &found);
  EXPECT_EQ(found.Get(), nullptr);
  // Each nested stage is indented three more blanks. The full request runs first, then its retry
  // without Device, then a search without Bold that keeps Device and has a retry of its own. The
  // provider appears twice, in the two passes with Device, and in neither retry.
  EXPECT_EQ(log,
            "Searching for font: \"Nowhere\" [Bold,Device]\n"
            "   Movie resource: \"Nowhere\" [Bold,Device] not found.\n"
            "   Imports       : \"Nowhere\" [Bold,Device] not found.\n"
            "   Exported      : \"Nowhere\" [Bold,Device] not found.\n"
            "   Registered fonts: \"Nowhere\"[Bold,Device] not found.\n"
            "   Searching FontProvider: \"Nowhere\" [Bold,Device] not found.\n"
            "   Searching again without [Device] flag:\n"
            "      Movie resource: \"Nowhere\" [Bold] not found.\n"
            "      Imports       : \"Nowhere\" [Bold] not found.\n"
            "      Exported      : \"Nowhere\" [Bold] not found.\n"
            "      Registered fonts: \"Nowhere\"[Bold] not found.\n"
            "   Searching for font: \"Nowhere\" [Device]\n"
            "      Movie resource: \"Nowhere\" [Device] not found.\n"
            "      Imports       : \"Nowhere\" [Device] not found.\n"
            "      Exported      : \"Nowhere\" [Device] not found.\n"
            "      Registered fonts: \"Nowhere\"[Device] not found.\n"
            "      Searching FontProvider: \"Nowhere\" [Device] not found.\n"
            "      Searching again without [Device] flag:\n"
            "         Movie resource: \"Nowhere\"  not found.\n"
            "         Imports       : \"Nowhere\"  not found.\n"
            "         Exported      : \"Nowhere\"  not found.\n"
            "         Registered fonts: \"Nowhere\" not found.\n"
            "Font not found.\n");
  EXPECT_EQ(mResolver->GetCacheSize(), 0u);
}

TEST_F(FontResolverTest, ListFlagSplitsNamesAtCommasKeepingBlanks) {
  mMovie.Faces.push_back(MakeFace("Second", 0));
  // This face has a comma in its own name, so a request for "First,Second" tells a plain name from
  // a list.
  mMovie.Faces.push_back(MakeFace("First,Second", 0));
  mMovie.Faces.push_back(MakeFace(" Spaced", 0));
  struct Case {
    const char* name;
    bool isList;
    const char* found;  // the effective name, null: nothing
  };
  const Case cases[] = {
      {"Missing,Second", true, "Second"},
      {"First,Second", false, "First,Second"},  // one name, comma included
      {"First,Second", true, "Second"},          // "First" is missing
      {"Missing, Second", true, nullptr},        // " Second" is another name
      {"Missing, Spaced", true, " Spaced"},
      {"Second,Missing", true, "Second"},
      {"Missing,Other", true, nullptr},
  };
  for (const Case& c : cases) {
    // The handle lives for one iteration, so no case is answered from an entry that an earlier
    // case left in the cache.
    Ptr<FontHandle> h = Find(c.name, 0, c.isList);
    if (!c.found) {
      EXPECT_EQ(h.Get(), nullptr) << c.name;
      continue;
    }
    ASSERT_TRUE(h) << c.name;
    EXPECT_STREQ(h->GetEffectiveName(), c.found) << c.name;
  }
}

TEST_F(FontResolverTest, CachedDeviceFontAnswersPlainRequestOnlyAfterTheMovieWasSearched) {
  InstallProvider();
  mProvider->Families = {"Device Sans"};
  Ptr<FontHandle> device = Find("Device Sans", FF_DeviceFont);
  ASSERT_TRUE(device);
  EXPECT_TRUE(device->GetEffectiveFlags() & FF_DeviceFont);
  EXPECT_EQ(device->GetBinding(), nullptr);

  // The plain request finds the device font in the cache but asks the
  // movie first; finding nothing, it takes the device font and marks it.
  int asks = mMovie.MovieAsks;
  EXPECT_EQ(Find("device sans", 0).Get(), device.Get());
  EXPECT_EQ(mMovie.MovieAsks, asks + 1);
  EXPECT_EQ(Find("Device Sans", 0).Get(), device.Get());
  EXPECT_EQ(mMovie.MovieAsks, asks + 1);

  // A movie font of the name replaces a device font not yet marked.
  mResolver->CleanCache();
  // A new handle is needed because the one above is already marked, and a marked device font would
  // answer the plain request without a look at the movie.
  Ptr<FontHandle> device2 = Find("Device Sans", FF_DeviceFont);
  ASSERT_TRUE(device2);
  Ptr<SwfFontFace> embedded = MakeFace("Device Sans", 0);
  mMovie.Faces.push_back(embedded);
  Ptr<FontHandle> plain = Find("Device Sans", 0);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->GetFace(), embedded.Get());
  EXPECT_EQ(device2->GetOwner(), nullptr);  // dropped from the cache
  EXPECT_EQ(mResolver->GetCacheSize(), 1u);
  // Which face answers is left open; the check is that repeated device requests agree. Both
  // temporary handles live to the end of the statement, so the faces are compared while still
  // referenced.
  EXPECT_EQ(Find("Device Sans", FF_DeviceFont)->GetFace(), Find("Device Sans", FF_DeviceFont)->GetFace());
}

TEST_F(FontResolverTest, StyledRequestForGlyphlessMovieFontGivesEmptyFontHandle) {
  // The face is itself bold and matches the request exactly; what it lacks is glyphs.
  Ptr<SwfFontFace> glyphless = MakeFace("Outline", FF_Bold, false);
  mMovie.Faces.push_back(glyphless);
  Ptr<FontHandle> h = Find("Outline", FF_Bold);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->GetFace(), glyphless.Get());
  // No faux bit is set, although bold was asked for.
  EXPECT_EQ(h->GetHandleFlags(), 0u);
  EXPECT_EQ(h->GetOwner(), mResolver.Get());

  // The log names it; a name-only face is never a handle.
  mResolver->CleanCache();
  // The bold face is found but has no glyphs, so a plain one is searched for as a source for faux
  // bold. When that fails too, the glyphless face is wrapped as an empty font.
  EXPECT_EQ(LoggedSearch("Outline", FF_Bold),
            "Searching for font: \"Outline\" [Bold]\n"
            "   Movie resource: \"Outline\" [Bold] found.\n"
            "   Searching for font: \"Outline\" \n"
            "      Movie resource: \"Outline\"  not found.\n"
            "      Imports       : \"Outline\"  not found.\n"
            "      Exported      : \"Outline\"  not found.\n"
            "      Registered fonts: \"Outline\" not found.\n"
            "Empty font: \"Outline\" is created\n");
  mMovie.Faces = {MakeFace("Ref", FF_NameOnly)};
  // The movie does return this face, but as a placeholder, and no FontLib or provider is installed
  // to supply the real font.
  EXPECT_EQ(Find("Ref", 0).Get(), nullptr);
}

TEST_F(FontResolverTest, LoggedMovieStatusLinesFollowTheLookupResult) {
  InstallProvider();
  struct Case {
    UInt32 code;
    std::vector<const char*> urls;
    const char* importUrl;
    std::string lines;  // after the search-start line, up to the provider line
                        // (the fake gives no face, so the registered fonts are asked)
  };
  // The searched URLs are listed when the imports missed: kExported prints "a.swf" below the
  // Imports line, while kImported names just its import URL. The two kOwn codes print no Imports
  // line at all.
  const Case cases[] = {
      {FontLookupResult::kOwnPlaceholder, {}, "",
       "   Movie resource: \"F\"  ref found, requires FontLib/Map/Provider.\n"
       "   Registered fonts: \"F\" not found.\n"
       "   FontLib not installed.\n"},
      {FontLookupResult::kOwnNoStyle, {}, "",
       "   Movie resource: \"F\"  found, requires faux\n"
       "   Registered fonts: \"F\" not found.\n"},
      {FontLookupResult::kImported, {"lib.swf"}, "lib.swf",
       "   Movie resource: \"F\"  not found.\n"
       "   Imports       : \"F\"  found in \"lib.swf\".\n"
       "   Registered fonts: \"F\" not found.\n"},
      {FontLookupResult::kFontLib, {}, "gfxfontlib.swf",
       "   Movie resource: \"F\"  not found.\n"
       "   Imports       : \"F\"  found in \"gfxfontlib.swf\".\n"
       "   Registered fonts: \"F\" not found.\n"},
      {FontLookupResult::kExported, {"a.swf"}, "",
       "   Movie resource: \"F\"  not found.\n"
       "   Imports       : \"F\"  not found.\n"
       "                 : \"a.swf\".\n"
       "   Exported      : \"F\"  found.\n"
       "   Registered fonts: \"F\" not found.\n"},
  };
  for (const Case& c : cases) {
    // The fake keeps a bare pointer to this local, so it must be alive during the search and the
    // pointer set again before the next one.
    FontLookupResult canned;
    canned.Code = c.code;
    for (const char* url : c.urls) canned.SearchedURLs.Add(String(url));
    canned.ImportURL = String(c.importUrl);
    mMovie.Canned = &canned;
    std::string log = LoggedSearch("F", 0);
    const std::string head = "Searching for font: \"F\" \n";
    ASSERT_EQ(log.compare(0, head.size(), head), 0) << log;
    log.erase(0, head.size());
    // Cutting at the first provider line leaves what the lookup result and the registered fonts
    // wrote, so the cases need not repeat the ending.
    const UPInt provider = log.find("   Searching FontProvider");
    ASSERT_NE(provider, std::string::npos) << log;
    EXPECT_EQ(log.substr(0, provider), c.lines) << c.code;
  }
  // Without a provider a name-only result says so too.
  mStates->SetStates(nullptr, nullptr, nullptr, nullptr);
  FontLookupResult canned;
  canned.Code = FontLookupResult::kOwnPlaceholder;
  mMovie.Canned = &canned;
  EXPECT_NE(LoggedSearch("F", 0).find("   FontLib not installed.\n   FontProvider not installed.\nFont not found.\n"),
            std::string::npos);
}

TEST_F(FontResolverTest, FontMapSubstitutesNameStyleAndScale) {
  InstallProvider();
  mProvider->Families = {"Liberation Sans", "Liberation Serif"};
  Ptr<FontMap> map = Ptr<FontMap>::Adopt(new FontMap);
  ASSERT_TRUE(map->MapFont("Arial", FontMapEntry{String("Liberation Sans"), 0.9f, 0x10}));
  ASSERT_TRUE(map->MapFont("$Title", FontMapEntry{String("Liberation Serif"), 1.5f, 0xA}));
  // The provider is the one InstallProvider already set, so the map is the single change reported.
  EXPECT_EQ(mStates->SetStates(nullptr, map.Get(), mProvider.Get(), nullptr), UInt32(FontStates::kChanged_FontMap));

  struct Case {
    const char* name;
    UInt32 flags;
    const char* ask;  // what the provider was asked for
    float scale;
  };
  const Case cases[] = {
      {"ARIAL", FF_Italic, "Liberation Sans/1", 0.9f},  // 0x10 keeps the request's style
      {"$title", 0, "Liberation Serif/2", 1.5f},        // 0xA searches bold
  };
  for (const Case& c : cases) {
    mProvider->Asks.clear();
    Ptr<FontHandle> h = Find(c.name, c.flags);
    ASSERT_TRUE(h) << c.name;
    // Guards the Asks[0] below: with an empty list that index would be out of range.
    ASSERT_FALSE(mProvider->Asks.empty()) << c.name;
    EXPECT_EQ(mProvider->Asks[0], c.ask) << c.name;
    EXPECT_EQ(h->GetScale(), c.scale) << c.name;
    // The handle carries the spelling of the request, "ARIAL", not the map's "Arial" nor the
    // target's "Liberation Sans".
    EXPECT_STREQ(h->GetEffectiveName(), c.name) << c.name;
    // Cached under the requested name: the next ask stays in the resolver.
    mProvider->Asks.clear();
    EXPECT_EQ(Find(c.name, c.flags).Get(), h.Get()) << c.name;
    EXPECT_TRUE(mProvider->Asks.empty()) << c.name;
  }
  // A mapped name whose target is cached under another scale reuses its
  // face; the provider is not asked again.
  Ptr<FontHandle> serif = Find("Liberation Serif", 0);
  ASSERT_TRUE(serif);
  // Added after the map was handed to the states; the entry takes effect with no further SetStates
  // call.
  ASSERT_TRUE(map->MapFont("Times", FontMapEntry{String("Liberation Serif"), 1.25f, 0x10}));
  mProvider->Asks.clear();
  Ptr<FontHandle> times = Find("Times", 0);
  ASSERT_TRUE(times);
  EXPECT_TRUE(mProvider->Asks.empty());
  EXPECT_EQ(times->GetFace(), serif->GetFace());
  EXPECT_EQ(times->GetScale(), 1.25f);
  EXPECT_STREQ(times->GetEffectiveName(), "Times");
  EXPECT_EQ(Find("times", 0).Get(), times.Get());

  std::string log = LoggedSearch("Arial", 0);
  EXPECT_NE(log.find("   Applying FontMap: \"Arial\"  mapped to \"Liberation Sans\"\n"
                     "   Searching FontProvider: \"Liberation Sans\"  found.\n"),
            std::string::npos)
      << log;
}

TEST_F(FontResolverTest, RegisteredFontsCarryTheirBindingAndLeaveWithIt) {
  Ptr<SwfFontFace> face = MakeFace("Script Font", 0);
  mMovie.Registered.push_back(face);
  // The resource serves purely as an identity here: the handle must report this same object as its
  // binding, and removal goes by it.
  mMovie.RegisteredBinding = Ptr<ResourceBase>::Adopt(new FontResource(face.Get(), static_cast<ResourceBindTable*>(nullptr)));
  Ptr<FontHandle> h = Find("script font", 0);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->GetBinding(), mMovie.RegisteredBinding.Get());
  EXPECT_STREQ(h->GetName().ToCStr(), "");
  // Takes the handle out of the cache though the test still holds it. The handle stays valid but
  // has no owner, so its later release touches no cache.
  mResolver->RemoveFontsOf(mMovie.RegisteredBinding.Get());
  EXPECT_EQ(h->GetOwner(), nullptr);
  EXPECT_EQ(mResolver->GetCacheSize(), 0u);
}

TEST_F(FontResolverTest, IMECandidateListFontAnswersItsNameWhateverTheFlags) {
  Ptr<SwfFontFace> face = MakeFace("Sans", 0);
  Ptr<FontHandle> ime = Ptr<FontHandle>::Adopt(new FontHandle(nullptr, face.Get(), 0, "$IMECandidateListFont", 1, nullptr));
  mResolver->SetIMECandidateListFont(ime.Get());
  // Neither the case of the name nor the bold and device bits matter: the very handle that was set
  // comes back, with no faux copy made.
  EXPECT_EQ(Find("$imecandidatelistfont", FF_Bold | FF_DeviceFont).Get(), ime.Get());
  EXPECT_EQ(mMovie.MovieAsks, 0);
  // The default font is a real handle, not null, but its face has no glyphs.
  Ptr<FontHandle> fallback = Ptr<FontHandle>::Adopt(mResolver->GetDefaultFont());
  ASSERT_TRUE(fallback);
  EXPECT_FALSE(fallback->GetFace()->HasGlyphs());
}

TEST(FontStates, HoldsTheFontServicesAndForwardsOtherIds) {
  Ptr<StateRegistryImpl> registry = Ptr<StateRegistryImpl>::Adopt(new StateRegistryImpl);
  Ptr<State> other = Ptr<State>::Adopt(new State(kStateId_ActionControl));
  ASSERT_TRUE(registry->SetState(kStateId_ActionControl, other.Get()));
  Ptr<FontMap> map = Ptr<FontMap>::Adopt(new FontMap);
  // Put in the registry so that the checks below can tell a font service id, which is not
  // forwarded, from the ActionControl id, which is.
  ASSERT_TRUE(registry->SetState(kStateId_FontMap, map.Get()));
  Ptr<FontStates> held = Ptr<FontStates>::Adopt(new FontStates(registry.Get()));
  FontStates& states = *held;

  // The registry's FontMap is not answered until the states are set.
  EXPECT_EQ(Ptr<State>::Adopt(states.GetState(kStateId_FontMap)).Get(), nullptr);
  EXPECT_EQ(Ptr<State>::Adopt(states.GetState(kStateId_ActionControl)).Get(), other.Get());
  Ptr<FakeProvider> provider = Ptr<FakeProvider>::Adopt(new FakeProvider);
  Ptr<State> lib = Ptr<State>::Adopt(new State(kStateId_FontLib));
  struct Step {
    State* lib;
    State* map;
    State* provider;
    UInt32 changed;
  };
  // The steps build on each other, as each mask is the difference from the step before. Step two
  // repeats step one and gives 0; step four keeps the lib, so just the map and the provider are
  // reported as cleared.
  const Step steps[] = {
      {nullptr, map.Get(), nullptr, FontStates::kChanged_FontMap},
      {nullptr, map.Get(), nullptr, 0},
      {lib.Get(), map.Get(), provider.Get(), FontStates::kChanged_FontLib | FontStates::kChanged_FontProvider},
      {lib.Get(), nullptr, nullptr, FontStates::kChanged_FontMap | FontStates::kChanged_FontProvider},
  };
  for (const Step& s : steps) EXPECT_EQ(states.SetStates(s.lib, s.map, s.provider, nullptr), s.changed);
  EXPECT_EQ(Ptr<State>::Adopt(states.GetState(kStateId_FontLib)).Get(), lib.Get());
  // The registry still holds its FontMap, yet the null set in the last step stands.
  EXPECT_EQ(states.GetFontMap(), nullptr);
  EXPECT_EQ(states.GetDelegate(), registry.Get());
}

TEST(ProviderFonts, NamesShareOneKeyWhateverTheCaseAndStyleBitsMakeAnother) {
  Ptr<ResourceLib> lib = Ptr<ResourceLib>::Adopt(new ResourceLib);
  ASSERT_TRUE(lib->Init());
  Ptr<FakeProvider> provider = Ptr<FakeProvider>::Adopt(new FakeProvider);
  // Both spellings are listed because the fake minds case, and the name is passed on as the caller
  // wrote it.
  provider->Families = {"Sans", "sans"};
  auto create = [&](const char* name, UInt32 flags) {
    return Ptr<FontResource>::Adopt(CreateFontFromProvider(name, flags, provider.Get(), lib.Get()));
  };
  Ptr<FontResource> plain = create("Sans", 0);
  ASSERT_TRUE(plain);
  // "SANS" is not among the provider's families, so this can succeed only by finding the first
  // font in the library.
  EXPECT_EQ(create("SANS", FF_DeviceFont | FF_CodePage_Ansi).Get(), plain.Get());  // other bits stay out
  Ptr<FontResource> bold = create("sans", FF_Bold);
  ASSERT_TRUE(bold);
  EXPECT_NE(bold.Get(), plain.Get());
  EXPECT_TRUE(bold->GetFontFace()->Flags & FF_Bold);
  // Two asks for three successful calls: the "SANS" request never reached the provider.
  EXPECT_EQ(provider->Asks, (std::vector<std::string>{"Sans/0", "sans/2"}));  // asked as given

  // A provider without the font: null, and nothing stays filed.
  EXPECT_EQ(create("Nothing", 0).Get(), nullptr);
  // The two entries are the plain and the bold font; the failed request added none.
  EXPECT_EQ(lib->GetEntryCount(), 2u);
  // The last reference takes the font out of the library.
  plain.Clear();
  EXPECT_EQ(lib->GetEntryCount(), 1u);
  // Another provider is another key.
  Ptr<FakeProvider> second = Ptr<FakeProvider>::Adopt(new FakeProvider);
  second->Families = {"sans"};
  // Name, style and library equal those of the bold font above, so the provider is the one part of
  // the key that differs.
  Ptr<FontResource> other =
      Ptr<FontResource>::Adopt(CreateFontFromProvider("sans", FF_Bold, second.Get(), lib.Get()));
  ASSERT_TRUE(other);
  EXPECT_NE(other.Get(), bold.Get());
}

// The embedded-fonts movie (two plain DefineFont3 fonts), loaded with the
// player's font tag reader: bold comes out faux from the plain face.
TEST(MovieFontLookup, BoldRequestForEmbeddedPlainFontGivesCachedFauxBold) {
  RecordingLog log;
  Ptr<MovieDef> def = LoadFontEmbedsMovie(&log);
  ASSERT_TRUE(def);
  MovieFontResolver fonts(def.Get());
  Ptr<FontResolver>& resolver = fonts.Resolver;
  ASSERT_TRUE(resolver->Init());

  Ptr<FontHandle> bold = Ptr<FontHandle>::Adopt(resolver->FindFont("dejavu sans", FF_Bold, false, nullptr));
  ASSERT_TRUE(bold);
  EXPECT_STREQ(bold->GetFace()->GetName(), "DejaVu Sans");
  EXPECT_EQ(bold->GetFace()->Flags & FF_Bold, 0u);
  EXPECT_EQ(bold->GetHandleFlags(), UInt32(FF_Bold));
  EXPECT_GT(bold->GetFace()->GetGlyphCount(), 3000u);
  Ptr<FontHandle> again = Ptr<FontHandle>::Adopt(resolver->FindFont("DejaVu Sans", FF_Bold, false, nullptr));
  EXPECT_EQ(again.Get(), bold.Get());

  StringBuffer text;
  FontSearchLog searchLog(&text);
  // The plain face is found by a nested search, and the italic is then generated from it. Unlike
  // with the fake movie, no "Registered fonts" line follows the Exported one.
  Ptr<FontHandle> logged = Ptr<FontHandle>::Adopt(resolver->FindFont("Liberation Serif", FF_Italic, false, &searchLog));
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->GetOwner(), nullptr);  // a logged search caches nothing
  EXPECT_STREQ(text.ToCStr(),
               "Searching for font: \"Liberation Serif\" [Italic]\n"
               "   Movie resource: \"Liberation Serif\" [Italic] not found.\n"
               "   Imports       : \"Liberation Serif\" [Italic] not found.\n"
               "   Exported      : \"Liberation Serif\" [Italic] not found.\n"
               "   Searching for font: \"Liberation Serif\" \n"
               "      Movie resource: \"Liberation Serif\"  found.\n"
               "   Font \"Liberation Serif\" [Italic] will be generated from \"Liberation Serif\"\n");
  // The one entry is the bold handle, still held; the logged handle is alive as well but is not
  // counted.
  EXPECT_EQ(resolver->GetCacheSize(), 1u);
}

}  // namespace
