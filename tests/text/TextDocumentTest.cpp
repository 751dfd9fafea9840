/*
 * Tests the text document from its format runs up to whole-document edits. Most tests build a
 * document from a short string, edit it, and compare its text, paragraph shape, runs or recorded
 * hooks with a table of expected results. Documents usually share the fixture's heap and format
 * pool, so formats can be compared by pointer. The helpers turn paragraphs and runs into short
 * strings, which makes a failed comparison readable. The last test applies random edits to a
 * document and to a simple model side by side, and compares the two after every step.
 */
#include "text/TextDocument.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

std::u32string U(const char* ascii) {
  std::u32string s;
  // Going through unsigned char keeps a byte above 127 from being sign-extended into a huge
  // character code.
  for (const char* p = ascii; *p; ++p) s += char32_t(static_cast<unsigned char>(*p));
  return s;
}

// Records the hooks a document fires.
class HookDocument : public TextDocument {
 public:
  explicit HookDocument(TextFormatPool* pool) : TextDocument(pool) {}
  std::vector<std::string> mCalls;

 protected:
  void OnInsertText(UPInt position, UPInt count, const Char32*) override {
    mCalls.push_back("insert " + std::to_string(position) + " " + std::to_string(count));
  }
  void OnInsertTextUtf8(UPInt position, UPInt count, const char*) override {
    mCalls.push_back("utf8 " + std::to_string(position) + " " + std::to_string(count));
  }
  void OnRemoveText(UPInt position, UPInt count) override {
    mCalls.push_back("remove " + std::to_string(position) + " " + std::to_string(count));
  }
  void OnParagraphRemoved(const TextParagraph& p) override {
    // Only the id is kept, as text, so the record stays usable after the paragraph itself is gone.
    mCalls.push_back("paragraph " + std::to_string(p.GetId()));
  }
};

// Documents live in a heap of their own, checked empty at the end; every
// test checks the document's invariants after its edits.
class TextDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mpHeap = Memory::GetGlobalHeap()->CreateHeap("TextDocumentTest", HeapDesc());
    mpPool = new (mpHeap) TextFormatPool(mpHeap);
  }
  void TearDown() override {
    // The documents go before the pool, and the block count is read after both. A document listed
    // in mDocs must not also be released by its test, while one left out of the list must be.
    for (TextDocument* d : mDocs) d->ReleaseLocal();
    mpPool->ReleaseLocal();
    EXPECT_EQ(mpHeap->GetBlockCount(), 0u);
    mpHeap->Release();
  }
  TextDocument* NewDoc() {
    TextDocument* d = TextDocument::Create(mpHeap, mpPool);
    mDocs.push_back(d);
    return d;
  }
  // Returns a format with no reference for the caller. The size serves as the format's identity in
  // the run tests, where Runs prints it in front of each range.
  CharFormat* Format(UInt16 size) {
    CharFormat f(mpHeap);
    f.SetSize(size);
    CharFormat* interned = mpPool->InternCharFormat(f);
    interned->Release();  // the pool's set keeps it
    return interned;
  }

  static std::u32string Text(const TextDocument& d) {
    WideStringBuffer buf;
    EXPECT_TRUE(d.GetText(&buf));
    // The length is passed along so that the result does not depend on a terminator. The cast
    // relies on Char32 having the same size and representation as char32_t.
    return std::u32string(reinterpret_cast<const char32_t*>(buf.ToWStr()), buf.GetLength());
  }
  // Paragraph texts with the end character shown as '$', joined by '|'.
  static std::string Shape(const TextDocument& d) {
    std::string s;
    for (UPInt i = 0; i < d.GetParagraphCount(); ++i) {
      const TextParagraph* p = d.GetParagraph(i);
      if (i) s += '|';
      // The stored length counts the end character, so the last paragraph of a text shows a '$':
      // "ab\nc" becomes "abn|c$".
      for (UPInt k = 0; k < p->GetStoredLength(); ++k) {
        Char32 c = p->GetText()[k];
        s += c == 0 ? '$' : c == 10 ? 'n' : c == 13 ? 'r' : char(c);
      }
    }
    return s;
  }
  // A failed ASSERT returns from this helper only, not from the test that called it. A caller that
  // must stop at once wraps the call in ASSERT_NO_FATAL_FAILURE, as the random test does.
  static void CheckInvariants(const TextDocument& d) {
    const char* failure = nullptr;
    ASSERT_TRUE(d.CheckInvariants(&failure)) << failure << " in " << Shape(d);
  }

  Heap* mpHeap = nullptr;
  TextFormatPool* mpPool = nullptr;
  std::vector<TextDocument*> mDocs;
};

std::string Runs(const FormatRuns& runs) {
  std::string s;
  for (UPInt i = 0; i < runs.GetCount(); ++i) {
    s += std::to_string(runs[i].Format->GetSize()) + "[" + std::to_string(runs[i].Start) + "," +
         std::to_string(runs[i].Start + runs[i].Length) + ")";
  }
  return s;
}

