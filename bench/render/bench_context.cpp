// Render tree Context: matrix changes with captures interleaved, and the
// cost of capture + process against tree size for a fixed change count.
#include "render/NodeRef.h"

#include <benchmark/benchmark.h>

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

struct Tree {
  Context Ctx;
  ContextEntry* pRoot = nullptr;
  DisplayRootHandle* pHandle = nullptr;
  Array<ContextEntry*> Nodes;

  // A root with containers of 100 shapes each.
  explicit Tree(int nodeCount) {
    pRoot = CreateTreeRootEntry(&Ctx);
    pHandle = DisplayRootHandle::Create(&Ctx, pRoot);
    ContextEntry* group = nullptr;
    for (int i = 0; i < nodeCount; ++i) {
      // Index 0 starts the first group, so group is set before any shape goes in; 250 nodes would
      // give groups of 100, 100 and 50.
      if (i % 100 == 0) {
        group = Ctx.CreateEntry(new (Ctx.GetHeap()) ContainerNodeData);
        ContainerNodeRef(pRoot).Insert(ContainerNodeRef(pRoot).GetChildCount(), group);
        group->Release();
      }
      ContextEntry* shape = Ctx.CreateEntry(new (Ctx.GetHeap()) ShapeNodeData);
      ContainerNodeRef(group).Insert(ContainerNodeRef(group).GetChildCount(), shape);
      // The container's reference keeps the shape alive from here, so the plain pointers in Nodes
      // hold only while the tree does.
      shape->Release();
      Nodes.PushBack(shape);
    }
    // Takes the construction changes through here, so the first timed capture doesn't carry them.
    Ctx.Capture();
    Ctx.NextCaptureAndProcess(nullptr);
  }
  ~Tree() {
    pRoot->Release();
    Ctx.Capture();
    Ctx.NextCaptureAndProcess(nullptr);
    Ctx.ReleaseRenderData();
    pHandle->Release();
  }
};

void BM_ChangeMatricesThenCapture(benchmark::State& state) {
  const int changes = int(state.range(0));
  Tree tree(changes);
  float tx = 0;
  for (auto _ : state) {
    // A new offset per pass, so the matrices set differ from those already there.
    tx += 1;
    for (ContextEntry* e : tree.Nodes) NodeRef(e).SetMatrix(Matrix2D(1, 0, 0, 1, tx, 0));
    tree.Ctx.Capture();
    tree.Ctx.NextCaptureAndProcess(nullptr);
  }
  state.SetItemsProcessed(state.iterations() * changes);
}

void BM_CaptureProcessByTreeSize(benchmark::State& state) {
  const int nodes = int(state.range(0));
  const int kChanges = 100;
  Tree tree(nodes);
  ContextChangeList list;
  UPInt next = 0;
  float tx = 0;
  for (auto _ : state) {
    // Setting the matrices stays off the clock; only capture and processing are timed.
    state.PauseTiming();
    tx += 1;
    for (int i = 0; i < kChanges; ++i) {
      NodeRef(tree.Nodes[next]).SetMatrix(Matrix2D(1, 0, 0, 1, tx, 0));
      // 7919 shares no factor with the tree sizes used, so the 100 changes hit distinct, scattered
      // nodes: with 1000 nodes, 0, 919, 838 and so on.
      next = (next + 7919) % tree.Nodes.GetSize();
    }
    state.ResumeTiming();
    tree.Ctx.Capture();
    tree.Ctx.NextCaptureAndProcess(nullptr, &list);
  }
  // Counts changes, not nodes, so rates compare directly across tree sizes.
  state.SetItemsProcessed(state.iterations() * kChanges);
}

}  // namespace

BENCHMARK(BM_ChangeMatricesThenCapture)->Arg(1000);
BENCHMARK(BM_CaptureProcessByTreeSize)->Arg(1000)->Arg(10000)->Arg(100000);
