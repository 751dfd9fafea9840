// The render thread's store of raster glyphs: up to 32 A8 glyph textures
// whose space a GlyphSlotPacker hands out, the machinery that copies new
// glyph images into them, the fonts it holds glyphs of, the tools that
// rasterize glyphs, the lists of the users (text mesh providers) that draw
// from it and the error of the last failed request. The renderer owns one;
// Initialize gives it the HAL and the fill registry, and the textures are
// made when the HAL is ready. Render thread only, but for the font list's
// lock (GlyphFontList.h).
#ifndef AMBREL_RENDER_TEXT_GLYPHCACHE_H
#define AMBREL_RENDER_TEXT_GLYPHCACHE_H

#include "kernel/Array.h"
#include "kernel/MessageLog.h"
#include "render/HALBase.h"
#include "render/Image.h"
#include "render/PageArena.h"
#include "render/Primitive.h"
#include "render/tess/ShapeHitTesting.h"
#include "render/tess/Stroker.h"
#include "render/text/GlyphCacheParams.h"
#include "render/text/GlyphFontList.h"
#include "render/text/GlyphHinter.h"
#include "render/text/GlyphRasterizer.h"
#include "render/text/GlyphSlotPacker.h"
#include "render/text/VectorGlyphShape.h"

namespace Ambrel {
namespace Render {

class GlyphCache;

// What the renderer hands the application of its glyph cache.
class GlyphCacheInterface {
 public:
  virtual ~GlyphCacheInterface() {}
  // Stores params; with a ready HAL the textures are made again (the cache
  // empties). Answers true.
  virtual bool SetParams(const GlyphCacheParams &params) = 0;
  virtual const GlyphCacheParams &GetParams() const = 0;
  // Drops every glyph; textures and fonts stay.
  virtual void ClearGlyphs() = 0;
};

// How new glyph images reach a texture, chosen from the texture manager's
// format caps for A8.
enum GlyphUpdateMethod : UInt32 {
  kGlyphUpdate_Map = 0,      // map the texture and write into it
  kGlyphUpdate_Staging = 1,  // stage in the update image, send rectangles
  kGlyphUpdate_Raw = 2,      // write a raw image, reload the texture from it
};

// The image behind one glyph texture of methods 0 and 1: its only storage
// is the texture, made at Create with the image's use flags. Losing the
// texture empties its slots (GlyphCache::OnTextureLost).
class GlyphTextureImage : public ImageBase {
 public:
  // An image with one reference whose texture (A8, one level) manager made,
  // or null when either fails.
  static GlyphTextureImage *Create(GlyphCache *cache, UInt32 textureIndex, SizeU size, UInt32 useFlags,
                                   TextureManagerBase *manager, Heap *heap);

  ImageType GetImageType() const override { return ImageType_Texture; }
  UInt32 GetFormat() const override { return ImageFormat::A8; }
  SizeU GetSize() const override { return mSize; }
  UInt32 GetUseFlags() const override { return mUseFlags; }
  // Zero rows through writer into dest's planes (a new glyph texture is
  // empty); false without planes or writer.
  bool Decode(ImageData *dest, LineWriter writer, void *arg) override;
  // Maps the texture's level (flags unused).
  bool Map(ImageData *data, UInt32 level, UInt32 flags) override;
  bool Unmap() override;
  // Reason 0: the texture goes and the cache forgets what it held.
  void TextureLost(UInt32 reason) override;
  // The cache went first.
  void ForgetCache() { mpCache = nullptr; }

