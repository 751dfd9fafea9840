// Filter pass arithmetic under script-made filter records (scripts set any
// blur, offset, strength and quality, NaN and huge ones included), without
// GL: the input is a list of filters built from special values and raw
// float bits, each with a bounds matrix. The checks: the device view is
// sanitised; the precompiled type list fits its array and names programs
// of the shader table; the generated plan's passes have keys whose
// coordinates fit the attributes, styled passes fit one quad and every
// pass's vertices fit the pass buffer, finite; the target size lies in
// 1 .. the device maximum.
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzReader.h"
#include "kernel/KernelSystem.h"
#include "render/gl/FilterPlan.h"
#include "render/gl/ShaderTables.h"

#include <cmath>
#include <limits>

using namespace Ambrel;
using namespace Ambrel::Render;
using namespace Ambrel::Render::GL;

namespace {

constexpr size_t kMaxInput = 1 << 12;
constexpr UInt32 kMaxTextureSize = 4096;

// Special values of filter fields (either sign).
const float kSpecial[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.0f, 20.0f, 40.0f, 100.0f, 180.0f,
                          255.0f, 5100.0f, 5120.0f, 12800.0f, 1e7f, 3e38f, 1e-40f,
                          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()};

class Reader : public FuzzReader {
 public:
  using FuzzReader::FuzzReader;
  float Value() { return FuzzReader::Value(kSpecial, true); }
};

// A filter of the type the input asks for (0-3 blur family, 8 colour
// matrix, else the cache-as-bitmap placeholder), with one reference.
Filter* MakeFilter(Reader& in) {
  const UInt32 type = in.Byte() % 12;
  const UInt32 modes = in.Byte() & kFilterMode_Mask;
  Heap* heap = Memory::GetGlobalHeap();
  if (type == kFilter_ColorMatrix) {
    ColorMatrixFilter* m = new (heap) ColorMatrixFilter();
    for (float& v : m->Matrix) v = in.Value();
    for (float& v : m->Offset) v = in.Value();
    return m;
  }
  if (type > kFilter_Bevel) {
    Filter* shared = CacheAsBitmapFilter::GetShared();
    shared->AddRef();
    return shared;
  }
  BlurFilterBase* f;
  switch (type) {
    case kFilter_Shadow: f = new (heap) ShadowFilter(); break;
    case kFilter_Glow: f = new (heap) GlowFilter(); break;
    case kFilter_Bevel: f = new (heap) BevelFilter(); break;
    default: f = new (heap) BlurFilter(); break;
  }
  f->TypeAndMode = type | modes;
  const uint8_t passes = in.Byte();
  f->Passes = passes < 0xF0 ? passes % 40 : in.Word();
  f->BlurX = in.Value();
  f->BlurY = in.Value();
  f->OffsetX = in.Value();
  f->OffsetY = in.Value();
  f->Strength = in.Value();
  f->Color = in.Word();
  f->Color2 = in.Word();
  return f;
}

void CheckPass(const FilterPassPlan& plan, SInt32 i, const RectF& source) {
  const FilterPassRecord& r = plan.RecordOf(i);
  FUZZ_CHECK(std::isfinite(r.BlurX) && std::isfinite(r.BlurY) && r.BlurX >= 0 && r.BlurY >= 0);
  FUZZ_CHECK(r.BlurX <= 255.0f && r.BlurY <= 255.0f);
  const FilterShaderKey key = FilterKeyOf(r, plan.MaxTaps);
  FUZZ_CHECK(key.Samples >= 1 && key.Samples <= plan.MaxTaps);
  FUZZ_CHECK(key.Coords >= 1 && key.Coords <= plan.MaxTaps + 1);
  const FilterTapGrid grid = FilterTapsOf(r, key);
  FUZZ_CHECK(grid.Taps >= 1 && grid.Quads >= 1);
  FUZZ_CHECK(UInt64(grid.Quads) * UInt64(key.Samples) >= grid.Taps);
  // Quads add up; a styled colour cannot be summed.
  if (key.Flags & kFilterKey_ShadowStyle) FUZZ_CHECK(grid.Quads == 1 && grid.Taps <= UInt32(key.Samples));
  const UInt32 floats = FilterPassVertexFloats(key, grid);
  FUZZ_CHECK(floats <= kMaxFilterPassVertexFloats);
  static float sVertices[kMaxFilterPassVertexFloats];
  BuildFilterPassVertices(r, key, grid, source, sVertices);
  for (UInt32 k = 0; k < floats; ++k) FUZZ_CHECK(std::isfinite(sVertices[k]));
}

void CheckFilter(const Filter& filter, const Matrix2D& bounds) {
  FilterParams p;
  GetFilterParams(filter, &p);
  FUZZ_CHECK(p.Passes >= 1 && p.Passes <= kFilterMaxPasses);
  FUZZ_CHECK(p.BlurX >= 0 && p.BlurX <= kFilterMaxBlurTwips && p.BlurY >= 0 && p.BlurY <= kFilterMaxBlurTwips);
  FUZZ_CHECK(std::isfinite(p.OffsetX) && std::isfinite(p.OffsetY) && std::isfinite(p.Strength));

  UInt32 types[kMaxFilterPassTypes];
  const UInt32 n = FilterPassTypes(p, filter.TypeAndMode & 1, types);
  FUZZ_CHECK(n <= kMaxFilterPassTypes);
  for (UInt32 i = 0; i < n; ++i) FUZZ_CHECK(ShaderTables::IndexOfType(types[i]) != 0);

  const SizeU size = FilterTargetSize(bounds, kMaxTextureSize);
  FUZZ_CHECK(size.Width >= 1 && size.Width <= kMaxTextureSize && size.Height >= 1 && size.Height <= kMaxTextureSize);

  FilterPassPlan plan;
  plan.Prepare();
  if (!plan.Fill(p)) {
    FUZZ_CHECK(p.Type > 5);
    return;
  }
  FUZZ_CHECK(plan.PassCount >= 1 && plan.PassCount <= 2 * kFilterMaxPasses + 1);
  const RectF source(0, 0, float(size.Width), float(size.Height));
  for (SInt32 i = 0; i < plan.PassCount; ++i) CheckPass(plan, i, source);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  (void)sKernelStarted;
  if (size > kMaxInput) return 0;
  Reader in(data, size);
  while (!in.AtEnd()) {
    Filter* filter = MakeFilter(in);
    if (!filter) continue;
    const float sx = in.Value(), sy = in.Value();
    CheckFilter(*filter, Matrix2D(sx, 0, 0, sy, in.Value(), in.Value()));
    filter->Release();
  }
  return 0;
}