TEST_F(TextDocumentTest, NewDocumentHasNoParagraphsAndAnswersTheDefaults) {
  TextDocument* d = NewDoc();
  EXPECT_EQ(d->GetParagraphCount(), 0u);
  EXPECT_EQ(d->GetLength(), 0u);
  CharFormat* cf = nullptr;
  ParaFormat* pf = nullptr;
  // The call returns false because there is no paragraph to look in, yet it still fills both
  // pointers with the document's defaults.
  EXPECT_FALSE(d->GetFormatsAt(0, &cf, &pf));
  EXPECT_EQ(cf, d->GetDefaultCharFormat());
  EXPECT_EQ(pf, d->GetDefaultParaFormat());
  EXPECT_TRUE(CharFormat::Equals(*cf, mpPool->GetEmptyCharFormat()));
}

TEST_F(TextDocumentTest, DocumentWithoutAPoolMakesOneInItsHeap) {
  TextDocument* d = new (mpHeap) TextDocument(nullptr);
  ASSERT_TRUE(d->Init());
  mDocs.push_back(d);
  TextFormatPool* own = d->GetFormatPool();
  EXPECT_NE(own, mpPool);
  EXPECT_EQ(Heap::HeapOf(own), mpHeap);
  d->SetText("a\nb");
  CheckInvariants(*d);
  EXPECT_EQ(Heap::HeapOf(d->GetParagraph(1)), mpHeap);
  EXPECT_EQ(Heap::HeapOf(d->GetParagraph(1)->GetText()), mpHeap);
}

TEST_F(TextDocumentTest, DefaultFormatWithAnImageIsStoredWithoutIt) {
  TextDocument* d = NewDoc();
  HtmlImageDesc* image = new (mpHeap) HtmlImageDesc;
  CharFormat f(mpHeap);
  f.SetSize(200);
  f.SetImage(image);
  d->AdoptDefaultCharFormat(&f);
  CharFormat* def = d->GetDefaultCharFormat();
  // The format passed in carries an image, so the document keeps a different record. In it the
  // image pointer is null but the presence bit stays set.
  EXPECT_NE(def, &f);
  EXPECT_EQ(def->GetImage(), nullptr);
  EXPECT_TRUE(def->IsPresent(CharFormat::kPresent_Image));
  EXPECT_EQ(def->GetSize(), 200);
  EXPECT_EQ(def->GetRefCount(), 1);  // unshared: the pool does not hold it
  // The local format outlives the image's release below, so it first gives up both the presence
  // bit and the pointer.
  f.ClearPresence(CharFormat::kPresent_Image);
  f.SetImage(nullptr);
  image->ReleaseLocal();
}

TEST_F(TextDocumentTest, ParagraphsOfTwoLinesAndTheirPositions) {
  TextDocument* d = NewDoc();
  d->SetText("ab\nc");
  CheckInvariants(*d);
  ASSERT_EQ(d->GetParagraphCount(), 2u);
  // The first paragraph stores 'a', 'b' and the separator; the second stores 'c' and the end
  // character. The document's length leaves out that end character: 3 + 2 - 1 = 4.
  EXPECT_EQ(d->GetParagraph(0)->GetStoredLength(), 3u);
  EXPECT_EQ(d->GetParagraph(1)->GetStoredLength(), 2u);
  EXPECT_EQ(d->GetParagraph(0)->GetStart(), 0u);
  EXPECT_EQ(d->GetParagraph(1)->GetStart(), 3u);
  EXPECT_EQ(d->GetLength(), 4u);
  struct Case {
    UPInt position;
    bool found;
    UPInt index, offset;
  } cases[] = {{0, true, 0, 0}, {2, true, 0, 2}, {3, true, 1, 0}, {4, true, 1, 1}, {5, false, 0, 0}};
  // Position 4, the text's length, is still found: it is offset 1 in the second paragraph, just
  // before the end character. Position 5 is the first one refused. Position 3 belongs to the
  // second line, not to the end of the first.
  for (const Case& c : cases) {
    UPInt index = 99, offset = 99;
    EXPECT_EQ(d->FindParagraph(c.position, &index, &offset), c.found) << c.position;
    if (c.found) {
      EXPECT_EQ(index, c.index) << c.position;
      EXPECT_EQ(offset, c.offset) << c.position;
    }
  }
  EXPECT_EQ(Text(*d), U("ab\nc"));
  EXPECT_STREQ(d->GetTextUtf8().ToCStr(), "ab\nc");
}