 private:
  GlyphTextureImage(GlyphCache *cache, UInt32 index, SizeU size, UInt32 useFlags)
      : mpCache(cache), mTextureIndex(index), mSize(size), mUseFlags(useFlags) {}
  GlyphCache *mpCache;
  UInt32 mTextureIndex;
  SizeU mSize;
  UInt32 mUseFlags;
};

// One possible glyph texture. Valid only with its image (RawImage for
// method 2, else GlyphTextureImage) and its fill; Mapped only while
// MappedData holds the mapping (methods 0 and 2).
struct GlyphTextureRecord {
  UInt8 Valid = 0;
  UInt8 Mapped = 0;
  UInt32 Method = kGlyphUpdate_Map;
  TextureManagerBase *pManager = nullptr;
  ImageData MappedData;
  RawImage *pRawImage = nullptr;               // one reference
  GlyphTextureImage *pTextureImage = nullptr;  // one reference
  PrimitiveFill *pFill = nullptr;              // one reference
  UInt32 Pending = 0;                          // queued staging updates
};

// A glyph staged for method 1: its place in the staging image and in the
// texture.
struct GlyphTextureUpdate {
  UInt32 SourceX, SourceY;
  UInt32 DestX, DestY;
  UInt32 Width, Height;
  UInt32 TextureIndex;
};

// What a text mesh provider does for the cache. A user is in at most one
// of the cache's lists: the drawn list with kInDrawnList set, or the
// pinned list with kInPinnedList set; the links are null when in neither.
class GlyphCacheUser {
 public:
  static constexpr UInt32 kInDrawnList = 0x4;
  static constexpr UInt32 kInPinnedList = 0x10;

  virtual ~GlyphCacheUser() {}
  // Leaves the cache's lists (GlyphCache::Unlink, unpinning first when
  // pinned), drops every slot link through GlyphCache::RemoveLink, and
  // drops its meshes.
  virtual void ClearFromCache() = 0;
  virtual void PinAllSlots() = 0;
  // Unpins every slot with the latest fence of the user's draws.
  virtual void UnpinAllSlots() = 0;
  // Users at kMeshStateKeepsPins or above keep their pins on a full cache.
  virtual UInt32 GetMeshState() const = 0;

  UInt32 CacheFlags = 0;
  GlyphCacheUser *pCachePrev = nullptr;
  GlyphCacheUser *pCacheNext = nullptr;
};

class GlyphCache : public NewOverrideBase, public GlyphCacheInterface, public FrameEndListener {
 public:
  static constexpr UInt32 kMaxTextures = 32;
  static constexpr UInt8 kGlyphSampler = kSampler_Clamp | kSampler_Linear;
  static constexpr UInt32 kArenaPageBytes = 8192;
  static constexpr UInt32 kMinTextureSize = 64;
  static constexpr UInt32 kMeshStateKeepsPins = 4;
  static constexpr UInt32 kLogId = 0x23000;

  // Last error codes of a failed glyph request.
  enum Error : UInt32 {
    kError_None = 0,
    kError_NoShape = 2,
    kError_TooBig = 3,  // draw it as a vector glyph
    kError_NoTextures = 4,
    kError_Full = 5,
  };

  // log: null takes the global log, else the default one. heap: where the
  // cache's parts live (null: the heap that holds the cache, else global).
  explicit GlyphCache(MessageLog *log = nullptr, Heap *heap = nullptr);
  ~GlyphCache() override;

  // Called when the HAL is initialised or reset; makes the textures when
  // the HAL is ready. hal and fills may be null (no fills are made then).
  void Initialize(HALBase *hal, DrawFillRegistry *fills = nullptr);
  // Stores params; the band height is kept within [1, TextureHeight]. With
  // a ready HAL the textures are made again, which empties the cache.
  bool SetParams(const GlyphCacheParams &params) override;
  const GlyphCacheParams &GetParams() const override { return mParams; }

  // Every user leaves the lists without unpinning; the packer drops its
  // pins and every glyph (each slot user clearing itself); the staging
  // queue empties. Textures and fonts stay.
  void ClearGlyphs() override;
  // ClearGlyphs, then no textures (each released), no fonts, no HAL and no
  // frame-end hook.
  void ClearCache();

