// The load job: reads one movie file after its header on one thread. It
// runs the tag loop that hands each tag to its loader, collects each
// frame's commands and the registrations of its tags, finishes frames at
// ShowFrame, and publishes loaded frames to waiting threads in batches.
// With a bind process it binds every frame right after finishing it and
// ends the binding with the load. The loop reads only inside the data the
// header gives; a cut header, a truncated file, an unreachable tag end or
// an early End tag stops it with a message. Tag loaders call the
// registration operations here, on the loop's thread only; no lock is
// taken for the job's own fields.
#ifndef AMBREL_MOVIE_LOAD_LOADJOB_H
#define AMBREL_MOVIE_LOAD_LOADJOB_H

#include "kernel/Array.h"
#include "movie/load/LoaderTask.h"
#include "movie/load/MovieData.h"
#include "movie/load/MovieHeader.h"
#include "movie/load/Stream.h"
#include "movie/load/TagLoaders.h"

namespace Ambrel {
namespace Render {
class ImageBase;
}  // namespace Render

namespace Vyx {

class LoaderFontFace;
class MovieBindProcess;
class SpriteDef;
struct ImageKeySet;

// Tag data read between publications of loaded frames, and the tag size
// that publishes at once.
constexpr UInt32 kPublishBytes = 8192;
constexpr UInt32 kPublishByFractionMinLength = 0x3c000;

class MovieLoadJob : public LoaderTask {
 public:
  enum : UInt32 { kTimeline_Main = 0, kTimeline_Sprite = 1 };

  // Holds movieData's content; movieData itself is not held and is
  // reached only through AcquireMovieData (the content's owner link).
  MovieLoadJob(MovieData* movieData, LoaderStateSet* states, UInt32 loadFlags);
  // Shuts the stream down, releases content and bind process, then sets
  // the load sync's done flag.
  ~MovieLoadJob() override;

  // Reads the header from file on the caller's thread (load state 0 -> 1).
  bool BeginLoad(FileObject* file);
  void Execute() override;
  // true (the task manager) requests cancel; false cancels the binding.
  void OnAbandon(bool cancel) override;

  // The bind process runs inside the job (held), or only its binding data
  // is known (for a separate bind task).
  void SetBindProcess(MovieBindProcess* process);
  void SetRepeatingFillImages(ImageKeySet* set) { mpRepeatingFillImages = set; }

  // The stream tag loaders read: the current stream when set, else the
  // file's.
  Stream* GetStream() { return mpCurrentStream ? mpCurrentStream : &mStream; }
  void SetCurrentStream(Stream* stream) { mpCurrentStream = stream; }
  Stream* GetFileStream() { return &mStream; }
  // 0xAARRGGBB: RGB for codes up to 22, RGBA above.
  UInt32 ReadRgbOrRgba(SInt32 tagCode);

  // Registration operations of the tag loaders.
  void AddImport(ImportInfo* import);
  ResourceHandle AddResourceData(UInt32 id, const ResourceData& data);
  ResourceHandle AddFontData(UInt32 id, LoaderFontFace* face);
  // The image of a bitmap tag under id: made at once through the image
  // creator (registered only on the main timeline), or, with
  // kLoad_DeferImages or without a creator, as resource data made when the
  // frame is bound. A null source registers nothing.
  void AddImageResource(UInt32 id, Render::ImageBase* source);
  // Appends to the pending commands of the current timeline. false when
  // out of memory; the command is then destroyed in place, so callers
  // never clean up after a refused command.
  bool AddTimelineCommand(TimelineCommand* command);
  // The same for the pending init actions of the frame.
  bool AddInitAction(TimelineCommand* command);
  void CommitFrameCommands();
  // The frame's bind record (counts and lists moved in); null when tag
  // memory ran out.
  FrameBindInfo* MakeFrameBindInfo();
  void DestroyPendingCommands();
  // Calls the progress listener's tag operation when one is installed.
  void ReportTag(const TagInfo& tagInfo, UInt32 insideSprite);

  // Memory for commands and records (tag memory); null when out of it.
  void* AllocTagMemory(UPInt size) { return mpContent->GetTagMemory()->Alloc(size); }

