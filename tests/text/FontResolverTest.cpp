// The font lookup over a fake movie (a table of faces, counted asks) and
// a fake device-font provider: the search order, faux styles and their
// cache, the device retry, the search log's words, the FontMap, and the
// sharing of provider fonts through the resource library.
#include "text/FontResolver.h"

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
  Ptr<SwfFontFace> face = Ptr<SwfFontFace>::Adopt(new SwfFontFace(name, flags));
  if (glyphs) face->CodeTable.Set(0x41, 0);
  return face;
}

// The movie's own fonts, matched like the loader does: name without case,
// the bold and italic bits exactly.
class FakeMovie : public FontSource {
 public:
  FontFace* FindMovieFont(const char* name, UInt32 flags, FontLookupResult* info) override {
    ++MovieAsks;
    for (const Ptr<SwfFontFace>& face : Faces) {
      if (String::CompareNoCase(face->GetName(), name) != 0) continue;
      if ((face->Flags & 3) != (flags & 3)) continue;
      if (info) info->Code = (face->Flags & FF_NameOnly) ? FontLookupResult::kOwnPlaceholder : FontLookupResult::kOwn;
      face->AddRef();
      return face.Get();
    }
    return nullptr;
  }
  bool HasRegisteredFonts() const override { return true; }
  FontFace* FindRegisteredFont(const char*, UInt32, ResourceBase**) override {
    ++RegisteredAsks;
    return nullptr;
  }
  ResourceLib* GetResourceLib() override { return Lib.Get(); }

  std::vector<Ptr<SwfFontFace>> Faces;
  Ptr<ResourceLib> Lib;
  int MovieAsks = 0;
  int RegisteredAsks = 0;
};

// Device fonts by exact family name; bold and italic are asked for as such.
class FakeProvider : public FontProvider {
 public:
  FontFace* CreateFontFace(const char* name, UInt32 styleFlags) override {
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
  void SetUp() override {
    mMovie.Lib = Ptr<ResourceLib>::Adopt(new ResourceLib);
    ASSERT_TRUE(mMovie.Lib->Init());
    mStates = Ptr<FontStates>::Adopt(new FontStates(nullptr));
    mResolver = Ptr<FontResolver>::Adopt(new FontResolver(&mMovie, mStates.Get()));
    ASSERT_TRUE(mResolver->Init());
  }
  void InstallProvider() {
    mProvider = Ptr<FakeProvider>::Adopt(new FakeProvider);
    mStates->SetStates(nullptr, nullptr, mProvider.Get(), nullptr);
  }
  Ptr<FontHandle> Find(const char* name, UInt32 flags, bool isList = false) {
    return Ptr<FontHandle>::Adopt(mResolver->FindFont(name, flags, isList, nullptr));
  }
  std::string LoggedSearch(const char* name, UInt32 flags, Ptr<FontHandle>* out = nullptr) {
    StringBuffer buffer;
    FontSearchLog log(&buffer);
    Ptr<FontHandle> handle = Ptr<FontHandle>::Adopt(mResolver->FindFont(name, flags, false, &log));
    if (out) *out = handle;
    return buffer.ToCStr();
  }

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
  EXPECT_EQ(bold->GetHandleFlags(), UInt32(FF_Bold));
  EXPECT_EQ(bold->GetOwner(), mResolver.Get());
  EXPECT_EQ(bold->GetScale(), 1.0f);
  EXPECT_STREQ(bold->GetName().ToCStr(), "");  // same name as the face, case aside
  EXPECT_STREQ(bold->GetEffectiveName(), "Vera");
  const int asks = mMovie.MovieAsks;

  // Answered from the cache under the bold key. The plain handle the faux
  // one was copied from had no other holder, so it left the cache.
  EXPECT_EQ(Find("VERA", FF_Bold).Get(), bold.Get());
  EXPECT_EQ(mMovie.MovieAsks, asks);
  EXPECT_EQ(mResolver->GetCacheSize(), 1u);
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

}  // namespace
