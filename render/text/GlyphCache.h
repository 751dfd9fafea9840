// The render thread's store of raster glyphs: glyph texture space handed
// out by a GlyphSlotPacker, the parameters that size it, the lists of the
// users (text mesh providers) that draw from it and the error of the last
// failed request. The renderer owns one; Initialize gives it the HAL, and
// the textures' geometry is taken when the HAL is ready. Render thread
// only.
#ifndef AMBREL_RENDER_TEXT_GLYPHCACHE_H
#define AMBREL_RENDER_TEXT_GLYPHCACHE_H

#include "kernel/MessageLog.h"
#include "render/text/GlyphHinter.h"
#include "render/text/GlyphRasterizer.h"
#include "render/text/GlyphSlotPacker.h"
#include "render/text/VectorGlyphShape.h"

namespace Ambrel {
namespace Render {

class HALBase;
class TextureManagerBase;

struct GlyphCacheParams {
  UInt32 TextureWidth = 1024;  // packer columns; textures are the next power of
                               // two >= max(64, value)
  UInt32 TextureHeight = 1024;
  UInt32 TextureCount = 1;    // at most kMaxTextures are made
  UInt32 MaxSlotHeight = 48;  // band height and tallest raster glyph, margins included
  UInt32 SlotMargin = 2;
  UInt32 UpdateImageWidth = 256;
  UInt32 UpdateImageHeight = 512;
  float RasterScaleLimit = 1.0f;
  SInt32 VectorShapeLimit = 500;
  float ItalicShearAngle = 0.25f;  // radians
  float BoldWidthRatio = 0.045f;
  float OutlineWidthRatio = 0.01f;
  float BlurHeightRatio = 1.0f;
  UInt8 AutoHinting = 1;
  UInt8 VectorWhenFull = 0;
  UInt8 WaitForFences = 1;  // on a full cache, wait for the GPU rather than skip slots it may read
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

class GlyphCache : public NewOverrideBase {
 public:
  static constexpr UInt32 kMaxTextures = 32;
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

  // log: null takes the global log, else the default one.
  explicit GlyphCache(MessageLog *log = nullptr);
  ~GlyphCache();

  // Called when the HAL is initialised or reset; takes the textures'
  // geometry when the HAL is ready. hal may be null.
  void Initialize(HALBase *hal);
  // Stores params; the band height is kept within [1, TextureHeight]. With
  // a ready HAL the geometry is taken again, which empties the cache.
  bool SetParams(const GlyphCacheParams &params);
  const GlyphCacheParams &GetParams() const { return mParams; }

  // Every user leaves the lists without unpinning; the packer drops its
  // pins and every glyph (each slot user clearing itself).
  void ClearGlyphs();
  // ClearGlyphs, then no textures and no HAL.
  void ClearCache();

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
  GlyphNode *GetBlurredRasterGlyph(GlyphRunInfo *info, GlyphCacheUser *user, const GlyphRasterKey &key,
                                   float pixelSize, const GlyphRaster *raster, GlyphSlotUser **linkOut);
  // The recursive Gaussian of Young and van Vliet for a blur radius in
  // raster pixels: radius at least 0.62, sigma radius / 2, Border the
  // pixels a line is run past its end.
  struct BlurFilter {
    float Radius, Sigma;
    UInt32 Border;
    float B, b0, b1, b2, b3;
  };
  static BlurFilter MakeBlurFilter(float radius);
  // The image of the glyph made last, rows of the node's width at this
  // pitch (what UpdateTexture uploads).
  const UInt8 *GetGlyphImage() const { return mGlyphImage.GetDataPtr(); }
  UInt32 GetGlyphImagePitch() const { return mGlyphImagePitch; }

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

  GlyphCacheParams mParams;
  HALBase *mpHal = nullptr;
  TextureManagerBase *mpTextureManager = nullptr;
  UInt32 mTextureWidth = 0, mTextureHeight = 0, mTextureCount = 0;
  UInt32 mRasterLimitHeight = 0, mMargin = 0;
  float mInvWidth = 0, mInvHeight = 0;
  float mBlurHeightRatio = 1.0f;
  GlyphSlotPacker mPacker;
  UserList mDrawn;   // every member has kInDrawnList
  UserList mPinned;  // every member has kInPinnedList
  Owner mOwner;
  MessageLog *mpLog;
  UInt32 mLastError = kError_None;
  bool mWarnFull = true;  // cleared once the full-cache warning is logged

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
  // AddGlyph, then the user's link and the zeroed width x height image.
  GlyphNode *PlaceGlyph(const GlyphRasterKey &key, UInt32 width, UInt32 height, GlyphCacheUser *user,
                        GlyphSlotUser **linkOut);
  bool SizeScratch(ArrayLH<UInt8> *array, UPInt size);
  // Blurs every row (columns) of a width x height image.
  bool BlurRows(UInt8 *image, UInt32 width, UInt32 height, UInt32 pitch, float radius);
  bool BlurColumns(UInt8 *image, UInt32 width, UInt32 height, UInt32 pitch, float radius);
  // Filters line (count pixels, step apart) in place.
  void BlurLine(const BlurFilter &filter, UInt8 *line, UInt32 count, UPInt step);
  void FinishBlur(UInt8 *image, UInt32 width, UInt32 height, UInt32 pitch, const GlyphRasterKey &key, float bx,
                  float by);
  void UploadGlyph(GlyphNode *node);

  GlyphRasterizer mRasterizer;
  GlyphHinter mHinter;
  UInt8 mSizeIndex[256];
  UInt8 mFilterCenter[256], mFilterNear[256], mFilterFar[256];
  ArrayLH<UInt8> mGlyphImage;  // the glyph made last
  UInt32 mGlyphImagePitch = 0;
  ArrayLH<UInt8> mBlurImage;
  ArrayLH<UInt8> mKnockout;
  ArrayLH<float> mBlurRow;
  ArrayLH<UInt8> mBlurBytes;
  bool mWarnTooBig = true;  // cleared once the too-big warning is logged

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
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_TEXT_GLYPHCACHE_H
