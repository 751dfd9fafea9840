/*
 * Exercises character and paragraph formats as plain values and as records interned by a pool. The
 * tests set attributes on local formats, then check presence bits, equality, hashes, or the result
 * of combining two formats. Interning returns a counted pointer, which a test must release itself
 * before it gives up the pool with ReleaseLocal. Pools, interned records and image descriptors are
 * created in the fixture's heap, so a missed release shows up as a non-zero block count in
 * TearDown. Font faces and handles come from plain new instead and are tracked by their reference
 * counts.
 */
#include "text/FontHandle.h"
#include "text/TextFormat.h"
#include "text/TextFormatPool.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

// Gives the font handle tests a concrete face to refer to. Its name matches the font name that the
// cached-handle test sets on its formats.
class NamedFace : public SwfFontFace {
 public:
  NamedFace() : SwfFontFace("Face", 0) {}
};

// Formats and pools live in a heap of their own; its release fails the
// run (leak report) when anything is left in it.
class TextFormatTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the block count starts from a fresh heap and
  // one test's leak cannot fail another.
  void SetUp() override { mpHeap = Memory::GetGlobalHeap()->CreateHeap("TextFormatTest", HeapDesc()); }
  void TearDown() override {
    // This runs after the test body has returned, so formats local to the body are already
    // destroyed. EXPECT rather than ASSERT lets the heap be released even when the count is wrong.
    EXPECT_EQ(mpHeap->GetBlockCount(), 0u);
    mpHeap->Release();
  }

  Heap* mpHeap = nullptr;
};

// The lookup for b finds the record made for a, so b's spelling is discarded and the count stays
// at one.
TEST_F(TextFormatTest, FontNamesDifferingInCaseInternToOneRecordKeepingTheFirst) {
  TextFormatPool* pool = new (mpHeap) TextFormatPool(mpHeap);
  CharFormat a(mpHeap), b(mpHeap);
  a.SetFontName("DejaVu Sans");
  b.SetFontName("DEJAVU SANS");
  CharFormat* fa = pool->InternCharFormat(a);
  CharFormat* fb = pool->InternCharFormat(b);
  EXPECT_EQ(fa, fb);
  EXPECT_STREQ(fb->GetFontName().ToCStr(), "DejaVu Sans");
  EXPECT_EQ(pool->GetCharFormatCount(), 1u);
  EXPECT_EQ(Heap::HeapOf(fa), mpHeap);
  EXPECT_EQ(fa->GetFontName().GetHeap(), mpHeap);
  // Both calls returned the same record but each added a reference, so it takes two releases to
  // balance them.
  fa->Release();
  fb->Release();
  pool->ReleaseLocal();
}

// Case folding has to cover UTF-8 letters in both the comparison and the hash. If equal names
// hashed differently, a hashed lookup could miss the existing record and store a duplicate.
TEST_F(TextFormatTest, NonAsciiNamesEqualIgnoringCaseHashAlike) {
  CharFormat a(mpHeap), b(mpHeap), c(mpHeap);
  // The literal is split because a hex escape takes in every hex digit after it: without the
  // break, the c of "cole" would become part of the \x89 escape. The same holds for the C on the
  // next line.
  a.SetFontName("\xC3\x89" "cole");  // Ecole with an acute E
  b.SetFontName("\xC3\xA9" "COLE");
  c.SetFontName("Ecole");
  EXPECT_TRUE(CharFormat::Equals(a, b));
  EXPECT_EQ(a.Hash(), b.Hash());
  // Only case is ignored: the accented letter and the plain E remain different names.
  EXPECT_FALSE(CharFormat::Equals(a, c));
}

// Interning a format that carries an image gives a new record per call, even for the very same
// input, and does not enter it in the pool's set.
TEST_F(TextFormatTest, FormatWithImageIsNeverShared) {
  TextFormatPool* pool = new (mpHeap) TextFormatPool(mpHeap);
  HtmlImageDesc* image = new (mpHeap) HtmlImageDesc;
  image->mSrc = "pic.png";
  CharFormat f(mpHeap);
  f.SetImage(image);
  CharFormat* first = pool->InternCharFormat(f);
  CharFormat* second = pool->InternCharFormat(f);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->GetImage(), image);
  EXPECT_EQ(pool->GetCharFormatCount(), 0u);
  // A count of one means the caller holds the only reference. A pooled record would have a second
  // one, held by the pool.
  EXPECT_EQ(first->GetRefCount(), 1);
  first->Release();
  second->Release();
  image->ReleaseLocal();
  pool->ReleaseLocal();
}

