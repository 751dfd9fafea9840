// The base of every loader state: a counted object with a 32-bit state id
// fixed by the concrete state's constructor. Registries file states under
// their id. States are shared between the loader's threads; a state with
// fields synchronises them itself.
#ifndef AMBREL_MOVIE_LOAD_STATE_H
#define AMBREL_MOVIE_LOAD_STATE_H

#include "kernel/RefCount.h"

namespace Ambrel {
namespace Vyx {

class State : public RefCounted {
 public:
  explicit State(UInt32 stateId) : mStateId(stateId) {}
  UInt32 GetStateId() const { return mStateId; }

 private:
  UInt32 mStateId;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_STATE_H