TEST_F(TextDocumentTest, SettingRunsSplitsAndMergesNeighbours) {
  CharFormat* A = Format(1);
  CharFormat* B = Format(2);
  CharFormat* C = Format(3);
  struct Case {
    const char* before;  // runs as (format, start, end) triples
    std::vector<int> runs;
    int start, end, format;
    const char* after;
  } cases[] = {
      {"A B, [2,5) to A", {1, 0, 2, 2, 2, 5}, 2, 5, 1, "1[0,5)"},
      {"A B, [1,3) to C", {1, 0, 2, 2, 2, 5}, 1, 3, 3, "1[0,1)3[1,3)2[3,5)"},
      {"A, [1,3) to C", {1, 0, 5}, 1, 3, 3, "1[0,1)3[1,3)1[3,5)"},
      {"A B, whole range to C", {1, 0, 2, 2, 2, 5}, 0, 5, 3, "3[0,5)"},
      {"A gap B, gap to A", {1, 0, 2, 2, 4, 6}, 2, 4, 1, "1[0,4)2[4,6)"},
      {"empty, [1,2) to B", {}, 1, 2, 2, "2[1,2)"},
  };
  CharFormat* byId[] = {nullptr, A, B, C};
  for (const Case& c : cases) {
    FormatRuns runs;
    for (size_t i = 0; i < c.runs.size(); i += 3) {
      // The triples give an end, but a run stores a length: {2, 2, 5} becomes format 2 from 2 with
      // length 3.
      FormatRun r = {c.runs[i + 1], c.runs[i + 2] - c.runs[i + 1], byId[c.runs[i]]};
      runs.InsertAt(runs.GetCount(), r);
    }
    // Setting a range cuts the runs it overlaps and joins equal neighbours. With A on [0,2) and B
    // on [2,5), C on [1,3) leaves A one character and B [3,5), while A on [2,5) replaces B and
    // merges into a single run [0,5).
    runs.Set(c.start, c.end - c.start, byId[c.format]);
    EXPECT_EQ(Runs(runs), c.after) << c.before;
  }
  // The run lists were destroyed at the end of each pass, so the one reference left is the pool's.
  // A higher count would mean that a cut or merged run had kept its reference.
  EXPECT_EQ(A->GetRefCount(), 1);
  EXPECT_EQ(B->GetRefCount(), 1);
  EXPECT_EQ(C->GetRefCount(), 1);
}

TEST_F(TextDocumentTest, RemovingRangesCutsMovesAndMergesRuns) {
  CharFormat* A = Format(1);
  CharFormat* B = Format(2);
  struct Case {
    int offset, count;
    const char* after;
  } cases[] = {
      {1, 2, "1[0,1)2[1,2)1[2,3)"},
      {1, 3, "1[0,2)"},
      {0, 5, ""},
      {2, -1, "1[0,2)"},
      {4, 1, "1[0,2)2[2,4)"},
  };
  for (const Case& c : cases) {
    FormatRuns runs;
    FormatRun r1 = {0, 2, A}, r2 = {2, 2, B}, r3 = {4, 1, A};
    runs.InsertAt(0, r1);
    runs.InsertAt(1, r2);
    runs.InsertAt(2, r3);
    // The starting runs are A [0,2), B [2,4) and A [4,5). Removing 3 characters from 1 takes all
    // of B, so what remains of the two A runs meets and merges into [0,2). A count of -1 removes
    // everything from the offset on.
    runs.RemoveRange(c.offset, c.count);
    EXPECT_EQ(Runs(runs), c.after) << c.offset << "+" << c.count;
  }
  // Inserting in the gap before a run moves the run; at a boundary the run
  // that starts there grows.
  FormatRuns runs;
  FormatRun r = {3, 2, B};
  runs.InsertAt(0, r);
  runs.Expand(1, 2);
  EXPECT_EQ(Runs(runs), "2[5,7)");
  runs.Expand(5, 1);
  EXPECT_EQ(Runs(runs), "2[5,8)");
  // Position 8 is the run's end and no run starts there, so the run before the insertion grows to
  // take the new character.
  runs.Expand(8, 1);
  EXPECT_EQ(Runs(runs), "2[5,9)");
}

TEST_F(TextDocumentTest, NewlineModesOfInsertText) {
  struct Case {
    TextDocument::NewlineMode mode;
    const char* shape;
  } cases[] = {
      {TextDocument::kNewline_CrLfIsOne, "abn|c$"},
      {TextDocument::kNewline_Each, "abn|n|c$"},
      {TextDocument::kNewline_Drop, "abc$"},
  };
  for (const Case& c : cases) {
    TextDocument* d = NewDoc();
    std::u32string text = U("ab\r\nc");
    // The input has CR LF between "ab" and "c". Read as one it gives a single separator, read
    // separately it gives two and so an empty line between them, and dropped it leaves one
    // paragraph.
    d->InsertText(reinterpret_cast<const Char32*>(text.data()), 0, SPInt(text.size()), c.mode);
    CheckInvariants(*d);
    EXPECT_EQ(Shape(*d), c.shape) << int(c.mode);
  }
}

TEST_F(TextDocumentTest, InsertingALineEndSplitsTheParagraphKeepingItsFormat) {
  TextDocument* d = NewDoc();
  d->SetText("abcd");
  ParaFormat centred;
  centred.SetAlign(ParaFormat::kAlign_Center);
  d->SetParaFormat(centred, 0, 4);
  ParaFormat* old = d->GetParagraph(0)->GetParaFormat();
  ParaFormat right;
  right.SetAlign(ParaFormat::kAlign_Right);
  std::u32string text = U("XY\n");
  // The count of -1 takes the text up to its terminator. The paragraph format passed here does not
  // reach the split-off line "cd", which keeps the centred format of the paragraph it came from,
  // checked by pointer.
  d->InsertText(reinterpret_cast<const Char32*>(text.data()), 2, -1, TextDocument::kNewline_CrLfIsOne,
                d->GetDefaultCharFormat(), &right);
  CheckInvariants(*d);
  EXPECT_EQ(Shape(*d), "abXYn|cd$");
  EXPECT_EQ(d->GetParagraph(1)->GetParaFormat(), old);

  TextDocument* cr = NewDoc();
  // With this setting a line feed in the input is stored as a carriage return, which Shape prints
  // as 'r'.
  cr->SetCrSeparator(true);
  std::u32string two = U("a\nb");
  cr->InsertText(reinterpret_cast<const Char32*>(two.data()), 0, -1);
  CheckInvariants(*cr);
  EXPECT_EQ(Shape(*cr), "ar|b$");
}

