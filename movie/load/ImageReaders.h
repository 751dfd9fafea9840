// The loader state that holds the image file readers (state 12): an
// ImageReaderRegistry filed as a state, and the map from the loader's file
// type codes to the readers' file-format codes. Filled at start-up, read
// by every load thread afterwards.
#ifndef AMBREL_MOVIE_LOAD_IMAGEREADERS_H
#define AMBREL_MOVIE_LOAD_IMAGEREADERS_H

#include "movie/load/State.h"
#include "render/image/ImageFileReader.h"

namespace Ambrel {
namespace Vyx {

class ImageReaderRegistryState : public State, public Render::ImageReaderRegistry {
 public:
  // With addDefaults the KVT, TGA, JPEG, PNG and PVR readers are added.
  explicit ImageReaderRegistryState(bool addDefaults = false) : State(kStateId_ImageReaders) {
    if (addDefaults) AddAllReaders();
  }
  Render::ImageReaderRegistry* GetRegistry() { return this; }
};

// The registry filed as state 12 (every state of that id is one), or null.
inline ImageReaderRegistryState* AsImageReaders(State* state) {
  return state && state->GetStateId() == kStateId_ImageReaders ? static_cast<ImageReaderRegistryState*>(state)
                                                               : nullptr;
}

// The reader code (Render::ImageFileType) of a loader file type code
// (kFileType_*), or 0 for a type no reader has a code for.
UInt32 ImageReaderCodeOfFileType(UInt32 fileType);

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_IMAGEREADERS_H