  // Fonts. The handle of the face that embeds link (linking it first), or
  // null without textures or memory.
  GlyphFontHandle *GetFontHandle(FontCacheLink *link, const void *face);
  // Start of a frame: evicts the glyphs of fonts destroyed since.
  void PurgeDestroyedFonts();
  // Evicts every glyph of font (after the fences of its slots). Called
  // with the font list's lock held.
  void PurgeFont(GlyphFontHandle *font);
  GlyphFontList *GetFontList() const { return mpFontList; }
  // Joins neighbouring freed slots (after fonts were purged).
  void JoinFreeSlots() { mPacker.MergeFreeSlots(); }

  // Textures. Copies the glyph image of node (rows of node's width at
  // GetGlyphImagePitch in GetGlyphImage) into its texture; false when it
  // could not be written or staged.
  bool UpdateTexture(const GlyphNode *node);
  // Sends the staged updates (method 1).
  void FlushUpdates();
  // Before the frame's glyphs are drawn: flushes, unmaps, clears the
  // hook's flag.
  void EndOfFrame() override;
  // The image of texture index: the raw image, else the texture image; no
  // reference is added. null when the record has neither.
  ImageBase *GetTextureImage(UInt32 index) const;
  // The fill of a text layer kind (see the text mesh provider's kinds)
  // drawing from texture index; no reference is added.
  PrimitiveFill *GetFill(UInt32 layerKind, UInt32 index) const;
  const GlyphTextureRecord &GetTextureRecord(UInt32 index) const { return mTextures[index]; }
  UInt32 GetUpdateMethod() const { return mUpdateMethod; }
  // The texture of index lost its contents: its slots and queued updates
  // go; the next update makes a new texture.
  void OnTextureLost(UInt32 index);
  UInt32 GetQueuedUpdateCount() const { return UInt32(mUpdateQueue.GetSize()); }
  const GlyphTextureUpdate &GetQueuedUpdate(UInt32 i) const { return mUpdateQueue[i]; }

  // Tools of the raster glyph code.
  GlyphHinter *GetHinter() { return &mHinter; }
  GlyphRasterizer *GetRasterizer() { return &mRasterizer; }
  Stroker *GetStroker() { return &mStroker; }
  // Scratch glyph image: at least height rows of pitch bytes (pitch at
  // least width), zeroed; null out of memory.
  UInt8 *PrepareGlyphImage(UInt32 width, UInt32 height);
  UInt8 *GetGlyphImage() { return mGlyphImage.GetDataPtr(); }
  // The image of the glyph made last.
  const UInt8 *GetGlyphImage() const { return mGlyphImage.GetDataPtr(); }
  UInt32 GetGlyphImagePitch() const { return mGlyphImagePitch; }

  // The node holding key, or null. On a hit *linkOut is the new link of
  // user to the node's slot (null when the slot's latest user is user
  // already); the caller keeps it and pins the slot.
  GlyphNode *FindGlyph(GlyphCacheUser *user, const GlyphRasterKey &key, GlyphSlotUser **linkOut);
  // Room for a width x height glyph (margins included) holding key, which
  // FindGlyph did not find. null with the last error set: no textures (4),
  // wider than a texture or taller than a band (3), no room even after
  // eviction (5, warned of once per cache).
  GlyphNode *AddGlyph(const GlyphRasterKey &key, UInt32 width, UInt32 height);
  UInt32 GetLastError() const { return mLastError; }
  void SetLastError(UInt32 code) { mLastError = code; }

  void PinSlot(GlyphSlot *slot) { mPacker.PinSlot(slot); }
  void UnpinSlot(GlyphSlot *slot, Fence *fence) { mPacker.UnpinSlot(slot, fence); }
  void RemoveLink(GlyphSlotUser *link) { mPacker.RemoveUser(link); }

  // Appends user to the drawn list unless it is in a list already.
  void AddDrawnUser(GlyphCacheUser *user);
  // Takes user out of whichever list holds it (its pins stay).
  void Unlink(GlyphCacheUser *user);

