// The OpenGL ES 2.0 HAL. ShaderHAL is the shader layer over the base HAL
// (shader manager, binder, unit-quad formats); GL::HAL adds the GL objects
// and state: the capability word, the mesh cache, the fences, the texture
// manager, the extension list and the caches of GL state that avoid
// redundant calls (enabled attribute arrays, GL_BLEND, the unit-quad
// stream). The GL device creates it, calls InitCaps once its framebuffer
// exists and ShutdownHAL before deleting it. Every call on the render
// thread that owns the context.
//
// Capability word: 0x1 and 0x2 always (vertex-format mapping flags), 0x10
// (with 0x1) an Adreno renderer (no batch formats), 0x40 mapped buffers
// (only with 0x1000), 0x100 set by the shader manager, 0x1000
// GL_APPLE_sync; bits 16-31 GL_MAX_VERTEX_UNIFORM_VECTORS.
#ifndef AMBREL_RENDER_GL_HAL_H
#define AMBREL_RENDER_GL_HAL_H

#include "kernel/String.h"
#include "render/HALBase.h"
#include "render/gl/FenceManager.h"
#include "render/gl/MeshCache.h"
#include "render/gl/ShaderBinder.h"
#include "render/gl/TextureManager.h"

namespace Ambrel {
namespace Render {

// Draw flags of one draw.
enum DrawFlags : UInt32 {
  kDraw_Premultiply = 0x1,
  kDraw_AlphaToColor = 0x2,
  kDraw_CxformPremult = 0x4,
  kDraw_Cxform = 0x8,
  kDraw_3D = 0x10,
  kDraw_Blend = 0x20,
  kDraw_CallerUploads = 0x40,
};

enum GLCaps : UInt32 {
  kGLCaps_Map1 = 0x1,
  kGLCaps_Map2 = 0x2,
  kGLCaps_NoBatch = 0x10,
  kGLCaps_MapBufferRange = 0x40,
  kGLCaps_Instancing = 0x400,
  kGLCaps_Fences = 0x1000,
};

// The shader layer.
class ShaderHAL : public HALBase {
 public:
  explicit ShaderHAL(void* opaque);
  ~ShaderHAL() override;

  // The base set-up, then the unit-quad formats of fill kinds 5 and 2.
  bool InitHAL(const HALInitParams& params) override;
  bool ShutdownHAL() override;
  virtual void setBatchUnitSquareVertexStream() = 0;
  virtual void drawPrimitive(UInt32 vertexCount, UInt32 instanceCount) = 0;
  // Draws the areas (matrices of the unit square) as unit quads with the
  // current stencil state, as many per draw as a batch holds.
  virtual void drawMaskClearRectangles(const MatrixPoolHandle* areas, UPInt count) = 0;

  GL::ShaderManager& GetShaderManager() { return mShaders; }
  GL::ShaderBinder& GetBinder() { return mBinder; }
  const VertexFormat* GetQuadFormat(unsigned i) const { return mQuadFormats[i]; }

 protected:
  GL::ShaderManager mShaders;
  GL::ShaderBinder mBinder;
  // Single, batch and instanced formats of the unit quad for kinds 5, 2.
  const VertexFormat* mQuadFormats[6];
};

namespace GL {

class HAL;
class Texture;

// The GL view-matrix set: clip y grows upwards; off-screen targets (two or
// more entries on the render-target stack) are flipped in y.
class ViewMatrixSet : public Render::ViewMatrixSet {
 public:
  explicit ViewMatrixSet(HALBase* owner);
  void UpdateFinalMatrices() override;
};

class HAL : public ShaderHAL {
 public:
  // The GL device's factory: constructs in place (memory from the global
  // heap); opaque is handed to the texture manager.
  static HAL* Create(void* opaque);

  explicit HAL(void* opaque);
  ~HAL() override;

  // The table to call GL through; without one InitCaps loads its own from
  // the current context. Must outlive the HAL's use of GL.
  void SetFunctions(const Functions* gl) { mpGL = gl; }
  const Functions* GetFunctions() const { return mpGL; }

  virtual bool InitCaps(const HALInitParams& params);
  bool ShutdownHAL() override;
  virtual bool ResetContext();

  Render::ViewMatrixSet* createViewMatrixSet() override;
  bool BeginFrame() override;
  bool EndFrame() override;
  void Finish() override;
  bool BeginScene() override;
  bool EndScene() override;
  bool beginDisplay(Color background, const HALViewport& viewport) override;
  void updateViewport() override;

