// Zlib inflation for compressed movies and tag data (RFC 1950 / 1951
// through the system zlib): the loader state that makes inflating files,
// and a one-shot inflate of a block in a tag stream into a caller's buffer.
// An inflating file reads a zlib stream from a source file (held) as if it
// were the plain file; the last 4096 inflated bytes serve short backward
// seeks, longer ones restart from the source start. zlib's memory comes
// from the heap that owns the inflater (or the caller's address). The state
// has no mutable fields and is shared freely; each file is used by one
// thread at a time.
#ifndef AMBREL_MOVIE_LOAD_ZLIBSUPPORT_H
#define AMBREL_MOVIE_LOAD_ZLIBSUPPORT_H

#include "kernel/File.h"
#include "movie/load/State.h"

namespace Ambrel {
namespace Vyx {

class Stream;

class ZlibState : public State {
 public:
  ZlibState() : State(kStateId_Zlib) {}
  ~ZlibState() override {}

  // A new inflating file over file, in the heap that owns this state; the
  // caller holds the one reference. A null or invalid source gives a file
  // that is not valid. Null only when out of memory.
  virtual FileObject* CreateZlibFile(FileObject* file);
  // Inflates the zlib block at the stream's position into size bytes of
  // buffer; zlib allocates in the heap that owns heapOwner. On return the
  // stream stands right after the bytes zlib consumed, and the buffer holds
  // what was inflated. Input is never taken past the innermost open tag.
  // true when the block ended within the buffer; failures are logged to
  // the stream's log.
  virtual bool Vyx_InflateWrapper(const void* heapOwner, Stream* stream, void* buffer, SInt32 size);
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_ZLIBSUPPORT_H
