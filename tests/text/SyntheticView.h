// A test fixture of text views on the synthetic face: each view is
// multiline by default, 20 px text in a view at the origin, and lives in a
// heap of the fixture's own that must be empty at the end.
#ifndef AMBREL_TESTS_TEXT_SYNTHETICVIEW_H
#define AMBREL_TESTS_TEXT_SYNTHETICVIEW_H

#include "tests/text/NullViewListener.h"
#include "tests/text/SyntheticFont.h"
#include "text/TextView.h"

#include <gtest/gtest.h>

#include <vector>

namespace Ambrel {
namespace Vyx {

// A composition shown at Start: Length characters not in the document.
class StandInComposition : public IMEComposition {
 public:
  StandInComposition(UPInt start, UPInt length) : mStart(start), mLength(length) {}
  UPInt GetStart() const override { return mStart; }
  UPInt GetLength() const override { return mLength; }
  SInt32 GetCaretOffset() const override { return 0; }
  const Char32* GetText() const override { return mText; }
  const CharFormat* GetStyle(UPInt) const override { return nullptr; }

 private:
  UPInt mStart, mLength;
  Char32 mText[4] = {'x', 'y', 'z', 0};
};

class SyntheticViewTest : public ::testing::Test {
 protected:
  explicit SyntheticViewTest(UInt32 narrowGlyph = SyntheticFace::kNoNarrowGlyph) : mSource(narrowGlyph) {}
  void SetUp() override {
    mpHeap = Memory::GetGlobalHeap()->CreateHeap("SyntheticViewTest", HeapDesc());
    mpPool = new (mpHeap) TextFormatPool(mpHeap);
    mStates = Ptr<FontStates>::Adopt(new FontStates(nullptr));
    mResolver = Ptr<FontResolver>::Adopt(new FontResolver(&mSource, mStates.Get()));
    ASSERT_TRUE(mResolver->Init());
  }
  void TearDown() override {
    for (TextView* v : mViews) {
      v->SetListener(nullptr);
      v->Release();
    }
    mpPool->ReleaseLocal();
    mResolver = nullptr;
    EXPECT_EQ(mpHeap->GetBlockCount(), 0u);
    mpHeap->Release();
  }
  // A view of width x height twips (inner size 80 less) holding text.
  TextView* NewView(const char* text, float width = 4080, float height = 2080,
                    UInt8 options = TextView::kOpt_Multiline) {
    TextView* v = new (mpHeap) TextView(mpPool, mResolver.Get(), nullptr);
    EXPECT_TRUE(v->Init());
    mViews.push_back(v);
    v->SetOptions(options);
    CharFormat format(mpHeap);
    format.SetFontName("Synth");
    format.SetSize(400);
    v->GetDocument()->SetDefaultCharFormat(format);
    v->SetViewRect(Render::RectF(0, 0, width, height));
    v->GetDocument()->SetText(text);
    return v;
  }

  Heap* mpHeap = nullptr;
  TextFormatPool* mpPool = nullptr;
  SyntheticSource mSource;
  Ptr<FontStates> mStates;
  Ptr<FontResolver> mResolver;
  std::vector<TextView*> mViews;
};

}  // namespace Vyx
}  // namespace Ambrel

#endif  // AMBREL_TESTS_TEXT_SYNTHETICVIEW_H
