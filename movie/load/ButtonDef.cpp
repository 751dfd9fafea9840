#include "movie/load/ButtonDef.h"

#include <new>

namespace Ambrel {
namespace Vyx {

ButtonDef::~ButtonDef() {
  // mpSounds stays null until button sounds are read; the sound reader
  // that fills it owns its destruction.
  AMB_ASSERT(!mpSounds);
  Memory::Free(mpScale9Grid);
  mpScale9Grid = nullptr;
  for (RefCounted* action : mConditionActions) {
    if (action) action->Release();
  }
  mConditionActions.Clear();
  mRecords.Clear();
}

bool ButtonDef::SetScale9Grid(const Render::RectF& rect) { return StoreScale9Grid(&mpScale9Grid, rect); }

}  // namespace Vyx
}  // namespace Ambrel