  // Effective values, taken when the HAL was ready; zero before.
  UInt32 GetTextureWidth() const { return mTextureWidth; }
  UInt32 GetTextureHeight() const { return mTextureHeight; }
  UInt32 GetTextureCount() const { return mTextureCount; }
  UInt32 GetRasterLimitHeight() const { return mRasterLimitHeight; }
  UInt32 GetMargin() const { return mMargin; }
  float GetInvTextureWidth() const { return mInvWidth; }
  float GetInvTextureHeight() const { return mInvHeight; }
  float GetBlurHeightRatio() const { return mBlurHeightRatio; }
  TextureManagerBase *GetTextureManager() const { return mpTextureManager; }
  const GlyphSlotPacker &GetPacker() const { return mPacker; }
  Heap *GetHeap() const { return mpHeap; }
  MessageLog *GetLog() const { return mpLog; }

  // Raster glyphs (GlyphCacheRaster.cpp). Key sizes and blurs are in 1/16
  // pixel; a made glyph's image has the slot margin on every side, its
  // node the origin (1/16 pixel, the image's top-left texel relative to
  // the glyph origin) and scale (raster pixels per texel), and it is
  // queued for upload. On null the last error is 2 (no outline), 3 (too
  // big: draw it as a vector glyph), 4 (no textures) or 5 (full); no slot
  // is then taken. *linkOut: as FindGlyph's.
  static constexpr UInt32 kSizeTableCount = 27;
  // The raster size (pixels) of a plain glyph drawn at pixelSize; the
  // key's size is floor(16 * result).
  float GetRasterSize(const GlyphRasterKey &key, float pixelSize, bool hasNativeRaster) const;
  // The raster size of a shadow glyph (the raster's own size with one).
  float GetShadowRasterSize(float pixelSize, const GlyphRaster *raster) const;
  // The glyph of info (as GetVectorGlyph filled it), rasterized from its
  // outline (hinted when the key asks and the face allows, stretched 2.5
  // times for key flag 0x4) or copied from its native raster.
  GlyphNode *GetRasterGlyph(GlyphRunInfo *info, GlyphCacheUser *user, const GlyphRasterKey &key,
                            GlyphSlotUser **linkOut);
  // The blurred, strengthened (and knocked-out) glyph of a shadow or glow
  // key drawn at pixelSize, from raster when given, else from the outline.
  GlyphNode *GetBlurredRasterGlyph(GlyphRunInfo *info, GlyphCacheUser *user, const GlyphRasterKey &key, float pixelSize,
                                   const GlyphRaster *raster, GlyphSlotUser **linkOut);
  // The recursive Gaussian of Young and van Vliet for a blur radius in
  // raster pixels: radius at least 0.62, sigma radius / 2, Border the
  // pixels a line is run past its end.
  struct BlurFilter {
    float Radius, Sigma;
    UInt32 Border;
    float B, b0, b1, b2, b3;
  };
  static BlurFilter MakeBlurFilter(float radius);

  // Vector glyphs (GlyphCacheVector.cpp). Fills info (nominal sizes,
  // fitted and native sizes, shape, raster, bounds, em) for glyph of
  // info's face at pixelSize. Without faux style, size hints or force the
  // face's own outline serves: null. Else the cached record of that
  // glyph, built on first use, with one reference for the caller (null
  // for no glyph or out of memory).
  VectorGlyphShape *GetVectorGlyph(GlyphRunInfo *info, UInt32 glyph, float pixelSize, bool bold, bool italic,
                                   UInt32 outlineSteps, bool force);
  UPInt GetVectorGlyphCount() const { return mVectorGlyphs.GetSize(); }
  // Drops the vector glyphs of font (its records leave list and table).
  void RemoveVectorGlyphs(GlyphFontHandle *font);
  // Drops every vector glyph.
  void ClearVectorGlyphs();

