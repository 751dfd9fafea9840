// The GL HAL on the headless fixture: capabilities as the driver (or the
// recording table's fakes and the GL_APPLE_sync shim) reports them, the
// extension tokens, the frame brackets, and primitives drawn from cached
// meshes read back from the framebuffer.
#include "tests/render/gl/HALFixture.h"
#include "tests/support/RecordingLog.h"

#include <cstring>
#include <string>
#include <vector>

namespace Ambrel {
namespace Render {
namespace GL {
namespace {


// Runs the HAL from initialisation to read-back: squares are written into the mesh cache, attached
// to a primitive as instances with pool matrices, drawn between Begin and End, and checked as
// pixels, recorded GL calls and cached state. Fakes of the driver's strings and limits are
// installed before Init, because that is when the HAL queries them. Mesh memory has to be unlocked
// before it is drawn. The raw pointers from the helpers rely on the mesh and primitive lists,
// which hold the references during a test.
class Listener : public HALListener {
 public:
  void OnHALEvent(HALBase*, UInt32 code) override { Codes.push_back(code); }
  std::vector<UInt32> Codes;
};

class GlHALTest : public HALFixture {
 protected:
  // Registers mListener along with the flags, so events sent during initialisation are recorded as
  // well.
  bool Init(UInt32 configFlags = 0) { return InitHAL(configFlags, &mListener); }
  // A cached item holding copies squares of side 16 at the origin in the
  // format of kind (batch or single), copy i with batch index i.
  PrimitiveMeshItem* AddSquares(Primitive* prim, UInt32 kind, UInt32 copies, bool batch, const UInt8 factors[4]) {
    const VertexFormat *single, *batched, *instanced;
    mHal->MapVertexFormat(kind, &kShapeVertexFormat, &single, &batched, &instanced, 0);
    const VertexFormat* format = batch ? batched : single;
    EXPECT_NE(format, nullptr);
    if (!format) return nullptr;
    std::vector<ShapeVertex> src;
    std::vector<UInt16> indices;
    static const SInt16 kCorners[4][2] = {{0, 0}, {16, 0}, {16, 16}, {0, 16}};
    for (UInt32 c = 0; c < copies; ++c) {
      for (int v = 0; v < 4; ++v) {
        ShapeVertex sv = {};
        sv.x = kCorners[v][0];
        sv.y = kCorners[v][1];
        sv.Color = 0xFF0000FFu;  // bytes R, G, B, A: opaque red
        // Without a factor array the squares get 255 at their corners, the value that gives full
        // coverage in the edge test.
        sv.Factor1 = factors ? factors[v] : 255;
        sv.Factor2 = 0;
        src.push_back(sv);
      }
      // Four vertices per copy: copy 2 starts at vertex 8 and uses indices 8, 9, 10, 8, 10, 11.
      const UInt16 b = UInt16(4 * c);
      for (UInt16 i : {UInt16(0), UInt16(1), UInt16(2), UInt16(0), UInt16(2), UInt16(3)}) indices.push_back(UInt16(b + i));
    }
    Ptr<Mesh> mesh = Ptr<Mesh>::Adopt(HeapNew<Mesh>(Memory::GetGlobalHeap()));
    mesh->pFormat = format;
    // Keeps a reference beyond this call, since the local Ptr goes away on return.
    mMeshes.push_back(mesh);
    Render::MeshCacheItem* item = nullptr;
    UInt8* v = nullptr;
    UInt16* i = nullptr;
    Mesh* m = mesh.Get();
    // On success v and i point to writable cache memory for the vertices and indices, valid until
    // UnlockBuffers below.
    EXPECT_EQ(mHal->GetGLMeshCache().AllocCacheItem(&item, &v, &i, nullptr, &m, 1, UInt32(src.size()) * format->Size,
                                                    UInt32(src.size()), UInt32(indices.size()), false),
              UInt32(kMCAlloc_Success));
    if (!item) return nullptr;
    ConvertVertices(kShapeVertexFormat, src.data(), *format, v, UInt32(src.size()));
    if (batch) {
      const VertexElement* idx = nullptr;
      // The element list has no count; it ends at the element whose Attribute is 0.
      for (const VertexElement* e = format->pElements; e->Attribute; ++e)
        if (e->Attribute == 0x10421) idx = e;
      EXPECT_NE(idx, nullptr);
      // The source vertices carry no batch index, so it is patched in after the conversion:
      // vertices 0 to 3 get 0, 4 to 7 get 1. It is one byte, so a batch here can number at most
      // 256 copies.
      for (UInt32 k = 0; k < src.size(); ++k) v[k * format->Size + idx->Offset] = UInt8(k / 4);
    }
    memcpy(i, indices.data(), indices.size() * 2);
    mHal->GetGLMeshCache().UnlockBuffers();
    // New instances go behind those the primitive already has, and the item's range starts there.
    const UInt32 first = UInt32(prim->GetInstanceCount());
    // A batch needs one instance per copy, as the copies pick their matrix by batch index. A
    // single item has one instance, whatever the number of copies.
    for (UInt32 c = 0; c < (batch ? copies : 1); ++c) {
      prim->InsertInstance(first + c, MatrixPool::CreateHandle2D(mPool, Matrix2D()), mesh.Get());
    }
    return prim->AddItem(item, batch ? kBatch_Batch : kBatch_Single, format, first, batch ? copies : 1);
  }
  // The reference stays in mPrimitives, so the returned raw pointer is valid while that list holds
  // it.
  Primitive* MakePrimitive(UInt32 kind, UInt32 color = 0) {
    Ptr<PrimitiveFill> fill = Ptr<PrimitiveFill>::Adopt(HeapNew<PrimitiveFill>(Memory::GetGlobalHeap(), kind, color));
    Ptr<Primitive> prim = Ptr<Primitive>::Adopt(HeapNew<Primitive>(Memory::GetGlobalHeap(), fill.Get()));
    mPrimitives.push_back(prim);
    return prim.Get();
  }
  void Place(Primitive* prim, UInt32 instance, float x, float y) {
    // The handle is a copy, but it refers to the same pool entry, so setting the matrix through it
    // moves the instance.
    MatrixPoolHandle h = prim->GetInstance(instance).Matrix;
    h.SetMatrix2D(Matrix2D(1, 0, 0, 1, x, y));
  }

