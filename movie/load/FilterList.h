// The FILTERLIST reader of PlaceObject3 tags and DefineButton2 records:
// builds drop shadow, blur, glow, bevel and colour matrix filters and reads
// past gradient glow, gradient bevel and convolution filters. Two readers
// with one format: the SWF stream (bounded by the open tag) and the bytes
// stored in a timeline command (bounded by their size). A filter whose body
// runs past the bytes left ends the list; the filters before it stay.
// Filters are allocated in the heap that owns the set, each with one
// reference that the set takes over. Loading or movie thread, one reader
// at a time.
#ifndef AMBREL_MOVIE_LOAD_FILTERLIST_H
#define AMBREL_MOVIE_LOAD_FILTERLIST_H

#include "movie/load/Stream.h"
#include "render/Filters.h"

namespace Ambrel {
namespace Vyx {

// Reads one list and appends each built filter to set. true when at least
// one filter was added, so a caller keeps its previous filters for an
// empty list. A null set only reads past the list.
bool ReadFilterList(Stream* stream, Render::FilterSet* set);
bool ReadFilterList(StreamContext* context, Render::FilterSet* set);

// Reads one list into a new set in heap (null: the global heap). true and
// *setOut with one reference when at least one filter was built; false and
// *setOut null otherwise (the list is still read past).
bool ReadFilterList(Stream* stream, Render::FilterSet** setOut, Heap* heap = nullptr);

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_FILTERLIST_H
