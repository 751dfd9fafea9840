// A DefineSprite body under untrusted bytes, read through a load job with
// the program's tag-loader table: frame count, nested tags (labels, place,
// remove and background tags, further DefineSprites), ShowFrames and the
// frame table. Input layout: byte 0 picks the SWF version (bits 0-3) and
// whether the movie is an AS3 movie (bit 4); the rest is the sprite's body
// after its id. The sprite's frames are then executed and replayed into
// snapshots in both directions against a target that checks every record.
#include "fuzz/FuzzCheck.h"
#include "kernel/KernelSystem.h"
#include "kernel/MemoryFile.h"
#include "kernel/ScriptString.h"
#include "movie/load/LoadJob.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/SpriteDef.h"
#include "movie/load/StateRegistry.h"
#include "movie/load/TimelineCommands.h"

#include <cstring>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

constexpr size_t kMaxInput = 1 << 16;
constexpr UInt32 kSpriteId = 1;
constexpr UInt32 kMaxReplayFrames = 64;

// Checks what the commands hand over; keeps nothing.
class CheckingTarget : public TimelineTarget {
 public:
  CheckingTarget() : mStrings(Memory::GetGlobalHeap()) {}
  MovieDef* GetTimelineMovieDef() override { return nullptr; }
  void RunInitActions(MovieDef*) override {}
  ScriptStringManager* GetStringManager() override { return &mStrings; }
  void AddDisplayObject(const PlaceRecord& record, const ScriptString& name, const void*, UInt32, SInt32,
                        UInt32 placeFlags, const void*, UInt32) override {
    Check(record);
    FUZZ_CHECK(placeFlags == kPlace_Timeline);
    FUZZ_CHECK(std::strlen(name.ToCStr()) == name.GetSize());
  }
  void ReplaceDisplayObject(const PlaceRecord& record, const ScriptString&) override { Check(record); }
  void MoveDisplayObject(const PlaceRecord& record) override { Check(record); }
  void RemoveDisplayObject(SInt32 depth, UInt32) override { FUZZ_CHECK(depth >= 0 && depth <= 0xFFFF); }
  bool IsBackgroundColorSet() override { return false; }

 private:
  static void Check(const PlaceRecord& r) {
    FUZZ_CHECK(r.Depth >= 0 && r.Depth <= 0xFFFF);
    FUZZ_CHECK(r.PlaceKind <= PlaceRecord::kPlace_Replace);
    FUZZ_CHECK(r.BlendMode <= 14);
    FUZZ_CHECK(r.Ratio >= 0.0f && r.Ratio <= 1.0f);
    if (r.pName) (void)std::strlen(r.pName);
    if (r.pClassName) (void)std::strlen(r.pClassName);
    if (r.pFilters) FUZZ_CHECK(r.pFilters->GetFilterCount() <= 255);
  }
  ScriptStringManager mStrings;
};

std::vector<UInt8> MakeFile(const uint8_t* data, size_t size, UInt8 version, bool as3) {
  std::vector<UInt8> body;
  auto u16 = [&](UInt32 v) {
    body.push_back(UInt8(v));
    body.push_back(UInt8(v >> 8));
  };
  auto u32 = [&](UInt32 v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  u16((69 << 6) | 4);  // FileAttributes
  u32(as3 ? kFileAttr_AS3 : 0);
  u16((39 << 6) | 0x3F);  // DefineSprite, long form
  u32(UInt32(size + 2));
  u16(kSpriteId);
  body.insert(body.end(), data, data + size);
  u16(1 << 6);  // ShowFrame
  u16(0);       // End

  std::vector<UInt8> file = {'F', 'W', 'S', version, 0, 0, 0, 0};
  // RECT of 5-bit fields (all zero), frame rate 24, one frame.
  const UInt8 header[] = {0x00, 0x00, 0x18, 0x01, 0x00};
  file.insert(file.end(), header, header + sizeof(header));
  file.insert(file.end(), body.begin(), body.end());
  const UInt32 length = UInt32(file.size());
  std::memcpy(&file[4], &length, 4);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  if (size < 1 || size > kMaxInput) return 0;
  static MessageLog sSilentLog;
  const UInt8 version = UInt8(3 + (data[0] & 0x0F));
  const bool as3 = (data[0] & 0x10) != 0;
  std::vector<UInt8> file = MakeFile(data + 1, size - 1, version, as3);

  Ptr<StateRegistryImpl> registry = Ptr<StateRegistryImpl>::Adopt(new StateRegistryImpl);
  Ptr<LogState> log = Ptr<LogState>::Adopt(new LogState(&sSilentLog));
  registry->SetState(kStateId_Log, log.Get());
  Ptr<LoaderStateSet> states = Ptr<LoaderStateSet>::Adopt(new LoaderStateSet);
  FUZZ_CHECK(states->Init(nullptr, nullptr, registry.Get(), nullptr, nullptr));
  Ptr<MovieData> movieData = Ptr<MovieData>::Adopt(
      MovieData::Create(ResourceLookupKey(), kMovieKind_Movie, String("fuzz.swf"), nullptr, false, 0));
  FUZZ_CHECK(movieData);
  {
    Ptr<MovieLoadJob> job = Ptr<MovieLoadJob>::Adopt(new MovieLoadJob(movieData.Get(), states.Get(), 0));
    Ptr<FileObject> f = Ptr<FileObject>::Adopt(new MemoryFileObject(String("fuzz.swf"), file.data(), file.size()));
    FUZZ_CHECK(job->BeginLoad(f.Get()));
    job->Execute();
    FUZZ_CHECK(job->GetTimelineIndex() == MovieLoadJob::kTimeline_Main);
    FUZZ_CHECK(job->GetCurrentSprite() == nullptr);
    FUZZ_CHECK(job->GetStream()->GetTagDepth() == 0);
  }

  ResourceHandle handle;
  if (movieData->GetContent()->GetResourceHandle(kSpriteId, &handle) && handle.GetResource() &&
      handle.GetResource()->GetResourceTypeCode() == kResourceType_SpriteDef) {
    SpriteDef* sprite = static_cast<SpriteDef*>(handle.GetResource());
    FUZZ_CHECK(sprite->GetFrameCount() >= 1);
    const UInt32 frames = sprite->GetLoadingFrame() + 1;
    CheckingTarget target;
    for (UInt32 frame = 0; frame < frames && frame < kMaxReplayFrames; ++frame) {
      ExecuteTagList list;
      sprite->GetFrameCommands(&list, frame);
      FUZZ_CHECK(list.Count == 0 || list.pList);
      for (UInt32 i = 0; i < list.Count; ++i) list.pList[i]->ExecuteWithMode(&target, 4);
    }
    const UInt32 last = Min(frames, kMaxReplayFrames) - 1;
    for (bool backward : {false, true}) {
      TimelineSnapshot snapshot(nullptr, &target, backward);
      snapshot.AddFrames(sprite, 0, last);
      snapshot.Apply();
    }
  }
  return 0;
}
