// MediaLibrary - the player library with the flash.media classes.
#include "as3/lib/flash_media/MediaLibrary.h"

#include "as3/lib/PlayerLibrary.h"
#include "as3/lib/toplevel/BuiltinClasses.h"

namespace Ambrel {
namespace AS3 {

// Builds the library by copying the player library and putting in the class table made here, where
// the include turns each entry into the address of a record. The services object is built over
// that same library.
const NativeClassRecord* const kMediaClassTable[] = {
#define VYX_TOPLEVEL_CLASS(package, name) &k##name##ClassRecord,
#define VYX_ERROR_CLASS(package, name) &k##name##ClassRecord,
#define VYX_PLAYER_CLASS(package, name) &k##name##ClassRecord,
#define VYX_PLANNED_CLASS(package, name) &k##name##PlannedRecord,
#define VYX_MEDIA_CLASS(package, name) &k##name##ClassRecord,
#include "as3/lib/toplevel/BuiltinClasses.inc"
    nullptr,
};

namespace {

CoreLibrary MakeMediaLibrary() {
  // Taken by value, so the player library keeps its own table while everything else carries over
  // unchanged.
  CoreLibrary media = *GetPlayerLibrary();
  media.pClassTable = kMediaClassTable;
  return media;
}

}  // namespace

const CoreLibrary* GetMediaLibrary() {
  static const CoreLibrary media = MakeMediaLibrary();
  return &media;
}

const LibraryServices* GetMediaServices() {
  static const PlayerServices services(GetMediaLibrary());
  return &services;
}

}  // namespace AS3
}  // namespace Ambrel
