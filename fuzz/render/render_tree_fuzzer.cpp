// The renderer front end over render trees that untrusted movies shape:
// the input builds a tree of containers and rectangle shapes (solid or
// gradient fills, alone or meeting along an edge; new nodes may show the
// shape of another node) and sets
// their matrices (specials: NaN, infinities, huge scales), masks (any
// entry, ancestors too), blend modes, colour transforms, filter sets and
// cache-as-bitmap, 3D, view and projection matrices with NaN, scale-9
// grids, visibility, edge AA and batching; entries are removed, and the
// tree is captured and drawn through a recording HAL every few steps.
// Checks: every frame ends with the HAL out of its brackets, mask and
// blend pushes each get their pop and no pop comes without its push, draws
// happen inside the display with cached meshes and finite matrices,
// staged indices stay inside their meshes, batches (inputs of odd length
// draw through them) hold their instances' meshes, and the tree cache's
// mesh keys agree with the key registry after every frame.
//
// Input: a sequence of ops, each an op byte (low 4 bits the kind) and its
// operand bytes; nodes are named by a byte modulo the node count.
#include "fuzz/FuzzCheck.h"
#include "kernel/KernelSystem.h"
#include "render/GradientData.h"
#include "render/NodeRef.h"
#include "render/front/Renderer.h"
#include "render/tess/ShapeMeshProvider.h"
#include "tests/render/RecordingHAL.h"

#include <cmath>
#include <cstring>

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

constexpr size_t kMaxInput = 1 << 13;
constexpr UInt32 kMaxNodes = 48;
constexpr UInt32 kMaxSteps = 512;

struct Input {
  const UInt8* pData;
  size_t Left;

  bool AtEnd() const { return Left == 0; }
  UInt8 Byte() {
    if (!Left) return 0;
    --Left;
    return *pData++;
  }
  // Small coordinates, or a special value.
  float Value() {
    static const float kSpecials[8] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 1e-30f, 0.0f, 65536.0f};
    const UInt8 b = Byte();
    if (b >= 0xF8) return kSpecials[b - 0xF8];
    return (float(b) - 100.0f) * 0.5f;
  }
};

struct Tree {
  Context Ctx;
  ContextEntry* Nodes[kMaxNodes];  // a reference on each
  UInt32 Count = 0;
  DisplayRootHandle* pHandle = nullptr;

  Tree() {
    Nodes[Count++] = CreateTreeRootEntry(&Ctx);
    FUZZ_CHECK(Nodes[0] != nullptr);
    pHandle = DisplayRootHandle::Create(&Ctx, Nodes[0]);
    FUZZ_CHECK(pHandle != nullptr);
    RootViewport vp;
    vp.BufferWidth = vp.Width = 128;
    vp.BufferHeight = vp.Height = 96;
    RootNodeRef(Nodes[0]).SetViewport(vp);
  }
  ~Tree() {
    for (UInt32 i = Count; i-- > 0;) Nodes[i]->Release();
    Ctx.Capture();
    Ctx.NextCaptureAndProcess(nullptr);
    Ctx.ReleaseRenderData();
    pHandle->Release();
  }
  ContextEntry* Pick(Input* in) { return Nodes[in->Byte() % Count]; }
  ContextEntry* PickContainer(Input* in) {
    ContextEntry* e = Pick(in);
    return e->GetNative()->IsContainer() ? e : Nodes[0];
  }
  void Add(ContextEntry* e, ContextEntry* parent, Input* in) {
    if (!e) return;
    ContainerNodeRef p(parent);
    const UPInt n = p.GetChildCount();
    if (!p.Insert(n ? in->Byte() % (n + 1) : 0, e)) {
      e->AddRef();
      e->Release();
      return;
    }
    // Held here too: removed entries stay valid names.
    if (Count < kMaxNodes) {
      e->AddRef();
      Nodes[Count++] = e;
    }
  }
};

