// TextDocument - editing: inserting, appending, removing and copying text
// and applying formats to ranges. Every operation ends with the document's
// invariants restored (separators, end character, starts, merged runs).
#include "text/TextDocument.h"

#include "kernel/Utf8.h"

#include <cstring>

namespace Ambrel {
namespace Vyx {

namespace {

constexpr Char32 kCR = 13;
constexpr Char32 kLF = 10;

bool IsNewline(Char32 c) { return c == kCR || c == kLF; }

// Characters before the first 0 of text[0, count) (count -1: up to it).
UPInt CountUpToZero(const Char32* text, SPInt count) {
  // A null text or a count below -1 reads as empty, so callers insert nothing. A zero inside the
  // counted text ends it early: count 5 over 'a', 'b', 0, 'c', 'd' gives 2.
  if (!text || count < -1) return 0;
  if (count == -1) return WideString::Length(text);
  UPInt n = 0;
  while (n < UPInt(count) && text[n] != 0) ++n;
  return n;
}

}  // namespace

// Inserting

bool TextDocument::LocateInsertion(UPInt position, const ParaFormat* format, UPInt* indexOut, UPInt* offsetOut) {
  // Three places are tried in turn: the paragraph holding the position, the end of a last
  // paragraph still open for text, and a new paragraph at the end. Only the last one can fail, and
  // then the out values must not be used.
  if (FindParagraph(position, indexOut, offsetOut)) return true;
  TextParagraph* last = GetLastParagraph();
  // A separator must stay the last character of its paragraph, so text after it cannot go into
  // this one and needs a new paragraph.
  if (last && !last->EndsWithSeparator()) {
    *indexOut = mParagraphs.GetSize() - 1;
    *offsetOut = last->GetLength();
    return true;
  }
  if (!AppendNewParagraph(format)) return false;
  *indexOut = mParagraphs.GetSize() - 1;
  *offsetOut = 0;
  return true;
}

UPInt TextDocument::InsertText(const Char32* text, UPInt position, SPInt count, NewlineMode mode) {
  return InsertText(text, position, count, mode, mpDefaultCharFormat, mpDefaultParaFormat);
}

UPInt TextDocument::InsertText(const Char32* text, UPInt position, SPInt count, NewlineMode mode,
                               CharFormat* charFormat, const ParaFormat* paraFormat) {
  UPInt n = CountUpToZero(text, count);
  // Empty input leaves before the hook and before a paragraph could be created, so it changes
  // nothing.
  if (n == 0) return 0;
  TextFormatPool* pool = GetFormatPool();
  UPInt length = GetLength();
  if (position > length) position = length;
  // The hook runs before any change. It gets the clamped position and the length up to the first
  // zero, still counting newlines that kNewline_Drop leaves out below.
  OnInsertText(position, n, text);

  // Runs take the format itself: a caller's scratch format is interned.
  Ptr<CharFormat> format;
  // The document's own default format is used as it stands; any other is looked up in the pool. A
  // null format stays null and is passed on as such.
  if (charFormat == mpDefaultCharFormat) {
    format = charFormat;
  } else if (charFormat) {
    format = Ptr<CharFormat>::Adopt(pool->InternCharFormat(*charFormat));
  }

  UPInt index = 0, offset = 0;
  if (!LocateInsertion(position, paraFormat, &index, &offset)) return 0;
  // Each finished line becomes a new paragraph before p, which keeps the
  // text after the insertion point; the new paragraphs enter the array
  // at once, so a text of many lines costs no more than its length.
  TextParagraph* p = mParagraphs[index];
  ArrayLH<TextParagraph*> lines;
  const Char32 separator = GetSeparator();
  UPInt result = 0;
  UPInt i = 0;
  bool previousCr = false;
  for (;;) {
    // In this mode no paragraph is ever split: the pieces between newlines go into p one after
    // another, so "a\nb" adds "ab" and returns 2.
    if (mode == kNewline_Drop) {
      while (i < n && IsNewline(text[i])) ++i;
      if (i >= n) break;
    }
    // Only an empty paragraph takes the given format; text put into a filled one follows that
    // paragraph's format. The test is repeated each round because p can become empty once its head
    // has moved into a finished line.
    if (p->GetLength() == 0 && paraFormat) p->SetParaFormat(pool, *paraFormat);
    // The LF of a CR LF pair is passed over and not counted: "a\r\nb" gives "a", one separator and
    // "b", result 3. previousCr is set only when a CR has just ended a line, so a lone LF still
    // breaks.
    if (mode == kNewline_CrLfIsOne && previousCr && text[i] == kLF) {
      if (++i >= n) break;
    }
    previousCr = false;
    UPInt j = i;
    while (j < n && !IsNewline(text[j])) ++j;
    bool endsWithNewline = j < n;
    // A piece that ends no line goes straight into p, and the offset moves past it so that the
    // next piece follows it.
    if (!endsWithNewline || mode == kNewline_Drop) {
      UPInt inserted = p->InsertChars(pool, text + i, offset, SPInt(j - i), format.Get());
      result += inserted;
      offset += inserted;
      if (!endsWithNewline) break;
      i = j + 1;
      continue;
    }
    // The line: p's characters before the offset, the piece and the
    // separator, in p's paragraph format.
    TextParagraph* line = TextParagraph::Create(pool);
    if (!line) break;
    // Both paragraphs now point to the same format object, so the new one needs a reference of its
    // own.
    line->mpParaFormat = p->mpParaFormat;
    if (line->mpParaFormat) line->mpParaFormat->AddRef();
    // p is not touched until the line is stored, so when this fails the line can be destroyed and
    // p still has all its characters. Lines finished earlier are still inserted after the loop.
    if (!lines.PushBack(line)) {
      line->Destroy();
      break;
    }
    // Only the first line has a head, since the offset is 0 afterwards. Inserting "x\ny" into
    // "abcd" at 2 builds the line "abx" plus separator, leaves "cd" in p, and the last piece makes
    // that "ycd"; the result is 3.
    UPInt head = Min(offset, p->GetLength());
    line->CopyChars(pool, *p, 0, 0, head);
    UPInt pieceLength = j - i;
    line->InsertChars(pool, text + i, head, SPInt(pieceLength), format.Get());
    // Whichever newline the text had, the document stores its own separator.
    line->InsertChars(pool, &separator, head + pieceLength, 1, format.Get());
    p->RemoveChars(0, head);
    p->Touch();
    previousCr = text[j] == kCR;
    result += pieceLength + 1;
    i = j + 1;
    offset = 0;
    if (i >= n) break;
  }
  // The array holds bare pointers: the lines belong to the document once InsertParagraphs
  // succeeds, and are destroyed here when it does not.
  if (!lines.IsEmpty() && !InsertParagraphs(index, lines.GetDataPtr(), lines.GetSize())) {
    for (TextParagraph* line : lines) line->Destroy();
  }
  // Paragraphs before index have not changed, so starts are counted anew only from there.
  UpdateStarts(index);
  EnsureTerminator();
  // The flag is only raised by the edits here, and RemoveText leaves it set, so it tells that
  // links may be present, not that they are.
  if (format && format->HasLink()) mFlags |= kFlag_HasLinks;
  return result;
}

// Appending

UPInt TextDocument::AppendText(const char* utf8, SPInt size) {
  // With crLfApart false a CR LF pair makes one paragraph break; both SetText methods pass true,
  // which makes two.
  return AppendText(utf8, size, false, mpDefaultCharFormat, mpDefaultParaFormat);
}

UPInt TextDocument::AppendText(const char* utf8, SPInt size, bool crLfApart, const CharFormat* charFormat,
                               const ParaFormat* paraFormat) {
  if (!utf8 || size < -1) return 0;
  UPInt bytes = size == -1 ? std::strlen(utf8) : UPInt(size);
  TextParagraph* last = GetLastParagraph();
  // The hook gets the start of the last paragraph, where appending begins, and the size in bytes,
  // not in characters.
  OnInsertTextUtf8(last ? last->GetStart() : 0, bytes, utf8);
  // Decoded whole first; a zero byte ends the text.
  WideStringBuffer wide(GetHeap());
  // The buffer has room for all the bytes decoded. A zero byte may end the text sooner, so only
  // the n characters written are passed on.
  if (!wide.Resize(Utf8::GetLength(utf8, SPInt(bytes)))) return 0;
  Char32* dest = wide.GetBuffer();
  UPInt n = 0;
  for (const char *p = utf8, *end = utf8 + bytes; p < end;) {
    Char32 c = Utf8::DecodeNextChar(&p, end);
    if (c == 0) break;
    dest[n++] = c;
  }
  return AppendPieces(dest, n, crLfApart, charFormat, paraFormat);
}

UPInt TextDocument::AppendText(const Char32* text, SPInt count, bool crLfApart, const CharFormat* charFormat,
                               const ParaFormat* paraFormat) {
  UPInt n = CountUpToZero(text, count);
  TextParagraph* last = GetLastParagraph();
  OnInsertText(last ? last->GetStart() : 0, n, text);
  // This runs for an empty text too: an empty document still gets its first paragraph and the end
  // character.
  return AppendPieces(text, n, crLfApart, charFormat, paraFormat);
}

UPInt TextDocument::AppendPieces(const Char32* text, UPInt n, bool crLfApart, const CharFormat* charFormat,
                                 const ParaFormat* paraFormat) {
  TextFormatPool* pool = GetFormatPool();
  TextParagraph* p = GetLastParagraph();
  // The end character would otherwise end up in the middle of the text. It is taken off here and
  // put back by AppendTerminator after the loop. Stored length counts it, while GetLength does
  // not.
  if (p && p->HasEndChar()) p->RemoveChars(p->GetStoredLength() - 1, p->GetStoredLength());
  if (p && p->EndsWithSeparator()) {
    // A last paragraph left ending with its separator: new text starts a
    // paragraph of its own.
    p = AppendNewParagraph(paraFormat);
  } else if (p) {
    if (p->GetLength() == 0 && paraFormat) p->SetParaFormat(pool, *paraFormat);
  } else {
    p = AppendNewParagraph(paraFormat);
  }
  const Char32 separator = GetSeparator();
  UPInt result = 0;
  UPInt i = 0;
  bool previousCr = false;
  while (p && i < n) {
    if (!crLfApart && previousCr && text[i] == kLF) {
      if (++i >= n) break;
    }
    UPInt j = i;
    while (j < n && !IsNewline(text[j])) ++j;
    bool endsWithNewline = j < n;
    UPInt pieceLength = j - i + (endsWithNewline ? 1 : 0);
    UPInt at = p->GetStoredLength();
    // The characters are written straight into the gap, so the runs have to be lengthened by the
    // same amount at the same place, or they would no longer cover the text.
    Char32* gap = p->InsertSpace(pool, at, pieceLength);
    if (!gap) break;
    p->mRuns.Expand(SInt32(at), SInt32(pieceLength));
    std::memcpy(gap, text + i, (j - i) * sizeof(Char32));
    if (endsWithNewline) gap[j - i] = separator;
    p->Touch();
    // The range starts at the old end, so characters that were there before keep their formats.
    if (charFormat) p->ApplyCharFormat(pool, *charFormat, at, SPInt(p->GetStoredLength()));
    result += pieceLength;
    if (!endsWithNewline) break;
    previousCr = text[j] == kCR;
    i = j + 1;
    // A newline opens the next paragraph even when the text ends with it: "a\n" leaves "a" with
    // its separator and then a paragraph holding only the end character. A null p ends the loop.
    p = AppendNewParagraph(paraFormat);
  }
  // p may be null after a failed append, so the last paragraph is fetched again.
  p = GetLastParagraph();
  if (p) p->AppendTerminator(pool, charFormat);
  if (charFormat && charFormat->HasLink()) mFlags |= kFlag_HasLinks;
  return result;
}

UPInt TextDocument::SetText(const Char32* text, SPInt count) {
  // The text is read after Clear, so it must not point into this document's own characters.
  Clear();
  return AppendText(text, count, true, mpDefaultCharFormat, mpDefaultParaFormat);
}

UPInt TextDocument::SetText(const char* utf8, SPInt size) {
  Clear();
  return AppendText(utf8, size, true, mpDefaultCharFormat, mpDefaultParaFormat);
}

// Removing

void TextDocument::RemoveText(UPInt position, SPInt count) {
  // Works in three steps: cut inside the paragraph holding the position, drop the whole paragraphs
  // after it, then join what follows if the cut took the separator. Removing 5 from position 1 of
  // "ab\n", "cd\n", "ef" leaves "a", drops "cd\n" and joins "ef", giving "aef".
  UPInt length = GetLength();
  if (count < -1) return;
  UPInt total = count == -1 ? length : UPInt(count);
  OnRemoveText(position, total);
  TextFormatPool* pool = GetFormatPool();
  UPInt index = 0, offset = 0;
  UPInt remaining = total;
  TextParagraph* p = nullptr;
  bool lostEnd = false;
  // If no paragraph holds the position, next stays past the last one and nothing below removes
  // anything.
  UPInt next = mParagraphs.GetSize();
  if (FindParagraph(position, &index, &offset)) {
    p = mParagraphs[index];
    UPInt L = p->GetLength();
    UPInt n = Min(total, L > offset ? L - offset : 0);
    p->RemoveChars(offset, offset + n);
    // True when the cut reached the paragraph's end. For a paragraph followed by another, that
    // means its separator is gone.
    lostEnd = n > 0 && offset + n == L;
    remaining = total - n;
    next = index + 1;
  }
  bool joinRest = true;
  UPInt whole = 0;
  // Whole paragraphs go while characters remain to be removed; an empty
  // last paragraph stays unless p lost its separator (joined below).
  for (UPInt k = next; k < mParagraphs.GetSize() && remaining > 0 && remaining >= mParagraphs[k]->GetLength();
       ++k) {
    UPInt L = mParagraphs[k]->GetLength();
    ++whole;
    remaining -= L;
    if (remaining == 0) break;
  }
  RemoveParagraphs(next, whole);
  // The loop stopped at q with characters still to remove, so q is longer than remaining and the
  // subtraction cannot wrap. Removing 4 from position 1 of "ab\n", "cdef" leaves "a", skips "cd"
  // and brings over "ef".
  if (p && lostEnd && next < mParagraphs.GetSize() && remaining > 0) {
    TextParagraph* q = mParagraphs[next];
    p->CopyChars(pool, *q, remaining, p->GetStoredLength(), q->GetLength() - remaining);
    RemoveParagraph(next);
    lostEnd = false;
    joinRest = false;
  }
  if (p && lostEnd && joinRest && next < mParagraphs.GetSize()) {
    // The paragraph lost its separator: the next one joins it.
    TextParagraph* r = mParagraphs[next];
    if (r->GetLength() > 0) p->CopyChars(pool, *r, 0, p->GetStoredLength(), r->GetLength());
    RemoveParagraph(next);
  }
  UpdateStarts(p ? index : 0);
  // A joined last paragraph comes over without its end character, so this has to follow the joins.
  EnsureTerminator();
}

// Copying

void TextDocument::CopyRangeTo(TextDocument* dest, UPInt start, SPInt end) const {
  // Formats come from the destination's pool. The destination is cleared first, which is why it
  // must not be this document.
  UPInt count = ClampRangeEnd(start, end) - start;
  AMB_ASSERT(dest != this);
  dest->Clear();
  dest->OnInsertTextUtf8(start, count, "");
  TextFormatPool* pool = dest->GetFormatPool();
  UPInt index, offset;
  if (count > 0 && FindParagraph(start, &index, &offset)) {
    // A first paragraph entered in the middle is copied here; from the next one on, the loop
    // starts at offset 0 and can copy whole paragraphs.
    if (offset > 0) {
      const TextParagraph* p = mParagraphs[index];
      TextParagraph* copy = dest->AppendNewParagraph(p->GetParaFormat());
      UPInt L = p->GetLength();
      UPInt c = Min(count, L > offset ? L - offset : 0);
      if (copy) copy->CopyChars(pool, *p, offset, 0, c);
      count -= c;
      ++index;
    }
    for (; count > 0 && index < mParagraphs.GetSize(); ++index) {
      const TextParagraph* q = mParagraphs[index];
      UPInt L = q->GetLength();
      if (count < L) {
        TextParagraph* copy = dest->AppendNewParagraph(q->GetParaFormat());
        if (copy) copy->CopyChars(pool, *q, 0, 0, count);
        break;
      }
      dest->AppendParagraphCopy(*q);
      count -= L;
    }
  }
  TextParagraph* last = dest->GetLastParagraph();
  // The end character needs a paragraph without a separator: a copied "ab\n" is followed by an
  // empty paragraph.
  if (last && last->EndsWithSeparator()) dest->AppendNewParagraph(last->GetParaFormat());
  dest->EnsureTerminator();
  dest->mFlags |= UInt8(mFlags & kFlag_HasLinks);
}

TextDocument* TextDocument::CopyRange(UPInt start, SPInt end) {
  TextFormatPool* pool = GetFormatPool();
  // The copy shares this document's format pool. The caller owns the result and lets it go with
  // ReleaseLocal; it is null when creation fails.
  TextDocument* doc = Create(pool->GetHeap(), pool);
  if (doc) CopyRangeTo(doc, start, end);
  return doc;
}

UPInt TextDocument::InsertDocument(const TextDocument& source, UPInt position, SPInt maxCount) {
  if (&source == this) {
    // The source changes as it is inserted: insert a copy.
    TextDocument* copy = CopyRange(0, -1);
    UPInt inserted = copy ? InsertDocument(*copy, position, maxCount) : 0;
    if (copy) copy->ReleaseLocal();
    return inserted;
  }
  UPInt sourceLength = source.GetLength();
  UPInt count = maxCount < 0 ? sourceLength : Min<UPInt>(UPInt(maxCount), sourceLength);
  if (count == 0 || source.mParagraphs.IsEmpty()) return 0;
  TextFormatPool* pool = GetFormatPool();
  UPInt length = GetLength();
  if (position > length) position = length;
  OnInsertTextUtf8(position, count, "");
  UPInt index = 0, offset = 0;
  if (!LocateInsertion(position, nullptr, &index, &offset)) return 0;
  TextParagraph* p = mParagraphs[index];
  const TextParagraph& s = *source.mParagraphs[0];
  UPInt first = Min(count, s.GetLength());
  // If the first source paragraph is not taken whole with its separator, nothing has to be split
  // and the text simply goes into p, in the other branch.
  if (first == s.GetLength() && s.EndsWithSeparator()) {
    // Several paragraphs: p's tail moves to q, the source goes between.
    TextParagraph* q = InsertNewParagraph(index + 1, p->GetParaFormat());
    if (!q) return 0;
    // Inserting "x\n", "y" into "abcd" at 2 moves "cd" to q, makes p "abx\n", then puts "y" before
    // the tail, giving "ycd".
    UPInt tail = p->GetLength() - Min(offset, p->GetLength());
    q->CopyChars(pool, *p, offset, 0, tail);
    p->RemoveChars(offset, p->GetStoredLength());
    p->CopyChars(pool, s, 0, offset, first);
    // At offset 0 the source text begins the paragraph and brings its format; further in, p keeps
    // its own.
    if (offset == 0 && s.GetParaFormat()) p->SetParaFormat(pool, *s.GetParaFormat());
    UPInt remaining = count - first;
    // Whole source paragraphs enter the array before q at once.
    ArrayLH<TextParagraph*> copies;
    for (UPInt k = 1; remaining > 0 && k < source.mParagraphs.GetSize(); ++k) {
      const TextParagraph& r = *source.mParagraphs[k];
      UPInt L = r.GetLength();
      // A paragraph is copied whole when it fits and either more follows or it ends with a
      // separator. Otherwise it is the last, open piece and goes in front of the tail in q.
      if (remaining >= L && (remaining > L || r.EndsWithSeparator())) {
        TextParagraph* copy = TextParagraph::CopyConstruct(pool, r);
        if (copy && !copies.PushBack(copy)) copy->Destroy();
        remaining -= L;
      } else {
        q->CopyChars(pool, r, 0, 0, Min(remaining, L));
        if (r.GetParaFormat()) q->SetParaFormat(pool, *r.GetParaFormat());
        remaining = 0;
      }
    }
    if (!copies.IsEmpty() && !InsertParagraphs(index + 1, copies.GetDataPtr(), copies.GetSize())) {
      for (TextParagraph* copy : copies) copy->Destroy();
    }
    UpdateStarts(index + 1);
  } else {
    p->CopyChars(pool, s, 0, offset, first);
    if (offset == 0 && s.GetParaFormat()) p->SetParaFormat(pool, *s.GetParaFormat());
    UpdateStarts(index + 1);
  }
  EnsureTerminator();
  mFlags |= UInt8(source.mFlags & kFlag_HasLinks);
  return count;
}

// Formats over ranges

void TextDocument::ApplyCharFormat(const CharFormat& format, UPInt start, SPInt end) {
  UPInt remaining = ClampRangeEnd(start, end) - start;
  UPInt index, offset;
  if (remaining == 0 || !FindParagraph(start, &index, &offset)) return;
  TextFormatPool* pool = GetFormatPool();
  // The offset counts only for the first paragraph; the later ones are formatted from their
  // beginning.
  for (; remaining > 0 && index < mParagraphs.GetSize(); ++index, offset = 0) {
    TextParagraph* p = mParagraphs[index];
    UPInt L = p->GetLength();
    UPInt c = Min(remaining, L > offset ? L - offset : 0);
    UPInt to = offset + c;
    // A range reaching the end of the text covers the end character.
    if (to == L && p->HasEndChar()) to = p->GetStoredLength();
    if (to > offset) p->ApplyCharFormat(pool, format, offset, SPInt(to));
    remaining -= c;
  }
  if (format.HasLink()) mFlags |= kFlag_HasLinks;
}

void TextDocument::SetParaFormat(const ParaFormat& format, UPInt start, SPInt end) {
  UPInt remaining = ClampRangeEnd(start, end) - start;
  UPInt index, offset;
  if (!FindParagraph(start, &index, &offset)) return;
  TextFormatPool* pool = GetFormatPool();
  // A paragraph entered in the middle keeps its format; only a range starting at its first
  // character changes it.
  if (offset == 0) mParagraphs[index]->SetParaFormat(pool, format);
  // After each paragraph the walk moves on and gives the next one the
  // format before it tests for the end of the range.
  for (;;) {
    UPInt L = mParagraphs[index]->GetLength();
    remaining = remaining > L ? remaining - (L - offset) : 0;
    offset = 0;
    if (++index >= mParagraphs.GetSize()) break;
    mParagraphs[index]->SetParaFormat(pool, format);
    if (remaining == 0) break;
  }
}

}  // namespace Vyx
}  // namespace Ambrel
