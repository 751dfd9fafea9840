/*
 * Renders gradients into RGBA images and supplies the textures made from them. The stops become a
 * ramp of 256 colours, which is either copied out as a row or indexed by each texel's distance for
 * radial and focal kinds. GradientImageCache keeps one image per gradient and extent in a
 * use-ordered list under a byte limit, while GradientAtlas packs several gradients onto shared
 * pages whose bytes it reserves from that same limit. Both hold a reference on their gradients,
 * and their Purge drops the ones nobody else holds. Images and textures they hand out carry no
 * reference for the caller.
 */
#include "render/GradientImage.h"

#include "kernel/Sort.h"
#include "render/ImageFormat.h"
#include "render/TextureBase.h"

#include <cmath>
#include <cstring>

namespace Ambrel {
namespace Render {

namespace {

// The sRGB decoding curve for a channel in 0..1: a straight piece near black and a power curve
// above it. LinearToSrgb is its inverse.
float SrgbToLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

float LinearToSrgb(float c) {
  if (c <= 0.0031308f) return c * 12.92f;
  return 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// Rounds to nearest and clamps before the cast, since converting an out-of-range float to UInt8 is
// undefined. For example 0.5 gives 127.5 + 0.5 = 128.
UInt8 ToByte(float v) {
  const float scaled = v * 255.0f + 0.5f;
  return scaled <= 0.0f ? 0 : (scaled >= 255.0f ? 255 : UInt8(scaled));
}

// The blend of a and b at t in linear RGB; alpha blends as it is.
Color LerpLinear(const Color& a, const Color& b, float t) {
  const UInt8 ca[3] = {a.GetRed(), a.GetGreen(), a.GetBlue()};
  const UInt8 cb[3] = {b.GetRed(), b.GetGreen(), b.GetBlue()};
  UInt8 out[3];
  for (int i = 0; i < 3; ++i) {
    const float la = SrgbToLinear(ca[i] / 255.0f), lb = SrgbToLinear(cb[i] / 255.0f);
    out[i] = ToByte(LinearToSrgb(la + t * (lb - la)));
  }
  // The 0.5 rounds to nearest. With t in 0..1 the sum stays between 0.5 and 255.5, so the cast
  // needs no clamp.
  const float alpha = a.GetAlpha() + t * (float(b.GetAlpha()) - float(a.GetAlpha())) + 0.5f;
  return Color(out[0], out[1], out[2], UInt8(alpha));
}

// Writes the bytes in R, G, B, A order whatever the machine's byte order: 0x80FF4020 is stored as
// FF 40 20 80.
void StorePixel(UInt8* p, UInt32 argb) {
  p[0] = UInt8(argb >> 16);
  p[1] = UInt8(argb >> 8);
  p[2] = UInt8(argb);
  p[3] = UInt8(argb >> 24);
}

}  // namespace

// Chooses the image's size and mapping from kind and spread alone, so the caches can compute their
// key without rendering. The stops play no part.
GradientImageInfo GetGradientImageInfo(const GradientData& gradient, float reach) {
  GradientImageInfo info;
  if (gradient.GetKind() == GradientData::kLinear) {
    const UInt8 spread = gradient.GetSpreadMode();
    info.Size = SizeU(spread == GradientData::kSpreadReflect ? 2 * kGradientRampWidth : kGradientRampWidth, 1);
    info.Clamp = spread != GradientData::kSpreadReflect && spread != GradientData::kSpreadRepeat;
    // A reflected ramp is two ramps wide, so coordinate 1 has to land in the middle; the mirrored
    // half then covers 1 to 2.
    info.UScale = spread == GradientData::kSpreadReflect ? 0.5f : 1.0f;
  } else if (gradient.GetSpreadMode() == GradientData::kSpreadReflect ||
             gradient.GetSpreadMode() == GradientData::kSpreadRepeat) {
    // The extent doubles until it covers reach or meets its maximum. Rounding reach up this way
    // lets nearby reaches share one cached image: 3 and 3.5 times the starting extent both give 4
    // times. A NaN reach fails the comparison and keeps the start.
    float extent = kGradientRepeatExtent;
    while (extent < kGradientMaxExtent && extent < reach) extent *= 2.0f;
    UInt32 side = kGradientRepeatImageSize;
    // The side doubles along with the extent, which keeps the texels per gradient unit constant
    // until the size limit stops it.
    for (float e = kGradientRepeatExtent; e < extent && side < kGradientMaxImageSize; e *= 2.0f) side *= 2;
    info.Size = SizeU(side, side);
    info.Extent = extent;
  } else {
    info.Size = SizeU(kGradientImageSize, kGradientImageSize);
  }
  return info;
}

// Appends the step from the gradient's unit square to the image's texture coordinates. With Extent
// 4, u = 1 becomes (1 - 0.5) / 4 + 0.5 = 0.625.
void GradientImageInfo::AppendTo(Matrix2D* m) const {
  if (Extent != 1.0f) {
    // About the centre (0.5, 0.5): the unit square shrinks to 1 / Extent.
    const float k = 1.0f / Extent;
    m->AppendTranslation(-0.5f, -0.5f);
    m->AppendScaling(k, k);
    m->AppendTranslation(0.5f, 0.5f);
  }
  m->AppendScaling(UScale, 1.0f);
}

// Expands the stops to one colour per ratio value. The stops must be in ascending ratio order,
// because next only moves forward. Indices before the first stop take its colour, and those past
// the last stop take the last colour. Where stops share a ratio, the last of them wins at that
// index.
void BuildGradientRamp(const GradientData& gradient, UInt32 rampOut[256]) {
  const UInt16 count = gradient.GetRecordCount();
  const GradientRecord* stops = gradient.GetRecords();
  if (!count) {
    // Without stops GetRecords is null, so the ramp becomes transparent black before any stop is
    // read.
    for (int i = 0; i < 256; ++i) rampOut[i] = 0;
    return;
  }
  const bool linear = gradient.IsLinearRGB();
  UInt16 next = 0;  // the first stop whose ratio is above i
  for (int i = 0; i < 256; ++i) {
    while (next < count && stops[next].Ratio <= i) ++next;
    if (next == 0) {
      rampOut[i] = stops[0].ColorValue.Raw;
    } else if (next == count || stops[next - 1].Ratio == i) {
      rampOut[i] = stops[next - 1].ColorValue.Raw;
    } else {
      const GradientRecord& a = stops[next - 1];
      const GradientRecord& b = stops[next];
      // Here a.Ratio < i < b.Ratio, so the divisor is positive and t lies strictly between 0 and
      // 1. Stops at 0 and 100 give t = 0.25 at i = 25.
      const float t = float(i - a.Ratio) / float(b.Ratio - a.Ratio);
      rampOut[i] = (linear ? LerpLinear(a.ColorValue, b.ColorValue, t) : Color::Lerp(a.ColorValue, b.ColorValue, t)).Raw;
    }
  }
}

// Folds a gradient parameter into 0..1 by the spread mode; any mode but repeat and reflect clamps.
// Repeat takes 2.25 to 0.25 and -0.25 to 0.75.
float ApplyGradientSpread(float t, UInt8 spreadMode) {
  // Only NaN differs from itself. It is caught here because it would pass through the final clamp
  // and reach the ramp index.
  if (!(t == t)) return 0.0f;
  if (spreadMode == GradientData::kSpreadRepeat) {
    t -= std::floor(t);
  } else if (spreadMode == GradientData::kSpreadReflect) {
    t = std::fabs(t);
    // Reflection has period 2: 3.25 is reduced to 1.25, which the next line mirrors to 0.75.
    t -= 2.0f * std::floor(t * 0.5f);
    if (t > 1.0f) t = 2.0f - t;
  }
  return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

// Answers 0 at the focal point and 1 on the unit circle. With focal 0.5 and P = (1, 0), dd and fd
// are both 0.25, the root is 0.5, and 0.25 / (-0.25 + 0.5) = 1. With focal 0 the formula reduces
// to the plain distance from the centre.
float FocalGradientT(float x, float y, float focal) {
  if (!(focal == focal)) focal = 0.0f;
  focal = focal < -kGradientMaxFocal ? -kGradientMaxFocal : (focal > kGradientMaxFocal ? kGradientMaxFocal : focal);
  // The rim point Q on the ray from F = (focal, 0) through P solves
  // |F + s (P - F)| = 1 for s > 0; t = 1 / s.
  const float dx = x - focal, dy = y;
  const float dd = dx * dx + dy * dy;
  // At the focal point itself there is no ray direction, and the formula would divide zero by
  // zero.
  if (dd == 0.0f) return 0.0f;
  const float fd = focal * dx;
  return dd / (-fd + std::sqrt(fd * fd + dd * (1.0f - focal * focal)));
}

// Renders the gradient into a new image whose reference passes to the caller, or answers null when
// creation or plane access fails.
RawImage* CreateGradientImage(const GradientData& gradient, Heap* heap, float reach) {
  const GradientImageInfo info = GetGradientImageInfo(gradient, reach);
  RawImage* image = RawImage::Create(ImageFormat::R8G8B8A8, 1, info.Size, 0, heap);
  if (!image) return nullptr;
  UInt32 ramp[256];
  BuildGradientRamp(gradient, ramp);
  ImagePlane plane;
  if (!image->GetImageData().GetPlane(0, &plane)) {
    image->Release();
    return nullptr;
  }
  if (gradient.GetKind() == GradientData::kLinear) {
    UInt8* row = plane.GetRow(0);
    for (UInt32 x = 0; x < info.Size.Width; ++x) {
      // The second half runs backwards: x = kGradientRampWidth reads the last ramp entry again and
      // the final texel reads entry 0, so the tiles join without a jump.
      const UInt32 i = x < kGradientRampWidth ? x : 2 * kGradientRampWidth - 1 - x;
      StorePixel(row + 4 * x, ramp[i]);
    }
    return image;
  }
  const bool focal = gradient.GetKind() == GradientData::kFocal;
  // The image spans -Extent to Extent, sampled at texel centres. With Extent 1 and a width of 4
  // the step is 0.5 and the samples fall at -0.75, -0.25, 0.25 and 0.75.
  const float step = 2.0f * info.Extent / float(info.Size.Width);
  for (UInt32 y = 0; y < info.Size.Height; ++y) {
    UInt8* row = plane.GetRow(y);
    const float py = -info.Extent + (float(y) + 0.5f) * step;
    for (UInt32 x = 0; x < info.Size.Width; ++x) {
      const float px = -info.Extent + (float(x) + 0.5f) * step;
      const float t = focal ? FocalGradientT(px, py, gradient.GetFocalPoint()) : std::sqrt(px * px + py * py);
      const float spread = ApplyGradientSpread(t, gradient.GetSpreadMode());
      StorePixel(row + 4 * x, ramp[UInt32(spread * 255.0f + 0.5f)]);
    }
  }
  return image;
}

// GradientImageCache

namespace {
// Has to agree with the size GetImage adds to mBytes, since Remove and MakeRoom subtract this one.
UPInt ImageBytes(const RawImage* image) {
  const SizeU size = image->GetSize();
  return UPInt(size.Width) * size.Height * 4;
}
}  // namespace

// Finds or renders the image for this gradient and extent and makes it the newest entry. The
// pointer stays usable until the next Purge or Clear, because eviction only moves images to
// mRetired. Null means there was no room or an allocation failed.
RawImage* GradientImageCache::GetImage(const GradientData& gradient, float reach) {
  const GradientImageInfo info = GetGradientImageInfo(gradient, reach);
  const Key lookup = {&gradient, info.Extent};
  if (Entry** found = mEntries.Get(lookup)) {
    Entry* e = *found;
    if (e != mpNewest) {
      // The sweep steps to the neighbour before the entry moves; otherwise it would follow it to
      // the newest end and pass over the entries between.
      if (mpSweep == e) mpSweep = e->pNewer;
      Unlink(e);
      Link(e);
    }
    return e->pImage;
  }
  ++mMisses;
  const UPInt bytes = UPInt(info.Size.Width) * info.Size.Height * 4;
  if (mBytes + bytes > kGradientCacheBytes && !MakeRoom(bytes)) return nullptr;
  Entry* e = HeapNew<Entry>(mpHeap ? mpHeap : Memory::GetGlobalHeap());
  if (!e) return nullptr;
  e->pImage = CreateGradientImage(gradient, mpHeap, reach);
  GradientData* held = const_cast<GradientData*>(&gradient);
  if (!e->pImage || !mEntries.Add(lookup, e)) {
    if (e->pImage) e->pImage->Release();
    delete e;
    return nullptr;
  }
  // The count is taken only once the entry is in the table, so the failure path above has no
  // gradient to release. It keeps the key's gradient pointer valid for as long as the entry
  // exists.
  held->AddRef();
  e->pGradient = held;
  e->Extent = info.Extent;
  Link(e);
  mBytes += bytes;
  CheckInvariants();
  return e->pImage;
}

// Appends e at the newest end. The conditional picks which pointer must lead to e: the former
// newest entry's link, or mpOldest when the list is empty.
void GradientImageCache::Link(Entry* e) {
  e->pOlder = mpNewest;
  e->pNewer = nullptr;
  (mpNewest ? mpNewest->pNewer : mpOldest) = e;
  mpNewest = e;
}

// Closes the gap e leaves; at either end the list head or tail is updated instead of a neighbour.
// e must be linked.
void GradientImageCache::Unlink(Entry* e) {
  (e->pOlder ? e->pOlder->pNewer : mpOldest) = e->pNewer;
  (e->pNewer ? e->pNewer->pOlder : mpNewest) = e->pOlder;
  e->pOlder = e->pNewer = nullptr;
}

// Takes the entry out of the list, the byte count and the table, and deletes it, but leaves the
// image's reference to the caller, who must have saved the pointer. The sweep moves first because
// Unlink clears pNewer, and the gradient is released last because the key still points to it.
void GradientImageCache::Remove(Entry* e) {
  if (mpSweep == e) mpSweep = e->pNewer;
  Unlink(e);
  mBytes -= ImageBytes(e->pImage);
  const Key key = {e->pGradient, e->Extent};
  mEntries.Remove(key);
  e->pGradient->Release();
  delete e;
}

// Answers whether bytes more fit under the limit after evicting, which can still be false when
// reserved bytes fill it. With a limit of 100, 90 used and 20 wanted, the target is 75, so entries
// go until at most 55 remain. Retired images no longer count towards mBytes.
bool GradientImageCache::MakeRoom(UPInt bytes) {
  // The oldest go first, down to three quarters of the limit, so that a
  // cache that stays full evicts in batches. Nothing is released here: an
  // image handed out this frame may be among them.
  const UPInt target = kGradientCacheBytes / 4 * 3;
  if (!mpOldest) return mBytes + bytes <= kGradientCacheBytes;
  UPInt count = 0, left = mBytes;
  for (Entry* e = mpOldest; e && left + bytes > target; e = e->pNewer, ++count) left -= ImageBytes(e->pImage);
  // The space is reserved for the whole batch before any entry is touched, so a failed allocation
  // leaves the cache as it was.
  if (!mRetired.Reserve(mRetired.GetSize() + count)) return false;
  for (; count > 0; --count) {
    Entry* e = mpOldest;
    // Images handed out this frame, and the textures drawing records still
    // hold, stay alive until a Purge finds them unused.
    mRetired.PushBack(e->pImage);
    Remove(e);
  }
  CheckInvariants();
  return mBytes + bytes <= kGradientCacheBytes;
}

// Charges memory held outside the entry list, such as atlas pages, against the cache's limit,
// evicting images if needed. mReserved records that share, and each successful call needs a
// matching ReleaseBytes.
bool GradientImageCache::ReserveBytes(UPInt bytes) {
  if (mBytes + bytes > kGradientCacheBytes && !MakeRoom(bytes)) return false;
  mBytes += bytes;
  mReserved += bytes;
  CheckInvariants();
  return true;
}

void GradientImageCache::ReleaseBytes(UPInt bytes) {
  AMB_ASSERT(bytes <= mReserved);
  mBytes -= bytes;
  mReserved -= bytes;
  CheckInvariants();
}

void GradientImageCache::CheckInvariants() const {
#if defined(VYX_DEBUG_CHECKS)
  UPInt bytes = mReserved, count = 0;
  bool sweepListed = mpSweep == nullptr;
  for (const Entry* e = mpOldest; e; e = e->pNewer, ++count) {
    AMB_ASSERT(e->pNewer ? e->pNewer->pOlder == e : e == mpNewest);
    // Also catches a list that loops back on itself, which would otherwise keep this walk from
    // ending.
    AMB_ASSERT(count < mEntries.GetSize());
    bytes += ImageBytes(e->pImage);
    sweepListed = sweepListed || e == mpSweep;
  }
  AMB_ASSERT(count == mEntries.GetSize());
  AMB_ASSERT(sweepListed);
  AMB_ASSERT(bytes == mBytes);
  AMB_ASSERT(mBytes <= kGradientCacheBytes);
#endif
}

// Answers the image's texture for this manager, creating it on first use. The creation reference
// is given up once the image has been handed the texture, so the result is read back from the
// image and carries no reference.
TextureBase* GetImageTexture(ImageBase* image, TextureManagerBase* manager) {
  if (!image || !manager) return nullptr;
  if (TextureBase* texture = image->GetTexture(manager)) return texture;
  TextureBase* texture = manager->CreateTexture(image->GetFormat(), 1, image->GetSize(), 0, image, nullptr);
  if (!texture) return nullptr;
  image->SetTexture(texture);
  texture->Release();
  return image->GetTexture(manager);
}

TextureBase* GradientImageCache::GetTexture(const GradientData& gradient, TextureManagerBase* manager, float reach) {
  // Without a manager no image is made for nothing.
  return manager ? GetImageTexture(GetImage(gradient, reach), manager) : nullptr;
}

void GradientImageCache::Purge() {
  // The entries in turn from where the last Purge stopped, round the use
  // list: a bounded look each frame, more when the frame made many.
  UPInt look = kGradientPurgeStep + 2 * mMisses;
  if (look > mEntries.GetSize()) look = mEntries.GetSize();
  mMisses = 0;
  for (Entry* e = mpSweep; look > 0; --look) {
    // Past the newest entry the walk wraps to the oldest. The list cannot be empty here: look
    // starts no higher than the entry count, and each turn removes at most one entry.
    if (!e) e = mpOldest;
    Entry* next = e->pNewer;
    // A count of 1 is the cache's own reference, so no one else can ask for this gradient object
    // again.
    if (e->pGradient->GetRefCount() == 1) {
      RawImage* image = e->pImage;
      Remove(e);
      image->Release();
    }
    e = next;
    mpSweep = next;
  }
  // Walking backwards means the last element, moved into a freed slot, has already been examined.
  for (UPInt i = mRetired.GetSize(); i-- > 0;) {
    RawImage* image = mRetired[i];
    TextureBase* texture = image->GetCachedTexture();
    // A count above 1 means something besides the image still holds the texture, so the image
    // waits for a later Purge.
    if (texture && texture->GetRefCount() > 1) continue;
    image->Release();
    mRetired[i] = mRetired[mRetired.GetSize() - 1];
    mRetired.Resize(mRetired.GetSize() - 1);
  }
  CheckInvariants();
}

// Releases every image at once, including retired ones, so none handed out earlier may still be in
// use. Reserved bytes stay charged until their holder returns them.
void GradientImageCache::Clear() {
  while (mpOldest) {
    RawImage* image = mpOldest->pImage;
    Remove(mpOldest);
    image->Release();
  }
  mpSweep = nullptr;
  mMisses = 0;
  for (UPInt i = 0; i < mRetired.GetSize(); ++i) mRetired[i]->Release();
  mRetired.Clear();
  AMB_ASSERT(mBytes == mReserved);
}

// GradientAtlas

bool GradientAtlas::Fits(const GradientData& gradient, float lo, float hi) {
  const UInt8 spread = gradient.GetSpreadMode();
  if (spread == GradientData::kSpreadReflect || spread == GradientData::kSpreadRepeat) return false;
  if (gradient.GetKind() == GradientData::kLinear) return true;
  // Bilinear samples reach half a texel further.
  const float margin = (float(kGradientAtlasBorder) - 1.0f) / float(kGradientImageSize);
  return lo >= -margin && hi <= 1.0f + margin;
}

// Ramps take two rows each from the top down, while square cells fill shelves that stack from the
// bottom up; a page is full when the two meet. The x and y answered for a square are the image's
// corner inside its border. Room is only ever handed out here, so a page's space comes back only
// when the whole page is freed.
GradientAtlas::Page* GradientAtlas::Place(bool square, UInt32* x, UInt32* y) {
  for (UPInt i = 0; i < mPages.GetSize(); ++i) {
    Page* p = mPages[i];
    if (!square) {
      if (p->Top + 2 > p->ShelfY) continue;
      *x = 0;
      *y = p->Top;
      p->Top += 2;
      return p;
    }
    // ShelfY below the page size means a shelf is open, and this takes the next cell along it.
    if (p->ShelfY < kGradientAtlasSize && p->ShelfX + kGradientAtlasCell <= kGradientAtlasSize) {
      *x = p->ShelfX + kGradientAtlasBorder;
      *y = p->ShelfY + kGradientAtlasBorder;
      p->ShelfX += kGradientAtlasCell;
      return p;
    }
    if (p->ShelfY >= p->Top + kGradientAtlasCell) {
      p->ShelfY -= kGradientAtlasCell;
      // The new shelf starts one cell in, because this call takes its first cell.
      p->ShelfX = kGradientAtlasCell;
      *x = kGradientAtlasBorder;
      *y = p->ShelfY + kGradientAtlasBorder;
      return p;
    }
  }
  const UPInt bytes = UPInt(kGradientAtlasSize) * kGradientAtlasSize * 4;
  // The array slot is secured before the bytes are charged, so the PushBack below needs no failure
  // path. If the page cannot be made, the charge is returned.
  if (!mPages.Reserve(mPages.GetSize() + 1) || !mpCache->ReserveBytes(bytes)) return nullptr;
  Page* p = HeapNew<Page>(mpHeap);
  RawImage* image = p ? RawImage::Create(ImageFormat::R8G8B8A8, 1, SizeU(kGradientAtlasSize, kGradientAtlasSize), 0,
                                         mpHeap)
                      : nullptr;
  if (!image) {
    delete p;
    mpCache->ReleaseBytes(bytes);
    return nullptr;
  }
  p->pImage = image;
  mPages.PushBack(p);
  // The search runs again and now reaches the new page at the end.
  return Place(square, x, y);
}

// Paints the gradient into the place that Place chose: two identical rows for a ramp, or the image
// with its border for a square.
void GradientAtlas::Draw(const GradientData& gradient, Page* page, UInt32 x, UInt32 y, bool square) const {
  ImagePlane plane;
  if (!page->pImage->GetImageData().GetPlane(0, &plane)) return;
  UInt32 ramp[256];
  if (!square) {
    BuildGradientRamp(gradient, ramp);
    for (UInt32 r = 0; r < 2; ++r) {
      UInt8* row = plane.GetRow(y + r);
      // The rest of the row repeats the last colour, so sampling beyond the ramp's end still reads
      // it.
      for (UInt32 i = 0; i < kGradientAtlasSize; ++i) StorePixel(row + 4 * i, ramp[i < 256 ? i : 255]);
    }
    return;
  }
  // The image as one of its own has it, its edges repeated outward.
  RawImage* image = CreateGradientImage(gradient, mpHeap);
  ImagePlane source;
  if (!image || !image->GetImageData().GetPlane(0, &source)) {
    if (image) image->Release();
    return;
  }
  const UInt32 n = kGradientImageSize, b = kGradientAtlasBorder;
  for (UInt32 r = 0; r < n + 2 * b; ++r) {
    // Clamps the source row to the image. With b = 2 and n = 4, rows 0 to 7 read 0, 0, 0, 1, 2, 3,
    // 3, 3. The r < b test comes first because r - b is unsigned and would wrap.
    const UInt32 sy = r < b ? 0 : (r - b >= n ? n - 1 : r - b);
    const UInt8* from = source.GetRow(sy);
    UInt8* to = plane.GetRow(y - b + r) + 4 * (x - b);
    for (UInt32 i = 0; i < b; ++i) memcpy(to + 4 * i, from, 4);
    memcpy(to + 4 * b, from, 4 * n);
    for (UInt32 i = 0; i < b; ++i) memcpy(to + 4 * (b + n + i), from + 4 * (n - 1), 4);
  }
  image->Release();
}

// Answers the page holding the gradient, drawing it there on first use, and appends to m the step
// from the gradient's unit square to its place on the page. On null m is untouched.
RawImage* GradientAtlas::GetImage(const GradientData& gradient, float lo, float hi, Matrix2D* m) {
  if (!Fits(gradient, lo, hi)) return nullptr;
  const bool square = gradient.GetKind() != GradientData::kLinear;
  Entry* e = mEntries.Get(&gradient);
  if (!e) {
    UInt32 x = 0, y = 0;
    Page* page = Place(square, &x, &y);
    if (!page) return nullptr;
    GradientData* held = const_cast<GradientData*>(&gradient);
    // Space in mOrder is reserved before the table changes, so the two cannot end up with
    // different gradients.
    if (!mOrder.Reserve(mOrder.GetSize() + 1) || !mEntries.Add(&gradient, Entry{held, page, x, y})) return nullptr;
    mOrder.PushBack(held);
    ++mMisses;
    held->AddRef();
    ++page->Entries;
    Draw(gradient, page, x, y, square);
    e = mEntries.Get(&gradient);
    if (TextureBase* texture = page->pImage->GetCachedTexture()) {
      // Rows drawn before went up with the texture; these go now.
      const UInt32 b = square ? kGradientAtlasBorder : 0, rows = square ? kGradientAtlasCell : 2;
      ImagePlane plane;
      page->pImage->GetImageData().GetPlane(0, &plane);
      TextureUpdateRect rect;
      rect.SourcePlane = ImagePlane(kGradientAtlasSize, rows, plane.Pitch, plane.Pitch * rows, plane.GetRow(y - b));
      rect.DestRect = RectI(0, SInt32(y - b), SInt32(kGradientAtlasSize), SInt32(y - b + rows));
      texture->UpdateRects(&rect, 1, 0);
    }
    CheckInvariants();
  }
  // Page texels become texture coordinates: for a square, u = 0 maps to X / size and u = 1 to (X +
  // kGradientImageSize) / size. For a ramp the zero vertical scale discards v.
  const float k = 1.0f / float(kGradientAtlasSize);
  if (square) {
    m->AppendScaling(float(kGradientImageSize) * k, float(kGradientImageSize) * k);
    m->AppendTranslation(float(e->X) * k, float(e->Y) * k);
  } else {
    // Along the ramp's two rows, between them: both hold the same colours.
    m->AppendScaling(float(kGradientRampWidth) * k, 0.0f);
    m->AppendTranslation(float(e->X) * k, float(e->Y + 1) * k);
  }
  return e->pPage->pImage;
}

TextureBase* GradientAtlas::GetTexture(const GradientData& gradient, TextureManagerBase* manager, float lo, float hi,
                                       Matrix2D* m) {
  if (!manager) return nullptr;
  // The placement goes into a copy, because GetImage may succeed and the texture still fail; the
  // caller's matrix changes only with a texture to match.
  Matrix2D placed = *m;
  TextureBase* texture = GetImageTexture(GetImage(gradient, lo, hi, &placed), manager);
  if (texture) *m = placed;
  return texture;
}

// Deletes the page and returns its bytes to the cache, which must therefore still exist. Entries
// point at their page, so none that use it may remain.
void GradientAtlas::FreePage(UPInt index) {
  Page* p = mPages[index];
  p->pImage->Release();
  delete p;
  mPages.RemoveAt(index);
  mpCache->ReleaseBytes(UPInt(kGradientAtlasSize) * kGradientAtlasSize * 4);
}

void GradientAtlas::Purge() {
  UPInt look = kGradientPurgeStep + 2 * mMisses;
  if (look > mOrder.GetSize()) look = mOrder.GetSize();
  mMisses = 0;
  for (; look > 0; --look) {
    if (mSweep >= mOrder.GetSize()) mSweep = 0;
    GradientData* g = mOrder[mSweep];
    // Someone besides the atlas holds the gradient, so it stays and the sweep moves on. In the
    // other case mSweep stays put.
    if (g->GetRefCount() > 1) {
      ++mSweep;
      continue;
    }
    Entry* e = mEntries.Get(g);
    AMB_ASSERT(e && e->pGradient == g);
    --e->pPage->Entries;
    // The table entry goes before the gradient's release below, which may destroy the object the
    // key points to.
    mEntries.Remove(g);
    // The last one takes its place, to be looked at next.
    mOrder[mSweep] = mOrder[mOrder.GetSize() - 1];
    mOrder.Resize(mOrder.GetSize() - 1);
    g->Release();
  }
  for (UPInt i = mPages.GetSize(); i-- > 0;) {
    const Page* p = mPages[i];
    const TextureBase* texture = p->pImage->GetCachedTexture();
    // An empty page is kept while its texture is held elsewhere. Going from the end keeps the
    // indices still to be visited valid.
    if (p->Entries == 0 && !(texture && texture->GetRefCount() > 1)) FreePage(i);
  }
  CheckInvariants();
}

// Gradients are released through the table before it is emptied, and pages go last, whatever their
// entry counts or texture holders.
void GradientAtlas::Clear() {
  for (auto it = mEntries.begin(); !it.IsEnd(); ++it) it->Second.pGradient->Release();
  mEntries.Clear();
  mOrder.Clear();
  mSweep = mMisses = 0;
  while (!mPages.IsEmpty()) FreePage(mPages.GetSize() - 1);
}

void GradientAtlas::CheckInvariants() const {
#if defined(VYX_DEBUG_CHECKS)
  auto& entries = const_cast<GradientAtlas*>(this)->mEntries;
  AMB_ASSERT(mOrder.GetSize() == entries.GetSize());
  for (UPInt i = 0; i < mOrder.GetSize(); ++i) AMB_ASSERT(entries.Get(mOrder[i]));
  for (UPInt i = 0; i < mPages.GetSize(); ++i) {
    const Page* p = mPages[i];
    UInt32 n = 0;
    for (auto it = entries.begin(); !it.IsEnd(); ++it) {
      if (it->Second.pPage != p) continue;
      ++n;
      // Each entry must lie in the ramp rows above Top or in the shelves from ShelfY down, never
      // in the free band between.
      AMB_ASSERT(it->Second.Y < p->Top || it->Second.Y >= p->ShelfY);
    }
    AMB_ASSERT(n == p->Entries);
  }
#endif
}

}  // namespace Render
}  // namespace Ambrel