ContextEntry* NewShape(Context* ctx, Input* in) {
  Ptr<DrawingMeshProvider> provider = Ptr<DrawingMeshProvider>::Adopt(new DrawingMeshProvider());
  ShapeDataWriter* w = provider->GetDrawing();
  if (!w) return nullptr;
  FillStyle fill;
  fill.Color = 0xFF000000u | (UInt32(in->Byte()) << 16) | (UInt32(in->Byte()) << 8);
  w->AddFillStyle(fill);
  // Style 2: a gradient of any kind and spread under a matrix of any
  // values, or a second solid colour.
  const UInt8 kind = in->Byte();
  FillStyle second;
  second.Color = 0x80FFFF00u;
  if (kind & 0x80) {
    Ptr<GradientData> g =
        Ptr<GradientData>::Adopt(GradientData::Create(Memory::GetGlobalHeap(), UInt8(kind % 3), 2, (kind >> 2) & 1));
    if (g) {
      g->GetRecords()[0] = GradientRecord{UInt8(in->Byte()), Color(0xFFFF0000u)};
      g->GetRecords()[1] = GradientRecord{UInt8(in->Byte()), Color(0x400000FFu)};
      g->SetSpreadMode(UInt8((kind >> 3) & 3));
      g->SetFocalPoint(in->Value());
      second.pFill = Ptr<ComplexFill>::Adopt(new ComplexFill());
      second.pFill->pGradient = g;
      second.pFill->ImageMatrix = Matrix2D(in->Value(), in->Value(), in->Value(), in->Value(), in->Value(), in->Value());
    }
  }
  w->AddFillStyle(second);
  LineStyle line;
  line.Width = float(in->Byte() & 7);
  line.Color = 0xFF0000FFu;
  w->AddLineStyle(line);
  const float x1 = in->Value(), y1 = in->Value(), x2 = in->Value(), y2 = in->Value();
  const UInt8 styles = in->Byte();
  const UInt32 lineStyle = styles & 1;
  const UInt32 left = 1 + ((styles >> 1) & 1), right = (styles >> 2) % 3;
  w->StartPath(left, right, lineStyle) && w->MoveTo(x1, y1) && w->LineTo(x2, y1) && w->LineTo(x2, y2) &&
      w->LineTo(x1, y2) && w->LineTo(x1, y1) && w->EndPath();
  // A second rectangle beside the first shares an edge with it.
  if (styles & 0x20)
    w->StartPath(3 - left, 0, 0) && w->MoveTo(x2, y1) && w->LineTo(x2 + (x2 - x1), y1) &&
        w->LineTo(x2 + (x2 - x1), y2) && w->LineTo(x2, y2) && w->LineTo(x2, y1) && w->EndPath();
  provider->EndDrawing();
  ContextEntry* e = ctx->CreateEntry(new (ctx->GetHeap()) ShapeNodeData);
  if (e) ShapeNodeRef(e).SetMeshProvider(provider.Get());
  return e;
}

// A new shape node showing the shape of from; null when from is no shape.
ContextEntry* SharedShape(Context* ctx, ContextEntry* from) {
  const NodeData* d = from->GetNative();
  if (!d || d->GetType() != kNodeType_Shape) return nullptr;
  MeshProviderBase* provider = static_cast<const ShapeNodeData*>(d)->pMeshProvider.Get();
  ContextEntry* e = ctx->CreateEntry(new (ctx->GetHeap()) ShapeNodeData);
  if (e && provider) ShapeNodeRef(e).SetMeshProvider(provider);
  return e;
}