 private:
  GlyphCache(const GlyphCache &) = delete;
  GlyphCache &operator=(const GlyphCache &) = delete;

  class Owner : public GlyphSlotOwner {
   public:
    explicit Owner(GlyphCache *cache) : mpCache(cache) {}
    void EvictUser(void *user) override;
    void BeforeFirstEvictionPass() override;
    void BeforeSecondEvictionPass() override;

   private:
    GlyphCache *mpCache;
  };

  // An intrusive list of users through pCachePrev/pCacheNext.
  struct UserList {
    GlyphCacheUser *pFirst = nullptr;
    GlyphCacheUser *pLast = nullptr;
  };
  static void PushBack(UserList *list, GlyphCacheUser *user);
  static void Remove(UserList *list, GlyphCacheUser *user);
  void ForgetUsers(UserList *list);

  void CreateTextures();
  void CreateGlyphTextures();
  bool InitTextureRecord(UInt32 index);
  void DestroyTextureRecord(GlyphTextureRecord *record);
  void InvalidateTextures();
  // The mapped plane of record, or null (method 1, or the map failed).
  const ImagePlane *MapTexture(GlyphTextureRecord *record);
  void UnmapTexture(GlyphTextureRecord *record);
  // Method 1: a place in the staging image for w x h, opening a shelf when
  // needed; false when it does not fit.
  bool PlaceInStaging(UInt32 w, UInt32 h, UInt32 *xOut, UInt32 *yOut);
  // Method 1: sends a glyph larger than the staging image as its own
  // rectangle, at once.
  bool SendDirect(GlyphTextureRecord *record, const GlyphNode *node);
  void ResetStaging();
  void SetFrameEndFlag();
  template <typename T>
  static void ReleaseRef(T **p) {
    if (*p) (*p)->Release();
    *p = nullptr;
  }
  void ReplaceFill(PrimitiveFill **slot, PrimitiveFill *fill);

  Heap *mpHeap;
  GlyphCacheParams mParams;
  HALBase *mpHal = nullptr;
  DrawFillRegistry *mpFills = nullptr;
  TextureManagerBase *mpTextureManager = nullptr;
  UInt32 mTextureWidth = 0, mTextureHeight = 0, mTextureCount = 0;
  UInt32 mRasterLimitHeight = 0, mMargin = 0;
  float mInvWidth = 0, mInvHeight = 0;
  float mBlurHeightRatio = 1.0f;
  GlyphTextureRecord mTextures[kMaxTextures];  // valid ones below mTextureCount only
  GlyphSlotPacker mPacker;

  // Texture updates. Staging: glyphs fill shelves of the staging image left
  // to right; [0, mStageX) of the shelf at mStageY, mShelfHeight tall, and
  // every row above it are taken. Each queued update lies in the staging
  // image and counts in its record's Pending.
  UInt32 mUpdateMethod = kGlyphUpdate_Map;
  UInt32 mStagingWidth = 0, mStagingHeight = 0;
  UInt32 mStageX = 0, mStageY = 0, mShelfHeight = 0;
  RawImage *mpStaging = nullptr;  // one reference; method 1 only
  ArrayLH<GlyphTextureUpdate> mUpdateQueue;
  ArrayLH<TextureUpdateRect> mRects;  // reused between flushes

  UserList mDrawn;   // every member has kInDrawnList
  UserList mPinned;  // every member has kInPinnedList
  Owner mOwner;
  GlyphFontList *mpFontList = nullptr;  // one reference
  FrameEndHook *mpFrameEndHook = nullptr;
  MessageLog *mpLog;
  PrimitiveFill *mpFillA = nullptr;  // tessellated text (kind 4 fill), one reference
  PrimitiveFill *mpFillB = nullptr;  // masks (kind 1 fill), one reference
  UInt32 mLastError = kError_None;