  // Render targets (HALTargets.cpp). The bottom entry of the target stack
  // is the default target; pushes bind their target's framebuffer.
  bool createDefaultRenderBuffer() override;
  RenderTarget* createRenderTarget(TextureBase* texture, bool needsStencil) override;
  RenderTarget* createTempRenderTarget(SizeU size, bool needsStencil) override;
  bool SetRenderTarget(RenderTarget* target, bool bindNow) override;
  void PushRenderTarget(const RectF& frame, RenderTarget* target, UInt32 flags) override;
  void PopRenderTarget(UInt32 flags) override;
  // A target of kind 2 over a framebuffer made elsewhere (not deleted with
  // the target).
  virtual RenderTarget* createRenderTargetFromFramebuffer(GLuint framebuffer);
  // The size of a framebuffer's colour renderbuffer (the GL viewport's when
  // it has none) and the binding found on entry; keep leaves the binding.
  void queryFramebufferSize(GLuint framebuffer, bool keep, SizeU* sizeOut, GLint* bindingOut);

  // Masks, blend modes and clears (HALMasks.cpp). Masks count nesting
  // levels in the 8-bit stencil: inside d open masks the stencil is at
  // least d; levels past 255 are tracked but clip no further.
  void PushMask_BeginSubmit(MaskPrimitive* mask) override;
  void EndMaskSubmit() override;
  void PopMask() override;
  void applyBlendModeImpl(UInt32 mode, bool sourcePremultiplied, bool forceSeparateAlpha) override;
  void clearSolidRectangle(const RectI& rect, Color color) override;
  void FillRect(const RectF& rect, Color color) override;
  void drawMaskClearRectangles(const MatrixPoolHandle* areas, UPInt count) override;

  // Filters (HALFilters.cpp): a filtered object renders into a temporary
  // target from PushFilters to PopFilters; its passes run between
  // temporary targets, the outcome is cached with the primitive and
  // composited into the enclosing target.
  void PushFilters(FilterPrimitive* primitive) override;
  void drawFilters(FilterPrimitive* primitive, RenderTarget* content) override;
  void drawCachedFilter(FilterPrimitive* primitive) override;
  struct FilterPassTargets {
    RenderTarget* Source = nullptr;      // read by the pass
    RenderTarget* Unfiltered = nullptr;  // the object before its styled filter
  };
  // One pass i of n into the bound target: precompiled types[i], or the
  // generated program of plan's record when plan.PassCount is not 0. mvp
  // maps the unit square; final: the pass composites (no additive quads).
  void drawFilterPass(const Matrix2D& mvp, const Cxform& cx, const FilterParams& filter,
                      const FilterPassTargets& targets, const UInt32* types, SInt32 i, SInt32 n,
                      const FilterPassPlan& plan, bool final);

  void DrawProcessedPrimitive(Primitive* primitive, PrimitiveMeshItem* first, PrimitiveMeshItem* end) override;
  void DrawProcessedComplexMeshes(ComplexMesh* mesh, const ComplexMeshInstances& instances) override;
  void MapVertexFormat(UInt32 fillKind, const VertexFormat* source, const VertexFormat** singleOut,
                       const VertexFormat** batchOut, const VertexFormat** instancedOut, UInt32 flags) override;

  TextureManagerBase* GetTextureManager() const override { return mpTextureManager; }
  MeshCacheBase* GetMeshCache() override { return &mMeshCache; }
  Render::FenceManager* GetFenceManager() override;
  float GetRenderTargetYScale() const override { return 1.0f; }
  bool shouldRenderFilters() const override { return true; }
  void drawScreenQuad() override;
  void setBatchUnitSquareVertexStream() override;
  void drawPrimitive(UInt32 vertexCount, UInt32 instanceCount) override;
  bool supportsVertexArrayObjects() const { return false; }

  void DrawableCxform(TextureBase* const* sources, const Matrix2D* texMatrices, const Cxform& cxform) override;
  void DrawableCompare(TextureBase* const* sources, const Matrix2D* texMatrices) override;
  void DrawableCopyChannel(TextureBase* const* sources, const Matrix2D* texMatrices,
                           const float* channelMatrices) override;
  void DrawableMerge(TextureBase* const* sources, const Matrix2D* texMatrices, const float* channelMatrices) override;
  void DrawableCopyPixels(TextureBase* const* sources, const Matrix2D* texMatrices, const Matrix2D& mvp, bool mergeAlpha,
                          bool destinationOpaque) override;
  void DrawablePaletteMap(TextureBase* const* sources, const Matrix2D* texMatrices, const Matrix2D& mvp,
                          UInt32 channelMask, const UInt32* palettes) override;
  void DrawableCopyback(TextureBase* source, const Matrix2D& mvp, const Matrix2D& texMatrix) override;
  void DrawableConvertAlpha(TextureBase* source, const Matrix2D& mvp, const Matrix2D& texMatrix,
                            bool unpremultiply) override;

  // Whole tokens of the extension list; "GL_" is put in front of a name
  // without it. Null only builds the list and answers false.
  bool CheckExtension(const char* name);
  UInt32 GetCaps() const { return *mpCaps; }
  SInt32 GetMajorVersion() const { return mMajor; }
  SInt32 GetMinorVersion() const { return mMinor; }
  const String& GetExtensionList() const { return mExtensions; }
  GL::MeshCache& GetGLMeshCache() { return mMeshCache; }
  SInt32 GetBlendEnabledCache() const { return mBlendEnabled; }
  SInt32 GetEnabledAttributeCount() const { return mEnabledAttribs; }

