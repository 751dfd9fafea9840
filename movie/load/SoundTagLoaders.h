// Loaders of the sound tags: DefineSound (14), StartSound (15),
// DefineButtonSound (17), SoundStreamHead and SoundStreamHead2 (18, 45),
// SoundStreamBlock (19), and the player's DefineExternalSound (1006) and
// DefineExternalStreamSound (1007). Each reads its open tag through the
// job's current stream and does nothing when the load has no audio state.
// Sound data is decoded to PCM here (ADPCM) or kept as it is (PCM, MP3);
// counts from the tag are bounded by the tag's bytes. Tag loop thread only.
#ifndef AMBREL_MOVIE_LOAD_SOUNDTAGLOADERS_H
#define AMBREL_MOVIE_LOAD_SOUNDTAGLOADERS_H

#include "movie/load/TagLoaders.h"

namespace Ambrel {

class SoundData;

namespace Vyx {

class ButtonSoundDef;

void Vyx_DefineSoundLoader(MovieLoadJob* job, const TagInfo& tagInfo);
void Vyx_StartSoundLoader(MovieLoadJob* job, const TagInfo& tagInfo);
void Vyx_ButtonSoundLoader(MovieLoadJob* job, const TagInfo& tagInfo);
void Vyx_SoundStreamHeadLoader(MovieLoadJob* job, const TagInfo& tagInfo);
void Vyx_SoundStreamBlockLoader(MovieLoadJob* job, const TagInfo& tagInfo);
void Vyx_DefineExternalSoundLoader(MovieLoadJob* job, const TagInfo& tagInfo);
void Vyx_DefineExternalStreamSoundLoader(MovieLoadJob* job, const TagInfo& tagInfo);

// The DefineSound body after the sound id: a new SoundData (one
// reference), or null when out of memory.
SoundData* ReadSoundData(MovieLoadJob* job, UInt32 soundId);
// The DefineButtonSound body after the button id: a new ButtonSoundDef in
// the movie data's heap (one reference), or null when out of memory.
ButtonSoundDef* ReadButtonSoundDef(MovieLoadJob* job);

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_SOUNDTAGLOADERS_H
