/*
 * Turns the place, remove, background and sprite tags open on the job's stream into timeline
 * commands or sprite resources. A command is built in the job's tag memory and filled from the
 * stream, and AddTimelineCommand is the last step, so a skipped tag leaves nothing in the
 * timeline. The place and remove loaders only pass their limits, names or types to two shared
 * helpers. Sprites read a nested body and are registered with the content by character id. The
 * loaders return nothing, so a failure shows at most as a log message.
 */
#include "movie/load/LoadJob.h"
#include "movie/load/SpriteDef.h"
#include "movie/load/StateRegistry.h"
#include "movie/load/TimelineCommands.h"

#include <new>

namespace Ambrel {
namespace Vyx {

namespace {

constexpr SInt32 kCodePlaceObject = 4;
constexpr UInt8 kClipActionsFlag = 0x80;
// Bytes reserved behind the flags byte when bit 7 is set. A 10-byte body is then stored as 14: it
// is read in at offset 4, FinishData moves its flags byte to offset 0 and zeroes offsets 1 to 4,
// and the remaining fields start at offset 5, where GetFieldStart expects them.
constexpr UInt32 kClipActionsSlot = 4;
// Shortest bodies that hold the depth: id and depth; flags and depth;
// two flags bytes and depth.
constexpr SInt32 kMinPlaceObjectBytes = 4;
constexpr SInt32 kMinPlaceObject2Bytes = 3;
constexpr SInt32 kMinPlaceObject3Bytes = 4;

bool IsAS3Movie(MovieLoadJob* job) { return (job->GetContent()->GetFileAttributes() & kFileAttr_AS3) != 0; }

// Copies the open tag's remaining bytes into a new place command and hands
// it to the job. name is the loader's for its messages.
void LoadPlaceCommand(MovieLoadJob* job, SInt32 tagCode, SInt32 minBytes, const char* name) {
  Stream* stream = job->GetStream();
  const SInt32 n = stream->GetBytesLeft();
  if (n < minBytes) {
    LogFormatted(job->GetLog(), kMsg_Error, "%s - tag of %d bytes is too short. Tag is skipped.", name, int(n));
    return;
  }
  // n is at least minBytes here, so the cast cannot turn a negative count into a huge one.
  if (UInt32(n) > kMaxPlaceTagBytes) {
    LogFormatted(job->GetLog(), kMsg_Error, "%s - tag of %d bytes is longer than %u. Tag is skipped.", name, int(n),
                 unsigned(kMaxPlaceTagBytes));
    return;
  }
  bool slot = false;
  // PlaceObject starts with a character id rather than a flags byte, so its first byte must not be
  // tested for bit 7.
  if (tagCode != kCodePlaceObject) {
    const SInt32 start = stream->Tell();
    slot = (stream->ReadU8() & kClipActionsFlag) != 0;
    // The flags byte was only peeked at; the copy below needs the whole body, flags included.
    stream->SetPosition(start);
    // Only clip actions depend on the movie's kind here; a place tag without them loads in either.
    if (slot && !IsAS3Movie(job)) {
      LogFormatted(job->GetLog(), kMsg_Error, "%s - AS2 support is not installed. Tag is skipped.", name);
      return;
    }
  }
  const UInt32 stored = UInt32(n) + (slot ? kClipActionsSlot : 0);
  void* memory = job->AllocTagMemory(StoredPlaceCommand::GetAllocSize(stored));
  if (!memory) {
    LogFormatted(job->GetLog(), kMsg_Error, "%s - out of tag memory for %u bytes. Tag is skipped.", name,
                 unsigned(stored));
    return;
  }
  const SInt32 version = job->GetContent()->GetVersion();
  StoredPlaceCommand* command = ConstructPlaceCommand(memory, tagCode, stored, version > 0 ? UInt32(version) : 0);
  if (!command) return;
  // Bytes past the end of a cut file read as zeros.
  stream->ReadToBuffer(command->GetDataForWrite() + (slot ? kClipActionsSlot : 0), n);
  // Must follow the copy, because it rearranges the stored bytes and lets the class inspect them,
  // and must precede the hand-over, so that the timeline receives a finished command.
  command->FinishData(slot);
  job->AddTimelineCommand(command);
}

// Command needs a default constructor and a Read that takes its fields from the open tag. Unlike
// place tags, remove tags are skipped altogether in a movie without the AS3 attribute.
template <typename Command>
void LoadRemoveCommand(MovieLoadJob* job, const char* name) {
  if (!IsAS3Movie(job)) {
    LogFormatted(job->GetLog(), kMsg_Error, "%s - AS2 support is not installed. Tag is skipped.", name);
    return;
  }
  void* memory = job->AllocTagMemory(AlignUp(sizeof(Command), alignof(std::max_align_t)));
  if (!memory) {
    LogFormatted(job->GetLog(), kMsg_Error, "%s - out of tag memory. Tag is skipped.", name);
    return;
  }
  Command* command = new (memory) Command();
  if (!command->Read(job)) {
    LogFormatted(job->GetLog(), kMsg_Error, "%s - tag is too short. Tag is skipped.", name);
    // The object was made by placement new in tag memory, so only its destructor is run; delete
    // would hand the heap a block it did not give out.
    command->~Command();
    return;
  }
  job->AddTimelineCommand(command);
}

}  // namespace

// TimelineTagLoaders - Sprites

void Vyx_DefineSpriteLoader(MovieLoadJob* job, const TagInfo& tagInfo) {
  if (job->GetTimelineIndex() == MovieLoadJob::kTimeline_Sprite) {
    // Its body would open a third tag on the stream's two-entry stack.
    LogFormatted(job->GetLog(), kMsg_Error,
                 "Vyx_DefineSpriteLoader - DefineSprite inside a sprite at offset %d. Tag is skipped.",
                 int(tagInfo.TagOffset));
    return;
  }
  Stream* stream = job->GetStream();
  if (stream->GetBytesLeft() < 2) return;
  const UInt32 id = stream->ReadU16();
  Ptr<MovieData> movieData = Ptr<MovieData>::Adopt(job->AcquireMovieData());
  if (!movieData) return;  // going away: the load is canceled
  SpriteDef* sprite = new (job->GetHeap()) SpriteDef(movieData.Get());
  if (!sprite) {
    LogFormatted(job->GetLog(), kMsg_Error, "Vyx_DefineSpriteLoader - out of memory for sprite %u", id);
    return;
  }
  // The body is read before the sprite is registered, so the content receives it with its frames
  // already loaded.
  sprite->ReadBody(job, id);
  sprite->SetId(id);
  if (!job->GetContent()->AddResource(id, sprite))
    LogFormatted(job->GetLog(), kMsg_Error, "Character %u: out of memory registering it", id);
  // Runs whether or not registration worked; the loader keeps no reference of its own.
  sprite->Release();
}

// TimelineTagLoaders - Place and remove

void Vyx_PlaceObjectLoader(MovieLoadJob* job, const TagInfo& tagInfo) {
  LoadPlaceCommand(job, tagInfo.TagCode, kMinPlaceObjectBytes, "Vyx_PlaceObjectLoader");
}

void Vyx_PlaceObject2Loader(MovieLoadJob* job, const TagInfo& tagInfo) {
  LoadPlaceCommand(job, tagInfo.TagCode, kMinPlaceObject2Bytes, "Vyx_PlaceObject2Loader");
}

void Vyx_PlaceObject3Loader(MovieLoadJob* job, const TagInfo& tagInfo) {
  LoadPlaceCommand(job, tagInfo.TagCode, kMinPlaceObject3Bytes, "Vyx_PlaceObject3Loader");
}

void Vyx_RemoveObjectLoader(MovieLoadJob* job, const TagInfo&) {
  LoadRemoveCommand<RemoveObjectCommand>(job, "Vyx_RemoveObjectLoader");
}

void Vyx_RemoveObject2Loader(MovieLoadJob* job, const TagInfo&) {
  LoadRemoveCommand<RemoveObject2Command>(job, "Vyx_RemoveObject2Loader");
}

// TimelineTagLoaders - Background

void Vyx_SetBackgroundColorLoader(MovieLoadJob* job, const TagInfo&) {
  Stream* stream = job->GetStream();
  // The colour takes three bytes, one each for red, green and blue.
  if (stream->GetBytesLeft() < 3) {
    LogFormatted(job->GetLog(), kMsg_Error, "Vyx_SetBackgroundColorLoader - tag is too short. Tag is skipped.");
    return;
  }
  const UInt32 color = stream->ReadRgb();
  void* memory = job->AllocTagMemory(AlignUp(sizeof(SetBackgroundColorCommand), alignof(std::max_align_t)));
  if (!memory) {
    LogFormatted(job->GetLog(), kMsg_Error, "Vyx_SetBackgroundColorLoader - out of tag memory. Tag is skipped.");
    return;
  }
  job->AddTimelineCommand(new (memory) SetBackgroundColorCommand(color));
}

}  // namespace Vyx
}  // namespace Ambrel
