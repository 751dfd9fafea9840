// The font resolver of one movie-definition record of a movie: its fonts
// come from the definition (own, imported and exported fonts), then from
// the fonts scripts registered with the movie, then from the movie's font
// services (FontStates). The record holds it; every text view made for
// the definition's fields holds it too. Main thread only.
#ifndef AMBREL_MOVIE_DISPLAY_MOVIEFONTS_H
#define AMBREL_MOVIE_DISPLAY_MOVIEFONTS_H

#include "text/FontResolver.h"

namespace Ambrel {
namespace Vyx {

class MovieImpl;

// The movie's fonts as a resolver sees them. The movie is not counted (it
// outlives every record), the definition is.
class MovieFontSource : public FontSource {
 public:
  MovieFontSource(MovieImpl* movie, MovieDef* def) : mpMovie(movie), mpDef(def) {}
  FontFace* FindMovieFont(const char* name, UInt32 flags, FontLookupResult* info) override;
  bool HasRegisteredFonts() const override { return mpMovie != nullptr; }
  FontFace* FindRegisteredFont(const char* name, UInt32 flags, ResourceBase** bindingOut) override;
  ResourceLib* GetResourceLib() override { return mpDef ? mpDef->GetResourceLib() : nullptr; }

 private:
  MovieImpl* mpMovie;
  Ptr<MovieDef> mpDef;
};

class DefinitionFontResolver : public FontResolver {
 public:
  // states is counted. Call Init.
  DefinitionFontResolver(MovieImpl* movie, MovieDef* def, FontStates* states)
      : FontResolver(&mSource, states), mSource(movie, def), mpStates(states) {}

 private:
  MovieFontSource mSource;  // used by the base only after construction
  Ptr<FontStates> mpStates;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_DISPLAY_MOVIEFONTS_H
