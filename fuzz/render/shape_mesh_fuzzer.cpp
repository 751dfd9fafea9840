// The shape mesh provider under untrusted path data (drawings come from
// scripts, shapes and morph shapes from movies): the input becomes the
// styles and packed paths of a shape, optionally a morph end shape and a
// Scale9 grid, then a request matrix and flags. The provider builds its
// layers; every layer is generated (through the grid when there is one) at
// a few morph ratios into a checking output, and the bounds and hit tests
// (with and without the stroke toolkit) run at points read from the input.
// Checks: the output is called in order with indices inside their mesh,
// vertex counts below 65536, finite vertex matrices for non-empty meshes.
//
// Input: a header byte (bit 0 morph, bit 1 Scale9, bits 2-3 generation
// flags EdgeAA and mask, bit 4 raw numbers: floats instead of signed
// bytes), fill and line style counts and their records, path ops for the
// shape (and for the end shape), the grid data, the matrix and test points.
#include "fuzz/FuzzCheck.h"
#include "fuzz/render/FuzzPaths.h"
#include "kernel/KernelSystem.h"
#include "render/MeshCacheBase.h"
#include "render/Primitive.h"
#include "render/ShapeDataWriter.h"
#include "render/tess/Scale9Grid.h"
#include "render/tess/ShapeHitTesting.h"
#include "render/tess/ShapeMeshGen.h"
#include "render/tess/ShapeMeshProvider.h"

#include <cmath>

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

constexpr size_t kMaxInput = 1 << 14;
constexpr UInt32 kMaxStyles = 12;
constexpr UInt32 kMaxPathOps = 2048;
constexpr UInt32 kMaxLayers = 24;

struct Input {
  FuzzTess::Reader In;
  bool Raw = false;

  float Number() {
    float v = 0;
    if (!In.Number(Raw, &v)) return 0;
    return Raw ? v : v * 16;  // twips
  }
  UInt8 Byte() {
    UInt8 b = 0;
    In.Byte(&b);
    return b;
  }
};

// Styles: count byte, then per fill a colour word and a complex bit; per
// line a width, flags (two bytes), miter limit, colour and a dash flag.
void ReadStyles(Input* in, ShapeDataWriter* shape) {
  const UInt32 fills = in->Byte() % (kMaxStyles + 1);
  for (UInt32 i = 0; i < fills; ++i) {
    FillStyle s;
    UInt32 color = 0;
    in->In.U32(&color);
    s.Color = color;
    if (color & 1) {
      s.pFill = Ptr<ComplexFill>::Adopt(new ComplexFill());
      s.pFill->FillMode = UInt8(color >> 8) & 1;
      s.pFill->ImageMatrix = Matrix2D(in->Number(), in->Number(), in->Number(), in->Number(), 0, 0);
    }
    shape->AddFillStyle(s);
  }
  const UInt32 lines = in->Byte() % (kMaxStyles + 1);
  for (UInt32 i = 0; i < lines; ++i) {
    LineStyle s;
    s.Width = in->Number();
    s.Flags = UInt32(in->Byte()) | UInt32(in->Byte()) << 8;
    s.MiterFactor = in->Number() / 16;
    UInt32 color = 0;
    in->In.U32(&color);
    s.Color = color;
    if (color & 1) {
      auto dashes = Ptr<StrokeDashRecord>::Adopt(new StrokeDashRecord());
      dashes->Pattern.Count = in->Byte() % (StrokeDashPattern::kMaxLengths + 1);
      for (UInt32 k = 0; k < dashes->Pattern.Count; ++k) dashes->Pattern.Lengths[k] = in->Number();
      dashes->Pattern.Phase = in->Number();
      s.pSecond = dashes;
    }
    shape->AddLineStyle(s);
  }
}

// Path ops until op 7 or the input ends: 0 path (three style bytes, any
// index, also past the tables), 1 move, 2 line, 3 quadratic, 4 cubic,
// 5 end path, 6 close.
void ReadPaths(Input* in, ShapeDataWriter* shape) {
  for (UInt32 n = 0; n < kMaxPathOps && in->In.Left; ++n) {
    const UInt8 op = in->Byte() & 7;
    if (op == 7) break;
    switch (op) {
      case 0: {
        UInt32 f0 = in->Byte() % 16, f1 = in->Byte() % 16, l = in->Byte() % 16;
        shape->StartPath(f0, f1, l);
        break;
      }
      case 1: {
        float x = in->Number(), y = in->Number();
        shape->MoveTo(x, y);
        break;
      }
      case 2: {
        float x = in->Number(), y = in->Number();
        shape->LineTo(x, y);
        break;
      }
      case 3: {
        float c[4];
        for (float& v : c) v = in->Number();
        shape->QuadTo(c[0], c[1], c[2], c[3]);
        break;
      }
      case 4: {
        float c[6];
        for (float& v : c) v = in->Number();
        shape->CubicTo(c[0], c[1], c[2], c[3], c[4], c[5]);
        break;
      }
      case 5:
        shape->EndPath();
        break;
      default:
        shape->ClosePath();
        break;
    }
  }
  shape->EndShape();
}

