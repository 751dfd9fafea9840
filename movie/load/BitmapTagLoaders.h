// Loaders of the bitmap tags: JPEGTables (8), DefineBits (6),
// DefineBitsJPEG2 (21), DefineBitsJPEG3/4 (35, 90) and DefineBitsLossless/2
// (20, 36). Each reads the tag's small header, hands the movie file to an
// image source positioned at the image data and registers the image under
// the character id through the load job; pixels are decoded later. A
// missing loader state is logged and the tag registers nothing. Tag loop
// thread only; none closes the tag.
#ifndef AMBREL_MOVIE_LOAD_BITMAPTAGLOADERS_H
#define AMBREL_MOVIE_LOAD_BITMAPTAGLOADERS_H

#include "movie/load/TagLoaders.h"

namespace Ambrel {
namespace Vyx {

void Vyx_JpegTablesLoader(MovieLoadJob* job, const TagInfo& tagInfo);
void Vyx_DefineBitsJpegLoader(MovieLoadJob* job, const TagInfo& tagInfo);
void Vyx_DefineBitsJpeg2Loader(MovieLoadJob* job, const TagInfo& tagInfo);
// DefineBitsJPEG3 (35) and DefineBitsJPEG4 (90).
void Vyx_DefineBitsJpeg3Loader(MovieLoadJob* job, const TagInfo& tagInfo);
// DefineBitsLossless (20) and DefineBitsLossless2 (36).
void Vyx_DefineBitsLosslessLoader(MovieLoadJob* job, const TagInfo& tagInfo);

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_BITMAPTAGLOADERS_H
