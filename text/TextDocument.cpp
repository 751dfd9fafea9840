/*
 * Keeps styled text as an array of paragraphs, each pairing a block of 32-bit characters with a
 * sorted list of format runs. An edit changes the characters and then shifts, grows or trims the
 * runs by the same amount; insertions and removals finish with FixEndChar, which lines the runs up
 * with the closing 0 again. Formats are interned in a pool, so neighbouring runs are compared by
 * pointer, and each run counts a reference to its format. Document positions are found by binary
 * search over cached paragraph starts, so those must be current before a query. The last functions
 * decide where a line may break.
 */
#include "text/TextDocument.h"

#include <cstring>
#include <new>

namespace Ambrel {
namespace Vyx {

namespace {

constexpr Char32 kCR = 13;
constexpr Char32 kLF = 10;
// Paragraph lengths stay far below the 32-bit offsets of runs.
constexpr UPInt kMaxParagraphLength = 0x3FFFFFFF;

SInt32 RunEnd(const FormatRun& r) { return r.Start + r.Length; }

}  // namespace

// FormatRuns

UPInt FormatRuns::Find(SInt32 offset) const {
  // Binary search for the first run that ends after offset. With runs [0,3) and [5,9), offset 3
  // gives index 1, although it lies in the gap, and offset 9 falls back to index 1. Callers
  // therefore have to check that the run they get really holds the offset.
  UPInt lo = 0, hi = mRuns.GetSize();
  while (lo < hi) {
    UPInt mid = (lo + hi) / 2;
    if (RunEnd(mRuns[mid]) <= offset) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == mRuns.GetSize() && lo > 0) return lo - 1;
  return lo;
}

void FormatRuns::Expand(SInt32 offset, SInt32 n) {
  bool grown = false;
  for (UPInt i = 0; i < mRuns.GetSize(); ++i) {
    FormatRun& r = At(i);
    // At a border between two runs the one starting at offset grows, since a run does not hold its
    // own end. With [0,3) and [3,6), Expand(3, 2) gives [0,3) and [3,8).
    if (!grown && r.Start <= offset && offset < RunEnd(r)) {
      r.Length += n;
      grown = true;
    } else if (r.Start > offset) {
      r.Start += n;
    }
  }
  // Reached without growth when offset lies in a gap or past the last run. New characters then
  // join the run that ends right there, so typing at the end of a text keeps its format; without
  // such a run they stay unformatted.
  if (grown) return;
  for (UPInt i = 0; i < mRuns.GetSize(); ++i) {
    if (RunEnd(mRuns[i]) == offset) {
      At(i).Length += n;
      return;
    }
  }
}

bool FormatRuns::InsertAt(UPInt index, const FormatRun& run) {
  if (!mRuns.InsertAt(index, run)) return false;
  // The reference is taken after the array has accepted the run, so a failed insertion leaves the
  // count unchanged.
  if (run.Format) run.Format->AddRef();
  return true;
}

void FormatRuns::RemoveAt(UPInt index) {
  // The pointer is read first because the slot holds another run, or none, after the removal.
  CharFormat* f = mRuns[index].Format;
  mRuns.RemoveAt(index);
  if (f) f->Release();
}

bool FormatRuns::Resize(UPInt n) {
  // Formats of the dropped runs are released before the array shrinks, while their entries can
  // still be read.
  for (UPInt i = mRuns.GetSize(); i > n; --i) {
    if (mRuns[i - 1].Format) mRuns[i - 1].Format->Release();
  }
  return mRuns.Resize(n);
}

// Joins the run at index with the one before and the one after when they touch and share the
// format pointer. RemoveAt releases the reference of the absorbed run; the surviving run keeps its
// own.
void FormatRuns::MergeAround(UPInt index) {
  if (index > 0) {
    FormatRun& prev = At(index - 1);
    if (RunEnd(prev) == mRuns[index].Start && prev.Format == mRuns[index].Format) {
      prev.Length += mRuns[index].Length;
      RemoveAt(index);
      // The merged run now sits one place lower, and the check of the next neighbour must start
      // from there.
      --index;
    }
  }
  if (index + 1 < mRuns.GetSize()) {
    FormatRun& cur = At(index);
    if (RunEnd(cur) == mRuns[index + 1].Start && cur.Format == mRuns[index + 1].Format) {
      cur.Length += mRuns[index + 1].Length;
      RemoveAt(index + 1);
    }
  }
}

// Clears [start, end) of older runs and then inserts the new one. The caller must hold its own
// reference to format, because covered runs are released before the new run takes one.
void FormatRuns::Set(SInt32 start, SInt32 length, CharFormat* format) {
  if (length <= 0) return;
  SInt32 end = start + length;
  FormatRun run = {start, length, format};
  UPInt i = Find(start);
  // Find answers the last run when start lies behind all runs; the new run then goes after it.
  if (i < mRuns.GetSize() && RunEnd(mRuns[i]) <= start) ++i;
  if (i < mRuns.GetSize() && mRuns[i].Start < start) {
    FormatRun& r = At(i);
    if (RunEnd(r) > end) {
      // The range lies inside one run: split it around the range.
      FormatRun tail = {end, RunEnd(r) - end, r.Format};
      r.Length = start - r.Start;
      // Both go in at i + 1, the tail first, so the new run pushes it to the right. Setting B on
      // [3,7) of a run A [0,10) gives A [0,3), B [3,7), A [7,10). If B equals A, MergeAround joins
      // the three again.
      if (!InsertAt(i + 1, tail) || !InsertAt(i + 1, run)) return;
      MergeAround(i + 1);
      return;
    }
    // The run reaches into the range from the left and keeps the part before start.
    r.Length = start - r.Start;
    ++i;
  }
  while (i < mRuns.GetSize() && RunEnd(mRuns[i]) <= end) RemoveAt(i);
  if (i < mRuns.GetSize() && mRuns[i].Start < end) {
    FormatRun& r = At(i);
    // The length must be computed before Start moves, as RunEnd reads both. A run [5,12) with end
    // 8 becomes [8,12).
    r.Length = RunEnd(r) - end;
    r.Start = end;
  }
  if (!InsertAt(i, run)) return;
  MergeAround(i);
}

void FormatRuns::RemoveRange(SInt32 offset, SInt32 n) {
  // A negative n puts the end at 2^31, past every 32-bit run start, so the shift by n below is not
  // reached with it. The 64-bit type keeps the sum from overflowing.
  SInt64 end = n < 0 ? SInt64(0x7FFFFFFF) + 1 : SInt64(offset) + n;
  for (UPInt i = 0; i < mRuns.GetSize();) {
    FormatRun& r = At(i);
    SInt64 rEnd = RunEnd(r);
    if (rEnd <= offset) {
      ++i;
      continue;
    }
    if (r.Start >= end) {
      r.Start -= n;
      ++i;
      continue;
    }
    // Counts the characters that survive on either side of the range. Removing [4,7) from a run
    // [2,10) keeps 2 + 3 = 5, giving [2,7); a run [5,10) keeps 3 and is moved to start at 4.
    SInt64 kept = (r.Start < offset ? offset - r.Start : 0) + (rEnd > end ? rEnd - end : 0);
    if (kept == 0) {
      RemoveAt(i);
      continue;
    }
    if (r.Start > offset) r.Start = offset;
    r.Length = SInt32(kept);
    ++i;
  }
  // The removal can bring two runs of one format together at offset. As runs are not empty, at
  // most one ends there, so a single merge is enough.
  for (UPInt i = 0; i + 1 < mRuns.GetSize(); ++i) {
    if (RunEnd(mRuns[i]) == offset) {
      MergeAround(i);
      break;
    }
  }
}

// TextParagraph

TextParagraph* TextParagraph::Create(TextFormatPool* pool) {
  // The record is built by placement new in the pool's heap, which is why Destroy calls the
  // destructor itself and frees the memory by hand. The id is taken once the allocation has
  // succeeded.
  void* mem = pool->GetHeap()->Alloc(sizeof(TextParagraph));
  if (!mem) return nullptr;
  TextParagraph* p = ::new (mem) TextParagraph();
  p->mId = pool->TakeParagraphId();
  return p;
}

// The copy gets its own id from Create and an edit count of 0. Its formats are interned anew
// because source may belong to another pool, whose pointers would not compare equal to those of
// this one.
TextParagraph* TextParagraph::CopyConstruct(TextFormatPool* pool, const TextParagraph& source) {
  TextParagraph* p = Create(pool);
  if (!p) return nullptr;
  if (source.mLength > 0) {
    p->mpText = static_cast<Char32*>(pool->GetHeap()->Alloc(source.mLength * sizeof(Char32)));
    if (!p->mpText) {
      p->Destroy();
      return nullptr;
    }
    std::memcpy(p->mpText, source.mpText, source.mLength * sizeof(Char32));
    p->mLength = p->mCapacity = source.mLength;
  }
  p->mRuns.Reserve(source.mRuns.GetCount());
  for (UPInt i = 0; i < source.mRuns.GetCount(); ++i) {
    FormatRun run = source.mRuns[i];
    run.Format = run.Format ? pool->InternCharFormat(*run.Format) : nullptr;
    p->mRuns.InsertAt(p->mRuns.GetCount(), run);
    // InsertAt took a reference for the run, so the one returned by the interning is given back.
    if (run.Format) run.Format->Release();
  }
  if (source.mpParaFormat) p->mpParaFormat = pool->InternParaFormat(*source.mpParaFormat);
  p->mStart = source.mStart;
  return p;
}

void TextParagraph::Destroy() {
  Memory::Free(mpText);
  mpText = nullptr;
  mRuns.Clear();
  if (mpParaFormat) mpParaFormat->Release();
  this->~TextParagraph();
  Memory::Free(this);
}

bool TextParagraph::EndsWithSeparator() const {
  // Accepts either line end, whichever separator the document is set to.
  return mLength > 0 && (mpText[mLength - 1] == kCR || mpText[mLength - 1] == kLF);
}

CharFormat* TextParagraph::GetCharFormatAt(UPInt offset) const {
  if (offset >= mLength || mRuns.GetCount() == 0) return nullptr;
  const FormatRun& r = mRuns[mRuns.Find(SInt32(offset))];
  // Find may answer a run behind a gap or the last run, so the containment is tested here.
  return (r.Start <= SInt32(offset) && SInt32(offset) < RunEnd(r)) ? r.Format : nullptr;
}

void TextParagraph::GetCommonCharFormat(CharFormat* resultOut, UPInt from, SPInt to) const {
  UPInt end = to < 0 ? mLength : Min<UPInt>(UPInt(to), mLength);
  bool first = true;
  for (FormatRunIterator it(*this, from); !it.IsAtEnd(); it.Advance()) {
    FormatRunIterator::Chunk c = it.GetChunk();
    if (c.Offset >= end) break;
    if (c.Offset + c.Length <= from || !c.pFormat) continue;
    // The first formatted chunk is copied whole and later ones narrow it down; intersecting with
    // the still empty result would leave nothing. Gaps are skipped, and without a formatted chunk
    // *resultOut stays as it came.
    if (first) {
      resultOut->CopyConstruct(*c.pFormat, resultOut->GetHeap());
      first = false;
    } else {
      CharFormat common(resultOut->GetHeap());
      common.InitCommon(*c.pFormat, *resultOut);
      resultOut->Assign(common);
    }
  }
}

// The opened characters hold leftover data until the caller fills them, and the caller also has to
// expand the runs. Earlier pointers into the text may be invalid afterwards, since the block can
// move.
Char32* TextParagraph::InsertSpace(TextFormatPool* pool, UPInt offset, UPInt n) {
  if (offset > mLength) offset = mLength;
  // Written as a subtraction so that a huge n cannot wrap the sum; mLength itself stays within the
  // limit.
  if (n > kMaxParagraphLength - mLength) return nullptr;
  UPInt needed = mLength + n;
  if (needed > mCapacity) {
    Char32* text = mpText ? static_cast<Char32*>(Memory::Realloc(mpText, needed * sizeof(Char32)))
                          : static_cast<Char32*>(pool->GetHeap()->Alloc(needed * sizeof(Char32)));
    if (!text) return nullptr;
    mpText = text;
    mCapacity = UInt32(needed);
  }
  std::memmove(mpText + offset + n, mpText + offset, (mLength - offset) * sizeof(Char32));
  mLength = UInt32(needed);
  return mpText + offset;
}

// Makes the run in front of the end character cover it, without reaching beyond. For "ab" plus 0
// and a run [0,2), Expand stretches the run to [0,3). A run that is already [0,3) becomes [0,4),
// and RemoveRange cuts it back to [0,3).
void TextParagraph::FixEndChar() {
  if (!HasEndChar()) return;
  mRuns.Expand(SInt32(mLength - 1), 1);
  mRuns.RemoveRange(SInt32(mLength), 1);
  Touch();
}

// With a null format the new characters take the format of the run that Expand grows. chars must
// not point into this paragraph's own text, which InsertSpace may move. A result of 0 means that
// nothing was inserted.
UPInt TextParagraph::InsertChars(TextFormatPool* pool, const Char32* chars, UPInt offset, SPInt n,
                                 CharFormat* format) {
  UPInt count = n == -1 ? WideString::Length(chars) : (n < 0 ? 0 : UPInt(n));
  if (count == 0) return 0;
  if (offset > mLength) offset = mLength;
  Char32* gap = InsertSpace(pool, offset, count);
  if (!gap) return 0;
  mRuns.Expand(SInt32(offset), SInt32(count));
  std::memcpy(gap, chars, count * sizeof(Char32));
  Touch();
  // Set comes after Expand: the runs must already have made room, or the format would overwrite
  // that of the characters behind the gap.
  if (format) mRuns.Set(SInt32(offset), SInt32(count), format);
  FixEndChar();
  return count;
}

void TextParagraph::RemoveChars(UPInt from, UPInt to) {
  if (to > mLength) to = mLength;
  if (from >= to) return;
  // Moves the tail down, the end character included; mLength must still be the old length here.
  std::memmove(mpText + from, mpText + to, (mLength - to) * sizeof(Char32));
  mLength -= UInt32(to - from);
  mRuns.RemoveRange(SInt32(from), SInt32(to - from));
  FixEndChar();
  // FixEndChar touches as well, so one edit can raise the count by more than one. The 16-bit count
  // tells that something changed, not how many edits were made.
  Touch();
}

void TextParagraph::CopyChars(TextFormatPool* pool, const TextParagraph& source, UPInt sourceOffset,
                              UPInt offset, UPInt n) {
  // Inserting may reallocate and shift the text, so a paragraph copied into itself would be read
  // while it changes.
  AMB_ASSERT(&source != this);
  // GetLength leaves out the end character, so a 0 from the end of source does not land inside
  // this text.
  UPInt available = source.GetLength();
  if (sourceOffset >= available) return;
  n = Min(n, available - sourceOffset);
  if (n == 0) return;
  if (offset > mLength) offset = mLength;
  // The characters go in without a format first. Those from a gap in source keep what they took
  // from the neighbouring run here, and the loop below sets the format of the others.
  if (InsertChars(pool, source.mpText + sourceOffset, offset, SPInt(n), nullptr) != n) return;
  UPInt end = sourceOffset + n;
  for (FormatRunIterator it(source, sourceOffset); !it.IsAtEnd(); it.Advance()) {
    FormatRunIterator::Chunk c = it.GetChunk();
    if (c.Offset >= end) break;
    // The first chunk may begin before sourceOffset and the last may run past end. For a source
    // run [2,8), sourceOffset 4, n 3 and offset 10, the part [4,7) becomes the run [10,13).
    UPInt from = Max(c.Offset, sourceOffset);
    UPInt to = Min(c.Offset + c.Length, end);
    if (!c.pFormat || from >= to) continue;
    CharFormat* f = pool->InternCharFormat(*c.pFormat);
    if (!f) continue;
    mRuns.Set(SInt32(offset + (from - sourceOffset)), SInt32(to - from), f);
    f->Release();
  }
  FixEndChar();
  Touch();
}

void TextParagraph::AppendTerminator(TextFormatPool* pool, const CharFormat* format) {
  if (HasEndChar()) return;
  UPInt at = mLength;
  Char32* gap = InsertSpace(pool, at, 1);
  if (!gap) return;
  // The end character joins the run that ends at the old length. The given format is needed just
  // for a paragraph without runs, such as a new empty one.
  mRuns.Expand(SInt32(at), 1);
  *gap = 0;
  Touch();
  if (mRuns.GetCount() == 0 && format) {
    CharFormat* f = pool->InternCharFormat(*format);
    if (f) {
      mRuns.Set(SInt32(at), 1, f);
      f->Release();
    }
  }
}

// The new format is interned before the old one is released, so a failure leaves the paragraph as
// it was. The reference from the interning passes to mpParaFormat.
void TextParagraph::SetParaFormat(TextFormatPool* pool, const ParaFormat& format) {
  ParaFormat* interned;
  if (mpParaFormat) {
    ParaFormat merged;
    merged.InitMerged(*mpParaFormat, format);
    interned = pool->InternParaFormat(merged);
  } else {
    interned = pool->InternParaFormat(format);
  }
  if (!interned) return;
  if (mpParaFormat) mpParaFormat->Release();
  mpParaFormat = interned;
  Touch();
}

void TextParagraph::SetRunFormat(TextFormatPool* pool, UPInt start, UPInt length, const CharFormat& format) {
  CharFormat* f = pool->InternCharFormat(format);
  if (!f) return;
  mRuns.Set(SInt32(start), SInt32(length), f);
  // The run holds its own reference after Set.
  f->Release();
}

// Works chunk by chunk so that each run keeps its own attributes under the merged ones; gaps
// simply get format. With runs [0,4) and [4,9) and the range [2,6), the first step formats [2,4)
// and the second [4,6).
void TextParagraph::ApplyCharFormat(TextFormatPool* pool, const CharFormat& format, UPInt from, SPInt to) {
  UPInt remaining = to < 0 ? 0x7FFFFFFF : (UPInt(to) > from ? UPInt(to) - from : 0);
  UPInt pos = from;
  while (remaining > 0 && pos < mLength) {
    // The runs change at every step: the walk starts again at pos.
    FormatRunIterator it(*this, pos);
    FormatRunIterator::Chunk c = it.GetChunk();
    // A chunk covers its whole run, so it can begin before pos; characters ahead of pos must stay
    // unchanged.
    UPInt start = Max(c.Offset, pos);
    UPInt chunkEnd = c.Offset + c.Length;
    if (chunkEnd <= start) break;
    UPInt n = Min(chunkEnd - start, remaining);
    if (c.pFormat) {
      CharFormat merged(pool->GetHeap());
      merged.Merge(*c.pFormat, format);
      SetRunFormat(pool, start, n, merged);
    } else {
      SetRunFormat(pool, start, n, format);
    }
    remaining -= n;
    pos = start + n;
  }
  Touch();
}

// Iterators

void FormatRunIterator::Init(const TextParagraph& paragraph, UPInt offset) {
  // The walk state is a pair: mRunIndex names the run at or after mPosition, and a position below
  // that run's start means the walk is in the gap before it. The position is set to the beginning
  // of the chunk, not to offset.
  mpParagraph = &paragraph;
  const FormatRuns& runs = paragraph.mRuns;
  mRunIndex = 0;
  mPosition = 0;
  if (runs.GetCount() == 0 || offset == 0) return;
  UPInt i = runs.Find(SInt32(offset));
  const FormatRun& r = runs[i];
  if (r.Start <= SInt32(offset) && SInt32(offset) < RunEnd(r)) {
    mRunIndex = i;
    mPosition = UPInt(r.Start);
  } else if (RunEnd(r) <= SInt32(offset)) {
    mRunIndex = i + 1;
    mPosition = UPInt(RunEnd(r));
  } else {
    // In the gap before run i, which starts where the run before it ends.
    mRunIndex = i;
    mPosition = i > 0 ? UPInt(RunEnd(runs[i - 1])) : 0;
  }
}

FormatRunIterator::Chunk FormatRunIterator::GetChunk() const {
  const FormatRuns& runs = mpParagraph->mRuns;
  Chunk c;
  c.Offset = mPosition;
  c.pText = mpParagraph->mpText + mPosition;
  if (mRunIndex < runs.GetCount()) {
    const FormatRun& r = runs[mRunIndex];
    // A position before the next run stands for a gap up to that run. In a paragraph of 8 stored
    // characters with one run [2,5), the chunks are the gap [0,2), the run [2,5) and the gap
    // [5,8).
    if (mPosition < UPInt(r.Start)) {
      c.Length = UPInt(r.Start) - mPosition;
      c.pFormat = nullptr;
    } else {
      c.Offset = UPInt(r.Start);
      c.pText = mpParagraph->mpText + r.Start;
      c.Length = UPInt(r.Length);
      c.pFormat = r.Format;
    }
  } else {
    // Behind the last run the rest of the stored text forms one gap, the end character included.
    c.Length = mpParagraph->mLength > mPosition ? mpParagraph->mLength - mPosition : 0;
    c.pFormat = nullptr;
  }
  return c;
}

void FormatRunIterator::Advance() {
  const FormatRuns& runs = mpParagraph->mRuns;
  if (mRunIndex < runs.GetCount()) {
    const FormatRun& r = runs[mRunIndex];
    if (mPosition < UPInt(r.Start)) {
      // Leaving a gap moves onto the run without changing the index; leaving a run moves to its
      // end and on to the next index, where a gap may follow.
      mPosition = UPInt(r.Start);
    } else {
      mPosition = UPInt(RunEnd(r));
      ++mRunIndex;
    }
  } else {
    mPosition = mpParagraph->mLength;
  }
}

void ParagraphCharIterator::Init(const TextParagraph& paragraph, UPInt offset) {
  mpParagraph = &paragraph;
  mPosition = Min<UPInt>(offset, paragraph.mLength);
  // Find can answer a run that has already ended, namely the last one; SyncRun then steps past it.
  mRunIndex = paragraph.mRuns.GetCount() ? paragraph.mRuns.Find(SInt32(mPosition)) : 0;
  SyncRun();
}

// Restores the rule that mRunIndex is the first run ending after the cursor. It steps forward
// only, which suffices because Advance does not move back.
void ParagraphCharIterator::SyncRun() {
  const FormatRuns& runs = mpParagraph->mRuns;
  while (mRunIndex < runs.GetCount() && UPInt(RunEnd(runs[mRunIndex])) <= mPosition) ++mRunIndex;
}

CharFormat* ParagraphCharIterator::GetFormat() const {
  const FormatRuns& runs = mpParagraph->mRuns;
  if (IsAtEnd() || mRunIndex >= runs.GetCount()) return nullptr;
  const FormatRun& r = runs[mRunIndex];
  // A run starting after the cursor means that the cursor is in the gap before it.
  return UPInt(r.Start) <= mPosition ? r.Format : nullptr;
}

void ParagraphCharIterator::Advance(UPInt n) {
  // Limiting n to what is left keeps the sum from wrapping for a large n.
  UPInt left = mpParagraph->mLength - mPosition;
  mPosition += Min(n, left);
  SyncRun();
}

// Counts the stored characters, so a closing 0 is part of the result.
const Char32* ParagraphCharIterator::GetRemainingText(UPInt* countOut) const {
  if (IsAtEnd()) {
    *countOut = 0;
    return nullptr;
  }
  *countOut = mpParagraph->mLength - mPosition;
  return mpParagraph->mpText + mPosition;
}

// TextDocument - lifetime and defaults

TextDocument::TextDocument(TextFormatPool* pool) : mpPool(pool) {
  if (mpPool) mpPool->AddRef();
}

// The pool reference is dropped last, after the paragraphs and default formats that were made
// through it.
TextDocument::~TextDocument() {
  FreeParagraphs();
  if (mpDefaultParaFormat) mpDefaultParaFormat->Release();
  if (mpDefaultCharFormat) mpDefaultCharFormat->Release();
  if (mpPool) mpPool->ReleaseLocal();
}

// Fills in just the defaults that are still missing, so calling it again keeps those already set.
// It is also where a pool that could not be made is noticed.
bool TextDocument::Init() {
  TextFormatPool* pool = GetFormatPool();
  if (!pool) return false;
  ParaFormat empty;
  if (!mpDefaultParaFormat) mpDefaultParaFormat = pool->InternParaFormat(empty);
  if (!mpDefaultCharFormat) mpDefaultCharFormat = pool->InternCharFormat(pool->GetEmptyCharFormat());
  return mpDefaultParaFormat && mpDefaultCharFormat;
}

TextDocument* TextDocument::Create(Heap* heap, TextFormatPool* pool) {
  TextDocument* doc = new (heap) TextDocument(pool);
  if (!doc) return nullptr;
  if (!doc->Init()) {
    doc->ReleaseLocal();
    return nullptr;
  }
  return doc;
}

TextFormatPool* TextDocument::GetFormatPool() {
  if (!mpPool) {
    Heap* heap = Memory::HeapOrGlobal(this);
    // The new object's first reference belongs to mpPool, hence no AddRef as in the constructor.
    mpPool = new (heap) TextFormatPool(heap);
  }
  return mpPool;
}

Heap* TextDocument::GetHeap() const { return mpPool ? mpPool->GetHeap() : Memory::HeapOrGlobal(this); }

void TextDocument::SetDefaultParaFormat(const ParaFormat& format) {
  ParaFormat* f = GetFormatPool()->InternParaFormat(format);
  // On failure the previous default stays in place. This replaces the default, while a paragraph's
  // SetParaFormat merges.
  if (!f) return;
  if (mpDefaultParaFormat) mpDefaultParaFormat->Release();
  mpDefaultParaFormat = f;
}

void TextDocument::AdoptDefaultParaFormat(ParaFormat* format) {
  // AddRef comes before Release so that adopting the present default cannot free it in between.
  // The format is stored as it is, without interning.
  format->AddRef();
  if (mpDefaultParaFormat) mpDefaultParaFormat->Release();
  mpDefaultParaFormat = format;
}

void TextDocument::SetDefaultCharFormat(const CharFormat& format) {
  TextFormatPool* pool = GetFormatPool();
  CharFormat* f;
  if (format.GetImage()) {
    CharFormat copy(pool->GetHeap());
    copy.CopyConstruct(format, pool->GetHeap());
    copy.SetImage(nullptr);
    f = pool->InternCharFormat(copy);
  } else {
    f = pool->InternCharFormat(format);
  }
  if (!f) return;
  if (mpDefaultCharFormat) mpDefaultCharFormat->Release();
  mpDefaultCharFormat = f;
}

void TextDocument::AdoptDefaultCharFormat(CharFormat* format) {
  // An image must not get into the default, so such a format takes the copying path instead of
  // being shared.
  if (format->GetImage()) {
    SetDefaultCharFormat(*format);
    return;
  }
  format->AddRef();
  if (mpDefaultCharFormat) mpDefaultCharFormat->Release();
  mpDefaultCharFormat = format;
}

void TextDocument::SetCrSeparator(bool on) {
  // Sets the flag alone; separators already in the text stay as they are.
  mFlags = on ? UInt8(mFlags | kFlag_CrSeparator) : UInt8(mFlags & ~kFlag_CrSeparator);
}

void TextDocument::FreeParagraphs() {
  for (UPInt i = mParagraphs.GetSize(); i > 0; --i) mParagraphs[i - 1]->Destroy();
  mParagraphs.Clear();
}

void TextDocument::Clear() {
  FreeParagraphs();
  // The separator choice, the default formats and the pool survive.
  mFlags &= UInt8(~kFlag_HasLinks);
}

// TextDocument - queries

UPInt TextDocument::ClampRangeEnd(UPInt start, SPInt end) const {
  UPInt length = GetLength();
  UPInt stop = end == -1 ? length : (end < 0 ? start : Min<UPInt>(UPInt(end), length));
  return Max(stop, start);
}

UPInt TextDocument::GetLength() const {
  // Uses the last paragraph's cached start instead of a sum, so it is right only while the starts
  // are current.
  TextParagraph* last = GetLastParagraph();
  return last ? last->GetStart() + last->GetLength() : 0;
}

bool TextDocument::CheckInvariants(const char** failureOut) const {
  const char* failure = nullptr;
  UPInt start = 0;
  for (UPInt i = 0; i < mParagraphs.GetSize() && !failure; ++i) {
    const TextParagraph* p = mParagraphs[i];
    const bool last = i + 1 == mParagraphs.GetSize();
    if (p->GetStart() != start) {
      failure = "paragraph start is not the sum of the lengths before";
    } else if (!p->GetParaFormat()) {
      failure = "paragraph without a format";
    } else if (!last && !p->EndsWithSeparator()) {
      // Either line end is accepted here, as the separator flag may have changed since the text
      // was entered.
      failure = "paragraph before the last does not end with the separator";
    } else if (last && !p->EndsWithSeparator() && !p->HasEndChar()) {
      failure = "last paragraph ends with neither the separator nor 0";
    }
    // The last stored character is exempt, being the place for the separator or the end character.
    for (UPInt k = 0; k + 1 < p->GetStoredLength() && !failure; ++k) {
      const Char32 c = p->GetText()[k];
      if (c == 0 || c == 10 || c == 13) failure = "line end or 0 inside a paragraph";
    }
    const FormatRuns& runs = p->GetRuns();
    SInt64 end = 0;
    for (UPInt r = 0; r < runs.GetCount() && !failure; ++r) {
      if (runs[r].Length <= 0) {
        failure = "empty run";
      } else if (runs[r].Start < end) {
        failure = "runs overlap or are out of order";
      } else if (!runs[r].Format) {
        failure = "run without a format";
      }
      // Kept in 64 bits so that a broken run with huge values is reported instead of wrapping
      // around.
      end = SInt64(runs[r].Start) + runs[r].Length;
    }
    if (!failure && UInt64(end) > p->GetStoredLength()) failure = "run past the paragraph's end";
    start += p->GetLength();
  }
  if (!failure && GetLength() != start) failure = "length is not the sum of the paragraphs";
  if (failureOut) *failureOut = failure;
  return failure == nullptr;
}

TextParagraph* TextDocument::GetLastParagraph() const {
  return mParagraphs.IsEmpty() ? nullptr : mParagraphs.Back();
}

bool TextDocument::FindParagraph(UPInt position, UPInt* indexOut, UPInt* offsetOut) const {
  UPInt lo = 0, hi = mParagraphs.GetSize();
  while (lo < hi) {
    UPInt mid = (lo + hi) / 2;
    const TextParagraph* p = mParagraphs[mid];
    // The stored length counts the end character, so the position at the end of a text closed by 0
    // is found: "ab" plus 0 answers position 2 with offset 2. After a final separator the position
    // at the end belongs to no paragraph, unless an empty one starts there.
    if (p->GetStart() + p->GetStoredLength() <= position) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  UPInt index = lo;
  if (index == mParagraphs.GetSize() || mParagraphs[index]->GetStart() > position) {
    // An empty paragraph starting at position lies just before.
    if (index == 0) return false;
    const TextParagraph* p = mParagraphs[index - 1];
    if (p->GetStoredLength() != 0 || p->GetStart() != position) return false;
    --index;
  }
  *indexOut = index;
  *offsetOut = position - mParagraphs[index]->GetStart();
  return true;
}

bool TextDocument::GetFormatsAt(UPInt position, CharFormat** charOut, ParaFormat** paraOut) const {
  UPInt index, offset;
  if (!FindParagraph(position, &index, &offset)) {
    if (charOut) *charOut = mpDefaultCharFormat;
    if (paraOut) *paraOut = mpDefaultParaFormat;
    return false;
  }
  const TextParagraph* p = mParagraphs[index];
  CharFormat* cf = p->GetCharFormatAt(offset);
  // Gaps in the runs show the default format, so a found position still gets a usable answer.
  if (charOut) *charOut = cf ? cf : mpDefaultCharFormat;
  if (paraOut) *paraOut = p->GetParaFormat() ? p->GetParaFormat() : mpDefaultParaFormat;
  return true;
}

void TextDocument::GetTextFormat(UPInt start, SPInt end, CharFormat* charOut, ParaFormat* paraOut) const {
  UPInt stop = ClampRangeEnd(start, end);
  UPInt index, offset;
  if (stop <= start || !FindParagraph(start, &index, &offset)) return;
  UPInt remaining = stop - start;
  bool firstChar = true, firstPara = true;
  for (; remaining > 0 && index < mParagraphs.GetSize(); ++index, offset = 0) {
    const TextParagraph* p = mParagraphs[index];
    UPInt L = p->GetLength();
    UPInt c = Min(remaining, L > offset ? L - offset : 0);
    // Stops at a paragraph that has nothing to give, for example one holding just the end
    // character.
    if (c == 0) break;
    if (charOut) {
      if (firstChar) {
        p->GetCommonCharFormat(charOut, offset, SPInt(offset + c));
      } else {
        CharFormat part(charOut->GetHeap()), common(charOut->GetHeap());
        p->GetCommonCharFormat(&part, offset, SPInt(offset + c));
        common.InitCommon(part, *charOut);
        charOut->Assign(common);
      }
      firstChar = false;
    }
    // A paragraph counts for the paragraph format only when the range includes its beginning. A
    // range starting in mid-paragraph leaves that paragraph out, and *paraOut stays untouched if
    // no other one begins inside the range.
    if (paraOut && offset == 0 && p->GetParaFormat()) {
      if (firstPara) {
        paraOut->Assign(*p->GetParaFormat());
      } else {
        ParaFormat common;
        common.InitCommon(*p->GetParaFormat(), *paraOut);
        paraOut->Assign(common);
      }
      firstPara = false;
    }
    remaining -= c;
  }
}

bool TextDocument::GetText(UPInt start, SPInt end, WideStringBuffer* out) const {
  UPInt count = ClampRangeEnd(start, end) - start;
  if (!out->Resize(count)) return false;
  Char32* dest = out->GetBuffer();
  UPInt index, offset;
  if (count == 0 || !FindParagraph(start, &index, &offset)) return true;
  // After the first paragraph the copy goes on at offset 0. For "ab", LF and "cd", the range [1,4)
  // takes 2 characters (b and LF) from the first paragraph and 1 (c) from the second.
  for (; count > 0 && index < mParagraphs.GetSize(); ++index, offset = 0) {
    const TextParagraph* p = mParagraphs[index];
    UPInt L = p->GetLength();
    UPInt c = Min(count, L > offset ? L - offset : 0);
    std::memcpy(dest, p->GetText() + offset, c * sizeof(Char32));
    dest += c;
    count -= c;
  }
  return true;
}

void TextDocument::GetTextUtf8(String* out) const {
  out->Clear();
  for (UPInt i = 0; i < mParagraphs.GetSize(); ++i) {
    const TextParagraph* p = mParagraphs[i];
    // Separators are stored in the paragraphs, so nothing is added between them; the end character
    // is left out.
    if (p->GetLength()) out->AppendWide(p->GetText(), SPInt(p->GetLength()));
  }
}

String TextDocument::GetTextUtf8() const {
  String s;
  GetTextUtf8(&s);
  return s;
}

// TextDocument - paragraphs

UPInt TextDocument::EndOfParagraphsBefore(UPInt index) const {
  if (index == 0) return 0;
  const TextParagraph* p = mParagraphs[index - 1];
  return p->GetStart() + p->GetLength();
}

void TextDocument::UpdateStarts(UPInt fromIndex) {
  // Must run upwards, since each start is derived from the paragraph before it. Starts before
  // fromIndex have to be right already.
  for (UPInt i = fromIndex; i < mParagraphs.GetSize(); ++i) mParagraphs[i]->SetStart(EndOfParagraphsBefore(i));
}

// Takes ownership of paragraph even on failure, when it is destroyed. Sets the start of the new
// paragraph alone; those behind it change through UpdateStarts.
bool TextDocument::InsertParagraph(UPInt index, TextParagraph* paragraph) {
  if (!mParagraphs.InsertAt(index, paragraph)) {
    paragraph->Destroy();
    return false;
  }
  paragraph->SetStart(EndOfParagraphsBefore(index));
  return true;
}

bool TextDocument::InsertParagraphs(UPInt index, TextParagraph* const* paragraphs, UPInt count) {
  UPInt n = mParagraphs.GetSize();
  if (index > n) index = n;
  if (!mParagraphs.Resize(n + count)) return false;
  // The pointer is fetched after Resize, which may move the array. With 3 paragraphs, index 1 and
  // count 2, the old entries 1 and 2 move to 3 and 4. Starts are not set here.
  TextParagraph** data = mParagraphs.GetDataPtr();
  std::memmove(data + index + count, data + index, (n - index) * sizeof(TextParagraph*));
  std::memcpy(data + index, paragraphs, count * sizeof(TextParagraph*));
  return true;
}

void TextDocument::RemoveParagraphs(UPInt index, UPInt count) {
  if (index >= mParagraphs.GetSize()) return;
  // The limit is a subtraction, so a large count cannot wrap index + count.
  count = Min(count, mParagraphs.GetSize() - index);
  // Every hook sees the document whole; then the paragraphs go at once.
  for (UPInt i = index; i < index + count; ++i) OnParagraphRemoved(*mParagraphs[i]);
  for (UPInt i = index; i < index + count; ++i) mParagraphs[i]->Destroy();
  mParagraphs.RemoveMultipleAt(index, count);
}

TextParagraph* TextDocument::AppendNewParagraph(const ParaFormat* format) {
  return InsertNewParagraph(mParagraphs.GetSize(), format);
}

TextParagraph* TextDocument::InsertNewParagraph(UPInt index, const ParaFormat* format) {
  TextFormatPool* pool = GetFormatPool();
  if (index > mParagraphs.GetSize()) index = mParagraphs.GetSize();
  TextParagraph* p = TextParagraph::Create(pool);
  if (!p) return nullptr;
  const ParaFormat* f = format ? format : mpDefaultParaFormat;
  if (f) p->SetParaFormat(pool, *f);
  // When the insertion fails, p has already been destroyed by InsertParagraph and must not be
  // touched.
  return InsertParagraph(index, p) ? p : nullptr;
}

TextParagraph* TextDocument::AppendParagraphCopy(const TextParagraph& source) {
  return InsertParagraphCopy(mParagraphs.GetSize(), source);
}

TextParagraph* TextDocument::InsertParagraphCopy(UPInt index, const TextParagraph& source) {
  if (index > mParagraphs.GetSize()) index = mParagraphs.GetSize();
  TextParagraph* p = TextParagraph::CopyConstruct(GetFormatPool(), source);
  if (!p) return nullptr;
  return InsertParagraph(index, p) ? p : nullptr;
}

void TextDocument::RemoveParagraph(UPInt index) {
  if (index >= mParagraphs.GetSize()) return;
  TextParagraph* p = mParagraphs[index];
  // The hook still gets a complete paragraph, which is still in the array at that point. The
  // starts of later paragraphs are not updated here.
  OnParagraphRemoved(*p);
  p->Destroy();
  mParagraphs.RemoveAt(index);
}

void TextDocument::EnsureTerminator() {
  TextParagraph* last = GetLastParagraph();
  // A document without paragraphs gets an empty one to carry the end character; a last paragraph
  // closed by a separator needs none.
  if (!last) last = AppendNewParagraph(nullptr);
  if (!last || last->EndsWithSeparator()) return;
  last->AppendTerminator(GetFormatPool(), mpDefaultCharFormat);
}

// Line-break classes

bool HasLineBreakClass(UInt32 ruleFlags, Char32 ch, UInt32 mask) {
  if (!(ruleFlags & kLineBreakRule_UseClasses)) return false;
  // Finds the first table entry not below ch, so the table must stay sorted by character. A
  // character without an entry has no class and restricts nothing.
  UPInt lo = 0, hi = kLineBreakClassCount;
  while (lo < hi) {
    UPInt mid = (lo + hi) / 2;
    if (LineBreakClassTable[mid].Char < ch) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < kLineBreakClassCount && LineBreakClassTable[lo].Char == ch && (LineBreakClassTable[lo].Mask & mask);
}

namespace {
bool IsHangul(Char32 c) {
  // Jamo, compatibility jamo and syllables. The first range lies outside IsCjk, the other two
  // inside it.
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xAC00 && c <= 0xD7A3);
}
// Ideographs, kana, Hangul syllables and full-width forms.
bool IsCjk(Char32 c) {
  return (c >= 0x3000 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFDC);
}
}  // namespace

bool CanBreakBetween(UInt32 ruleFlags, Char32 a, Char32 b) {
  if (a == 0) return false;
  bool candidate = false;
  // The break falls after the blank, not before it: 'x' followed by a space gives no break, while
  // a space followed by 'x' does.
  if (a == 9 || a == 13 || a == ' ' || a == 0x3000) {
    candidate = true;
  } else if (ruleFlags & kLineBreakRule_KoreanWords) {
    // Hangul is taken out of the CJK rule so that Korean words hold together. Hangul followed by
    // 'A' gives no break with this flag but does without it, while an ideograph next to Hangul can
    // still be separated from it.
    const bool aCjkOnly = IsCjk(a) && !IsHangul(a);
    if (IsHangul(b)) {
      candidate = aCjkOnly || a == '-';
    } else {
      candidate = IsCjk(b) || aCjkOnly || a == '-';
    }
  } else {
    // The jamo range is tested separately because IsCjk starts at 0x3000.
    candidate = (b >= 0x1100 && b <= 0x11FF) || IsCjk(b) || IsCjk(a) || a == '-';
  }
  if (!candidate) return false;
  // The classes can only veto: b must be allowed to begin a line and a to end one. This applies
  // after blanks too.
  return !HasLineBreakClass(ruleFlags, b, 1) && !HasLineBreakClass(ruleFlags, a, 2);
}

}  // namespace Vyx
}  // namespace Ambrel
