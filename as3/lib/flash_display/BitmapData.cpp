// BitmapData - flash.display.BitmapData: the instance, its image and
// resource, construction, the size and pixel-access members, the bulk
// transfers, and the member table.
#include "as3/lib/flash_display/BitmapData.h"

#include <cmath>

#include "as3/lib/flash_display/BitmapDataMembers.h"
#include "as3/lib/flash_display/DisplayEnumerations.h"
#include "as3/lib/flash_geom/GeomSupport.h"
#include "as3/lib/flash_geom/PointClass.h"
#include "as3/lib/flash_geom/RectangleClass.h"
#include "as3/lib/toplevel/ByteArrayClass.h"
#include "as3/lib/toplevel/TopLevelLibrary.h"
#include "as3/lib/toplevel/VectorObject.h"
#include "as3/root/ScriptRoot.h"
#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "kernel/Heap.h"
#include "kernel/MessageLog.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/ImageResource.h"
#include "movie/load/MovieDef.h"
#include "render/ImageFormat.h"
#include "render/image/DrawableCommand.h"
#include "render/image/DrawableImage.h"
#include "render/image/DrawableImageContext.h"

namespace Ambrel {
namespace AS3 {

// BitmapData - pixel geometry

bool IsValidBitmapSize(UInt64 width, UInt64 height) {
  // The sides are tested before the product, so the multiplication runs only for sides within
  // kMaxBitmapSide. Taking 64-bit arguments keeps the product of two 32-bit sides from wrapping to
  // a small number that would pass.
  return width >= 1 && height >= 1 && width <= kMaxBitmapSide && height <= kMaxBitmapSide &&
         width * height <= kMaxBitmapPixels;
}

// Converts as a cast does, toward zero (2.9 gives 2, -0.5 gives 0), but covers the inputs for
// which the cast is undefined in C++: NaN gives 0 and numbers beyond the range of SInt32 stop at
// its ends, infinities included.
SInt32 ToPixelCoordinate(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 0x7FFFFFFF;
  if (v <= -2147483648.0) return SInt32(-0x7FFFFFFF - 1);
  return SInt32(v);
}

// The right and bottom edges are summed as doubles and only then truncated, so fractions add up: X
// 0.6 with Width 1.6 ends at 2.2 and covers the columns 0 and 1. Truncating X and Width apart
// would give one column. A Width of 0.5 at X 0 gives an empty rectangle.
Render::RectI ToPixelRect(const RectangleObject* r) {
  return Render::RectI(ToPixelCoordinate(r->X), ToPixelCoordinate(r->Y), ToPixelCoordinate(r->X + r->Width),
                       ToPixelCoordinate(r->Y + r->Height));
}

Render::PointI ToPixelPoint(const PointObject* p) {
  return Render::PointI(ToPixelCoordinate(p->X), ToPixelCoordinate(p->Y));
}

// Works in SInt64 because the image size is unsigned and the edges are signed; a direct comparison
// would turn a negative edge into a huge number. In an 8 by 8 image, the edges (-5, 2, 10, 20)
// become (0, 2, 8, 8). Without an overlap the result is a default rectangle, which counts as 0
// pixels.
Render::RectI ClipToImage(const Render::RectI& r, UInt32 width, UInt32 height) {
  const SInt64 x1 = r.x1 > 0 ? r.x1 : 0, y1 = r.y1 > 0 ? r.y1 : 0;
  const SInt64 x2 = SInt64(r.x2) < SInt64(width) ? r.x2 : SInt64(width);
  const SInt64 y2 = SInt64(r.y2) < SInt64(height) ? r.y2 : SInt64(height);
  if (x1 >= x2 || y1 >= y2) return Render::RectI();
  return Render::RectI(SInt32(x1), SInt32(y1), SInt32(x2), SInt32(y2));
}

// The edges are widened before the subtraction: from -2147483648 to 2147483647 the width is
// 4294967295, too large for SInt32. The product of two such sides still fits in UInt64.
UInt64 PixelCount(const Render::RectI& r) {
  if (r.IsEmpty()) return 0;
  return UInt64(SInt64(r.x2) - r.x1) * UInt64(SInt64(r.y2) - r.y1);
}

// BitmapData - instance

BitmapData::BitmapData(TypeTraits* traits) : PlainObject(traits) {}

BitmapData::~BitmapData() {
  mSourceMovieDef.Clear();
  mImage.Clear();
  mImageResource.Clear();
}

// Gives null for a value that is no BitmapData, so callers test the result instead of the value's
// type.
BitmapData* BitmapData::FromValue(const Value& v) { return NativeInstanceOf<BitmapData>(v, &kBitmapDataClassRecord); }

namespace {

// The movie of the VM's script root; null outside a movie.
Vyx::MovieImpl* MovieOf(VirtualMachine* vm) {
  // Each step can end in null, and DrawableContextOf passes that on, so code that needs a drawable
  // image must be ready to find no context.
  Vyx::ScriptRootBase* base = vm->GetMovieScriptRoot();
  ScriptRoot* root = base ? GetAS3ScriptRoot(base->GetMovie()) : nullptr;
  return root ? root->GetMovie() : nullptr;
}

Render::DrawableImageContext* DrawableContextOf(VirtualMachine* vm) {
  Vyx::MovieImpl* movie = MovieOf(vm);
  return movie ? movie->GetDrawableImageContext() : nullptr;
}

}  // namespace

// Runs in one of two ways: with a library image already attached by AttachLibraryImage, it makes a
// drawable copy of that image; without one, it makes a filled image of the given size. mImage is
// set only at the end, so after any early return without a library image the object has none, and
// its members report it as invalid through ThisLiveBitmap.
void BitmapData::InitInstance(UInt32 argc, Value* argv) {
  VirtualMachine* vm = GetVM();
  if (argc < 2) {
    vm->ThrowArgumentError(kError_ArgumentCount);
    return;
  }
  UInt32 width = 0, height = 0;
  if (!ReadUIntArg(argc, argv, 0, &width) || !ReadUIntArg(argc, argv, 1, &height)) return;
  mWidth = width;
  mHeight = height;
  ReadBooleanArg(argc, argv, 2, &mTransparent);
  // Opaque white is the fill unless a fourth argument is given. That one is read as a signed
  // number and cast, which keeps its bits: -16777216 becomes 0xFF000000.
  UInt32 fill = 0xFFFFFFFFu;
  if (argc >= 4) {
    SInt32 argb = 0;
    if (!ReadIntArg(argc, argv, 3, &argb)) return;
    fill = UInt32(argb);
  }
  // A bound library image gives the size; otherwise the size must make
  // an image this player can hold.
  Vyx::ImageResource* bound = mImageResource.Get();
  Render::ImageBase* library = bound ? bound->GetImage() : nullptr;
  // The size test is skipped for a library image because the arguments do not size the drawable in
  // that case.
  if (!library && !IsValidBitmapSize(width, height)) {
    vm->ThrowArgumentError(kError_InvalidBitmapData);
    return;
  }
  Render::DrawableImageContext* context = DrawableContextOf(vm);
  // Without a drawable context there is nothing to create the image with; construction ends
  // without an exception.
  if (!context) return;
  Ptr<Render::DrawableImage> made;
  if (library) {
    // The library image itself is left as it is and its copy becomes the target of drawing, so
    // other users of the same image do not see the changes. The flag is a fixed true here, whereas
    // Clone and GetDrawableImage pass mTransparent.
    made = Ptr<Render::DrawableImage>::Adopt(Render::DrawableImage::Create(true, library, context));
  } else {
    Render::RenderServices services;
    context->GetRenderServices(&services);
    // The texture manager's default format is preferred; R8G8B8A8 serves when the render services
    // offer no texture manager.
    const UInt32 format =
        services.pTextureManager ? services.pTextureManager->GetDefaultFormat() : UInt32(Render::ImageFormat::R8G8B8A8);
    made = Ptr<Render::DrawableImage>::Adopt(
        Render::DrawableImage::Create(format, Render::SizeU(width, height), mTransparent, &fill, context));
  }
  if (!made) {
    vm->ThrowOutOfMemory();
    return;
  }
  mImage = made.Get();
  // The bound resource shows the library image: Bitmaps must show the
  // drawable one that this object's commands change.
  if (library) mImageResource.Clear();
}

// A class of the movie's code is bound to the library image exported
// under its own name (not its bases').
void BitmapData::OnConstructed(bool hostFlag) {
  // Looks for a library image only for classes defined by script. On a hit the image is attached,
  // where InitInstance finds it as the bound resource; on a miss the object goes on without one
  // and needs a valid size from its arguments.
  PlainObject::OnConstructed(hostFlag);
  const TypeTraits* traits = GetTraits();
  const InstanceTraits* instance = AsInstanceTraits(traits);
  if (!instance || instance->AsObjectTraits()) return;  // a native class has no symbol
  Vyx::MovieImpl* movie = MovieOf(GetVM());
  Vyx::MovieDef* def = VirtualMachine::GetAbcMovieDefOf(traits);
  // The movie whose code defines the class comes first, because a loaded movie exports its symbols
  // under its own names. The running movie's definition is only the fallback.
  if (!def && movie) def = movie->GetMovieDef();
  if (!def || !movie) return;
  const ScriptString name = traits->GetQualifiedName(true);
  Vyx::ResourceBindData bound;
  // A missing export is logged as a warning and raises no exception, so a script class that merely
  // extends BitmapData still constructs.
  if (!movie->FindExportedResource(def, name.ToCStr(), &bound)) {
    if (movie->GetLog())
      LogMessageTo(movie->GetLog(), kMsg_Warning, "Attaching a bitmap with class '%s' failed", name.ToCStr());
    return;
  }
  // An export of another kind under the same name is passed over without a message.
  if (Vyx::IsImageResource(bound.pResource.Get()))
    AttachLibraryImage(static_cast<Vyx::ImageResource*>(bound.pResource.Get()), def);
}

// The resource is made on first demand and kept, so Bitmaps showing this object share one. With no
// image and no kept resource the answer is null. The caller gets no reference of its own.
Vyx::ImageResource* BitmapData::GetImageResource() {
  if (mImageResource || !mImage) return mImageResource.Get();
  // The resource is allocated in the heap that holds its image, or in the global heap when none is
  // found for it.
  Heap* heap = Heap::HeapOf(mImage.Get());
  mImageResource = Ptr<Vyx::ImageResource>::Adopt(new (heap ? heap : Memory::GetGlobalHeap())
                                                      Vyx::ImageResource(mImage.Get(), Vyx::kImageUse_Bitmap));
  return mImageResource.Get();
}

// Turns a library image into a drawable one on first demand, so a library image that is only shown
// is never copied. Later calls return the same image. The pointer stays owned by mImage: do not
// keep it past Dispose. Null means no image, no context, or a failed creation, and only the last
// raises an exception.
Render::DrawableImage* BitmapData::GetDrawableImage() {
  Render::ImageBase* image = mImage.Get();
  if (!image) return nullptr;
  // The type tag is what makes this static_cast valid.
  if (image->GetImageType() == Render::ImageType_Drawable) return static_cast<Render::DrawableImage*>(image);
  Render::DrawableImageContext* context = DrawableContextOf(GetVM());
  if (!context) return nullptr;
  Ptr<Render::DrawableImage> made =
      Ptr<Render::DrawableImage>::Adopt(Render::DrawableImage::Create(mTransparent, image, context));
  if (!made) {
    // Its texture would pass the memory ceiling.
    GetVM()->ThrowOutOfMemory();
    return nullptr;
  }
  // A resource over the replaced image would show it unchanged.
  if (mImageResource && mImageResource->GetImage() == image) mImageResource.Clear();
  // Assigned only after a successful creation, so a failure leaves the old image in place.
  mImage = made.Get();
  return made.Get();
}

// Resource and image are set as a pair, so that the resource shows exactly the image held. The
// movie definition is held along with them. A null resource clears both.
void BitmapData::AttachLibraryImage(Vyx::ImageResource* resource, Vyx::MovieDef* def) {
  mImageResource = resource;
  mImage = resource ? resource->GetImage() : nullptr;
  mSourceMovieDef = def;
}

// Leaves mImageResource alone, so a Bitmap keeps what it shows until it is redrawn;
// Bitmap::RecreateRenderNode then asks HasImage() and shows nothing. The zero size fields and the
// missing image are what later calls see. A second call changes nothing.
void BitmapData::Dispose() {
  mImage.Clear();
  mWidth = 0;
  mHeight = 0;
}

Render::SizeU BitmapData::GetImageSize() const { return mImage ? mImage->GetSize() : Render::SizeU(); }

// The copy gets the class of this object, and its state is set field by field instead of through
// InitInstance. Its image is a separate drawable, so drawing on one does not alter the other. Null
// is returned when there is no image or context, or when creation fails.
BitmapData* BitmapData::Clone() {
  InstanceTraits* traits = AsInstanceTraits(GetTraits());
  Render::DrawableImage* image = GetDrawableImage();
  Render::DrawableImageContext* context = DrawableContextOf(GetVM());
  if (!traits || !image || !context) return nullptr;
  CountedValue made;
  traits->MakeInstance(&made);
  BitmapData* copy = FromValue(made);
  if (!copy) return nullptr;
  copy->mWidth = mWidth;
  copy->mHeight = mHeight;
  copy->mTransparent = mTransparent;
  copy->mImage = Ptr<Render::ImageBase>::Adopt(Render::DrawableImage::Create(mTransparent, image, context));
  // On failure the half-made copy is released together with the local value that holds it.
  if (!copy->mImage) {
    GetVM()->ThrowOutOfMemory();
    return nullptr;
  }
  // The local value gives up its reference when the method returns; this extra one keeps the copy
  // alive and passes to the caller, which must adopt it as CloneMember does.
  copy->AddRef();
  return copy;
}

// BitmapData - shared member checks

BitmapData* ThisLiveBitmap(VirtualMachine* vm, const Value* thisValue, Render::DrawableImage** imageOut) {
  *imageOut = nullptr;
  // A this value of the wrong class ends here. Past this point, success means a drawable image, so
  // a member that starts with this check also converts a library image, even if it only reads.
  BitmapData* self = NativeThis<BitmapData>(vm, *thisValue, &kBitmapDataClassRecord);
  if (!self) return nullptr;
  *imageOut = self->GetDrawableImage();
  if (*imageOut) return self;
  // GetDrawableImage may already have raised out of memory; that exception is kept and not
  // replaced by the one for an invalid bitmap.
  if (!vm->IsExceptionPending()) vm->ThrowArgumentError(kError_InvalidBitmapData);
  return nullptr;
}

bool ReadObjectArg(VirtualMachine* vm, UInt32 argc, const Value* argv, UInt32 index, const NativeClassRecord* record,
                   ScriptObject** out) {
  return ReadGeomArg(vm, argc, argv, index, record, out);
}

// Reports the first null in the list and stops, so one call raises at most one exception. Objects
// of the wrong class must have been rejected earlier, while the arguments were read.
bool RequireObjects(VirtualMachine* vm, const void* const* objects, UInt32 count) {
  for (UInt32 i = 0; i < count; ++i) {
    if (objects[i]) continue;
    vm->ThrowTypeError(kError_NullParameter);
    return false;
  }
  return true;
}

// A null source and a disposed one both end in kError_InvalidBitmapData. A caller that wants the
// TypeError for null must call RequireObjects first.
Render::DrawableImage* SourceImageOf(VirtualMachine* vm, BitmapData* source) {
  Render::DrawableImage* image = source ? source->GetDrawableImage() : nullptr;
  if (!image && !vm->IsExceptionPending()) vm->ThrowArgumentError(kError_InvalidBitmapData);
  return image;
}

namespace {

// BitmapData - size members

void WidthGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  // The size is that of the image, and on a disposed object the read raises an exception instead
  // of giving 0.
  Render::DrawableImage* image = nullptr;
  if (ThisLiveBitmap(vm, thisValue, &image)) result->SetInt(SInt32(image->GetSize().Width));
}

void HeightGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  Render::DrawableImage* image = nullptr;
  if (ThisLiveBitmap(vm, thisValue, &image)) result->SetInt(SInt32(image->GetSize().Height));
}

void RectGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  Render::DrawableImage* image = nullptr;
  BitmapData* self = ThisLiveBitmap(vm, thisValue, &image);
  if (self) StoreRectangleResult(vm, result, 0, 0, self->GetWidthField(), self->GetHeightField());
}

void TransparentGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  Render::DrawableImage* image = nullptr;
  // Asks the image and not mTransparent, which holds the flag of the constructor.
  if (ThisLiveBitmap(vm, thisValue, &image)) result->SetBool(image->IsTransparent());
}

// BitmapData - single pixels

template <bool Alpha>
void GetPixelMember(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                    Value* argv) {
  Render::DrawableImage* image = nullptr;
  UInt32 x = 0, y = 0;
  if (!ThisLiveBitmap(vm, thisValue, &image) || !ReadUIntArg(argc, argv, 0, &x) || !ReadUIntArg(argc, argv, 1, &y))
    return;
  // The coordinates are read unsigned and handed on signed with the same bits, so 0xFFFFFFFF
  // reaches the image as -1.
  const UInt32 argb = Alpha ? image->GetPixel32(SInt32(x), SInt32(y)) : image->GetPixel(SInt32(x), SInt32(y));
  result->SetUInt(argb);
}

// The instances differ only in the image call they end in. The colour is read as a signed number,
// and the cast restores its bits, so -1 writes 0xFFFFFFFF.
template <bool Alpha>
void SetPixelMember(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  Render::DrawableImage* image = nullptr;
  UInt32 x = 0, y = 0;
  SInt32 color = 0;
  if (!ThisLiveBitmap(vm, thisValue, &image) || !ReadUIntArg(argc, argv, 0, &x) || !ReadUIntArg(argc, argv, 1, &y) ||
      !ReadIntArg(argc, argv, 2, &color))
    return;
  if (Alpha)
    image->SetPixel32(SInt32(x), SInt32(y), UInt32(color));
  else
    image->SetPixel(SInt32(x), SInt32(y), UInt32(color));
}

