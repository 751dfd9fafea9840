// Loaders of the character tags that are not shapes, sprites or texts:
// buttons, morph shapes, binary data, scaling grids, the font tags (read
// past: the text engine owns font faces), and the script tags DoAction and
// DoInitAction, which this player skips with a message. Each reads its open
// tag through the job's current stream; none closes the tag. Buttons,
// morph shapes and binary data are registered only at the top level of the
// file, not inside a DefineSprite body. Tag loop thread only.
#ifndef AMBREL_MOVIE_LOAD_CHARACTERTAGLOADERS_H
#define AMBREL_MOVIE_LOAD_CHARACTERTAGLOADERS_H

#include "movie/load/TagLoaders.h"

namespace Ambrel {
namespace Vyx {

// DefineButton (7) and DefineButton2 (34).
void Vyx_ButtonLoader(MovieLoadJob* job, const TagInfo& tagInfo);
// DefineMorphShape (46) and DefineMorphShape2 (84).
void Vyx_DefineMorphShapeLoader(MovieLoadJob* job, const TagInfo& tagInfo);
// DefineScalingGrid (78): the scale-9 grid of a sprite or button.
void Vyx_DefineScalingGridLoader(MovieLoadJob* job, const TagInfo& tagInfo);
// DefineBinaryData (87): an empty button stands for the data.
void Vyx_DefineBinaryDataLoader(MovieLoadJob* job, const TagInfo& tagInfo);
// DoAction (12) and DoInitAction (59): skipped with a message.
void Vyx_DoActionLoader(MovieLoadJob* job, const TagInfo& tagInfo);
void Vyx_DoInitActionLoader(MovieLoadJob* job, const TagInfo& tagInfo);
// DefineEditText (37), DefineText and DefineText2 (11, 33): registered at
// the top level only. CSMTextSettings (74): marks the edit or static text
// it names.
void Vyx_DefineEditTextLoader(MovieLoadJob* job, const TagInfo& tagInfo);
void Vyx_DefineTextLoader(MovieLoadJob* job, const TagInfo& tagInfo);
void Vyx_CSMTextSettingsLoader(MovieLoadJob* job, const TagInfo& tagInfo);
// DefineFont, DefineFont2, DefineFont3 (10, 48, 75) and DefineCompactedFont
// (1005); DefineFontInfo and DefineFontInfo2 (13, 62).
void Vyx_DefineFontLoader(MovieLoadJob* job, const TagInfo& tagInfo);
void Vyx_DefineFontInfoLoader(MovieLoadJob* job, const TagInfo& tagInfo);

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_CHARACTERTAGLOADERS_H
