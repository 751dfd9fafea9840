// The format pool interns character and paragraph formats: equal formats
// (CharFormat::Equals, ParaFormat::Equals) are one shared record, so the
// runs and paragraphs of documents point to a handful of records. The sets
// hold one reference to each interned format; formats that only the set
// holds are flushed in batches once a set reaches its threshold. Formats,
// the documents' paragraphs and their texts live in the pool's heap.
// Plainly counted; movie thread only.
#ifndef AMBREL_TEXT_TEXTFORMATPOOL_H
#define AMBREL_TEXT_TEXTFORMATPOOL_H

#include "kernel/HashSet.h"
#include "kernel/RefCount.h"
#include "text/TextFormat.h"

namespace Ambrel {
namespace Vyx {

class TextFormatPool : public LocalRefCountBase {
 public:
  static constexpr UInt32 kInitialFlushThreshold = 100;

  // heap: where formats and paragraphs go (null: the global heap).
  explicit TextFormatPool(Heap* heap = nullptr);
  ~TextFormatPool() override;

  // The shared format equal to format, with one reference for the caller.
  // A format with kPresent_Image gets a new record that is not stored, so
  // formats with images are never shared. Null when out of memory.
  CharFormat* InternCharFormat(const CharFormat& format);
  ParaFormat* InternParaFormat(const ParaFormat& format);

  // Drop the interned formats nobody else holds; keepTable leaves the
  // table's size alone. true when any was dropped.
  bool FlushCharFormats(bool keepTable);
  bool FlushParaFormats(bool keepTable);

  // Tells which character formats stay.
  class CharFormatVisitor {
   public:
    virtual ~CharFormatVisitor() {}
    // false drops format from the set (its reference is released).
    virtual bool Keep(CharFormat* format) = 0;
  };
  void RemoveCharFormats(CharFormatVisitor* visitor);

  Heap* GetHeap() const { return mpHeap; }
  const CharFormat& GetEmptyCharFormat() const { return mEmptyCharFormat; }
  // Paragraph ids, unique among the pool's paragraphs.
  SInt32 TakeParagraphId() { return mNextParagraphId++; }
  // Interned character formats lose their font handle when set.
  void SetNoFontHandles(bool on) { mNoFontHandles = on; }
  bool HasNoFontHandles() const { return mNoFontHandles; }

  UPInt GetCharFormatCount() const { return mCharFormats.GetSize(); }
  UPInt GetParaFormatCount() const { return mParaFormats.GetSize(); }
  UInt32 GetCharFlushThreshold() const { return mCharFlushThreshold; }
  UInt32 GetParaFlushThreshold() const { return mParaFlushThreshold; }

 private:
  struct CharHash {
    UPInt operator()(CharFormat* f) const { return f->Hash(); }
  };
  struct CharEqual {
    bool operator()(CharFormat* a, CharFormat* b) const { return CharFormat::Equals(*a, *b); }
  };
  struct ParaHash {
    UPInt operator()(ParaFormat* f) const { return f->Hash(); }
  };
  struct ParaEqual {
    bool operator()(ParaFormat* a, ParaFormat* b) const { return ParaFormat::Equals(*a, *b); }
  };
  typedef HashSetLH<CharFormat*, CharHash, CharEqual> CharFormatSet;
  typedef HashSetLH<ParaFormat*, ParaHash, ParaEqual> ParaFormatSet;

  template <typename Set>
  static bool Flush(Set* set, UInt32* threshold, bool keepTable);

  CharFormatSet mCharFormats;
  ParaFormatSet mParaFormats;
  UInt32 mCharFlushThreshold = kInitialFlushThreshold;
  UInt32 mParaFlushThreshold = kInitialFlushThreshold;
  SInt32 mNextParagraphId = 1;
  Heap* mpHeap;
  CharFormat mEmptyCharFormat;
  bool mNoFontHandles = false;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TEXT_TEXTFORMATPOOL_H
