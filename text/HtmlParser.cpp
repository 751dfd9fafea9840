/*
 * Turns markup text into formatted runs and paragraphs of a text document. A loop takes tokens
 * from the tokenizer: a start tag usually pushes an entry with complete character and paragraph
 * formats, text is appended with the formats of the innermost entry, and an end tag removes
 * entries and may add a line end. The tag rules read attributes and style sheet rules into the new
 * entry before its text arrives. Line ends take the character format of the last text or opened
 * element. After the last token the document receives its default formats and its terminator.
 */
#include "text/HtmlParser.h"

#include "kernel/TextCodecs.h"
#include "kernel/Unicode.h"
#include "kernel/Utf8.h"
#include "text/CssParser.h"
#include "text/HtmlTokenizer.h"
#include "text/TextDocument.h"
#include "text/TextStyleSheet.h"

#include <cstring>

namespace Ambrel {
namespace Vyx {

// HtmlParser - Image tags

HtmlImageTagDesc::HtmlImageTagDesc(const HtmlImageTagDesc& o)
    : pImageDesc(o.pImageDesc), Src(o.Src), Id(o.Id), Width(o.Width), Height(o.Height), VSpace(o.VSpace),
      HSpace(o.HSpace), ParagraphId(o.ParagraphId), Align(o.Align) {
  // The copy shares the image object, so it takes a reference of its own, which its destructor
  // gives back.
  if (pImageDesc) pImageDesc->AddRef();
}

HtmlImageTagDesc& HtmlImageTagDesc::operator=(const HtmlImageTagDesc& o) {
  // Taking the new reference before dropping the old one keeps the image alive when both sides
  // hold the same one, self-assignment included.
  if (o.pImageDesc) o.pImageDesc->AddRef();
  if (pImageDesc) pImageDesc->ReleaseLocal();
  pImageDesc = o.pImageDesc;
  Src = o.Src;
  Id = o.Id;
  Width = o.Width;
  Height = o.Height;
  VSpace = o.VSpace;
  HSpace = o.HSpace;
  ParagraphId = o.ParagraphId;
  Align = o.Align;
  return *this;
}

HtmlImageTagDesc::~HtmlImageTagDesc() {
  Id = String();
  Src = String();
  if (pImageDesc) pImageDesc->ReleaseLocal();
}

HtmlImageTagDesc* HtmlImageTagList::Append() {
  if (!mItems.Resize(mItems.GetSize() + 1)) return nullptr;
  return &mItems.Back();
}

// HtmlParser - Tables

namespace {

// What a listed tag does. The order carries no meaning, since values are compared for equality,
// and two names may share a kind, as BR and SBR do.
enum TagKind {
  kTag_Link,
  kTag_Bold,
  kTag_LineBreak,
  kTag_Font,
  kTag_Italic,
  kTag_Image,
  kTag_ListItem,
  kTag_Paragraph,
  kTag_Span,
  kTag_Tab,
  kTag_TextFormat,
  kTag_Underline,
};

// FindTag hands out pointers into the table, so equal pointers mean the same tag name; OnEndTag
// relies on this when it looks for an open P or LI.
struct HtmlTag {
  const char* Name;
  TagKind Kind;
  bool IsEmpty;  // never pushed; a "/>" after it is ignored
};

// Sorted by name, searched ignoring case.
const HtmlTag kTags[] = {
    {"A", kTag_Link, false},      {"B", kTag_Bold, false},     {"BR", kTag_LineBreak, true},
    {"FONT", kTag_Font, false},   {"I", kTag_Italic, false},   {"IMG", kTag_Image, true},
    {"LI", kTag_ListItem, false}, {"P", kTag_Paragraph, false}, {"SBR", kTag_LineBreak, true},
    {"SPAN", kTag_Span, false},   {"TAB", kTag_Tab, true},     {"TEXTFORMAT", kTag_TextFormat, false},
    {"U", kTag_Underline, false},
};

// Attribute names and keyword values, sorted, searched ignoring case.
enum Word {
  // The order must match kWords entry for entry, because FindWord casts an index of that table to
  // a Word. Keyword values such as CENTER and LEFT share the list with the attribute names.
  kWord_Align,
  kWord_Alpha,
  kWord_Baseline,
  kWord_BlockIndent,
  kWord_Center,
  kWord_Class,
  kWord_Color,
  kWord_Face,
  kWord_Height,
  kWord_Href,
  kWord_HSpace,
  kWord_Id,
  kWord_Indent,
  kWord_Justify,
  kWord_Kerning,
  kWord_Leading,
  kWord_Left,
  kWord_LeftMargin,
  kWord_LetterSpacing,
  kWord_Right,
  kWord_RightMargin,
  kWord_Size,
  kWord_Src,
  kWord_TabStops,
  kWord_Target,
  kWord_VSpace,
  kWord_Width,
  // Sizes kWords: a surplus string there fails to compile, while a missing one leaves a null
  // pointer at the end of the table that Bisect would hand to the comparison.
  kWord_Count,
  kWord_None = -1,
};

const char* const kWords[kWord_Count] = {
    "ALIGN",  "ALPHA",   "BASELINE", "BLOCKINDENT", "CENTER",  "CLASS",   "COLOR",         "FACE",  "HEIGHT",
    "HREF",   "HSPACE",  "ID",       "INDENT",      "JUSTIFY", "KERNING", "LEADING",       "LEFT",  "LEFTMARGIN",
    "LETTERSPACING", "RIGHT", "RIGHTMARGIN", "SIZE", "SRC",    "TABSTOPS", "TARGET",        "VSPACE", "WIDTH",
};

// Binary search over the half-open range [lo, hi); the table has to be sorted in the order that
// CompareKeywordNoCase uses. Returns the index, or -1. Looking for "img" among the 13 tags
// compares LI at 6, FONT at 3 and IMG at 5.
template <typename Entry, typename NameOf>
SPInt Bisect(const Entry* table, UPInt count, const Char32* name, UPInt length, NameOf nameOf) {
  UPInt lo = 0, hi = count;
  while (lo < hi) {
    const UPInt mid = (lo + hi) / 2;
    const int c = CompareKeywordNoCase(name, nameOf(table[mid]), length);
    if (c == 0) return SPInt(mid);
    if (c < 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return -1;
}

const HtmlTag* FindTag(const Char32* name, UPInt length) {
  const SPInt i = Bisect(kTags, sizeof kTags / sizeof kTags[0], name, length, [](const HtmlTag& t) { return t.Name; });
  return i < 0 ? nullptr : &kTags[i];
}

Word FindWord(const Char32* name, UPInt length) {
  const SPInt i = Bisect(kWords, kWord_Count, name, length, [](const char* w) { return w; });
  return i < 0 ? kWord_None : Word(i);
}

// HtmlParser - Attribute values

// An optional sign, then only ASCII digits; wraps at 32 bits.
bool ParseInteger(const Char32* text, UPInt length, SInt32* out) {
  if (length == 0) return false;
  UPInt i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  // Gathered unsigned, so that a long number wraps in a defined way. "-12" gathers 12 and negates
  // it, and "4294967295" comes out as -1.
  UInt32 value = 0;
  for (; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10u + UInt32(text[i] - '0');
  }
  *out = SInt32(negative ? 0u - value : value);
  return true;
}

// "#" and at least one hexadecimal digit, nothing else; wraps at 32 bits.
bool ParseHashNumber(const Char32* text, UPInt length, UInt32* out) {
  if (length < 2 || text[0] != '#') return false;
  UInt32 value = 0;
  for (UPInt i = 1; i < length; ++i) {
    const Char32 ch = text[i];
    // The range test comes before the narrowing to char, or U+0141 would be cut to 0x41 and pass
    // for the digit A.
    const int digit = ch < 128 ? HexDigitValue(char(ch)) : -1;
    if (digit < 0) return false;
    // A digit shifts in four bits, so "#1F" gives 31, and of more than eight digits the last eight
    // remain.
    value = (value << 4) | UInt32(digit);
  }
  *out = value;
  return true;
}

// Pixels (or another 16-bit unit) of an integer attribute, limited to the
// field.
SInt32 ToTwips(SInt32 value) { return TruncToRange(double(value) * 20.0, SInt32(-0x7FFFFFFF - 1), 0x7FFFFFFF); }

bool IsTabStopWhite(Char32 ch) { return HtmlTokenizer::IsWhiteSpace(ch); }

// "[a, b, c]": n stops, n being 1 plus the commas before "]" (or the end);
// stops not read are 0 and stops past n are dropped. A character that has
// no place in the list ends it there, keeping the stops read before it
// (none read: the attribute is ignored).
void ParseTabStops(const Char32* text, UPInt length, ParaFormat* para) {
  UPInt i = 0;
  while (i < length && IsTabStopWhite(text[i])) ++i;
  if (i < length && text[i] == '[') ++i;
  // An empty entry reads as 0 and a trailing comma adds one, so "[10,,30]" gives 10, 0, 30 and
  // "[10,20,]" gives 10, 20, 0.
  UInt32 n = 1;
  for (UPInt j = i; j < length && text[j] != ']'; ++j) {
    if (text[j] == ',') ++n;
  }
  Array<UInt32> stops;
  bool stopped = false;
  while (i < length && text[i] != ']') {
    UInt32 value = 0;
    const UPInt digitsStart = i;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10u + UInt32(text[i] - '0');
    while (i < length && IsTabStopWhite(text[i])) ++i;
    // In "[10,20x,30]" the x follows digits, so 20 is still kept and the result is two stops. In
    // "[x]" no digits precede it, nothing is kept and the attribute is dropped.
    const bool misplaced = i < length && text[i] != ',' && text[i] != ']' && !(text[i] >= '0' && text[i] <= '9');
    if (misplaced && i == digitsStart) {
      stopped = true;
      break;
    }
    if (stops.GetSize() < n && !stops.PushBack(value)) return;
    if (misplaced) {
      stopped = true;
      break;
    }
    if (i < length && text[i] == ',') {
      ++i;
      while (i < length && IsTabStopWhite(text[i])) ++i;
    }
  }
  if (stopped && stops.IsEmpty()) return;
  // After an early stop the count is what was read, not n, so no zero stops are made for the
  // entries given up.
  const UInt32 count = stopped ? UInt32(stops.GetSize()) : n;
  if (!para->AllocTabStops(count)) return;
  for (UInt32 k = 0; k < count; ++k) para->SetTabStop(k, k < stops.GetSize() ? stops[k] : 0);
  para->SetPresence(ParaFormat::kPresent_TabStops, true);
}

// HtmlParser - Parse

// One open element. Its formats are complete: those of the element below
// it (or the base formats) with the element's own attributes laid over.
struct HtmlFormatEntry {
  explicit HtmlFormatEntry(Heap* heap) : Char(heap) {}
  // Points into the text being parsed, so that text has to outlive the entry. The name is compared
  // with end tags and looked up in the style sheet.
  const Char32* pName = nullptr;
  UInt32 NameLength = 0;
  const HtmlTag* pTag = nullptr;  // null for an unlisted tag
  // Document length when the tag opened; Close uses it to find the text of an element whose
  // display is none.
  UPInt OpenPosition = 0;
  CharFormat Char;
  ParaFormat Para;
};

// The state of one parse: the tokenizer keeps the position in the text and mStack the open
// elements. Handlers may return without reading a whole tag, because the next NextToken call skips
// what is left of it.
class HtmlParse {
 public:
  HtmlParse(TextDocument* doc, const Char32* text, UPInt length, HtmlImageTagList* images, bool multiline,
            bool condenseWhite, TextStyleSheet* styles, const CharFormat* baseChar, const ParaFormat* basePara);
  ~HtmlParse();
  void Run();

 private:
  // Formats for text appended now. With no element open they are the base formats, so callers need
  // no special case.
  CharFormat& InnerChar() { return mStack.IsEmpty() ? mBaseChar : mStack.Back()->Char; }
  ParaFormat& InnerPara() { return mStack.IsEmpty() ? mBasePara : mStack.Back()->Para; }

  void AppendLineEnd();
  void OnStartTag();
  void OnText();
  void OnEndTag();
  void OnEmptyEnd();
  void Push(const Char32* name, UPInt length, const HtmlTag* tag);
  void Close(bool emptyEnd);
  void Pop();
  void Finish();

  void ApplyCharStyle(CharFormat* target, const TextStyleSheet::Style* style);
  void ApplyStyle(HtmlFormatEntry* e, SInt32 type, const Char32* name, UPInt length);
  void ReadLink(HtmlFormatEntry* e);
  void ReadFont(HtmlFormatEntry* e);
  void ReadSpan(HtmlFormatEntry* e);
  void ReadTextFormat(HtmlFormatEntry* e);
  void ReadParagraph(HtmlFormatEntry* e);
  void ReadListItem(HtmlFormatEntry* e);
  void ReadImage();

  // The next attribute that the tag reads (others go with their values);
  // false when the tag has no more. The value is read too.
  bool NextAttribute(Word* wordOut, const Char32** valueOut, UPInt* lengthOut);

  TextDocument* mpDoc;
  Heap* mpHeap;
  HtmlImageTagList* mpImages;
  TextStyleSheet* mpStyles;
  bool mMultiline;
  bool mCondenseWhite;
  HtmlTokenizer mTokenizer;
  CharFormat mBaseChar;
  ParaFormat mBasePara;
  // Format of the last text run or opened element. AppendLineEnd uses it, and so does Finish for
  // blank paragraphs at the end.
  CharFormat mLastChar;
  ArrayDH<HtmlFormatEntry*> mStack;  // open elements, innermost last; owned
  // P elements counted as open. Nonzero makes a further P begin with a line end and lets OnEndTag
  // unwind to a P or LI.
  UInt32 mOpenParagraphs = 0;
  // Set by OnStartTag and read by OnEmptyEnd, so that "<br/>" does not close the element around
  // it.
  bool mLastStartWasEmpty = false;
};

HtmlParse::HtmlParse(TextDocument* doc, const Char32* text, UPInt length, HtmlImageTagList* images, bool multiline,
                     bool condenseWhite, TextStyleSheet* styles, const CharFormat* baseChar,
                     const ParaFormat* basePara)
    : mpDoc(doc),
      mpHeap(doc->GetHeap()),
      mpImages(images),
      mpStyles(styles),
      mMultiline(multiline),
      mCondenseWhite(condenseWhite),
      mTokenizer(doc->GetHeap(), text, length, condenseWhite),
      mBaseChar(doc->GetHeap()),
      mLastChar(doc->GetHeap()) {
  // Without a base format from the caller the document's default stands in. It is copied, as
  // ReadImage and Finish replace that default later.
  const CharFormat& bc = baseChar ? *baseChar : *doc->GetDefaultCharFormat();
  mBaseChar.CopyConstruct(bc, mpHeap);
  mLastChar.CopyConstruct(bc, mpHeap);
  mBaseChar.SetUrl("", 0);
  mBasePara.Assign(basePara ? *basePara : *doc->GetDefaultParaFormat());
  mStack.GetHeapPolicy().mpHeap = mpHeap;
}

// Elements still open at the end of the text are freed without the line end or text removal that
// Close would make.
HtmlParse::~HtmlParse() {
  while (!mStack.IsEmpty()) Pop();
}

// The end of the text and a tokenizer error leave the loop in the same way, so Finish also
// completes a document whose markup broke off.
void HtmlParse::Run() {
  for (;;) {
    const UInt32 token = mTokenizer.NextToken();
    if (token == HtmlTokenizer::kState_End || token == HtmlTokenizer::kState_Error) break;
    switch (token) {
      case HtmlTokenizer::kState_StartTag: OnStartTag(); break;
      case HtmlTokenizer::kState_Text: OnText(); break;
      case HtmlTokenizer::kState_EndTag: OnEndTag(); break;
      case HtmlTokenizer::kState_EmptyEnd: OnEmptyEnd(); break;
      default: break;
    }
  }
  Finish();
}

void HtmlParse::AppendLineEnd() {
  const char* lineEnd = (mpDoc->GetFlags() & TextDocument::kFlag_CrSeparator) ? "\r" : "\n";
  // Takes the base paragraph format, not that of the innermost element, while the character format
  // continues the last run.
  mpDoc->AppendText(lineEnd, 1, false, &mLastChar, &mBasePara);
}

void HtmlParse::OnStartTag() {
  const Char32* name;
  UPInt length;
  if (!mTokenizer.ReadTagName(&name, &length)) return;
  const HtmlTag* tag = FindTag(name, length);
  // Recorded before the early returns below, since a "/>" arrives as a separate token after this
  // one.
  mLastStartWasEmpty = tag && tag->IsEmpty;
  if (tag && tag->Kind == kTag_LineBreak) {
    if (mMultiline) AppendLineEnd();
    return;
  }
  if (tag && tag->Kind == kTag_Tab) {
    mpDoc->AppendText("\t", 1);
    return;
  }
  if (tag && tag->Kind == kTag_Image) {
    // Without a caller's list an IMG has no effect, and the tokenizer passes over its attributes
    // on the next token.
    if (mpImages) ReadImage();
    return;
  }
  Push(name, length, tag);
}

// Opens an element: copies the formats around it, puts it on the stack and lets its tag rule
// change the copy. When memory runs out the tag is dropped and its content takes the surrounding
// formats.
void HtmlParse::Push(const Char32* name, UPInt length, const HtmlTag* tag) {
  AllocInfo info = {kStat_Container};
  void* mem = mpHeap->Alloc(sizeof(HtmlFormatEntry), &info);
  if (!mem) return;
  HtmlFormatEntry* e = ::new (mem) HtmlFormatEntry(mpHeap);
  e->pName = name;
  e->NameLength = UInt32(length);
  e->pTag = tag;
  e->OpenPosition = mpDoc->GetLength();
  // Copied before the push below; afterwards InnerChar() and InnerPara() would return this entry
  // itself.
  e->Char.CopyConstruct(InnerChar(), mpHeap);
  e->Para.Assign(InnerPara());
  if (!mStack.PushBack(e)) {
    HeapDelete(e);
    return;
  }
  if (!tag) {
    // An unlisted tag has no rule of its own, so a style sheet entry under its name supplies its
    // formats.
    ApplyStyle(e, TextStyleSheet::kSelector_Tag, name, length);
  } else {
    switch (tag->Kind) {
      case kTag_Link: ReadLink(e); break;
      case kTag_Bold: e->Char.SetBold(true); break;
      case kTag_Italic: e->Char.SetItalic(true); break;
      case kTag_Underline: e->Char.SetUnderline(true); break;
      case kTag_Font: ReadFont(e); break;
      case kTag_Span: ReadSpan(e); break;
      case kTag_TextFormat: ReadTextFormat(e); break;
      case kTag_Paragraph: ReadParagraph(e); break;
      case kTag_ListItem: ReadListItem(e); break;
      default: break;
    }
  }
  // Comes after the tag rule, so a line end that ReadParagraph or ReadListItem inserts still
  // carries the format of what came before.
  mLastChar.Assign(e->Char);
}

void HtmlParse::Pop() {
  HtmlFormatEntry* e = mStack.Back();
  mStack.PopBack();
  HeapDelete(e);
}

void HtmlParse::OnText() {
  const Char32* text;
  UPInt length;
  if (!mTokenizer.ReadText(&text, &length) || length == 0) return;
  // A lone space, often just the gap between two tags, is dropped in an empty document or
  // paragraph, where it would put a blank at the head of the line.
  if (mCondenseWhite && length == 1 && text[0] == ' ') {
    const TextParagraph* last = mpDoc->GetLastParagraph();
    if (!last || last->GetLength() == 0) return;
  }
  CharFormat& f = InnerChar();
  mpDoc->AppendText(text, SPInt(length), false, &f, &InnerPara());
  mLastChar.Assign(f);
}

void HtmlParse::OnEndTag() {
  const Char32* name;
  UPInt length;
  mTokenizer.ReadName(&name, &length);
  // A name followed by anything but ">" ends the parse after this tag.
  mTokenizer.FinishEndTag();
  if (mStack.IsEmpty()) return;
  // Names are compared as written in the source, ignoring case, because unlisted tags have no
  // table entry to compare.
  const HtmlFormatEntry* inner = mStack.Back();
  bool same = inner->NameLength == length;
  for (UPInt i = 0; same && i < length; ++i) {
    same = Unicode::ToLowerChar(inner->pName[i]) == Unicode::ToLowerChar(name[i]);
  }
  if (same) {
    Close(false);
    return;
  }
  const HtmlTag* tag = FindTag(name, length);
  // Other mismatches are ignored: in "<b><i>x</b>" the end tag does nothing. P and LI may reach
  // over unclosed elements while a P is counted as open, so "<p><b>x</p>" discards B and closes P.
  if (!tag || (tag->Kind != kTag_Paragraph && tag->Kind != kTag_ListItem) || mOpenParagraphs == 0) return;
  while (!mStack.IsEmpty() && mStack.Back()->pTag != tag) Pop();
  if (!mStack.IsEmpty()) Close(false);
}

void HtmlParse::OnEmptyEnd() {
  if (mLastStartWasEmpty || mStack.IsEmpty()) return;
  Close(true);
}

// Ends the innermost element. In multiline text P adds a line end unless it was written "<p/>", LI
// adds one in both forms, and other listed tags add none. Unlisted tags follow the display value
// that their style gave them.
void HtmlParse::Close(bool emptyEnd) {
  HtmlFormatEntry* e = mStack.Back();
  mStack.PopBack();
  if (e->pTag) {
    if (e->pTag->Kind == kTag_Paragraph) {
      if (mOpenParagraphs > 0) --mOpenParagraphs;
      if (!emptyEnd && mMultiline) AppendLineEnd();
    } else if (e->pTag->Kind == kTag_ListItem) {
      if (mMultiline) AppendLineEnd();
    }
  } else if (mpStyles && e->Para.IsPresent(ParaFormat::kPresent_Display)) {
    const UInt8 display = e->Para.GetDisplay();
    if (display == ParaFormat::kDisplay_None) {
      // The length is taken before the line end is added, so the removal spans the element's own
      // text and the line end stays. An element opened at 5 in a document now 9 long loses 4
      // characters from position 5.
      const UPInt end = mpDoc->GetLength();
      if (mMultiline) AppendLineEnd();
      if (end > e->OpenPosition) mpDoc->RemoveText(e->OpenPosition, SPInt(end - e->OpenPosition));
    } else if (display == ParaFormat::kDisplay_Block) {
      if (mMultiline) AppendLineEnd();
    }
  }
  HeapDelete(e);
}

void HtmlParse::Finish() {
  if (!mStack.IsEmpty()) {
    // An element left open passes its formats on as the document's defaults; otherwise the base
    // formats become them.
    HtmlFormatEntry* e = mStack.Back();
    mpDoc->SetDefaultCharFormat(e->Char);
    mpDoc->SetDefaultParaFormat(e->Para);
    mLastChar.Assign(e->Char);
  } else {
    mpDoc->SetDefaultCharFormat(mBaseChar);
    mpDoc->SetDefaultParaFormat(mBasePara);
  }
  mpDoc->EnsureTerminator();
  TextParagraph* last = mpDoc->GetLastParagraph();
  // When the document ends in an empty paragraph, walks back over paragraphs of length 0 or 1,
  // such as bare line ends, and gives them the last format. The first longer paragraph stops the
  // walk.
  if (last && last->GetLength() == 0) {
    TextFormatPool* pool = mpDoc->GetFormatPool();
    for (UPInt i = mpDoc->GetParagraphCount(); i > 0; --i) {
      TextParagraph* p = mpDoc->GetParagraph(i - 1);
      if (p->GetLength() > 1) break;
      p->ApplyCharFormat(pool, mLastChar, 0, -1);
    }
  }
}

// HtmlParser - Tag rules

void HtmlParse::ApplyCharStyle(CharFormat* target, const TextStyleSheet::Style* style) {
  // Lets callers pass the result of GetStyle straight in, found or not.
  if (!style) return;
  CharFormat merged(mpHeap);
  merged.Merge(*target, style->mCharFormat);
  target->Assign(merged);
}

// Looks up one style sheet rule and lays its paragraph and character parts over the entry. A
// missing sheet or rule leaves the entry as it was.
void HtmlParse::ApplyStyle(HtmlFormatEntry* e, SInt32 type, const Char32* name, UPInt length) {
  if (!mpStyles) return;
  const TextStyleSheet::Style* style = mpStyles->GetStyle(type, name, SPInt(length));
  if (!style) return;
  e->Para.InitMerged(e->Para, style->mParaFormat);
  ApplyCharStyle(&e->Char, style);
}

// The value may lie in the tokenizer's scratch buffer, which a later value or text overwrites, so
// callers use or copy it before they call again. Listed names that the current tag has no use for,
// such as WIDTH in FONT, are returned too and match none of the caller's tests.
bool HtmlParse::NextAttribute(Word* wordOut, const Char32** valueOut, UPInt* lengthOut) {
  const Char32* name;
  UPInt length;
  while (mTokenizer.ReadAttributeName(&name, &length)) {
    const Word w = FindWord(name, length);
    // The unread value needs no attention here: the next ReadAttributeName call skips it.
    if (w == kWord_None) continue;
    // False means a missing quote, an unfinished value or lack of memory. The tokenizer is then in
    // its error state and Run stops at the next token.
    if (!mTokenizer.ReadAttributeValue(valueOut, lengthOut)) return false;
    *wordOut = w;
    return true;
  }
  return false;
}

void HtmlParse::ReadLink(HtmlFormatEntry* e) {
  Word w;
  const Char32* v;
  UPInt n;
  while (NextAttribute(&w, &v, &n)) {
    if (w == kWord_Href) e->Char.SetUrl(v, SPInt(n));
  }
  if (!mpStyles) return;
  // The sheet's rules follow the attributes because a:link depends on the element having a link,
  // its own or an inherited one. It is laid over the plain a rule.
  ApplyCharStyle(&e->Char, mpStyles->GetStyle(TextStyleSheet::kSelector_Tag, "a", 1));
  if (e->Char.HasLink()) ApplyCharStyle(&e->Char, mpStyles->GetStyle(TextStyleSheet::kSelector_Tag, "a:link", 6));
}

void HtmlParse::ReadFont(HtmlFormatEntry* e) {
  Word w;
  const Char32* v;
  UPInt n;
  CharFormat& f = e->Char;
  while (NextAttribute(&w, &v, &n)) {
    SInt32 i;
    UInt32 u;
    float x;
    switch (w) {
      case kWord_Color:
        // Digits above the low 24 bits are cut off: "#FF112233" sets 0x112233.
        if (ParseHashNumber(v, n, &u)) f.SetColor(u & 0xFFFFFF);
        break;
      case kWord_Alpha:
        if (ParseHashNumber(v, n, &u)) f.SetAlpha(UInt8(u));
        break;
      case kWord_Face: f.SetFontName(v, SPInt(n)); break;
      case kWord_Kerning:
        if (!ParseInteger(v, n, &i) || i < 0) break;
        f.SetKerning(i > 0);
        // Zero leaves kerning unspecified rather than off.
        if (i == 0) f.ClearPresence(CharFormat::kPresent_Kerning);
        break;
      case kWord_LetterSpacing:
        // Pixels to twentieths, limited to the signed 16-bit field: "1.5" becomes 30.
        if (ParseDecimal(&x, v, n)) f.SetLetterSpacing(SInt16(TruncToRange(double(x) * 20.0, -32768, 32767)));
        break;
      case kWord_Size: {
        // A signed value is relative to the enclosing size, in pixels.
        if (!ParseInteger(v, n, &i)) break;
        // Reading v[0] needs no length test, because ParseInteger has refused an empty value.
        const bool relative = v[0] == '+' || v[0] == '-';
        if (!relative && i < 0) break;
        // The sum is made in 64 bits, so it cannot overflow. With a current size of 240, "+2"
        // gives 280 and "12" gives 240; "-20" would give -160 and is ignored, and "4000" gives
        // 80000, which is held at 65535.
        const SInt64 twips = (relative ? SInt64(f.GetSize()) : 0) + SInt64(i) * 20;
        if (twips < 0) break;
        f.SetSize(twips < 0xFFFF ? UInt16(twips) : UInt16(0xFFFF));
        break;
      }
      default: break;
    }
  }
}

void HtmlParse::ReadSpan(HtmlFormatEntry* e) {
  Word w;
  const Char32* v;
  UPInt n;
  while (NextAttribute(&w, &v, &n)) {
    // Character properties of the class are applied here; its paragraph properties are not.
    if (w == kWord_Class && mpStyles) {
      ApplyCharStyle(&e->Char, mpStyles->GetStyle(TextStyleSheet::kSelector_Class, v, SPInt(n)));
    }
  }
}

void HtmlParse::ReadTextFormat(HtmlFormatEntry* e) {
  Word w;
  const Char32* v;
  UPInt n;
  ParaFormat& p = e->Para;
  while (NextAttribute(&w, &v, &n)) {
    SInt32 i;
    // Handled first, since a list of stops would fail the integer test below.
    if (w == kWord_TabStops) {
      ParseTabStops(v, n, &p);
      continue;
    }
    if (!ParseInteger(v, n, &i)) continue;
    // The cases for unsigned fields test i itself, because limiting has already turned a negative
    // value into a 0 that would otherwise be stored.
    const UInt16 unsignedValue = UInt16(TruncToRange(i, 0, 0xFFFF));
    const SInt16 signedValue = SInt16(TruncToRange(i, -32768, 32767));
    switch (w) {
      case kWord_BlockIndent:
        if (i >= 0) p.SetBlockIndent(unsignedValue);
        break;
      case kWord_LeftMargin:
        if (i >= 0) p.SetLeftMargin(unsignedValue);
        break;
      case kWord_RightMargin:
        if (i >= 0) p.SetRightMargin(unsignedValue);
        break;
      case kWord_Indent: p.SetIndent(signedValue); break;
      case kWord_Leading: p.SetLeading(signedValue); break;
      default: break;
    }
  }
}

// Begins a new paragraph when another P is counted as open; otherwise it continues in the
// document's last paragraph. The sheet's rule for the tag comes first, then ALIGN and CLASS in the
// order written, so a later one is laid over an earlier one.
void HtmlParse::ReadParagraph(HtmlFormatEntry* e) {
  TextParagraph* target = mpDoc->GetLastParagraph();
  if (target) {
    if (mOpenParagraphs != 0) {
      if (mMultiline) AppendLineEnd();
      // Fetched again, because the line end may have begun a new paragraph.
      target = mpDoc->GetLastParagraph();
    }
  } else {
    target = mpDoc->AppendNewParagraph(&e->Para);
  }
  ApplyStyle(e, TextStyleSheet::kSelector_Tag, e->pName, e->NameLength);
  Word w;
  const Char32* v;
  UPInt n;
  while (NextAttribute(&w, &v, &n)) {
    if (w == kWord_Align) {
      switch (FindWord(v, n)) {
        case kWord_Left: e->Para.SetAlign(ParaFormat::kAlign_Left); break;
        case kWord_Right: e->Para.SetAlign(ParaFormat::kAlign_Right); break;
        case kWord_Justify: e->Para.SetAlign(ParaFormat::kAlign_Justify); break;
        case kWord_Center: e->Para.SetAlign(ParaFormat::kAlign_Center); break;
        default: break;
      }
    } else if (w == kWord_Class) {
      ApplyStyle(e, TextStyleSheet::kSelector_Class, v, n);
    }
  }
  // An empty paragraph takes the finished format now, so it has it even if no text follows. One
  // that already holds text is left alone.
  if (target && target->GetLength() == 0) target->SetParaFormat(mpDoc->GetFormatPool(), e->Para);
  // Counted last, so that the test at the top does not see this element itself.
  ++mOpenParagraphs;
}

// Unlike P, LI asks for a line end when the last paragraph has content, whatever is open, and it
// does not count in mOpenParagraphs. The paragraph gets its bullet before the style lookup, so it
// has one when no style exists; a style that is found sets the format a second time.
void HtmlParse::ReadListItem(HtmlFormatEntry* e) {
  e->Para.SetBullet(true);
  TextParagraph* target = mpDoc->GetLastParagraph();
  if (target) {
    if (target->GetLength() != 0) {
      if (mMultiline) AppendLineEnd();
      target = mpDoc->GetLastParagraph();
    }
    if (target) target->SetParaFormat(mpDoc->GetFormatPool(), e->Para);
  } else {
    target = mpDoc->AppendNewParagraph(&e->Para);
  }
  if (!mpStyles) return;
  const TextStyleSheet::Style* style = mpStyles->GetStyle(TextStyleSheet::kSelector_Tag, e->pName, e->NameLength);
  if (!style) return;
  ApplyStyle(e, TextStyleSheet::kSelector_Tag, e->pName, e->NameLength);
  if (target) target->SetParaFormat(mpDoc->GetFormatPool(), e->Para);
}

// The list entry is added before the image object is made. If that allocation fails, the entry
// remains with its attributes and a null pImageDesc, and no text is inserted.
void HtmlParse::ReadImage() {
  HtmlImageTagDesc* tag = mpImages->Append();
  if (!tag) return;
  TextParagraph* para = mpDoc->GetLastParagraph();
  if (!para) para = mpDoc->AppendNewParagraph(&mBasePara);
  if (para) tag->ParagraphId = para->GetId();

  Word w;
  const Char32* v;
  UPInt n;
  while (NextAttribute(&w, &v, &n)) {
    SInt32 i;
    switch (w) {
      case kWord_Src: tag->Src.AppendWide(v, SPInt(n)); break;
      case kWord_Id: tag->Id.AppendWide(v, SPInt(n)); break;
      case kWord_Width:
        // A negative size is ignored and leaves the field as it was, while HSPACE and VSPACE
        // accept one. "30" is stored as 600 twips.
        if (ParseInteger(v, n, &i) && i >= 0) tag->Width = ToTwips(i);
        break;
      case kWord_Height:
        if (ParseInteger(v, n, &i) && i >= 0) tag->Height = ToTwips(i);
        break;
      case kWord_HSpace:
        if (ParseInteger(v, n, &i)) tag->HSpace = ToTwips(i);
        break;
      case kWord_VSpace:
        if (ParseInteger(v, n, &i)) tag->VSpace = ToTwips(i);
        break;
      case kWord_Align:
        switch (FindWord(v, n)) {
          case kWord_Baseline: tag->Align = HtmlImageDesc::kAlign_Baseline; break;
          case kWord_Right: tag->Align = HtmlImageDesc::kAlign_Right; break;
          case kWord_Left: tag->Align = HtmlImageDesc::kAlign_Left; break;
          default: break;
        }
        break;
      default: break;
    }
  }

  AllocInfo info = {74};
  HtmlImageDesc* image = new (mpHeap, &info) HtmlImageDesc();
  if (!image) return;
  image->mWidth = float(tag->Width);
  image->mHeight = float(tag->Height);
  String::ConstructInHeap(&image->mSrc, tag->Src, mpHeap);
  String::ConstructInHeap(&image->mId, tag->Id, mpHeap);
  image->mVSpace = tag->VSpace;
  image->mHSpace = tag->HSpace;
  image->mAlign = tag->Align;
  // This reference belongs to the list entry, whose destructor drops it; the one held from
  // creation is released at the end of the function.
  image->AddRef();
  tag->pImageDesc = image;

  CharFormat imageChar(mpHeap);
  // The image run starts from the base format and takes over just the enclosing link, so bold or
  // colour of the open elements does not reach it.
  imageChar.CopyConstruct(mBaseChar, mpHeap);
  if (InnerChar().HasLink()) imageChar.SetUrl(InnerChar().GetUrl());
  imageChar.SetImage(image);
  mpDoc->AppendText(" ", 1, false, &imageChar, &InnerPara());

  // Text appended later takes the format of the run before it, the image
  // run here: every format text may still be appended with states that it
  // has no image, not only the innermost one.
  mBaseChar.SetImage(nullptr);
  for (HtmlFormatEntry* e : mStack) e->Char.SetImage(nullptr);
  mLastChar.SetImage(nullptr);
  // Set after the images are cleared, so that the default format carries none.
  mpDoc->SetDefaultCharFormat(InnerChar());
  image->ReleaseLocal();
}

}  // namespace

int HtmlParser::Parse(TextDocument* document, const Char32* text, UPInt length, HtmlImageTagList* images,
                      bool multiline, bool condenseWhite, TextStyleSheet* styleSheet, const CharFormat* baseChar,
                      const ParaFormat* basePara) {
  if (length == 0 || !text) {
    document->EnsureTerminator();
    return 0;
  }
  HtmlParse parse(document, text, length, images, multiline, condenseWhite, styleSheet, baseChar, basePara);
  parse.Run();
  // Says that there was text to parse, not that the markup was well formed.
  return 1;
}

int HtmlParser::ParseUtf8(TextDocument* document, const char* text, UPInt size, HtmlImageTagList* images,
                          bool multiline, bool condenseWhite, TextStyleSheet* styleSheet, const CharFormat* baseChar,
                          const ParaFormat* basePara) {
  if (size == 0 || !text) {
    document->EnsureTerminator();
    return 0;
  }
  // One 32-bit character per byte at most, and the terminating 0.
  if (size >= UPInt(-1) / sizeof(Char32)) return 0;
  AllocInfo info = {kStat_Container};
  Char32* wide = static_cast<Char32*>(Memory::Alloc((size + 1) * sizeof(Char32), &info));
  if (!wide) return 0;
  const UPInt length = Utf8::DecodeToWide(wide, text, SPInt(size));
  const int result = Parse(document, wide, length, images, multiline, condenseWhite, styleSheet, baseChar, basePara);
  // Freed after the parse, as element names and attribute values may point into the buffer until
  // Parse returns.
  Memory::Free(wide);
  return result;
}

}  // namespace Vyx
}  // namespace Ambrel
