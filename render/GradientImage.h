// Images of gradient fills and their cache. A gradient's fill matrix maps
// shape space onto texture space: linear gradients run along u from 0 to
// 1 (one row, v = 0); radial and focal ones fill the unit square with the
// centre at (0.5, 0.5) and radius 0.5. So a linear gradient is a ramp of
// kGradientRampWidth texels and the others a kGradientImageSize square
// image, both R8G8B8A8, not premultiplied.
//
// Spread: a linear ramp leaves pad and repeat to the sampler (clamp or
// repeat) and holds reflect as the ramp followed by its mirror, which the
// caller reaches by scaling u by GradientImageInfo::UScale. A square image
// applies the spread outside the circle: a padded one spans the unit
// square, a repeated or reflected one at least kGradientRepeatExtent radii
// each way, more when the fill reaches further (GradientImageInfo::AppendTo
// maps the unit square onto it); past the square the sampler clamps.
#ifndef AMBREL_RENDER_GRADIENTIMAGE_H
#define AMBREL_RENDER_GRADIENTIMAGE_H

#include "kernel/HashSet.h"
#include "render/GradientData.h"
#include "render/Image.h"

namespace Ambrel {
namespace Render {

class TextureBase;
class TextureManagerBase;

constexpr UInt32 kGradientRampWidth = 256;
constexpr UInt32 kGradientImageSize = 128;
// Repeated and reflected radial images: their side and reach in radii at
// the least, and at the most (a power of two times the least).
constexpr UInt32 kGradientRepeatImageSize = 512;
constexpr float kGradientRepeatExtent = 4.0f;
constexpr UInt32 kGradientMaxImageSize = 1024;
constexpr float kGradientMaxExtent = 32.0f;
constexpr UPInt kGradientCacheBytes = UPInt(64) << 20;
constexpr UPInt kGradientPurgeStep = 64;
// Focal points are kept this far inside the circle.
constexpr float kGradientMaxFocal = 0.998f;

// How a gradient's image is laid out and sampled.
struct GradientImageInfo {
  SizeU Size;
  bool Clamp = true;    // else repeat
  float UScale = 1.0f;  // applied to u before sampling (0.5 for mirrored ramps)
  float Extent = 1.0f;  // radii from the centre to the side of a square image

  // m maps shape space to the gradient's unit square; appends the map
  // from there to the image's texture coordinates.
  void AppendTo(Matrix2D* m) const;
};

// reach: how many radii from the centre the fill is sampled (only
// repeated and reflected radial images grow with it).
GradientImageInfo GetGradientImageInfo(const GradientData& gradient, float reach = 1.0f);

// The 256 colours 0xAARRGGBB for ratios 0..255: the first stop's colour
// before it, the last one's after it, between two stops their blend (in
// linear RGB when the gradient says so). No stops: transparent black.
void BuildGradientRamp(const GradientData& gradient, UInt32 rampOut[256]);

// t (0 at the centre or start, 1 at the rim or end) brought into 0..1 by
// the spread mode; NaN as 0.
float ApplyGradientSpread(float t, UInt8 spreadMode);

// The gradient position of a point of a focal gradient, with the focal
// point at (focal, 0) in the unit circle (clamped to kGradientMaxFocal):
// the share of the way from the focal point to the rim through the point.
float FocalGradientT(float x, float y, float focal);

// A new image (one reference) in heap for gradient laid out as
// GetGradientImageInfo(gradient, reach) says; null out of memory.
RawImage* CreateGradientImage(const GradientData& gradient, Heap* heap, float reach = 1.0f);

// The image's texture for manager, made (and kept by the image) on first use
// when the image does not make its own; null when it cannot be made. No
// reference handed over.
TextureBase* GetImageTexture(ImageBase* image, TextureManagerBase* manager);

// Gradient images shared by equal gradients (GradientData::Equals) of
// equal image extent. Holds a reference to each gradient and image it
// lists, kGradientCacheBytes of pixels at most: a movie may make any
// number of gradients. A full cache evicts its least recently used
// entries; an evicted image lives on (retired) until a Purge finds nothing
// but the image holding its texture, so textures and images handed out
// stay valid until the next Purge or Clear. Neither a miss nor a Purge
// walks the whole cache: Purge looks at a few entries in turn, more after
// frames of many misses. Render thread only.
// Invariants: no two entries hold equal gradients of one extent; the use
// list links every entry once, least recently used first; mBytes is the
// sum of the listed images' pixel bytes and mReserved, and at most
// kGradientCacheBytes; the sweep entry is null or listed; retired images
// are listed nowhere else.
class GradientImageCache {
 public:
  explicit GradientImageCache(Heap* heap) : mpHeap(heap) {}
  ~GradientImageCache() { Clear(); }
  GradientImageCache(const GradientImageCache&) = delete;
  GradientImageCache& operator=(const GradientImageCache&) = delete;

