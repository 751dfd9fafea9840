// The display object of a dynamic or input text (DefineEditText) and of every
// text field a script makes. It owns a text view (document, lines, editor)
// that it sets up from the edit-text definition, answers the display-object
// operations from the view rectangle, gives the view to its render-tree text
// node (whose layout the movie rebuilds from the view when marked dirty) and
// listens to the view and its editor. The script side reaches it through its
// binding (TextFieldBinding). The field holds its definition and view; the
// view does not count its listener, so the field closes the view before it
// dies. Main thread only.
#ifndef AMBREL_MOVIE_DISPLAY_TEXTFIELD_H
#define AMBREL_MOVIE_DISPLAY_TEXTFIELD_H

#include "kernel/Array.h"
#include "kernel/String.h"
#include "movie/display/InteractiveObject.h"
#include "text/FontResolver.h"
#include "text/TextFormatPool.h"
#include "text/TextView.h"

namespace Ambrel {
namespace Vyx {

class EditTextCharacterDef;
class FontResolver;
class HtmlImageTagList;
class TextFormatPool;
class ResourceBindTable;
class TextDocument;
class TextEditor;
class TextImageDesc;
class TextStyleSheet;
class TextTranslator;
class TextField;

// One link of a styled HTML text: characters [First, First + Length), its
// characters with their formats before any link style (pSaved), and how many
// controllers hover and press it.
struct TextLinkRange {
  UPInt First = 0;
  UPInt Length = 0;
  Ptr<TextDocument> pSaved;
  SInt32 HoverCount = 0;
  SInt32 ActiveCount = 0;
};

// The link state of one pointer or controller (0 to 5).
struct TextLinkState {
  UInt32 Link = 0;  // 1-based index into the links, 0 none
  UInt8 Hover = 0;
  UInt8 Active = 0;
};

// The holder of a field's script style sheet. The script side derives it and
// creates it when a style sheet is assigned; the field owns it while its owns
// flag is set. Links are sorted by First and do not overlap.
class TextFieldStyleSheetHolder : public NewOverrideBase {
 public:
  static constexpr UInt32 kLinkStateCount = 6;
  // Change states the script style sheet reports (AdvanceFrame reads them).
  enum ChangeState : UInt32 { kChange_None = 0, kChange_Pending = 1, kChange_Reapply = 2, kChange_Done = 3 };

  virtual ~TextFieldStyleSheetHolder() {}
  virtual bool HasStyleSheet() const = 0;
  // The style sheet (no reference handed over), or null.
  virtual TextStyleSheet* GetTextStyleSheet() const = 0;
  // kChange_*; the base never changes.
  virtual UInt32 GetChangeState() const { return kChange_None; }
  virtual void SetChangeState(UInt32 state) { (void)state; }

  ArrayLH<TextLinkRange> Links;
  TextLinkState States[kLinkStateCount];
};

// The text-field operations of a script binding (DisplayObjectBinding::
// GetTextFieldBinding); the field only calls them.
class TextFieldBinding {
 public:
  virtual ~TextFieldBinding() {}
  // Whether a script style sheet governs the field.
  virtual bool HasStyleSheet() = 0;
  // The script style sheet's styles (no reference handed over), or null.
  virtual TextStyleSheet* GetStyleSheetData() = 0;
  // After the text was set or replaced by the field or the editor.
  virtual void DispatchChange() = 0;
  // kind 2 the pointer entered the link at character index, 3 it left.
  virtual void DispatchLinkHover(UInt32 kind, UPInt charIndex, UInt32 controller) = 0;
  // A pointer event of the field; true when a link click was handled.
  virtual bool OnTextFieldEvent(const CoreEvent& event) = 0;
  // A typed character; false when a listener refused it.
  virtual bool OnCharInput(Char32 ch, UInt32 controller) = 0;
  virtual void DispatchScroll() = 0;
  // Text about to be inserted at position; false when refused.
  virtual bool DispatchTextInput(UPInt position, UPInt length, const Char32* text, UInt32 controller) = 0;
  // The layout changed (size, scroll or lines): the script side refreshes
  // what it derives from it.
  virtual void OnTextLayoutChanged() = 0;
  // The frame operation, called while the field's kTF_NotifyFrame is set.
  virtual void OnTextFieldFrame() = 0;
};

class TextField : public InteractiveObject, public TextViewListener {
 public:
  // The field's flags word.
  enum TextFieldFlags : UInt32 {
    kTF_AutoSize = 0x1,
    kTF_Html = 0x2,
    kTF_Password = 0x4,
    kTF_NoTranslate = 0x8,
    kTF_CondenseWhite = 0x10,
    kTF_OverLink = 0x20,
    kTF_LastAdvanceFlag = 0x40,
    kTF_MouseWheel = 0x80,
    kTF_RichClipboard = 0x100,
    kTF_AlwaysShowSelection = 0x200,
    kTF_NoSelectOnFocus = 0x400,
    kTF_IMEDisabled = 0x800,  // set and read by the script side
    kTF_SetAsHtml = 0x1000,
    kTF_GeometryChanged = 0x2000,
    kTF_StatePending = 0x4000,
    kTF_NotifyFrame = 0x8000,
    kTF_ForceSetText = 0x10000,
  };
  enum : UInt32 { kObjectType_TextField = 4 };
  // Sizes above this (twips) are stored as it.
  static constexpr UInt32 kMaxTextSize = 0xFFFF;

