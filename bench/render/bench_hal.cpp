// The GL HAL against a plain GL loop on the headless driver (Mesa
// llvmpipe, EGL surfaceless), in one run.
// - Frames of N = 1,000 and 10,000 vertex-coloured 16-pixel squares, each
//   at its own matrix: DrawProcessedPrimitive with batched items (up to the
//   batch limit per draw) inside the HAL's frame, scene and display
//   brackets, against a loop that sends glUniform4fv (the two matrix rows)
//   and glDrawElements per mesh with the single VertexColor program of the
//   same shader manager. Both frames end with glFinish; the counter is CPU
//   time of the calling thread per frame (llvmpipe rasterises on threads
//   of its own): the CPU column is the CPU microseconds per frame.
// - InitCaps linking every program at start-up against building on first
//   use (configuration bit 0: nothing compiled until a program is asked
//   for), each followed by ShutdownHAL.
#include "bench/render/BenchGl.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Render;

namespace {

constexpr SInt32 kSize = 256;

// N squares sharing one cached item of batchSize copies.
struct Scene {
  GL::HAL* Hal = nullptr;
  MatrixPool* Pool = nullptr;
  Ptr<Mesh> MeshRecord;
  Ptr<Primitive> Prim;
  GL::MeshCacheItem* Item = nullptr;
  UInt32 BatchSize = 0;

