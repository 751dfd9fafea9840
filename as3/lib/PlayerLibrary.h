// The player's class library: the top-level library with the classes of
// flash.events, flash.geom and flash.display and the placeholder classes,
// in its view of the table of built-in classes, and the services the
// movie root asks of them.
#ifndef AMBREL_AS3_LIB_PLAYERLIBRARY_H
#define AMBREL_AS3_LIB_PLAYERLIBRARY_H

#include "as3/vm/VirtualMachine.h"

namespace Ambrel {
namespace AS3 {

class LibraryServices;

// The library a movie's VM is constructed with.
const CoreLibrary* GetPlayerLibrary();
// The library as the movie root uses it (its script support is made
// with it); constant.
const LibraryServices* GetPlayerServices();

// The table of built-in classes as a VM over this library sees it: every
// line's record, null-terminated.
extern const NativeClassRecord* const kPlayerClassTable[];

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_PLAYERLIBRARY_H
