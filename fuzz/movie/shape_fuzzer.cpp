// The shape parse under untrusted bytes: the input's first byte picks the
// tag (DefineShape 1 to 4), the rest is the tag body (character id, bounds,
// styles, records). The tag is loaded through a load job over a memory
// movie; the registered shape is then walked through ReadPathInfo and
// ReadEdge, bounded, hit tested and copied with its images resolved.
// Checks that walks end, stay within the stored records and give style
// indices within the style counts.
#include "fuzz/FuzzCheck.h"
#include "kernel/KernelSystem.h"
#include "kernel/MemoryFile.h"
#include "movie/load/LoadJob.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/ShapeDef.h"
#include "movie/load/StateRegistry.h"
#include "render/ShapeHitTest.h"

#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

constexpr size_t kMaxInput = 1 << 16;
const SInt32 kCodes[4] = {2, 22, 32, 83};

void Put16(std::vector<UInt8>* out, UInt32 v) {
  out->push_back(UInt8(v));
  out->push_back(UInt8(v >> 8));
}

// FWS, version 10, a 1-bit-field frame RECT, rate, one frame, the tag, End.
std::vector<UInt8> MakeMovie(SInt32 code, const uint8_t* body, size_t size) {
  std::vector<UInt8> m = {'F', 'W', 'S', 10, 0, 0, 0, 0, 0x08, 0x00, 0x00, 0x18, 1, 0};
  Put16(&m, UInt32(code) << 6 | 0x3F);
  for (int i = 0; i < 4; ++i) m.push_back(UInt8(size >> (8 * i)));
  m.insert(m.end(), body, body + size);
  Put16(&m, 0);
  const UInt32 length = UInt32(m.size());
  for (int i = 0; i < 4; ++i) m[4 + i] = UInt8(length >> (8 * i));
  return m;
}

void WalkShape(const SwfShapeData* data) {
  const UInt32 fills = data->GetFillStyleCount(), lines = data->GetLineStyleCount();
  // Every record takes 6 bits at least.
  const UInt64 maxSteps = UInt64(data->GetRecordSize()) * 8 / 6 + 2;
  UInt64 steps = 0;
  Render::ShapePosInfo pos;
  float start[2], c[6];
  UInt32 styles[3];
  while (data->ReadPathInfo(&pos, start, styles) != Render::kPath_End) {
    FUZZ_CHECK(++steps <= maxSteps);
    FUZZ_CHECK(styles[0] <= fills && styles[1] <= fills && styles[2] <= lines);
    FUZZ_CHECK((pos.Pos >> 11) <= data->GetRecordSize());
    while (data->ReadEdge(&pos, c) != Render::kEdge_End) FUZZ_CHECK(++steps <= maxSteps);
  }
  Render::RectF bounds;
  ComputeShapeBounds(data, &bounds);
  const float x = bounds.x1 < bounds.x2 ? (bounds.x1 + bounds.x2) / 2 : 0;
  const float y = bounds.y1 < bounds.y2 ? (bounds.y1 + bounds.y2) / 2 : 0;
  Render::ShapeHitTest(data, Render::Matrix2D::Identity, x, y);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  if (size < 3 || size > kMaxInput) return 0;
  static MessageLog sSilentLog;
  static const bool sLogSet = (MessageLog::SetGlobalLog(&sSilentLog), true);
  (void)sLogSet;
  const SInt32 code = kCodes[data[0] & 3];
  const UInt32 id = UInt32(data[1]) | UInt32(data[2]) << 8;
  std::vector<UInt8> movie = MakeMovie(code, data + 1, size - 1);

  Ptr<StateRegistryImpl> registry = Ptr<StateRegistryImpl>::Adopt(new StateRegistryImpl);
  Ptr<LogState> logState = Ptr<LogState>::Adopt(new LogState(&sSilentLog));
  registry->SetState(kStateId_Log, logState.Get());
  Ptr<LoaderStateSet> states = Ptr<LoaderStateSet>::Adopt(new LoaderStateSet);
  FUZZ_CHECK(states->Init(nullptr, nullptr, registry.Get(), nullptr, nullptr));
  Ptr<MovieData> movieData = Ptr<MovieData>::Adopt(
      MovieData::Create(ResourceLookupKey(), kMovieKind_Movie, String("fuzz.swf"), nullptr, false, 0));
  FUZZ_CHECK(movieData);
  {
    Ptr<MovieLoadJob> job = Ptr<MovieLoadJob>::Adopt(new MovieLoadJob(movieData.Get(), states.Get(), 0));
    Ptr<FileObject> file =
        Ptr<FileObject>::Adopt(new MemoryFileObject(String("fuzz.swf"), movie.data(), movie.size()));
    if (!job->BeginLoad(file.Get())) return 0;
    job->Execute();
  }
  ResourceHandle handle;
  if (!movieData->GetContent()->GetResourceHandle(id, &handle)) return 0;
  ResourceBase* resource = handle.GetResource();
  FUZZ_CHECK(resource && resource->GetResourceTypeCode() == kResourceType_ShapeDef);
  ShapeCharacterDef* shape = static_cast<ShapeCharacterDef*>(resource);
  SwfShapeData* shapeData = shape->GetSwfShapeData();
  FUZZ_CHECK(shapeData && shapeData->GetRecordSize() < SwfShapeData::kMaxRecordBytes);
  WalkShape(shapeData);
  Render::RectF r;
  shape->GetBounds(&r);
  shape->PointTest(Render::PointF(r.x1, r.y1), kPointTest_Exact);
  ResourceBindTable table(Memory::GetGlobalHeap());
  Ptr<Render::MeshProviderBase> provider = Ptr<Render::MeshProviderBase>::Adopt(shape->CreateMeshProvider(&table));
  FUZZ_CHECK(provider);
  return 0;
}
