// A text view and its editor under a stream of untrusted edits: keys,
// typed characters and mouse clicks and drags through the editor (with the
// default key map, a clipboard and restrict sets), inserted text and
// removals through the view, HTML, hit tests, formats, options, view
// rectangles, scrolling, compositions, image substitutions and the
// line-format callback. After each step the document and the line store
// hold their invariants, the lines cover the text as shown without gaps,
// and the incremental pass gives the lines a full pass gives. The heap of
// the run is empty at its end. Each step is one opcode byte and its
// operands, read in order (never two reads in one expression); at most
// kMaxSteps steps and kMaxLength characters.
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzReader.h"
#include "kernel/KernelSystem.h"
#include "kernel/StringBuffer.h"
#include "movie/load/TextKeyMap.h"
#include "render/text/TextLayout.h"
#include "tests/text/NullViewListener.h"
#include "tests/text/SyntheticFont.h"
#include "text/HtmlParser.h"
#include "text/ImageSubstitutionTable.h"
#include "text/TextClipboard.h"
#include "text/TextEditor.h"
#include "text/TextHighlighter.h"
#include "text/TextRestrict.h"
#include "text/TextView.h"

#include <cstdio>
#include <tuple>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

// One input drives one run: a reader hands its bytes to a step that edits the view, then a check
// compares the resulting lines with a full pass, until the bytes or the steps run out. View,
// editor and compositions are built on a heap made for that input, so all of them must be gone
// before its blocks are counted. The length limit is tested after the step and its check, so a
// single step may pass it before the run stops.
constexpr size_t kMaxInput = 1 << 14;
constexpr int kMaxSteps = 160;
constexpr UPInt kMaxLength = 3000;

// Characters that matter to layout, picked by a byte below 0xE0; above,
// a raw 16-bit character follows.
const Char32 kAlphabet[] = {'a', 'b', 'i', 'W', ' ',    ' ',    '\r',   '\n',   '\t', 0xA0,
                            0x3000, 0x65E5, 0x672C, 0xAC00, 0xAC01, '-', '.', ':', ')', 0x2022,
                            0x3001, '(', '0', '5', 'A', 0x1F600, 0};

// Takes one byte for a listed character and three for a raw one. Byte 27 wraps to index 0 of the
// 27 entries and gives 'a', while bytes 0xE5, 0x34, 0x12 give 0x1234. Raw values are not filtered,
// so lone surrogates and control characters get through. The low byte is read in its own statement
// to keep the order of the reads fixed.
Char32 ReadChar(FuzzReader& in) {
  const uint8_t b = in.Byte();
  if (b < 0xE0) return kAlphabet[b % (sizeof(kAlphabet) / sizeof(kAlphabet[0]))];
  const Char32 low = in.Byte();
  return low | Char32(in.Byte()) << 8;
}

// Values lie on and just beside round limits, such as 199, 200 and 201, with negative, fractional
// and very large ones added.
const float kCoords[] = {0, 40, 100, 199, 200, 201, 399, 400, 1000, 1080, 2000, 5000, -40, 1e9f, 0.5f};
const float kSizes[] = {0, 80, 81, 600, 1080, 2080, 4080, 8000, 1e6f, 1e30f};

// A composition shown inside the text; its style marks one character
// underlined.
class FuzzComposition : public IMEComposition {
 public:
  // The copy loop does not test the length: the caller must pass at most kMaxLength characters,
  // which step 9 ensures with 1 + byte % 8. Eight characters fill the array and leave no
  // terminating zero, so GetLength marks the end of the text.
  FuzzComposition(Heap* heap, UPInt start, const Char32* text, UPInt length, UPInt styled)
      : mStart(start), mLength(length), mStyled(styled), mStyle(heap) {
    for (UPInt i = 0; i < length; ++i) mText[i] = text[i];
    mStyle.SetUnderline(true);
    mStyle.SetColor(0x336699);
  }
  UPInt GetStart() const override { return mStart; }
  UPInt GetLength() const override { return mLength; }
  SInt32 GetCaretOffset() const override { return 0; }
  const Char32* GetText() const override { return mText; }
  // The pointer refers to a member and is valid only while the composition lives. A styled index
  // at or past the length matches no character, so the composition then has no style of its own.
  const CharFormat* GetStyle(UPInt index) const override { return index == mStyled ? &mStyle : nullptr; }

