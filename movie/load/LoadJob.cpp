#include "movie/load/LoadJob.h"

#include "kernel/MessageIds.h"
#include "movie/load/ImageCreator.h"
#include "movie/load/LoaderHooks.h"
#include "movie/load/MovieDef.h"
#include "movie/load/SpriteDef.h"

#include <cstring>

namespace Ambrel {
namespace Vyx {

// LoadJob - Construction

namespace {

UInt32 ParseFlagsOf(LoaderStateSet* states) {
  ParseControl* control = states ? states->GetParseControl() : nullptr;
  return control ? control->GetParseFlags() : 0;
}

MovieDataContent* ContentOf(MovieData* movieData) { return movieData ? movieData->GetContent() : nullptr; }

}  // namespace

MovieLoadJob::MovieLoadJob(MovieData* movieData, LoaderStateSet* states, UInt32 loadFlags)
    : LoaderTask(kTaskId_MovieLoadJob, states),
      mParseFlags(ParseFlagsOf(states)),
      mpContent(ContentOf(movieData)),
      mNameHeap(mpContent ? mpContent->GetHeap() : nullptr),
      mStream(nullptr, mNameHeap.Get(), states ? states->GetLog() : nullptr, mParseFlags),
      mLoadFlags(loadFlags) {}

MovieLoadJob::~MovieLoadJob() {
  // Pending commands live in the content's tag memory; they must go while
  // the content is still held.
  DestroyPendingCommands();
  mpJpegTables.Clear();
  Ptr<LoadSync> sync(mpContent ? mpContent->GetLoadSync() : nullptr);
  mStream.ShutDown();
  mpContent.Clear();
  mpBindProcess.Clear();
  // Waiters in WaitForLoadFinish may destroy the movie data once this is
  // set; nothing of the content is touched afterwards.
  if (sync) sync->SetDone();
}

// LoadJob - Task operations

bool MovieLoadJob::BeginLoad(FileObject* file) {
  LoaderStateSet* states = GetLoaderStates();
  if (!mpContent || !file) return false;
  if (!ReadMovieHeader(&mHeader, &mStream, file, states ? states->GetLogState() : nullptr,
                       states ? states->GetZlibState() : nullptr, states ? states->GetParseControl() : nullptr,
                       true))
    return false;
  // Header fields that ran past the end of the file read as zeros: such a
  // file holds no movie, whatever its first bytes say.
  if (mStream.IsTruncated()) {
    LogFormatted(states ? states->GetLogState() : nullptr, kMsg_Error,
                 "Loader read failed - file header of '%s' is cut short", mStream.GetFileName().ToCStr());
    mStream.ShutDown();
    return false;
  }
  // Visible before the load state says the header is read.
  mpContent->SetFileAttributes(mHeader.FileAttributes);
  mpContent->SetHeaderInfo(mHeader);
  return true;
}

void MovieLoadJob::Execute() { RunTagLoop(); }

void MovieLoadJob::OnAbandon(bool cancel) {
  if (cancel) {
    if (mpContent) mpContent->RequestCancel();
    return;
  }
  if (mpBindProcess && mpBindProcess->GetBindData())
    mpBindProcess->GetBindData()->SetStateKeepBits(kBindState_Canceled);
}

void MovieLoadJob::SetBindProcess(MovieBindProcess* process) {
  mpBindProcess = process;
  if (process && !mpRepeatingFillImages) mpRepeatingFillImages = process->GetRepeatingFillImages();
}

MovieData* MovieLoadJob::AcquireMovieData() {
  if (!mpContent) return nullptr;
  MovieData* movieData = mpContent->AcquireMovieData();
  // The owner is in its destructor: the load has no one to load for.
  if (!movieData) mpContent->RequestCancel();
  return movieData;
}

MessageLog* MovieLoadJob::GetLog() const {
  LoaderStateSet* states = GetLoaderStates();
  return states ? states->GetLog() : MessageLog::GetGlobalLog();
}

LogState* MovieLoadJob::GetLogState() const {
  LoaderStateSet* states = GetLoaderStates();
  return states ? states->GetLogState() : nullptr;
}

UInt32 MovieLoadJob::ReadRgbOrRgba(SInt32 tagCode) {
  // DefineShape2 (22) and older tags store RGB; later ones RGBA.
  return tagCode <= 22 ? GetStream()->ReadRgb() : GetStream()->ReadRgba();
}

void MovieLoadJob::ReportTag(const TagInfo& tagInfo, UInt32 insideSprite) {
  LoaderStateSet* states = GetLoaderStates();
  State* state = states ? states->GetProgressListener() : nullptr;
  if (!state) return;
  TagReport report;
  if (mpContent) report.FileURL = mpContent->GetFileURL();
  report.Tag = tagInfo;
  // The bundle files states under their ids: state 14 is a listener.
  static_cast<ProgressListener*>(state)->OnTag(report, insideSprite);
}

// LoadJob - Registration

void MovieLoadJob::AddImport(ImportInfo* import) {
  if (!import || !mpContent) return;
  import->ImportIndex = mImportIndex++;
  if (!mpFrameImports) mpFrameImports = import;
  mpContent->AppendImport(import);
  ++mFrameImportCount;
}

ResourceHandle MovieLoadJob::AddResourceData(UInt32 id, const ResourceData& data) {
  if (!mpContent) return ResourceHandle();
  ResourceHandle handle = mpContent->AddResourceBinding(id);
  ResourceDataRecord* record = static_cast<ResourceDataRecord*>(AllocTagMemory(sizeof(ResourceDataRecord)));
  if (!record) return handle;
  record->pCreator = data.GetCreator();
  record->pData = data.GetData();
  if (record->pCreator) record->pCreator->AddRefData(record->pData);
  record->BindIndex = handle.GetBindIndex();
  record->pNext = nullptr;
  if (!mpFrameResourceData) mpFrameResourceData = record;
  mpContent->AppendResourceDataRecord(record);
  ++mFrameResourceDataCount;
  return handle;
}

ResourceHandle MovieLoadJob::AddFontData(UInt32 id, LoaderFontFace* face) {
  ResourceHandle handle = AddResourceData(id, ResourceData(FontCreator::Get(), face));
  if (!mpContent) return handle;
  FontRecord* record = static_cast<FontRecord*>(AllocTagMemory(sizeof(FontRecord)));
  if (!record) return handle;
  record->CharacterId = id;
  record->pFace = face;
  if (face) face->AddRef();
  record->BindIndex = handle.GetBindIndex();
  record->pNext = nullptr;
  if (!mpFrameFonts) mpFrameFonts = record;
  mpContent->AppendFontRecord(record);
  ++mFrameFontCount;
  return handle;
}

LoaderFontFace* MovieLoadJob::FindFrameFont(UInt32 id) const {
  FontRecord* record = mpFrameFonts;
  for (UInt32 i = 0; i < mFrameFontCount && record; ++i, record = record->pNext)
    if (record->CharacterId == id) return record->pFace;
  return nullptr;
}

void MovieLoadJob::AddImageResource(UInt32 id, Render::ImageBase* source) {
  if (!source || !mpContent) return;
  LoaderStateSet* states = GetLoaderStates();
  ImageCreateInfo info;
  info.pHeap = GetHeap();
  info.Flags = 1;
  info.Use = kImageUse_Bitmap;
  ImageCreator* creator = states ? AsImageCreator(states->GetImageCreator()) : nullptr;
  if (!(mLoadFlags & kLoad_DeferImages) && creator) {
    Ptr<Render::ImageBase> image = Ptr<Render::ImageBase>::Adopt(creator->CreateImageFromSource(info, source));
    Ptr<ImageResource> resource =
        Ptr<ImageResource>::Adopt(new (GetHeap()) ImageResource(image.Get(), kImageUse_Bitmap));
    if (resource && mTimelineIndex == kTimeline_Main) mpContent->AddResource(id, resource.Get());
    return;
  }
  // The image made now is what the source creator hands back at bind time.
  ImageCreator plain;
  Ptr<Render::ImageBase> image = Ptr<Render::ImageBase>::Adopt(plain.CreateImageFromSource(info, source));
  if (image) AddResourceData(id, ResourceData(GetImageSourceCreator(), image.Get()));
}

bool MovieLoadJob::AddTimelineCommand(TimelineCommand* command) {
  if (!command) return false;
  const UInt32 index = mTimelineIndex == kTimeline_Main ? kTimeline_Main : kTimeline_Sprite;
  if (mPending[index].PushBack(command)) return true;
  command->~TimelineCommand();
  return false;
}

bool MovieLoadJob::AddInitAction(TimelineCommand* command) {
  if (!command) return false;
  if (mPendingInitActions.PushBack(command)) return true;
  command->~TimelineCommand();
  return false;
}

ExecuteTagList MovieLoadJob::TakePending(Array<TimelineCommand*>* pending) {
  ExecuteTagList list;
  const UPInt count = pending->GetSize();
  if (count > 0) {
    void* block = AllocTagMemory(count * sizeof(TimelineCommand*));
    if (block) {
      std::memcpy(block, &(*pending)[0], count * sizeof(TimelineCommand*));
      list = ExecuteTagList(static_cast<TimelineCommand**>(block), UInt32(count));
    } else {
      // Nobody else will ever reach these commands.
      for (UPInt i = 0; i < count; ++i)
        if ((*pending)[i]) (*pending)[i]->~TimelineCommand();
      LogFormatted(GetLogState(), kMsg_Error, "Loader - out of tag memory for the %u commands of frame %u",
                   unsigned(count), unsigned(mpContent ? mpContent->GetLoadingFrame() + 1 : 0));
    }
  }
  pending->Clear();
  return list;
}

void MovieLoadJob::CommitFrameCommands() {
  LogState* log = GetLogState();
  if (mTimelineIndex != kTimeline_Main) {
    ExecuteTagList list = TakePending(&mPending[kTimeline_Sprite]);
    if (mpCurrentSprite) mpCurrentSprite->SetFrameCommands(list, log);
    else list.DestroyAll();
    return;
  }
  ExecuteTagList commands = TakePending(&mPending[kTimeline_Main]);
  ExecuteTagList initActions = TakePending(&mPendingInitActions);
  if (!mpContent) {
    commands.DestroyAll();
    initActions.DestroyAll();
    return;
  }
  // Beyond the frame table the content logs and destroys the lists.
  mpContent->SetFrameCommands(commands, log);
  mpContent->SetInitActions(initActions, log);
}

FrameBindInfo* MovieLoadJob::MakeFrameBindInfo() {
  FrameBindInfo* info = static_cast<FrameBindInfo*>(AllocTagMemory(sizeof(FrameBindInfo)));
  if (!info) return nullptr;
  std::memset(static_cast<void*>(info), 0, sizeof(FrameBindInfo));
  info->FontCount = mFrameFontCount;
  info->ImportCount = mFrameImportCount;
  info->ResourceDataCount = mFrameResourceDataCount;
  info->pImports = mpFrameImports;
  info->pFonts = mpFrameFonts;
  info->pResourceData = mpFrameResourceData;
  mFrameFontCount = mFrameImportCount = mFrameResourceDataCount = 0;
  mpFrameImports = nullptr;
  mpFrameFonts = nullptr;
  mpFrameResourceData = nullptr;
  return info;
}

void MovieLoadJob::DestroyPendingCommands() {
  Array<TimelineCommand*>* lists[] = {&mPending[kTimeline_Sprite], &mPending[kTimeline_Main],
                                      &mPendingInitActions};
  for (Array<TimelineCommand*>* list : lists) {
    for (UPInt i = 0; i < list->GetSize(); ++i)
      if ((*list)[i]) (*list)[i]->~TimelineCommand();
    list->Clear();
  }
}

// LoadJob - Tag loop

UInt32 MovieLoadJob::GetPublishThreshold(UInt32 fileLength) {
  return fileLength < kPublishByFractionMinLength ? kPublishBytes : fileLength / 30;
}

bool MovieLoadJob::FinishFrame(bool final) {
  CommitFrameCommands();
  FrameBindInfo* info = MakeFrameBindInfo();
  if (info) {
    info->FrameIndex = mpContent->GetLoadingFrame();
    const SInt32 loaded = mStream.Tell() - mHeader.FileStart;
    info->BytesLoaded = loaded > 0 ? UInt32(loaded) : 0;
  } else {
    LogFormatted(GetLogState(), kMsg_Error, "Loader - out of tag memory finishing frame %u of '%s'",
                 unsigned(mpContent->GetLoadingFrame() + 1), mpContent->GetFileURL().ToCStr());
  }
  // Appends under the load sync; a null record ends the load in state 4.
  return mpContent->AddFrameBindInfo(info, final);
}

void MovieLoadJob::CancelLoad() {
  DestroyPendingCommands();
  if (mpBindProcess && mpBindProcess->GetBindData())
    mpBindProcess->GetBindData()->SetStateKeepBits(kBindState_Canceled);
  mpContent->SetLoadState(kLoadState_Canceled);
}

bool MovieLoadJob::HasUnfinishedFrame() const {
  if (mTimelineIndex != kTimeline_Main) return !mPending[kTimeline_Sprite].IsEmpty();
  if (!mPending[kTimeline_Main].IsEmpty() || !mPendingInitActions.IsEmpty()) return true;
  // Definitions after the last ShowFrame: their registrations reach the
  // binding only through a frame record, as long as the header still
  // expects a frame.
  const bool registered = mFrameImportCount || mFrameFontCount || mFrameResourceDataCount;
  return registered && mpContent->GetLoadingFrame() < mpContent->GetFrameCount();
}

void MovieLoadJob::RunTagLoop() {
  if (!mpContent) return;
  MovieDataContent* content = mpContent.Get();
  if (!content->InitFrameTables()) {
    LogFormatted(GetLogState(), kMsg_Error, "Loader - out of memory for the %u frames of '%s'",
                 unsigned(content->GetFrameCount()), content->GetFileURL().ToCStr());
    content->SetLoadState(kLoadState_Failed);
    return;
  }
  UInt32 tagCount = 0;
  content->SetTagCount(0);

  const UInt64 threshold = GetPublishThreshold(mHeader.FileLength);
  const SInt32 dataEnd = mHeader.DataEnd;
  UInt64 bytesSincePublish = 0;
  bool frameFinished = false;
  if (GetStream()->Tell() > dataEnd)
    GetStream()->LogError("Loader - '%s' has no tag data: its header gives %u bytes, its fields end at %d",
                          GetStream()->GetFileName().ToCStr(), unsigned(mHeader.FileLength),
                          int(GetStream()->Tell()));

  for (;;) {
    Stream* stream = GetStream();
    const SInt32 headerPos = stream->Tell();
    if (headerPos >= dataEnd) break;
    if (content->IsCancelRequested()) {
      CancelLoad();
      return;
    }

    TagInfo tagInfo;
    stream->OpenTagInfo(&tagInfo);
    // Header bytes past the data belong to no tag; dispatching them would
    // hand a loader a code read from beyond the file's end.
    if (tagInfo.TagDataOffset > dataEnd) {
      stream->LogError("Loader - tag header at offset %d in '%s' is cut by the end of the data at %d",
                       int(headerPos), stream->GetFileName().ToCStr(), int(dataEnd));
      stream->CloseTag();
      break;
    }
    bytesSincePublish += UInt32(tagInfo.TagLength);

    if (frameFinished && (content->GetLoadingFrame() == 1 || bytesSincePublish > threshold ||
                          UInt32(tagInfo.TagLength) > kPublishBytes)) {
      // Frames are counted under the sync already; waiters only need
      // waking.
      if (LoadSync* sync = content->GetLoadSync()) sync->NotifyAll();
      bytesSincePublish = 0;
      frameFinished = false;
    }

    ReportTag(tagInfo, 0);
    DispatchTag(this, stream, tagInfo);
    content->SetTagCount(++tagCount);

    if (tagInfo.TagCode == TagLoaderTable::kShowFrameCode) {
      if (!FinishFrame(false)) return;
      if (mpBindProcess) mpBindProcess->BindNextFrame();
      frameFinished = true;
    }

    const SInt32 position = stream->Tell();
    if (stream->IsTruncated()) {
      // A file cut short reads as zeros from here on.
      stream->LogError("Loader - '%s' ends before the %u bytes its header gives; loading stops at offset %d",
                       stream->GetFileName().ToCStr(), unsigned(mHeader.FileLength), int(position));
      content->SetTruncated();
      break;
    }
    if (tagInfo.TagCode == 0 && position < dataEnd) {
      stream->LogError("Loader - Stream-end tag hit, but not at the end of the file yet; stopping for safety");
      break;
    }
    // Dispatch ends every tag at its clamped end; a file that cannot seek
    // there would have the next header read from inside this tag.
    if (position != tagInfo.TagDataOffset + tagInfo.TagLength || position <= headerPos) {
      stream->LogError("Loader - cannot move past tag %d at offset %d in '%s'; stopping", int(tagInfo.TagCode),
                       int(headerPos), stream->GetFileName().ToCStr());
      break;
    }
  }

  if (HasUnfinishedFrame()) {
    // The last frame has no ShowFrame.
    FinishFrame(true);
  } else {
    content->SetLoadState(kLoadState_Loaded);
  }
  BindRemainingFrames();
}

void MovieLoadJob::BindRemainingFrames() {
  if (!mpBindProcess) return;
  // The load has ended, so the process never waits: it binds what is left
  // and then ends the binding, also when the file holds fewer frames than
  // its header counts (the binding would otherwise stay open and be
  // canceled with the process).
  const UInt32 limit = mpContent->GetLoadingFrame() + 1;
  for (UInt32 i = 0; i <= limit; ++i)
    if (mpBindProcess->BindNextFrame() != kBindState_Binding) break;
}

}  // namespace Vyx
}  // namespace Ambrel
