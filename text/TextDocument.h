// The styled text of a text field: paragraphs of 32-bit characters, each
// with its paragraph format and sorted, non-overlapping runs giving
// characters their (pooled) character format. A position indexes the
// whole text, an offset one paragraph. Invariants: every paragraph but the
// last ends with the separator (LF, or CR with kFlag_CrSeparator); an
// edited document's last one ends with it or with the end character 0,
// which queries leave out; starts sum the lengths before; no run is empty.
// The document owns its paragraphs; formats are counted references. Hooks
// announce each change before it. Plainly counted; movie thread only.
#ifndef AMBREL_TEXT_TEXTDOCUMENT_H
#define AMBREL_TEXT_TEXTDOCUMENT_H

#include "kernel/Array.h"
#include "kernel/RefCount.h"
#include "kernel/String.h"
#include "kernel/StringBuffer.h"
#include "text/TextFormat.h"
#include "text/TextFormatPool.h"

namespace Ambrel {
namespace Vyx {

class TextParagraph;

// A run of characters [Start, Start + Length) of a paragraph in Format.
struct FormatRun {
  SInt32 Start;
  SInt32 Length;
  CharFormat* Format;  // counted by the run array
};

// The sorted runs of one paragraph; the array holds one reference to each
// run's format and lives in the heap that holds it.
class FormatRuns {
 public:
  FormatRuns() {}
  ~FormatRuns() { Clear(); }
  FormatRuns(const FormatRuns&) = delete;
  FormatRuns& operator=(const FormatRuns&) = delete;

  UPInt GetCount() const { return mRuns.GetSize(); }
  const FormatRun& operator[](UPInt i) const { return mRuns[i]; }

  // The run holding offset; else the first run after it; else the last
  // index (0 for no runs).
  UPInt Find(SInt32 offset) const;
  // n characters were inserted at offset: the run holding it, else the
  // run ending at it, grows; later runs move.
  void Expand(SInt32 offset, SInt32 n);
  // [start, start + length) takes format (a reference is taken); touching
  // neighbours with the same format pointer merge.
  void Set(SInt32 start, SInt32 length, CharFormat* format);
  // Characters [offset, offset + n) were removed (n -1: all after offset).
  void RemoveRange(SInt32 offset, SInt32 n);
  // Takes a reference to run.Format.
  bool InsertAt(UPInt index, const FormatRun& run);
  // Releases the run's format.
  void RemoveAt(UPInt index);
  // Drops the runs from n on (formats released) or adds empty runs.
  bool Resize(UPInt n);
  bool Reserve(UPInt n) { return mRuns.Reserve(n); }
  void Clear() { Resize(0); }

 private:
  void MergeAround(UPInt index);
  FormatRun& At(UPInt i) { return mRuns[i]; }

  ArrayLH<FormatRun> mRuns;
};

// One paragraph, allocated in its pool's heap with its text.
class TextParagraph {
 public:
  // A new empty paragraph with a fresh id, in pool's heap; null when out
  // of memory.
  static TextParagraph* Create(TextFormatPool* pool);
  // A copy of source (of any pool) whose formats are interned in pool.
  static TextParagraph* CopyConstruct(TextFormatPool* pool, const TextParagraph& source);
  // Frees the text, releases every format and frees the record.
  void Destroy();

  const Char32* GetText() const { return mpText; }
  // Characters without the end character.
  UPInt GetLength() const { return HasEndChar() ? mLength - 1 : mLength; }
  // Characters with the end character.
  UPInt GetStoredLength() const { return mLength; }
  bool HasEndChar() const { return mLength > 0 && mpText[mLength - 1] == 0; }
  // Whether the last stored character is CR or LF.
  bool EndsWithSeparator() const;
  UPInt GetStart() const { return mStart; }
  void SetStart(UPInt start) { mStart = UInt32(start); }
  SInt32 GetId() const { return mId; }
  UInt16 GetEditCount() const { return mEditCount; }
  ParaFormat* GetParaFormat() const { return mpParaFormat; }
  const FormatRuns& GetRuns() const { return mRuns; }

  // The format of the run holding offset; null in a gap or past the end.
  CharFormat* GetCharFormatAt(UPInt offset) const;
  // Onto the empty *resultOut: the attributes common to the formatted
  // chunks of [from, to) (to -1: the end).
  void GetCommonCharFormat(CharFormat* resultOut, UPInt from, SPInt to) const;