  // def is counted. Call Init before anything else.
  TextField(EditTextCharacterDef* def, MovieDef* resourceDef, ScriptRootBase* root, DisplayObjectBase* parent,
            UInt32 characterId);
  ~TextField() override;
  // Creates the view and sets it up from the definition; false when out of
  // memory (the field is then safe to destroy, and shows nothing).
  bool Init();

  // DisplayObjectBase
  bool CreateRenderNode(Render::ContextEntry** entryOut, Render::Context* context) override;
  void SetX(double v) override;
  double GetX() const override;
  void SetY(double v) override;
  double GetY() const override;
  void SetXScale(double v) override;
  void SetYScale(double v) override;
  void SetRotation(double v) override;
  void SetWidth(double v) override;
  void SetHeight(double v) override;
  void SetFilters(Render::FilterSet* filters) override;
  Render::FilterSet* GetFilters() const override;
  void GetBounds(Render::RectF* out, const Render::Matrix2D& m) const override;
  void GetRectBounds(Render::RectF* out, const Render::Matrix2D& m) const override;
  bool PointTestLocal(const Render::PointF& p, UInt32 flags) const override;
  UInt32 GetTopMostEntity(const Render::PointF& p, TopMostQuery* query) override;
  CharacterDef* GetCharacterDef() const override;
  void AdvanceFrame(bool nextFrame, float position) override;
  void OnAdded() override;
  void OnUnload() override;
  void SetStateChangeFlags(UInt32 mask) override;
  UInt32 GetObjectType() const override { return kObjectType_TextField; }

  // InteractiveObject (editing, focus and input)
  bool CheckFocusGroup(MovieImpl* movie, UInt32 controller) override;
  bool IsFocusAllowed(MovieImpl* movie, UInt32 controller) override;
  bool IsTabEnabled() override;
  bool IsFocusRectEnabled() override;
  bool IsFocusEnabled(UInt32 mode) override;
  void OnFocus(UInt32 mode, InteractiveObject* other, UInt32 controller, UInt32 reason) override;
  bool OnFocusLost(InteractiveObject* newFocus, UInt32 controller, UInt32 reason) override;
  bool OnKeyEvent(const CoreEvent& event, UInt32* keyStateMask) override;
  bool OnCharEvent(UInt32 character, UInt32 controller) override;
  bool OnTextCommand(UInt32 action, bool extendSelection, UInt32 controller) override;
  bool OnMouseWheel(SInt32 delta) override;
  bool PropagateMouseEvent(const CoreEvent& event) override;
  UInt32 OnMouseEvent(const CoreEvent& event) override;
  SInt32 CheckAdvanceStatus(bool inList) override;
  UInt32 GetCursorType() override;
  // The key OnKeyEvent took goes to the editor; nothing for a key the
  // field did not take.
  void ApplyPendingKey(const CoreEvent& event) override;

  // TextViewListener
  bool OnLineFormat(TextView* view, LineFormatRequest* request) override;
  void OnHScroll(TextView* view, UInt32 hscroll) override;
  void OnVScroll(TextView* view, UInt32 firstVisibleLine) override;
  void OnMaxScrollChanged(TextView* view) override;
  void OnFormatted(TextView* view) override;
  UInt32 TranslateKey(TextEditor* editor, UInt32 keyCode) override;
  Char32 TranslateChar(TextEditor* editor, Char32 ch) override;
  void OnTextChanged(TextEditor* editor) override;
  void OnCaretMoved(TextEditor* editor) override;
  void OnCaretBlink(TextEditor* editor, bool visible) override;
  bool MayInsertText(TextEditor* editor, UPInt position, UPInt length, const Char32* text) override;
  bool MayRemoveText(TextEditor* editor, UPInt position, UPInt length) override;
  void GetName(String* nameOut) override;
  UInt32 GetListenerFlags() const override;

