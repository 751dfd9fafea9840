// TextFieldQueries - the TextField members that ask the formatted text
// about its lines, characters, paragraphs, scroll positions, selection
// and size, and the two that move the scroll positions and the selection.
// Scroll members number lines from 1, the line queries from 0; the text
// view works in twips, scripts in pixels.
#include <cmath>

#include "as3/lib/flash_geom/RectangleClass.h"
#include "as3/lib/flash_text/TextFieldClass.h"
#include "movie/display/TextField.h"
#include "kernel/StringBuffer.h"
#include "text/TextView.h"

namespace Ambrel {
namespace AS3 {
namespace TextFieldMembers {

namespace {

constexpr UInt32 kTwipsPerPixel = 20;

Vyx::TextView* ThisView(VirtualMachine* vm, Value* thisValue) {
  Vyx::TextField* field = ThisField(vm, thisValue);
  return field ? field->GetTextView() : nullptr;
}

// Reads the integer argument, then the receiver's view; null (nothing
// stored) with an exception pending or without a view.
Vyx::TextView* ReadIndexAndView(VirtualMachine* vm, Value* thisValue, UInt32 argc, Value* argv, SInt32* index) {
  if (!ReadIntArg(argc, argv, 0, index)) return nullptr;
  return ThisView(vm, thisValue);
}

// Reads a line index and the receiver's view; an index that names no formatted
// line raises RangeError kError_IndexOutOfBounds and gives null.
Vyx::TextView* ReadLineAndView(VirtualMachine* vm, Value* thisValue, UInt32 argc, Value* argv, UInt32* line) {
  SInt32 index = 0;
  Vyx::TextView* view = ReadIndexAndView(vm, thisValue, argc, argv, &index);
  if (!view) return nullptr;
  if (index < 0 || UInt32(index) >= view->GetLineCount()) {
    vm->ThrowRangeError(kError_IndexOutOfBounds);
    return nullptr;
  }
  *line = UInt32(index);
  return view;
}

// A whole number of pixels from float twips, halves away from zero.
double RoundedPixels(float twips) {
  const float v = twips * 0.05f;
  return std::trunc(double(v > 0 ? v + 0.5f : v - 0.5f));
}

// Integer pixels from integer twips, truncated toward zero.
double TruncatedPixels(SInt32 twips) { return double(twips / SInt32(kTwipsPerPixel)); }
double TruncatedPixels(UInt32 twips) { return double(twips / kTwipsPerPixel); }

}  // namespace

// TextFieldQueries - scroll and size

void ScrollVGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (Vyx::TextView* view = ThisView(vm, thisValue)) result->SetInt(SInt32(view->GetVScroll() + 1));
}

void ScrollVSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  SInt32 v = 0;
  if (!ReadIntArg(argc, argv, 0, &v)) return;
  Vyx::TextField* field = ThisField(vm, thisValue);
  if (!field) return;
  field->GetTextView()->SetVScroll(v <= 0 ? 0 : UInt32(v - 1));
  field->MarkTextDirty();
}

void ScrollHGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (Vyx::TextView* view = ThisView(vm, thisValue)) result->SetInt(SInt32(view->GetHScroll() / kTwipsPerPixel));
}

void ScrollHSet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc, Value* argv) {
  SInt32 v = 0;
  if (!ReadIntArg(argc, argv, 0, &v)) return;
  Vyx::TextField* field = ThisField(vm, thisValue);
  if (!field) return;
  // Past 32 bits of twips the view's clamp to its maximum takes over.
  const UInt64 twips = v < 0 ? 0 : UInt64(v) * kTwipsPerPixel;
  field->GetTextView()->SetHScroll(twips > 0xFFFFFFFFu ? 0xFFFFFFFFu : UInt32(twips));
  field->MarkTextDirty();
}

void MaxScrollVGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  Vyx::TextView* view = ThisView(vm, thisValue);
  if (!view) return;
  view->FormatIfNeeded();
  result->SetInt(SInt32(view->GetMaxVScroll() + 1));
}

void MaxScrollHGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  Vyx::TextView* view = ThisView(vm, thisValue);
  if (!view) return;
  view->FormatIfNeeded();
  result->SetInt(SInt32(view->GetMaxHScroll() / kTwipsPerPixel));
}

void BottomScrollVGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (Vyx::TextView* view = ThisView(vm, thisValue)) result->SetInt(SInt32(view->GetBottomVScroll() + 1));
}

void NumLinesGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (Vyx::TextView* view = ThisView(vm, thisValue)) result->SetInt(SInt32(view->GetLineCount()));
}

void TextWidthGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (Vyx::TextField* field = ThisField(vm, thisValue)) result->SetNumber(field->GetTextWidth());
}

void TextHeightGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (Vyx::TextField* field = ThisField(vm, thisValue)) result->SetNumber(field->GetTextHeight());
}

// TextFieldQueries - selection and caret

void CaretIndexGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32, Value*) {
  if (Vyx::TextField* field = ThisField(vm, thisValue)) result->SetInt(field->GetCaretIndex());
}

void SelectionBeginIndexGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                            Value*) {
  if (Vyx::TextField* field = ThisField(vm, thisValue)) result->SetInt(SInt32(field->GetSelectionBeginIndex()));
}

void SelectionEndIndexGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                          Value*) {
  if (Vyx::TextField* field = ThisField(vm, thisValue)) result->SetInt(SInt32(field->GetSelectionEndIndex()));
}

// The characters between the two selection ends; empty without an editor
// or a selection.
void SelectedTextGet(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32,
                     Value*) {
  Vyx::TextField* field = ThisField(vm, thisValue);
  if (!field) return;
  Vyx::TextDocument* document = field->GetTextView()->GetDocument();
  const UPInt length = document->GetLength();
  const UPInt begin = field->GetSelectionBeginIndex();
  const UPInt end = Min(field->GetSelectionEndIndex(), length);
  WideStringBuffer text(field->GetHeap());
  if (begin < end && !document->GetText(begin, SPInt(end), &text)) {
    vm->ThrowOutOfMemory();
    return;
  }
  ScriptStringNode* node = vm->GetStringManager()->CreateFromWide(text.ToWStr(), SPInt(text.GetLength()));
  if (!node) {
    vm->ThrowOutOfMemory();
    return;
  }
  result->AssignString(ScriptString::Adopt(node));
}

void SetSelectionMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value*, UInt32 argc,
                        Value* argv) {
  SInt32 begin = 0, end = 0;
  if (!ReadIntArg(argc, argv, 0, &begin) || !ReadIntArg(argc, argv, 1, &end)) return;
  if (Vyx::TextField* field = ThisField(vm, thisValue)) field->SetSelection(begin, end);
}

// TextFieldQueries - lines, characters and paragraphs

void GetLineTextMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                       Value* argv) {
  UInt32 line = 0;
  Vyx::TextView* view = ReadLineAndView(vm, thisValue, argc, argv, &line);
  if (!view) return;
  UPInt count = 0;
  const Char32* text = view->GetLineText(line, &count);
  ScriptStringNode* node = vm->GetStringManager()->CreateFromWide(text, text ? SPInt(count) : 0);
  if (!node) {
    vm->ThrowOutOfMemory();
    return;
  }
  result->AssignString(ScriptString::Adopt(node));
}

void GetLineOffsetMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                         Value* argv) {
  UInt32 line = 0;
  if (Vyx::TextView* view = ReadLineAndView(vm, thisValue, argc, argv, &line))
    result->SetInt(view->GetLineOffset(line));
}

void GetLineLengthMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                         Value* argv) {
  UInt32 line = 0;
  if (Vyx::TextView* view = ReadLineAndView(vm, thisValue, argc, argv, &line))
    result->SetInt(view->GetLineLength(line, nullptr));
}

// Only characters of the text have a line: the position after the last
// one (where a caret may stand) answers -1.
void GetLineIndexOfCharMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                              UInt32 argc, Value* argv) {
  SInt32 index = 0;
  Vyx::TextView* view = ReadIndexAndView(vm, thisValue, argc, argv, &index);
  if (!view) return;
  const bool inText = index >= 0 && UPInt(index) < view->GetDocument()->GetLength();
  result->SetInt(inText ? view->GetLineIndexOfChar(UPInt(index)) : -1);
}

void GetFirstCharInParagraphMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                                   UInt32 argc, Value* argv) {
  SInt32 index = 0;
  Vyx::TextView* view = ReadIndexAndView(vm, thisValue, argc, argv, &index);
  if (view) result->SetInt(index < 0 ? -1 : view->GetFirstCharInParagraph(UPInt(index)));
}

// A negative index reaches the view as a position past every paragraph.
// The position after the text counts one more than its paragraph holds,
// as if a terminator stood there.
void GetParagraphLengthMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                              UInt32 argc, Value* argv) {
  SInt32 index = 0;
  Vyx::TextView* view = ReadIndexAndView(vm, thisValue, argc, argv, &index);
  if (!view) return;
  const SInt32 length = view->GetParagraphLength(UPInt(UInt32(index)));
  const bool atEnd = index >= 0 && UPInt(index) == view->GetDocument()->GetLength();
  result->SetInt(length >= 0 && atEnd ? length + 1 : length);
}

namespace {

// The two coordinates in pixels, then the receiver's view.
Vyx::TextView* ReadPointAndView(VirtualMachine* vm, Value* thisValue, UInt32 argc, Value* argv, float* xTwips,
                                float* yTwips) {
  double x = std::nan(""), y = std::nan("");
  if (!ReadNumberArg(argc, argv, 0, &x) || !ReadNumberArg(argc, argv, 1, &y)) return nullptr;
  *xTwips = float(x * kTwipsPerPixel);
  *yTwips = float(y * kTwipsPerPixel);
  return ThisView(vm, thisValue);
}

}  // namespace

void GetLineIndexAtPointMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                               UInt32 argc, Value* argv) {
  float x = 0, y = 0;
  if (Vyx::TextView* view = ReadPointAndView(vm, thisValue, argc, argv, &x, &y))
    result->SetInt(view->GetLineIndexAtPoint(x, y));
}

void GetCharIndexAtPointMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                               UInt32 argc, Value* argv) {
  float x = 0, y = 0;
  if (Vyx::TextView* view = ReadPointAndView(vm, thisValue, argc, argv, &x, &y))
    result->SetInt(view->GetCharIndexAtPoint(x, y));
}

void GetCharBoundariesMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result,
                             UInt32 argc, Value* argv) {
  SInt32 index = 0;
  Vyx::TextView* view = ReadIndexAndView(vm, thisValue, argc, argv, &index);
  if (!view) return;
  Render::RectF box;
  // A negative index is a position past the text.
  if (!view->GetCharBoundaries(&box, UPInt(UInt32(index)))) {
    result->SetNull();
    return;
  }
  StoreRectangleResult(vm, result, RoundedPixels(box.x1), RoundedPixels(box.y1), RoundedPixels(box.x2 - box.x1),
                       RoundedPixels(box.y2 - box.y1));
}

void GetLineMetricsMethod(const NativeMethodRecord*, VirtualMachine* vm, Value* thisValue, Value* result, UInt32 argc,
                          Value* argv) {
  UInt32 line = 0;
  Vyx::TextView* view = ReadLineAndView(vm, thisValue, argc, argv, &line);
  if (!view) return;
  Vyx::TextView::LineMetrics m;
  if (!view->GetLineMetrics(line, &m)) {
    result->SetNull();
    return;
  }
  CountedValue args[6];
  args[0].SetNumber(TruncatedPixels(m.Ascent));
  args[1].SetNumber(TruncatedPixels(m.Descent));
  args[2].SetNumber(TruncatedPixels(m.Height));
  args[3].SetNumber(TruncatedPixels(m.Leading));
  args[4].SetNumber(TruncatedPixels(m.Width));
  args[5].SetNumber(TruncatedPixels(m.X));
  GcRef<ScriptObject> made;
  if (!vm->ConstructObjectByName(&made, "flash.text.TextLineMetrics", 6, args) || !made) return;
  if (!vm->IsExceptionPending()) result->AssignObject(made.Get());
}

}  // namespace TextFieldMembers
}  // namespace AS3
}  // namespace Ambrel
