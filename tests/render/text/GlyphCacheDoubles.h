// Test doubles of the glyph cache's surroundings: a HAL that is ready when
// told, whose texture manager makes no textures, and a user that pins
// every slot it draws from.
#ifndef AMBREL_TESTS_RENDER_TEXT_GLYPHCACHEDOUBLES_H
#define AMBREL_TESTS_RENDER_TEXT_GLYPHCACHEDOUBLES_H

#include <vector>

#include "render/HALBase.h"
#include "render/TextureBase.h"
#include "render/text/GlyphCache.h"

namespace Ambrel {
namespace Render {

class NullTextureManager : public TextureManagerBase {
 public:
  TextureBase *CreateTexture(UInt32, UInt32, SizeU, UInt32, ImageBase *, const ImageData *) override { return nullptr; }
  UInt32 GetFormatCaps(UInt32) const override { return 0; }
};

// A device-less HAL that reports itself ready when told to.
class ReadyHAL : public HALBase {
 public:
  void SetReady(bool ready) {
    if (ready)
      mState |= kHAL_Initialized;
    else
      mState &= ~UInt32(kHAL_Initialized);
  }
  TextureManagerBase *GetTextureManager() const override { return const_cast<NullTextureManager *>(&Manager); }
  NullTextureManager Manager;
};

// Stands for a text mesh provider: a pin for every link it takes, the
// pins dropped with a fence once its frame is drawn.
class FakeUser : public GlyphCacheUser {
 public:
  FakeUser(GlyphCache *cache, UInt32 meshState) : mCache(cache), MeshState(meshState) {}
  ~FakeUser() override { ClearFromCache(); }

  GlyphNode *Draw(const GlyphRasterKey &key) {
    GlyphSlotUser *link = nullptr;
    GlyphNode *node = mCache->FindGlyph(this, key, &link);
    if (link) {
      mCache->PinSlot(link->pSlot);
      mLinks.push_back({link, true});
    }
    if (node) mCache->AddDrawnUser(this);
    return node;
  }
  // The frame is drawn: every pin goes with fence.
  void FrameDone(Fence *fence) {
    mFence.Set(fence);
    UnpinAllSlots();
  }

  void ClearFromCache() override {
    // After ClearGlyphs the cache has taken the pins back already.
    bool ownsPins = (CacheFlags & (kInDrawnList | kInPinnedList)) != 0;
    mCache->Unlink(this);
    for (Held &h : mLinks) {
      if (ownsPins && h.Pinned) mCache->UnpinSlot(h.Link->pSlot, mFence.pFence);
      mCache->RemoveLink(h.Link);
    }
    mLinks.clear();
    ++Clears;
  }
  void PinAllSlots() override {
    for (Held &h : mLinks) {
      if (!h.Pinned) mCache->PinSlot(h.Link->pSlot);
      h.Pinned = true;
    }
  }
  void UnpinAllSlots() override {
    for (Held &h : mLinks) {
      if (h.Pinned) mCache->UnpinSlot(h.Link->pSlot, mFence.pFence);
      h.Pinned = false;
    }
  }
  UInt32 GetMeshState() const override { return MeshState; }

  size_t LinkCount() const { return mLinks.size(); }
  int Clears = 0;

 private:
  struct Held {
    GlyphSlotUser *Link;
    bool Pinned;
  };
  GlyphCache *mCache;
  std::vector<Held> mLinks;
  FenceHandle mFence;

 public:
  UInt32 MeshState;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_TESTS_RENDER_TEXT_GLYPHCACHEDOUBLES_H