  static constexpr UPInt kMaxLength = 8;

 private:
  UPInt mStart, mLength, mStyled;
  Char32 mText[kMaxLength] = {};
  CharFormat mStyle;
};

// Formats every message (so that its arguments are read) and drops it.
class QuietLog : public MessageLog {
 public:
  void LogMessageVarg(UInt32, const char* format, va_list args) override {
    // Longer messages are cut to 511 characters and a zero.
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
  }
};

// Answers the line-format callback from the request alone, so that every
// pass over the same text chooses the same breaks.
class FuzzListener : public NullViewListener {
 public:
  // Modes 1 to 3 move the break to the middle, one character earlier, or past the end of the line.
  // A line of 7 characters gets 3 in mode 1 and 10 in mode 3; a line of one character gets 0 in
  // mode 1. Mode 0 declines and leaves the request as it was.
  bool OnLineFormat(TextView*, LineFormatRequest* request) override {
    FUZZ_CHECK(request->LineStart + request->LineLength <= request->TextLength);
    FUZZ_CHECK(request->Text[request->TextLength] == 0);
    // A value differs from itself only when it is NaN, so this rejects NaN widths. The loop
    // includes LineLength, so the widths hold one entry more than the line has characters.
    for (UPInt i = 1; i <= request->LineLength; ++i) FUZZ_CHECK(request->Widths[i] == request->Widths[i]);
    switch (Mode) {
      case 0:
        return false;
      case 1:
        request->ProposedBreak = request->LineLength / 2;
        break;
      case 2:
        // A break of 0 stays 0 instead of going below the start of the line.
        request->ProposedBreak = request->ProposedBreak ? request->ProposedBreak - 1 : 0;
        break;
      default:
        request->ProposedBreak = request->LineLength + 3;
        break;
    }
    request->UseHyphen = Hyphen;
    return true;
  }
  void GetName(String* nameOut) override { *nameOut = "fuzz"; }
  UInt32 GetListenerFlags() const override { return Flags; }

  // These three change only in step 13, which invalidates the view afterwards. They must hold
  // still between the two passes that Check compares.
  UInt32 Flags = 0;
  UInt8 Mode = 0;
  bool Hyphen = false;
};

// First character, character count, x, y, width, height and glyph count of a line. Check reads the
// first two by index, so their places must not change.
typedef std::tuple<SInt32, UInt32, SInt32, SInt32, SInt32, UInt32, UInt32> LineKey;

// Copies the values out of the store, because the next formatting pass may rewrite the lines they
// came from.
std::vector<LineKey> Snapshot(const TextLineStore& store) {
  std::vector<LineKey> keys;
  for (UInt32 i = 0; i < store.GetCount(); ++i) {
    const TextLine* l = store.GetLine(i);
    keys.emplace_back(l->GetFirstChar(), l->GetCharCount(), l->GetX(), l->GetY(), l->GetWidth(), l->GetHeight(),
                      l->GetGlyphCount());
  }
  return keys;
}

// Owns the view, its format pool and whatever the steps hand to the view by pointer. The log and
// the listener are plain members whose addresses the view receives, so the view has to be released
// while they still exist.
class Run {
 public:
  Run(Heap* heap, FontResolver* resolver) : mpHeap(heap), mResolver(resolver) {}

  // The pool comes first because the view is built on it. No editor is made here: steps that need
  // one do nothing until step 11 creates it.
  bool Init() {
    mpPool = new (mpHeap) TextFormatPool(mpHeap);
    if (!mpPool) return false;
    mpView = new (mpHeap) TextView(mpPool, mResolver, &mLog);
    if (!mpView || !mpView->Init()) return false;
    CharFormat format(mpHeap);
    format.SetFontName("Synth");
    format.SetSize(400);
    mpView->GetDocument()->SetDefaultCharFormat(format);
    mpView->SetOptions(TextView::kOpt_Multiline | TextView::kOpt_WordWrap);
    mpView->SetViewRect(Render::RectF(0, 0, 2080, 2080));
    mKeyMap = Ptr<TextKeyMap>::Adopt(new TextKeyMap);
    mClipboard = Ptr<TextClipboard>::Adopt(new TextClipboard);
    return mKeyMap->AddDefaults();
  }

