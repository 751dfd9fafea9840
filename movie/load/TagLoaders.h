// The tag-loader tables and the dispatch of one open tag to its loader.
// One program-wide TagLoaderTable: codes 0-91 (SWF tags) and 1000-1009 (the
// player's own tags); a null entry means the tag is skipped. The table is
// initialised data, changed only at start-up (RegisterTagLoader, before any
// movie loads) and read without a lock by every load thread afterwards.
// DispatchTag always leaves the stream at the end of the tag it was given,
// as the stream clamped it, with the enclosing tags still open, whatever
// the loader read or left open. Loaders never close the tag they are given.
#ifndef AMBREL_MOVIE_LOAD_TAGLOADERS_H
#define AMBREL_MOVIE_LOAD_TAGLOADERS_H

#include "movie/load/Stream.h"

namespace Ambrel {
namespace Vyx {

// The load process whose stream and movie data a loader works on; its
// current stream is the one DispatchTag is given.
class MovieLoadJob;

// Reads the open tag's fields through the job's current stream and changes
// the movie data. tagInfo holds the header with the clamped length.
typedef void (*TagLoader)(MovieLoadJob* job, const TagInfo& tagInfo);

struct TagLoaderTable {
  static constexpr SInt32 kShowFrameCode = 1;  // closed by the loops, never dispatched
  static constexpr SInt32 kLastSwfCode = 91;
  static constexpr SInt32 kFirstOwnCode = 1000;
  static constexpr SInt32 kLastOwnCode = 1009;
  static constexpr int kSwfLoaderCount = kLastSwfCode + 1;
  static constexpr int kOwnLoaderCount = kLastOwnCode - kFirstOwnCode + 1;

  TagLoader SwfLoaders[kSwfLoaderCount];  // index = code
  TagLoader OwnLoaders[kOwnLoaderCount];  // index = code - 1000
};

// The program's table; writable so that start-up code (and tests, which
// restore it) may change entries of either array.
TagLoaderTable* GetTagLoaderTable();

// Stores loader (null clears the entry) for a code from 0 to 91 and answers
// true; any other code answers false and changes nothing. Not locked.
bool RegisterTagLoader(SInt32 code, TagLoader loader);

// The loader of a code: 0-91 and 1000-1009 from the table, null otherwise.
TagLoader LookupTagLoader(SInt32 code);
inline bool HasTagLoader(SInt32 code) { return LookupTagLoader(code) != nullptr; }

// Hands the innermost open tag of stream (opened by Stream::OpenTagInfo
// into tagInfo) to its loader, then closes it. ShowFrame and codes without
// a loader are only closed; ShowFrame's frame is the caller's to finish.
// Tags the loader opened and left open are closed first; a loader that
// closed the tag itself does not make this close its parent, and a tag the
// stream refused as nested too deep is only closed. Logs nothing: a clamped
// length was reported by the stream when it opened the tag. Answers whether
// a loader ran. The caller must not close the tag again.
bool DispatchTag(MovieLoadJob* job, Stream* stream, const TagInfo& tagInfo);

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_TAGLOADERS_H