// BitmapData - bulk transfers

// Pixels into preallocated words (a vector's elements, counted off by
// the image's rectangle).
class WordSink : public Render::DrawablePixelSink {
 public:
  // count must not exceed the words allocated behind the pointer. The sink borrows that memory, so
  // the vector must not be resized while the sink is in use.
  WordSink(UInt32* words, UPInt count) : mpWords(words), mLeft(count) {}
  void Append(UInt32 argb) override {
    // Pixels past the count are dropped, which keeps a longer delivery from running over the end
    // of the vector.
    if (!mLeft) return;
    *mpWords++ = argb;
    --mLeft;
  }

 private:
  UInt32* mpWords;
  UPInt mLeft;
};

// Pixels as 4 bytes each in a ByteArray's byte order, from its position.
class ByteArraySink : public Render::DrawablePixelSink {
 public:
  // The byte order is read once, so one transfer uses a single order throughout.
  explicit ByteArraySink(ByteArrayObject* bytes) : mpBytes(bytes), mLittle(bytes->IsLittleEndian()) {}
  void Append(UInt32 argb) override {
    // Pixel 0x11223344 is written as 11 22 33 44 in big-endian order and as 44 33 22 11 in
    // little-endian order.
    const UInt8 big[4] = {UInt8(argb >> 24), UInt8(argb >> 16), UInt8(argb >> 8), UInt8(argb)};
    const UInt8 little[4] = {big[3], big[2], big[1], big[0]};
    if (mOk) mOk = mpBytes->Write(mLittle ? little : big, 4);
  }