TEST_F(TextFormatTest, DefaultFormatHasOpaqueAlphaWithoutItsPresenceBit) {
  CharFormat f(mpHeap);
  f.InitDefault();
  EXPECT_EQ(f.GetAlpha(), 0xFF);
  EXPECT_FALSE(f.IsPresent(CharFormat::kPresent_Alpha));
  EXPECT_FALSE(f.IsPresent(CharFormat::kPresent_LetterSpacing));
  EXPECT_FALSE(f.IsPresent(CharFormat::kPresent_Url));
  EXPECT_EQ(f.GetSize(), 240);
  EXPECT_STREQ(f.GetFontName().ToCStr(), "Times New Roman");
  // The whole mask is compared, so an unexpected extra bit fails as well as a missing one. The
  // single-name bit belongs here because "Times New Roman" contains no comma.
  UInt16 expected = CharFormat::kPresent_Color | CharFormat::kPresent_FontName | CharFormat::kPresent_Size |
                    CharFormat::kPresent_Bold | CharFormat::kPresent_Italic | CharFormat::kPresent_Underline |
                    CharFormat::kPresent_Kerning | CharFormat::kPresent_SingleFontName;
  EXPECT_EQ(f.GetPresence(), expected);

  CharFormat withAlpha(mpHeap);
  withAlpha.InitDefault();
  withAlpha.SetAlpha(0xFF);
  // The colour words are identical, alpha byte included, yet the formats differ: equality also
  // takes in the presence bits, and only withAlpha has the one for alpha.
  EXPECT_EQ(withAlpha.GetColor(), f.GetColor());
  EXPECT_FALSE(CharFormat::Equals(f, withAlpha));
}

// A name counts as single when it has no comma. The empty string therefore qualifies, while a lone
// comma does not.
TEST_F(TextFormatTest, FontNameSettersTrackSingleNames) {
  struct Case {
    const char* name;
    bool single;
  } cases[] = {{"Arial", true}, {"Arial, Helvetica", false}, {"", true}, {",", false}};
  for (const Case& c : cases) {
    CharFormat f(mpHeap);
    // Starting from a list leaves the single-name bit clear, so the "Arial" and empty cases prove
    // that the setter turns it back on and not merely that it leaves it alone.
    f.SetFontName("Start,List");
    f.SetFontName(c.name);
    EXPECT_EQ(f.IsPresent(CharFormat::kPresent_SingleFontName), c.single) << c.name;
    EXPECT_STREQ(f.GetFontName().ToCStr(), c.name);
  }
  // The Char32 overload reads up to the terminating zero and must apply the same comma rule as the
  // narrow one.
  const Char32 wide[] = {'A', ',', 'B', 0};
  CharFormat f(mpHeap);
  f.SetFontName(wide);
  EXPECT_STREQ(f.GetFontName().ToCStr(), "A,B");
  EXPECT_FALSE(f.IsPresent(CharFormat::kPresent_SingleFontName));
}