TEST_F(TextDocumentTest, RemovingText) {
  struct Case {
    const char* text;
    UPInt position;
    SPInt count;
    const char* shape;
    int paragraphsRemoved;
  } cases[] = {
      {"ab\nc", 0, -1, "$", 1},
      {"ab\ncd", 2, 1, "abcd$", 1},      // the separator: the lines join
      {"a\nb\nc", 2, 2, "an|c$", 1},     // a whole middle line
      {"ab\ncd\nef", 1, 5, "aef$", 2},   // across three lines
      {"ab\ncd", 1, 100, "a$", 1},        // past the end
      {"ab", 5, 2, "ab$", 0},             // nothing there
      {"ab\ncd", 0, 0, "abn|cd$", 0},
  };
  for (const Case& c : cases) {
    HookDocument* d = new (mpHeap) HookDocument(mpPool);
    ASSERT_TRUE(d->Init());
    mDocs.push_back(d);
    d->SetText(c.text);
    // SetText fires hooks too, so the record is emptied to hold only what the removal reports.
    d->mCalls.clear();
    d->RemoveText(c.position, c.count);
    CheckInvariants(*d);
    EXPECT_EQ(Shape(*d), c.shape) << c.text << " " << c.position << "+" << c.count;
    int removed = 0;
    // A comparison yields 0 or 1, so this adds up the calls that begin with "paragraph". Joining
    // two lines counts as one paragraph removed, although all their other characters stay.
    for (const std::string& call : d->mCalls) removed += call.compare(0, 9, "paragraph") == 0;
    EXPECT_EQ(removed, c.paragraphsRemoved) << c.text;
    ASSERT_FALSE(d->mCalls.empty());
    // The removal hook comes first, and it fires even in the rows where nothing is removed:
    // position 5 in "ab", or a count of 0.
    EXPECT_EQ(d->mCalls[0].compare(0, 6, "remove"), 0);
  }
}

TEST_F(TextDocumentTest, HooksAnnounceEachChange) {
  TextDocument* source = NewDoc();
  source->SetText("12\n34");
  enum Op { kInsert, kInsertPastEnd, kAppendWide, kAppendUtf8, kRemoveAll, kCopyInto, kInsertDocument };
  struct Case {
    Op op;
    const char* calls;
  } cases[] = {
      {kInsert, "insert 2 3;"},
      {kInsertPastEnd, "insert 8 3;"},  // the position is clamped first
      {kAppendWide, "insert 4 2;"},     // at the start of the last paragraph
      {kAppendUtf8, "utf8 4 3;"},
      {kRemoveAll, "remove 0 8;paragraph P;"},
      {kCopyInto, "utf8 1 3;"},
      {kInsertDocument, "utf8 3 4;"},
  };
  const Char32 xyz[] = {'x', 'y', 'z', 0};
  for (const Case& c : cases) {
    HookDocument* d = new (mpHeap) HookDocument(mpPool);
    ASSERT_TRUE(d->Init());
    mDocs.push_back(d);
    d->SetText("abc\ndefg");
    // The id must be read now, because removing everything destroys this paragraph. It later
    // replaces the capital P in the expected string, a letter that the lowercase hook names never
    // contain.
    std::string removedId = std::to_string(d->GetParagraph(1)->GetId());
    d->mCalls.clear();
    switch (c.op) {
      case kInsert: d->InsertText(xyz, 2, -1); break;
      case kInsertPastEnd: d->InsertText(xyz, 50, 3); break;
      // The text is "abc\ndefg", 8 characters long. The append is reported at 4, where the last
      // paragraph starts, and not at 8, where the characters go.
      case kAppendWide: d->AppendText(xyz, 2, false, nullptr, nullptr); break;
      case kAppendUtf8: d->AppendText("uvw"); break;
      case kRemoveAll: d->RemoveText(0, -1); break;
      // The reported 1 and 3 match the range copied from the source: start 1, and 4 - 1
      // characters.
      case kCopyInto: source->CopyRangeTo(d, 1, 4); break;
      case kInsertDocument: d->InsertDocument(*source, 3, 4); break;
    }
    std::string calls;
    for (const std::string& call : d->mCalls) calls += call + ";";
    std::string expected = c.calls;
    size_t at = expected.find('P');
    if (at != std::string::npos) expected.replace(at, 1, removedId);
    EXPECT_EQ(calls, expected) << int(c.op);
    CheckInvariants(*d);
  }
}

