// Hostile movies through the whole load from memory: each ends, logs why,
// and leaves the sanitizers quiet.
#include "movie/load/MovieLoader.h"
#include "tests/movie/load/SwfWriter.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <string>

namespace Ambrel {
namespace Vyx {
namespace {

using Test::SwfWriter;
using Bytes = SwfWriter::Bytes;

using Test::Concat;
using Test::ShowFrame;
using Test::End;


struct LoadResult {
  Ptr<MovieDef> Def;
  std::vector<std::string> Texts;
};

class RefusingOpener : public FileOpener {
 public:
  FileObject* OpenFile(const char*, SInt32, SInt32) override { return nullptr; }
};

LoadResult LoadBytes(const Bytes& bytes) {
  RecordingLog log;
  LoadResult result;
  {
    Ptr<RefusingOpener> opener = Ptr<RefusingOpener>::Adopt(new RefusingOpener);
    MovieLoader loader(opener.Get(), nullptr);
    loader.SetLog(&log);
    MovieLoaderImpl* impl = loader.GetLoaderImpl();
    Ptr<LoaderStateSet> states = Ptr<LoaderStateSet>::Adopt(new LoaderStateSet);
    EXPECT_TRUE(states->Init(impl, impl->GetRegistry(), nullptr, nullptr, impl->GetResourceLib()));
    result.Def = Ptr<MovieDef>::Adopt(
        impl->CreateMovieFromMemory(states.Get(), bytes.data(), bytes.size(), kLoad_WaitFirstFrame, nullptr, 0));
  }
  result.Texts = log.Texts;
  return result;
}

bool HasText(const LoadResult& r, const std::string& part) {
  for (const std::string& t : r.Texts)
    if (t.find(part) != std::string::npos) return true;
  return false;
}

// The frame RECT, rate and count of a header, then body; fileLength 0 is
// the real length.
Bytes Movie(const Bytes& body, uint32_t fileLength = 0, uint16_t frames = 1, const char* sig = "FWS") {
  return SwfWriter::File(sig, 10, body, fileLength, 0x1800, frames);
}

TEST(HostileLoad, CutHeadersAreRefusedWithTheLoaderMessage) {
  const Bytes full = Movie(Concat({ShowFrame(), End()}));
  for (size_t cut : {size_t(1), size_t(3), size_t(4), size_t(7)}) {
    SCOPED_TRACE(cut);
    LoadResult r = LoadBytes(Bytes(full.begin(), full.begin() + cut));
    EXPECT_FALSE(r.Def);
    EXPECT_FALSE(r.Texts.empty());
  }
}

TEST(HostileLoad, TruncatedFilesEndAtTheRealEnd) {
  struct Case {
    const char* Name;
    Bytes File;
  } cases[] = {
      // A header claiming 2 GiB over a few bytes of tags.
      {"huge length", Movie(Concat({ShowFrame(), ShowFrame()}), 0x7FFFFFF0u, 2)},
      // A long tag whose length runs past the data.
      {"tag past end", Movie(Concat({ShowFrame(), SwfWriter().TagHeader(200, 0xFFFFFFF0u, true).U32(7).GetBytes()}))},
      // A tag header cut in the middle.
      {"cut tag header", Movie(Concat({ShowFrame(), Bytes{0x3F}}))},
      // Compressed data cut short.
      {"cut zlib", [] {
         Bytes b = Movie(Concat({ShowFrame(), ShowFrame(), End()}), 0, 2, "CWS");
         b.resize(b.size() - 6);
         return b;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    LoadResult r = LoadBytes(c.File);
    ASSERT_TRUE(r.Def);
    const UInt32 state = r.Def->GetContent()->GetLoadState();
    EXPECT_TRUE(state == kLoadState_Loaded || state == kLoadState_Failed);
    EXPECT_GE(r.Def->GetContent()->GetLoadingFrame(), 1u);
    EXPECT_FALSE(r.Texts.empty());
  }
}

TEST(HostileLoad, TagLengthsThatPointBackwardsCannotLoop) {
  // Short tags of length 0 and a long tag claiming 0: the loop moves on;
  // an End in the middle stops it with the warning.
  Bytes body = Concat({SwfWriter().TagHeader(200, 0, true).GetBytes(), ShowFrame(), End(), ShowFrame()});
  LoadResult r = LoadBytes(Movie(body, 0, 2));
  ASSERT_TRUE(r.Def);
  EXPECT_TRUE(HasText(r, "Stream-end tag hit, but not at the end of the file yet; stopping for safety"));
  EXPECT_EQ(r.Def->GetContent()->GetLoadingFrame(), 1u);
}

TEST(HostileLoad, HugeCountsInTagsAreBoundedByTheTag) {
  struct Case {
    const char* Name;
    Bytes Tag;
    const char* Message;  // null: the load succeeds without one
  } cases[] = {
      {"export count", SwfWriter().Tag(56, SwfWriter().U16(0xFFFF).U16(1).String("a")).GetBytes(),
       "Don't know how to export Resource 'a'"},
      // The import cannot be opened: the first frame fails to bind.
      {"import count", SwfWriter().Tag(57, SwfWriter().String("x.swf").U16(0xFFFF).U16(1)).GetBytes(),
       "Loader failed to open 'x.swf'"},
      {"scene count", SwfWriter().Tag(86, SwfWriter().EncodedU32(0xFFFFFFFFu).EncodedU32(0)).GetBytes(), nullptr},
      {"label count", SwfWriter().Tag(86, SwfWriter().EncodedU32(1).EncodedU32(0).String("s").EncodedU32(0x7FFFFFFF))
                          .GetBytes(), nullptr},
      // Its end is clamped to the data end, which swallows every frame.
      {"metadata", SwfWriter().TagHeader(77, 0x7FFFFF00u, true).Raw("<x", 2).GetBytes(), "runs past the end"},
      {"label without end", SwfWriter().TagHeader(43, 3).Raw("abc", 3).GetBytes(), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    LoadResult r = LoadBytes(Movie(Concat({c.Tag, ShowFrame(), End()})));
    if (c.Message) {
      EXPECT_TRUE(HasText(r, c.Message));
    }
    if (r.Def) {
      EXPECT_LE(r.Def->GetContent()->GetLoadingFrame(), 1u);
      EXPECT_EQ(r.Def->GetContent()->GetLoadState(), UInt32(kLoadState_Loaded));
    } else {
      EXPECT_TRUE(c.Message) << (r.Texts.empty() ? "" : r.Texts[0]);
    }
  }
}

TEST(HostileLoad, ExtraFramesAreCountedButNotStored) {
  LoadResult r = LoadBytes(Movie(Concat({ShowFrame(), ShowFrame(), ShowFrame(), End()}), 0, 1));
  ASSERT_TRUE(r.Def);
  EXPECT_TRUE(HasText(r, "Invalid SWF file: failed to load frame #2 since total frames counter is 1"));
  EXPECT_EQ(r.Def->GetContent()->GetLoadingFrame(), 3u);
  ExecuteTagList list;
  r.Def->GetContent()->GetFrameCommands(&list, 2);
  EXPECT_EQ(list.Count, 0u);
}

TEST(HostileLoad, ZeroAndHugeFrameCountsLoad) {
  for (uint16_t frames : {uint16_t(0), uint16_t(0xFFFF)}) {
    SCOPED_TRACE(frames);
    LoadResult r = LoadBytes(Movie(Concat({ShowFrame(), End()}), 0, frames));
    ASSERT_TRUE(r.Def);
    EXPECT_EQ(r.Def->GetContent()->GetLoadState(), UInt32(kLoadState_Loaded));
  }
}

TEST(HostileLoad, LzmaAndUnknownSignaturesAreUnknownFormats) {
  for (const char* sig : {"ZWS", "XWS"}) {
    SCOPED_TRACE(sig);
    Bytes b = Movie(Concat({ShowFrame(), End()}));
    std::memcpy(b.data(), sig, 3);
    LoadResult r = LoadBytes(b);
    EXPECT_FALSE(r.Def);
    EXPECT_TRUE(HasText(r, "Unknown file format at URL \"*Bytes@"));
  }
}

}  // namespace
}  // namespace Vyx
}  // namespace Ambrel
