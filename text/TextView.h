// A text view shows one text document inside a view rectangle: it owns the
// document (a TextViewDocument whose change hooks only set status bits) and
// the formatted lines, and formats lazily: Format keeps the lines of
// paragraphs whose id and edit counter are unchanged and rebuilds the rest
// with the paragraph formatter, then applies automatic size, text auto-size,
// vertical alignment and scroll clamping. Lengths are twips; the inner text
// rectangle is the view rectangle less a 40-twip gutter on every side.
// The view does not own its listener, font resolver or message log; each
// must outlive it. Movie thread only.
#ifndef AMBREL_TEXT_TEXTVIEW_H
#define AMBREL_TEXT_TEXTVIEW_H

#include "kernel/RefCount.h"
#include "kernel/String.h"
#include "render/Geometry.h"
#include "text/IMEState.h"
#include "text/TextDocument.h"
#include "text/TextFilter.h"
#include "text/TextLine.h"

namespace Ambrel {
class MessageLog;
namespace Vyx {

class FontResolver;
class HtmlImageTagList;
class ImageSubstitutionTable;
struct HighlightDesc;
class TextHighlighter;
class TextEditor;
class TextStyleSheet;
class TextView;

// What the line-format callback is shown of the line being built.
struct LineFormatRequest {
  const Char32* Text;      // the paragraph, 0-terminated
  UPInt TextLength;
  const float* Widths;     // x after each character of the line (entry 0 is 0)
  UPInt LineStart;         // index in Text of the line's first character
  UPInt LineLength;        // characters on the line so far
  float VisibleWidth;      // available width less leading entries without characters
  float LineWidth;         // the pen, less the same
  float WrapWidth;         // the pen at the word-wrap point, less the same
  float HyphenWidth;       // U+002D in font units, 0 without that glyph
  UInt8 Alignment;         // 0 left, 1 right, 2 centre, 3 justify
  UPInt ProposedBreak;     // in and out: characters before the break
  bool UseHyphen;          // out
};

// Implemented by the owner of a view (the text field); the view only calls
// it. The operations from TranslateKey to MayRemoveText belong to the
// editor, which calls them with itself.
class TextViewListener {
 public:
  enum Wants : UInt32 {
    kWants_LineFormat = 0x1,
    kWants_MaxScrollChanged = 0x4,
    kWants_Formatted = 0x8,
  };
  virtual ~TextViewListener() {}
  // May move request->ProposedBreak and set UseHyphen; true to apply them.
  virtual bool OnLineFormat(TextView* view, LineFormatRequest* request) = 0;
  virtual void OnHScroll(TextView* view, UInt32 hscroll) = 0;
  virtual void OnVScroll(TextView* view, UInt32 firstVisibleLine) = 0;
  virtual void OnMaxScrollChanged(TextView* view) = 0;
  virtual void OnFormatted(TextView* view) = 0;
  // The editor's slots. The key code the editor uses for keyCode.
  virtual UInt32 TranslateKey(TextEditor* editor, UInt32 keyCode) = 0;
  // The character to use for ch (the editor does not call it).
  virtual Char32 TranslateChar(TextEditor* editor, Char32 ch) = 0;
  // After every change the editor made to the text.
  virtual void OnTextChanged(TextEditor* editor) = 0;
  // After every caret placement.
  virtual void OnCaretMoved(TextEditor* editor) = 0;
  // After every blink toggle, with the new phase.
  virtual void OnCaretBlink(TextEditor* editor, bool visible) = 0;
  // Asked before a paste inserts length characters of text at position
  // and before a cut or paste removes [position, position + length);
  // false cancels the operation.
  virtual bool MayInsertText(TextEditor* editor, UPInt position, UPInt length, const Char32* text) = 0;
  virtual bool MayRemoveText(TextEditor* editor, UPInt position, UPInt length) = 0;
  // The field's name for messages, into *nameOut.
  virtual void GetName(String* nameOut) = 0;
  // kWants_* bits.
  virtual UInt32 GetListenerFlags() const = 0;
};

// The document of a view: its change hooks request a reformat.
class TextViewDocument : public TextDocument {
 public:
  TextViewDocument(TextFormatPool* pool, TextView* view) : TextDocument(pool), mpView(view) {}
  TextView* GetView() const { return mpView; }

 protected:
  void OnInsertText(UPInt position, UPInt count, const Char32* text) override;
  void OnInsertTextUtf8(UPInt position, UPInt count, const char* text) override;
  void OnRemoveText(UPInt position, UPInt count) override;
  void OnParagraphRemoved(const TextParagraph& paragraph) override;

