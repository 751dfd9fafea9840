// GL textures on the headless fixture: the supported format rows as the
// driver (or a faked extension list) reports them, storage sizes and mip
// levels, uploads with conversion read back through a framebuffer, rectangle
// updates, read-back of a target, the unit-binding cache, deletions off the
// render thread and context loss.
#include "render/gl/Texture.h"
#include "tests/render/gl/HALFixture.h"

#include <cstring>
#include <thread>
#include <vector>

namespace Ambrel {
namespace Render {
namespace GL {
namespace {

// An image source whose pixels exist only through Decode, like a file.
class TestSource : public ImageSourceBase {
 public:
  // pitch is the distance in bytes between source rows and may exceed the pixel data. pixels must
  // hold pitch * height bytes, because Decode indexes it without a check.
  TestSource(UInt32 format, SizeU size, std::vector<UInt8> pixels, UPInt pitch)
      : mFormat(format), mSize(size), mPixels(std::move(pixels)), mPitch(pitch) {}
  UInt32 GetFormat() const override { return mFormat; }
  SizeU GetSize() const override { return mSize; }
  UInt32 GetMipmapCount() const override { return 1; }
  // Hands the rows one at a time to the caller's writer, which does any format conversion. The
  // source steps by its own pitch and the destination by its plane's, so the two may be padded
  // differently.
  bool Decode(ImageData* dest, LineWriter writer, void* arg) override {
    ImagePlane plane;
    // Without a writer or a first plane there is nowhere to put pixels, and the failure is
    // reported before anything is written.
    if (!writer || !dest->GetPlane(0, &plane)) return false;
    for (UInt32 y = 0; y < mSize.Height; ++y)
      writer(plane.GetRow(y), &mPixels[y * mPitch], Min<UPInt>(mPitch, plane.Pitch), nullptr, arg);
    return true;
  }

