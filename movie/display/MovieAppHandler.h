// The host's handler of a movie (state 8): told when an editable text
// field gains or loses keyboard focus, so that the host can show or hide
// its text input. Main thread.
#ifndef AMBREL_MOVIE_DISPLAY_MOVIEAPPHANDLER_H
#define AMBREL_MOVIE_DISPLAY_MOVIEAPPHANDLER_H

#include "movie/load/State.h"

namespace Ambrel {
namespace Vyx {

class MovieAppHandler : public State {
 public:
  MovieAppHandler() : State(kStateId_AppHandler) {}
  // bounds: the field's left, top, right and bottom in stage pixels.
  virtual void OnFocusGained(bool multiline, const float* bounds) = 0;
  virtual void OnFocusLost() = 0;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_DISPLAY_MOVIEAPPHANDLER_H