// A cached handle stays valid only while the attributes that select a font are unchanged. A
// different name, bold or italic value drops it together with its presence bit; underline, or a
// name differing only in case, does not.
TEST_F(TextFormatTest, CachedFontHandleSurvivesOnlyCaseChanges) {
  // Adopt takes over the reference that new created, so face releases the object without an
  // explicit call.
  Ptr<FontFace> face = Ptr<FontFace>::Adopt(new NamedFace);
  FontHandle* handle = new FontHandle(nullptr, face.Get(), 0, nullptr, 1.0f, nullptr);
  enum Change { kSameNameOtherCase, kOtherName, kBoldOn, kBoldSame, kItalicOn, kUnderlineOn };
  struct Case {
    Change change;
    bool kept;
  } cases[] = {{kSameNameOtherCase, true}, {kOtherName, false}, {kBoldOn, false},
               {kBoldSame, true},          {kItalicOn, false},  {kUnderlineOn, true}};
  for (const Case& c : cases) {
    CharFormat f(mpHeap);
    f.SetFontName("Face");
    // Bold is set to false beforehand so that kBoldSame repeats an existing value. The handle goes
    // in last, since a later change of name would drop it again.
    f.SetBold(false);
    f.SetFontHandle(handle);
    switch (c.change) {
      case kSameNameOtherCase: f.SetFontName("FACE"); break;
      // "Fac" is a prefix of "Face", which catches a comparison that stops at the end of the
      // shorter name.
      case kOtherName: f.SetFontName("Fac"); break;
      case kBoldOn: f.SetBold(true); break;
      case kBoldSame: f.SetBold(false); break;
      case kItalicOn: f.SetItalic(true); break;
      case kUnderlineOn: f.SetUnderline(true); break;
    }
    EXPECT_EQ(f.GetFontHandle() == handle, c.kept) << int(c.change);
    EXPECT_EQ(f.IsPresent(CharFormat::kPresent_FontHandle), c.kept) << int(c.change);
  }
  // Each format is gone by now, whether it dropped the handle early or kept it until destruction.
  // Only the test's own reference may remain.
  EXPECT_EQ(handle->GetRefCount(), 1);
  handle->Release();
}

// Spacings are compared after division by 20, truncating toward zero. So 25 and 39 both give 1 and
// match, 45 gives 2 and does not, and -5 and 5 both give 0.
TEST_F(TextFormatTest, InitCommonComparesLetterSpacingInWholePoints) {
  struct Case {
    SInt16 a, b;
    bool present;
  } cases[] = {{25, 39, true}, {25, 45, false}, {-5, 5, true}, {-25, -39, true}, {0, 20, false}};
  for (const Case& c : cases) {
    CharFormat a(mpHeap), b(mpHeap), common(mpHeap);
    a.SetLetterSpacing(c.a);
    b.SetLetterSpacing(c.b);
    common.InitCommon(a, b);
    EXPECT_EQ(common.IsPresent(CharFormat::kPresent_LetterSpacing), c.present) << c.a << " " << c.b;
    if (c.present) {
      // When two unequal spacings count as common, the result takes the second format's exact
      // value.
      EXPECT_EQ(common.GetLetterSpacing(), c.b);
    }
  }
}

// An attribute survives only if both formats have it and the values match. Names and links match
// regardless of case, and the spelling kept is that of the second argument.
TEST_F(TextFormatTest, InitCommonKeepsOnlySharedEqualAttributes) {
  CharFormat a(mpHeap), b(mpHeap), common(mpHeap);
  a.SetFontName("Arial");
  b.SetFontName("ARIAL");
  a.SetBold(true);
  b.SetBold(false);
  a.SetSize(200);
  b.SetSize(200);
  a.SetColor(0x112233);
  b.SetColor(0x112233);
  b.SetAlpha(0x80);
  a.SetUrl("http://a/");
  b.SetUrl("HTTP://A/");
  // Only b sets italic, so it cannot be common whatever its value.
  b.SetItalic(true);
  common.InitCommon(a, b);
  EXPECT_STREQ(common.GetFontName().ToCStr(), "ARIAL");
  EXPECT_FALSE(common.IsPresent(CharFormat::kPresent_Bold));
  EXPECT_FALSE(common.IsPresent(CharFormat::kPresent_Italic));
  EXPECT_FALSE(common.IsPresent(CharFormat::kPresent_Alpha));
  EXPECT_FALSE(common.IsPresent(CharFormat::kPresent_Color));  // the alpha bytes differ
  EXPECT_EQ(common.GetSize(), 200);
  EXPECT_STREQ(common.GetUrl().ToCStr(), "HTTP://A/");
}