 private:
  UInt32 mFormat;
  SizeU mSize;
  std::vector<UInt8> mPixels;
  UPInt mPitch;
};

// Adds the GL texture manager and helpers for images, textures and drawing to the HAL fixture. A
// test calls Init first; one that fakes the extension list does so before Init, since the format
// rows are chosen from that list.
class GlTextureTest : public HALFixture {
 protected:
  bool Init() {
    if (!InitHAL()) return false;
    // Fetched again on each Init, because the tests that loop over extension lists initialise the
    // HAL repeatedly. The cast relies on the HAL being the GL one.
    mTextures = static_cast<TextureManager*>(mHal->GetTextureManager());
    return true;
  }
  // Row index of the supported row of a format, -1 none.
  int RowOf(UInt32 format) const {
    // FindRow returns an entry of the static table, so subtracting the table's start gives the row
    // number.
    const TextureFormatRow* row = mTextures->FindRow(format);
    return row ? int(row - TextureManager::GetFormatTable()) : -1;
  }
  // A raw image of format whose bytes are pixels (rows tightly packed).
  Ptr<RawImage> MakeImage(UInt32 format, SizeU size, const std::vector<UInt8>& pixels, UInt32 use = 0) {
    // Adopt takes over the reference that Create returns; adding another one would leak the image.
    Ptr<RawImage> image = Ptr<RawImage>::Adopt(RawImage::Create(format, 1, size, use));
    EXPECT_TRUE(image);
    if (!image) return image;
    ImagePlane plane;
    image->GetImageData().GetPlane(0, &plane);
    // Fits formats of whole bytes per pixel: two pixels of 24 bits make a row of 6 bytes.
    // Block-compressed data has no such rows, so the DXT1 test copies its blocks itself.
    const UPInt row = UPInt(size.Width) * (ImageFormat::GetBitsPerPixel(format) / 8);
    // Copies row by row because the image may pad its rows. With an empty vector the image keeps
    // the contents it was created with.
    for (UInt32 y = 0; y < size.Height && !pixels.empty(); ++y) memcpy(plane.GetRow(y), &pixels[y * row], row);
    return image;
  }
  // A null image asks for storage without pixels. The result is null when the manager refuses the
  // format or size, so callers must test it.
  Ptr<Texture> MakeTexture(UInt32 format, SizeU size, UInt32 use, ImageBase* image, UInt32 levels = 1) {
    return Ptr<Texture>::Adopt(static_cast<Texture*>(mTextures->CreateTexture(format, levels, size, use, image, nullptr)));
  }
  // The RGBA bytes of a GL texture's level 0, rows from the bottom.
  std::vector<UInt8> ReadTexture(GLuint name, SizeU size) {
    // The 0xEE fill makes pixels that were not read stand out from the values the tests expect.
    std::vector<UInt8> out(size.Width * size.Height * 4, 0xEE);
    // Remembers the bound framebuffer, since the HAL under test may rely on it after the helper
    // returns.
    GLint previous = 0;
    mGL.GetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint fbo = 0;
    mGL.GenFramebuffers(1, &fbo);
    mGL.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    // ES has no call that reads a texture back directly, so level 0 is attached to a temporary
    // framebuffer and read as its colour buffer.
    mGL.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
    EXPECT_EQ(mGL.CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    mGL.ReadPixels(0, 0, GLsizei(size.Width), GLsizei(size.Height), GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    // Goes back to the earlier binding before the temporary framebuffer is deleted; deleting a
    // bound one would make GL fall back to framebuffer 0.
    mGL.BindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    mGL.DeleteFramebuffers(1, &fbo);
    return out;
  }
  // A primitive of one textured square of side 16 at (x, y), its texture
  // matrix mapping the square onto the unit square.
  Primitive* AddTexturedSquare(Texture* texture, UInt8 sampler, float x, float y) {
    Ptr<PrimitiveFill> fill =
        Ptr<PrimitiveFill>::Adopt(HeapNew<PrimitiveFill>(Memory::GetGlobalHeap(), UInt32(kFill_Texture), texture, sampler));
    Ptr<Primitive> prim = Ptr<Primitive>::Adopt(HeapNew<Primitive>(Memory::GetGlobalHeap(), fill.Get()));
    // The fixture keeps a reference, so the raw pointer returned at the end stays valid after the
    // local Ptr is gone. The mesh is kept the same way.
    mPrimitives.push_back(prim);
    const VertexFormat *single, *batched, *instanced;
    // Picks the vertex layout the HAL uses for a single draw. The source vertices are converted to
    // that layout below, so its size and not ShapeVertex's sets the buffer space.
    mHal->MapVertexFormat(kFill_Texture, &kShapeVertexFormat, &single, &batched, &instanced, 0);
    EXPECT_NE(single, nullptr);
    if (!single) return nullptr;
    ShapeVertex src[4] = {};
    static const SInt16 kCorners[4][2] = {{0, 0}, {16, 0}, {16, 16}, {0, 16}};
    for (int v = 0; v < 4; ++v) {
      src[v].x = kCorners[v][0];
      src[v].y = kCorners[v][1];
      src[v].Color = 0xFFFFFFFFu;
    }
    // Two triangles that share the diagonal from corner 0 to corner 2.
    const UInt16 indices[6] = {0, 1, 2, 0, 2, 3};
    Ptr<Mesh> mesh = Ptr<Mesh>::Adopt(HeapNew<Mesh>(Memory::GetGlobalHeap()));
    mesh->pFormat = single;
    mMeshes.push_back(mesh);
    Render::MeshCacheItem* item = nullptr;
    UInt8* v = nullptr;
    UInt16* i = nullptr;
    Mesh* m = mesh.Get();
    // Reserves room for 4 vertices and 6 indices and returns pointers into the cache's buffers.
    // They are to be filled before UnlockBuffers.
    EXPECT_EQ(mHal->GetGLMeshCache().AllocCacheItem(&item, &v, &i, nullptr, &m, 1, 4 * single->Size, 4, 6, false),
              UInt32(kMCAlloc_Success));
    if (!item) return nullptr;
    ConvertVertices(kShapeVertexFormat, src, *single, v, 4);
    memcpy(i, indices, sizeof(indices));
    mHal->GetGLMeshCache().UnlockBuffers();
    // The flag makes room in the pool entry for a texture matrix; the next step fills it.
    MatrixPoolHandle h = MatrixPool::CreateHandle2D(mPool, Matrix2D(1, 0, 0, 1, x, y), kMatrixPool_HasTexture0);
    // Scales by 1/16, so corner coordinate 16 becomes texture coordinate 1 and the whole texture
    // covers the square whatever its size in texels.
    h.SetTextureMatrix(0, Matrix2D(1.0f / 16, 0, 0, 1.0f / 16, 0, 0));
    prim->InsertInstance(0, h, mesh.Get());
    prim->AddItem(item, kBatch_Single, single, 0, 1);
    return prim.Get();
  }
  // Borrowed from the HAL and not released here; null until Init has succeeded.
  TextureManager* mTextures = nullptr;
};

// These expectations hold for the extension set of the headless driver: S3TC is offered and the
// Block formats are not. Another driver could select other rows.
TEST_F(GlTextureTest, SupportedRowsOnTheHeadlessDriver) {
  ASSERT_TRUE(Init());
  EXPECT_EQ(mTextures->GetCapFlags(), 0x7u) << "npot, no preferred BGRA";
  struct Case {
    UInt32 format;
    int row;
  } cases[] = {
      {ImageFormat::R8G8B8A8, 0},    {ImageFormat::B8G8R8A8, 3},    {ImageFormat::R8G8B8, 4},
      {ImageFormat::B8G8R8, 7},      {ImageFormat::A8, 8},          {ImageFormat::Y8_U2_V2, 10},
      {ImageFormat::Y8_U2_V2_A8, 11}, {ImageFormat::DXT1, 12},      {ImageFormat::DXT3, 13},
      {ImageFormat::DXT5, 14},       {ImageFormat::Block4_RGB, -1}, {ImageFormat::Block4_RGBA, -1},
      {ImageFormat::Block2_RGB, -1}, {ImageFormat::Block2_RGBA, -1}, {ImageFormat::P8, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(RowOf(c.format), c.row) << "format " << c.format;
  // Matches the list above, where ten formats have a row and five have none.
  EXPECT_EQ(mTextures->GetSupportedRowCount(), 10u);
  EXPECT_EQ(mTextures->GetTextureCaps(), UInt32(TextureCaps_DdsCompressed));
  EXPECT_EQ(mTextures->GetFormatCaps(ImageFormat::R8G8B8A8), 0x1B2u);
  EXPECT_EQ(mTextures->GetFormatCaps(ImageFormat::DXT5), 0x190u);
  EXPECT_EQ(mTextures->GetFormatCaps(ImageFormat::A8), 0x132u);  // glyph textures are updated, not mapped
  // An unsupported format reports no capabilities, and creating a texture of it fails instead of
  // choosing a substitute.
  EXPECT_EQ(mTextures->GetFormatCaps(ImageFormat::Block4_RGBA), 0u);
  EXPECT_FALSE(MakeTexture(ImageFormat::Block4_RGBA, SizeU(8, 8), 0, nullptr));
  GLint maxSize = 0;
  mGL.GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  EXPECT_EQ(mTextures->GetMaxSize(), UInt32(maxSize));
  // One side beyond the limit is enough for refusal, even though the other is a single texel.
  EXPECT_FALSE(MakeTexture(ImageFormat::R8G8B8A8, SizeU(mTextures->GetMaxSize() + 1, 1), 0, nullptr));
  EXPECT_FALSE(MakeTexture(ImageFormat::R8G8B8A8, SizeU(0, 1), 0, nullptr));
  EXPECT_TRUE(mTextures->IsRenderTargetFormat(ImageFormat::B8G8R8A8));
  EXPECT_FALSE(mTextures->IsRenderTargetFormat(ImageFormat::A8));
}

// Shows that the BGRA rows need a combination: the BGRA format together with
// required_internalformat, and without multisampled_render_to_texture. With the BGRA extension
// alone, R8G8B8A8 stays on row 0.
TEST_F(GlTextureTest, FakedExtensionsChooseTheRows) {
  struct Case {
    const char* extensions;
    UInt32 caps;
    int rgba, bgra, rgb, bgr, pvrtc;
    UInt32 textureCaps;
  } cases[] = {
      {"GL_OES_required_internalformat GL_IMG_texture_format_BGRA8888", 0xD, 1, 2, 5, 6, -1, 0},
      {"GL_OES_required_internalformat GL_IMG_texture_format_BGRA8888 GL_IMG_multisampled_render_to_texture", 0x5, 0,
       3, 4, 7, -1, 0},
      {"GL_IMG_texture_format_BGRA8888", 0x5, 0, 3, 4, 7, -1, 0},
      {"GL_OES_texture_npot GL_IMG_texture_compression_pvrtc", 0x7, 0, 3, 4, 7, 17, TextureCaps_PvrCompressed},
      {"", 0x5, 0, 3, 4, 7, -1, 0},
  };
  for (const Case& c : cases) {
    // Has to come before Init, which reads the extension list when it builds the supported rows.
    mRecorder->FakeExtensions(c.extensions);
    ASSERT_TRUE(Init());
    EXPECT_EQ(mTextures->GetCapFlags(), c.caps) << c.extensions;
    EXPECT_EQ(RowOf(ImageFormat::R8G8B8A8), c.rgba) << c.extensions;
    EXPECT_EQ(RowOf(ImageFormat::B8G8R8A8), c.bgra) << c.extensions;
    EXPECT_EQ(RowOf(ImageFormat::R8G8B8), c.rgb) << c.extensions;
    EXPECT_EQ(RowOf(ImageFormat::B8G8R8), c.bgr) << c.extensions;
    EXPECT_EQ(RowOf(ImageFormat::Block4_RGBA), c.pvrtc) << c.extensions;
    EXPECT_EQ(RowOf(ImageFormat::A8), 8) << c.extensions;
    // None of the faked lists names S3TC, so DXT5 has no row even if the real driver could take
    // it.
    EXPECT_EQ(RowOf(ImageFormat::DXT5), -1) << c.extensions;
    EXPECT_EQ(mTextures->GetTextureCaps(), c.textureCaps) << c.extensions;
  }
}

// Without the npot extension, mipmaps or wrapping force power-of-two storage, and 100 x 60 grows
// to 128 x 64. With neither of them the size is kept. Level counts follow the storage: 100, 50,
// 25, 12, 6, 3, 1 makes 7, while 128 makes 8, and a request for 40 levels is cut to 7.
TEST_F(GlTextureTest, StorageSizesLevelsAndEnlargement) {
  struct Case {
    bool npot;
    UInt32 format, use, levels;
    bool made;
    SizeU planeSize;
    UInt32 levelCount, flags;
  } cases[] = {
      {true, ImageFormat::R8G8B8A8, ImageUse_GenMipmaps, 1, true, SizeU(100, 60), 7, 0},
      {false, ImageFormat::R8G8B8A8, ImageUse_GenMipmaps, 1, true, SizeU(128, 64), 8, kTexFlag_Enlarged},
      {false, ImageFormat::R8G8B8A8, ImageUse_Wrap, 1, true, SizeU(128, 64), 1, kTexFlag_Enlarged},
      {false, ImageFormat::R8G8B8A8, 0, 3, true, SizeU(100, 60), 3, 0},
      {true, ImageFormat::R8G8B8A8, 0, 40, true, SizeU(100, 60), 7, 0},
      {false, ImageFormat::DXT5, ImageUse_GenMipmaps, 1, false, SizeU(), 0, 0},
      {false, ImageFormat::DXT5, 0, 1, true, SizeU(100, 60), 1, 0},
      {true, ImageFormat::DXT5, ImageUse_GenMipmaps, 1, true, SizeU(100, 60), 7, kTexFlag_FullChain},
  };
  for (const Case& c : cases) {
    mRecorder->FakeExtensions(c.npot ? "GL_OES_texture_npot GL_EXT_texture_compression_s3tc"
                                     : "GL_EXT_texture_compression_s3tc");
    ASSERT_TRUE(Init());
    Ptr<Texture> t = MakeTexture(c.format, SizeU(100, 60), c.use, nullptr, c.levels);
    const int index = int(&c - cases);
    // A refused texture is an expected result here: DXT5 with generated mipmaps would need
    // enlarging, and the test wants no texture in that case.
    ASSERT_EQ(bool(t), c.made) << index;
    if (!t) continue;
    EXPECT_EQ(t->GetState(), kTexState_Valid) << index;
    // The size reported stays the one asked for; enlargement shows in the plane size alone, so
    // callers must not take one for the other.
    EXPECT_EQ(t->GetSize(), SizeU(100, 60)) << index;
    EXPECT_EQ(SizeU(t->GetPlane(0).Width, t->GetPlane(0).Height), c.planeSize) << index;
    EXPECT_EQ(t->GetLevels(), c.levelCount) << index;
    // The last case expects the full-chain flag because GL cannot generate levels for compressed
    // data, so they have to come from elsewhere.
    EXPECT_EQ(t->GetTextureFlags(), c.flags) << index;
    EXPECT_NE(t->GetName(), 0u) << index;
  }
}

TEST_F(GlTextureTest, PlanarVideoTexturesHaveAPlanePerChannel) {
  ASSERT_TRUE(Init());
  struct Case {
    UInt32 format, planes;
  } cases[] = {{ImageFormat::Y8_U2_V2, 3}, {ImageFormat::Y8_U2_V2_A8, 4}};
  for (const Case& c : cases) {
    Ptr<Texture> t = MakeTexture(c.format, SizeU(5, 3), 0, nullptr);
    ASSERT_TRUE(t) << c.format;
    ASSERT_EQ(t->GetPlaneCount(), c.planes);
    // Colour planes have half the size, rounded up: 5 x 3 gives 3 x 2. The alpha plane has the
    // size of the luma plane.
    const SizeU want[4] = {SizeU(5, 3), SizeU(3, 2), SizeU(3, 2), SizeU(5, 3)};
    for (UInt32 p = 0; p < c.planes; ++p) {
      EXPECT_EQ(SizeU(t->GetPlane(p).Width, t->GetPlane(p).Height), want[p]) << c.format << " plane " << p;
      EXPECT_NE(t->GetName(p), 0u);
    }
    // Each plane goes to its own unit from the first one on.
    mTextures->ForgetBindings();
    // The cache was emptied just before, so binds that it would have skipped reach GL and can be
    // counted.
    mRecorder->ClearCalls();
    t->Bind(0, kSampler_Clamp);
    const auto binds = mRecorder->CallsOf(FunctionId::BindTexture);
    ASSERT_EQ(binds.size(), c.planes);
    const auto units = mRecorder->CallsOf(FunctionId::ActiveTexture);
    ASSERT_EQ(units.size(), c.planes);
    for (UInt32 p = 0; p < c.planes; ++p) {
      // The planes must go to consecutive units in plane order, because the shader reads them by
      // position in its sampler array.
      EXPECT_EQ(binds[p].Args[1], t->GetName(p));
      EXPECT_EQ(units[p].Args[0], UInt64(GL_TEXTURE0 + p));
    }
  }
}

// Compares drawn pixels with the texels that nearest sampling must pick. The checker changes red
// between neighbours, so a blend of two texels would show at once.
TEST_F(GlTextureTest, NearestSampledCheckerDrawsExactly) {
  ASSERT_TRUE(Init());
  // 24 x 24 texels drawn minified onto 16 x 16 pixels: pixel i samples at
  // texel 1.5 i + 0.75, so nearest picks texel floor of that exactly where
  // linear filtering would mix neighbours.
  const int n = 24;
  std::vector<UInt8> pixels;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const bool on = (x + y) & 1;
      // Green and blue hold the column and row, so a wrong texel can be traced to its position.
      // The largest value is 23 * 10 = 230 and fits a byte.
      const UInt8 rgba[4] = {UInt8(on ? 250 : 10), UInt8(x * 10), UInt8(y * 10), 255};
      pixels.insert(pixels.end(), rgba, rgba + 4);
    }
  Ptr<RawImage> image = MakeImage(ImageFormat::R8G8B8A8, SizeU(n, n), pixels);
  Ptr<Texture> t = MakeTexture(ImageFormat::R8G8B8A8, SizeU(n, n), 0, image.Get());
  ASSERT_TRUE(t);
  Primitive* prim = AddTexturedSquare(t.Get(), kSampler_Clamp, 8, 8);
  ASSERT_NE(prim, nullptr);
  // Drawn again after a render target was made over the texture, which
  // samples targets linearly: the texture's own state must follow.
  for (int pass = 0; pass < 2; ++pass) {
    // Creating the target changes the filter for the same GL texture behind the sampler state set
    // in the first pass. If the texture did not notice, the second pass would sample linearly.
    if (pass == 1) ASSERT_NE(mHal->createRenderTarget(t.Get(), false), nullptr);
    Begin();
    mHal->DrawProcessedPrimitive(prim, nullptr, nullptr);
    End();
    for (int py = 0; py < 16; ++py)
      for (int px = 0; px < 16; ++px) {
        // Integer form of the sample position: pixel 1 samples at 2.25 and (3 + 1) / 2 = 2, pixel
        // 2 at 3.75 and (6 + 1) / 2 = 3.
        const int tx = (3 * px + 1) / 2, ty = (3 * py + 1) / 2;  // floor(1.5 i + 0.75)
        const UInt8* p = &pixels[(ty * n + tx) * 4];
        ASSERT_EQ(ReadPixel(8 + px, 8 + py), (Rgba{p[0], p[1], p[2], p[3]}))
            << "pass " << pass << " pixel " << px << "," << py;
      }
    // The square starts at (8, 8), so this pixel must still show the background.
    EXPECT_EQ(ReadPixel(7, 7), (Rgba{0, 0, 255, 255}));
  }
}

// The draw reads a level that was not uploaded directly, so it comes out green only if the levels
// were generated after the pixels arrived.
TEST_F(GlTextureTest, GeneratedMipLevelsHoldTheUploadedPixels) {
  ASSERT_TRUE(Init());
  // 64 x 64 green drawn onto 16 x 16 pixels samples level 2.
  std::vector<UInt8> green;
  for (int k = 0; k < 64 * 64; ++k) green.insert(green.end(), {0, 200, 0, 255});
  Ptr<RawImage> image = MakeImage(ImageFormat::R8G8B8A8, SizeU(64, 64), green, ImageUse_GenMipmaps);
  Ptr<Texture> t = MakeTexture(ImageFormat::R8G8B8A8, SizeU(64, 64), ImageUse_GenMipmaps, image.Get());
  ASSERT_TRUE(t);
  // 64, 32, 16, 8, 4, 2, 1: seven levels. Four texels per pixel select level log2(4) = 2.
  EXPECT_EQ(t->GetLevels(), 7u);
  EXPECT_EQ(t->GetTextureFlags(), 0u) << "GL makes the levels";
  Primitive* prim = AddTexturedSquare(t.Get(), kSampler_Clamp | kSampler_Linear, 0, 0);
  ASSERT_NE(prim, nullptr);
  Begin();
  mHal->DrawProcessedPrimitive(prim, nullptr, nullptr);
  End();
  EXPECT_EQ(ReadPixel(8, 8), (Rgba{0, 200, 0, 255}));
}

TEST_F(GlTextureTest, BlockCompressedDataIsUploadedAsIs) {
  ASSERT_TRUE(Init());
  if (RowOf(ImageFormat::DXT1) < 0) GTEST_SKIP() << "no S3TC on this driver";
  // Two DXT1 blocks of colours red (0xF800) and green (0x07E0): every
  // texel of the first picks colour 0, of the second colour 1.
  const std::vector<UInt8> blocks = {0x00, 0xF8, 0xE0, 0x07, 0, 0, 0, 0,
                                     0x00, 0xF8, 0xE0, 0x07, 0x55, 0x55, 0x55, 0x55};
  Ptr<RawImage> image = Ptr<RawImage>::Adopt(RawImage::Create(ImageFormat::DXT1, 1, SizeU(8, 4), 0));
  ASSERT_TRUE(image);
  ImagePlane plane;
  ASSERT_TRUE(image->GetImageData().GetPlane(0, &plane));
  // 8 x 4 texels are two blocks of 4 x 4 at 8 bytes each, so the plane must hold 16 bytes.
  ASSERT_EQ(plane.DataSize, blocks.size());
  memcpy(plane.pData, blocks.data(), blocks.size());
  Ptr<Texture> t = MakeTexture(ImageFormat::DXT1, SizeU(8, 4), 0, image.Get());
  ASSERT_TRUE(t);
  // Compressed storage is created by the upload itself. Allocating it first with TexImage2D would
  // be a second, useless specification of the level.
  EXPECT_EQ(mRecorder->CountOf(FunctionId::CompressedTexImage2D), 1u);
  EXPECT_EQ(mRecorder->CountOf(FunctionId::TexImage2D), 0u) << "no storage of its own before the data";
  Primitive* prim = AddTexturedSquare(t.Get(), kSampler_Clamp, 0, 0);
  ASSERT_NE(prim, nullptr);
  Begin();
  mHal->DrawProcessedPrimitive(prim, nullptr, nullptr);
  End();
  // The square is 16 x 16 over 8 x 4 texels: left half red, right green.
  EXPECT_EQ(ReadPixel(3, 3), (Rgba{255, 0, 0, 255}));
  // Two pixels cover one texel in width: pixel 3 falls on texel 1 in the first block and pixel 12
  // on texel 6 in the second.
  EXPECT_EQ(ReadPixel(12, 12), (Rgba{0, 255, 0, 255}));
}

// Formats without alpha must read back as 255, and swapped formats must end with red and blue in
// place. The read-back is RGBA in each case, whichever layout GL was given.
TEST_F(GlTextureTest, UploadsConvertIntoTheRowLayout) {
  struct Case {
    const char* extensions;  // null: the driver's
    UInt32 format;
    std::vector<UInt8> in;     // two pixels
    std::vector<UInt8> rgba;   // what the texture holds
  } cases[] = {
      {nullptr, ImageFormat::R8G8B8A8, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {nullptr, ImageFormat::B8G8R8A8, {1, 2, 3, 4, 5, 6, 7, 8}, {3, 2, 1, 4, 7, 6, 5, 8}},
      {nullptr, ImageFormat::R8G8B8, {1, 2, 3, 5, 6, 7}, {1, 2, 3, 255, 5, 6, 7, 255}},
      {nullptr, ImageFormat::B8G8R8, {1, 2, 3, 5, 6, 7}, {3, 2, 1, 255, 7, 6, 5, 255}},
      {"GL_OES_texture_npot GL_OES_required_internalformat GL_IMG_texture_format_BGRA8888", ImageFormat::R8G8B8A8,
       {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"GL_OES_texture_npot GL_OES_required_internalformat GL_IMG_texture_format_BGRA8888", ImageFormat::R8G8B8,
       {1, 2, 3, 5, 6, 7}, {1, 2, 3, 255, 5, 6, 7, 255}},
  };
  for (const Case& c : cases) {
    // Null goes back to the driver's own extension list, so a case does not inherit the faked list
    // of the one before it.
    mRecorder->FakeExtensions(c.extensions);
    ASSERT_TRUE(Init());
    Ptr<RawImage> image = MakeImage(c.format, SizeU(2, 1), c.in);
    Ptr<Texture> t = MakeTexture(c.format, SizeU(2, 1), 0, image.Get());
    const int index = int(&c - cases);
    ASSERT_TRUE(t) << index;
    // With BGRA preferred GL is handed swapped bytes as GL_BGRA_EXT.
    EXPECT_EQ(t->GetRow()->Format, GLenum(c.extensions ? GL_BGRA_EXT : GL_RGBA)) << index;
    EXPECT_EQ(ReadTexture(t->GetName(), SizeU(2, 1)), c.rgba) << index;
  }
}

// Texture a receives the pixels through GL and b receives them from a render target over a, so the
// result covers both directions of the transfer.
TEST_F(GlTextureTest, UpdateRectsThenReadBackRoundTrips) {
  ASSERT_TRUE(Init());
  Ptr<Texture> a = MakeTexture(ImageFormat::R8G8B8A8, SizeU(8, 8), 0, nullptr);
  Ptr<Texture> b = MakeTexture(ImageFormat::R8G8B8A8, SizeU(8, 8), ImageUse_MapLocal, nullptr);
  ASSERT_TRUE(a && b);
  // Clear a, then write a 4 x 3 BGRA-free RGBA block at (2, 3) from rows of
  // 5 pixels (the source pitch is wider than the rectangle).
  std::vector<UInt8> zero(8 * 8 * 4, 0);
  TextureUpdateRect all;
  all.SourcePlane = ImagePlane(8, 8, 32, zero.size(), zero.data());
  all.DestRect = RectI(0, 0, 8, 8);
  ASSERT_TRUE(a->UpdateRects(&all, 1, 0));
  std::vector<UInt8> src(5 * 4 * 3);
  // Runs from 1 to 60 and avoids 0, so written bytes differ from the cleared surroundings.
  for (UPInt k = 0; k < src.size(); ++k) src[k] = UInt8(k + 1);
  TextureUpdateRect r;
  r.SourcePlane = ImagePlane(5, 3, 20, src.size(), src.data());
  // Right and bottom are exclusive: columns 2 to 5 and rows 3 to 5, which is 4 x 3. The fifth
  // pixel of each source row must be skipped.
  r.DestRect = RectI(2, 3, 6, 6);
  ASSERT_TRUE(a->UpdateRects(&r, 1, 0));

  // The pool keeps the target.
  RenderTarget* target = mHal->createRenderTarget(a.Get(), false);
  ASSERT_NE(target, nullptr);
  // Puts a known binding in place, so that the comparison after the read-back has a fixed starting
  // point.
  mGL.BindFramebuffer(GL_FRAMEBUFFER, 0);
  GLint before = -1;
  mGL.GetIntegerv(GL_FRAMEBUFFER_BINDING, &before);
  ASSERT_TRUE(b->ReadBack(target));
  GLint after = -1;
  mGL.GetIntegerv(GL_FRAMEBUFFER_BINDING, &after);
  EXPECT_EQ(after, before) << "the binding is restored";

  ImagePlane got;
  // b was created with ImageUse_MapLocal, which gives it the CPU copy that ReadBack writes to.
  ASSERT_TRUE(b->GetBackingImage()->GetImageData().GetPlane(0, &got));
  for (UInt32 y = 0; y < 8; ++y)
    for (UInt32 x = 0; x < 8; ++x)
      for (UInt32 ch = 0; ch < 4; ++ch) {
        const bool inside = x >= 2 && x < 6 && y >= 3 && y < 6;
        // The source steps 20 bytes per row: pixel (2, 3) starts at src[0], which is 1, and pixel
        // (2, 4) at src[20], which is 21.
        const UInt8 want = inside ? src[(y - 3) * 20 + (x - 2) * 4 + ch] : 0;
        ASSERT_EQ(got.GetRow(y)[x * 4 + ch], want) << x << "," << y << " channel " << ch;
      }
  // Without a CPU copy there is nowhere to read into.
  EXPECT_FALSE(MakeTexture(ImageFormat::R8G8B8A8, SizeU(8, 8), 0, nullptr)->ReadBack(target));
}

// Map exposes the CPU copy and Unmap sends it to GL, so changes stay invisible to drawing until
// then.
TEST_F(GlTextureTest, MappedPixelsAreUploadedOnUnmap) {
  ASSERT_TRUE(Init());
  Ptr<Texture> t = MakeTexture(ImageFormat::B8G8R8A8, SizeU(3, 2), ImageUse_MapLocal, nullptr);
  ASSERT_TRUE(t);
  ImageData data;
  ASSERT_TRUE(t->Map(&data, 0, 1));
  EXPECT_FALSE(t->Map(&data, 0, 1)) << "one mapping at a time";
  ImagePlane plane;
  ASSERT_TRUE(data.GetPlane(0, &plane));
  // The texture was requested as B8G8R8A8 but is mapped in the layout of its row. Code that writes
  // to the mapping has to follow data.Format and not the format it asked for.
  EXPECT_EQ(data.Format, UInt32(ImageFormat::R8G8B8A8)) << "the layout GL receives";
  ASSERT_EQ(SizeU(plane.Width, plane.Height), SizeU(3, 2));
  for (UInt32 y = 0; y < 2; ++y)
    for (UInt32 x = 0; x < 3; ++x)
      for (UInt32 ch = 0; ch < 4; ++ch) plane.GetRow(y)[x * 4 + ch] = UInt8(10 * (y * 3 + x) + ch);
  // Not uploaded before Unmap.
  EXPECT_EQ(ReadTexture(t->GetName(), SizeU(3, 2))[0], 0);
  // Ends the mapping and uploads. A second Unmap below fails because nothing is mapped any more.
  ASSERT_TRUE(t->Unmap());
  const std::vector<UInt8> got = ReadTexture(t->GetName(), SizeU(3, 2));
  // The read-back is tightly packed, so k / 4 is the pixel and k % 4 the channel: byte 13 is pixel
  // 3, channel 1, and holds 31.
  for (UInt32 k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], UInt8(10 * (k / 4) + k % 4)) << k;
  EXPECT_FALSE(t->Unmap());
  EXPECT_FALSE(MakeTexture(ImageFormat::R8G8B8A8, SizeU(3, 2), 0, nullptr)->Map(&data, 0, 1))
      << "no CPU copy to map";
}

// The cache has two parts: which texture each unit holds, and which sampler state each texture was
// last given. The steps below invalidate one at a time and count the GL calls that follow.
TEST_F(GlTextureTest, SecondIdenticalBindMakesNoCall) {
  ASSERT_TRUE(Init());
  Ptr<Texture> a = MakeTexture(ImageFormat::R8G8B8A8, SizeU(4, 4), 0, nullptr);
  Ptr<Texture> b = MakeTexture(ImageFormat::R8G8B8A8, SizeU(4, 4), 0, nullptr);
  ASSERT_TRUE(a && b);
  a->Bind(1, kSampler_Clamp);
  mRecorder->ClearCalls();
  a->Bind(1, kSampler_Clamp);
  // Even ActiveTexture must not be called, since nothing is left to do on the unit.
  EXPECT_TRUE(mRecorder->GetCalls().empty());
  // A new sampler state sets the four parameters on the right unit only.
  a->Bind(1, kSampler_Clamp | kSampler_Linear);
  // The texture is already on the unit, so a new sampler state costs parameter calls but no bind.
  EXPECT_EQ(mRecorder->CountOf(FunctionId::BindTexture), 0u);
  EXPECT_EQ(mRecorder->CountOf(FunctionId::TexParameteri), 4u);
  mRecorder->ClearCalls();
  b->Bind(1, kSampler_Clamp);
  ASSERT_EQ(mRecorder->CountOf(FunctionId::BindTexture), 1u);
  EXPECT_EQ(mRecorder->CallsOf(FunctionId::BindTexture)[0].Args[1], b->GetName());
  // The frame start forgets the cache: GL state may have changed between.
  a->Bind(0, kSampler_Clamp);
  // Drops the unit bindings but not the sampler state kept with the texture, which is why the
  // repeated bind sets no parameters.
  mTextures->BeginFrame();
  mRecorder->ClearCalls();
  a->Bind(0, kSampler_Clamp);
  EXPECT_EQ(mRecorder->CountOf(FunctionId::BindTexture), 1u);
  EXPECT_EQ(mRecorder->CountOf(FunctionId::TexParameteri), 0u) << "parameters live in the texture";
}

TEST_F(GlTextureTest, NameOfADeletedTextureIsBoundAgainWhenReused) {
  ASSERT_TRUE(Init());
  Ptr<Texture> a = MakeTexture(ImageFormat::R8G8B8A8, SizeU(2, 1), 0, nullptr);
  ASSERT_TRUE(a);
  // Leaves this name in the cache for unit 0, the entry that must not outlive the texture.
  a->Bind(0, 0);
  const GLuint name = a->GetName();
  // Drops the last reference on the render thread, so the GL name is deleted at once.
  a = nullptr;
  // GL unbound the deleted texture; a texture that gets the same name
  // (drivers hand names out again) must bind it again.
  Ptr<Texture> b = Ptr<Texture>::Adopt(mTextures->CreateTextureFromGLName(name, false, SizeU(2, 1), nullptr));
  ASSERT_TRUE(b);
  // The texture wraps a name made elsewhere, so its lifetime does not control the GL object.
  EXPECT_EQ(b->GetTextureFlags(), UInt32(kTexFlag_External | kTexFlag_NotOwned));
  mRecorder->ClearCalls();
  b->Bind(0, 0);
  // With the same unit, name and sampler state as before, a stale cache entry would suppress this
  // call and leave the unit empty.
  ASSERT_EQ(mRecorder->CountOf(FunctionId::BindTexture), 1u);
  EXPECT_EQ(mRecorder->CallsOf(FunctionId::BindTexture)[0].Args[1], name);
  // Not owned: releasing it leaves the name alone.
  b = nullptr;
  // Binding a deleted name makes a new GL object of it, so the name is a texture again and must
  // survive the release of b.
  EXPECT_TRUE(mGL.IsTexture(name));
  GLuint n = name;
  // Nobody else owns the name, so the test deletes it.
  mGL.DeleteTextures(1, &n);
}

// GL calls need the context of the render thread. Names released elsewhere are therefore queued
// and deleted later by ProcessPendingDeletes.
TEST_F(GlTextureTest, NamesFreedOffTheRenderThreadWaitForProcessPendingDeletes) {
  ASSERT_TRUE(Init());
  Ptr<Texture> t = MakeTexture(ImageFormat::R8G8B8A8, SizeU(4, 4), 0, nullptr);
  ASSERT_TRUE(t);
  const GLuint name = t->GetName();
  GLuint fbo = 0, rb = 0;
  mGL.GenFramebuffers(1, &fbo);
  mGL.GenRenderbuffers(1, &rb);
  // A generated name becomes an object when it is first bound. Without these binds IsFramebuffer
  // would be false from the start and prove nothing.
  mGL.BindFramebuffer(GL_FRAMEBUFFER, fbo);
  mGL.BindRenderbuffer(GL_RENDERBUFFER, rb);
  mGL.BindFramebuffer(GL_FRAMEBUFFER, 0);
  Texture* raw = t.Get();
  // Keeps the object alive through the reset of t, so that the Release on the other thread is the
  // last one and destroys the texture there.
  raw->AddRef();
  t = nullptr;
  TextureManager* manager = mTextures;
  std::thread other([raw, manager, fbo, rb] {
    raw->Release();
    manager->DeleteFramebuffer(fbo);
    manager->DeleteRenderbuffer(rb);
  });
  // Joining before the counts are read ensures the other thread's queue entries are complete and
  // visible.
  other.join();
  EXPECT_EQ(mTextures->GetPendingTextureCount(), 1u);
  EXPECT_EQ(mTextures->GetPendingFramebufferCount(), 1u);
  EXPECT_EQ(mTextures->GetPendingRenderbufferCount(), 1u);
  // Still a texture: the release on the other thread queued the name without touching GL.
  EXPECT_TRUE(mGL.IsTexture(name));
  EXPECT_TRUE(mGL.IsFramebuffer(fbo));
  mTextures->ProcessPendingDeletes();
  EXPECT_FALSE(mGL.IsTexture(name));
  EXPECT_FALSE(mGL.IsFramebuffer(fbo));
  EXPECT_FALSE(mGL.IsRenderbuffer(rb));
  EXPECT_EQ(mTextures->GetPendingTextureCount(), 0u);
  // On the render thread names go at once.
  Ptr<Texture> u = MakeTexture(ImageFormat::R8G8B8A8, SizeU(4, 4), 0, nullptr);
  ASSERT_TRUE(u);
  const GLuint uname = u->GetName();
  u = nullptr;
  EXPECT_FALSE(mGL.IsTexture(uname));
  EXPECT_EQ(mTextures->GetPendingTextureCount(), 0u);
}

// Creation on another thread returns an object without a GL name. The render thread makes the name
// and uploads the image when it processes the queue.
TEST_F(GlTextureTest, TextureCreatedOffTheRenderThreadIsInitialisedByTheQueue) {
  ASSERT_TRUE(Init());
  const std::vector<UInt8> px = {9, 8, 7, 6};
  Ptr<RawImage> image = MakeImage(ImageFormat::R8G8B8A8, SizeU(1, 1), px);
  Texture* made = nullptr;
  TextureManager* manager = mTextures;
  std::thread other([&] {
    made = static_cast<Texture*>(manager->CreateTexture(ImageFormat::R8G8B8A8, 1, SizeU(1, 1), 0, image.Get(), nullptr));
  });
  // The lambda captures locals by reference, so the thread has to finish before made is read or
  // the image goes away.
  other.join();
  Ptr<Texture> t = Ptr<Texture>::Adopt(made);
  ASSERT_TRUE(t);
  // New means accepted but not yet initialised; drawing with it at this point would have no GL
  // name to bind.
  EXPECT_EQ(t->GetState(), kTexState_New);
  EXPECT_EQ(t->GetName(), 0u);
  EXPECT_TRUE(mTextures->HasPendingWork());
  mTextures->ProcessQueues();
  EXPECT_EQ(t->GetState(), kTexState_Valid);
  EXPECT_EQ(ReadTexture(t->GetName(), SizeU(1, 1)), px);
}

// The texture has no CPU copy of its own here, so its pixels come back from the image it was made
// from.
TEST_F(GlTextureTest, ContextResetRecreatesTexturesFromTheirImages) {
  ASSERT_TRUE(Init());
  const std::vector<UInt8> px = {1, 2, 3, 4, 5, 6, 7, 8};
  Ptr<RawImage> image = MakeImage(ImageFormat::R8G8B8A8, SizeU(2, 1), px);
  Ptr<Texture> t = MakeTexture(ImageFormat::R8G8B8A8, SizeU(2, 1), 0, image.Get());
  ASSERT_TRUE(t);
  // A context loss leaves the names to the dead context: they are
  // forgotten, never deleted.
  mRecorder->ClearCalls();
  ASSERT_TRUE(mHal->ResetContext());
  // In the new context the old number could belong to another texture, and deleting it would
  // destroy that one.
  EXPECT_EQ(mRecorder->CountOf(FunctionId::DeleteTextures), 0u);
  EXPECT_EQ(t->GetState(), kTexState_Valid);
  EXPECT_NE(t->GetName(), 0u);
  // Exactly one new name: the texture is recreated once, inside ResetContext, without a draw
  // having to ask for it.
  EXPECT_EQ(mRecorder->CountOf(FunctionId::GenTextures), 1u);
  EXPECT_EQ(ReadTexture(t->GetName(), SizeU(2, 1)), px);
}

// No image was given, so the CPU copy is the sole source after the loss. UpdateRects must
// therefore write to that copy as well as to GL, or the pixels would be gone.
TEST_F(GlTextureTest, ContextResetRestoresATextureFromItsCpuCopy) {
  ASSERT_TRUE(Init());
  Ptr<Texture> t = MakeTexture(ImageFormat::R8G8B8A8, SizeU(2, 1), ImageUse_MapLocal, nullptr);
  ASSERT_TRUE(t);
  std::vector<UInt8> px = {10, 20, 30, 40, 50, 60, 70, 80};
  TextureUpdateRect r;
  r.SourcePlane = ImagePlane(2, 1, 8, px.size(), px.data());
  r.DestRect = RectI(0, 0, 2, 1);
  ASSERT_TRUE(t->UpdateRects(&r, 1, 0));
  ASSERT_TRUE(mHal->ResetContext());
  EXPECT_EQ(t->GetState(), kTexState_Valid);
  EXPECT_EQ(ReadTexture(t->GetName(), SizeU(2, 1)), px);
}

// Runs the whole path from source to texture: CreateImage makes the texture, Decode supplies the
// rows and the writer converts BGR to RGBA on the way.
TEST_F(GlTextureTest, ImageSourceBecomesATextureImage) {
  ASSERT_TRUE(Init());
  // BGR rows of 3 pixels padded to 12 bytes.
  std::vector<UInt8> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0};
  Ptr<TestSource> source =
      Ptr<TestSource>::Adopt(HeapNew<TestSource>(Memory::GetGlobalHeap(), UInt32(ImageFormat::B8G8R8), SizeU(3, 2),
                                                 bytes, UPInt(12)));
  ImageCreateArgs args;
  args.TextureManager = mTextures;
  // The manager builds textures straight from sources: decoding waits
  // for nothing.
  EXPECT_FALSE(source->CanDeferDecode(args));
  // With a texture manager in the arguments the result is itself a texture and not a raw image in
  // memory.
  Ptr<ImageBase> image = Ptr<ImageBase>::Adopt(source->CreateImage(args));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetImageType(), ImageType_Texture);
  // Returns the image's own texture, so the pointer is used without adopting a reference; image
  // keeps it alive.
  Texture* t = static_cast<Texture*>(image->GetTexture(mTextures));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetState(), kTexState_Valid);
  // Red and blue change places and alpha becomes 255. The second row starts at source byte 12,
  // after three bytes of padding: 10, 11, 12 turns into 12, 11, 10, 255.
  const std::vector<UInt8> want = {3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 255, 15, 14, 13, 255, 18, 17, 16, 255};
  EXPECT_EQ(ReadTexture(t->GetName(), SizeU(3, 2)), want);
}

}  // namespace
}  // namespace GL
}  // namespace Render
}  // namespace Ambrel