  // Opens n characters at offset (runs untouched); the gap, or null when
  // out of memory.
  Char32* InsertSpace(TextFormatPool* pool, UPInt offset, UPInt n);
  // Inserts n characters (-1: up to a 0) at offset; a format is given to
  // them (its reference is taken by the run). The number inserted.
  UPInt InsertChars(TextFormatPool* pool, const Char32* chars, UPInt offset, SPInt n, CharFormat* format);
  // Removes [from, to), clamped to the text.
  void RemoveChars(UPInt from, UPInt to);
  // Inserts source's characters [sourceOffset, +n) at offset with their
  // formats interned in pool.
  void CopyChars(TextFormatPool* pool, const TextParagraph& source, UPInt sourceOffset, UPInt offset, UPInt n);
  // Ends the paragraph with the end character unless it has one.
  void AppendTerminator(TextFormatPool* pool, const CharFormat* format);
  // The paragraph format becomes the interned merge of the present one
  // and format (format itself, interned, when there is none).
  void SetParaFormat(TextFormatPool* pool, const ParaFormat& format);
  // Merges format into the characters [from, to) (to -1: the end).
  void ApplyCharFormat(TextFormatPool* pool, const CharFormat& format, UPInt from, SPInt to);

 private:
  friend class TextDocument;
  friend class FormatRunIterator;
  friend class ParagraphCharIterator;
  TextParagraph() {}
  ~TextParagraph() {}
  void Touch() { ++mEditCount; }
  void FixEndChar();
  void SetRunFormat(TextFormatPool* pool, UPInt start, UPInt length, const CharFormat& format);

  Char32* mpText = nullptr;
  UInt32 mLength = 0;
  UInt32 mCapacity = 0;
  ParaFormat* mpParaFormat = nullptr;  // counted
  FormatRuns mRuns;
  UInt32 mStart = 0;
  SInt32 mId = 0;
  UInt16 mEditCount = 0;
};

// Walks a paragraph in chunks: each run, and each gap between runs as a
// chunk without a format. The paragraph must not change during the walk.
class FormatRunIterator {
 public:
  struct Chunk {
    const Char32* pText;
    UPInt Offset;
    UPInt Length;
    CharFormat* pFormat;  // null for a gap; no reference
  };

  FormatRunIterator() {}
  FormatRunIterator(const TextParagraph& paragraph, UPInt offset = 0) { Init(paragraph, offset); }
  // At the chunk holding offset, or the first one after it.
  void Init(const TextParagraph& paragraph, UPInt offset = 0);
  bool IsAtEnd() const { return mPosition >= mpParagraph->mLength; }
  Chunk GetChunk() const;
  void Advance();

 private:
  const TextParagraph* mpParagraph = nullptr;
  UPInt mRunIndex = 0;
  UPInt mPosition = 0;
};

// Walks a paragraph's characters with the format of each.
class ParagraphCharIterator {
 public:
  ParagraphCharIterator() {}
  ParagraphCharIterator(const TextParagraph& paragraph, UPInt offset) { Init(paragraph, offset); }
  void Init(const TextParagraph& paragraph, UPInt offset);
  bool IsAtEnd() const { return mPosition >= mpParagraph->mLength; }
  UPInt GetOffset() const { return mPosition; }
  // The character at the cursor, 0 at the end.
  Char32 GetChar() const { return IsAtEnd() ? 0 : mpParagraph->mpText[mPosition]; }
  // The format of the run holding the cursor; null in a gap or at the end.
  CharFormat* GetFormat() const;
  // Moves n characters, never past the end.
  void Advance(UPInt n = 1);
  // The characters from the cursor to the end and their number.
  const Char32* GetRemainingText(UPInt* countOut) const;

 private:
  void SyncRun();

  const TextParagraph* mpParagraph = nullptr;
  UPInt mRunIndex = 0;
  UPInt mPosition = 0;
};

class TextDocument : public LocalRefCountBase {
 public:
  enum Flags : UInt8 {
    kFlag_HasLinks = 0x01,     // some text got a format with a URL
    kFlag_CrSeparator = 0x02,  // paragraphs end with CR instead of LF
  };
  // Newline handling of InsertText.
  enum NewlineMode {
    kNewline_CrLfIsOne = 0,  // CR LF is one separator
    kNewline_Each = 1,       // every CR and every LF ends a paragraph
    kNewline_Drop = 2,       // CR and LF are dropped (single line)
  };