// Attributes present in the overlay replace those of the base, and the others come through from
// the base unchanged.
TEST_F(TextFormatTest, MergeLaysPresentAttributesOverTheBase) {
  CharFormat base(mpHeap), overlay(mpHeap), merged(mpHeap);
  base.InitDefault();
  base.SetUrl("http://x/");
  overlay.SetBold(true);
  // An explicitly empty link is not the same as no link: it overrides the base's link, and the
  // result ends up with the URL bit clear.
  overlay.SetUrl("");
  overlay.SetAlpha(0x40);
  merged.Merge(base, overlay);
  EXPECT_TRUE(merged.IsBold());
  EXPECT_FALSE(merged.IsPresent(CharFormat::kPresent_Url));
  EXPECT_TRUE(merged.GetUrl().IsEmpty());
  // The overlay sets alpha alone, so only the top byte changes: the default 0xFF000000 becomes
  // 0x40000000.
  EXPECT_EQ(merged.GetColor(), 0x40000000u);
  EXPECT_TRUE(merged.IsPresent(CharFormat::kPresent_Alpha));
  EXPECT_STREQ(merged.GetFontName().ToCStr(), "Times New Roman");
  EXPECT_EQ(merged.GetSize(), 240);

  CharFormat colour(mpHeap), recoloured(mpHeap);
  colour.SetColor(0xFF0000);
  recoloured.Merge(merged, colour);
  // The whole colour word comes over, alpha included.
  EXPECT_EQ(recoloured.GetColor(), 0xFFFF0000u);
}