// Records nothing; checks the calls.
class CheckingOutput : public VertexOutput {
 public:
  bool Begin(const MeshDescriptor* d, UInt32 count, const VertexFormat* const* formats,
             const Matrix2D& vertexMatrix) override {
    FUZZ_CHECK(!mOpen && count > 0 && count <= 64);
    mOpen = true;
    mCount = count;
    mFormat = formats[0];
    FUZZ_CHECK(mFormat == &kShapeVertexFormat || mFormat == &kImageVertexFormat);
    UInt64 total = 0;
    for (UInt32 i = 0; i < count; ++i) {
      FUZZ_CHECK(d[i].VertexCount > 0 && d[i].IndexCount % 3 == 0);
      mVertices[i < 64 ? i : 63] = d[i].VertexCount;
      mIndices[i < 64 ? i : 63] = d[i].IndexCount;
      total += d[i].VertexCount;
    }
    FUZZ_CHECK(total <= 65535);
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 4; ++c) FUZZ_CHECK(std::isfinite(vertexMatrix.M[r][c]));
    return true;
  }
  void SetVertices(UInt32 mesh, UInt32 first, const void* vertices, UInt32 count) override {
    FUZZ_CHECK(mOpen && mesh < mCount && UInt64(first) + count <= mVertices[mesh]);
    // Every vertex handed over is read (the sanitizer checks the range).
    if (mFormat == &kImageVertexFormat) {
      const ImageVertex* v = static_cast<const ImageVertex*>(vertices);
      for (UInt32 i = 0; i < count; ++i) mTouched += v[i].u;
    } else {
      const ShapeVertex* v = static_cast<const ShapeVertex*>(vertices);
      for (UInt32 i = 0; i < count; ++i) mTouched += float(v[i].x);
    }
  }
  void SetIndices(UInt32 mesh, UInt32 first, const UInt16* indices, UInt32 count) override {
    FUZZ_CHECK(mOpen && mesh < mCount && UInt64(first) + count <= mIndices[mesh]);
    for (UInt32 i = 0; i < count; ++i) FUZZ_CHECK(indices[i] < mVertices[mesh]);
  }
  void End() override {
    FUZZ_CHECK(mOpen);
    mOpen = false;
  }

 private:
  bool mOpen = false;
  UInt32 mCount = 0;
  const VertexFormat* mFormat = nullptr;
  float mTouched = 0;
  UInt32 mVertices[64] = {};
  UInt32 mIndices[64] = {};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  if (size > kMaxInput || size < 1) return 0;
  Input in{{data, size}};
  const UInt8 header = in.Byte();
  in.Raw = (header & 0x10) != 0;
  const bool morph = (header & 1) != 0, scale9 = (header & 2) != 0;
  const UInt32 flags = (header & 4 ? UInt32(kMeshGen_EdgeAA) : 0u) | (header & 8 ? UInt32(kMeshGen_Mask) : 0u);

  Ptr<ShapeDataWriter> shape = Ptr<ShapeDataWriter>::Adopt(new ShapeDataWriter());
  ReadStyles(&in, shape.Get());
  ReadPaths(&in, shape.Get());
  Ptr<ShapeDataWriter> end;
  if (morph) {
    end = Ptr<ShapeDataWriter>::Adopt(new ShapeDataWriter());
    ReadStyles(&in, end.Get());
    ReadPaths(&in, end.Get());
  }
  Ptr<Scale9GridData> grid;
  if (scale9) {
    grid = Ptr<Scale9GridData>::Adopt(new Scale9GridData());
    grid->Grid = RectF(in.Number(), in.Number(), in.Number(), in.Number());
    grid->Bounds = RectF(in.Number(), in.Number(), in.Number(), in.Number());
    grid->ShapeMatrix = Matrix2D(in.Number() / 256, in.Number() / 256, in.Number() / 256, in.Number() / 256,
                                 in.Number(), in.Number());
    grid->ContainerMatrix = Matrix2D(in.Number() / 256, 0, 0, in.Number() / 256, in.Number(), in.Number());
    grid->MeshMatrix = Matrix2D(0.05f, 0, 0, 0.05f, 0, 0);
  }
  const float scale = in.Number() / 2048;
  const Matrix2D m(scale, in.Number() / 2048, in.Number() / 2048, scale, in.Number(), in.Number());

  Ptr<ShapeMeshProvider> provider =
      Ptr<ShapeMeshProvider>::Adopt(new ShapeMeshProvider(shape.Get(), end.Get()));
  static MeshGenTools sTools;
  static StrokeToolkit sToolkit;
  const UInt32 layers = provider->GetLayerCount();
  const float ratios[] = {0.0f, 0.5f, 1.0f};
  for (UInt32 layer = 0; layer < layers && layer < kMaxLayers; ++layer) {
    for (float ratio : ratios) {
      if (ratio != 0 && !morph) break;
      Mesh request;
      request.Init(&sTools, nullptr, grid.Get(), grid ? grid->MeshMatrix : m, ratio, layer,
                   flags | (grid ? UInt32(kMeshGen_Scale9) : 0u));
      CheckingOutput out;
      FUZZ_CHECK(GenerateShapeMesh(*provider, request, &out, request.Flags));
      for (UInt32 f = 0; f < provider->GetFillCount(layer, 0); ++f) {
        PrimitiveFillData fill;
        provider->GetFillData(fill, layer, f, request.Flags);
        Matrix2D fm;
        provider->GetFillMatrix(&request, fm, layer, f);
      }
    }
  }
  provider->GetBounds(m);
  const ToleranceParams tolerances;
  for (float ratio : ratios) {
    provider->GetCorrectBounds(m, ratio, nullptr, &tolerances);
    provider->GetCorrectBounds(m, ratio, &sToolkit, &tolerances);
  }
  for (int i = 0; i < 4 && in.In.Left; ++i) {
    const float x = in.Number(), y = in.Number();
    provider->HitTestShape(m, x, y, 0.5f, nullptr, &tolerances);
    provider->HitTestShape(m, x, y, 0.5f, &sToolkit, &tolerances);
    if (grid) {
      Scale9GridInfo info(grid->Grid, grid->ContainerMatrix, grid->ShapeMatrix, grid->Bounds);
      provider->HitTestShape(m, x, y, 0.0f, &sToolkit, &tolerances, &info);
    }
  }
  return 0;
}
