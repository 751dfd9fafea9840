// The shape parse under untrusted bytes: the input's first byte picks the
// tag (DefineShape 1 to 4), the rest is the tag body (character id, bounds,
// styles, records). The tag is loaded through a load job over a memory
// movie; the registered shape is then walked through ReadPathInfo and
// ReadEdge, bounded, hit tested and copied with its images resolved.
// Checks that walks end, stay within the stored records and give style
// indices within the style counts.
#include "fuzz/movie/FuzzMovie.h"
#include "kernel/KernelSystem.h"
#include "movie/load/ShapeDef.h"
#include "render/ShapeHitTest.h"

#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

constexpr size_t kMaxInput = 1 << 16;
const SInt32 kCodes[4] = {2, 22, 32, 83};

// Version 10, the tag in its long form, End.
std::vector<UInt8> MakeMovie(SInt32 code, const uint8_t* body, size_t size) {
  std::vector<UInt8> tags;
  PutFuzzU16(&tags, UInt32(code) << 6 | 0x3F);
  PutFuzzU32(&tags, UInt32(size));
  tags.insert(tags.end(), body, body + size);
  PutFuzzU16(&tags, 0);
  return MakeFuzzMovie(10, tags);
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

  FuzzLoad load;
  if (!load.Load(movie) || !load.Has(id)) return 0;
  ResourceBase* resource = load.Find(id, kResourceType_ShapeDef);
  FUZZ_CHECK(resource);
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
