// Loaders of the control tags: End, Protect, FrameLabel, ExportAssets,
// ImportAssets (1 and 2), DebugID, SetTabIndex, FileAttributes, Metadata
// and DefineSceneAndFrameLabelData. Each reads its open tag through the
// job's current stream and changes the job's movie data; none closes the
// tag. Called on the tag loop's thread only (TagLoaders.cpp lists them).
// Counts read from a tag are bounded by the bytes left in it.
#ifndef AMBREL_MOVIE_LOAD_CONTROLTAGLOADERS_H
#define AMBREL_MOVIE_LOAD_CONTROLTAGLOADERS_H

#include "movie/load/TagLoaders.h"

namespace Ambrel {
namespace Vyx {

// End (0) and Protect (24): nothing to keep.
void Vyx_EndLoader(MovieLoadJob* job, const TagInfo& tagInfo);
void Vyx_ProtectLoader(MovieLoadJob* job, const TagInfo& tagInfo);
// FrameLabel (43): to the sprite being read, else to the movie data.
void Vyx_FrameLabelLoader(MovieLoadJob* job, const TagInfo& tagInfo);
// ExportAssets (56).
void Vyx_ExportLoader(MovieLoadJob* job, const TagInfo& tagInfo);
// ImportAssets (57) and ImportAssets2 (71).
void Vyx_ImportLoader(MovieLoadJob* job, const TagInfo& tagInfo);
// DebugID (63) and SetTabIndex (66): read and dropped.
void Vyx_DebugIdLoader(MovieLoadJob* job, const TagInfo& tagInfo);
void Vyx_SetTabIndexLoader(MovieLoadJob* job, const TagInfo& tagInfo);
// FileAttributes (69): the low 16 bits of the flags.
void Vyx_FileAttributesLoader(MovieLoadJob* job, const TagInfo& tagInfo);
// Metadata (77).
void Vyx_MetadataLoader(MovieLoadJob* job, const TagInfo& tagInfo);
// DefineSceneAndFrameLabelData (86): only the first such tag counts.
void Vyx_DefineSceneAndFrameLabelDataLoader(MovieLoadJob* job, const TagInfo& tagInfo);

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_CONTROLTAGLOADERS_H