  // State.
  EditTextCharacterDef* GetDefinition() const { return mpDef; }
  // No reference handed over; null only after a failed Init.
  TextView* GetTextView() const { return mpView.Get(); }
  TextDocument* GetDocument() const;
  UInt32 GetTextFieldFlags() const { return mTextFlags; }
  bool HasTextFieldFlags(UInt32 flags) const { return (mTextFlags & flags) != 0; }
  void SetTextFieldFlags(UInt32 flags) { mTextFlags |= flags; }
  void ClearTextFieldFlags(UInt32 flags) { mTextFlags &= ~flags; }
  // The text as last passed to SetText (plain or HTML source).
  const String& GetSourceText() const { return mText; }
  SInt32 GetFocusController() const { return mFocusController; }
  void SetFocusController(SInt32 controller) { mFocusController = controller; }
  // The binding's text-field operations, or null (no reference handed over).
  TextFieldBinding* GetTextFieldBinding() const;
  // Definition flag 0x1000: a static text turned field; it takes no input.
  bool WasStaticText() const;

  // Geometry.
  // The geometry record, with x and y the view rectangle's top-left corner
  // in the parent when withTextOffset or a geometry setter ran since.
  GeomData GetTextGeomData(bool withTextOffset);
  // The view's text width and height, pixels.
  double GetTextWidth() const;
  double GetTextHeight() const;

  // Formats.
  void SetDefaultFormats();
  // The formats the definition gives (font, size, colour, alignment,
  // margins) into c and p; logs a missing or non-font resource once per call.
  void ApplyDefinitionFormats(CharFormat* c, ParaFormat* p);
  // Has the render node rebuild its layout from the view (the node is made
  // when missing).
  void MarkTextDirty();
  // The render node's layout made again from the view; the movie calls it
  // for every field marked dirty before it captures the render tree.
  void RebuildLayout();

  // Colours and frame; colours in RGB, alpha kept or set by the on/off setters.
  void SetTextColor(UInt32 rgb);
  UInt32 GetTextColor() const;
  void SetBorder(bool on);
  bool HasBorder() const;
  void SetBorderColor(UInt32 rgb);
  UInt32 GetBorderColor() const;
  void SetBackground(bool on);
  bool HasBackground() const;
  void SetBackgroundColor(UInt32 rgb);
  UInt32 GetBackgroundColor() const;

  // Text, HTML, images and links.
  // Whether the text was set (false: unchanged).
  bool SetText(const char* utf8, bool html, bool notify);
  // The plain text of the document, or its HTML, as script strings.
  ScriptString GetText() const;
  ScriptString GetHtmlText() const;
  // Plain text into out (UTF-8).
  void GetPlainText(String* out) const;
  // Replaces [start, end) (clamped to the text) with count characters of
  // text (-1: up to a 0).
  void ReplaceText(const Char32* text, UPInt start, UPInt end, SPInt count);
  void ProcessImageTags(HtmlImageTagList* images);
  // pattern: the characters shown as image (1 to 15); false when refused.
  bool SetImageSubstitution(const Char32* pattern, UPInt length, TextImageDesc* image);
  void RemoveImageSubstitution(TextImageDesc* image);
  // Empties the view's substitutions and the id table.
  void ClearImageSubstitutions();
  // The script's substitutions by id (exact text). Invariant: each entry
  // holds one reference to its image record and no two entries share an
  // id; the table exists from the first registration to the next clear.
  bool HasImageSubstitutionIds() const { return mpSubstitutionIds != nullptr; }
  // The record registered under id (no reference handed over), or null.
  TextImageDesc* FindImageSubstitution(const String& id) const;
  // Registers image under id in place of an earlier record of that id;
  // false when out of memory.
  bool AddImageSubstitutionId(const String& id, TextImageDesc* image);
  // Takes the record of id out of the view's substitutions and out of the
  // table; false when id is not registered.
  bool RemoveImageSubstitutionById(const String& id);
  bool HasScriptStyleSheet() const;
  TextFieldStyleSheetHolder* GetStyleSheet() const { return mpStyleSheet; }
  // Takes over holder (null removes it); an owned previous one is deleted.
  void SetStyleSheetHolder(TextFieldStyleSheetHolder* holder);
  void BuildLinkTable();
  void ApplyLinkStyles();
  // The link under a controller's pointer: its range; false when none.
  bool GetLinkAtPointer(UInt32 controller, Render::PointF* localOut, UPInt* startOut, UPInt* lengthOut);
  // event 0 press, 1 release, 2 roll over, 3 roll out; whether the text
  // changed.
  bool UpdateLinkState(UInt32 event, UInt32 controller, UPInt start, UPInt length);