  // pool gets a reference; null: one is made in the document's heap on
  // first use. Init must follow.
  explicit TextDocument(TextFormatPool* pool);
  ~TextDocument() override;
  // Interns the default formats; false when out of memory.
  bool Init();
  // A new initialised document in heap, or null.
  static TextDocument* Create(Heap* heap, TextFormatPool* pool);

  TextFormatPool* GetFormatPool();
  Heap* GetHeap() const;

  // Queries
  UPInt GetLength() const;
  UPInt GetParagraphCount() const { return mParagraphs.GetSize(); }
  TextParagraph* GetParagraph(UPInt index) const { return mParagraphs[index]; }
  TextParagraph* GetLastParagraph() const;
  // Whether the invariants above hold (and every paragraph has a format
  // and its runs lie in order inside it); the first broken one into
  // *failureOut. For tests and fuzz targets.
  bool CheckInvariants(const char** failureOut = nullptr) const;
  // The paragraph holding position (or an empty one starting at it).
  bool FindParagraph(UPInt position, UPInt* indexOut, UPInt* offsetOut) const;
  // The formats in effect at position (no references); false with the
  // defaults when the position is in no paragraph.
  bool GetFormatsAt(UPInt position, CharFormat** charOut, ParaFormat** paraOut) const;
  // Onto empty formats (either may be null): what [start, end) shares.
  void GetTextFormat(UPInt start, SPInt end, CharFormat* charOut, ParaFormat* paraOut) const;
  // Characters [start, end), separators included; end -1: to the end of
  // the text; an end before start copies nothing. false when out of memory.
  bool GetText(UPInt start, SPInt end, WideStringBuffer* out) const;
  bool GetText(WideStringBuffer* out) const { return GetText(0, -1, out); }
  // The whole text as UTF-8 into *out (emptied first).
  void GetTextUtf8(String* out) const;
  String GetTextUtf8() const;

  CharFormat* GetDefaultCharFormat() const { return mpDefaultCharFormat; }
  ParaFormat* GetDefaultParaFormat() const { return mpDefaultParaFormat; }
  void SetDefaultParaFormat(const ParaFormat& format);
  void AdoptDefaultParaFormat(ParaFormat* format);
  // A format with an image becomes an unshared copy without it that keeps
  // kPresent_Image (it states that there is none).
  void SetDefaultCharFormat(const CharFormat& format);
  void AdoptDefaultCharFormat(CharFormat* format);

  UInt8 GetFlags() const { return mFlags; }
  void SetCrSeparator(bool on);
  Char32 GetSeparator() const { return (mFlags & kFlag_CrSeparator) ? 13 : 10; }
  // Frees every paragraph and clears kFlag_HasLinks; no hook.
  void Clear();

  // Paragraph management: new paragraphs get format (null: the default).
  TextParagraph* AppendNewParagraph(const ParaFormat* format);
  TextParagraph* InsertNewParagraph(UPInt index, const ParaFormat* format);
  TextParagraph* AppendParagraphCopy(const TextParagraph& source);
  TextParagraph* InsertParagraphCopy(UPInt index, const TextParagraph& source);
  void RemoveParagraph(UPInt index);
  void EnsureTerminator();

  // Editing. Counts -1 run up to the first 0; a 0 inside ends the input.
  UPInt InsertText(const Char32* text, UPInt position, SPInt count, NewlineMode mode, CharFormat* charFormat,
                   const ParaFormat* paraFormat);
  UPInt InsertText(const Char32* text, UPInt position, SPInt count, NewlineMode mode = kNewline_CrLfIsOne);
  // crLfApart: CR and LF of a pair each end a paragraph.
  UPInt AppendText(const Char32* text, SPInt count, bool crLfApart, const CharFormat* charFormat,
                   const ParaFormat* paraFormat);
  UPInt AppendText(const char* utf8, SPInt size, bool crLfApart, const CharFormat* charFormat,
                   const ParaFormat* paraFormat);
  UPInt AppendText(const char* utf8, SPInt size = -1);
  UPInt SetText(const Char32* text, SPInt count = -1);
  UPInt SetText(const char* utf8, SPInt size = -1);
  // count -1: everything after position.
  void RemoveText(UPInt position, SPInt count);
  // Replaces dest's text with [start, end) of this one (end -1: the end;
  // an end before start copies nothing).
  void CopyRangeTo(TextDocument* dest, UPInt start, SPInt end) const;
  // A new document on this document's pool holding [start, end).
  TextDocument* CopyRange(UPInt start, SPInt end);
  // At most maxCount (-1: all) characters of source; the number inserted.
  UPInt InsertDocument(const TextDocument& source, UPInt position, SPInt maxCount);
  // Merges format into [start, end) (end -1: the end).
  void ApplyCharFormat(const CharFormat& format, UPInt start, SPInt end);
  void SetParaFormat(const ParaFormat& format, UPInt start, SPInt end);

