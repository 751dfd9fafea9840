// What the member files of flash.display.BitmapData share: the receiver
// and argument checks, and the thunks of the drawing members (defined in
// BitmapDataDrawing.cpp) for the member table in BitmapData.cpp. Main
// thread only.
#ifndef AMBREL_AS3_LIB_FLASH_DISPLAY_BITMAPDATAMEMBERS_H
#define AMBREL_AS3_LIB_FLASH_DISPLAY_BITMAPDATAMEMBERS_H

#include "as3/lib/flash_display/BitmapData.h"

namespace Ambrel {
namespace AS3 {

class PointObject;

// The receiver as a BitmapData (else TypeError kError_NullPointer or
// kError_CoercionFailed) with its drawable image (else ArgumentError
// kError_InvalidBitmapData); null with the error pending.
BitmapData* ThisLiveBitmap(VirtualMachine* vm, const Value* thisValue, Render::DrawableImage** imageOut);

// Argument index as an instance of record's class: absent, undefined and null
// give null; a value of another kind raises TypeError kError_CoercionFailed.
// false with the error pending.
bool ReadObjectArg(VirtualMachine* vm, UInt32 argc, const Value* argv, UInt32 index, const NativeClassRecord* record,
                   ScriptObject** out);
template <typename T>
bool ReadObjectArg(VirtualMachine* vm, UInt32 argc, const Value* argv, UInt32 index, const NativeClassRecord* record,
                   T** out) {
  ScriptObject* object = nullptr;
  const bool read = ReadObjectArg(vm, argc, argv, index, record, &object);
  *out = static_cast<T*>(object);
  return read;
}
// TypeError kError_NullParameter unless every one of the count objects is set;
// the first null one raises. false with the error pending.
bool RequireObjects(VirtualMachine* vm, const void* const* objects, UInt32 count);

// The drawable image of a BitmapData argument (converted from a library image
// on first use); else ArgumentError kError_InvalidBitmapData. null with the
// error pending.
Render::DrawableImage* SourceImageOf(VirtualMachine* vm, BitmapData* source);
Render::PointI ToPixelPoint(const PointObject* p);

// The drawing members (native thunks).
void BitmapFillRect(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                    Value* argv);
void BitmapFloodFill(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                     Value* argv);
void BitmapScroll(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                  Value* argv);
void BitmapCopyPixels(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                      Value* argv);
void BitmapCopyChannel(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                       Value* argv);
void BitmapMerge(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                 Value* argv);
void BitmapThreshold(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                     Value* argv);
void BitmapPaletteMap(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                      Value* argv);
void BitmapNoise(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                 Value* argv);
void BitmapPerlinNoise(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                       Value* argv);
void BitmapPixelDissolve(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                         Value* argv);
void BitmapColorTransform(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                          Value* argv);
void BitmapCompare(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                   Value* argv);
void BitmapDraw(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                Value* argv);
void BitmapApplyFilter(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                       Value* argv);
void BitmapGenerateFilterRect(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                              UInt32 argc, Value* argv);
void BitmapHitTest(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                   Value* argv);
void BitmapHistogram(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                     Value* argv);
void BitmapGetColorBoundsRect(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                              UInt32 argc, Value* argv);

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_LIB_FLASH_DISPLAY_BITMAPDATAMEMBERS_H