  // The listener is detached first, so that releasing the view cannot call back into it. Run's
  // references to the composition and the images go after the view, and the pool goes last. The
  // null tests cover an Init that stopped halfway.
  ~Run() {
    if (mpView) {
      mpView->SetListener(nullptr);
      mpView->Release();
    }
    mComposition = nullptr;
    for (TextImageDesc* image : mImages) image->ReleaseLocal();
    if (mpPool) mpPool->ReleaseLocal();
  }

  void Step(FuzzReader& in);
  void Check();
  UPInt Length() const { return mpView->GetDocument()->GetLength(); }

 private:
  // Gives 0 to length + 1, so positions one past the end are tried too. With length 10, bytes 0x05
  // and 0x01 make 261, and 261 % 12 is 9. The added 2 also keeps the divisor above zero for an
  // empty text.
  UPInt Position(FuzzReader& in) {
    const UPInt length = Length();
    const UPInt low = in.Byte();
    return (low | UPInt(in.Byte()) << 8) % (length + 2);
  }
  // Up to max characters, filtered as typing filters them.
  UPInt ReadText(FuzzReader& in, Char32* out, UPInt max, bool typed) {
    // The byte gives the number of characters read, not kept: refused ones use up their input and
    // are skipped, so the result can be shorter. With max 16, byte 20 reads 20 % 17 = 3
    // characters. The output gets no terminating zero and needs room for max characters.
    UPInt n = in.Byte() % (max + 1), count = 0;
    for (UPInt i = 0; i < n; ++i) {
      Char32 ch = ReadChar(in);
      if (typed && mHasRestrict) {
        Char32 allowed = 0;
        if (!mRestrict.IsAllowed(ch, &allowed)) continue;
        // The set may let a character in as a different one, and that one is stored.
        ch = allowed;
      }
      out[count++] = ch;
    }
    return count;
  }

  Heap* mpHeap;
  FontResolver* mResolver;
  QuietLog mLog;
  TextFormatPool* mpPool = nullptr;
  TextView* mpView = nullptr;
  TextRestrict mRestrict;
  bool mHasRestrict = false;
  Ptr<FuzzComposition> mComposition;
  Ptr<TextKeyMap> mKeyMap;
  Ptr<TextClipboard> mClipboard;
  UInt32 mTimeMs = 0;
  double mTime = 0;
  FuzzListener mListener;
  std::vector<TextImageDesc*> mImages;
};

