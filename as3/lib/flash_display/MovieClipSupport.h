// The timeline work behind the MovieClip members: frame counts, scene
// records, goto with labels and scenes, and the Scene and FrameLabel
// results. Used by MovieClip.cpp and its tests. Main thread only.
#ifndef AMBREL_AS3_LIB_FLASH_DISPLAY_MOVIECLIPSUPPORT_H
#define AMBREL_AS3_LIB_FLASH_DISPLAY_MOVIECLIPSUPPORT_H

#include "as3/lib/flash_display/MovieClip.h"

namespace Ambrel {
namespace AS3 {

// The frame count of the sprite's definition; 0 without.
UInt32 TimelineFrameCount(const Vyx::Sprite* sprite);
// The scene records of the sprite's definition (only the main timeline
// of a file has any) and their count; null and 0 otherwise.
const Vyx::SceneInfo* SceneRecordsOf(const Vyx::Sprite* sprite, UPInt* countOut);
// The first record whose frames hold frame; null when none does.
const Vyx::SceneInfo* SceneRecordAt(const Vyx::Sprite* sprite, SInt64 frame);

// A frame text as a 0-based target: a text of digits, blanks, tabs and a
// sign before the first digit is a number (leading blanks allowed; it
// must parse wholly) minus one, computed in 64 bits; any other non-empty
// text names a label of the definition (letter case ignored). false for
// the empty text, a number that does not parse and an unknown label.
bool ResolveFrameText(const Vyx::Sprite* sprite, const char* text, UPInt size, SInt64* targetOut);

// gotoAndPlay / gotoAndStop: resolves frame (and scene, for a String frame),
// moves the playhead, sets the play state and runs the frame scripts of the new
// frame. ArgumentError kError_SceneNotFound (unknown scene) or
// kError_FrameNotInScene (target outside the scene, or a text that names no
// frame) leave the playhead and play state unchanged.
void ClipGoto(VirtualMachine* vm, Vyx::Sprite* sprite, const Value& frame, const Value* scene, UInt32 playState);
// nextScene (+1) and prevScene (-1).
void StepScene(Vyx::Sprite* sprite, int direction);
// Moves the playhead to frame (0-based): the frame's children are placed
// first and constructed afterwards, in display-list order.
void GotoPlacedFrame(Vyx::Sprite* sprite, UInt32 frame);

// The current frame got a frame script: the movie root runs it at its
// next frame-constructed pass.
void MarkFrameScriptPending(Vyx::Sprite* sprite);

// Results: a new Scene (record, or the implicit scene of sprite when
// record is null), the Array of every Scene, the Array of a scene's
// FrameLabels. Null stored when nothing can be made.
void StoreNewScene(VirtualMachine* vm, Value* result, const Vyx::SceneInfo* record, Vyx::Sprite* sprite);
void StoreSceneList(VirtualMachine* vm, Value* result, Vyx::Sprite* sprite);
void StoreSceneLabels(VirtualMachine* vm, Value* result, const Vyx::SceneInfo* record, Vyx::Sprite* sprite);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_DISPLAY_MOVIECLIPSUPPORT_H