 private:
  ByteArrayObject* mpBytes;
  bool mLittle;
  bool mOk = true;  // a failed write (out of memory) stops the rest
};

// count words handed out in order.
class WordSource : public Render::DrawablePixelSource {
 public:
  // The words are borrowed and Next() does not check the count, so a reader must take no more than
  // GetCount() pixels and the vector must keep its storage meanwhile.
  WordSource(const UInt32* words, UPInt count) : mpWords(words), mCount(count) {}
  UPInt GetCount() const override { return mCount; }
  UInt32 Next() override { return *mpWords++; }

 private:
  const UInt32* mpWords;
  UPInt mCount;
};

// count pixels of 4 bytes each in the given byte order.
class ByteSource : public Render::DrawablePixelSource {
 public:
  ByteSource(const UInt8* bytes, UPInt count, bool little) : mpBytes(bytes), mCount(count), mLittle(little) {}
  UPInt GetCount() const override { return mCount; }
  UInt32 Next() override {
    const UInt8* b = mpBytes;
    mpBytes += 4;
    // The inverse of ByteArraySink: the bytes 11 22 33 44 give 0x11223344 big-endian and
    // 0x44332211 little-endian. Joining single bytes lets the data start at any position, aligned
    // or not, and the casts before the shifts keep a high byte of 0x80 or more out of the sign bit
    // of an int.
    return mLittle ? UInt32(b[0]) | UInt32(b[1]) << 8 | UInt32(b[2]) << 16 | UInt32(b[3]) << 24
                   : UInt32(b[3]) | UInt32(b[2]) << 8 | UInt32(b[1]) << 16 | UInt32(b[0]) << 24;
  }