  // The text as HTML of the text-field dialect: a TEXTFORMAT element per
  // paragraph, FONT elements for stretches of one font. Empties *out
  // first and answers it.
  StringBuffer* WriteHtml(StringBuffer* out) const;
  String GetHtml() const;

 protected:
  // Hooks, called before the change they announce; empty here.
  virtual void OnInsertText(UPInt position, UPInt count, const Char32* text) {
    (void)position, (void)count, (void)text;
  }
  virtual void OnInsertTextUtf8(UPInt position, UPInt count, const char* text) {
    (void)position, (void)count, (void)text;
  }
  virtual void OnRemoveText(UPInt position, UPInt count) { (void)position, (void)count; }
  virtual void OnParagraphRemoved(const TextParagraph& paragraph) { (void)paragraph; }

 private:
  bool InsertParagraph(UPInt index, TextParagraph* paragraph);
  // Puts count paragraphs at index in one move of the array; false (none
  // taken) when out of memory.
  bool InsertParagraphs(UPInt index, TextParagraph* const* paragraphs, UPInt count);
  // Removes count paragraphs from index, each announced first.
  void RemoveParagraphs(UPInt index, UPInt count);
  // The paragraph and offset where text inserted at position goes: the
  // holding paragraph, else the end of the last one, else (no paragraphs,
  // or a last one ending with its separator) a new paragraph. false when
  // out of memory.
  bool LocateInsertion(UPInt position, const ParaFormat* format, UPInt* indexOut, UPInt* offsetOut);
  UPInt AppendPieces(const Char32* text, UPInt n, bool crLfApart, const CharFormat* charFormat,
                     const ParaFormat* paraFormat);
  void FreeParagraphs();
  void UpdateStarts(UPInt fromIndex);
  UPInt EndOfParagraphsBefore(UPInt index) const;
  // The end of the range [start, end) within the text: end -1 is the end
  // of the text; an end before start (other negatives too) gives an empty
  // range. Never below start.
  UPInt ClampRangeEnd(UPInt start, SPInt end) const;

  TextFormatPool* mpPool;  // counted
  ArrayLH<TextParagraph*> mParagraphs;
  ParaFormat* mpDefaultParaFormat = nullptr;  // counted
  CharFormat* mpDefaultCharFormat = nullptr;  // counted
  UInt8 mFlags = 0;
};

// Line-break classes: mask 1, the character cannot begin a line; mask 2,
// it cannot end one. Sorted by character.
struct LineBreakClass {
  UInt32 Char;
  UInt32 Mask;
};
extern const LineBreakClass LineBreakClassTable[];
extern const UPInt kLineBreakClassCount;
// The rule flag that turns the classes on.
constexpr UInt32 kLineBreakRule_UseClasses = 0x02;
// True when ruleFlags has kLineBreakRule_UseClasses and ch's class mask
// shares a bit with mask.
bool HasLineBreakClass(UInt32 ruleFlags, Char32 ch, UInt32 mask);
// The rule flag of Korean word breaks: no break between two Hangul
// characters or between Hangul and Latin text.
constexpr UInt32 kLineBreakRule_KoreanWords = 0x04;
// Whether a line may break between previous and current: after a space,
// tab, CR or ideographic space, and around CJK characters and after '-',
// unless the classes (with kLineBreakRule_UseClasses) forbid it.
bool CanBreakBetween(UInt32 ruleFlags, Char32 previous, Char32 current);

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_TEXTDOCUMENT_H
