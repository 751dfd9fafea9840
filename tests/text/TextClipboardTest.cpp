/*
 * Exercises a text clipboard through its plain and styled stores and the callback that reports
 * them. The fixture builds a source document whose second word is bold. The tests pass text, or
 * text with that document, to a recording clipboard and read back the text, the styled copy and
 * the list of stores. Each clipboard is local to its test, so it is gone before TearDown releases
 * the source and then the pool and expects the heap to hold no blocks.
 */
#include "text/TextClipboard.h"
#include "text/TextDocument.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Ambrel;
using namespace Ambrel::Vyx;

namespace {

// The characters as bytes, a 0 as "0": the texts here are ASCII.
std::string Ascii(const Char32* text, UPInt length) {
  std::string out;
  for (UPInt i = 0; i < length; ++i) out += text[i] ? char(text[i]) : '0';
  return out;
}

// Records every store it is told of.
class RecordingClipboard : public TextClipboard {
 public:
  void OnTextStored(const Char32* text, UPInt length) override { Stored.push_back(Ascii(text, length)); }
  std::vector<std::string> Stored;
};

std::string Text(const WideStringBuffer& buffer) { return Ascii(buffer.ToWStr(), buffer.GetLength()); }

// The characters of an ASCII text.
std::vector<Char32> Wide(const char* text) { return std::vector<Char32>(text, text + std::strlen(text)); }

std::string Text(const TextDocument& doc) {
  WideStringBuffer buffer;
  EXPECT_TRUE(doc.GetText(&buffer));
  return Text(buffer);
}

// Documents in a heap of their own, checked empty once the clipboard and
// the source are gone.
class TextClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mpHeap = Memory::GetGlobalHeap()->CreateHeap("TextClipboardTest", HeapDesc());
    mpPool = new (mpHeap) TextFormatPool(mpHeap);
    mpSource = TextDocument::Create(mpHeap, mpPool);
    ASSERT_TRUE(mpSource);
    mpSource->SetText("plain bold");
    CharFormat bold(mpHeap);
    bold.SetBold(true);
    // The end is exclusive: "plain " takes positions 0 to 5, so [6,10) is exactly the word "bold".
    mpSource->ApplyCharFormat(bold, 6, 10);
  }
  void TearDown() override {
    mpSource->ReleaseLocal();
    mpPool->ReleaseLocal();
    EXPECT_EQ(mpHeap->GetBlockCount(), 0u);
    mpHeap->Release();
  }

  Heap* mpHeap = nullptr;
  TextFormatPool* mpPool = nullptr;
  TextDocument* mpSource = nullptr;
};

}  // namespace

TEST_F(TextClipboardTest, PlainStoresReplaceTheTextAndReportEachStore) {
  Ptr<RecordingClipboard> clipboard = Ptr<RecordingClipboard>::Adopt(new RecordingClipboard);
  EXPECT_EQ(clipboard->GetStateId(), kStateId_TextEditing);
  EXPECT_EQ(Text(clipboard->GetText()), "");
  EXPECT_FALSE(clipboard->HasStyledText());

  // The zero inside the text shows that the length decides what is stored, not a terminator: all
  // four characters come back.
  const Char32 text[] = {'a', 'b', 0, 'c'};
  ASSERT_TRUE(clipboard->SetText(text, 4));
  EXPECT_EQ(Text(clipboard->GetText()), "ab0c");
  // A null pointer with length 0 stores an empty text. It still counts as a store, hence the
  // second, empty entry in Stored.
  ASSERT_TRUE(clipboard->SetText(nullptr, 0));
  EXPECT_EQ(Text(clipboard->GetText()), "");
  EXPECT_NE(clipboard->GetText().ToWStr(), nullptr);
  const std::vector<std::string> stored = {"ab0c", ""};
  EXPECT_EQ(clipboard->Stored, stored);
}

TEST_F(TextClipboardTest, StyledStoreKeepsAnIndependentCopyUntilAPlainStore) {
  Ptr<RecordingClipboard> clipboard = Ptr<RecordingClipboard>::Adopt(new RecordingClipboard);
  ASSERT_TRUE(clipboard->SetTextAndStyle(Wide("plain bold").data(), 10, *mpSource));
  ASSERT_TRUE(clipboard->HasStyledText());
  TextDocument* copy = clipboard->GetStyledText();
  ASSERT_TRUE(copy);
  EXPECT_NE(copy, mpSource);
  // A pool of its own lets the copy's formats live independently of the pool that TearDown
  // releases.
  EXPECT_NE(copy->GetFormatPool(), mpPool);
  EXPECT_EQ(Text(*copy), "plain bold");
  CharFormat* format = nullptr;
  ParaFormat* para = nullptr;
  ASSERT_TRUE(copy->GetFormatsAt(7, &format, &para));
  ASSERT_TRUE(format);
  EXPECT_TRUE(format->IsBold());
  ASSERT_TRUE(copy->GetFormatsAt(2, &format, &para));
  EXPECT_FALSE(format && format->IsBold());

  // Editing the source leaves the copy alone.
  mpSource->RemoveText(0, 6);
  EXPECT_EQ(Text(*copy), "plain bold");
  // This store replaces the styled copy, so the next line asks the clipboard for it again instead
  // of using the earlier pointer.
  ASSERT_TRUE(clipboard->SetTextAndStyle(Wide("bold").data(), 4, *mpSource));
  EXPECT_EQ(Text(*clipboard->GetStyledText()), "bold");

  ASSERT_TRUE(clipboard->SetText(Wide("x").data(), 1));
  EXPECT_FALSE(clipboard->HasStyledText());
  EXPECT_EQ(clipboard->GetStyledText(), nullptr);
  EXPECT_EQ(clipboard->Stored.size(), 3u);
}
