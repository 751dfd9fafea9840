// The save store as a loader state (state 32), through which scripts'
// shared objects reach it. Holds one reference to the store.
#ifndef AMBREL_APP_SAVESTORESTATE_H
#define AMBREL_APP_SAVESTORESTATE_H

#include "app/SaveStore.h"
#include "movie/load/State.h"

namespace Ambrel {
namespace App {

class SaveStoreState : public Vyx::State {
 public:
  explicit SaveStoreState(SaveStore* store) : State(Vyx::kStateId_SaveStore), mpStore(store) {}
  ~SaveStoreState() override {}
  // No reference handed over.
  SaveStore* GetStore() const { return mpStore.Get(); }

 private:
  Ptr<SaveStore> mpStore;
};

}  // namespace App
}  // namespace Ambrel

#endif  // AMBREL_APP_SAVESTORESTATE_H