TEST_F(TextDocumentTest, AppendedUtf8StopsAtAnEmbeddedNul) {
  TextDocument* d = NewDoc();
  const char text[] = "ab\0cd";
  // The result counts the characters added: 2, although 5 bytes were offered. In the next append
  // the accented letter takes two bytes but counts once.
  EXPECT_EQ(d->AppendText(text, 5), 2u);
  EXPECT_EQ(Shape(*d), "ab$");
  EXPECT_EQ(d->AppendText("\xC3\xA9\r\nx"), 3u);  // e-acute, one separator, x
  CheckInvariants(*d);
  EXPECT_EQ(Text(*d), std::u32string(U"ab\u00E9\nx"));
}

TEST_F(TextDocumentTest, InsertingADocumentStopsAtTheMaximum) {
  TextDocument* source = NewDoc();
  source->SetText("one\ntwo\nthree");
  struct Case {
    SPInt maximum;
    const char* shape;
    UPInt inserted;
  } cases[] = {
      {6, "[onen|twX]$", 6},
      {-1, "[onen|twon|threeX]$", 13},
      {2, "[onX]$", 2},
      {4, "[onen|X]$", 4},
  };
  for (const Case& c : cases) {
    TextDocument* d = NewDoc();
    d->SetText("[X]");
    // Separators count towards the maximum: 6 takes "one", its separator and "tw", while 4 ends on
    // the separator, so that X starts a new line. With -1 the whole source goes in, 3 + 1 + 3 + 1
    // + 5 = 13 characters.
    EXPECT_EQ(d->InsertDocument(*source, 1, c.maximum), c.inserted) << c.maximum;
    CheckInvariants(*d);
    EXPECT_EQ(Shape(*d), c.shape) << c.maximum;
  }
}

TEST_F(TextDocumentTest, CopyRangeKeepsTextFormatsAndRunsWithNewIds) {
  TextDocument* d = NewDoc();
  d->SetText("ab\ncd");
  CharFormat bold(mpHeap);
  bold.SetBold(true);
  // The range [1,4) covers 'b', the separator and 'c', so the bold run crosses from one paragraph
  // into the next and the copy must rebuild it in both.
  d->ApplyCharFormat(bold, 1, 4);
  ParaFormat right;
  right.SetAlign(ParaFormat::kAlign_Right);
  d->SetParaFormat(right, 3, 5);
  TextDocument* copy = d->CopyRange(0, -1);
  mDocs.push_back(copy);
  CheckInvariants(*copy);
  ASSERT_EQ(copy->GetParagraphCount(), 2u);
  EXPECT_EQ(Text(*copy), Text(*d));
  for (UPInt i = 0; i < 2; ++i) {
    const TextParagraph* a = d->GetParagraph(i);
    const TextParagraph* b = copy->GetParagraph(i);
    EXPECT_NE(a->GetId(), b->GetId());
    // The copy shares the source's pool, so equal formats are the same record and comparing
    // pointers is enough, here and for the runs below.
    EXPECT_EQ(a->GetParaFormat(), b->GetParaFormat());
    ASSERT_EQ(a->GetRuns().GetCount(), b->GetRuns().GetCount());
    for (UPInt r = 0; r < a->GetRuns().GetCount(); ++r) {
      EXPECT_EQ(a->GetRuns()[r].Start, b->GetRuns()[r].Start);
      EXPECT_EQ(a->GetRuns()[r].Length, b->GetRuns()[r].Length);
      EXPECT_EQ(a->GetRuns()[r].Format, b->GetRuns()[r].Format);
    }
  }
  CharFormat* at = nullptr;
  copy->GetFormatsAt(3, &at, nullptr);
  EXPECT_TRUE(at->IsBold());

  // Into a document of another pool: equal formats, that pool's records.
  TextFormatPool* otherPool = new (mpHeap) TextFormatPool(mpHeap);
  TextDocument* elsewhere = TextDocument::Create(mpHeap, otherPool);
  // The test gives up its own reference at once. From here the document's reference keeps the pool
  // alive, until the document is released at the end of the test.
  otherPool->ReleaseLocal();
  d->CopyRangeTo(elsewhere, 2, 5);
  CheckInvariants(*elsewhere);
  EXPECT_EQ(Text(*elsewhere), U("\ncd"));
  struct Case {
    UPInt position;
    bool bold;
  } cases[] = {{0, true}, {1, true}, {2, false}};
  for (const Case& c : cases) {
    CharFormat* mine = nullptr;
    CharFormat* theirs = nullptr;
    ParaFormat* para = nullptr;
    // The copy began at position 2 of the source, so position 0 there corresponds to 2 here. The
    // records must differ as pointers, since they belong to two pools, but be equal in content.
    d->GetFormatsAt(c.position + 2, &mine, nullptr);
    elsewhere->GetFormatsAt(c.position, &theirs, &para);
    EXPECT_NE(mine, theirs);
    EXPECT_TRUE(CharFormat::Equals(*mine, *theirs)) << c.position;
    EXPECT_EQ(theirs->IsBold(), c.bold) << c.position;
  }
  ParaFormat* second = nullptr;
  elsewhere->GetFormatsAt(1, nullptr, &second);
  EXPECT_EQ(second->GetAlign(), ParaFormat::kAlign_Right);
  elsewhere->ReleaseLocal();
}

