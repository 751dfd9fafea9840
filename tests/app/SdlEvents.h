// SDL events as a window hands them to the Linux view, built for tests
// that dispatch them directly or push them through SDL's queue.
#ifndef AMBREL_TESTS_APP_SDLEVENTS_H
#define AMBREL_TESTS_APP_SDLEVENTS_H

#include <SDL.h>

#include <cstring>

namespace Ambrel {
namespace App {
namespace Test {

inline SDL_Event MouseButton(Uint32 type, Uint8 button, int x, int y) {
  SDL_Event e;
  std::memset(&e, 0, sizeof(e));
  e.type = type;
  e.button.button = button;
  e.button.x = x;
  e.button.y = y;
  return e;
}

inline SDL_Event MouseMotion(int x, int y) {
  SDL_Event e;
  std::memset(&e, 0, sizeof(e));
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}

// mod: SDL's modifier bits as they are after the key's change.
inline SDL_Event Key(Uint32 type, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  SDL_Event e;
  std::memset(&e, 0, sizeof(e));
  e.type = type;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  return e;
}

}  // namespace Test
}  // namespace App
}  // namespace Ambrel

#endif  // AMBREL_TESTS_APP_SDLEVENTS_H