 private:
  const UInt8* mpBytes;
  UPInt mCount;
  bool mLittle;
};

// The clipped area of a read: empty when rect does not meet the image;
// false (result null) for a rectangle with an empty or negative side.
bool ReadableArea(const Render::RectI& rect, Render::DrawableImage* image, Render::RectI* out) {
  // Tests the rectangle before clipping, because afterwards an empty request and one that misses
  // the image look the same. A Width of 0.5 at X 0 truncates to no columns and gives false; a 4 by
  // 4 rectangle beyond the image gives true with an empty area.
  if (rect.IsEmpty()) return false;
  const Render::SizeU size = image->GetSize();
  *out = ClipToImage(rect, size.Width, size.Height);
  return true;
}

// getPixels(rect) and getVector(rect): the pixels of rect clipped to the
// image, row by row; a ByteArray holds each as 4 bytes in its byte order
// and ends with its position after them.
template <bool Vector>
void GetPixelsMember(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                     Value* argv) {
  Render::DrawableImage* image = nullptr;
  RectangleObject* rect = nullptr;
  if (!ThisLiveBitmap(vm, thisValue, &image) || !ReadObjectArg(vm, argc, argv, 0, &kRectangleClassRecord, &rect))
    return;
  const void* required[] = {rect};
  // A null rectangle has passed the read without an exception, so it is rejected here, before
  // ToPixelRect dereferences it.
  if (!RequireObjects(vm, required, 1)) return;
  Render::RectI area;
  if (!ReadableArea(ToPixelRect(rect), image, &area)) {
    result->SetNull();
    return;
  }
  // Inside an image, so at most kMaxBitmapPixels.
  const UInt64 count = PixelCount(area);
  AMB_ASSERT(count <= kMaxBitmapPixels);
  if (Vector) {
    ClassObject* cls = vm->GetVectorUIntClass();
    InstanceTraits* traits = cls ? cls->GetInstanceTraits() : nullptr;
    // The vector is made empty and put under the result holder before it grows, so it has an owner
    // on each return below.
    VectorObject* vector = traits ? MakeVectorObject(traits) : nullptr;
    if (!vector) return;
    ThunkResultHolder<VectorObject> holder(vm, result);
    holder.Adopt(vector);
    // With no pixels in the area the result is an empty vector, not null. The resize must come
    // before the sink takes the data pointer, since growing may move the storage.
    if (!count || !vector->GetStore().Resize(count)) return;
    WordSink sink(vector->GetStore().UIntData(), UPInt(count));
    image->GetPixels(&sink, area);
    return;
  }
  GcRef<ScriptObject> made;
  if (!vm->ConstructObjectByName(&made, "flash.utils.ByteArray", 0, nullptr) || !made) return;
  CountedValue held;
  held.AssignObject(made.Get());
  ByteArrayObject* bytes = ByteArrayObject::FromValue(held);
  ThunkResultHolder<ScriptObject> holder(vm, result);
  // The array becomes the result before it is filled, so a rectangle that misses the image still
  // returns an empty ByteArray.
  holder.Set(made.Get());
  if (!bytes || !count) return;
  ByteArraySink sink(bytes);
  image->GetPixels(&sink, area);
}

