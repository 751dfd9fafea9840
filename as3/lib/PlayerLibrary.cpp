// PlayerLibrary - the top-level library with the player's packages.
#include "as3/lib/PlayerLibrary.h"

#include "as3/lib/toplevel/TopLevelLibrary.h"

namespace Ambrel {
namespace AS3 {

namespace {

const NativeClassRecord* const* const kPackages[] = {kFlashEventsClasses, kFlashGeomClasses, kFlashDisplayClasses};

struct PlayerLibrary {
  CoreLibrary Library;
  // Every package's records and the terminating null.
  const NativeClassRecord* Classes[256];
};

PlayerLibrary MakePlayerLibrary() {
  PlayerLibrary player = {*GetCoreLibrary(), {}};
  UPInt n = 0;
  for (const NativeClassRecord* const* package : kPackages)
    for (const NativeClassRecord* const* r = package; *r && n + 1 < sizeof(player.Classes) / sizeof(player.Classes[0]);
         ++r)
      player.Classes[n++] = *r;
  player.Classes[n] = nullptr;
  player.Library.pPlayerClasses = player.Classes;
  return player;
}

}  // namespace

const CoreLibrary* GetPlayerLibrary() {
  static const PlayerLibrary player = MakePlayerLibrary();
  return &player.Library;
}

}  // namespace AS3
}  // namespace Ambrel