TEST_F(TextFormatTest, ParaMergeWithEmptyTabStopsRemovesThem) {
  ParaFormat base, overlay, merged;
  base.AllocTabStops(2);
  base.SetTabStop(0, 40);
  base.SetTabStop(1, 80);
  base.SetTabStop(2, 99);  // past the count: ignored
  base.SetPresence(ParaFormat::kPresent_TabStops, true);
  // The overlay marks tab stops as present without allocating any. That combination means "remove
  // the base's stops", whereas a clear bit means "leave them".
  overlay.SetPresence(ParaFormat::kPresent_TabStops, true);
  overlay.SetAlign(ParaFormat::kAlign_Center);
  merged.InitMerged(base, overlay);
  // Starting at 1 proves that GetTabStops writes the count even when it returns null.
  UInt32 count = 1;
  EXPECT_EQ(merged.GetTabStops(&count), nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(merged.IsPresent(ParaFormat::kPresent_TabStops));
  EXPECT_EQ(merged.GetAlign(), ParaFormat::kAlign_Center);

  ParaFormat kept;
  ParaFormat noTabs;
  kept.InitMerged(base, noTabs);
  const UInt32* stops = kept.GetTabStops(&count);
  // This must be an ASSERT, because the lines below index two entries.
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(stops[0], 40u);
  EXPECT_EQ(stops[1], 80u);
}

TEST_F(TextFormatTest, ParaSetDefaultsKeepsDisplayOnly) {
  ParaFormat f;
  f.SetAlign(ParaFormat::kAlign_Right);
  f.SetBullet(true);
  f.SetIndent(-5);
  f.SetDisplay(ParaFormat::kDisplay_None);
  f.AllocTabStops(1);
  f.SetPresence(ParaFormat::kPresent_TabStops, true);
  f.SetDefaults();
  // Comparing the whole flag word shows that no bit set by the bullet or the tab stops is left
  // behind.
  EXPECT_EQ(f.GetFlags(), ParaFormat::kPresent_Align | ParaFormat::kPresent_Display | (2 << 11));
  EXPECT_EQ(f.GetAlign(), ParaFormat::kAlign_Left);
  EXPECT_EQ(f.GetIndent(), 0);
  EXPECT_EQ(f.GetTabStopBlock(), nullptr);
}

// Tab stops are compared by content, not by address: a and b own separate blocks that both hold 40
// and share a record, while 41 in c makes a second one.
TEST_F(TextFormatTest, ParaFormatsInternByValue) {
  TextFormatPool* pool = new (mpHeap) TextFormatPool(mpHeap);
  auto make = [](ParaFormat* f, UInt32 stop) {
    f->SetLeftMargin(10);
    f->AllocTabStops(1);
    f->SetTabStop(0, stop);
    f->SetPresence(ParaFormat::kPresent_TabStops, true);
  };
  ParaFormat a, b, c;
  make(&a, 40);
  make(&b, 40);
  make(&c, 41);
  ParaFormat* fa = pool->InternParaFormat(a);
  ParaFormat* fb = pool->InternParaFormat(b);
  ParaFormat* fc = pool->InternParaFormat(c);
  EXPECT_EQ(fa, fb);
  EXPECT_NE(fa, fc);
  EXPECT_EQ(pool->GetParaFormatCount(), 2u);
  fa->Release();
  fb->Release();
  fc->Release();
  // After the three releases the pool alone refers to the records, so the flush can free both.
  EXPECT_TRUE(pool->FlushParaFormats(false));
  EXPECT_EQ(pool->GetParaFormatCount(), 0u);
  pool->ReleaseLocal();
}

// The threshold starts at 100. An insertion that finds the set that full first flushes; if every
// record is still held, the threshold goes up by 10, and a flush that frees enough brings it back
// to 100.
TEST_F(TextFormatTest, FlushThresholdRisesWhileEverythingIsHeldAndResetsAfter) {
  TextFormatPool* pool = new (mpHeap) TextFormatPool(mpHeap);
  CharFormat* held[111] = {};
  for (int i = 0; i < 111; ++i) {
    CharFormat f(mpHeap);
    // Distinct sizes keep the formats from interning to one record.
    f.SetSize(UInt16(i + 1));
    held[i] = pool->InternCharFormat(f);
    if (i == 100) {
      // The 101st format found the set at its threshold with all held.
      EXPECT_EQ(pool->GetCharFlushThreshold(), 110u);
    }
  }
  EXPECT_EQ(pool->GetCharFormatCount(), 111u);
  // The 111th insertion flushed again at 110: still nothing free.
  EXPECT_EQ(pool->GetCharFlushThreshold(), 120u);
  EXPECT_FALSE(pool->FlushCharFormats(true));
  // This lets go of 91 of the 111 records. They stay in the pool until the flush below, which
  // leaves the 20 still held.
  for (int i = 20; i < 111; ++i) held[i]->Release();
  EXPECT_TRUE(pool->FlushCharFormats(false));
  EXPECT_EQ(pool->GetCharFormatCount(), 20u);
  EXPECT_EQ(pool->GetCharFlushThreshold(), 100u);
  for (int i = 0; i < 20; ++i) held[i]->Release();
  pool->ReleaseLocal();
}

TEST_F(TextFormatTest, RemoveCharFormatsDropsRejectedFormats) {
  TextFormatPool* pool = new (mpHeap) TextFormatPool(mpHeap);
  for (int i = 0; i < 10; ++i) {
    CharFormat f(mpHeap);
    f.SetSize(UInt16(i));
    // Dropping the returned reference at once leaves the record held by the pool alone.
    pool->InternCharFormat(f)->Release();
  }
  struct OddSizes : TextFormatPool::CharFormatVisitor {
    // Returning false asks for removal. Of the sizes 0 to 9 the even ones go, leaving 1, 3, 5, 7
    // and 9.
    bool Keep(CharFormat* f) override { return f->GetSize() % 2 == 1; }
  } visitor;
  pool->RemoveCharFormats(&visitor);
  EXPECT_EQ(pool->GetCharFormatCount(), 5u);
  CharFormat probe(mpHeap);
  probe.SetSize(3);
  CharFormat* found = pool->InternCharFormat(probe);
  // One reference is the pool's and the other is the one just returned.
  EXPECT_EQ(found->GetRefCount(), 2);
  found->Release();
  pool->ReleaseLocal();
}

// With handles switched off, the interned copy loses its handle and presence bit, so a format that
// never had one finds the same record.
TEST_F(TextFormatTest, NoFontHandlePoolDropsHandlesOnInterning) {
  Ptr<FontFace> face = Ptr<FontFace>::Adopt(new NamedFace);
  FontHandle* handle = new FontHandle(nullptr, face.Get(), 0, nullptr, 1.0f, nullptr);
  TextFormatPool* pool = new (mpHeap) TextFormatPool(mpHeap);
  pool->SetNoFontHandles(true);
  CharFormat f(mpHeap), plain(mpHeap);
  f.SetSize(100);
  plain.SetSize(100);
  f.SetFontHandle(handle);
  CharFormat* interned = pool->InternCharFormat(f);
  EXPECT_EQ(interned->GetFontHandle(), nullptr);
  EXPECT_FALSE(interned->IsPresent(CharFormat::kPresent_FontHandle));
  CharFormat* again = pool->InternCharFormat(plain);
  EXPECT_EQ(again, interned);
  interned->Release();
  again->Release();
  pool->ReleaseLocal();
  // The source format still holds its own reference to the handle. Clearing the presence bit
  // releases it, which the count of one below depends on.
  f.ClearPresence(CharFormat::kPresent_FontHandle);
  EXPECT_EQ(handle->GetRefCount(), 1);
  handle->Release();
}

// Handles and images are compared by what they hold, not by address. h1 and h2 are separate
// objects with equal values, as are i1 and i2; h3 and i3 each differ in one value.
TEST_F(TextFormatTest, EqualityCoversHandlesLinksAndImages) {
  Ptr<FontFace> face = Ptr<FontFace>::Adopt(new NamedFace);
  Ptr<FontHandle> h1 = Ptr<FontHandle>::Adopt(new FontHandle(nullptr, face.Get(), 1, nullptr, 1.0f, nullptr));
  Ptr<FontHandle> h2 = Ptr<FontHandle>::Adopt(new FontHandle(nullptr, face.Get(), 1, nullptr, 1.0f, nullptr));
  Ptr<FontHandle> h3 = Ptr<FontHandle>::Adopt(new FontHandle(nullptr, face.Get(), 1, nullptr, 2.0f, nullptr));
  HtmlImageDesc* i1 = new (mpHeap) HtmlImageDesc;
  HtmlImageDesc* i2 = new (mpHeap) HtmlImageDesc;
  HtmlImageDesc* i3 = new (mpHeap) HtmlImageDesc;
  i1->mSrc = i2->mSrc = i3->mSrc = "a.png";
  i3->mHSpace = 4;
  // Selects which setter a case uses, so the columns of the other kinds can stay null.
  enum Kind { kHandle, kUrl, kImage };
  struct Case {
    const char* what;
    Kind kind;
    FontHandle* a;
    FontHandle* b;
    const char* urlA;
    const char* urlB;
    HtmlImageDesc* imgA;
    HtmlImageDesc* imgB;
    bool equal;
  } cases[] = {
      {"equal handles", kHandle, h1.Get(), h2.Get(), nullptr, nullptr, nullptr, nullptr, true},
      {"other scale", kHandle, h1.Get(), h3.Get(), nullptr, nullptr, nullptr, nullptr, false},
      {"one handle", kHandle, h1.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, false},
      {"urls in other case", kUrl, nullptr, nullptr, "http://A", "http://a", nullptr, nullptr, true},
      {"other urls", kUrl, nullptr, nullptr, "http://a", "http://b", nullptr, nullptr, false},
      {"empty urls", kUrl, nullptr, nullptr, "", "", nullptr, nullptr, true},
      {"equal images", kImage, nullptr, nullptr, nullptr, nullptr, i1, i2, true},
      {"other spacing", kImage, nullptr, nullptr, nullptr, nullptr, i1, i3, false},
  };
  for (const Case& c : cases) {
    CharFormat a(mpHeap), b(mpHeap);
    if (c.kind == kHandle) {
      a.SetFontHandle(c.a);
      b.SetFontHandle(c.b);
    } else if (c.kind == kUrl) {
      a.SetUrl(c.urlA);
      b.SetUrl(c.urlB);
    } else {
      a.SetImage(c.imgA);
      b.SetImage(c.imgB);
    }
    EXPECT_EQ(CharFormat::Equals(a, b), c.equal) << c.what;
    // Hashes are checked only for equal formats, since unequal ones may legitimately collide.
    if (c.equal) {
      EXPECT_EQ(a.Hash(), b.Hash()) << c.what;
    }
  }
  i1->ReleaseLocal();
  i2->ReleaseLocal();
  i3->ReleaseLocal();
}

}  // namespace
