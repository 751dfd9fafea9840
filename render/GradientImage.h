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
// number of gradients. A full cache evicts the entries of gradients no one
// else holds, then its least recently used ones; an evicted image lives on
// (retired) until a Purge finds nothing but the image holding its texture,
// so textures and images handed out stay valid until the next Purge or
// Clear. Render thread only.
// Invariants: no two entries hold equal gradients of one extent; mBytes is
// the sum of the listed images' pixel bytes and at most kGradientCacheBytes;
// each entry's LastUse is unique and below mUseCount; retired images are
// listed nowhere else.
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
  // Drops the entries that only the cache still holds the gradient of,
  // and the retired images whose texture only they still hold.
  void Purge();
  void Clear();
  UPInt GetSize() const { return mEntries.GetSize(); }
  UPInt GetBytes() const { return mBytes; }
  UPInt GetRetiredCount() const { return mRetired.GetSize(); }

 private:
  struct Key {
    const GradientData* pGradient;
    float Extent;
  };
  struct Entry {
    GradientData* pGradient;  // counted
    RawImage* pImage;         // counted
    UInt64 LastUse;
  };
  struct KeyHash {
    UPInt operator()(const Key& k) const { return k.pGradient->GetHash() ^ UPInt(k.Extent); }
  };
  struct KeyEqual {
    bool operator()(const Key& a, const Key& b) const {
      return a.Extent == b.Extent && a.pGradient->Equals(*b.pGradient);
    }
  };

  // Evicts entries (those of gradients only the cache holds first, then
  // the least recently used) until bytes more fit within three quarters of
  // the limit; false out of memory.
  bool MakeRoom(UPInt bytes);
  void CheckInvariants() const;

  Heap* mpHeap;
  Hash<Key, Entry, KeyHash, KeyEqual, ArrayHeapLocal> mEntries;
  ArrayLH<RawImage*> mRetired;  // counted
  UPInt mBytes = 0;
  UInt64 mUseCount = 0;
};

}  // namespace Render
}  // namespace Ambrel

#endif  // AMBREL_RENDER_GRADIENTIMAGE_H