// The live image, a Rectangle and a ByteArray (rect, data) of a pixel
// copy; false with the exception set when one is wrong or null.
bool ReadRectAndBytes(VirtualMachine* vm, Value* thisValue, UInt32 argc, Value* argv, Render::DrawableImage** image,
                      RectangleObject** rect, ByteArrayObject** bytes) {
  if (!ThisLiveBitmap(vm, thisValue, image) || !ReadObjectArg(vm, argc, argv, 0, &kRectangleClassRecord, rect))
    return false;
  // Undefined and null are let through here and leave *bytes as the caller set it, which must be
  // null; RequireObjects then raises kError_NullParameter. Any other value that is no ByteArray
  // raises kError_CoercionFailed.
  if (argc > 1 && !argv[1].IsUndefined() && !IsNullArgument(argv[1])) {
    *bytes = ByteArrayObject::FromValue(argv[1]);
    if (!*bytes) {
      vm->ThrowTypeError(kError_CoercionFailed);
      return false;
    }
  }
  const void* required[] = {*rect, *bytes};
  return RequireObjects(vm, required, 2);
}

// copyPixelsToByteArray(rect, data): the pixels of rect clipped to the
// image, row by row, written into data from its position in its byte
// order; the position ends after them.
void CopyPixelsToByteArrayMember(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                                 Value* argv) {
  Render::DrawableImage* image = nullptr;
  RectangleObject* rect = nullptr;
  ByteArrayObject* bytes = nullptr;
  if (!ReadRectAndBytes(vm, thisValue, argc, argv, &image, &rect, &bytes)) return;
  Render::RectI area;
  // An empty rectangle and one outside the image both write nothing and leave the position alone,
  // with no exception.
  if (!ReadableArea(ToPixelRect(rect), image, &area) || !PixelCount(area)) return;
  ByteArraySink sink(bytes);
  image->GetPixels(&sink, area);
}

// A source that hands out the next pixels of another, up to a count.
class PartSource : public Render::DrawablePixelSource {
 public:
  // Keeps no position of its own: each Next() moves the source behind it. Two parts used one after
  // the other therefore continue through the same pixels, provided the first is read to its full
  // count.
  PartSource(Render::DrawablePixelSource* whole, UPInt count) : mpWhole(whole), mCount(count) {}
  UPInt GetCount() const override { return mCount; }
  UInt32 Next() override { return mpWhole->Next(); }

 private:
  Render::DrawablePixelSource* mpWhole;
  UPInt mCount;
};

// count pixels of source into area: full rows, then part of one.
void WriteAvailablePixels(Render::DrawableImage* image, const Render::RectI& area,
                          Render::DrawablePixelSource* source) {
  // The area must not be empty, because its width is the divisor below. Both callers return first
  // when there are no pixels to write.
  const UPInt width = UPInt(SInt64(area.x2) - area.x1);
  const UPInt count = source->GetCount();
  AMB_ASSERT(count <= PixelCount(area));
  // A rectangle cannot describe a partly filled last row, hence the split. With an area 4 wide and
  // 10 pixels, rows is 2 and rest is 2: one call writes 8 pixels, and another writes 2 at the left
  // of the third row.
  const UPInt rows = count / width, rest = count % width;
  // The full rows must go first, since the source hands out its pixels in order. With less than
  // one row of data this step is skipped.
  if (rows) {
    PartSource part(source, rows * width);
    image->SetPixels(Render::RectI(area.x1, area.y1, area.x2, area.y1 + SInt32(rows)), &part);
  }
  if (rest) {
    PartSource part(source, rest);
    const SInt32 y = area.y1 + SInt32(rows);
    image->SetPixels(Render::RectI(area.x1, y, area.x1 + SInt32(rest), y + 1), &part);
  }
}

// setPixels(rect, bytes): 4 bytes per pixel from the array's position, in
// its byte order, into rect clipped to the image, row by row; the
// position ends after the bytes used. An array with fewer pixels than the
// area (counted from its position) fills what it holds, then raises one
// EOFError.
void SetPixelsMember(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                     Value* argv) {
  Render::DrawableImage* image = nullptr;
  RectangleObject* rect = nullptr;
  ByteArrayObject* bytes = nullptr;
  if (!ReadRectAndBytes(vm, thisValue, argc, argv, &image, &rect, &bytes)) return;
  const Render::SizeU size = image->GetSize();
  // Clips without ReadableArea: for a write, an empty rectangle and a missed image are treated
  // alike, and both return without touching the array.
  const Render::RectI area = ClipToImage(ToPixelRect(rect), size.Width, size.Height);
  const UInt64 wanted = PixelCount(area);
  if (!wanted) return;
  const UInt32 position = bytes->GetPosition(), length = bytes->GetLength();
  // A position at or past the end counts as no pixels; without the test the unsigned subtraction
  // would wrap. Odd bytes at the end are ignored by the division, so 10 bytes from position 0 hold
  // 2 pixels.
  const UInt64 held = position < length ? (length - position) / 4 : 0;
  const UInt64 count = held < wanted ? held : wanted;
  if (count) {
    ByteSource source(bytes->GetBytes() + position, UPInt(count), bytes->IsLittleEndian());
    WriteAvailablePixels(image, area, &source);
    // The source reads the array's memory directly and does not move its position, so that is done
    // here. The sum cannot overflow, because count * 4 is at most the bytes left after position.
    bytes->SetPosition(position + UInt32(count) * 4);
  }
  // With 10 bytes for an area of 3 pixels, 2 are written, the position moves to 8, and this read
  // of 4 finds only 2 bytes left. The pixels already written stay.
  if (count < wanted) {
    UInt8 unused[4];
    bytes->Read(unused, 4);  // fewer than 4 bytes remain: EOFError
  }
}