  Listener mListener;
};

TEST_F(GlHALTest, InitCapsOnTheHeadlessDriver) {
  ASSERT_TRUE(Init());
  EXPECT_TRUE(mHal->IsInitialized());
  // Starts at the value the HAL falls back to, so the comparison still holds if the driver leaves
  // it unwritten.
  GLint vectors = 128;
  mGL.GetIntegerv(GL_MAX_VERTEX_UNIFORM_VECTORS, &vectors);
  // The upper 16 bits hold the uniform vector count and the lower ones the capability flags: 4096
  // vectors give 0x10000003.
  EXPECT_EQ(mHal->GetCaps(), 0x3u | (UInt32(vectors) << 16));
  EXPECT_EQ(mHal->GetCaps(), 0x3u | (4096u << 16)) << "llvmpipe's uniform vectors";
  // Without sync objects there is no fence manager, and the mesh cache keeps its data in client
  // memory; the shim test below sees both change.
  EXPECT_EQ(mHal->GetFenceManager(), nullptr);
  EXPECT_EQ(mHal->GetMeshCache()->GetBufferMode(), UInt32(kBufferMode_ClientMemory));
  EXPECT_GE(mHal->GetMajorVersion(), 2);
  EXPECT_NE(mHal->GetTextureManager(), nullptr);
  ASSERT_NE(mHal->GetDefaultRenderTarget(), nullptr);
  EXPECT_EQ(mHal->GetDefaultRenderTarget()->GetBufferSize(), SizeU(kWidth, kHeight));
  EXPECT_EQ(mHal->GetRenderTargetYScale(), 1.0f);
  ASSERT_EQ(mListener.Codes.size(), 1u);
  EXPECT_EQ(mListener.Codes[0], UInt32(kHALEvent_Initialized));
  // No sync object is ever made without GL_APPLE_sync.
  EXPECT_EQ(mRecorder->CountOf(FunctionId::FenceSyncAPPLE), 0u);
  EXPECT_TRUE(mHal->ShutdownHAL());
  // Shutdown resets the version to 0, so the check after InitCaps shows a fresh parse and not a
  // leftover value.
  EXPECT_EQ(mHal->GetMajorVersion(), 0);
  EXPECT_EQ(mListener.Codes.back(), UInt32(kHALEvent_Shutdown));
  EXPECT_TRUE(mHal->ShutdownHAL());  // not initialised: nothing to do
  // A second InitCaps parses the version again.
  HALInitParams params;
  ASSERT_TRUE(mHal->InitCaps(params));
  EXPECT_GE(mHal->GetMajorVersion(), 2);
}

TEST_F(GlHALTest, InitCapsWithTheAppleSyncShim) {
  // Has to come before Init, which decides on fences and the buffer mode from the extensions it
  // finds.
  if (!mRecorder->EnableAppleSyncShim()) GTEST_SKIP() << "no ES 3 sync objects for the shim";
  ASSERT_TRUE(Init());
  // The mask drops the uniform vector count. 0x1000 and 0x40 are added to the 0x3 of the plain
  // driver.
  EXPECT_EQ(mHal->GetCaps() & 0xFFFF, 0x3u | 0x1000u | 0x40u);
  EXPECT_NE(mHal->GetFenceManager(), nullptr);
  EXPECT_EQ(mHal->GetMeshCache()->GetBufferMode(), UInt32(kBufferMode_MapBufferRange));
}

TEST_F(GlHALTest, AdrenoRendererHasNoBatchFormats) {
  // The name must begin with Adreno in exactly this case; lower case or a word in front does not
  // match.
  struct Case {
    const char* renderer;
    bool adreno;
  } cases[] = {{"Adreno (TM) 330", true}, {"Adreno", true}, {"adreno 330", false}, {"Qualcomm Adreno", false}};
  for (const Case& c : cases) {
    mRecorder->FakeRenderer(c.renderer);
    ASSERT_TRUE(Init());
    // Both bits are compared, because 0x1 is set on other renderers too and a test for nonzero
    // would accept them.
    EXPECT_EQ((mHal->GetCaps() & 0x11) == 0x11, c.adreno) << c.renderer;
    const VertexFormat *single, *batch, *instanced;
    mHal->MapVertexFormat(kFill_VColor, &kShapeVertexFormat, &single, &batch, &instanced, 0);
    EXPECT_NE(single, nullptr);
    EXPECT_EQ(batch == nullptr, c.adreno) << c.renderer;
    // The renderer string is read during Init, so the next round needs a new HAL; clearing the
    // pointer keeps the released one from being used again.
    mHal->Release();
    mHal = nullptr;
  }
}

TEST_F(GlHALTest, UniformVectorsDefaultTo128WhenTheQueryAnswersNothing) {
  mRecorder->IgnoreMaxVertexUniformVectors(true);
  ASSERT_TRUE(Init());
  EXPECT_EQ(mHal->GetCaps() >> 16, 128u);
  // Integer division: 128 / 10 leaves room for 12 whole instances, and the 8 vectors left over do
  // not make another.
  EXPECT_EQ(mHal->GetMeshCache()->GetParams().MaxBatchInstances, 12u);  // 128 / 10
}

TEST_F(GlHALTest, CheckExtensionMatchesWholeTokens) {
  mRecorder->FakeExtensions("GL_EXT_foo_bar GL_OES_x GL_EXT_foo EXT_texture_compression_s3tc");
  ASSERT_TRUE(Init());
  // A match must end at a space or the end of the list, and the search must go on after a failed
  // one: GL_EXT_foo is first met inside GL_EXT_foo_bar and found later as a word of its own. A
  // name with a space in it is refused even though the text occurs in the list.
  struct Case {
    const char* name;
    bool present;
  } cases[] = {
      {"GL_EXT_foo", true},       // the first occurrence is a longer name's prefix
      {"GL_EXT_foo_bar", true},   {"GL_EXT_fo", false}, {"EXT_foo", true},  // "GL_" added
      {"GL_OES", false},          {"OES_x", true},     {"XGL_OES_x", false}, {"GL_APPLE_sync", false},
      {"GL_EXT_foo_bar GL_OES_x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(mHal->CheckExtension(c.name), c.present) << c.name;
  // A null name is answered with false instead of being searched for.
  EXPECT_FALSE(mHal->CheckExtension(nullptr));
}

TEST_F(GlHALTest, VertexFormatsFollowTheShaderAttributes) {
  ASSERT_TRUE(Init());
  const VertexFormat *single, *batch, *instanced;
  // VertexColor: acolor, pos; the batch index is appended.
  mHal->MapVertexFormat(kFill_VColor, &kShapeVertexFormat, &single, &batch, &instanced, 0);
  ASSERT_TRUE(single && batch);
  EXPECT_EQ(instanced, nullptr);  // no instancing
  // Four colour bytes followed by two 16-bit coordinates at offset 4.
  EXPECT_EQ(single->Size, 8u);
  EXPECT_EQ(single->pElements[0].Attribute, 0x214u);
  EXPECT_EQ(single->pElements[1].Attribute, 0x132u);
  EXPECT_EQ(single->pElements[1].Offset, 4u);
  // The index starts at offset 8 and takes one byte, but the size is padded to 12 to keep vertices
  // on a multiple of 4.
  EXPECT_EQ(batch->Size, 12u);
  EXPECT_EQ(batch->pElements[2].Attribute, 0x10421u);
  EXPECT_EQ(batch->pElements[2].Offset, 8u);
  // EdgeAA: the factor bytes with the batch index in their spare byte.
  mHal->MapVertexFormat(kFill_VColorEAlpha, &kShapeVertexFormat, &single, &batch, &instanced, 0);
  ASSERT_TRUE(single && batch);
  EXPECT_EQ(single->Size, 12u);
  // No larger than the single format: the index takes the byte at offset 6, and the factors are
  // described by separate elements around it.
  EXPECT_EQ(batch->Size, 12u);
  EXPECT_EQ(batch->pElements[1].Attribute, 0x2211u);
  EXPECT_EQ(batch->pElements[2].Attribute, 0x10421u);
  EXPECT_EQ(batch->pElements[2].Offset, 6u);
  EXPECT_EQ(batch->pElements[3].Attribute, 0x1211u);
  // Mapped once and shared.
  const VertexFormat* again;
  // Outputs that are not wanted may be null. Equal pointers mean formats can be compared by
  // address and must not be freed by the caller.
  mHal->MapVertexFormat(kFill_VColorEAlpha, &kShapeVertexFormat, &again, nullptr, nullptr, 0);
  EXPECT_EQ(again, single);
  // A source without colours cannot feed VertexColor.
  mHal->MapVertexFormat(kFill_VColor, &kMaskVertexFormat, &single, &batch, &instanced, 0);
  // Both pointers still held formats from the calls above, so null here shows that a failed
  // mapping overwrites its outputs.
  EXPECT_EQ(single, nullptr);
  EXPECT_EQ(batch, nullptr);
}

TEST_F(GlHALTest, VertexColorSquareIsDrawnWhereItIsPlaced) {
  ASSERT_TRUE(Init());
  Primitive* prim = MakePrimitive(kFill_VColor);
  ASSERT_NE(AddSquares(prim, kFill_VColor, 1, false, nullptr), nullptr);
  Primitive* corner = MakePrimitive(kFill_VColor);
  ASSERT_NE(AddSquares(corner, kFill_VColor, 1, false, nullptr), nullptr);
  // The other square keeps its identity matrix, so two positions are checked in one frame.
  Place(prim, 0, 24, 24);
  Begin();
  mHal->DrawProcessedPrimitive(prim, nullptr, nullptr);
  mHal->DrawProcessedPrimitive(corner, nullptr, nullptr);
  End();
  EXPECT_EQ(ReadPixel(24, 24), kRed);
  // The square covers 24 to 39, as 24 + 16 = 40 is already outside; the next read checks that
  // edge.
  EXPECT_EQ(ReadPixel(39, 39), kRed);
  EXPECT_EQ(ReadPixel(40, 40), kBlue);
  EXPECT_EQ(ReadPixel(23, 30), kBlue);
  EXPECT_EQ(ReadPixel(0, 0), kRed);  // the top left
  EXPECT_EQ(ReadPixel(15, 15), kRed);
  EXPECT_EQ(ReadPixel(16, 8), kBlue);
  // With y flipped, the corner square would show up here at the bottom left.
  EXPECT_EQ(ReadPixel(8, kHeight - 8), kBlue);
  EXPECT_EQ(mGL.GetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(mHal->GetStats().DrawCalls, 2u);
}

TEST_F(GlHALTest, EdgeAASquareHasSoftEdges) {
  ASSERT_TRUE(Init());
  Primitive* prim = MakePrimitive(kFill_VColorEAlpha);
  // Factor 0 on the left corners, 255 on the right ones.
  const UInt8 factors[4] = {0, 255, 255, 0};
  ASSERT_NE(AddSquares(prim, kFill_VColorEAlpha, 1, false, factors), nullptr);
  // The scale of 3 spreads the ramp over x 8 to 56, wide enough to sample it near both ends and in
  // the middle.
  Matrix2D big(3, 0, 0, 3, 8, 8);  // 48 x 48 pixels
  MatrixPoolHandle h = prim->GetInstance(0).Matrix;
  h.SetMatrix2D(big);
  Begin();
  mHal->DrawProcessedPrimitive(prim, nullptr, nullptr);
  End();
  // Pixel centres give coverage (9.5 - 8) / 48 = 0.03, 24.5 / 48 = 0.51 and 46.5 / 48 = 0.97, so
  // red is about 8, 130 and 247; the limits below leave room for rounding.
  const Rgba left = ReadPixel(9, 30), mid = ReadPixel(32, 30), right = ReadPixel(54, 30);
  EXPECT_LT(left.R, 30);
  EXPECT_GT(left.B, 225);
  EXPECT_GT(mid.R, 100);
  EXPECT_LT(mid.R, 155);
  EXPECT_GT(mid.B, 100);
  EXPECT_GT(right.R, 225);
  // The vertex colour is opaque, yet blending must be on because the factors lower the coverage.
  EXPECT_EQ(mHal->GetBlendEnabledCache(), 1);
}

TEST_F(GlHALTest, BatchedInstancesDrawAtTheirMatricesFromOneUpload) {
  ASSERT_TRUE(Init());
  Primitive* prim = MakePrimitive(kFill_VColor);
  ASSERT_NE(AddSquares(prim, kFill_VColor, 12, true, nullptr), nullptr);
  ASSERT_EQ(prim->GetInstanceCount(), 12u);
  // Lays the copies out as 4 columns and 3 rows: instance 6 goes to column 2, row 1, at (32, 16).
  for (UInt32 i = 0; i < 12; ++i) Place(prim, i, float(i % 4) * 16, float(i / 4) * 16);
  Begin();
  // Cleared after Begin, so that the counts cover this draw alone.
  mRecorder->ClearCalls();
  mHal->DrawProcessedPrimitive(prim, nullptr, nullptr);
  auto uploads = mRecorder->CallsOf(FunctionId::Uniform4fv);
  ASSERT_EQ(uploads.size(), 1u);
  // The argument is a count of vec4s: 12 instances with 2 matrix rows each.
  EXPECT_EQ(uploads[0].Args[1], 24u);
  const ShaderProgram* program = mHal->GetBinder().GetCurrent();
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->ProgramIndex, ShaderTables::IndexOfType(0x103));
  EXPECT_EQ(UInt64(program->UniformLocations[UniformIndex::vfuniforms]), uploads[0].Args[0]);
  // One draw call for the 12 squares; with their matrices in a single upload, nothing has to
  // change between them.
  EXPECT_EQ(mRecorder->CountOf(FunctionId::DrawElements), 1u);
  End();
  for (UInt32 i = 0; i < 12; ++i) {
    const SInt32 x = SInt32(i % 4) * 16, y = SInt32(i / 4) * 16;
    // Samples 1 and 14 lie just inside opposite corners of the 16-pixel cell, so a copy that used
    // a neighbour's matrix would leave a cell blue.
    EXPECT_EQ(ReadPixel(x + 1, y + 1), kRed) << i;
    EXPECT_EQ(ReadPixel(x + 14, y + 14), kRed) << i;
  }
  EXPECT_EQ(ReadPixel(8, 56), kBlue);  // no fourth row
}

TEST_F(GlHALTest, SolidFillBlendsOnlyBelowFullAlpha) {
  ASSERT_TRUE(Init());
  // Colours are ARGB, so the second case has alpha 0xFE, the highest value that still needs
  // blending. Opaque, translucent, opaque makes the later draws switch the state on and off again.
  struct Case {
    UInt32 color;
    bool blend;
  } cases[] = {{0xFFFF0000u, false}, {0xFEFF0000u, true}, {0xFF00FF00u, false}};
  for (const Case& c : cases) {
    Primitive* prim = MakePrimitive(kFill_SolidColor, c.color);
    ASSERT_NE(AddSquares(prim, kFill_SolidColor, 1, false, nullptr), nullptr);
    Begin();
    mRecorder->ClearCalls();
    mHal->DrawProcessedPrimitive(prim, nullptr, nullptr);
    EXPECT_EQ(mRecorder->CountOf(c.blend ? FunctionId::Enable : FunctionId::Disable), 1u) << std::hex << c.color;
    EXPECT_EQ(mHal->GetBlendEnabledCache(), c.blend ? 1 : 0);
    End();
    const Rgba p = ReadPixel(4, 4);
    // Blending red 255 with alpha 254 / 255 over blue, which has no red, gives 254, one less than
    // the fill colour.
    EXPECT_EQ(p.R, int((c.color >> 16) & 0xFF) - (c.blend ? 1 : 0)) << std::hex << c.color;
    EXPECT_EQ(p.G, int((c.color >> 8) & 0xFF));
  }
}

TEST_F(GlHALTest, ColorTransformedSolidFillStagesEveryBatchSlot) {
  ASSERT_TRUE(Init());
  Primitive* prim = MakePrimitive(kFill_SolidColor, 0xFFFFFFFFu);
  ASSERT_NE(AddSquares(prim, kFill_SolidColor, 3, true, nullptr), nullptr);
  for (UInt32 i = 0; i < 3; ++i) Place(prim, i, float(i) * 20, 0);
  Cxform green;
  // Multiplying red and blue by 0 turns the white fill green; alpha keeps its factor, so the
  // squares stay opaque.
  green.M[Cxform::kMult][0] = 0;
  green.M[Cxform::kMult][2] = 0;
  // Instance 0 is left without a transform on purpose. Its slot in the batch still has to be
  // filled with an identity one, or the shader would read whatever that slot held and the square
  // would not stay white.
  for (UInt32 i = 1; i < 3; ++i) {
    MatrixPoolHandle h = prim->GetInstance(i).Matrix;
    h.SetCxform(green);
  }
  Begin();
  mHal->DrawProcessedPrimitive(prim, nullptr, nullptr);
  End();
  EXPECT_EQ(ReadPixel(4, 4), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(ReadPixel(24, 4), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(ReadPixel(44, 4), (Rgba{0, 255, 0, 255}));
}

TEST_F(GlHALTest, EmptyCullRectangleDrawsNothingButMarksMeshesUsed) {
  ASSERT_TRUE(Init());
  Primitive* prim = MakePrimitive(kFill_VColor);
  PrimitiveMeshItem* item = AddSquares(prim, kFill_VColor, 1, false, nullptr);
  ASSERT_NE(item, nullptr);
  // A view of size zero leaves an empty cull rectangle, while the display pass itself is open.
  Begin(0, 0);
  EXPECT_EQ(mHal->GetState() & kHAL_CullRectNotEmpty, 0u);
  mRecorder->ClearCalls();
  mHal->DrawProcessedPrimitive(prim, nullptr, nullptr);
  EXPECT_EQ(mRecorder->CountOf(FunctionId::DrawElements), 0u);
  // The item is marked although nothing was drawn, so the cache still sees it as used in this
  // frame.
  EXPECT_EQ(item->pCacheItem->State, UInt32(kMCList_CurrentFrame));
  End();
  // Ending the pass moves items from the current frame's list to the previous one's.
  EXPECT_EQ(item->pCacheItem->State, UInt32(kMCList_PrevFrame));
  EXPECT_EQ(ReadPixel(2, 2), kBlue);
}

TEST_F(GlHALTest, DrawingOutsideADisplayPassDoesNothing) {
  ASSERT_TRUE(Init());
  Primitive* prim = MakePrimitive(kFill_VColor);
  PrimitiveMeshItem* item = AddSquares(prim, kFill_VColor, 1, false, nullptr);
  ASSERT_NE(item, nullptr);
  // Gives the window known contents, and comes before ClearCalls so that its own GL calls are not
  // counted.
  Clear(0, 0, 1, 1);
  // The draw and the EndScene below are out of order on purpose, so the HAL is told beforehand.
  mHal->SetOutOfOrderExpected(true);
  mRecorder->ClearCalls();
  mHal->DrawProcessedPrimitive(prim, nullptr, nullptr);
  EXPECT_EQ(mRecorder->GetCalls().size(), 0u);
  // Unlike the draw with an empty cull rectangle, one outside a pass returns before it touches the
  // mesh, which stays new.
  EXPECT_EQ(item->pCacheItem->State, UInt32(kMCList_New));
  // There is no open scene to end, so the call reports failure.
  EXPECT_FALSE(mHal->EndScene());
}

TEST_F(GlHALTest, FencedDrawsWithTheShim) {
  if (!mRecorder->EnableAppleSyncShim()) GTEST_SKIP() << "no ES 3 sync objects for the shim";
  ASSERT_TRUE(Init());
  Primitive* prim = MakePrimitive(kFill_VColor);
  PrimitiveMeshItem* item = AddSquares(prim, kFill_VColor, 1, false, nullptr);
  ASSERT_NE(item, nullptr);
  Begin();
  mHal->DrawProcessedPrimitive(prim, nullptr, nullptr);
  EXPECT_TRUE(item->pCacheItem->Fence.HasFence);
  // Remembered before the second draw, which gives the item another fence.
  Fence* first = item->pCacheItem->Fence.pFence;
  mHal->DrawProcessedPrimitive(prim, nullptr, nullptr);
  // The item must carry the fence of its latest draw; with the earlier one its memory could count
  // as free while the second draw still reads it.
  EXPECT_TRUE(item->pCacheItem->Fence.pFence->IsLaterThan(*first));
  End();
  EXPECT_EQ(ReadPixel(3, 3), kRed);
}


TEST_F(GlHALTest, ComplexMeshDrawsEachFillRecordOverItsIndices) {
  ASSERT_TRUE(Init());
  const VertexFormat *single, *batch, *instanced;
  mHal->MapVertexFormat(kFill_SolidColor, &kShapeVertexFormat, &single, &batch, &instanced, 0);
  ASSERT_NE(single, nullptr);
  // Two squares side by side: indices 0-5 the left one, 6-11 the right one.
  ShapeVertex src[8] = {};
  const SInt16 xy[8][2] = {{0, 0}, {16, 0}, {16, 16}, {0, 16}, {32, 0}, {48, 0}, {48, 16}, {32, 16}};
  // Colours stay zero, as a solid fill takes its colour from the record and not from the vertices.
  for (int k = 0; k < 8; ++k) {
    src[k].x = xy[k][0];
    src[k].y = xy[k][1];
  }
  const UInt16 idx[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
  Ptr<Mesh> mesh = Ptr<Mesh>::Adopt(HeapNew<Mesh>(Memory::GetGlobalHeap()));
  Mesh* m = mesh.Get();
  Render::MeshCacheItem* item;
  UInt8* v;
  UInt16* i;
  ASSERT_EQ(mHal->GetGLMeshCache().AllocCacheItem(&item, &v, &i, nullptr, &m, 1, 8 * single->Size, 8, 12, false),
            UInt32(kMCAlloc_Success));
  ConvertVertices(kShapeVertexFormat, src, *single, v, 8);
  memcpy(i, idx, sizeof(idx));
  mHal->GetGLMeshCache().UnlockBuffers();
  ComplexFillRecord records[2];
  records[0].pFill = Ptr<PrimitiveFill>::Adopt(HeapNew<PrimitiveFill>(Memory::GetGlobalHeap(), UInt32(kFill_SolidColor), 0xFFFF0000u));
  records[1].pFill = Ptr<PrimitiveFill>::Adopt(HeapNew<PrimitiveFill>(Memory::GetGlobalHeap(), UInt32(kFill_SolidColor), 0xFF00FF00u));
  for (int r = 0; r < 2; ++r) {
    records[r].pSingleFormat = single;
    // Record 0 covers indices 0 to 5 and record 1 covers 6 to 11, so both fills share one vertex
    // range.
    records[r].FirstIndex = 6 * r;
    records[r].IndexCount = 6;
  }
  ComplexMesh complex;
  // The complex mesh and the instance list refer to locals by pointer, so item, records and
  // handles must live until the draw returns.
  complex.pCacheItem = item;
  complex.pFillRecords = records;
  complex.FillRecordCount = 2;
  // The two instances differ in y alone, 8 and 40, so they cover rows 8 to 23 and 40 to 55.
  MatrixPoolHandle handles[2] = {MatrixPool::CreateHandle2D(mPool, Matrix2D(1, 0, 0, 1, 0, 8)),
                                 MatrixPool::CreateHandle2D(mPool, Matrix2D(1, 0, 0, 1, 0, 40))};
  ComplexMeshInstances instances;
  instances.pEntries = handles;
  instances.Count = 2;
  Begin();
  mRecorder->ClearCalls();
  mHal->DrawProcessedComplexMeshes(&complex, instances);
  // Two fill records times two instances, with no batching between them.
  EXPECT_EQ(mRecorder->CountOf(FunctionId::DrawElements), 4u);
  EXPECT_EQ(mRecorder->CountOf(FunctionId::UseProgram), 1u);  // one program for both fills
  End();
  EXPECT_EQ(ReadPixel(4, 12), kRed);
  EXPECT_EQ(ReadPixel(36, 12), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(ReadPixel(4, 44), kRed);
  EXPECT_EQ(ReadPixel(36, 44), (Rgba{0, 255, 0, 255}));
  // x 20 is in the gap between the squares, which end at 16 and start again at 32.
  EXPECT_EQ(ReadPixel(20, 12), kBlue);
  EXPECT_EQ(item->State, UInt32(kMCList_PrevFrame));
}


TEST_F(GlHALTest, UnitQuadStreamHandsTheShaderTheRawQuadIndex) {
  ASSERT_TRUE(Init());
  mRecorder->ClearCalls();
  mHal->setBatchUnitSquareVertexStream();
  auto pointers = mRecorder->CallsOf(FunctionId::VertexAttribPointer);
  // Arguments follow glVertexAttribPointer: index, size, type, normalized, stride, pointer.
  ASSERT_EQ(pointers.size(), 2u);
  EXPECT_EQ(pointers[0].Args[2], UInt64(GL_SHORT));
  // Attribute 1: one unsigned byte at offset 4, not normalized, so quad q
  // reads q and finds its uniforms in batch slot q.
  EXPECT_EQ(pointers[1].Args[0], 1u);
  EXPECT_EQ(pointers[1].Args[1], 1u);
  EXPECT_EQ(pointers[1].Args[2], UInt64(GL_UNSIGNED_BYTE));
  EXPECT_EQ(pointers[1].Args[3], UInt64(GL_FALSE));
  EXPECT_EQ(pointers[1].Args[4], 8u);
  EXPECT_EQ(pointers[1].Args[5], 4u);
  // With the quad buffer bound, the pointer arguments above are byte offsets into it and not
  // addresses.
  EXPECT_EQ(mRecorder->CallsOf(FunctionId::BindBuffer)[0].Args[1], UInt64(mHal->GetGLMeshCache().GetQuadBuffer()));
  // The shader layer's quad formats: the batch index is the quad index byte.
  ASSERT_TRUE(mHal->ShaderHAL::InitHAL(HALInitParams()));
  // The qualified call above runs the shader layer's own InitHAL without virtual dispatch, so
  // these formats are tested apart from the GL layer's setup.
  const VertexFormat* batch = mHal->GetQuadFormat(1);
  ASSERT_NE(batch, nullptr);
  EXPECT_EQ(batch->Size, 8u);
  EXPECT_EQ(batch->pElements[1].Attribute, 0x10421u);
  EXPECT_EQ(batch->pElements[1].Offset, 4u);
  EXPECT_NE(mHal->GetQuadFormat(3), nullptr);
  EXPECT_EQ(mHal->GetQuadFormat(2), nullptr);  // no instancing
}


TEST_F(GlHALTest, StagedShapeMeshIsConvertedIntoTheCacheAndDrawn) {
  ASSERT_TRUE(Init());
  const VertexFormat *single, *batch, *instanced;
  mHal->MapVertexFormat(kFill_VColor, &kShapeVertexFormat, &single, &batch, &instanced, 0);
  Ptr<Mesh> mesh = Ptr<Mesh>::Adopt(HeapNew<Mesh>(Memory::GetGlobalHeap()));
  mesh->pFormat = single;
  // Vertices reach the cache in stored units and the mesh matrix scales them at draw time: 1600 *
  // 0.01 = 16 pixels.
  mesh->VertexMatrix = Matrix2D(0.01f, 0, 0, 0.01f, 0, 0);  // stored coordinates are 100 x pixels
  // Two primitives of one mesh: the second's indices start at its vertices.
  ShapeVertex a[3] = {{0, 0, 0xFF0000FFu, 255, 0, {0, 0}}, {1600, 0, 0xFF0000FFu, 255, 0, {0, 0}},
                      {1600, 1600, 0xFF0000FFu, 255, 0, {0, 0}}};
  ShapeVertex b[3] = {{0, 0, 0xFF00FF00u, 255, 0, {0, 0}}, {1600, 1600, 0xFF00FF00u, 255, 0, {0, 0}},
                      {0, 1600, 0xFF00FF00u, 255, 0, {0, 0}}};
  const UInt16 tri[3] = {0, 1, 2};
  MeshCacheBase* cache = mHal->GetMeshCache();
  // Both pieces are staged with indices 0, 1, 2. When they are joined, the second piece's indices
  // have to be moved up by the 3 vertices before it, or the first triangle would be drawn twice.
  ASSERT_TRUE(cache->StageMesh(mesh.Get(), &kShapeVertexFormat, a, 3, tri, 3));
  ASSERT_TRUE(cache->StageMesh(mesh.Get(), &kShapeVertexFormat, b, 3, tri, 3));
  // Creates the cache item from the staged copies, so it must come before ReleaseStaged drops
  // them; the buffers are unlocked last, before the draw.
  ASSERT_TRUE(cache->PrepareStaged(0));
  cache->ReleaseStaged();
  cache->UnlockBuffers();
  ASSERT_NE(mesh->pCacheItem, nullptr);
  EXPECT_EQ(mesh->pCacheItem->VertexCount, 6u);
  EXPECT_EQ(mesh->pCacheItem->IndexCount, 6u);
  Primitive* prim = MakePrimitive(kFill_VColor);
  prim->InsertInstance(0, MatrixPool::CreateHandle2D(mPool, Matrix2D(1, 0, 0, 1, 8, 8)), mesh.Get());
  prim->AddItem(mesh->pCacheItem, kBatch_Single, single, 0, 1);
  Begin();
  mHal->DrawProcessedPrimitive(prim, nullptr, nullptr);
  End();
  // The instance is placed at (8, 8), so this is (12, 2) in the shape, where x is greater than y:
  // the first triangle. The next read is (2, 12), in the second one.
  EXPECT_EQ(ReadPixel(20, 10), kRed);                       // above the diagonal
  EXPECT_EQ(ReadPixel(10, 20), (Rgba{0, 255, 0, 255}));     // below it
  // The shape ends at 8 + 16 = 24; without the mesh matrix it would run far past this pixel.
  EXPECT_EQ(ReadPixel(30, 30), kBlue);
}


// Out of memory and a lost context left by a frame are logged when the
// next frame begins, each once however often it comes back.
TEST_F(GlHALTest, OutOfMemoryAndContextLossAreLoggedOnceAtFrameStart) {
  ASSERT_TRUE(InitHAL());
  RecordingLog log;
  GlobalLogScope scope(&log);
  const struct {
    GLenum Error;
    const char* Text;
  } cases[] = {{GL_OUT_OF_MEMORY, "GL out of memory (error 0x505)"}, {0x0507, "GL context lost (error 0x507)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // Each case counts its own lines, so the text of the previous error is dropped.
    log.Texts.clear();
    for (int frame = 0; frame < 3; ++frame) {
      // Raised before BeginFrame, which collects errors left over from earlier work; three rounds
      // of the same error must add one line.
      mRecorder->RaiseError(c.Error);
      ASSERT_TRUE(mHal->BeginFrame());
      ASSERT_TRUE(mHal->EndFrame());
    }
    ASSERT_EQ(log.Texts.size(), 1u);
    EXPECT_NE(log.Texts[0].find(c.Text), std::string::npos) << log.Texts[0];
  }
}

TEST_F(GlHALTest, ResetContextRebuildsProgramsAndTheMeshCache) {
  ASSERT_TRUE(Init(1));  // programs on first use
  Primitive* prim = MakePrimitive(kFill_VColor);
  ASSERT_NE(AddSquares(prim, kFill_VColor, 1, false, nullptr), nullptr);
  Begin();
  mHal->DrawProcessedPrimitive(prim, nullptr, nullptr);
  End();
  // Counted after a draw, so it includes the program that was linked on demand.
  const UPInt linked = mHal->GetShaderManager().GetLinkedCount();
  EXPECT_GE(linked, 2u);  // the loop test's program and VertexColor
  mListener.Codes.clear();
  ASSERT_TRUE(mHal->ResetContext());
  ASSERT_EQ(mListener.Codes.size(), 2u);
  EXPECT_EQ(mListener.Codes[0], UInt32(kHALEvent_ContextResetBegin));
  EXPECT_EQ(mListener.Codes[1], UInt32(kHALEvent_ContextResetDone));
  EXPECT_EQ(mHal->GetMeshCache()->GetItemCount(), 0u);  // meshes are made again
  EXPECT_NE(mHal->GetGLMeshCache().GetQuadBuffer(), 0u);
  // Programs are linked on first use here, so the reset does not link the VertexColor program
  // again until something draws with it.
  EXPECT_LT(mHal->GetShaderManager().GetLinkedCount(), linked);
  // The primitive's item still refers to a cache item that the reset dropped, so it has to go
  // before the next draw.
  prim->ClearItems();
  ASSERT_NE(AddSquares(prim, kFill_VColor, 1, false, nullptr), nullptr);
  Begin();
  mHal->DrawProcessedPrimitive(prim, nullptr, nullptr);
  End();
  EXPECT_EQ(ReadPixel(3, 3), kRed);
}


TEST_F(GlHALTest, ThreeDInstanceDrawsThroughTheFinalMatrix) {
  ASSERT_TRUE(Init());
  Primitive* prim = MakePrimitive(kFill_VColor);
  ASSERT_NE(AddSquares(prim, kFill_VColor, 1, false, nullptr), nullptr);
  // With identity view and projection the node matrix maps straight to clip
  // space: pixels 0..64 onto -1..1, y up.
  AffineMatrix3D node;
  // Scale 2 / width and offset -1 take x 0 to -1 and x 16 to 32 / 64 - 1 = -0.5, a quarter of the
  // way across the window.
  node.M[0][0] = 2.0f / kWidth;
  node.M[1][1] = 2.0f / kHeight;
  node.M[0][3] = -1.0f;
  node.M[1][3] = -1.0f;
  MatrixPoolHandle h = prim->GetInstance(0).Matrix;
  // Replaces the instance's 2D matrix. The call can fail, and drawing with the old matrix would
  // make the pixel checks misleading.
  ASSERT_TRUE(h.SetMatrix3D(node));
  Begin();
  mHal->DrawProcessedPrimitive(prim, nullptr, nullptr);
  ASSERT_NE(mHal->GetBinder().GetCurrent(), nullptr);
  // Checked before End, while the program of this draw is still the current one. The type must be
  // the variant with 0x8 added, not the plain one.
  EXPECT_EQ(mHal->GetBinder().GetCurrent()->ProgramIndex, ShaderTables::IndexOfType(0x101 + 0x8));
  End();
  EXPECT_EQ(ReadPixel(4, kHeight - 4), kRed);  // clip y -1 is the bottom row
  // Drawn through the 2D path, with y down, the square would have been here at the top.
  EXPECT_EQ(ReadPixel(4, 4), kBlue);
  // Just past the square's right edge at x 16, which confirms the scale as well as the position.
  EXPECT_EQ(ReadPixel(20, kHeight - 4), kBlue);
}

}  // namespace
}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
