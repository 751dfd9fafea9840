// BitmapDataDrawing - the image-processing members of
// flash.display.BitmapData: fills, copies, merges, noise, thresholds,
// colour transforms, drawing, filters, comparison, hit tests and
// statistics. Each converts and checks its arguments and hands one
// operation to the receiver's drawable image.
#include <cmath>
#include <cstring>

#include "as3/lib/flash_display/Bitmap.h"
#include "as3/lib/flash_display/BitmapDataMembers.h"
#include "as3/lib/flash_display/DisplayEnumerations.h"
#include "as3/lib/flash_display/DisplayObjectClass.h"
#include "as3/lib/flash_filters/FilterClasses.h"
#include "as3/lib/flash_geom/ColorTransformClass.h"
#include "as3/lib/flash_geom/GeomSupport.h"
#include "as3/lib/flash_geom/MatrixClass.h"
#include "as3/lib/flash_geom/PointClass.h"
#include "as3/lib/flash_geom/RectangleClass.h"
#include "as3/lib/toplevel/ArrayObject.h"
#include "as3/lib/toplevel/VectorObject.h"
#include "kernel/Heap.h"
#include "movie/display/DisplayObject.h"
#include "movie/display/MovieImpl.h"
#include "movie/load/ImageResource.h"
#include "render/Filters.h"
#include "render/ShapeData.h"
#include "render/ShapeDataWriter.h"
#include "render/image/DrawableImage.h"
#include "render/tess/ShapeMeshProvider.h"

namespace Ambrel {
namespace AS3 {

namespace {

// The most octaves a Perlin noise adds up, and the most offsets it reads.
constexpr SInt32 kMaxOctaves = 32;
// Also sizes the stack buffer in BitmapPerlinNoise: 128 points take 256 floats. Array elements
// from index 128 on are not read.
constexpr UInt32 kMaxOctaveOffsets = 128;

// The source, rectangle and point that most two-image members take first: each
// of its class or missing (TypeError kError_CoercionFailed otherwise), then
// each present (TypeError kError_NullParameter, in this order).
struct SourceArgs {
  // Plain pointers that nothing here releases; they are meant for use within the one native call
  // that filled them.
  BitmapData* Source = nullptr;
  RectangleObject* Rect = nullptr;
  PointObject* Point = nullptr;
  // Stays null until Read has passed its class and null checks, so it is usable only after Read
  // returned true.
  Render::DrawableImage* SourceImage = nullptr;