// setVector(rect, vector): one element per pixel of rect clipped to the
// image, from element 0; a short vector fills what it holds.
void SetVectorMember(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                     Value* argv) {
  Render::DrawableImage* image = nullptr;
  RectangleObject* rect = nullptr;
  if (!ThisLiveBitmap(vm, thisValue, &image) || !ReadObjectArg(vm, argc, argv, 0, &kRectangleClassRecord, &rect))
    return;
  VectorObject* vector = nullptr;
  if (argc > 1 && !argv[1].IsUndefined() && !IsNullArgument(argv[1])) {
    vector = AsVectorObject(argv[1]);
    // The element kind must be checked because UIntData() is read as UInt32 words below; a vector
    // of another kind is a type error, not converted.
    if (!vector || vector->GetKind() != VectorKind::UInt) {
      vm->ThrowTypeError(kError_CoercionFailed);
      return;
    }
  }
  const void* required[] = {rect, vector};
  if (!RequireObjects(vm, required, 2)) return;
  const Render::SizeU size = image->GetSize();
  const Render::RectI area = ClipToImage(ToPixelRect(rect), size.Width, size.Height);
  const UInt64 wanted = PixelCount(area);
  const UInt64 held = vector->GetLength();
  const UInt64 count = held < wanted ? held : wanted;
  // Covers both an empty area and an empty vector. A vector that is too short raises no exception,
  // unlike the short array in setPixels.
  if (!count) return;
  WordSource source(vector->GetStore().UIntData(), UPInt(count));
  WriteAvailablePixels(image, area, &source);
}

// BitmapData - whole-image members

void CloneMember(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  Render::DrawableImage* image = nullptr;
  BitmapData* self = ThisLiveBitmap(vm, thisValue, &image);
  if (!self) return;
  ThunkResultHolder<BitmapData> holder(vm, result);
  // Clone returns a counted reference, so the holder adopts it; adding another would leak the
  // copy.
  holder.Adopt(self->Clone());
}

// Uses NativeThis and not ThisLiveBitmap, so disposing twice raises no exception and a library
// image is not copied just to be dropped.
void DisposeMember(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value*) {
  if (BitmapData* self = NativeThis<BitmapData>(vm, *thisValue, &kBitmapDataClassRecord)) self->Dispose();
}

// The two records only carry a name for LogNotImplemented. They have no stub and are separate from
// the rows for lock and unlock in kBitmapDataMethods.
const NativeMethodRecord kLockRecord = {nullptr, nullptr, "lock", nullptr, 0};
const NativeMethodRecord kUnlockRecord = {nullptr, nullptr, "unlock", nullptr, 0};

void LockMember(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32, Value*) {
  if (NativeThis<BitmapData>(vm, *thisValue, &kBitmapDataClassRecord))
    LogNotImplemented(vm, "", "BitmapData", &kLockRecord);
}

void UnlockMember(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  RectangleObject* rect = nullptr;
  // The optional rectangle is read only so that a wrong argument is rejected; its value has no
  // effect.
  if (NativeThis<BitmapData>(vm, *thisValue, &kBitmapDataClassRecord) &&
      ReadObjectArg(vm, argc, argv, 0, &kRectangleClassRecord, &rect))
    LogNotImplemented(vm, "", "BitmapData", &kUnlockRecord);
}

// BitmapData - records

StaticTraits* BuildBitmapDataClass(VirtualMachine* vm) {
  return BuildClass<StaticTraits, NativeObjectTraits<BitmapData>>(vm, &kBitmapDataClassRecord, kTypeCode_None);
}

constexpr UInt32 kPublic = 0;
// Packs an accepted range of argument counts, so Method(3, 6) takes three required and up to three
// optional ones. The stubs must supply the defaults of those left out.
constexpr UInt32 Method(UInt32 minArgs, UInt32 maxArgs) {
  return PackMethod(kPublic, kMember_Method, minArgs, maxArgs);
}
constexpr UInt32 kGetter = PackMethod(kPublic, kMember_Getter, 0, 0);
// Accepts any number of arguments from 0 up, so a stub with this signature has to check its own
// count.
constexpr UInt32 kOpenList = Method(0, kMethod_AnyCount);