// The remainder picks the action, while bits 0x80 and 0x40 of the same byte choose its variant: 66
// and 129 both run case 3, the first with bit 0x40 set, the second with bit 0x80. A case that
// leaves early does not read its operands, so those bytes become the next opcodes.
void Run::Step(FuzzReader& in) {
  TextView* v = mpView;
  TextDocument* doc = v->GetDocument();
  Char32 text[64];
  const uint8_t op = in.Byte();
  switch (op % 21) {
    case 0: {  // typing over the selection
      const UPInt n = ReadText(in, text, 16, true);
      TextView::EditArgs args;
      args.A = v->GetSelectionStart();
      args.B = v->GetSelectionEnd();
      // The selection may run backwards, with its start after its end, but the edit is given an
      // ordered range.
      if (args.A > args.B) std::swap(args.A, args.B);
      args.Text = text;
      args.Count = n;
      const UPInt inserted = v->EditCommand(args.A == args.B ? TextView::kEdit_InsertText : TextView::kEdit_ReplaceWithText, args);
      FUZZ_CHECK(inserted <= n);
      // The caret goes behind what was really inserted, which may be less than what was asked for.
      v->SetSelection(args.A + inserted, args.A + inserted, true);
      break;
    }
    case 1: {  // edits at a position
      TextView::EditArgs args;
      args.A = Position(in);
      args.B = Position(in);
      args.Char = ReadChar(in);
      args.Count = ReadText(in, text, 24, false);
      args.Text = text;
      static const TextView::EditCommandKind kKinds[] = {
          TextView::kEdit_InsertChar,      TextView::kEdit_InsertText,     TextView::kEdit_RemoveChar,
          TextView::kEdit_RemoveRange,     TextView::kEdit_ReplaceWithChar, TextView::kEdit_ReplaceWithText,
          TextView::kEdit_Backspace};
      // The kind is read last and all operands are read whatever it is, so the choice does not
      // shift the input that follows. Only the three range commands get their positions put in
      // order.
      const TextView::EditCommandKind kind = kKinds[in.Byte() % 7];
      if (kind == TextView::kEdit_RemoveRange || kind == TextView::kEdit_ReplaceWithChar ||
          kind == TextView::kEdit_ReplaceWithText) {
        if (args.A > args.B) std::swap(args.A, args.B);
      }
      v->EditCommand(kind, args);
      break;
    }
    case 2: {  // a document pasted into a range
      // The pasted document shares the view's heap and format pool. This step's reference is given
      // up once the command has returned.
      TextDocument* paste = TextDocument::Create(mpHeap, mpPool);
      FUZZ_CHECK(paste);
      const UPInt n = ReadText(in, text, 24, false);
      paste->SetText(text, SPInt(n));
      TextView::EditArgs args;
      args.A = Position(in);
      args.B = Position(in);
      if (args.A > args.B) std::swap(args.A, args.B);
      args.Document = paste;
      v->EditCommand(in.Byte() & 1 ? TextView::kEdit_InsertDocument : TextView::kEdit_ReplaceWithDocument, args);
      paste->ReleaseLocal();
      break;
    }
    case 3: {  // a restrict pattern; a paste purges the whole text
      const UPInt size = in.Byte() % 24;
      char pattern[24];
      for (UPInt i = 0; i < size; ++i) pattern[i] = char(in.Byte());
      // An empty pattern has two meanings: with bit 0x80 filtering stops, without it the empty
      // pattern is set and stays in force. This set filters the typing in step 0 and is separate
      // from the editor's own set in step 11.
      if (size == 0 && (op & 0x80)) {
        mHasRestrict = false;
      } else {
        FUZZ_CHECK(mRestrict.SetPattern(pattern, size));
        mHasRestrict = true;
        if (op & 0x40) mRestrict.Purge(doc);
      }
      break;
    }
    case 4: {  // HTML
      const UPInt low = in.Byte();
      // Two bits of the second byte limit the size to 1023, which fits the buffer. The text may
      // end sooner when the input does, and it is passed by length, without a terminating zero.
      const UPInt size = low | UPInt(in.Byte() & 3) << 8;
      char html[1024];
      UPInt n = 0;
      while (n < size && !in.AtEnd()) html[n++] = char(in.Byte());
      HtmlImageTagList images(mpHeap);
      if (op & 0x80) {
        v->AppendHtmlUtf8(html, SPInt(n), (op & 0x40) != 0, &images);
      } else {
        v->SetHtmlUtf8(html, SPInt(n), (op & 0x40) != 0, &images, nullptr, nullptr, nullptr);
      }
      break;
    }
    case 5: {  // a click, then the hit tests of the point
      // Declarators in one declaration are evaluated from left to right, so x is read before y.
      // Two reads as arguments of one call would have no fixed order.
      const float x = in.Value(kCoords, true), y = in.Value(kCoords, true);
      const SInt32 caret = v->GetNearestCharIndexAtPoint(x, y);
      FUZZ_CHECK(caret >= 0);
      v->GetCharIndexAtPoint(x, y);
      v->GetLineIndexAtPoint(x, y);
      UPInt start = 0, length = 0;
      if (v->IsUrlAtPoint(x, y, &start, &length)) FUZZ_CHECK(start + length <= Length());
      // With bit 0x80 the old selection start stays as the anchor and the click extends the
      // selection; otherwise both ends meet at the caret.
      const UPInt anchor = (op & 0x80) ? v->GetSelectionStart() : UPInt(caret);
      v->SetSelection(anchor, UPInt(caret), true);
      break;
    }
    case 6: {  // options, alignment byte, view rectangle
      const uint8_t what = in.Byte();
      if (what & 1) v->SetOptions(in.Byte());
      if (what & 2) v->SetAlignmentByte(in.Byte());
      if (what & 4) {
        const float x = in.Value(kCoords, true), y = in.Value(kCoords, true);
        const float w = in.Value(kSizes), h = in.Value(kSizes);
        // Without reformat the rectangle is the formatting pass's own.
        v->SetViewRect(Render::RectF(x, y, x + w, y + h));
      }
      break;
    }
    case 7: {  // a character format over a range
      CharFormat format(mpHeap);
      const uint8_t what = in.Byte();
      if (what & 1) format.SetSize(UInt16(in.Byte() * 16));
      if (what & 2) format.SetBold(true);
      if (what & 4) format.SetUnderline(in.Byte() & 1);
      // The byte is taken as signed before scaling, so 0xFF gives -20, and the full range of -2560
      // to 2540 fits 16 bits.
      if (what & 8) format.SetLetterSpacing(SInt16(SInt8(in.Byte())) * 20);
      if (what & 16) format.SetKerning(true);
      if (what & 32) format.SetUrl("http://a");
      if (what & 64) format.SetFontName(in.Byte() & 1 ? "Synth" : "Missing,Synth");
      if (what & 128) format.SetColor(in.Word());
      // Positions are ordered in the call below. Equal ones give an empty range, and the end may
      // be one past the text.
      const UPInt a = Position(in), b = Position(in);
      v->SetCharFormat(format, a < b ? a : b, SPInt(a < b ? b : a));
      break;
    }
    case 8: {  // a paragraph format over a range
      ParaFormat para;
      const uint8_t what = in.Byte();
      if (what & 1) para.SetAlign(UInt8(in.Byte() % 4));
      if (what & 2) para.SetBullet(in.Byte() & 1);
      if (what & 4) para.SetIndent(SInt16(SInt8(in.Byte())) * 8);
      if (what & 8) para.SetBlockIndent(UInt16(in.Byte()));
      if (what & 16) para.SetLeftMargin(UInt16(in.Byte()));
      if (what & 32) para.SetRightMargin(UInt16(in.Byte()));
      if (what & 64) para.SetLeading(SInt16(SInt8(in.Byte())));
      if (what & 128) {
        const UInt32 count = in.Byte() % 5;
        if (para.AllocTabStops(count))
          for (UInt32 i = 0; i < count; ++i) para.SetTabStop(i, in.Byte() * 4u);
      }
      const UPInt a = Position(in), b = Position(in);
      v->SetParaFormat(para, a < b ? a : b, SPInt(a < b ? b : a));
      break;
    }
    case 9: {  // a composition, or none
      TextEditor* editor = v->GetEditor();
      if (!editor) break;
      if (op & 0x80) {
        // The editor is told to let go before Run drops its reference.
        editor->SetComposition(nullptr);
        mComposition = nullptr;
        break;
      }
      const UPInt n = 1 + in.Byte() % FuzzComposition::kMaxLength;
      for (UPInt i = 0; i < n; ++i) text[i] = ReadChar(in);
      const UPInt at = Position(in);
      // May be at or past the composition's length, which leaves it without a styled character.
      const UPInt styled = in.Byte() % 8;
      mComposition = Ptr<FuzzComposition>::Adopt(new FuzzComposition(mpHeap, at, text, n, styled));
      editor->SetComposition(mComposition.Get());
      break;
    }
    case 10: {  // scrolling
      const UInt32 to = in.Word() % 4096;
      if (op & 0x80) {
        v->SetHScroll(to);
      } else if (op & 0x40) {
        v->ScrollLineToBottom(to % 64);
      } else {
        v->SetVScroll(to % 64);
      }
      break;
    }
    case 11: {  // an editor with its flags, or none
      v->SetMaxChars(op & 0x40 ? in.Byte() * 8u : 0);
      const uint8_t flags = in.Byte();
      // This value is reserved for removing the editor. 0x7F still sets every bit tested below.
      if (flags == 0xFF) {
        v->SetEditor(nullptr);
        mComposition = nullptr;
        break;
      }
      TextEditor* editor = v->GetEditor();
      if (!editor) {
        editor = TextEditor::Create(mpHeap, v);
        FUZZ_CHECK(editor);
        // Run keeps the key map and the clipboard, so an editor made after a removal gets the same
        // two objects.
        editor->SetKeyMap(mKeyMap.Get());
        editor->SetClipboard(mClipboard.Get());
      }
      editor->SetReadOnly(flags & 1);
      editor->SetSelectable(flags & 2);
      editor->SetRichClipboard(flags & 4);
      if (flags & 8) {
        const UPInt size = in.Byte() % 16;
        char pattern[16];
        for (UPInt i = 0; i < size; ++i) pattern[i] = char(in.Byte());
        editor->SetRestrict(pattern, size);
      } else if (flags & 16) {
        editor->ClearRestrict();
      }
      // With both bits set, focus is gained and then lost within one step.
      if (flags & 32) editor->OnFocusGained();
      if (flags & 64) editor->OnFocusLost();
      break;
    }
    case 12: {  // an image substitution, or none
      if (op & 0x80) {
        v->ClearImageSubstitutions();
        v->Invalidate(TextView::kReason_Replaced);
        break;
      }
      const UPInt n = 1 + in.Byte() % 4;
      for (UPInt i = 0; i < n; ++i) text[i] = ReadChar(in);
      TextImageDesc* image = new TextImageDesc;
      image->mWidth = in.Value(kSizes);
      image->mHeight = in.Value(kSizes);
      // Run holds the reference from creation until its destructor, even after the substitutions
      // are cleared.
      mImages.push_back(image);
      v->GetImageSubstitutions(true)->Add(text, n, image);
      v->Invalidate(TextView::kReason_Replaced);
      break;
    }
    case 13:  // the line-format callback
      mListener.Flags = op & 0x80 ? UInt32(TextViewListener::kWants_LineFormat) : 0u;
      mListener.Mode = UInt8(in.Byte() % 4);
      mListener.Hyphen = (op & 0x40) != 0;
      v->SetListener(&mListener);
      // Lines broken under the old mode must be redone; otherwise Check would compare them with a
      // full pass under the new one.
      v->Invalidate(TextView::kReason_Replaced);
      break;
    case 14: {  // queries
      // May lie far beyond the last line, as the position below may lie past the text. Most
      // results are dropped: the queries only have to cope with such arguments.
      const UInt32 line = in.Byte();
      UPInt count = 0;
      if (v->GetLineText(line, &count)) FUZZ_CHECK(count <= Length() + 1);
      Render::RectF r;
      const UPInt at = Position(in);
      v->GetCharBoundaries(&r, at);
      v->GetExactCharBoundaries(&r, at);
      TextView::LineMetrics metrics;
      v->GetLineMetrics(line, &metrics);
      bool ends = false;
      v->GetLineLength(line, &ends);
      v->GetLineIndexOfChar(at);
      v->GetFirstCharInParagraph(at);
      v->GetParagraphLength(at);
      v->GetCharIndexInLine(line, in.Value(kCoords, true));
      v->GetCharIndexInLineAtX(line, in.Value(kCoords, true));
      v->GetBottomVScroll();
      break;
    }
    case 15: {  // output: HTML, text and a layout
      StringBuffer html(mpHeap);
      v->GetHtml(&html);
      Render::TextLayout::Builder builder(mpHeap);
      v->CreateLayout(&builder);
      break;
    }
    case 16: {  // plain text
      const UPInt n = ReadText(in, text, 64, false);
      v->SetTextWide(text, SPInt(n));
      break;
    }
    case 18: {  // keys through the key map
      TextEditor* editor = v->GetEditor();
      if (!editor) break;
      static const UInt8 kKeys[] = {8, 13, 16, 33, 34, 35, 36, 37, 38, 39, 40, 45, 46, 65, 67, 86, 88};
      const uint8_t key = in.Byte();
      // The table has one-byte entries, so sizeof is their count: key 18 picks entry 1, which is
      // 13. From 0xF0 on, the next byte is used as the code itself.
      const UInt32 code = key < 0xF0 ? kKeys[key % sizeof(kKeys)] : in.Byte();
      const UInt32 modifiers = (in.Byte() & 3) | 0x80;
      if (op & 0x80) {
        editor->OnKeyUp(code, modifiers);
      } else {
        editor->OnKeyDown(code, modifiers);
      }
      break;
    }
    case 19: {  // typed characters
      TextEditor* editor = v->GetEditor();
      if (!editor) break;
      const UPInt n = 1 + in.Byte() % 8;
      // These characters bypass Run's restrict set; the editor may have its own from step 11.
      for (UPInt i = 0; i < n; ++i) editor->OnChar(ReadChar(in));
      break;
    }
    case 20: {  // the mouse, and the time passing
      TextEditor* editor = v->GetEditor();
      if (!editor) break;
      const float x = in.Value(kCoords, true), y = in.Value(kCoords, true);
      const uint8_t what = in.Byte();
      // Two clocks advance separately, and neither goes back. For example, 0x43 adds 301 to the
      // milliseconds and 0.3 to the other clock, and then, as 0x43 % 4 is 3, calls Advance with
      // the latter.
      mTimeMs += what & 0x80 ? 1000 : what & 0x40 ? 301 : 100;
      mTime += (what & 0x0F) * 0.1;
      switch (what % 4) {
        case 0:
          editor->OnMouseDown(x, y, 1, mTimeMs);
          break;
        case 1:
          editor->OnMouseMove(x, y);
          break;
        case 2:
          editor->OnMouseUp(x, y, 0);
          break;
        default:
          editor->Advance(mTime);
          break;
      }
      break;
    }
    case 17: {  // a highlight
      TextHighlighter* highlighter = v->GetHighlighter(true);
      if (highlighter) {
        HighlightDesc desc;
        desc.Start = UInt32(Position(in));
        // Up to 255 characters from any position, so a highlight may reach past the end of the
        // text.
        desc.Length = in.Byte();
        highlighter->AddWithNewId(desc);
      }
      break;
    }
  }
}