void CheckFrame(Renderer* renderer, Test::RecordingHAL* hal, DisplayRootHandle* handle) {
  hal->ClearCounts();
  FUZZ_CHECK(renderer->BeginFrame());
  FUZZ_CHECK(renderer->Display(handle));
  FUZZ_CHECK(renderer->EndFrame());
  FUZZ_CHECK((hal->GetState() & (kHAL_InFrame | kHAL_InScene | kHAL_InDisplay | kHAL_SubmittingMask)) == 0);
  FUZZ_CHECK(hal->GetMaskDepth() == 0);
  FUZZ_CHECK(hal->MaskPushes == hal->MaskPops);
  FUZZ_CHECK(hal->BlendPushes == hal->BlendPops);
  FUZZ_CHECK(hal->Faults == 0);
  FUZZ_CHECK(hal->NonFinite == 0);
  FUZZ_CHECK(hal->Cache.BadIndices == 0);
  FUZZ_CHECK(hal->BadBatches == 0);
  FUZZ_CHECK(renderer->CheckKeyInvariants());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  if (size > kMaxInput) return 0;
  Input in{data, size};
  Ptr<Test::RecordingHAL> hal = Ptr<Test::RecordingHAL>::Adopt(HeapNew<Test::RecordingHAL>(Memory::GetGlobalHeap()));
  // Inputs of odd length draw through batches, kept across frames.
  hal->Batching = hal->Cache.Readable = (size & 1) != 0;
  {
    Tree tree;
    Ptr<Renderer> renderer = Ptr<Renderer>::Adopt(HeapNew<Renderer>(Memory::GetGlobalHeap(), hal.Get()));
    for (UInt32 step = 0; step < kMaxSteps && !in.AtEnd(); ++step) {
      const UInt8 op = in.Byte();
      switch (op & 15) {
        case 0:
          if (op & 0x10)
            tree.Add(SharedShape(&tree.Ctx, tree.Pick(&in)), tree.PickContainer(&in), &in);
          else
            tree.Add(NewShape(&tree.Ctx, &in), tree.PickContainer(&in), &in);
          break;
        case 1:
          tree.Add(tree.Ctx.CreateEntry(new (tree.Ctx.GetHeap()) ContainerNodeData), tree.PickContainer(&in), &in);
          break;
        case 2: {
          float v[6];
          for (float& x : v) x = in.Value();
          NodeRef(tree.Pick(&in)).SetMatrix(Matrix2D(v[0] / 16, v[1] / 16, v[2] / 16, v[3] / 16, v[4], v[5]));
          break;
        }
        case 3: {
          ContextEntry* masked = tree.Pick(&in);
          ContextEntry* mask = (op & 0x10) ? nullptr : tree.Pick(&in);
          NodeRef(masked).SetMaskNode(mask);
          break;
        }
        case 4:
          NodeRef(tree.Pick(&in)).SetBlendMode(in.Byte() % 20);
          break;
        case 5: {
          Cxform cx;
          for (int i = 0; i < 4; ++i) cx.M[Cxform::kMult][i] = in.Value() / 50;
          cx.M[Cxform::kAdd][0] = in.Value() / 50;
          NodeRef(tree.Pick(&in)).SetCxform(cx);
          break;
        }
        case 6: {
          BlurFilter* blur = HeapNew<BlurFilter>(Memory::GetGlobalHeap());
          if (!blur) break;
          blur->BlurX = in.Value();
          blur->BlurY = in.Value();
          blur->Distance = in.Value();
          FilterSet* set = FilterSet::Create(nullptr, (op & 0x10) ? nullptr : blur);
          blur->Release();
          if (!set) break;
          if (op & 0x20) set->SetCacheAsBitmap(true);
          NodeRef(tree.Pick(&in)).SetFilters(set);
          set->Release();
          break;
        }
        case 7: {
          AffineMatrix3D m;
          for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) m.M[r][c] = in.Value() / 16;
          NodeRef node(tree.Pick(&in));
          if (op & 0x10)
            node.SetMatrix3D(m);
          else if (op & 0x20)
            node.SetViewMatrix3D(m);
          else
            node.ClearMatrix3D();
          break;
        }
        case 8: {
          ProjectionMatrix p;
          for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) p.M[r][c] = in.Value() / 16;
          NodeRef(tree.Pick(&in)).SetProjectionMatrix3D(p);
          break;
        }
        case 9: {
          const float x1 = in.Value(), y1 = in.Value(), x2 = in.Value(), y2 = in.Value();
          NodeRef(tree.Pick(&in)).SetScale9Grid(RectF(x1, y1, x2, y2));
          break;
        }
        case 10:
          NodeRef(tree.Pick(&in)).SetVisible((op & 0x10) != 0);
          break;
        case 11:
          NodeRef(tree.Pick(&in)).SetEdgeAAMode(UInt32(in.Byte() & 3) << 2);
          break;
        case 12:
          NodeRef(tree.Pick(&in)).DisableBatching();
          break;
        case 13: {
          ContainerNodeRef c(tree.PickContainer(&in));
          const UPInt n = c.GetChildCount();
          if (n) c.Remove(in.Byte() % n, 1 + in.Byte() % 2);
          break;
        }
        case 14: {
          ToleranceParams t;
          t.MeshScaleLow1 = 0.5f + float(in.Byte() & 7) / 16;
          renderer->SetToleranceParams(t);
          break;
        }
        default:
          tree.Ctx.Capture();
          CheckFrame(renderer.Get(), hal.Get(), tree.pHandle);
          break;
      }
    }
    tree.Ctx.Capture();
    CheckFrame(renderer.Get(), hal.Get(), tree.pHandle);
  }
  return 0;
}
