// Playing the sounds of a movie's definitions in its sprites: the start
// records of StartSound commands and button state changes, and the stream
// sound of a timeline, kept in step with its frames. Main thread only.
#ifndef AMBREL_MOVIE_DISPLAY_SOUNDPLAYBACK_H
#define AMBREL_MOVIE_DISPLAY_SOUNDPLAYBACK_H

#include "kernel/RefCount.h"

namespace Ambrel {

class SoundRenderer;

namespace Vyx {

class MovieImpl;
class Sprite;
class StreamSoundDef;
struct SoundStartRecord;

// The sound renderer of the movie's audio state, with a reference; null
// without a movie, an audio state or a renderer.
Ptr<SoundRenderer> AcquireSoundRenderer(MovieImpl* movie);

// Starts (or, with the stop flag, stops every playing instance of) the
// record's sound in sprite, through the renderer of the movie's audio
// state. Nothing happens without a sprite, an audio state, a renderer, a
// sound resource or, for a start, a channel.
void PlaySoundRecord(const SoundStartRecord& record, Sprite* sprite);

// Runs the stream for frame of sprite: starts the stream channel inside the
// stream's frames, stops it outside, and every sync-interval frames moves
// the sound or forces movie frames so that sound and timeline stay within
// the audio state's tolerance. false when no channel could be started.
bool ProcessStreamSound(StreamSoundDef* stream, MovieImpl* movie, UInt32 frame, Sprite* sprite);

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_DISPLAY_SOUNDPLAYBACK_H