TEST_F(TextDocumentTest, ReversedAndOutOfRangeRangesCopyNothing) {
  TextDocument* d = NewDoc();
  d->SetText("abc\ndef");
  struct Case {
    UPInt start;
    SPInt end;
    const char* text;
  } cases[] = {
      {3, 1, ""},  {5, 4, ""},       {0, -2, ""},        {2, 2, ""},
      {9, -1, ""}, {5, 100, "ef"},   {2, 5, "c\nd"},     {0, -1, "abc\ndef"},
  };
  // The second number is an exclusive end. Only -1 stands for the end of the text: -2 selects
  // nothing, as do a reversed range and a start past the end, while an end of 100 is cut to the
  // text.
  for (const Case& c : cases) {
    WideStringBuffer buf;
    ASSERT_TRUE(d->GetText(c.start, c.end, &buf));
    EXPECT_EQ(std::u32string(reinterpret_cast<const char32_t*>(buf.ToWStr()), buf.GetLength()), U(c.text))
        << c.start << "," << c.end;
    TextDocument* dest = NewDoc();
    dest->SetText("old");
    // The destination's old text is replaced even when the range is empty: "old" becomes "".
    d->CopyRangeTo(dest, c.start, c.end);
    CheckInvariants(*dest);
    EXPECT_EQ(Text(*dest), U(c.text)) << c.start << "," << c.end;
    // A format over the same range reaches exactly those characters.
    TextDocument* marked = NewDoc();
    marked->SetText("abc\ndef");
    CharFormat bold(mpHeap);
    bold.SetBold(true);
    marked->ApplyCharFormat(bold, c.start, c.end);
    std::u32string boldText;
    for (UPInt i = 0; i < marked->GetLength(); ++i) {
      CharFormat* f = nullptr;
      marked->GetFormatsAt(i, &f, nullptr);
      // The first paragraph stores 4 characters, "abc" and its separator, so document position 4
      // is index 0 of the second one.
      if (f->IsBold()) boldText += char32_t(marked->GetParagraph(i < 4 ? 0 : 1)->GetText()[i < 4 ? i : i - 4]);
    }
    EXPECT_EQ(boldText, U(c.text)) << c.start << "," << c.end;
  }
}

TEST_F(TextDocumentTest, ExtremePositionsAndCountsAreClamped) {
  const UPInt kFar = UPInt(-1);
  // The largest signed value, used as a count or an end. Added to a position above 0 it no longer
  // fits the signed type.
  const SPInt kMost = SPInt(kFar >> 1);
  const Char32 xy[] = {'x', 'y', 0};
  enum Op { kInsertFar, kRemoveFar, kRemoveMost, kRemoveNegative, kFormatMost, kParaFar, kDocFar, kTextFar };
  struct Case {
    Op op;
    const char* text;
  } cases[] = {
      {kInsertFar, "ab\ncdxy"}, {kRemoveFar, "ab\ncd"}, {kRemoveMost, "a"},    {kRemoveNegative, "ab\ncd"},
      {kFormatMost, "ab\ncd"},  {kParaFar, "ab\ncd"},   {kDocFar, "ab\ncdxy"}, {kTextFar, "ab\ncd"},
  };
  TextDocument* source = NewDoc();
  source->SetText("xy");
  for (const Case& c : cases) {
    TextDocument* d = NewDoc();
    d->SetText("ab\ncd");
    CharFormat bold(mpHeap);
    bold.SetBold(true);
    ParaFormat right;
    right.SetAlign(ParaFormat::kAlign_Right);
    WideStringBuffer buf;
    switch (c.op) {
      case kInsertFar: d->InsertText(xy, kFar, -1); break;
      case kRemoveFar: d->RemoveText(kFar, -1); break;
      case kRemoveMost: d->RemoveText(1, kMost); break;
      // A count of -7 removes nothing, unlike -1, which stands for the rest of the text.
      case kRemoveNegative: d->RemoveText(1, -7); break;
      case kFormatMost: d->ApplyCharFormat(bold, 1, kMost); break;
      case kParaFar: d->SetParaFormat(right, kFar, kMost); break;
      case kDocFar: d->InsertDocument(*source, kFar, kMost); break;
      case kTextFar: EXPECT_TRUE(d->GetText(kFar, kMost, &buf)); EXPECT_EQ(buf.GetLength(), 0u); break;
    }
    CheckInvariants(*d);
    EXPECT_EQ(Text(*d), U(c.text)) << int(c.op);
    if (c.op == kFormatMost) {
      // All five characters are checked, the separator included. Only 'a' at position 0 lies
      // before the formatted range.
      for (UPInt i = 0; i < 5; ++i) {
        CharFormat* f = nullptr;
        d->GetFormatsAt(i, &f, nullptr);
        EXPECT_EQ(f->IsBold(), i > 0) << i;
      }
    }
  }
}

