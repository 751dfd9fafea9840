// Loaders of the player's own tags that describe images: ExporterInfo
// (1000, read with the header; nothing here), FontTextureInfo (1002: the
// glyph texture image, and texture glyphs for the fonts of the frame being
// read; a malformed tag is refused whole), DefineExternalImage
// (1003), DefineGradientMap (1004, refused), DefineSubImage (1008) and
// DefineExternalImage2 (1009). Images in separate files and sub-images are
// registered as resource data that becomes image resources when the frame
// is bound. Tag loop thread only; none closes the tag.
#ifndef AMBREL_MOVIE_LOAD_OWNTAGLOADERS_H
#define AMBREL_MOVIE_LOAD_OWNTAGLOADERS_H

#include "kernel/String.h"
#include "movie/load/MovieData.h"
#include "movie/load/TagLoaders.h"

namespace Ambrel {
namespace Vyx {

// Registers the image file fileName under resourceId through the job:
// use 3 when bits 16-27 of the id hold 6, else 1; the movie's exporter
// record goes with it. Answers the job's handle (a bind index).
ResourceHandle AddExternalImageResource(MovieLoadJob* job, UInt32 resourceId, const String& fileName,
                                        const String& exportName, UInt32 bitmapFormat, UInt32 targetWidth,
                                        UInt32 targetHeight);

void Vyx_ExporterInfoLoader(MovieLoadJob* job, const TagInfo& tagInfo);
void Vyx_FontTextureInfoLoader(MovieLoadJob* job, const TagInfo& tagInfo);
void Vyx_DefineExternalImageLoader(MovieLoadJob* job, const TagInfo& tagInfo);
void Vyx_DefineGradientMapLoader(MovieLoadJob* job, const TagInfo& tagInfo);
void Vyx_DefineSubImageLoader(MovieLoadJob* job, const TagInfo& tagInfo);
void Vyx_DefineExternalImage2Loader(MovieLoadJob* job, const TagInfo& tagInfo);

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_OWNTAGLOADERS_H