 private:
  TextView* mpView;  // the view owns this document
};

// The text auto-size factor for the inner size (w, h) and the text size;
// mode 1 shrink, 2 fit. 1 means leave the lines alone; the result is always
// finite and > 0 (degenerate sizes give 1).
float ComputeTextAutoSizeFactor(UInt8 mode, float innerWidth, float innerHeight, float textWidth,
                                float textHeight, float minLineHeight);

class TextView : public RefCounted {
 public:
  enum Options : UInt8 {
    kOpt_AutoSizeX = 0x01,
    kOpt_AutoSizeY = 0x02,
    kOpt_Multiline = 0x04,
    kOpt_WordWrap = 0x08,
    kOpt_Password = 0x10,
    kOpt_DeviceFonts = 0x20,
    kOpt_QuarterPixel = 0x40,
    kOpt_Hinting = 0x80,
  };
  enum Status : UInt8 {
    kStatus_FormatChanged = 0x01,
    kStatus_FormatAll = 0x02,
    kStatus_Reported = 0x10,
    kStatus_SmallTextFont = 0x20,
  };
  // Alignment byte fields.
  enum : UInt8 {
    kAlign_AnchorMask = 0x03,
    kAlign_VAlignMask = 0x0C,
    kAlign_VAlignShift = 2,
    kAlign_TextAutoSizeMask = 0x30,
    kAlign_TextAutoSizeShift = 4,
    kAlign_OwnerMask = 0xC0,
  };
  enum VAlign : UInt8 { kVAlign_None = 0, kVAlign_Top = 1, kVAlign_Bottom = 2, kVAlign_Center = 3 };
  // Reasons with bit 0x100 reformat every line (kReason_Substitutions: the
  // substitution table changed under unchanged paragraphs).
  enum : UInt32 {
    kReason_FormatSet = 1,
    kReason_DocumentChanged = 2,
    kReason_Appended = 6,
    kReason_Substitutions = 0x100,
    kReason_Replaced = 262
  };
  static constexpr float kGutter = 40.0f;

  // pool and resolver must outlive the view; log may be null. Call Init.
  TextView(TextFormatPool* pool, FontResolver* resolver, MessageLog* log);
  ~TextView() override;
  // Creates the document; false when out of memory.
  bool Init();
  // Releases the document and every line; a closed view formats nothing.
  void Close();

  TextViewDocument* GetDocument() const { return mpDocument; }
  FontResolver* GetFontResolver() const { return mpResolver; }
  MessageLog* GetLog() const { return mpLog; }
  TextViewListener* GetListener() const { return mpListener; }
  // Not owned; null removes it.
  void SetListener(TextViewListener* listener) { mpListener = listener; }
  TextLineStore& GetLineStore() { return mLines; }
  const TextLineStore& GetLineStore() const { return mLines; }

  virtual void Invalidate(UInt32 reason);
  virtual void OnParagraphRemoved(const TextParagraph& paragraph);

  // The view's substitution table (owned); with create one is made on
  // first use. Changing it asks for a full reformat through Invalidate.
  ImageSubstitutionTable* GetImageSubstitutions(bool create = false);
  // The view's highlights (owned), made on first use with create; null
  // without or when out of memory.
  TextHighlighter* GetHighlighter(bool create = false);
  void ClearImageSubstitutions();

  UInt8 GetOptions() const { return mOptions; }
  bool HasOption(UInt8 bit) const { return (mOptions & bit) != 0; }
  void SetOptions(UInt8 options) {
    mOptions = options;
    mStatus |= kStatus_FormatAll;
  }
  void SetAutoSizeX() { SetOption(kOpt_AutoSizeX); }
  void SetAutoSizeY() { SetOption(kOpt_AutoSizeY); }
  void SetWordWrap() { SetOption(kOpt_WordWrap); }
  void ClearWordWrap();
  UInt8 GetAlignmentByte() const { return mAlignment; }
  // Bits 0-5 (the owner's bits 6-7 stay); everything is reformatted.
  void SetAlignmentByte(UInt8 value);
  UInt8 GetTextAutoSize() const { return UInt8((mAlignment & kAlign_TextAutoSizeMask) >> kAlign_TextAutoSizeShift); }
  UInt8 GetVAlign() const { return UInt8((mAlignment & kAlign_VAlignMask) >> kAlign_VAlignShift); }
  UInt8 GetStatus() const { return mStatus; }
  void SetReported() { mStatus |= kStatus_Reported; }
  UInt16 GetGeneration() const { return mGeneration; }
  UInt32 GetTextWidth() const { return mTextWidth; }
  UInt32 GetTextHeight() const { return mTextHeight; }
  const Render::RectF& GetViewRect() const { return mViewRect; }
  float GetInnerWidth() const { return mLines.GetInnerRect().Width(); }
  float GetInnerHeight() const { return mLines.GetInnerRect().Height(); }