  // On false the caller must return without touching its image. PixelRect and PixelPoint hand Rect
  // and Point on unchecked, so they too may be called only after a true result.
  bool Read(VirtualMachine* vm, UInt32 argc, const Value* argv) {
    // The class checks for all three run before the null check. A null source together with a
    // rectangle of the wrong class therefore gives the coercion error, not the null error.
    if (!ReadObjectArg(vm, argc, argv, 0, &kBitmapDataClassRecord, &Source) ||
        !ReadObjectArg(vm, argc, argv, 1, &kRectangleClassRecord, &Rect) ||
        !ReadObjectArg(vm, argc, argv, 2, &kPointClassRecord, &Point))
      return false;
    const void* required[] = {Source, Rect, Point};
    if (!RequireObjects(vm, required, 3)) return false;
    // Looked up last, so that wrong classes and nulls are dealt with before the state of the
    // source bitmap matters.
    SourceImage = SourceImageOf(vm, Source);
    return SourceImage != nullptr;
  }
  Render::RectI PixelRect() const { return ToPixelRect(Rect); }
  Render::PointI PixelPoint() const { return ToPixelPoint(Point); }
};

// ToInt32 of argument index, or fallback when it is missing.
bool ReadIntOr(UInt32 argc, const Value* argv, UInt32 index, SInt32 fallback, SInt32* out) {
  *out = fallback;
  // The fallback is stored first because a missing argument is expected to leave *out alone. The
  // members with default arguments rely on the same behaviour when they preset their locals.
  return ReadIntArg(argc, argv, index, out);
}

}  // namespace

// BitmapDataDrawing - fills

void BitmapFillRect(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  Render::DrawableImage* image = nullptr;
  RectangleObject* rect = nullptr;
  SInt32 color = 0;
  // The receiver is checked first, so a failure there ends the call before an argument is
  // converted. The colour is converted before the null test on the rectangle below.
  if (!ThisLiveBitmap(vm, thisValue, &image) || !ReadObjectArg(vm, argc, argv, 0, &kRectangleClassRecord, &rect) ||
      !ReadIntArg(argc, argv, 1, &color))
    return;
  const void* required[] = {rect};
  // Colours are read as signed and cast back, which keeps the bits: 0xFF00FF00 arrives as
  // -16711936 and goes on as 0xFF00FF00 again.
  if (RequireObjects(vm, required, 1)) image->FillRect(ToPixelRect(rect), UInt32(color));
}

void BitmapFloodFill(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                     Value* argv) {
  Render::DrawableImage* image = nullptr;
  UInt32 x = 0, y = 0;
  SInt32 color = 0;
  // The coordinates are read unsigned and cast to signed, so -1 passes through as 0xFFFFFFFF and
  // reaches the image as -1. They are not compared with the image size here.
  if (ThisLiveBitmap(vm, thisValue, &image) && ReadUIntArg(argc, argv, 0, &x) && ReadUIntArg(argc, argv, 1, &y) &&
      ReadIntArg(argc, argv, 2, &color))
    image->FloodFill(SInt32(x), SInt32(y), UInt32(color));
}

void BitmapScroll(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  Render::DrawableImage* image = nullptr;
  UInt32 x = 0, y = 0;
  // Negative distances survive the unsigned read: -5 becomes 4294967291 and the cast turns it back
  // into -5, so scrolling left or up works.
  if (ThisLiveBitmap(vm, thisValue, &image) && ReadUIntArg(argc, argv, 0, &x) && ReadUIntArg(argc, argv, 1, &y))
    image->Scroll(SInt32(x), SInt32(y));
}

// BitmapDataDrawing - copies

void BitmapCopyPixels(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                      Value* argv) {
  Render::DrawableImage* image = nullptr;
  SourceArgs args;
  BitmapData* alpha = nullptr;
  PointObject* alphaPoint = nullptr;
  bool mergeAlpha = false;
  // The optional alpha arguments are coerced before the required ones. A wrong class in argument 3
  // or 4 is thus reported ahead of a missing source, rectangle or point.
  if (!ThisLiveBitmap(vm, thisValue, &image) || !ReadObjectArg(vm, argc, argv, 3, &kBitmapDataClassRecord, &alpha) ||
      !ReadObjectArg(vm, argc, argv, 4, &kPointClassRecord, &alphaPoint))
    return;
  // The outcome is not tested: a missing flag leaves the preset value, and the call goes on either
  // way. The other boolean arguments are read in the same manner.
  ReadBooleanArg(argc, argv, 5, &mergeAlpha);
  if (!args.Read(vm, argc, argv)) return;
  Render::DrawableImage* alphaImage = nullptr;
  // A null alpha bitmap means copying without one, but an alpha bitmap that yields no image ends
  // the call instead of being silently left out.
  if (alpha && !(alphaImage = SourceImageOf(vm, alpha))) return;
  // A missing alpha point stands for the alpha bitmap's origin. The address of this local is
  // passed even when there is no alpha image.
  const Render::PointI at = alphaPoint ? ToPixelPoint(alphaPoint) : Render::PointI(0, 0);
  image->CopyPixels(args.SourceImage, args.PixelRect(), args.PixelPoint(), alphaImage, &at, mergeAlpha);
}

void BitmapCopyChannel(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                       Value* argv) {
  Render::DrawableImage* image = nullptr;
  SourceArgs args;
  SInt32 from = 0, to = 0;
  // The two channel selectors are converted before the source arguments and go to the image as
  // they are, with no check of their values here.
  if (ThisLiveBitmap(vm, thisValue, &image) && ReadIntArg(argc, argv, 3, &from) && ReadIntArg(argc, argv, 4, &to) &&
      args.Read(vm, argc, argv))
    image->CopyChannel(args.SourceImage, args.PixelRect(), args.PixelPoint(), UInt32(from), UInt32(to));
}

// merge(source, rect, point, red, green, blue, alpha): with any other
// count nothing happens.
void BitmapMerge(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  Render::DrawableImage* image = nullptr;
  // The count is tested before an argument is converted, so a call with the wrong count raises no
  // argument errors and runs no conversions.
  if (!ThisLiveBitmap(vm, thisValue, &image) || argc != 7) return;
  SourceArgs args;
  SInt32 m[4] = {};
  // Multiplier i comes from argument 3 + i, so red is argument 3 and alpha is argument 6. They are
  // converted before the source arguments are checked.
  for (UInt32 i = 0; i < 4; ++i)
    if (!ReadIntArg(argc, argv, 3 + i, &m[i])) return;
  if (args.Read(vm, argc, argv))
    image->Merge(args.SourceImage, args.PixelRect(), args.PixelPoint(), UInt32(m[0]), UInt32(m[1]), UInt32(m[2]),
                 UInt32(m[3]));
}

// The comparison codes of threshold's operation names; -1 for others.
SInt32 ThresholdCode(const ScriptString& text) {
  // The position in this table is the code handed to DrawableImage::Threshold, so the order must
  // match what the image expects and must not be changed on its own.
  static const char* const kNames[6] = {"<", "<=", ">", ">=", "==", "!="};
  // The lengths are compared first, so one name is never taken for the start of another: "<=" has
  // size 2, is passed over at "<" with size 1, and returns 1.
  for (SInt32 i = 0; i < 6; ++i)
    if (text.GetSize() == std::strlen(kNames[i]) && std::memcmp(text.ToCStr(), kNames[i], text.GetSize()) == 0)
      return i;
  return -1;
}

// threshold(source, rect, point, operation, threshold, color = 0,
// mask = 0xFFFFFFFF, copySource = false); fewer than 5 arguments do
// nothing.
void BitmapThreshold(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                     Value* argv) {
  Render::DrawableImage* image = nullptr;
  // An early return leaves the result value as the caller set it; a count is stored only after the
  // image has run the operation.
  if (!ThisLiveBitmap(vm, thisValue, &image) || argc < 5) return;
  SourceArgs args;
  if (!args.Read(vm, argc, argv)) return;
  // Tested apart from the conversion below, so that an undefined or null operation gives the null
  // error instead of being handled as a string.
  if (argv[3].IsUndefined() || IsNullArgument(argv[3])) {
    vm->ThrowTypeError(kError_NullParameter);
    return;
  }
  ScriptString operation;
  if (!ReadStringArg(vm, argc, argv, 3, &operation)) return;
  const SInt32 code = ThresholdCode(operation);
  // A string that is not one of the six names, such as "=" or "< " with a space, ends here with an
  // ArgumentError and leaves the image unchanged.
  if (code < 0) {
    vm->ThrowArgumentError(kError_ParameterType);
    return;
  }
  SInt32 threshold = 0, color = 0, mask = 0;
  bool copySource = false;
  // The default mask 0xFFFFFFFF travels as the signed value -1 and gets its bits back in the
  // UInt32 cast of the call below.
  if (!ReadIntArg(argc, argv, 4, &threshold) || !ReadIntOr(argc, argv, 5, 0, &color) ||
      !ReadIntOr(argc, argv, 6, SInt32(0xFFFFFFFFu), &mask))
    return;
  ReadBooleanArg(argc, argv, 7, &copySource);
  result->SetUInt(image->Threshold(args.SourceImage, args.PixelRect(), args.PixelPoint(), UInt32(code),
                                   UInt32(threshold), UInt32(color), UInt32(mask), copySource));
}

// paletteMap(source, rect, point, red, green, blue, alpha): each table an
// Array of 256 values (missing elements 0), or null for the channel's own
// values; fewer than 3 arguments do nothing.
void BitmapPaletteMap(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                      Value* argv) {
  Render::DrawableImage* image = nullptr;
  if (!ThisLiveBitmap(vm, thisValue, &image) || argc < 3) return;
  SourceArgs args;
  if (!args.Read(vm, argc, argv)) return;
  Heap* heap = vm->GetHeap();
  // One block holds all four tables, 1024 values in 4096 bytes, so there is a single allocation to
  // check and a single one to free.
  UInt32* tables = static_cast<UInt32*>(heap->Alloc(4 * 256 * sizeof(UInt32), nullptr));
  if (!tables) {
    vm->ThrowOutOfMemory();
    return;
  }
  // An entry stays null unless its table was filled completely. Null is how the image is told to
  // keep that channel's own values.
  const UInt32* channels[4] = {};
  for (UInt32 c = 0; c < 4; ++c) {
    const UInt32 index = 3 + c;
    if (index >= argc || argv[index].IsUndefined() || IsNullArgument(argv[index])) continue;
    const ArrayObject* array = AsArrayObject(argv[index]);
    if (!array) {
      // Leaves the loop with break, not return, so that the block of tables is still freed at the
      // end.
      vm->ThrowTypeError(kError_CoercionFailed);
      break;
    }
    // Table c starts at c * 256: red at 0, green at 256, blue at 512 and alpha at 768.
    UInt32* table = tables + c * 256;
    // Converting an element can run script that throws or changes the array. The pending exception
    // is therefore tested before each element, and the length is read again each time instead of
    // being kept in a local.
    for (UInt32 i = 0; i < 256 && !vm->IsExceptionPending(); ++i) {
      // The element may run script (valueOf): copied out of the array.
      const CountedValue element(i < array->GetLength() ? array->GetElement(i) : CountedValue());
      SInt32 v = 0;
      table[i] = element.ToInt32(&v) ? UInt32(v) : 0;
    }
    if (vm->IsExceptionPending()) break;
    channels[c] = table;
  }
  // An exception from one table cancels the whole operation, even when the earlier tables were
  // complete.
  if (!vm->IsExceptionPending())
    image->PaletteMap(args.SourceImage, args.PixelRect(), args.PixelPoint(), channels[0], channels[1], channels[2],
                      channels[3]);
  // Every path after the successful allocation must reach this line, so a new error case above has
  // to break or fall through rather than return.
  heap->Free(tables);
}

// BitmapDataDrawing - noise

void BitmapNoise(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  Render::DrawableImage* image = nullptr;
  UInt32 seed = 0;
  // These presets are the script defaults. A call with only a seed runs with low 0, high 255,
  // channels 7 and no gray.
  SInt32 low = 0, high = 255, channels = 7;
  bool gray = false;
  if (!ThisLiveBitmap(vm, thisValue, &image) || !ReadUIntArg(argc, argv, 0, &seed) ||
      !ReadIntArg(argc, argv, 1, &low) || !ReadIntArg(argc, argv, 2, &high) || !ReadIntArg(argc, argv, 3, &channels))
    return;
  ReadBooleanArg(argc, argv, 4, &gray);
  image->Noise(SInt32(seed), UInt32(low), UInt32(high), UInt32(channels), gray);
}

// perlinNoise(baseX, baseY, numOctaves, randomSeed, stitch, fractalNoise,
// channelOptions = 7, grayScale = false, offsets = null): at least 6
// arguments; the octaves are clamped to 0 .. 32.
void BitmapPerlinNoise(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                       Value* argv) {
  Render::DrawableImage* image = nullptr;
  if (!ThisLiveBitmap(vm, thisValue, &image)) return;
  // Unlike merge, too few arguments throw here. The receiver has already been checked by then, so
  // its failure comes first.
  if (argc < 6) {
    vm->ThrowArgumentError(kError_ArgumentCount);
    return;
  }
  double baseX = 0, baseY = 0;
  SInt32 octaves = 0, seed = 0, channels = 7;
  bool stitch = false, fractal = false, gray = false;
  if (!ReadNumberArg(argc, argv, 0, &baseX) || !ReadNumberArg(argc, argv, 1, &baseY) ||
      !ReadIntArg(argc, argv, 2, &octaves) || !ReadIntArg(argc, argv, 3, &seed))
    return;
  ReadBooleanArg(argc, argv, 4, &stitch);
  ReadBooleanArg(argc, argv, 5, &fractal);
  if (!ReadIntArg(argc, argv, 6, &channels)) return;
  ReadBooleanArg(argc, argv, 7, &gray);
  // Left uninitialised on purpose of use: just the first 2 * count floats are written, and the
  // image is told that count.
  float offsets[2 * kMaxOctaveOffsets];
  UInt32 count = 0;
  if (argc >= 9 && !argv[8].IsUndefined() && !IsNullArgument(argv[8])) {
    const ArrayObject* array = AsArrayObject(argv[8]);
    // An offsets argument that is not an Array ends the call before noise is made, and no error is
    // raised at this point.
    if (!array) return;
    const UInt32 length = array->GetLength();
    count = length < kMaxOctaveOffsets ? length : kMaxOctaveOffsets;
    for (UInt32 i = 0; i < count; ++i) {
      // Point i fills floats 2i and 2i + 1, so point 3 lands in 6 and 7. An element that is not a
      // Point counts as (0, 0) and keeps its place, so later offsets stay with their octaves.
      const PointObject* p = PointObject::FromValue(array->GetElement(i));
      offsets[2 * i] = p ? float(p->X) : 0.0f;
      offsets[2 * i + 1] = p ? float(p->Y) : 0.0f;
    }
  }
  // For example, -2 octaves become 0 and 40 become 32. The clamp must come before the cast, which
  // would turn -2 into a huge unsigned count.
  const SInt32 clamped = octaves < 0 ? 0 : (octaves > kMaxOctaves ? kMaxOctaves : octaves);
  image->PerlinNoise(float(baseX), float(baseY), UInt32(clamped), seed, stitch, fractal, UInt32(channels), gray,
                     count ? offsets : nullptr, count);
}

// pixelDissolve(source, rect, point, randomSeed = 0, numPixels = 0,
// fillColor = 0): answers the next seed.
void BitmapPixelDissolve(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                         Value* argv) {
  Render::DrawableImage* image = nullptr;
  SourceArgs args;
  UInt32 seed = 0, pixels = 0;
  SInt32 fill = 0;
  if (!ThisLiveBitmap(vm, thisValue, &image) || !ReadUIntArg(argc, argv, 3, &seed) ||
      !ReadUIntArg(argc, argv, 4, &pixels) || !ReadIntArg(argc, argv, 5, &fill) || !args.Read(vm, argc, argv))
    return;
  // The count was read unsigned, so the sign is tested through a cast: -1 arrives as 4294967295
  // and throws, and so does 3000000000. The largest accepted count is 2147483647. Errors in the
  // source arguments are found before this one.
  if (SInt32(pixels) < 0) {
    vm->ThrowRangeError(kError_NegativeParameter);
    return;
  }
  result->SetInt(
      image->PixelDissolve(args.SourceImage, args.PixelRect(), args.PixelPoint(), SInt32(seed), pixels, UInt32(fill)));
}

// BitmapDataDrawing - colour and comparison

void BitmapColorTransform(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                          Value* argv) {
  Render::DrawableImage* image = nullptr;
  RectangleObject* rect = nullptr;
  ColorTransformObject* transform = nullptr;
  if (!ThisLiveBitmap(vm, thisValue, &image) || !ReadObjectArg(vm, argc, argv, 0, &kRectangleClassRecord, &rect) ||
      !ReadObjectArg(vm, argc, argv, 1, &kColorTransformClassRecord, &transform))
    return;
  // A missing rectangle or transform gives an ArgumentError here, not the TypeError that
  // RequireObjects raises in the other members.
  if (!rect || !transform) {
    vm->ThrowArgumentError(kError_BadFilter);
    return;
  }
  Render::Cxform cxform;
  transform->ToCxform(&cxform);
  image->ColorTransform(ToPixelRect(rect), cxform);
}

// compare(other): -3 for another width, -4 for another height, 0 for
// equal pixels, else a new bitmap of the difference.
void BitmapCompare(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                   Value* argv) {
  Render::DrawableImage* image = nullptr;
  BitmapData* self = ThisLiveBitmap(vm, thisValue, &image);
  BitmapData* other = nullptr;
  if (!self || !ReadObjectArg(vm, argc, argv, 0, &kBitmapDataClassRecord, &other)) return;
  const void* required[] = {other};
  if (!RequireObjects(vm, required, 1)) return;
  Render::DrawableImage* otherImage = SourceImageOf(vm, other);
  if (!otherImage) return;
  const Render::SizeU mine = image->GetSize(), theirs = otherImage->GetSize();
  // Width is tested before height, so 100 x 50 against 80 x 40 answers -3. Both tests come before
  // the clone, so a size mismatch allocates nothing.
  if (mine.Width != theirs.Width) {
    result->SetInt(-3);
    return;
  }
  if (mine.Height != theirs.Height) {
    result->SetInt(-4);
    return;
  }
  // The clone supplies a bitmap of the right size, class and transparency to write the difference
  // into; its copied pixels are not part of the answer. Its reference belongs to this function
  // until it is released or adopted.
  BitmapData* clone = self->Clone();
  Render::DrawableImage* difference = clone ? clone->GetDrawableImage() : nullptr;
  if (difference) {
    // Both operands are the original images; the clone's image is only the destination.
    difference->Compare(image, otherImage);
    // Equal pixels differ by 0xFF000000; any other difference has colour.
    if (difference->GetColorBoundsRect(0xFFFFFF, 0, false).IsEmpty()) {
      // The clone has not been given to the result yet, so its reference must be dropped here or
      // the bitmap would leak.
      clone->Release();
      result->SetInt(0);
      return;
    }
  }
  // The holder takes over the reference from Clone, so there must be no Release after Adopt.
  ThunkResultHolder<BitmapData> holder(vm, result);
  holder.Adopt(clone);
}

// BitmapDataDrawing - drawing and filters

// Draws source as the rectangle (0, 0) to its size, in pixels, filled
// with it (clipped; smoothed when asked) through the matrix.
void DrawBitmap(Render::DrawableImage* image, Render::ImageBase* source, const Render::Matrix2D& matrix,
                const Render::Cxform& cxform, UInt32 blendCode, const Render::RectI* clip, bool smoothing) {
  Heap* heap = Memory::GetGlobalHeap();
  const Ptr<Render::DrawingMeshProvider> provider =
      Ptr<Render::DrawingMeshProvider>::Adopt(new (heap) Render::DrawingMeshProvider());
  Render::ShapeDataWriter* w = provider ? provider->GetDrawing() : nullptr;
  Render::FillStyle style;
  style.pFill = Ptr<Render::ComplexFill>::Adopt(new (heap) Render::ComplexFill());
  // When memory runs out the drawing is dropped without an exception; this helper has no virtual
  // machine to raise one on.
  if (!w || !style.pFill) return;
  style.pFill->pImage = source;
  style.pFill->ImageMatrix.SetIdentity();
  // Clamping is always on, while smoothing is added only on request.
  style.pFill->FillMode = UInt8(Render::ComplexFill::kMode_Clamp | (smoothing ? Render::ComplexFill::kMode_Smooth : 0));
  const Render::SizeU size = source->GetSize();
  const float width = float(size.Width), height = float(size.Height);
  // The outline returns to (0, 0) to close the path; a 200 x 100 source gives the corners (0, 0),
  // (200, 0), (200, 100) and (0, 100). The chain stops at the first step that fails, and nothing
  // is drawn then.
  if (!w->AddFillStyle(style) || !w->StartPath(1, 0, 0) || !w->MoveTo(0, 0) || !w->LineTo(width, 0) ||
      !w->LineTo(width, height) || !w->LineTo(0, height) || !w->LineTo(0, 0) || !w->EndPath())
    return;
  // The drawing must be ended before the provider is handed to the image as a finished shape.
  provider->EndDrawing();
  image->DrawShape(provider.Get(), matrix, cxform, blendCode, clip, source);
}

// draw(source, matrix = null, colorTransform = null, blendMode = null,
// clipRect = null, smoothing = false): a BitmapData or a display object.
void BitmapDraw(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  MatrixObject* matrix = nullptr;
  ColorTransformObject* transform = nullptr;
  RectangleObject* clip = nullptr;
  ScriptString blend;
  bool smoothing = false;
  // Here the arguments are converted before the receiver is checked, the reverse of most members,
  // so an argument error is reported ahead of a receiver without an image. The blend mode is read
  // only when given.
  if (!ReadObjectArg(vm, argc, argv, 1, &kMatrixClassRecord, &matrix) ||
      !ReadObjectArg(vm, argc, argv, 2, &kColorTransformClassRecord, &transform) ||
      (argc > 3 && !ReadStringArg(vm, argc, argv, 3, &blend)) ||
      !ReadObjectArg(vm, argc, argv, 4, &kRectangleClassRecord, &clip))
    return;
  ReadBooleanArg(argc, argv, 5, &smoothing);
  Render::DrawableImage* image = nullptr;
  if (!ThisLiveBitmap(vm, thisValue, &image)) return;
  // A counted copy keeps the source object alive for the rest of the call. Without arguments it is
  // an empty value, which fails both lookups below and throws.
  const CountedValue source(argc ? argv[0] : CountedValue());
  BitmapData* bitmap = BitmapData::FromValue(source);
  DisplayObject* object = bitmap ? nullptr : DisplayObject::FromValue(source);
  if (!bitmap && !object) {
    vm->ThrowArgumentError(kError_InvalidArgument);
    return;
  }
  // Starts as the identity, so a missing matrix draws the source unscaled at the target's origin;
  // the colour transform below is handled alike.
  Render::Matrix2D m;
  m.SetIdentity();
  if (matrix) matrix->ToRenderMatrix2D(&m);
  Render::Cxform cxform;
  cxform.SetIdentity();
  if (transform) transform->ToCxform(&cxform);
  const UInt32 blendCode = argc > 3 ? BlendModeCodeOf(blend.ToCStr(), blend.GetSize()) : 0;
  const Render::RectI clipRect = clip ? ToPixelRect(clip) : Render::RectI();
  // No clip is passed as null, not as an empty rectangle, so a clip that script gives as empty
  // remains different from none.
  const Render::RectI* clipOrNone = clip ? &clipRect : nullptr;
  // Bitmap sources are measured in pixels, so the matrix is used as it stands. Smoothing has an
  // effect on this path only.
  if (bitmap) {
    Render::DrawableImage* sourceImage = SourceImageOf(vm, bitmap);
    if (sourceImage) DrawBitmap(image, sourceImage, m, cxform, blendCode, clipOrNone, smoothing);
    return;
  }
  // Just the 2 x 2 part of the matrix is scaled below; the translation already is in target
  // pixels. With a script scale of 2 the factor becomes 0.1, so a shape 200 twips (10 pixels) wide
  // covers 20 pixels.
  Vyx::DisplayObjectBase* display = object->GetDisplayObject();
  if (!display) return;
  // The display object's coordinates are twips.
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) m.M[r][c] *= 0.05f;
  // Must come before the node is drawn, so that drawing changes the movie still holds are in what
  // the image receives.
  if (Vyx::MovieImpl* movie = display->GetMovieImpl()) movie->UpdateDrawings();
  Render::ContextEntry* node = display->GetRenderNode();
  if (node) image->Draw(node, m, cxform, blendCode, clipOrNone);
}

// applyFilter(source, rect, point, filter): blur and colour matrix on any
// bitmap, shadows, glows and bevels on transparent ones. The command
// holds a copy of the filter, so later changes to the filter object do
// not reach it.
void BitmapApplyFilter(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                       Value* argv) {
  SourceArgs args;
  BitmapFilter* filter = nullptr;
  Render::DrawableImage* image = nullptr;
  // The filter's class is checked before the receiver, but a null filter is reported only after
  // the source, rectangle and point have been read.
  if (!ReadObjectArg(vm, argc, argv, 3, &kBitmapFilterClassRecord, &filter) || !ThisLiveBitmap(vm, thisValue, &image))
    return;
  const void* required[] = {filter};
  if (!args.Read(vm, argc, argv) || !RequireObjects(vm, required, 1)) return;
  const Render::Filter* record = filter->GetRenderFilter();
  // A filter without a render record gets a type that no case accepts, so it ends in the default
  // branch. Past the switch, record is therefore known not to be null.
  const UInt32 type = record ? record->GetFilterType() : UInt32(Render::kFilter_CacheAsBitmap);
  switch (type) {
    case Render::kFilter_Blur:
    case Render::kFilter_ColorMatrix:
      break;
    case Render::kFilter_Shadow:
    case Render::kFilter_Glow:
    case Render::kFilter_Bevel:
      // The test is on the receiver's image, not on the source: these filters are refused when the
      // target is opaque.
      if (!image->IsTransparent()) {
        vm->ThrowArgumentError(kError_BadFilter);
        return;
      }
      break;
    // An unsupported filter raises no script error; it leaves a notice in the log, if there is
    // one, and the image unchanged.
    default:
      if (HostLog* log = vm->GetHostLog())
        log->Output(HostLog::kType_Notice,
                    "The method BitmapData::applyFilter (unsupported filter type) is not implemented\n");
      return;
  }
  const Ptr<Render::Filter> copy = Ptr<Render::Filter>::Adopt(record->Clone(Memory::GetGlobalHeap()));
  if (!copy) {
    vm->ThrowOutOfMemory();
    return;
  }
  image->ApplyFilter(args.SourceImage, args.PixelRect(), args.PixelPoint(), copy.Get());
}

// Rounds half away from zero.
double RoundAway(float v) { return v < 0 ? -std::floor(-v + 0.5f) : std::floor(v + 0.5f); }

void BitmapGenerateFilterRect(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                              UInt32 argc, Value* argv) {
  Render::DrawableImage* image = nullptr;
  RectangleObject* rect = nullptr;
  BitmapFilter* filter = nullptr;
  if (!ThisLiveBitmap(vm, thisValue, &image) || !ReadObjectArg(vm, argc, argv, 0, &kRectangleClassRecord, &rect) ||
      !ReadObjectArg(vm, argc, argv, 1, &kBitmapFilterClassRecord, &filter))
    return;
  const void* required[] = {rect, filter};
  if (!RequireObjects(vm, required, 2)) return;
  const Render::RectI pixels = ToPixelRect(rect);
  // Filter bounds are worked out in twips, 20 to the pixel, so a left edge of 10 pixels becomes
  // 200.
  const Render::RectI twips(SInt32(float(pixels.x1) * 20.0f), SInt32(float(pixels.y1) * 20.0f),
                            SInt32(float(pixels.x2) * 20.0f), SInt32(float(pixels.y2) * 20.0f));
  // Starts as the input, so a filter without a render record answers the same rectangle in whole
  // pixels.
  Render::RectI bounds = twips;
  if (const Render::Filter* record = filter->GetRenderFilter()) image->CalcFilterRect(&bounds, twips, record);
  // Back to pixels at 0.05 a twip: 230 twips are 11.5 and give 12, while -230 give -12. Width and
  // height are rounded from the difference of the edges, not from rounded edges, and subtracted in
  // 64 bits so that far apart edges cannot overflow.
  StoreRectangleResult(vm, result, RoundAway(float(bounds.x1) * 0.05f), RoundAway(float(bounds.y1) * 0.05f),
                       RoundAway(float(SInt64(bounds.x2) - bounds.x1) * 0.05f),
                       RoundAway(float(SInt64(bounds.y2) - bounds.y1) * 0.05f));
}

// BitmapDataDrawing - queries

// hitTest(firstPoint, firstAlphaThreshold, secondObject,
// secondBitmapDataPoint = null, secondAlphaThreshold = 1): against a
// Point, a Rectangle, a Bitmap's image or a BitmapData.
void BitmapHitTest(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                   Value* argv) {
  Render::DrawableImage* image = nullptr;
  PointObject* first = nullptr;
  PointObject* secondPoint = nullptr;
  SInt32 firstAlpha = 0, secondAlpha = 1;
  if (!ThisLiveBitmap(vm, thisValue, &image) || !ReadObjectArg(vm, argc, argv, 0, &kPointClassRecord, &first) ||
      !ReadIntArg(argc, argv, 1, &firstAlpha) || !ReadObjectArg(vm, argc, argv, 3, &kPointClassRecord, &secondPoint) ||
      !ReadIntArg(argc, argv, 4, &secondAlpha))
    return;
  const void* required[] = {first};
  if (!RequireObjects(vm, required, 1)) return;
  const Render::PointI at = ToPixelPoint(first);
  // Decides the kind of test by its class in the chain below. A missing argument matches none of
  // the classes and ends in the ArgumentError.
  const CountedValue second(argc > 2 ? argv[2] : CountedValue());
  bool hit = false;
  if (const RectangleObject* r = RectangleObject::FromValue(second)) {
    hit = image->HitTest(at, ToPixelRect(r), UInt32(firstAlpha));
  } else if (const PointObject* p = PointObject::FromValue(second)) {
    const Render::PointI q = ToPixelPoint(p);
    // A Point is tested as a rectangle of one pixel: (5, 7) becomes {5, 7, 6, 8}, as right and
    // bottom are exclusive. A threshold of 0 is raised to 1 in this branch, while the Rectangle
    // branch passes 0 on.
    hit = image->HitTest(at, Render::RectI(q.x, q.y, q.x + 1, q.y + 1), UInt32(firstAlpha ? firstAlpha : 1));
  } else if (BitmapData* other = BitmapData::FromValue(second)) {
    // The second point is required for a BitmapData only; for a Bitmap a missing one counts as (0,
    // 0).
    if (!secondPoint) {
      vm->ThrowTypeError(kError_NullParameter);
      return;
    }
    Render::DrawableImage* otherImage = SourceImageOf(vm, other);
    if (!otherImage) return;
    hit = image->HitTest(at, otherImage, ToPixelPoint(secondPoint), UInt32(firstAlpha), UInt32(secondAlpha));
  } else if (Bitmap* shown = Bitmap::FromValue(second)) {
    Vyx::ImageResource* resource = shown->GetImageResource();
    // A Bitmap that shows no image is not an error: hit stays false and script gets false.
    Render::ImageBase* other = resource ? resource->GetImage() : nullptr;
    const Render::PointI otherAt = secondPoint ? ToPixelPoint(secondPoint) : Render::PointI(0, 0);
    if (other) hit = image->HitTest(at, other, otherAt, UInt32(firstAlpha), UInt32(secondAlpha));
  } else {
    vm->ThrowArgumentError(kError_ParameterType);
    return;
  }
  result->SetBool(hit);
}

// histogram(hRect = null): four Vector.<Number> of 256 counts (red,
// green, blue, alpha) in a Vector.<Vector.<Number>>.
void BitmapHistogram(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                     Value* argv) {
  Render::DrawableImage* image = nullptr;
  RectangleObject* rect = nullptr;
  if (!ThisLiveBitmap(vm, thisValue, &image) || !ReadObjectArg(vm, argc, argv, 0, &kRectangleClassRecord, &rect))
    return;
  Heap* heap = vm->GetHeap();
  // One block for the four channels, 256 counts each, with channel c starting at c * 256. It is
  // needed until the counts are copied into the vectors.
  UInt32* counts = static_cast<UInt32*>(heap->Alloc(4 * 256 * sizeof(UInt32), nullptr));
  if (!counts) {
    vm->ThrowOutOfMemory();
    return;
  }
  const Render::RectI area = rect ? ToPixelRect(rect) : Render::RectI();
  image->Histogram(rect ? &area : nullptr, counts);
  ClassObject* numbers = vm->GetVectorDoubleClass();
  // Builds the class Vector.<Vector.<Number>> from that of Vector.<Number>. If one of these steps
  // gives null, outer is null too and the result is left untouched.
  StaticTraits* outerClass = numbers ? ApplyVectorClass(vm, numbers->GetStaticTraits(), nullptr) : nullptr;
  ClassObject* outerObject = outerClass ? outerClass->GetInstanceTraits()->PeekClassObject() : nullptr;
  VectorObject* outer = outerObject ? MakeVectorObject(outerObject->GetInstanceTraits()) : nullptr;
  if (outer) {
    ThunkResultHolder<VectorObject> holder(vm, result);
    // The result owns the outer vector before it is filled, so a break in the loop needs no
    // cleanup of it and leaves script a vector with fewer channels.
    holder.Adopt(outer);
    for (UInt32 c = 0; c < 4 && !vm->IsExceptionPending(); ++c) {
      VectorObject* channel = MakeVectorObject(numbers->GetInstanceTraits());
      if (!channel) break;
      CountedValue held;
      held.AssignObject(channel);
      // The counted value holds its own reference, so the one from MakeVectorObject is given up
      // here. A later break then frees the channel when held goes out of scope.
      channel->Release();
      if (!channel->GetStore().Resize(256)) break;
      // Taken after Resize, because resizing may move the storage. A double holds every 32-bit
      // count exactly; for green (c = 1), value 10 comes from counts[266].
      double* values = channel->GetStore().DoubleData();
      for (UInt32 i = 0; i < 256; ++i) values[i] = counts[c * 256 + i];
      if (!outer->GetStore().SetElement(c, held)) break;
    }
  }
  // The loop above leaves by break on failure so that this line is still reached.
  heap->Free(counts);
}

void BitmapGetColorBoundsRect(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                              UInt32 argc, Value* argv) {
  Render::DrawableImage* image = nullptr;
  SInt32 mask = 0, color = 0;
  // Presets the script default: without a third argument the search is for pixels that match the
  // colour.
  bool find = true;
  if (!ThisLiveBitmap(vm, thisValue, &image) || !ReadIntArg(argc, argv, 0, &mask) || !ReadIntArg(argc, argv, 1, &color))
    return;
  ReadBooleanArg(argc, argv, 2, &find);
  const Render::RectI r = image->GetColorBoundsRect(UInt32(mask), UInt32(color), find);
  // Turns edges into position and size: {10, 20, 15, 28} is stored as x 10, y 20, width 5, height
  // 8. The differences are taken in 64 bits so that they cannot overflow.
  StoreRectangleResult(vm, result, r.x1, r.y1, double(SInt64(r.x2) - r.x1), double(SInt64(r.y2) - r.y1));
}

}  // namespace AS3
}  // namespace Ambrel