  // The image of gradient (laid out for reach, as GetGradientImageInfo
  // says) or of an equal one made before; null out of memory. No reference
  // added: it lives at least until the next Purge or Clear.
  RawImage* GetImage(const GradientData& gradient, float reach = 1.0f);
  // The image's texture for manager, made on first use; null when the
  // image or the texture cannot be made.
  TextureBase* GetTexture(const GradientData& gradient, TextureManagerBase* manager, float reach = 1.0f);
  // Drops the retired images whose texture only they still hold, and of
  // the entries next in turn (kGradientPurgeStep and two for each miss
  // since the last Purge) those that only the cache still holds the
  // gradient of.
  void Purge();
  void Clear();
  // Counts bytes of pixels kept elsewhere (the atlas pages) within the
  // limit, evicting entries as a new image would; false when they do not
  // fit. ReleaseBytes gives them back.
  bool ReserveBytes(UPInt bytes);
  void ReleaseBytes(UPInt bytes);
  UPInt GetSize() const { return mEntries.GetSize(); }
  UPInt GetBytes() const { return mBytes; }
  UPInt GetRetiredCount() const { return mRetired.GetSize(); }

 private:
  struct Key {
    const GradientData* pGradient;
    float Extent;
  };
  struct Entry : public NewOverrideBase {
    GradientData* pGradient = nullptr;  // counted
    RawImage* pImage = nullptr;         // counted
    float Extent = 1.0f;
    Entry* pOlder = nullptr;  // the use list
    Entry* pNewer = nullptr;
  };
  struct KeyHash {
    UPInt operator()(const Key& k) const { return k.pGradient->GetHash() ^ UPInt(k.Extent); }
  };
  struct KeyEqual {
    bool operator()(const Key& a, const Key& b) const {
      return a.Extent == b.Extent && a.pGradient->Equals(*b.pGradient);
    }
  };

  // Evicts the least recently used entries until bytes more fit within
  // three quarters of the limit; false out of memory.
  bool MakeRoom(UPInt bytes);
  void Link(Entry* e);
  void Unlink(Entry* e);
  // Unlists e, releasing its gradient; its image is the caller's.
  void Remove(Entry* e);
  void CheckInvariants() const;

