// The embedded-fonts test movie (tests/text/fixtures/FontEmbeds.hx: DejaVu
// Sans and Liberation Serif as DefineFont3), loaded inline and bound with
// the player's font tag reader.
#ifndef AMBREL_TESTS_TEXT_FONTEMBEDSMOVIE_H
#define AMBREL_TESTS_TEXT_FONTEMBEDSMOVIE_H

#include "movie/load/MovieDef.h"
#include "movie/load/MovieLoader.h"
#include "tests/support/RecordingLog.h"
#include "text/FontResolver.h"
#include "text/SwfFontTags.h"

#include <gtest/gtest.h>

namespace Ambrel {
namespace Vyx {

// The bound definition, or null with a test failure naming the first
// logged message. The definition logs to log, which must outlive it.
inline Ptr<MovieDef> LoadFontEmbedsMovie(RecordingLog* log) {
  MovieLoader loader;
  EXPECT_TRUE(loader.IsValid());
  EXPECT_TRUE(loader.SetLog(log));
  EXPECT_TRUE(loader.SetState(kStateId_FontTagReader, Ptr<SwfFontTagReader>::Adopt(new SwfFontTagReader).Get()));
  Ptr<MovieDef> def = Ptr<MovieDef>::Adopt(loader.CreateMovie(VYX_FONT_EMBEDS_MOVIE, kLoad_Inline, 0, true));
  EXPECT_TRUE(def) << (log->Texts.empty() ? "" : log->Texts[0]);
  return def;
}

// A resolver over a bound movie's fonts with empty font states; call
// Resolver->Init() before use. def must outlive it.
struct MovieFontResolver {
  explicit MovieFontResolver(MovieDef* def)
      : Source(def),
        States(Ptr<FontStates>::Adopt(new FontStates(nullptr))),
        Resolver(Ptr<FontResolver>::Adopt(new FontResolver(&Source, States.Get()))) {}
  MovieDefFontSource Source;
  Ptr<FontStates> States;
  Ptr<FontResolver> Resolver;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TESTS_TEXT_FONTEMBEDSMOVIE_H