  // Uniform staging of the draws: values of uniform index into the
  // current program's staging, element offset e, batch slot b.
  void SetUniform(UInt32 uniform, const float* values, UInt32 floatCount, UInt32 e, UInt32 b);
  void SetMatrix(UInt32 uniform, const Matrix2D& user, const MatrixPoolHandle& instance, UInt32 e, UInt32 b);
  void SetUserUniforms(const MatrixPoolHandle& instance, UInt32 b);

  // Binds the element arrays of format (stride, base address or offset).
  void SetVertexAttributes(const VertexFormat* format, UInt32 stride, const UInt8* base);

 private:
  // Hands the mesh cache the device it draws with.
  bool AttachMeshCache();
  // Reads the GL error flags at a frame's start, logging out of memory and
  // a lost context.
  void checkFrameErrors();
  // The framebuffer of the nearest render-target stack entry with a
  // target (0: the default one).
  GLuint StackFramebuffer() const;
  // Binds a framebuffer, counted in the statistics.
  void BindFramebuffer(GLuint framebuffer);
  // The rectangle glViewport was given for the current target and cull
  // rectangle: x, y, width, height.
  void GetGLViewport(GLint rectOut[4]) const;
  // Clears the window pixels a quad over rect (viewport pixels) covers to
  // opaque color; the scissor state is restored.
  void ClearWindowRect(const RectF& rect, Color color);
  // The scissor of the viewport, or none inside a render target.
  void RestoreScissor();

  struct FormatEntry {
    UInt32 Kind;
    const VertexFormat* pSource;
    UInt32 Flags;
    const VertexFormat* pFormats[3];
  };

  // The shader type of a fill for the draw flags and batch kind.
  static UInt32 ShaderTypeOf(const PrimitiveFill* fill, UInt32 drawFlags, UInt32 batchKind, bool video);
  static bool FillNeedsBlend(const PrimitiveFill* fill);
  // The fill set-up of one item: blending, colour transforms, program,
  // uniforms; answers the draw flags.
  UInt32 SetupPrimitiveFill(const PrimitiveFill* fill, UInt32 drawFlags, UInt32 batchKind, const Primitive* primitive,
                            UInt32 firstInstance, UInt32 instanceCount);
  void SetBlend(bool on);
  // The shader of a drawable operation, its binder staging cleared.
  bool BeginDrawable(UInt32 shaderType);
  // Stages the flipped mvp, binds the sources ("tex", clamped nearest)
  // with their texture matrices and commits the uniforms.
  void SetDrawableQuad(TextureBase* const* sources, UInt32 count, const Matrix2D* texMatrices, const Matrix2D& mvp);
  // Draws source ("tex", sampler state 0) over the quad of mvp, taken as
  // it is, through texMatrix with the bound shader.
  void DrawCopyQuad(TextureBase* source, const Matrix2D& mvp, const Matrix2D& texMatrix);
  // A GL texture of this HAL's manager, or null.
  Texture* AsGLTexture(TextureBase* texture) const;
  // Clamped, linear sampling for the texture of a render target, through
  // the texture manager's unit cache where the texture is a GL texture.
  void SetTargetSampler(TextureBase* texture);
  // Binds the fill's textures to the program's "tex" units.
  void BindFillTextures(const PrimitiveFill* fill);
  // Filters: the generated form of drawFilterPass; leaving a filter entry.
  void drawGeneratedFilterPass(const Matrix2D& mvp, const Cxform& cx, const FilterPassTargets& targets, SInt32 i,
                               const FilterPassPlan& plan, bool final);
  void EndFilterEntry();
  void DrawCachedFilter(FilterPrimitive* primitive, UInt32 blendMode);
  // The mode pushed last (the stack keeps the modes it replaced), or normal.
  UInt32 TopBlendMode() const { return mBlendStack.IsEmpty() ? 1u : mBlendMode; }
  void FenceAndMarkUsed(GL::MeshCacheItem* item);
  const VertexFormat* MakeFormat(const VertexElement* elements, UInt32 count, UInt32 size);
  void ReleaseFormats();

  UInt8 mStencilLevelMode = 1;
  SInt32 mEnabledAttribs = -1;
  UInt8 mUnitQuadBound = 0;
  SInt32 mBlendEnabled = -1;
  GLint mMaxTextureSize = 0;  // read on the first filter
  GL::MeshCache mMeshCache;
  GL::FenceManager mFences;
  HAL* mpOwner;
  GL::TextureManager* mpTextureManager = nullptr;
  UInt32* mpCaps;
  SInt32 mMajor = 0;
  SInt32 mMinor = 0;
  String mExtensions;
  bool mExtensionsRead = false;
  const Functions* mpGL = nullptr;
  Functions mOwnGL;
  ArrayLH<FormatEntry> mFormatCache;
  ArrayLH<VertexFormat*> mFormats;  // owned, with their element lists after them
};

}  // namespace GL
}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_GL_HAL_H