  bool Build(UInt32 n) {
    Hal = MakeBenchHal(0);
    if (!Hal) return false;
    Pool = HeapNew<MatrixPool>(Memory::GetGlobalHeap(), Memory::GetGlobalHeap());
    const VertexFormat *single, *batch, *instanced;
    Hal->MapVertexFormat(kFill_VColor, &kShapeVertexFormat, &single, &batch, &instanced, 0);
    BatchSize = Hal->GetMeshCache()->GetParams().MaxBatchInstances;
    std::vector<ShapeVertex> src;
    std::vector<UInt16> idx;
    for (UInt32 c = 0; c < BatchSize; ++c) {
      const SInt16 corners[4][2] = {{0, 0}, {16, 0}, {16, 16}, {0, 16}};
      for (auto& p : corners) src.push_back(ShapeVertex{p[0], p[1], 0xFF0000FFu, 255, 0, {0, 0}});
      for (UInt16 i : {0, 1, 2, 0, 2, 3}) idx.push_back(UInt16(4 * c + i));
    }
    MeshRecord = Ptr<Mesh>::Adopt(HeapNew<Mesh>(Memory::GetGlobalHeap()));
    MeshRecord->pFormat = batch;
    Render::MeshCacheItem* item;
    UInt8* v;
    UInt16* i;
    Mesh* m = MeshRecord.Get();
    if (Hal->GetMeshCache()->AllocCacheItem(&item, &v, &i, nullptr, &m, 1, UInt32(src.size()) * batch->Size,
                                            UInt32(src.size()), UInt32(idx.size()), false) != kMCAlloc_Success)
      return false;
    ConvertVertices(kShapeVertexFormat, src.data(), *batch, v, UInt32(src.size()));
    for (UInt32 k = 0; k < src.size(); ++k) v[k * batch->Size + 8] = UInt8(k / 4);
    memcpy(i, idx.data(), idx.size() * 2);
    Hal->GetMeshCache()->UnlockBuffers();
    Item = static_cast<GL::MeshCacheItem*>(item);
    Ptr<PrimitiveFill> fill = Ptr<PrimitiveFill>::Adopt(HeapNew<PrimitiveFill>(Memory::GetGlobalHeap(), UInt32(kFill_VColor), 0u));
    Prim = Ptr<Primitive>::Adopt(HeapNew<Primitive>(Memory::GetGlobalHeap(), fill.Get()));
    for (UInt32 k = 0; k < n; ++k) {
      Matrix2D place(1, 0, 0, 1, float(k % 15) * 16, float((k / 15) % 15) * 16);
      Prim->InsertInstance(k, MatrixPool::CreateHandle2D(Pool, place), MeshRecord.Get());
    }
    for (UInt32 k = 0; k < n; k += BatchSize) {
      const UInt32 count = n - k < BatchSize ? n - k : BatchSize;
      // The item draws all its copies: N is a multiple of the batch size.
      Prim->AddItem(Item, kBatch_Batch, batch, k, count);
    }
    return true;
  }
  ~Scene() {
    Prim = nullptr;
    MeshRecord = nullptr;
    if (Hal) Hal->Release();
    HeapDelete(Pool);
  }
};

void Brackets(GL::HAL* hal, bool open) {
  if (open)
    OpenBenchDisplay(hal, kSize, kSize);
  else
    CloseBenchDisplay(hal);
}

void BM_HalDrawProcessedPrimitive(benchmark::State& state) {
  if (!BenchGlContext::Get(kSize).Ready) return state.SkipWithError("no headless GL");
  const UInt32 n = UInt32(state.range(0));
  Scene scene;
  if (!scene.Build(n)) return state.SkipWithError("HAL set-up failed");
  const GL::Functions& gl = *scene.Hal->GetFunctions();
  for (auto _ : state) {
    Brackets(scene.Hal, true);
    scene.Hal->DrawProcessedPrimitive(scene.Prim.Get(), nullptr, nullptr);
    Brackets(scene.Hal, false);
    gl.Finish();
  }
  state.counters["draws"] = double((n + scene.BatchSize - 1) / scene.BatchSize);
}

void BM_PlainGLLoop(benchmark::State& state) {
  if (!BenchGlContext::Get(kSize).Ready) return state.SkipWithError("no headless GL");
  const UInt32 n = UInt32(state.range(0));
  Scene scene;
  if (!scene.Build(n)) return state.SkipWithError("HAL set-up failed");
  const GL::Functions& gl = *scene.Hal->GetFunctions();
  GL::ShaderProgram* program = scene.Hal->GetShaderManager().GetStaticShader(0x101);
  if (!program || !program->IsLinked()) return state.SkipWithError("no VertexColor program");
  const VertexFormat *single, *batch, *instanced;
  scene.Hal->MapVertexFormat(kFill_VColor, &kShapeVertexFormat, &single, &batch, &instanced, 0);
  // The first copy of the batch item as one mesh: the same bytes with the
  // batch format's stride.
  const GL::MeshBuffer* vb = scene.Item->pVertexBuffer;
  const GL::MeshBuffer* ib = scene.Item->pIndexBuffer;
  const UInt8* vbase = vb->ClientCopy + scene.Item->VertexOffset;
  const UInt8* ibase = ib->ClientCopy + scene.Item->IndexOffset;
  const GLint mvp = program->UniformLocations[GL::UniformIndex::mvp];
  for (auto _ : state) {
    gl.Viewport(0, 0, kSize, kSize);
    gl.UseProgram(program->Program);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    gl.EnableVertexAttribArray(0);
    gl.EnableVertexAttribArray(1);
    gl.VertexAttribPointer(0, 4, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(batch->Size), vbase);
    gl.VertexAttribPointer(1, 2, GL_SHORT, GL_FALSE, GLsizei(batch->Size), vbase + 4);
    for (UInt32 k = 0; k < n; ++k) {
      const float x = float(k % 15) * 16, y = float((k / 15) % 15) * 16;
      const float rows[8] = {2.0f / kSize, 0, 0, 2.0f * x / kSize - 1.0f, 0, -2.0f / kSize, 0, 1.0f - 2.0f * y / kSize};
      gl.Uniform4fv(mvp, 2, rows);
      gl.DrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, ibase);
    }
    gl.Finish();
  }
  state.counters["draws"] = double(n);
}

void BM_InitCaps(benchmark::State& state) {
  if (!BenchGlContext::Get(kSize).Ready) return state.SkipWithError("no headless GL");
  const UInt32 flags = UInt32(state.range(0));
  for (auto _ : state) {
    GL::HAL* hal = MakeBenchHal(flags);
    if (!hal) return state.SkipWithError("InitCaps failed");
    state.PauseTiming();
    state.counters["linked"] = double(hal->GetShaderManager().GetLinkedCount());
    hal->Release();
    state.ResumeTiming();
  }
}

}  // namespace

// Multiples of 24, the batch limit on llvmpipe's 4,096 vectors.
BENCHMARK(BM_HalDrawProcessedPrimitive)->Arg(1008)->Arg(10008)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainGLLoop)->Arg(1008)->Arg(10008)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InitCaps)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);
