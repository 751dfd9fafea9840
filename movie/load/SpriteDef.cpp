#include "movie/load/SpriteDef.h"

#include "movie/load/LoadJob.h"
#include "movie/load/StateRegistry.h"

#include <cstring>

namespace Ambrel {
namespace Vyx {

// SpriteDef - Construction

SpriteDef::SpriteDef(MovieData* movieData) : mpMovieData(movieData) {}

SpriteDef::~SpriteDef() {
  // Commands sit in the movie data's tag memory: only their destructors run.
  for (ExecuteTagList& frame : mFrames) frame.DestroyAll();
  mFrames.Clear();
  Memory::Free(mpScale9Grid);
  mpScale9Grid = nullptr;
  if (mpSoundStream) mpSoundStream->ReleaseLocal();
  mpSoundStream = nullptr;
}

bool SpriteDef::InitEmptyFrame() {
  if (!mFrames.Resize(1)) return false;
  mFrames[0] = ExecuteTagList();
  mFrameCount = 1;
  // The one frame is complete, so that players waiting for the first frame
  // of an empty sprite do not wait for a load that never comes.
  mLoadedFrames = 1;
  return true;
}

UInt32 SpriteDef::GetVersion() const { return mpMovieData ? mpMovieData->GetVersion() : 0; }

// SpriteDef - Frames and labels

void SpriteDef::GetFrameCommands(ExecuteTagList* listOut, UInt32 frame) const {
  if (frame < mFrames.GetSize()) *listOut = mFrames[frame];
  else *listOut = ExecuteTagList();
}

bool SpriteDef::GetInitActions(ExecuteTagList* listOut, UInt32) const {
  *listOut = ExecuteTagList();
  return false;
}

bool SpriteDef::GetLabeledFrame(const char* label, UInt32* frameOut, bool translateNumber) const {
  return mLabels.GetLabeledFrame(label, frameOut, translateNumber);
}

String SpriteDef::GetFrameLabel(UInt32 frame, UInt32* labelFrameOut) const {
  UInt32 labelFrame = 0;
  const String* label = mLabels.GetFrameLabel(frame, &labelFrame);
  if (labelFrameOut) *labelFrameOut = label ? labelFrame : 0;
  return label ? *label : String();
}

StringArray* SpriteDef::GetFrameLabels(UInt32 frame, StringArray* strings) const {
  return mLabels.GetFrameLabels(frame, strings);
}

void SpriteDef::SetFrameCommands(const ExecuteTagList& list, LogState* log) {
  if (mLoadedFrames < mFrames.GetSize()) {
    mFrames[mLoadedFrames] = list;
    return;
  }
  const char* format = "Invalid SWF file: failed to load sprite's frame #%d since total frames counter is %d";
  if (log) LogFormatted(log, kMsg_Error, format, int(mLoadedFrames + 1), int(mFrames.GetSize()));
  else LogFormatted(MessageLog::GetGlobalLog(), kMsg_Error, format, int(mLoadedFrames + 1),
                    int(mFrames.GetSize()));
  // The list is handed over: a dropped frame's commands still release what
  // they hold.
  ExecuteTagList dropped = list;
  dropped.DestroyAll();
}

void SpriteDef::AddFrameName(const String& label, LogState* log) {
  if (mLoadedFrames >= mFrameCount) {
    if (log) {
      LogFormatted(log, kMsg_Warning, "AddFrameName(%d, '%s') -- frame is out of range (frameCount = %d; skipping",
                   int(mLoadedFrames), label.ToCStr(), int(mFrameCount));
    }
    return;
  }
  UInt32 oldFrame = 0;
  // Sprite labels are told apart exactly, also by letter case.
  if (log && mLabels.FindExact(label.ToCStr(), &oldFrame)) {
    LogFormatted(log, kMsg_Warning, "AddFrameName(%d, '%s') -- frame name already assigned to frame %d; overriding",
                 int(mLoadedFrames), label.ToCStr(), int(oldFrame));
  }
  const char* text = label.ToCStr();
  if (text[0] == '_') {
    if (std::strcmp(text, "_up") == 0) mButtonLabels |= kButtonLabel_Up;
    else if (std::strcmp(text, "_down") == 0) mButtonLabels |= kButtonLabel_Down;
    else if (std::strcmp(text, "_over") == 0) mButtonLabels |= kButtonLabel_Over;
  }
  if (!mLabels.Add(label, mLoadedFrames, true) && log)
    LogFormatted(log, kMsg_Error, "AddFrameName(%d, '%s') -- out of memory", int(mLoadedFrames), text);
}

// SpriteDef - Owning file

float SpriteDef::GetFrameRate() const {
  MovieDataContent* content = mpMovieData ? mpMovieData->GetContent() : nullptr;
  return content ? content->GetFrameRate() : 1.0f;
}

void SpriteDef::GetFrameRect(Render::RectF* rectOut) const { *rectOut = Render::RectF(0.0f, 0.0f, 1.0f, 1.0f); }

UInt32 SpriteDef::GetHeaderFlags() const { return mpMovieData ? mpMovieData->GetHeaderFlags() : 0; }

UInt32 SpriteDef::GetFileLength() const {
  MovieDataContent* content = mpMovieData ? mpMovieData->GetContent() : nullptr;
  return content ? content->GetFileLength() : 0;
}

const char* SpriteDef::GetFileURL() const {
  MovieDataContent* content = mpMovieData ? mpMovieData->GetContent() : nullptr;
  return content ? content->GetFileURL().ToCStr() : "";
}

// SpriteDef - DefineSprite body

namespace {

constexpr SInt32 kDefineSpriteCode = 39;
// The smallest tag: a short header. Frames beyond the bytes of the body
// cannot all end in ShowFrame, so the frame table starts no larger than
// the body allows and grows with the frames really read.
constexpr SInt32 kMinTagBytes = 2;

}  // namespace

void SpriteDef::ReadBody(MovieLoadJob* job, UInt32 spriteId) {
  Stream* stream = job->GetStream();
  const SInt32 end = stream->GetTagEndPosition();
  LogState* log = job->GetLogState();
  job->SetTimelineIndex(MovieLoadJob::kTimeline_Sprite);
  job->SetCurrentSprite(this);

  UInt32 count = stream->GetBytesLeft() >= 2 ? stream->ReadU16() : 0;
  if (count == 0) count = 1;
  mFrameCount = count;
  mLoadedFrames = 0;
  const UInt32 tableSize = Min<UInt32>(count, UInt32(stream->GetBytesLeft() / kMinTagBytes) + 1);
  mFrames.Clear();
  if (!mFrames.Resize(tableSize)) {
    LogFormatted(log, kMsg_Error, "Sprite id = %u: out of memory for %u frames", spriteId, tableSize);
  }

  // Commits the pending commands as the frame at the loaded-frame count,
  // growing the table for frames beyond what it holds.
  auto commitFrame = [&]() {
    if (mLoadedFrames >= mFrames.GetSize()) {
      if (mLoadedFrames >= mFrameCount) {
        LogFormatted(log, kMsg_Warning, "An extra frame is found for sprite id = %d, framecnt = %d, actual frames = %d",
                     int(spriteId), int(mFrameCount), int(mLoadedFrames + 1));
      }
      // Without memory SetFrameCommands drops the frame with its message.
      mFrames.Resize(mLoadedFrames + 1);
    }
    job->CommitFrameCommands();
  };

  while (stream->Tell() < end) {
    const SInt32 headerPos = stream->Tell();
    TagInfo tagInfo;
    stream->OpenTagInfo(&tagInfo);
    job->ReportTag(tagInfo, 1);
    if (tagInfo.TagCode == TagLoaderTable::kShowFrameCode) {
      commitFrame();
      ++mLoadedFrames;
      stream->CloseTag();
    } else if (tagInfo.TagCode == kDefineSpriteCode) {
      // Its body would be a third open tag, which the stream refuses.
      LogFormatted(log, kMsg_Error, "Sprite id = %u: a DefineSprite inside a sprite's body at offset %d is skipped",
                   spriteId, int(headerPos));
      stream->CloseTag();
    } else {
      DispatchTag(job, stream, tagInfo);
    }
    // A file cut short reads as zeros, and a tag end that cannot be reached
    // leaves the stream where it is: nothing more of the body is real.
    if (stream->IsTruncated() || stream->Tell() <= headerPos) break;
  }

  if (job->GetPendingCommandCount(MovieLoadJob::kTimeline_Sprite) > 0) commitFrame();
  job->SetTimelineIndex(MovieLoadJob::kTimeline_Main);
  job->SetCurrentSprite(nullptr);
}

// SpriteDef - Attachments

void SpriteDef::SetSoundStream(LocalRefCountBase* object) {
  if (object) object->AddRef();
  if (mpSoundStream) mpSoundStream->ReleaseLocal();
  mpSoundStream = object;
}

bool SpriteDef::SetScale9Grid(const Render::RectF& rect) { return StoreScale9Grid(&mpScale9Grid, rect); }

}  // namespace Vyx
}  // namespace Ambrel