  // Editing (selection, caret, restrict).
  // The view's editor, made when missing; null when out of memory. No
  // reference handed over.
  TextEditor* CreateEditor();
  TextEditor* GetEditor() const;
  bool IsReadOnly() const;
  bool IsSelectable() const;
  void SetReadOnly(bool on);
  void SetSelectable(bool on);
  SInt32 GetCaretIndex() const;
  UPInt GetSelectionBeginIndex() const;
  UPInt GetSelectionEndIndex() const;
  void SetSelection(SPInt a, SPInt b);
  // Replaces the selection with text; nothing without an editor or a
  // selection.
  void ReplaceSelectedText(const Char32* text, SPInt count);
  // UTF-8 pattern; false when out of memory.
  bool SetRestrict(const char* pattern, UPInt size);
  void ClearRestrict();
  // Null without restrict.
  const String* GetRestrict() const;
  // Hands the font at the caret to the input method's candidate list.
  void GetIMECandidateListFont(Sprite* candidateList);
  // Whether an input method's composed text may go into the field now: an
  // editable field, not a password field, whose script left the IME on.
  bool AcceptsIMEInput() const;
  // Shows composition (a reference is taken; null shows none) at its
  // start; false without an editor.
  bool ShowIMEComposition(IMEComposition* composition);
  // An input method's commit: length characters typed at once
  // (TextEditor::InsertText). Whether the text changed.
  bool CommitIMEText(const Char32* text, UPInt length);
  // The caret's rectangle in stage twips; false when it is on no line.
  bool GetIMECaretBounds(Render::RectF* stageOut);

 protected:
  // The font manager of the field's definition record, else its parent's,
  // else the movie's first record; null outside a movie.
  FontResolver* FindFontManager() const;
  // The resolved font resource of the definition's font id or class, or
  // null (reference for the caller).
  ResourceBase* ResolveDefinitionFont(bool* searchedOut) const;
  void LogFontError(const char* format) const;
  void ApplyFilterToView(Render::FilterSet* filters);
  void SetCornerPosition(double v, UInt32 axis);
  // Width or height in pixels; NaN is ignored, negative and infinite
  // sizes give 0.
  void SetViewSize(double v, bool height);
  void UpdateColorAlpha(bool border, bool on);
  void ReplaceColorRgb(bool border, UInt32 rgb);
  void SetTextAsHtml(const char* utf8, UPInt size);
  // HTML from UTF-8 (wide null) or wide characters; length in their units.
  void SetHtml(const char* utf8, const Char32* wide, UPInt length);
  // The movie's translator state, or null.
  Ptr<TextTranslator> FindTranslator() const;
  // Hands the text to the translator: whether it translated; *textSet
  // tells whether the view now holds the text (translated or parsed).
  bool Translate(const String& text, bool html, bool* textSet);
  // Moves a caret that lies past the text's end to the end.
  void ClampCaret();
  void ApplyLinkStyle(TextLinkRange* link, const char* styleName);
  // Deletes the id table (the view's substitutions stay).
  void FreeImageSubstitutionIds();

  EditTextCharacterDef* mpDef;  // counted
  Ptr<TextView> mpView;
  // What the view uses but does not hold.
  Ptr<TextFormatPool> mpPool;
  Ptr<FontResolver> mpResolver;
  ResourceBindTable* mpResources = nullptr;  // of the definition's movie, not counted
  mutable Ptr<Render::FilterSet> mpFilterSet;
  SInt32 mAlignment = 0;
  UInt32 mTextFlags = 0;
  String mText;
  TextFieldStyleSheetHolder* mpStyleSheet = nullptr;
  struct ImageSubstitutionIds;
  ImageSubstitutionIds* mpSubstitutionIds = nullptr;  // owned
  UInt8 mOwnsStyleSheet = 1;
  SInt32 mFocusController = -1;
  // Whether the field is queued for RebuildLayout.
  bool mLayoutQueued = false;
  // Whether SetText ran (OnAdded then leaves the text alone).
  bool mTextSet = false;
  // OnKeyEvent took a key that ApplyPendingKey has not applied yet.
  bool mKeyPending = false;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_MOVIE_DISPLAY_TEXTFIELD_H
