// The save store as a loader state (state 32), through which scripts'
// shared objects reach it. Holds one reference to the store.
#ifndef AMBREL_APP_SAVESTORESTATE_H
#define AMBREL_APP_SAVESTORESTATE_H

#include "app/SaveStore.h"
#include "movie/load/SharedObjectStore.h"

namespace Ambrel {
namespace App {

class SaveStoreState : public Vyx::SharedObjectStore {
 public:
  explicit SaveStoreState(SaveStore* store) : mpStore(store) {}
  ~SaveStoreState() override {}
  // No reference handed over.
  SaveStore* GetStore() const { return mpStore.Get(); }

  bool Load(const String& name, const String& localPath, SharedObjectVisitor* visitor,
            Vyx::FileOpener* opener) override {
    return mpStore->Load(name, localPath, visitor, opener);
  }
  SharedObjectVisitor* Save(const String& name, const String& localPath, Vyx::FileOpener* opener) override {
    return mpStore->Save(name, localPath, opener);
  }

 private:
  Ptr<SaveStore> mpStore;
};

}  // namespace App
}  // namespace Ambrel

#endif  // AMBREL_APP_SAVESTORESTATE_H