  // Stores the rectangle; with reformat it decides what must be rebuilt.
  void SetViewRect(const Render::RectF& rect, bool reformat = true);
  // The formatting pass.
  void Format();
  // Formats when a status bit asks for it; whether it did.
  bool FormatIfNeeded();
  // The largest first visible line that still shows the last line.
  UInt32 GetMaxVScroll();
  // The largest horizontal scroll, twips.
  UInt32 GetMaxHScroll() const;

  // Queries, scrolling, hit tests and editing (TextViewQueries.cpp).
  // Points are in view space; boundaries in text space plus the gutter.
  struct LineMetrics {
    UInt32 Width, Height, Ascent, Descent;
    SInt32 X, Leading;
  };
  enum EditCommandKind : UInt8 {
    kEdit_InsertChar,
    kEdit_InsertText,
    kEdit_InsertDocument,
    kEdit_RemoveChar,
    kEdit_RemoveRange,
    kEdit_ReplaceWithChar,
    kEdit_ReplaceWithText,
    kEdit_ReplaceWithDocument,
    kEdit_Backspace,
  };
  // A and B: the position or range; Text and Count, Char or Document as
  // the kind needs.
  struct EditArgs {
    UPInt A = 0, B = 0;
    Char32 Char = 0;
    const Char32* Text = nullptr;
    UPInt Count = 0;
    const TextDocument* Document = nullptr;
  };
  // The view's editor (TextEditor::Create installs it), or null; no
  // reference is handed over.
  TextEditor* GetEditor() const { return mpEditor.Get(); }
  // Takes a reference to editor (null: none) and detaches a previous one.
  void SetEditor(TextEditor* editor);
  // An editor that is not read-only is attached; the maximum scrolls and
  // the text height depend on it.
  bool IsEditable() const;
  // The editor calls this when its read-only flag changed.
  void OnEditorChanged();
  // The editor's composition shown inside the text, or null.
  IMEComposition* GetComposition() const;
  UInt32 GetMaxChars() const { return mMaxChars; }
  void SetMaxChars(UInt32 count) { mMaxChars = count; }

  UInt32 GetVScroll() {
    FormatIfNeeded();
    return mLines.GetFirstVisibleLine();
  }
  UInt32 GetHScroll() {
    FormatIfNeeded();
    return mLines.GetHScroll();
  }
  UInt32 GetLineCount() {
    FormatIfNeeded();
    return mLines.GetCount();
  }
  bool SetVScroll(UInt32 line);
  bool SetHScroll(UInt32 x);
  bool GetLineMetrics(UInt32 index, LineMetrics* out);
  SInt32 GetLineOffset(UInt32 index);
  SInt32 GetLineLength(UInt32 index, bool* endsParagraphOut);
  // The document's characters of the line (inside one paragraph's buffer)
  // and their number; null out of range.
  const Char32* GetLineText(UInt32 index, UPInt* countOut);
  SInt32 GetLineIndexOfChar(UPInt position);
  SInt32 GetLineIndexAtPoint(float x, float y);
  SInt32 GetCharIndexAtPoint(float x, float y);
  // For caret placement: the nearest position, 0 without lines.
  SInt32 GetNearestCharIndexAtPoint(float x, float y);
  SInt32 GetCharIndexInLine(UInt32 line, float x);
  SInt32 GetCharIndexInLineAtX(UInt32 line, float x);
  // Whether a link glyph is at the point; its whole range into
  // startOut/lengthOut (either may be null).
  bool IsUrlAtPoint(float x, float y, UPInt* startOut, UPInt* lengthOut);
  // The first character and the character count of the glyph entry that
  // holds position; false when no formatted line holds it.
  bool FindGlyphAt(UPInt position, UPInt* firstOut, UPInt* countOut);
  bool GetCharBoundaries(Render::RectF* out, UPInt position);
  bool GetExactCharBoundaries(Render::RectF* out, UPInt position);
  // The last line, from the first visible one on, that is wholly visible.
  UInt32 GetBottomVScroll();
  // Scrolls the least that shows line at the bottom; whether it moved.
  bool ScrollLineToBottom(UInt32 line);
  SInt32 GetFirstCharInParagraph(UPInt position);
  SInt32 GetParagraphLength(UPInt position);

