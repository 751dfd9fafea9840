// A sprite definition whose frame table the caller fills with commands it
// made in a movie's tag memory; the definition destroys them. Shared by the
// timeline tests and the place fuzzer.
#ifndef AMBREL_TESTS_MOVIE_LOAD_FRAMESDEF_H
#define AMBREL_TESTS_MOVIE_LOAD_FRAMESDEF_H

#include "movie/load/MovieData.h"
#include "movie/load/SpriteDef.h"

#include <cstring>
#include <vector>

namespace Ambrel {
namespace Vyx {
namespace Test {

class FramesDef : public SpriteDef {
 public:
  FramesDef() : SpriteDef(nullptr) {}
  // One frame per list; false when out of memory.
  bool SetFrames(TagMemoryAllocator* memory, const std::vector<std::vector<TimelineCommand*>>& frames) {
    if (!mFrames.Resize(frames.size())) return false;
    for (size_t f = 0; f < frames.size(); ++f) {
      if (frames[f].empty()) continue;
      auto** list = static_cast<TimelineCommand**>(memory->Alloc(frames[f].size() * sizeof(TimelineCommand*)));
      if (!list) return false;
      std::memcpy(list, frames[f].data(), frames[f].size() * sizeof(TimelineCommand*));
      mFrames[f] = ExecuteTagList(list, UInt32(frames[f].size()));
    }
    mFrameCount = mLoadedFrames = UInt32(frames.size());
    return true;
  }
};

}  // namespace Test
}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TESTS_MOVIE_LOAD_FRAMESDEF_H
