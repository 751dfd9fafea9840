// The media library: the player library with the flash.media classes, in
// its view of the table of built-in classes (every line's own record), and
// the movie root's services over it. The player program's movies run on
// it. Constant data.
#ifndef AMBREL_AS3_LIB_FLASH_MEDIA_MEDIALIBRARY_H
#define AMBREL_AS3_LIB_FLASH_MEDIA_MEDIALIBRARY_H

#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

class LibraryServices;

// The library a movie's VM is constructed with.
const CoreLibrary* GetMediaLibrary();
// The library as the movie root uses it (its script support is made with
// it).
const LibraryServices* GetMediaServices();

// The table of built-in classes as a VM over this library sees it,
// null-terminated.
extern const NativeClassRecord* const kMediaClassTable[];

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_MEDIA_MEDIALIBRARY_H