  Heap* mpHeap;
  Hash<Key, Entry*, KeyHash, KeyEqual, ArrayHeapLocal> mEntries;
  Entry* mpOldest = nullptr;
  Entry* mpNewest = nullptr;
  Entry* mpSweep = nullptr;  // where the next Purge looks first (null: the oldest)
  UPInt mMisses = 0;         // since the last Purge
  ArrayLH<RawImage*> mRetired;  // counted
  UPInt mBytes = 0;
  UPInt mReserved = 0;
};

// Padded gradients packed into shared pages, so that the fills of
// different gradients sample one texture (and batch as one fill). A page
// is a kGradientAtlasSize square R8G8B8A8 image: linear ramps take two
// rows of its full width from the top (the 256 colours, then the last one
// to the right edge, so that the clamping sampler reads past either end
// what a ramp of its own clamps to), square images a cell from shelves
// laid from the bottom up, their edge texels repeated kGradientAtlasBorder
// texels outward. A square image serves only fills whose samples stay
// inside that border. Cells are not reused: a page goes once no entry
// names it and nothing but its image holds its texture, so a texture
// handed out never changes where a drawing samples. The pages' bytes
// count within the image cache's limit. Render thread only.
// Invariants: no two entries hold equal gradients; mOrder lists each
// entry's gradient once; each page's Entries is the number of entries
// naming it; every slot lies in its page's filled rows (above Top or in a
// shelf at or below ShelfY).
constexpr UInt32 kGradientAtlasSize = 1024;
constexpr UInt32 kGradientAtlasBorder = 16;
constexpr UInt32 kGradientAtlasCell = kGradientImageSize + 2 * kGradientAtlasBorder;

class GradientAtlas {
 public:
  // heap null: the global heap.
  GradientAtlas(Heap* heap, GradientImageCache* cache)
      : mpHeap(heap ? heap : Memory::GetGlobalHeap()), mpCache(cache) {}
  ~GradientAtlas() { Clear(); }
  GradientAtlas(const GradientAtlas&) = delete;
  GradientAtlas& operator=(const GradientAtlas&) = delete;

  // Whether a fill of gradient whose samples span [lo, hi] in the
  // gradient's unit square (both axes) can sample a page.
  static bool Fits(const GradientData& gradient, float lo, float hi);
  // The page texture holding gradient (placed there on first use), with
  // *m, shape space to the gradient's unit square, extended by the map to
  // the page's coordinates; sampled linear and clamped. Null when the
  // gradient does not fit or there is no room: the image cache serves it.
  TextureBase* GetTexture(const GradientData& gradient, TextureManagerBase* manager, float lo, float hi,
                          Matrix2D* m);
  // The same without a texture: the page image (no reference handed over;
  // it lives at least until the next Purge or Clear).
  RawImage* GetImage(const GradientData& gradient, float lo, float hi, Matrix2D* m);
  // Of the entries next in turn (as many as the image cache's Purge looks
  // at), drops those of gradients only the atlas holds; then the pages
  // that no entry names and whose texture only they hold.
  void Purge();
  void Clear();
  UPInt GetPageCount() const { return mPages.GetSize(); }
  UPInt GetSize() const { return mEntries.GetSize(); }

 private:
  struct Page : public NewOverrideBase {
    RawImage* pImage = nullptr;  // counted
    UInt32 Top = 0;              // rows [0, Top) hold ramps
    UInt32 ShelfY = kGradientAtlasSize;  // the lowest shelf starts here
    UInt32 ShelfX = 0;           // next cell of that shelf
    UInt32 Entries = 0;
  };
  struct Entry {
    GradientData* pGradient;  // counted
    Page* pPage;
    UInt32 X, Y;  // the first texel of the ramp or square image
  };
  struct KeyHash {
    UPInt operator()(const GradientData* g) const { return g->GetHash(); }
  };
  struct KeyEqual {
    bool operator()(const GradientData* a, const GradientData* b) const { return a->Equals(*b); }
  };

  // A page with room for a ramp (square false) or a cell, and the slot.
  Page* Place(bool square, UInt32* x, UInt32* y);
  void Draw(const GradientData& gradient, Page* page, UInt32 x, UInt32 y, bool square) const;
  void FreePage(UPInt index);
  void CheckInvariants() const;

  Heap* mpHeap;
  GradientImageCache* mpCache;
  Hash<const GradientData*, Entry, KeyHash, KeyEqual, ArrayHeapLocal> mEntries;
  ArrayLH<GradientData*> mOrder;  // the entries' gradients, in Purge's turn
  UPInt mSweep = 0;               // where the next Purge looks first
  UPInt mMisses = 0;              // entries made since the last Purge
  ArrayLH<Page*> mPages;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_GRADIENTIMAGE_H
