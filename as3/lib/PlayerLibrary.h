// The player's class library: the top-level library plus the classes of
// flash.events, flash.geom and flash.display, which replace the planned
// records of the same names, and the services the movie root asks of
// them.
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

// Each package's class records, null-terminated (in the package's own
// Package.cpp).
extern const NativeClassRecord* const kFlashEventsClasses[];
extern const NativeClassRecord* const kFlashGeomClasses[];
extern const NativeClassRecord* const kFlashDisplayClasses[];

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_PLAYERLIBRARY_H