  // Raster glyph tools and scratch (the raster glyph code's).
  GlyphHinter mHinter;
  GlyphRasterizer mRasterizer;
  UInt8 mSizeTable[256] = {};
  UInt8 mFilterTables[3][256] = {};
  ArrayLH<UInt8> mGlyphImage;
  UInt32 mGlyphImagePitch = 0;
  ArrayLH<UInt8> mBlurImage;
  ArrayLH<UInt8> mKnockoutImage;
  ArrayLH<float> mBlurRow;    // one line of the blur and its border
  ArrayLH<UInt8> mBlurBytes;  // one column of the blur
  // Vector glyph shape tools: the stroker and a collector over the second
  // arena, a collector over the first.
  PageArena mArena1, mArena2;
  Stroker mStroker;
  HitTestSink mCollector1, mCollector2;

  // Raster glyphs - GlyphCacheRaster.cpp
  void InitRasterTables();
  void CheckHintingChars(GlyphFace *face);
  void RasterizeHinted(const ShapeDataBase *shape, float nominal, SInt32 lower, SInt32 upper, float pixelSize,
                       float stretch);
  void RasterizeOutline(const ShapeDataBase *shape, float sx, float sy);
  GlyphNode *CreateNativeRasterGlyph(GlyphRunInfo *info, GlyphCacheUser *user, const GlyphRasterKey &key,
                                     GlyphSlotUser **linkOut);
  GlyphNode *CreateBlurredNativeGlyph(GlyphRunInfo *info, GlyphCacheUser *user, const GlyphRasterKey &key,
                                      float pixelSize, const GlyphRaster *raster, GlyphSlotUser **linkOut);
  // The zeroed width x height image, AddGlyph, then the user's link.
  GlyphNode *PlaceGlyph(const GlyphRasterKey &key, UInt32 width, UInt32 height, GlyphCacheUser *user,
                        GlyphSlotUser **linkOut);
  // PlaceGlyph for the rasterizer's glyph whose top-left texel lies (x0,
  // y0) pixels from the glyph origin: sets the node's origin and scale;
  // on failure the rasterizer is cleared.
  GlyphNode *PlaceRasterized(const GlyphRasterKey &key, SInt32 x0, SInt32 y0, UInt32 width, UInt32 height, float scale,
                             GlyphCacheUser *user, GlyphSlotUser **linkOut);
  // Blurs every row (columns) of a width x height image.
  bool BlurRows(UInt8 *image, UInt32 width, UInt32 height, UInt32 pitch, float radius);
  bool BlurColumns(UInt8 *image, UInt32 width, UInt32 height, UInt32 pitch, float radius);
  // Filters line (count pixels, step apart) in place.
  void BlurLine(const BlurFilter &filter, UInt8 *line, UInt32 count, UPInt step);
  void FinishBlur(UInt8 *image, UInt32 width, UInt32 height, UInt32 pitch, const GlyphRasterKey &key, float bx,
                  float by);
  void UploadGlyph(GlyphNode *node);

  // Vector glyphs - GlyphCacheVector.cpp
  struct VectorKeyHash {
    UPInt operator()(VectorGlyphShape *r) const { return r->Key.Hash(); }
  };
  struct VectorKeyEqual {
    bool operator()(VectorGlyphShape *a, VectorGlyphShape *b) const { return a->Key == b->Key; }
  };
  void UnlinkVectorGlyph(VectorGlyphShape *record);
  void PushFrontVectorGlyph(VectorGlyphShape *record);
  // Holds one reference to each record. Invariant: a record is in the
  // table exactly when it is in the list.
  HashSetBase<VectorGlyphShape *, VectorKeyHash, VectorKeyEqual, ArrayHeapLocal> mVectorGlyphs;
  VectorGlyphShape *mpVectorFirst = nullptr;  // most recently used
  VectorGlyphShape *mpVectorLast = nullptr;

  bool mWarnFull = true;    // cleared once the full-cache warning is logged
  bool mWarnTooBig = true;  // cleared once the too-big warning is logged
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TEXT_GLYPHCACHE_H