// The result type of histogram: Vector.<Vector.<Number>>.
const NativeTypeRecord kUIntVectorResult = {
    NativeTypeRecord::kFlag_Always | NativeTypeRecord::kFlag_Dynamic | NativeTypeRecord::kFlag_Final, "Vector$uint",
    "__AS3__.vec", &kObjectType, kNoInterfaces};

// The stubs whose names start with Bitmap come from outside this file; the others are defined
// above. An accessor has one row per direction, and the four properties here have a getter only,
// so scripts cannot assign them. The size 36 is repeated in kBitmapDataClassRecord: a row added to
// one without the other would be ignored or read past the end.
const NativeMethodRecord kBitmapDataMethods[36] = {
    {WidthGet, &kIntType, "width", nullptr, kGetter},
    {HeightGet, &kIntType, "height", nullptr, kGetter},
    {RectGet, &kRectangleType, "rect", nullptr, kGetter},
    {TransparentGet, &kBooleanType, "transparent", nullptr, kGetter},
    {GetPixelMember<true>, &kUIntType, "getPixel32", nullptr, Method(2, 2)},
    {GetPixelMember<false>, &kUIntType, "getPixel", nullptr, Method(2, 2)},
    {SetPixelMember<true>, nullptr, "setPixel32", nullptr, Method(3, 3)},
    {SetPixelMember<false>, nullptr, "setPixel", nullptr, Method(3, 3)},
    {GetPixelsMember<false>, nullptr, "getPixels", nullptr, Method(1, 1)},
    {SetPixelsMember, nullptr, "setPixels", nullptr, Method(2, 2)},
    {GetPixelsMember<true>, &kUIntVectorResult, "getVector", nullptr, Method(1, 1)},
    {CopyPixelsToByteArrayMember, nullptr, "copyPixelsToByteArray", nullptr, Method(2, 2)},
    {SetVectorMember, nullptr, "setVector", nullptr, Method(2, 2)},
    {CloneMember, &kBitmapDataType, "clone", nullptr, Method(0, 0)},
    {DisposeMember, nullptr, "dispose", nullptr, Method(0, 0)},
    {LockMember, nullptr, "lock", nullptr, Method(0, 0)},
    {UnlockMember, nullptr, "unlock", nullptr, Method(0, 1)},
    {BitmapFillRect, nullptr, "fillRect", nullptr, Method(2, 2)},
    {BitmapFloodFill, nullptr, "floodFill", nullptr, Method(3, 3)},
    {BitmapScroll, nullptr, "scroll", nullptr, Method(2, 2)},
    {BitmapCopyPixels, nullptr, "copyPixels", nullptr, Method(3, 6)},
    {BitmapCopyChannel, nullptr, "copyChannel", nullptr, Method(5, 5)},
    {BitmapMerge, nullptr, "merge", nullptr, kOpenList},
    {BitmapThreshold, nullptr, "threshold", nullptr, kOpenList},
    {BitmapPaletteMap, nullptr, "paletteMap", nullptr, kOpenList},
    {BitmapNoise, nullptr, "noise", nullptr, Method(1, 5)},
    {BitmapPerlinNoise, nullptr, "perlinNoise", nullptr, kOpenList},
    {BitmapPixelDissolve, &kIntType, "pixelDissolve", nullptr, Method(3, 6)},
    {BitmapColorTransform, nullptr, "colorTransform", nullptr, Method(2, 2)},
    {BitmapCompare, nullptr, "compare", nullptr, Method(1, 1)},
    {BitmapDraw, nullptr, "draw", nullptr, Method(1, 6)},
    {BitmapApplyFilter, nullptr, "applyFilter", nullptr, Method(4, 4)},
    {BitmapGenerateFilterRect, &kRectangleType, "generateFilterRect", nullptr, Method(2, 2)},
    {BitmapHitTest, &kBooleanType, "hitTest", nullptr, Method(3, 5)},
    {BitmapHistogram, nullptr, "histogram", nullptr, Method(0, 1)},
    {BitmapGetColorBoundsRect, &kRectangleType, "getColorBoundsRect", nullptr, Method(2, 3)},
};

// The list carries no count; the closing nullptr marks its end and must stay last.
const NativeTypeRecord* const kBitmapDataInterfaces[] = {&kIBitmapDrawableType, nullptr};

}  // namespace

// Defined outside the unnamed namespace because other code refers to it; Bitmap.cpp uses it as the
// type of bitmapData.
const NativeTypeRecord kBitmapDataType = {NativeTypeRecord::kFlag_Always, "BitmapData", "flash.display", &kObjectType,
                                          kBitmapDataInterfaces};

// The third count, 36, goes with the third pointer, kBitmapDataMethods; the other counts are 0 and
// their pointers null. FromValue and NativeThis recognise a BitmapData by the address of this
// record, so there must be just one.
const NativeClassRecord kBitmapDataClassRecord = {&kBitmapDataType, BuildBitmapDataClass, 0,      0, 36, 0, nullptr,
                                                  nullptr,          kBitmapDataMethods,   nullptr};

}  // namespace AS3
}  // namespace Ambrel