// Brings the lines up to date, tests document and store, then repeats the layout in full. As the
// full pass comes last, the next step usually starts from its lines.
void Run::Check() {
  TextView* v = mpView;
  v->FormatIfNeeded();
  const char* failure = nullptr;
  if (!v->GetDocument()->CheckInvariants(&failure)) {
    std::fprintf(stderr, "document: %s\n", failure);
    FUZZ_CHECK(false);
  }
  if (!v->GetLineStore().CheckInvariants(&failure)) {
    std::fprintf(stderr, "line store: %s\n", failure);
    FUZZ_CHECK(false);
  }
  // The lines cover the text with the composition shown, without gaps.
  const UPInt length = Length();
  UPInt shown = length;
  const IMEComposition* composition = v->GetComposition();
  // It is shown before a stored character: one of the text, or the last
  // paragraph's terminating 0.
  const TextDocument* doc = v->GetDocument();
  const bool endChar = doc->GetParagraphCount() > 0 && doc->GetLastParagraph()->HasEndChar();
  // With 5 characters, a composition of 3 at position 5 makes 8 shown if the terminator exists. At
  // position 6 it has no stored character to stand before, so 5 remain.
  if (IMEPosition::IsActive(composition) &&
      (composition->GetStart() < length || (composition->GetStart() == length && endChar)))
    shown += composition->GetLength();
  const std::vector<LineKey> incremental = Snapshot(v->GetLineStore());
  UInt64 covered = 0;
  for (const LineKey& key : incremental) {
    // Each line must start where the one before it ended: lines of 4 and 3 characters start at 0
    // and 4 and cover 7.
    FUZZ_CHECK(std::get<0>(key) == SInt64(covered));
    covered += std::get<1>(key);
  }
  if (v->GetDocument()->GetParagraphCount() > 0) FUZZ_CHECK(covered == shown);
  // Automatic sizes feed one pass's result into the next.
  if (v->HasOption(TextView::kOpt_AutoSizeX) || v->HasOption(TextView::kOpt_AutoSizeY)) return;
  // The snapshot above was taken before this, since the full pass replaces the lines it is
  // compared with.
  v->Invalidate(TextView::kReason_Replaced);
  v->FormatIfNeeded();
  FUZZ_CHECK(Snapshot(v->GetLineStore()) == incremental);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool sKernelStarted = KernelSystem::Init();
  FUZZ_CHECK(sKernelStarted);
  if (size == 0 || size > kMaxInput) return 0;
  // The source, the font states and the resolver are built once and serve all inputs. The resolver
  // takes pointers to the other two, so they are declared before it.
  static SyntheticSource sSource('i');
  static Ptr<FontStates> sStates = Ptr<FontStates>::Adopt(new FontStates(nullptr));
  static Ptr<FontResolver> sResolver = [] {
    Ptr<FontResolver> r = Ptr<FontResolver>::Adopt(new FontResolver(&sSource, sStates.Get()));
    FUZZ_CHECK(r->Init());
    return r;
  }();
  Heap* heap = Memory::GetGlobalHeap()->CreateHeap("text_edit_fuzzer", HeapDesc());
  FUZZ_CHECK(heap);
  {
    // The inner block destroys the run before the heap's blocks are counted; a reference missed in
    // a step then shows up as a block left over.
    Run run(heap, sResolver.Get());
    FUZZ_CHECK(run.Init());
    FuzzReader in(data, size);
    // Step reads at least its opcode, so the input shrinks on every turn.
    for (int step = 0; step < kMaxSteps && !in.AtEnd(); ++step) {
      run.Step(in);
      run.Check();
      if (run.Length() > kMaxLength) break;
    }
  }
  FUZZ_CHECK(heap->GetBlockCount() == 0);
  heap->Release();
  return 0;
}
