/*
 * Sets up and tears down the glyph cache, takes requests for glyph room and keeps the lists of
 * users whose slots may still be needed. CreateTextures rebuilds everything from the stored
 * parameters once the HAL is ready, and ClearCache undoes it in the reverse direction. A user
 * enters the drawn list when it draws; when the packer runs short of room, or a font is purged,
 * the owner callbacks move drawn users to the pinned list and then release those without built
 * meshes. List membership lives both in the links and in the user's flags, so the two have to
 * change together.
 */
#include "render/text/GlyphCache.h"

#include <string.h>

#include "render/GradientImage.h"
#include "render/Vertex.h"

namespace Ambrel {
namespace Render {

namespace {

// The power of two at least max(value, kMinTextureSize), at most 2^31.
UInt32 TextureSize(UInt32 value) {
  // Starting from 64, a value of 0 gives 64, 100 gives 128 and 1024 stays 1024. The test against
  // 2^31 ends the loop for larger values, where another shift would give 0 and never finish.
  UInt32 size = GlyphCache::kMinTextureSize;
  while (size < value && size < 0x80000000u) size <<= 1;
  return size;
}

}  // namespace

// GlyphCache - Construction

GlyphCache::GlyphCache(MessageLog *log, Heap *heap)
    : mpHeap(heap ? heap : Memory::HeapOrGlobal(this)),
      mOwner(this),
      mHinter(mpHeap),
      mRasterizer(mpHeap),
      mArena1(mpHeap, kArenaPageBytes),
      mArena2(mpHeap, kArenaPageBytes),
      mStroker(&mArena2),
      mCollector1(&mArena1),
      mCollector2(&mArena2) {
  mpLog = log ? log : MessageLog::GetGlobalLog();
  if (!mpLog) mpLog = MessageLog::GetDefaultLog();
  InitRasterTables();
}

GlyphCache::~GlyphCache() {
  ClearCache();
  // ClearCache leaves the two fills alone so that CreateTextures can replace them; their
  // references end here.
  ReleaseRef(&mpFillA);
  ReleaseRef(&mpFillB);
  for (GlyphTextureRecord &record : mTextures) DestroyTextureRecord(&record);
  ReleaseRef(&mpStaging);
}

void GlyphCache::Initialize(HALBase *hal, DrawFillRegistry *fills) {
  mpHal = hal;
  mpFills = fills;
  if (hal && hal->IsInitialized()) CreateTextures();
}

bool GlyphCache::SetParams(const GlyphCacheParams &params) {
  mParams = params;
  // A texture height of 0 still gives an upper bound of 1, so the two clamps cannot contradict
  // each other. With a height of 1024, a slot height of 0 becomes 1 and 2000 becomes 1024.
  UInt32 maxBand = params.TextureHeight ? params.TextureHeight : 1;
  if (mParams.MaxSlotHeight < 1) mParams.MaxSlotHeight = 1;
  if (mParams.MaxSlotHeight > maxBand) mParams.MaxSlotHeight = maxBand;
  if (mpHal && mpHal->IsInitialized()) CreateTextures();
  return true;
}

// Takes over the caller's reference to fill and adds none of its own.
void GlyphCache::ReplaceFill(PrimitiveFill **slot, PrimitiveFill *fill) {
  if (*slot) (*slot)->Release();
  *slot = fill;
}

void GlyphCache::CreateTextures() {
  // ClearCache sets mpHal to null, so the pointer is kept in a local and put back afterwards.
  // mParams survives the clearing and supplies the new sizes.
  HALBase *hal = mpHal;
  DrawFillRegistry *fills = mpFills;
  ClearCache();
  mpHal = hal;
  mpFills = fills;
  mpTextureManager = hal->GetTextureManager();
  mTextureWidth = TextureSize(mParams.TextureWidth);
  mTextureHeight = TextureSize(mParams.TextureHeight);
  mTextureCount = mParams.TextureCount < kMaxTextures ? mParams.TextureCount : kMaxTextures;
  mMargin = mParams.SlotMargin;
  // Texel to texture coordinate factors follow the rounded size: a requested width of 1000 gives
  // 1/1024, while the packer places glyphs within the first 1000 texels.
  mInvWidth = 1.0f / float(mTextureWidth);
  mInvHeight = 1.0f / float(mTextureHeight);
  mBlurHeightRatio = mParams.BlurHeightRatio;
  mRasterLimitHeight = 0;
  if (mTextureCount != 0) {
    // The packer uses the requested sizes, not the powers of two.
    if (mPacker.Setup(&mOwner, 0, mTextureCount, mParams.TextureWidth, mParams.TextureHeight, mParams.MaxSlotHeight,
                      mParams.WaitForFences != 0)) {
      mRasterLimitHeight = mPacker.GetBandHeight();
      CreateGlyphTextures();
    } else {
      LogError(mpLog, "Glyph cache: no memory for %u glyph textures", mTextureCount);
      // With a count of 0, AddGlyph answers kError_NoTextures instead of asking a packer that was
      // not set up. The message above needs the old count, so this comes after it.
      mTextureCount = 0;
    }
  }
  if (!mpFontList) mpFontList = HeapNew<GlyphFontList>(mpHeap, this, mpHeap);
  if (mpFills) {
    DrawFillDesc desc;
    desc.Kind = kFill_VColorEAlpha;
    desc.pFormat = &kShapeVertexFormat;
    ReplaceFill(&mpFillA, mpFills->CreateFill(desc));
    desc.Kind = kFill_Mask;
    desc.pFormat = &kMaskVertexFormat;
    ReplaceFill(&mpFillB, mpFills->CreateFill(desc));
  }
  mpFrameEndHook = hal->GetFrameEndHook();
  mpFrameEndHook->pListener = this;
}

// GlyphCache - Clearing

void GlyphCache::ForgetUsers(UserList *list) {
  GlyphCacheUser *user = list->pFirst;
  while (user) {
    // The next pointer is read before the links are cleared. Pins are not touched here;
    // ClearGlyphs has the packer drop them all at once.
    GlyphCacheUser *next = user->pCacheNext;
    user->CacheFlags &= ~(GlyphCacheUser::kInDrawnList | GlyphCacheUser::kInPinnedList);
    user->pCachePrev = user->pCacheNext = nullptr;
    user = next;
  }
  list->pFirst = list->pLast = nullptr;
}

void GlyphCache::ResetStaging() {
  mUpdateQueue.Truncate(0);
  mRects.Truncate(0);
  mStageX = mStageY = mShelfHeight = 0;
  // Pending counts a record's entries in the update queue, so it returns to zero together with the
  // queue.
  for (GlyphTextureRecord &record : mTextures) record.Pending = 0;
}

void GlyphCache::ClearGlyphs() {
  // The lists are emptied before the packer is reset: users that clear themselves during the reset
  // then carry no list flag, and Unlink does nothing for them.
  ForgetUsers(&mDrawn);
  ForgetUsers(&mPinned);
  mPacker.ReleaseAllPins();
  mPacker.Reset();
  ResetStaging();
  ClearVectorGlyphs();
}

// The textures go with the HAL's manager: the HAL is shutting down or lost
// its context, or new textures replace them.
void GlyphCache::InvalidateTextures() {
  for (GlyphTextureRecord &record : mTextures) DestroyTextureRecord(&record);
  ReleaseRef(&mpStaging);
  mStagingWidth = mStagingHeight = 0;
}

void GlyphCache::ClearCache() {
  ClearGlyphs();
  InvalidateTextures();
  if (mpFontList) {
    mpFontList->DetachAll();
    // Others may hold references to the font list and outlive this one, so it is cut off from the
    // cache before the release.
    mpFontList->ForgetCache();
    mpFontList->Release();
    mpFontList = nullptr;
  }
  if (mpFrameEndHook) {
    // Another listener may have taken the hook since; it is left in place.
    if (mpFrameEndHook->pListener == this) mpFrameEndHook->pListener = nullptr;
    mpFrameEndHook->Flags &= ~UInt32(kFrameEnd_GlyphTextures);
    mpFrameEndHook = nullptr;
  }
  mpHal = nullptr;
  mpTextureManager = nullptr;
  mTextureWidth = mTextureHeight = mTextureCount = 0;
  mRasterLimitHeight = mMargin = 0;
  mInvWidth = mInvHeight = 0;
}

// GlyphCache - Fonts

GlyphFontHandle *GlyphCache::GetFontHandle(FontCacheLink *link, const void *face) {
  // Covers a HAL that was handed to Initialize before it was ready: the first font request after
  // that makes the textures.
  if (!mpFontList && mpHal && mpHal->IsInitialized()) CreateTextures();
  if (!mpFontList) return nullptr;
  return mpFontList->Link(link, face);
}

void GlyphCache::PurgeDestroyedFonts() {
  if (!mpFontList && mpHal && mpHal->IsInitialized()) CreateTextures();
  if (mpFontList) mpFontList->PurgeDestroyed();
}

void GlyphCache::PurgeFont(GlyphFontHandle *font) {
  // Users drawn this frame keep their slots unless their meshes are not
  // built yet; the font's slots go once the GPU is done with them.
  mOwner.BeforeFirstEvictionPass();
  // Has to follow the first pass, which fills the pinned list that this one walks.
  mOwner.BeforeSecondEvictionPass();
  mPacker.EvictFont(font);
  RemoveVectorGlyphs(font);
}

// GlyphCache - Glyphs

GlyphNode *GlyphCache::FindGlyph(GlyphCacheUser *user, const GlyphRasterKey &key, GlyphSlotUser **linkOut) {
  *linkOut = nullptr;
  GlyphNode *node = mPacker.Find(key);
  if (node) *linkOut = mPacker.AddUser(node, user);
  return node;
}

GlyphNode *GlyphCache::AddGlyph(const GlyphRasterKey &key, UInt32 width, UInt32 height) {
  // Tested first because the height limit is 0 without textures, and a glyph would otherwise be
  // reported as too big.
  if (mTextureCount == 0) {
    mLastError = kError_NoTextures;
    return nullptr;
  }
  // Compares with the requested width, which is what the packer works with: at 1000, a glyph 1001
  // wide is refused although the texture is 1024 wide.
  if (width > mParams.TextureWidth || height > mRasterLimitHeight) {
    mLastError = kError_TooBig;
    return nullptr;
  }
  GlyphNode *node = mPacker.Allocate(key, width, height);
  if (!node) {
    mLastError = kError_Full;
    if (mWarnFull) {
      mWarnFull = false;
      LogMessageTo(mpLog, kLogId,
                   "Warning: Increase raster glyph cache capacity - see "
                   "GlyphCacheParams");
    }
    return nullptr;
  }
  mLastError = kError_None;
  return node;
}

UInt8 *GlyphCache::PrepareGlyphImage(UInt32 width, UInt32 height) {
  // Rounds up to a multiple of 4, so 13 gives 16. Near the top of the range the sum wraps:
  // 0xFFFFFFFE gives 0, which the next test catches.
  const UInt32 pitch = (width + 3u) & ~3u;
  if (pitch < width) return nullptr;
  // The 64-bit product cannot wrap, so the size limit is tested against the true byte count.
  const UInt64 bytes = UInt64(pitch) * height;
  if (bytes > RawImage::kMaxImageBytes || !mGlyphImage.Resize(UPInt(bytes))) return nullptr;
  // The buffer is reused from glyph to glyph and may still hold the previous image.
  if (bytes) memset(mGlyphImage.GetDataPtr(), 0, UPInt(bytes));
  mGlyphImagePitch = pitch;
  return mGlyphImage.GetDataPtr();
}

// GlyphCache - Users

void GlyphCache::PushBack(UserList *list, GlyphCacheUser *user) {
  // The user must be in no list, since both its links are overwritten. Setting the matching flag
  // is left to the caller.
  user->pCacheNext = nullptr;
  user->pCachePrev = list->pLast;
  if (list->pLast)
    list->pLast->pCacheNext = user;
  else
    list->pFirst = user;
  list->pLast = user;
}

// The user must be in this very list: a null link is taken to mean that it is the first or last
// member, and the list's end is moved accordingly.
void GlyphCache::Remove(UserList *list, GlyphCacheUser *user) {
  if (user->pCachePrev)
    user->pCachePrev->pCacheNext = user->pCacheNext;
  else
    list->pFirst = user->pCacheNext;
  if (user->pCacheNext)
    user->pCacheNext->pCachePrev = user->pCachePrev;
  else
    list->pLast = user->pCachePrev;
  user->pCachePrev = user->pCacheNext = nullptr;
}

void GlyphCache::AddDrawnUser(GlyphCacheUser *user) {
  // A user already pinned stays in the pinned list when it is drawn again.
  if (user->CacheFlags & (GlyphCacheUser::kInDrawnList | GlyphCacheUser::kInPinnedList)) return;
  user->CacheFlags |= GlyphCacheUser::kInDrawnList;
  PushBack(&mDrawn, user);
}

void GlyphCache::Unlink(GlyphCacheUser *user) {
  if (user->CacheFlags & GlyphCacheUser::kInDrawnList) Remove(&mDrawn, user);
  if (user->CacheFlags & GlyphCacheUser::kInPinnedList) Remove(&mPinned, user);
  user->CacheFlags &= ~(GlyphCacheUser::kInDrawnList | GlyphCacheUser::kInPinnedList);
}

// The cast from void is valid because FindGlyph registers users with the packer as GlyphCacheUser
// pointers; a pointer to another base or derived type must not be passed there.
void GlyphCache::Owner::EvictUser(void *user) { static_cast<GlyphCacheUser *>(user)->ClearFromCache(); }

// Everything drawn this frame may still be drawn again before the GPU is
// done: pin it all.
void GlyphCache::Owner::BeforeFirstEvictionPass() {
  GlyphCache *c = mpCache;
  while (GlyphCacheUser *user = c->mDrawn.pFirst) {
    // Both lists share one pair of links, so the user leaves the drawn list before it joins the
    // pinned one. Taking the head each time also ends the loop.
    Remove(&c->mDrawn, user);
    user->CacheFlags &= ~GlyphCacheUser::kInDrawnList;
    user->PinAllSlots();
    PushBack(&c->mPinned, user);
    user->CacheFlags |= GlyphCacheUser::kInPinnedList;
  }
}

// Users whose meshes are not built yet give their slots up (behind their
// fences).
void GlyphCache::Owner::BeforeSecondEvictionPass() {
  GlyphCache *c = mpCache;
  GlyphCacheUser *user = c->mPinned.pFirst;
  while (user) {
    // Remove clears the user's links, so the successor is fetched first.
    GlyphCacheUser *next = user->pCacheNext;
    // The threshold is 4: a user at state 3 gives up its pins, one at 4 stays pinned.
    if (user->GetMeshState() < kMeshStateKeepsPins) {
      user->CacheFlags &= ~GlyphCacheUser::kInPinnedList;
      user->UnpinAllSlots();
      Remove(&c->mPinned, user);
    }
    user = next;
  }
}

}  // namespace Render
}  // namespace Ambrel