  // The movie data with a new reference, or null when it is going away
  // (the load is then canceled).
  MovieData* AcquireMovieData();
  MovieDataContent* GetContent() const { return mpContent.Get(); }
  const MovieHeaderInfo& GetHeader() const { return mHeader; }
  UInt32 GetLoadFlags() const { return mLoadFlags; }
  UInt32 GetParseFlags() const { return mParseFlags; }
  Heap* GetHeap() const { return mpContent->GetHeap(); }
  // The bundle's log state's log, else the global log.
  MessageLog* GetLog() const;
  LogState* GetLogState() const;
  RefCounted* GetJpegTables() const { return mpJpegTables.Get(); }
  void SetJpegTables(RefCounted* tables) { mpJpegTables = tables; }
  ImageKeySet* GetRepeatingFillImages() const { return mpRepeatingFillImages; }
  MovieBindProcess* GetBindProcess() const { return mpBindProcess.Get(); }

  UInt32 GetTimelineIndex() const { return mTimelineIndex; }
  void SetTimelineIndex(UInt32 index) { mTimelineIndex = index; }
  SpriteDef* GetCurrentSprite() const { return mpCurrentSprite; }
  void SetCurrentSprite(SpriteDef* sprite) { mpCurrentSprite = sprite; }
  UPInt GetPendingCommandCount(UInt32 timeline) const { return mPending[timeline].GetSize(); }
  UPInt GetPendingInitActionCount() const { return mPendingInitActions.GetSize(); }
  // DoABC tags read so far (counted by their loader).
  UInt32 GetDoAbcTagCount() const { return mDoAbcTagCount; }
  void CountDoAbcTag() { ++mDoAbcTagCount; }

  // The frame-list counts of the frame being read.
  UInt32 GetFrameImportCount() const { return mFrameImportCount; }
  UInt32 GetFrameResourceDataCount() const { return mFrameResourceDataCount; }
  UInt32 GetFrameFontCount() const { return mFrameFontCount; }
  // The face of the first font the frame being read defines under id, or
  // null; only such a face is not yet seen by the binding.
  LoaderFontFace* FindFrameFont(UInt32 id) const;

  // The tag loop (Execute runs it).
  void RunTagLoop();
  // Tag bytes read between two publications of finished frames: 8192, or
  // fileLength / 30 for files of at least kPublishByFractionMinLength.
  static UInt32 GetPublishThreshold(UInt32 fileLength);

 private:
  // Commits the frame and appends its bind record; false when tag memory
  // ran out (load state 4).
  bool FinishFrame(bool final);
  // Copies pending into a tag-memory list and empties it.
  ExecuteTagList TakePending(Array<TimelineCommand*>* pending);
  // Destroys the pending commands and ends the load (and the binding) in
  // state 3.
  void CancelLoad();
  // Whether the loop left a frame without ShowFrame that must be finished.
  bool HasUnfinishedFrame() const;
  // After the loop: lets the bind process bind the frames still unbound
  // and end the binding.
  void BindRemainingFrames();

  // A reference to the movie data heap, which holds the stream's file
  // name: the content owns that heap and may go before the stream does.
  class HeapRef {
   public:
    explicit HeapRef(Heap* heap) : mpHeap(heap) {
      if (mpHeap) mpHeap->AddRef();
    }
    ~HeapRef() {
      if (mpHeap) mpHeap->Release();
    }
    Heap* Get() const { return mpHeap; }

   private:
    HeapRef(const HeapRef&) = delete;
    HeapRef& operator=(const HeapRef&) = delete;
    Heap* mpHeap;
  };

  UInt32 mParseFlags = 0;
  Ptr<MovieBindProcess> mpBindProcess;
  Ptr<MovieDataContent> mpContent;
  // Declared before the stream, so released after it.
  HeapRef mNameHeap;
  Stream mStream;
  MovieHeaderInfo mHeader;
  Ptr<RefCounted> mpJpegTables;
  UInt32 mLoadFlags;
  // Per-frame lists.
  UInt32 mImportIndex = 0;
  UInt32 mFrameImportCount = 0;
  UInt32 mFrameResourceDataCount = 0;
  UInt32 mFrameFontCount = 0;
  ImportInfo* mpFrameImports = nullptr;
  ResourceDataRecord* mpFrameResourceData = nullptr;
  FontRecord* mpFrameFonts = nullptr;
  ImageKeySet* mpRepeatingFillImages = nullptr;
  UInt32 mTimelineIndex = kTimeline_Main;
  SpriteDef* mpCurrentSprite = nullptr;
  Array<TimelineCommand*> mPending[2];
  Array<TimelineCommand*> mPendingInitActions;
  Stream* mpCurrentStream = nullptr;
  UInt32 mDoAbcTagCount = 0;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_LOAD_LOADJOB_H