TEST_F(TextDocumentTest, TextFormatOfARangeInsideAParagraphTakesNoParagraphFormat) {
  TextDocument* d = NewDoc();
  d->SetText("abc\ndef");
  ParaFormat right;
  right.SetAlign(ParaFormat::kAlign_Right);
  d->SetParaFormat(right, 0, 1);
  CharFormat big(mpHeap);
  big.SetSize(400);
  d->ApplyCharFormat(big, 0, -1);
  CharFormat bold(mpHeap);
  bold.SetBold(true);
  d->ApplyCharFormat(bold, 1, 2);
  struct Case {
    UPInt start, end;
    bool align, bold;
  } cases[] = {{1, 3, false, false}, {0, 3, true, false}, {1, 2, false, true}, {5, 6, false, false},
               {4, 6, true, false}};
  for (const Case& c : cases) {
    CharFormat cf(mpHeap);
    ParaFormat pf;
    // A property is present in the result only if the whole range agrees on it: [1,2) is all bold,
    // but [1,3) is mixed and reports no bold. In these rows the alignment appears only for ranges
    // that begin at a paragraph's first character, 0 or 4.
    d->GetTextFormat(c.start, SPInt(c.end), &cf, &pf);
    EXPECT_EQ(pf.IsPresent(ParaFormat::kPresent_Align), c.align) << c.start << "," << c.end;
    EXPECT_EQ(cf.IsPresent(CharFormat::kPresent_Bold), c.bold) << c.start << "," << c.end;
    EXPECT_EQ(cf.GetSize(), 400) << c.start << "," << c.end;
  }
}

TEST_F(TextDocumentTest, LineBreakClasses) {
  struct Case {
    UInt32 flags;
    Char32 ch;
    UInt32 mask;
    bool result;
  } cases[] = {
      {2, 0x2122, 1, true}, {2, 0x2122, 2, false}, {2, 0xFFE0, 1, true}, {2, 0xFFE0, 2, true},
      {2, 0x2018, 2, true}, {2, 0x0041, 3, false}, {0, 0x2122, 1, false}, {1, 0xFFE0, 3, false},
      {2, 0x058A, 1, true}, {2, 0xFFE6, 2, true},  {2, 0x10FFFF, 3, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasLineBreakClass(c.flags, c.ch, c.mask), c.result) << std::hex << c.ch;
  }
  ASSERT_EQ(kLineBreakClassCount, 111u);
  for (UPInt i = 0; i < kLineBreakClassCount; ++i) {
    if (i) {
      // The characters must rise strictly, which also rules out duplicates. Each entry must then
      // be found through the lookup with its own mask.
      EXPECT_LT(LineBreakClassTable[i - 1].Char, LineBreakClassTable[i].Char);
    }
    EXPECT_TRUE(HasLineBreakClass(2, LineBreakClassTable[i].Char, LineBreakClassTable[i].Mask));
  }
}

TEST_F(TextDocumentTest, IteratorsWalkRunsAndGaps) {
  TextDocument* d = NewDoc();
  d->SetText("abcdef");
  CharFormat big(mpHeap);
  big.SetSize(300);
  d->ApplyCharFormat(big, 3, 5);
  const TextParagraph* p = d->GetParagraph(0);
  // SetText gave every character the empty default: runs of the default
  // and of the merged format.
  std::string chunks;
  // Starting at 4, inside the run [3,5), the iterator gives the whole run from 3, not just the
  // rest of it. The last chunk has length 2 because it covers 'f' and the end character.
  for (FormatRunIterator it(*p, 4); !it.IsAtEnd(); it.Advance()) {
    FormatRunIterator::Chunk c = it.GetChunk();
    chunks += std::to_string(c.Offset) + "+" + std::to_string(c.Length) + ":" +
              (c.pFormat ? std::to_string(c.pFormat->GetSize()) : "-") + " ";
  }
  EXPECT_EQ(chunks, "3+2:300 5+2:0 ");
  ParagraphCharIterator ci(*p, 2);
  std::string seen;
  for (; !ci.IsAtEnd(); ci.Advance()) {
    seen += char(ci.GetChar() ? ci.GetChar() : '$');
    seen += ci.GetFormat() ? std::to_string(ci.GetFormat()->GetSize()) : "-";
  }
  EXPECT_EQ(seen, "c0d300e300f0$0");
  // Advancing past the end is allowed and leaves no remaining text. The variable starts at 9 so
  // that the check proves the call wrote the 0.
  ci.Advance(5);
  UPInt left = 9;
  EXPECT_EQ(ci.GetRemainingText(&left), nullptr);
  EXPECT_EQ(left, 0u);
}

// The text that input gives in a newline mode: CR LF (mode 0) and each CR
// become LF, or (mode 2) every CR and LF is dropped.
std::u32string Newlines(const std::u32string& in, TextDocument::NewlineMode mode) {
  std::u32string out;
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    if (c == U'\r' || c == U'\n') {
      if (mode == TextDocument::kNewline_Drop) continue;
      // The bounds test comes before the look at the next character, so a CR at the very end
      // counts as a line end of its own. An LF followed by a CR is two line ends.
      if (mode == TextDocument::kNewline_CrLfIsOne && c == U'\r' && i + 1 < in.size() && in[i + 1] == U'\n') ++i;
      out += U'\n';
    } else {
      out += c;
    }
  }
  return out;
}