  // Text, HTML and formats. length -1: up to the terminating 0.
  void SetText(const char* utf8, SPInt length = -1);
  void SetTextWide(const Char32* text, SPInt length = -1);
  void SetHtmlUtf8(const char* text, SPInt length, bool condenseWhite, HtmlImageTagList* images,
                   TextStyleSheet* styleSheet, const CharFormat* baseChar, const ParaFormat* basePara);
  void SetHtmlWide(const Char32* text, SPInt length, bool condenseWhite, HtmlImageTagList* images,
                   TextStyleSheet* styleSheet, const CharFormat* baseChar, const ParaFormat* basePara);
  void AppendHtmlUtf8(const char* text, SPInt length, bool condenseWhite, HtmlImageTagList* images);
  // Continues the formats at the text's last character; CR and LF each
  // end a paragraph.
  void AppendText(const char* utf8, SPInt length = -1);
  void ReplaceText(const Char32* text, UPInt start, UPInt end, SPInt count);
  void GetHtml(StringBuffer* out) const;
  void CopyTextTo(String* out) const;
  String GetTextUtf8() const;
  void SetCharFormat(const CharFormat& format, UPInt start, SPInt end);
  void SetParaFormat(const ParaFormat& format, UPInt start, SPInt end);
  // Typed text continues the formats before position.
  void SetDefaultFormatsFromPos(UPInt position);

  // The selection highlight, made on first use; null when out of memory.
  HighlightDesc* GetSelectionHighlight();
  void SetSelectionTextColor(UInt32 color);
  void SetSelectionBackgroundColor(UInt32 color);
  // With updateHighlight the selection highlight covers [min, max).
  void SetSelection(UPInt start, UPInt end, bool updateHighlight);
  UPInt GetSelectionStart() const { return mSelectionStart; }
  UPInt GetSelectionEnd() const { return mSelectionEnd; }
  void InvalidateHighlights();

  // The number of characters inserted (or removed, for the removals).
  UPInt EditCommand(EditCommandKind kind, const EditArgs& args);
  TextFilter& GetFilter() { return mFilter; }
  // ARGB; a colour with alpha draws the background (and border).
  void SetBackgroundColors(UInt32 background, UInt32 border) {
    mBackgroundColor = background;
    mBorderColor = border;
  }
  UInt32 GetBackgroundColor() const { return mBackgroundColor; }
  UInt32 GetBorderColor() const { return mBorderColor; }
  // Bits 0 and 1 give the glyphs' raster-key flags 0x8 and 0x10.
  UInt8 GetLayoutByte() const { return mLayoutByte; }
  void SetLayoutByte(UInt8 value) { mLayoutByte = value; }
  // Truncated, its low 4 bits become bits 12-15 of the glyphs' raster-key
  // flags (a value below 0, not finite or past 32 bits gives 0).
  float GetLayoutValue() const { return mLayoutValue; }
  void SetLayoutValue(float value) { mLayoutValue = value; }
  // The visible text as a layout: records, background and bounds.
  void CreateLayout(Render::TextLayout::Builder* builder);

 private:
  friend class ParagraphFormatter;
  void SetOption(UInt8 bit) {
    if (!(mOptions & bit)) mOptions |= bit;
    mStatus |= kStatus_FormatAll;
  }
  void SetInnerRect(const Render::RectF& rect);
  void ApplyAutoSize();
  void ApplyTextAutoSize();
  void ApplyVerticalAlignment();
  void RealignLines();
  void ClampScroll(bool* maxChangedOut, UInt32 oldMaxV, UInt32 oldMaxH);

  TextViewDocument* mpDocument = nullptr;  // owned
  FontResolver* mpResolver;
  TextViewListener* mpListener = nullptr;
  ImageSubstitutionTable* mpImageSubstitutions = nullptr;  // owned
  TextHighlighter* mpHighlighter = nullptr;                 // owned
  TextFormatPool* mpPool;
  TextLineStore mLines;
  Render::RectF mViewRect;
  UInt32 mTextWidth = 0;
  UInt32 mTextHeight = 0;
  UInt32 mMaxChars = 0;  // 0: no limit
  Ptr<TextEditor> mpEditor;
  TextFilter mFilter;
  UInt32 mBackgroundColor = 0;
  UInt32 mBorderColor = 0;
  UPInt mSelectionStart = 0;
  UPInt mSelectionEnd = 0;
  UInt32 mCachedMaxVScroll = 0;
  UInt16 mCachedMaxVScrollGeneration = 0;
  MessageLog* mpLog;
  UInt16 mGeneration = 1;
  float mLayoutValue = 0;
  UInt8 mLayoutByte = 0;
  UInt8 mAlignment = 0;
  UInt8 mOptions = kOpt_Hinting;
  UInt8 mStatus = 0;
  // The composition as the last pass laid it out: its document range and
  // the id of the paragraph whose lines show it (-1: none).
  UPInt mShownCompositionStart = 0;
  UPInt mShownCompositionLength = 0;
  SInt32 mCompositionParagraphId = -1;
  bool mRealign = false;  // set by formatting: right/centre lines must move
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_TEXTVIEW_H