// Random edits against a plain model of the text and of each character's
// size: the document's text and the format at every position stay what
// the model says, and the invariants hold after every step.
TEST_F(TextDocumentTest, RandomEditsKeepTextFormatsAndInvariants) {
  // The fixed seed makes each run repeat the same edits, so a step number in a failure message
  // leads back to the same state.
  std::mt19937 rng(1234);
  TextDocument* d = NewDoc();
  TextDocument* other = NewDoc();
  other->SetText("x\nyz\n");
  const std::u32string otherText = U("x\nyz\n");
  std::u32string model;
  std::vector<int> sizes;  // 0: the empty default format
  const char32_t alphabet[] = U"ab\ncd\r";
  for (int step = 0; step < 2000; ++step) {
    int op = int(rng() % 7);
    // The position ranges from 0 to one past the text's length, so that clamping is tested too.
    // The document gets the raw value, the model the clamped one.
    UPInt pos = rng() % (model.size() + 2);
    UPInt at = Min<UPInt>(pos, model.size());
    std::u32string piece;
    for (unsigned n = rng() % 5; n > 0; --n) piece += alphabet[rng() % 6];
    if (op <= 1) {
      TextDocument::NewlineMode mode = TextDocument::NewlineMode(rng() % 3);
      d->InsertText(reinterpret_cast<const Char32*>(piece.data()), pos, SPInt(piece.size()), mode);
      std::u32string added = Newlines(piece, mode);
      model.insert(at, added);
      sizes.insert(sizes.begin() + SPInt(at), added.size(), 0);
    } else if (op == 2) {
      UPInt count = rng() % 4;
      d->RemoveText(pos, SPInt(count));
      if (pos < model.size()) {
        UPInt n = Min(count, model.size() - pos);
        model.erase(pos, n);
        sizes.erase(sizes.begin() + SPInt(pos), sizes.begin() + SPInt(pos + n));
      }
    } else if (op == 3) {
      CharFormat f(mpHeap);
      int size = int(rng() % 3 + 1);
      f.SetSize(UInt16(size));
      UPInt end = pos + rng() % 4;
      d->ApplyCharFormat(f, pos, SPInt(end));
      // Here end is an exclusive position, not a count. If pos lies past the text the loop does
      // not run, matching a format that reaches no character.
      for (UPInt k = pos; k < Min<UPInt>(end, model.size()); ++k) sizes[k] = size;
      ParaFormat pf;
      // The model does not follow paragraph formats. They are set to vary the state on which the
      // invariants are checked.
      pf.SetIndent(SInt16(rng() % 3));
      d->SetParaFormat(pf, pos, SPInt(pos + rng() % 4));
    } else if (op == 4) {
      SPInt maximum = SPInt(rng() % 6);
      UPInt inserted = d->InsertDocument(*other, pos, maximum);
      // The other document has 5 characters and the maximum is 0 to 5, so the limit is always
      // reached exactly.
      EXPECT_EQ(inserted, UPInt(maximum));
      model.insert(at, otherText.substr(0, inserted));
      sizes.insert(sizes.begin() + SPInt(at), inserted, 0);
    } else if (op == 5) {
      std::string utf8(piece.begin(), piece.end());
      d->AppendText(utf8.c_str(), SPInt(utf8.size()));
      // Appended characters up to the first line end grow the run before
      // them (the default merged in changes nothing); later lines start
      // unformatted and take the default.
      std::u32string added = Newlines(piece, TextDocument::kNewline_CrLfIsOne);
      // After a line end, or in an empty document, the last paragraph has no character to inherit
      // from, so the size is 0.
      int inherited = model.empty() || model.back() == U'\n' ? 0 : sizes.back();
      // For "ab\nc" the line end is at 2, so the first 3 characters inherit and 'c' gets 0.
      // Without a line end the whole piece inherits. For an empty piece both arguments are the
      // largest size_t, and adding 1 wraps to 0.
      size_t firstLine = Min(added.find(U'\n'), added.size() - 1) + 1;
      model += added;
      for (size_t k = 0; k < added.size(); ++k) sizes.push_back(k < firstLine ? inherited : 0);
    } else {
      UPInt end = pos + rng() % 5;
      TextDocument* copy = d->CopyRange(pos, SPInt(end));
      ASSERT_NO_FATAL_FAILURE(CheckInvariants(*copy));
      // The model's substr would throw for a start past the end, so that case is answered with an
      // empty string. An end past the text needs no clamp, because substr shortens the count
      // itself.
      std::u32string expected = pos < model.size() ? model.substr(pos, end - pos) : std::u32string();
      EXPECT_EQ(Text(*copy), expected) << "step " << step;
      for (UPInt k = 0; k < expected.size(); ++k) {
        CharFormat* f = nullptr;
        copy->GetFormatsAt(k, &f, nullptr);
        ASSERT_EQ(f->GetSize(), sizes[pos + k]) << "step " << step << " copy at " << k;
      }
      // The copy is released in the same step and never enters mDocs, so TearDown does not release
      // it again.
      copy->ReleaseLocal();
    }
    ASSERT_NO_FATAL_FAILURE(CheckInvariants(*d)) << "step " << step << " op " << op;
    ASSERT_EQ(Text(*d), model) << "step " << step << " op " << op;
    for (UPInt k = 0; k < model.size(); ++k) {
      CharFormat* f = nullptr;
      d->GetFormatsAt(k, &f, nullptr);
      ASSERT_EQ(f->GetSize(), sizes[k]) << "step " << step << " op " << op << " at " << k;
    }
  }
}

}  // namespace
