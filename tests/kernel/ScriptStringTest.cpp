/*
 * Tests script strings, handles on nodes that a manager interns, so that equal texts share one
 * node and compare by pointer. Short join results are interned at once; from 64 bytes on they stay
 * pending in a growing buffer until Resolve interns them. The manager tests handle raw nodes and
 * drop each reference themselves, while the handle tests leave that to ScriptString. The manager's
 * memory comes from a heap of the fixture, whose block count exposes leaks and whose allocations
 * can be made to fail.
 */
#include "kernel/ScriptString.h"
#include "kernel/String.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Ambrel;

namespace {

// A manager in a heap of its own, placed in that heap as a movie does.
class ScriptStringFixture : public ::testing::Test {
 protected:
  // The manager is placed in the heap it also allocates from, so the heap's block count covers the
  // manager, its tables, node records and texts.
  void SetUp() override {
    HeapDesc desc;
    desc.Reserve = 0;
    heap = Memory::GetGlobalHeap()->CreateHeap("Movie", desc);
    ASSERT_NE(heap, nullptr);
    manager = new (heap) ScriptStringManager(heap);
    ASSERT_NE(manager, nullptr);
  }
  // Handles local to a test are gone by now, so the manager outlives them. The manager is deleted
  // before the heap it lives in, and a block left over after that is a leak. Tests that delete the
  // manager themselves set it to null, which skips the record check and makes the delete do
  // nothing.
  void TearDown() override {
    if (manager) {
      EXPECT_TRUE(manager->CheckNodeRecords());
    }
    delete manager;
    EXPECT_EQ(heap->GetBlockCount(), 0u);
    heap->Release();
  }

  ScriptString Make(const char* text) { return ScriptString(manager, text); }
  // CreateNode returns a node that already carries a reference for the caller. Adopt takes that
  // one over; a handle built from the node directly would add another and keep the node alive for
  // good. The size allows texts with zero bytes, which Make would cut short.
  ScriptString MakeBytes(const char* bytes, UPInt size) {
    return ScriptString::Adopt(manager->CreateNode(bytes, size));
  }
  // Built from the size and not from the terminator, so zero bytes inside a text take part in
  // comparisons.
  std::string Text(const ScriptString& s) { return std::string(s.ToCStr(), s.GetSize()); }

  Heap* heap = nullptr;
  ScriptStringManager* manager = nullptr;
};

// TEST_F uses the fixture's name as the suite's name, so two names for one class give separate
// suites for the manager and the handle.
typedef ScriptStringFixture ScriptStringManagerTest;
typedef ScriptStringFixture ScriptStringTest;

}  // namespace

// Manager - Interning

TEST_F(ScriptStringManagerTest, EqualTextsShareOneNodeInTheManagersHeap) {
  ScriptStringNode* a = manager->CreateNode("width", 5);
  ScriptStringNode* b = manager->CreateFromCString("width");
  ScriptStringNode* c = manager->CreateNode("widthX", 5);
  ScriptStringNode* other = manager->CreateNode("Width", 5);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c) << "only size bytes are read";
  EXPECT_NE(a, other);
  // Three calls answered this node and each added a reference, so the count is 3 and the node
  // needs three drops before it leaves the set.
  EXPECT_EQ(a->RefCount, 3u);
  EXPECT_STREQ(a->pData, "width");
  EXPECT_EQ(*reinterpret_cast<const char* const*>(a), a->pData) << "text pointer is the first word";
  EXPECT_EQ(a->pManager, manager);
  EXPECT_EQ(Heap::HeapOf(a), heap);
  EXPECT_EQ(Heap::HeapOf(a->pData), heap);
  EXPECT_EQ(manager->GetNodeCount(), 2u);

  // Another manager interns independently.
  ScriptStringManager second(heap);
  ScriptStringNode* elsewhere = second.CreateFromCString("width");
  EXPECT_NE(elsewhere, a);
  EXPECT_EQ(elsewhere->pManager, &second);
  elsewhere->DropRef();

  for (ScriptStringNode* n : {a, b, c, other}) n->DropRef();
  EXPECT_EQ(manager->GetNodeCount(), 0u);
}

TEST_F(ScriptStringManagerTest, FindNodeAnswersAnInternedNodeAndInternsNothing) {
  ScriptString held = Make("k17");
  // The joined text has 73 bytes and so stays pending. The temporary handle of the 70 letters ends
  // with this statement, yet the result stays readable because it holds its own copy of the bytes.
  ScriptStringNode* pending = manager->CreateConcatNode(Make(std::string(70, 'a').c_str()).GetNode(), held.GetNode());
  ASSERT_TRUE(pending->IsPending());
  const UPInt count = manager->GetNodeCount();
  EXPECT_EQ(manager->FindNode("k17", 3), held.GetNode());
  // FindNode adds no reference, unlike the Create calls, so its result must not be dropped and
  // stays valid just as long as someone else holds the node.
  EXPECT_EQ(held.GetNode()->RefCount, 1u) << "borrowed";
  EXPECT_EQ(manager->FindNode("k17x", 3), held.GetNode()) << "only size bytes are read";
  EXPECT_EQ(manager->FindNode("K17", 3), nullptr) << "case matters";
  EXPECT_EQ(manager->FindNode("k18", 3), nullptr);
  EXPECT_EQ(manager->FindNode(pending->pData, pending->Size), nullptr) << "pending texts are in no set";
  // Empty input and a null pointer both lead to the built-in empty node, so a null answer means
  // that the text isn't interned.
  EXPECT_EQ(manager->FindNode("", 0), manager->GetEmptyNode());
  EXPECT_EQ(manager->FindNode(nullptr, 3), manager->GetEmptyNode());
  EXPECT_EQ(manager->GetNodeCount(), count);
  pending->DropRef();
}

TEST_F(ScriptStringManagerTest, TextsOfEachSizeAreToldApartByEveryByte) {
  // Sizes around the word steps of the copy, the compare and the ASCII
  // scan, and past the inline text.
  for (UPInt size = 1; size <= 40; ++size) {
    std::string text;
    for (UPInt i = 0; i < size; ++i) text += char('a' + i % 26);
    ScriptString held = MakeBytes(text.data(), size);
    const std::string what = "size " + std::to_string(size);
    EXPECT_EQ(Text(held), text) << what;
    EXPECT_EQ(held.GetNode()->pData[size], 0) << what;
    EXPECT_TRUE(held.GetNode()->IsOneBytePerChar()) << what;
    EXPECT_EQ(held.GetLength(), size) << what;
    const std::string copy = text;
    EXPECT_EQ(manager->FindNode(copy.data(), size), held.GetNode()) << what;
    for (UPInt at = 0; at < size; ++at) {
      // The hash folds case: only the compare of the bytes tells these
      // apart.
      std::string other = text;
      // Turns one letter into its capital, which leaves the hash the same. At size 3 the text
      // "abc" is checked against "Abc", "aBc" and "abC".
      other[at] = char(other[at] - 'a' + 'A');
      EXPECT_EQ(manager->FindNode(other.data(), size), nullptr) << what << " differs at " << at;
      ScriptString made = MakeBytes(other.data(), size);
      EXPECT_NE(made, held) << what << " differs at " << at;
      EXPECT_EQ(Text(made), other) << what << " differs at " << at;
      if (at + 1 < size) {
        // A two-byte character at each place: not one byte a character.
        std::string wide = text;
        // The two bytes form one character, so the count is one below the size. Moving the pair
        // through all places catches a scan that skips bytes at the start or end of a word step.
        wide[at] = '\xC3';
        wide[at + 1] = '\xA9';
        ScriptString w = MakeBytes(wide.data(), size);
        EXPECT_FALSE(w.GetNode()->IsOneBytePerChar()) << what << " wide at " << at;
        EXPECT_EQ(w.GetLength(), size - 1) << what << " wide at " << at;
      }
    }
  }
}

TEST_F(ScriptStringManagerTest, ShortConcatGivesTheConcatNodeWithoutInterningTheBytes) {
  ScriptString k = Make("k");
  ScriptString k17 = Make("k17");
  const UPInt count = manager->GetNodeCount();
  // The last argument puts the bytes in front of the node's text when true and behind it when
  // false. "k" and "17" therefore give "k17" here and "17k" below.
  ScriptStringNode* after = manager->CreateShortConcat(k.GetNode(), "17", 2, false);
  EXPECT_EQ(after, k17.GetNode()) << "an interned text is shared";
  ScriptStringNode* before = manager->CreateShortConcat(k.GetNode(), "17", 2, true);
  EXPECT_STREQ(before->pData, "17k");
  EXPECT_EQ(manager->GetNodeCount(), count + 1) << "only the result is new";
  ScriptStringNode* empty = manager->CreateShortConcat(manager->GetEmptyNode(), "5", 1, false);
  EXPECT_STREQ(empty->pData, "5");
  for (ScriptStringNode* n : {after, before, empty}) n->DropRef();
  EXPECT_EQ(manager->GetNodeCount(), count);
}

TEST_F(ScriptStringManagerTest, IntegerConcatGivesTheNodeOfItsTextWhicheverComesFirst) {
  // 52 bytes: the longest text that takes every integer.
  const std::string longest(52, 'q');
  const char* const texts[] = {"", "k", "Key", "\xC3\x89A", "-", "0", longest.c_str()};
  // The sign is kept apart from the magnitude, so 2147483648 can be negated and 4294967295 used as
  // it is, though no signed 32-bit integer holds both.
  struct Number {
    UInt32 Magnitude;
    bool Negative;
    const char* Text;
  } const numbers[] = {
      {0, false, "0"},          {7, false, "7"},         {9, false, "9"},
      {10, false, "10"},        {99, true, "-99"},       {100, false, "100"},
      {1234, false, "1234"},    {999999999, false, "999999999"},
      {1000000000, false, "1000000000"}, {2147483648u, true, "-2147483648"},
      {4294967295u, false, "4294967295"},
  };
  for (const char* text : texts) {
    ScriptString a = Make(text);
    for (const Number& n : numbers) {
      for (bool numberFirst : {false, true}) {
        const std::string joined = numberFirst ? std::string(n.Text) + text : text + std::string(n.Text);
        const std::string what = joined + (numberFirst ? " number first" : " text first");
        const UPInt count = manager->GetNodeCount();
        // Made here first, then found by the general intern; and the
        // other way round.
        ScriptStringNode* made = manager->CreateIntegerConcat(a.GetNode(), n.Magnitude, n.Negative, numberFirst);
        ASSERT_NE(made, nullptr) << what;
        EXPECT_EQ(manager->GetNodeCount(), count + 1) << what << ": only the result is new";
        ScriptString general = MakeBytes(joined.data(), joined.size());
        EXPECT_EQ(general.GetNode(), made) << what;
        EXPECT_EQ(Text(general), joined);
        EXPECT_EQ(made->Length, general.GetLength());
        EXPECT_EQ(made->IsOneBytePerChar(), joined.find('\xC3') == std::string::npos) << what;
        // One reference came with the creation and one belongs to the general handle. The handle
        // keeps the node interned after the drop, so the next call has to find it and not make it
        // again.
        EXPECT_EQ(made->RefCount, 2u) << what;
        made->DropRef();
        EXPECT_EQ(manager->CreateIntegerConcat(a.GetNode(), n.Magnitude, n.Negative, numberFirst), made) << what;
        made->DropRef();
        general = ScriptString();
        EXPECT_EQ(manager->GetNodeCount(), count) << what;
      }
    }
  }
  // The hash folds case, the text does not: "K1" and "k1" differ.
  ScriptString upper = Make("K"), lower = Make("k");
  ScriptStringNode* u = manager->CreateIntegerConcat(upper.GetNode(), 1, false, false);
  ScriptStringNode* l = manager->CreateIntegerConcat(lower.GetNode(), 1, false, false);
  EXPECT_NE(u, l);
  // Equal hashes on different nodes show that the lookup compared the bytes as well.
  EXPECT_EQ(u->GetHash(), l->GetHash());
  EXPECT_STREQ(u->pData, "K1");
  u->DropRef();
  l->DropRef();
}

// A join takes a record, and a block past the record's inline text, only
// when its text is new; joins that use up the free records read their own
// texts.
TEST_F(ScriptStringManagerTest, IntegerConcatTakesMemoryOnlyForANewText) {
  ScriptString k = Make("k");
  ScriptString longer = Make("nineteen bytes long");
  for (bool numberFirst : {false, true}) {
    SCOPED_TRACE(numberFirst ? "number first" : "text first");
    auto joined = [&](const char* text, const std::string& number) {
      return numberFirst ? number + text : text + number;
    };
    const UPInt count = manager->GetNodeCount();
    // All 200 nodes stay held, so the rounds below find each text and must not ask the heap for
    // anything.
    std::vector<ScriptStringNode*> held;
    for (UInt32 i = 0; i < 200; ++i) held.push_back(manager->CreateIntegerConcat(k.GetNode(), i, false, numberFirst));
    for (UInt32 i = 0; i < held.size(); ++i) {
      const std::string expected = joined("k", std::to_string(i));
      ASSERT_NE(held[i], nullptr);
      // One byte past the size is read to check the terminator, which the node keeps although the
      // size doesn't count it.
      EXPECT_EQ(std::string(held[i]->pData, held[i]->Size + 1), expected + '\0');
      EXPECT_EQ(manager->FindNode(expected.data(), expected.size()), held[i]);
    }
    const UPInt blocks = heap->GetBlockCount();
    for (int round = 0; round < 3; ++round) {
      for (UInt32 i = 0; i < held.size(); ++i) {
        ScriptStringNode* again = manager->CreateIntegerConcat(k.GetNode(), i, false, numberFirst);
        EXPECT_EQ(again, held[i]);
        again->DropRef();
      }
    }
    EXPECT_EQ(heap->GetBlockCount(), blocks) << "found texts take no record";
    // 19 bytes and six of the number: a block of its own.
    ScriptStringNode* past = manager->CreateIntegerConcat(longer.GetNode(), 12345, true, numberFirst);
    ASSERT_NE(past, nullptr);
    EXPECT_EQ(std::string(past->pData, past->Size), joined("nineteen bytes long", "-12345"));
    EXPECT_NE(past->pData, past->InlineText);
    EXPECT_EQ(heap->GetBlockCount(), blocks + 1);
    // SetFailAfter(1) makes the next allocation fail and 0 turns this off. The failed call must
    // leave the block count and the node count as they were.
    heap->SetFailAfter(1);
    EXPECT_EQ(manager->CreateIntegerConcat(longer.GetNode(), 54321, true, numberFirst), nullptr);
    heap->SetFailAfter(0);
    EXPECT_EQ(heap->GetBlockCount(), blocks + 1);
    EXPECT_EQ(manager->GetNodeCount(), count + held.size() + 1);
    past->DropRef();
    for (ScriptStringNode* n : held) n->DropRef();
    EXPECT_EQ(manager->GetNodeCount(), count);
  }
}

TEST_F(ScriptStringManagerTest, HashIsLow24BitsOfCaseFoldedDjb2) {
  const char* text = "Ab\xC3\x89z";
  UInt32 expected = 5381;
  // The hash runs from the last byte to the first. Multiplication binds tighter than ^, so a step
  // is (hash * 33) ^ byte. A capital letter is folded by adding 32, while the bytes of the
  // two-byte character go in unchanged.
  for (UPInt i = std::strlen(text); i > 0; --i) {
    unsigned c = static_cast<unsigned char>(text[i - 1]);
    if (c >= 'A' && c <= 'Z') c += 32;
    expected = expected * 33 ^ c;
  }
  ScriptString s = Make(text);
  ScriptString lower = Make("ab\xC3\x89z");
  EXPECT_EQ(s.GetHash(), expected & 0xFFFFFFu);
  // The hash shares its word with the flags, which lie above the low 24 bits, so it has to be
  // masked before it is compared.
  EXPECT_EQ(s.GetNode()->HashFlags & ScriptStringNode::kHashMask, expected & 0xFFFFFFu);
  EXPECT_EQ(lower.GetHash(), s.GetHash()) << "ASCII letters fold";
  EXPECT_NE(lower, s);
}

TEST_F(ScriptStringManagerTest, EmptyTextsAndNullPointersGiveTheEmptyNode) {
  ScriptStringNode* empty = manager->GetEmptyNode();
  ScriptStringNode* null = manager->GetNullNode();
  EXPECT_NE(empty, null);
  EXPECT_EQ(empty + 1, null) << "the null node follows the empty node";
  const Char32 noChars[] = {0};
  ScriptStringNode* made[] = {
      manager->CreateNode(nullptr, 4),   manager->CreateNode("abc", 0),
      manager->CreateFromCString(nullptr), manager->CreateFromCString(""),
      manager->CreateConstNode("", 0),    manager->CreateFromWide(nullptr),
      manager->CreateFromWide(noChars, -1),
  };
  for (ScriptStringNode* n : made) {
    EXPECT_EQ(n, empty);
    n->DropRef();
  }
  EXPECT_EQ(empty->pLower, empty);
  EXPECT_EQ(null->pLower, null);
  EXPECT_STREQ(null->pData, "");
  EXPECT_EQ(manager->GetNodeCount(), 0u) << "neither built-in node is in the set";

  // Built-in nodes survive a release that reaches 0.
  UInt32 count = empty->RefCount;
  // Takes exactly the references there are, so the count reaches 0. An ordinary node would go back
  // to the free list here, but the built-in one must still be answered and readable afterwards.
  for (UInt32 i = 0; i < count; ++i) empty->DropRef();
  null->DropRef();
  EXPECT_EQ(manager->CreateNode("", 0), empty);
  EXPECT_STREQ(empty->pData, "");

  ScriptString nullString(null);
  ScriptString emptyString(empty);
  // The null string counts as empty too, so IsNull has to be asked where the two must be told
  // apart. Its lower-case form is the null node again, not the empty one.
  EXPECT_TRUE(nullString.IsNull());
  EXPECT_TRUE(nullString.IsEmpty());
  EXPECT_FALSE(emptyString.IsNull());
  EXPECT_TRUE(emptyString.IsEmpty());
  EXPECT_EQ(nullString.GetLowerCase(), nullString);
}

TEST_F(ScriptStringManagerTest, ReleasedNodesReturnToTheFreeListAndAreReused) {
  // Long enough for a text block of its own (shorter texts live in the
  // record).
  ScriptStringNode* n = manager->CreateFromCString("a transient node text, long");
  EXPECT_EQ(n->RefCount, 1u) << "a new node carries the caller's reference";
  UPInt blocksWithNode = heap->GetBlockCount();
  {
    ScriptString held(n);
    ScriptString copy = held;
    // The creation gave one reference and the two handles added one each. Both handles release
    // theirs at the end of the block.
    EXPECT_EQ(n->RefCount, 3u);
  }
  EXPECT_EQ(n->RefCount, 1u);
  n->DropRef();
  EXPECT_EQ(manager->GetNodeCount(), 0u);
  // One block less, not two: the record stays with its page for the next node, and just the text's
  // own block goes back to the heap.
  EXPECT_EQ(heap->GetBlockCount(), blocksWithNode - 1) << "the text was freed";

  ScriptStringNode* again = manager->CreateFromCString("another");
  EXPECT_EQ(again, n) << "the record came back from the free list";
  EXPECT_STREQ(again->pData, "another");
  EXPECT_EQ(again->RefCount, 1u);
  again->DropRef();
}

// Records are taken lowest first whatever order they were freed in:
// texts made again after a release in any order reuse the records of the
// first ones, one after the other. Past one block of record pages and one
// growth of the page table.
TEST_F(ScriptStringManagerTest, RecordsFreedInAnyOrderAreReusedInTheirOrder) {
  // The texts are at most five bytes long and stay inside their records, so the block count below
  // moves only if new record pages are made.
  constexpr UInt32 kCount = 5000;
  ScriptString k = Make("k");
  ScriptString m = Make("m");
  std::vector<ScriptStringNode*> first;
  for (UInt32 i = 0; i < kCount; ++i) first.push_back(manager->CreateIntegerConcat(k.GetNode(), i, false, false));
  ASSERT_TRUE(manager->CheckNodeRecords());
  std::vector<ScriptStringNode*> dropped = first;
  // A shuffle by fixed arithmetic: the partner index is at most i, so it stays in range, and the
  // order is the same on each run.
  for (UInt32 i = kCount - 1; i > 0; --i) std::swap(dropped[i], dropped[(i * 7919u + 13u) % (i + 1)]);
  for (UInt32 i = 0; i < kCount; ++i) {
    dropped[i]->DropRef();
    // The check runs after drop 0, 997, 1994 and so on, which covers partly freed states at a
    // fraction of the cost of checking after each of the 5000 drops.
    if (i % 997 == 0) {
      ASSERT_TRUE(manager->CheckNodeRecords()) << i;
    }
  }
  const UPInt blocks = heap->GetBlockCount();
  for (UInt32 i = 0; i < kCount; ++i) {
    ScriptStringNode* again = manager->CreateIntegerConcat(m.GetNode(), i, false, false);
    // The new texts start with "m", so none can be found as an old one and each needs a record.
    // Text i must get the record that "k" + i had, although the records were freed in shuffled
    // order.
    ASSERT_EQ(again, first[i]) << i;
    EXPECT_EQ(std::string(again->pData, again->Size), "m" + std::to_string(i));
  }
  EXPECT_EQ(heap->GetBlockCount(), blocks) << "no new pages";
  ASSERT_TRUE(manager->CheckNodeRecords());
  // The pointers in first now stand for the new nodes, as the loop above proved them equal, so
  // dropping through them releases the "m" texts.
  for (ScriptStringNode* n : first) n->DropRef();
}

// A text that replaces the one before it takes that one's record, also
// where the two lie on either side of a page's end.
TEST_F(ScriptStringManagerTest, ATextReplacingTheLastTakesItsRecord) {
  ScriptString k = Make("k");
  // The number of fillers moves the pair along the records one place at a time, so that some
  // rounds put a page's end between the two. The fillers are negative numbers and can't match the
  // texts made below.
  for (UInt32 filled = 0; filled < 70; ++filled) {
    SCOPED_TRACE(filled);
    std::vector<ScriptStringNode*> fillers;
    for (UInt32 i = 0; i < filled; ++i) fillers.push_back(manager->CreateIntegerConcat(k.GetNode(), i, true, false));
    ScriptStringNode* older = manager->CreateIntegerConcat(k.GetNode(), 1000, false, false);
    ScriptStringNode* newer = manager->CreateIntegerConcat(k.GetNode(), 1001, false, false);
    for (UInt32 step = 0; step < 4; ++step) {
      older->DropRef();
      ScriptStringNode* next = manager->CreateIntegerConcat(k.GetNode(), 1002 + step, false, false);
      EXPECT_EQ(next, older);
      ASSERT_TRUE(manager->CheckNodeRecords());
      // The two take turns: k1002 gets the record of k1000, then k1003 that of k1001. At each drop
      // the other node is still held, so the freed record lies in turn before and after it.
      older = newer;
      newer = next;
    }
    older->DropRef();
    newer->DropRef();
    for (ScriptStringNode* n : fillers) n->DropRef();
  }
}

// A manager whose first record page or page table cannot be had gives
// null and makes the pages on a later call.
TEST_F(ScriptStringManagerTest, RecordPagesThatCannotBeMadeGiveNull) {
  for (UPInt failing = 1; failing <= 2; ++failing) {
    SCOPED_TRACE(failing);
    // A fresh manager has no pages yet, so its first text needs them. "first" fits into a record,
    // so the allocations that can fail here are those for the pages and their table.
    ScriptStringManager* fresh = new (heap) ScriptStringManager(heap);
    heap->SetFailAfter(failing);
    EXPECT_EQ(fresh->CreateFromCString("first"), nullptr);
    heap->SetFailAfter(0);
    // The records must be consistent after the failure as well, since the same manager then makes
    // its pages and interns the text.
    EXPECT_TRUE(fresh->CheckNodeRecords());
    ScriptStringNode* node = fresh->CreateFromCString("first");
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->pData, "first");
    EXPECT_TRUE(fresh->CheckNodeRecords());
    node->DropRef();
    delete fresh;
  }
}

// Texts of up to 23 bytes live in the node record: no block of their own,
// none to fail; 24 bytes and more take a block, freed with the node.
TEST_F(ScriptStringManagerTest, ShortTextsLiveInTheirRecord) {
  // Held for the whole test, so the page and its table exist before the blocks are counted, and a
  // difference of one below is a text's own block.
  ScriptString first = Make("first");  // the first page of records
  const UPInt blocks = heap->GetBlockCount();
  const struct {
    const char* text;
    bool inRecord;
  } cases[] = {{"k", true}, {"twenty-three bytes.....", true}, {"twenty-four bytes.......", false},
                 {"a text of thirty-two bytes......", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ScriptStringNode* n = manager->CreateFromCString(c.text);
    ASSERT_NE(n, nullptr);
    // 23 bytes and the terminator fill the inline text; a text of 24 bytes is the first to need a
    // block.
    EXPECT_EQ(n->pData == n->InlineText, c.inRecord);
    EXPECT_STREQ(n->pData, c.text);
    EXPECT_EQ(n->Size, std::strlen(c.text));
    EXPECT_EQ(manager->FindNode(c.text, std::strlen(c.text)), n);
    EXPECT_EQ(heap->GetBlockCount(), blocks + (c.inRecord ? 0 : 1));
    n->DropRef();
    EXPECT_EQ(heap->GetBlockCount(), blocks);
    // Out of memory, a short text still interns from a free record.
    heap->SetFailAfter(1);
    ScriptStringNode* tight = manager->CreateFromCString(c.text);
    heap->SetFailAfter(0);
    EXPECT_EQ(tight != nullptr, c.inRecord);
    if (tight) {
      EXPECT_STREQ(tight->pData, c.text);
      tight->DropRef();
    }
  }
  // A short concatenation result is interned in its record too.
  ScriptString joined = ScriptString::ConcatCString(first, "+7");
  EXPECT_EQ(Text(joined), "first+7");
  EXPECT_EQ(joined.GetNode()->pData, joined.GetNode()->InlineText);
}

TEST_F(ScriptStringManagerTest, ConstNodesKeepTheCallersTextAndPreferExistingNodes) {
  // Static storage, because the node keeps the pointer and reads the text through it for as long
  // as the node lives.
  static const char kLiteral[] = "constructor";
  static const char kOther[] = "callee";
  const UInt32 userFlag = 0x20000000;
  ScriptStringNode* c = manager->CreateConstNode(kLiteral, 11, userFlag);
  EXPECT_EQ(c->pData, kLiteral) << "not copied";
  EXPECT_TRUE(c->HashFlags & ScriptStringNode::kFlag_ConstText);
  EXPECT_TRUE(c->HashFlags & userFlag);
  ScriptString viaCopy = Make("constructor");
  EXPECT_EQ(viaCopy.GetNode(), c);

  ScriptString copied = Make("callee");
  // The text is interned already, so its node is answered with its own copy of the text. The
  // user's flag is added to that node, but not the mark for constant text: the node still owns its
  // bytes and has to free them.
  ScriptStringNode* existing = manager->CreateConstNode(kOther, 6, userFlag);
  EXPECT_EQ(existing, copied.GetNode());
  EXPECT_NE(existing->pData, kOther);
  EXPECT_TRUE(existing->HashFlags & userFlag);
  EXPECT_FALSE(existing->HashFlags & ScriptStringNode::kFlag_ConstText);

  UPInt blocks = heap->GetBlockCount();
  // First the handle and then the creation's reference go, which takes the node to 0. The block
  // count must not change, since the text belongs to the caller.
  viaCopy = ScriptString();
  c->DropRef();
  EXPECT_EQ(heap->GetBlockCount(), blocks) << "the constant text is not freed";
  existing->DropRef();
}

TEST_F(ScriptStringManagerTest, WideTextsAreInternedAsUtf8) {
  const Char32 wide[] = {'H', 0xE9, 0x1F600, '!', 0};
  // Without a count the text is read up to the zero: four characters that take 1, 2, 4 and 1
  // bytes, 8 in all. With a count of 2 reading stops before the third character.
  ScriptString all = ScriptString::Adopt(manager->CreateFromWide(wide));
  EXPECT_EQ(Text(all), "H\xC3\xA9\xF0\x9F\x98\x80!");
  EXPECT_EQ(all.GetLength(), 4u);
  ScriptString two = ScriptString::Adopt(manager->CreateFromWide(wide, 2));
  EXPECT_EQ(two, Make("H\xC3\xA9"));
}

TEST_F(ScriptStringManagerTest, BuiltinTextsAreSharedWhileHeld) {
  ScriptString comma = ScriptString::Adopt(manager->CreateBuiltin(ScriptStringManager::kBuiltin_Comma));
  ScriptString open = ScriptString::Adopt(manager->CreateBuiltin(ScriptStringManager::kBuiltin_ObjectOpen));
  ScriptString close = ScriptString::Adopt(manager->CreateBuiltin(ScriptStringManager::kBuiltin_ObjectClose));
  EXPECT_EQ(Text(comma), ",");
  EXPECT_EQ(Text(open), "[object ");
  EXPECT_EQ(Text(close), "]");
  EXPECT_EQ(comma, Make(","));
}

TEST_F(ScriptStringManagerTest, DestroyingWithLiveNodesLeavesNothingInTheHeap) {
  ScriptStringManager* m = new (heap) ScriptStringManager(heap);
  char name[16];
  for (int i = 0; i < 200; ++i) {  // several pages of nodes
    std::snprintf(name, sizeof(name), "prop%d", i);
    // The returned reference is not kept on purpose, so the manager still has live nodes when it
    // is deleted.
    m->CreateFromCString(name);
  }
  ScriptStringNode* mixed = m->CreateFromCString("MIXED");
  ASSERT_TRUE(ScriptStringNode::ResolveLowerCase(mixed));
  m->CreateConstNode("literal", 7);
  // 200 names, "MIXED" with its lower-case node, and the constant text make 203.
  EXPECT_EQ(m->GetNodeCount(), 203u);
  delete m;
  // The fixture's own manager holds only its table, if any.
  delete manager;
  manager = nullptr;
  EXPECT_EQ(heap->GetBlockCount(), 0u);
}

TEST_F(ScriptStringManagerTest, OutOfMemoryGivesNullAndKeepsHandles) {
  // Texts too long for the node record, so each new one needs a block.
  ScriptString base = Make("a base text past the record");
  ScriptString bang = Make("!");
  ScriptString upper = Make("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  heap->SetFailAfter(1);  // the text of the new node
  EXPECT_EQ(manager->CreateFromCString("a fresh text of some length"), nullptr);
  heap->SetFailAfter(1);
  // The append makes the new node before the handle lets go of the old one, so a failure leaves
  // the handle with its old text.
  EXPECT_FALSE(base.AppendText("+more", 5));
  EXPECT_EQ(Text(base), "a base text past the record");
  heap->SetFailAfter(1);
  ScriptString failed = ScriptString::Concat(base, bang);
  heap->SetFailAfter(1);
  EXPECT_FALSE(upper.GetLowerCase().IsValid());
  heap->SetFailAfter(0);
  // A handle without a node marks the failure. It reads as an empty text of length 0 and makes
  // further joins fail too, so a chain of joins can be checked once at its end.
  EXPECT_FALSE(failed.IsValid());
  EXPECT_EQ(Text(failed), "");
  EXPECT_EQ(failed.GetLength(), 0u);
  EXPECT_FALSE(ScriptString::Concat(failed, base).IsValid());
  // The nodes left are base, bang and upper: the failed calls left none behind.
  EXPECT_EQ(manager->GetNodeCount(), 3u);
  EXPECT_EQ(Text(ScriptString::Concat(base, bang)), "a base text past the record!");
  EXPECT_EQ(Text(upper.GetLowerCase()), "abcdefghijklmnopqrstuvwxyz") << "a failed resolution is retried";
}

// Manager - Pending concatenation

namespace {

// A mark for Step::from, while the marks below belong to Step::buffer. Two of them share the value
// -1 and must not be swapped between the fields.
constexpr int kFromBase = -1;
// Step expectations for the buffer of a result.
constexpr int kNewBuffer = -1;  // pending, a buffer of its own
constexpr int kInterned = -2;   // interned at once (short result)
constexpr int kSameNode = -3;   // the operand itself (empty appendix)

// A later result may have written past this node's end into the same buffer, so the text ends at
// Size and not at a zero byte.
std::string PendingText(const ScriptStringNode* n) { return std::string(n->pData, n->Size); }

}  // namespace

// Each step appends a text to the base or to an earlier result; the
// model string says what every result must read, also after the later
// steps wrote into shared buffers. The appends run once with nodes of the
// appended texts and once with their bytes alone (CreateConcatAscii, for
// the texts that are not empty), which must give the same results.
TEST_F(ScriptStringManagerTest, ConcatResultsShareAGrowingBufferOnlyAtItsTail) {
  // A buffer can be extended in place when the operand ends where the written bytes end. In the
  // branch case step 1 writes "c" behind step 0, so step 2, again from step 0, needs a new buffer,
  // while step 4 can still extend step 1.
  struct Step {
    int from;          // earlier step, or kFromBase
    std::string text;  // appended
    int buffer;        // step whose buffer the result writes into, or a k* mark
  };
  struct Case {
    const char* name;
    std::string base;
    std::vector<Step> steps;
  };
  // With 64 bytes in the base, one more byte makes a pending result of 65. Its buffer takes 130
  // bytes: 65 more fill it exactly, and the next byte needs a new buffer.
  const std::string longBase(64, 'a');
  const Case cases[] = {
      {"chain grows in place", longBase, {{kFromBase, "b", kNewBuffer}, {0, "c", 0}, {1, "dd", 0}, {2, "e", 0}}},
      {"branch from a non-tail node",
       longBase,
       {{kFromBase, "b", kNewBuffer}, {0, "c", 0}, {0, "x", kNewBuffer}, {2, "y", 2}, {1, "z", 0}, {0, "w", kNewBuffer}}},
      {"two results of the same text from one base", longBase,
       {{kFromBase, "b", kNewBuffer}, {kFromBase, "b", kNewBuffer}, {1, "c", 1}}},
      {"full buffer moves to a new one of twice the size",
       longBase,
       {{kFromBase, "b", kNewBuffer}, {0, std::string(65, 'c'), 0}, {1, "d", kNewBuffer}, {2, "e", 2}}},
      {"short results are interned, longer ones pending", "ab",
       {{kFromBase, "c", kInterned}, {0, std::string(60, 'd'), kInterned}, {1, "e", kNewBuffer}, {2, "f", 2}}},
      {"an empty appendix gives the operand", longBase, {{kFromBase, "", kSameNode}, {kFromBase, "b", kNewBuffer},
                                                        {1, "", kSameNode}, {1, "c", 1}}},
  };
  // A page of node records and the set's table stay once made.
  for (int i = 0; i < 8; ++i) Make("warm");
  for (const bool bytes : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (bytes ? ", appended as bytes" : ", appended as nodes"));
    const UPInt blocksBefore = heap->GetBlockCount();
    ScriptStringNode* base = manager->CreateNode(c.base.data(), c.base.size());
    std::vector<ScriptStringNode*> made;
    std::vector<std::string> model;
    for (const Step& step : c.steps) {
      ScriptStringNode* from = step.from == kFromBase ? base : made[UPInt(step.from)];
      const std::string fromText = step.from == kFromBase ? c.base : model[UPInt(step.from)];
      ScriptStringNode* r;
      if (bytes && !step.text.empty()) {
        const UPInt count = manager->GetNodeCount();
        r = manager->CreateConcatAscii(from, step.text.data(), step.text.size());
        // The result itself may be interned when it is short, which accounts for one node. A
        // second one would mean that the appended bytes were interned too.
        EXPECT_LE(manager->GetNodeCount(), count + 1) << "no node of the bytes alone";
      } else {
        ScriptStringNode* part = manager->CreateNode(step.text.data(), step.text.size());
        r = manager->CreateConcatNode(from, part);
        part->DropRef();
      }
      ASSERT_NE(r, nullptr);
      if (step.buffer == kSameNode) {
        EXPECT_EQ(r, from);
      } else if (step.buffer == kInterned) {
        EXPECT_FALSE(r->IsPending());
      } else {
        EXPECT_TRUE(r->IsPending());
        for (UPInt i = 0; i < made.size(); ++i) {
          if (!made[i]->IsPending()) continue;
          const bool shares = made[i]->pData == r->pData;
          // The expected buffer is named by one step, but other steps may lie on it as well, so a
          // result also counts as sharing when it has the same pointer as that step.
          EXPECT_EQ(shares, int(i) == step.buffer || (step.buffer >= 0 && made[i]->pData == made[UPInt(step.buffer)]->pData))
              << "step " << made.size() << " against step " << i;
        }
      }
      made.push_back(r);
      model.push_back(fromText + step.text);
      // All earlier results are read again after each step, because a write into a shared buffer
      // at the wrong place would damage one of those and not the new result.
      for (UPInt i = 0; i < made.size(); ++i) EXPECT_EQ(PendingText(made[i]), model[i]) << "step " << i;
    }
    // Resolving gives the interned node of the text; equal texts meet.
    for (UPInt i = 0; i < made.size(); ++i) {
      // Results of the same text were made as separate pending nodes. The first one resolved is
      // interned itself, and the next one answers that node, so the lookup below gives one node
      // for both.
      ScriptStringNode* interned = ScriptStringNode::Resolve(made[i]);
      ASSERT_NE(interned, nullptr);
      EXPECT_FALSE(interned->IsPending());
      ScriptString lookup = MakeBytes(model[i].data(), model[i].size());
      EXPECT_EQ(lookup.GetNode(), interned) << "step " << i;
      EXPECT_STREQ(interned->pData, model[i].c_str());
      EXPECT_EQ(interned->Length, model[i].size());
    }
    for (ScriptStringNode* n : made) n->DropRef();
    base->DropRef();
    EXPECT_EQ(manager->GetNodeCount(), 0u);
    EXPECT_EQ(heap->GetBlockCount(), blocksBefore) << "buffers, texts and records are all returned";
  }
}

TEST_F(ScriptStringManagerTest, ResolvingForwardsToAnExistingNodeOrInternsInPlace) {
  const std::string text(70, 'q');
  ScriptStringNode* head = manager->CreateNode(text.data(), 69);
  ScriptStringNode* q = manager->CreateNode("q", 1);
  ScriptStringNode* existing = manager->CreateNode(text.data(), text.size());
  ScriptStringNode* fresh = manager->CreateNode("r", 1);

  // The text exists: the pending node forwards to that node and holds it.
  ScriptStringNode* forwarder = manager->CreateConcatNode(head, q);
  forwarder->AddRef();  // a second holder
  // The forwarder has two holders but links to the node once, so the count rises by 1 at the first
  // Resolve and stays there at the second.
  const UInt32 existingCount = existing->RefCount;
  EXPECT_EQ(ScriptStringNode::Resolve(forwarder), existing);
  EXPECT_EQ(existing->RefCount, existingCount + 1);
  EXPECT_TRUE(forwarder->IsPending());
  EXPECT_EQ(forwarder->pLower, existing);
  EXPECT_EQ(ScriptStringNode::Resolve(forwarder), existing) << "once: the forwarder answers at once";
  EXPECT_EQ(existing->RefCount, existingCount + 1);
  EXPECT_EQ(ScriptStringNode::GetCharCount(forwarder), 70u);
  // Appending to a forwarder appends to its node's text.
  ScriptStringNode* longer = manager->CreateConcatNode(forwarder, q);
  EXPECT_EQ(PendingText(longer), text + "q");
  longer->DropRef();
  longer = manager->CreateConcatAscii(forwarder, "q", 1);
  EXPECT_EQ(PendingText(longer), text + "q");
  longer->DropRef();
  forwarder->DropRef();
  forwarder->DropRef();
  EXPECT_EQ(existing->RefCount, existingCount) << "the last holder of the forwarder drops its link";

  // The text is new: the pending node becomes the interned node itself.
  ScriptStringNode* pending = manager->CreateConcatNode(head, fresh);
  // A pending node isn't counted, as it is in no set. Resolving it in place makes it an interned
  // node, and the count rises by 1 without a second node being made.
  const UPInt nodes = manager->GetNodeCount();
  EXPECT_EQ(ScriptStringNode::Resolve(pending), pending);
  EXPECT_FALSE(pending->IsPending());
  EXPECT_EQ(manager->GetNodeCount(), nodes + 1);
  {
    ScriptString again = MakeBytes((text.substr(0, 69) + "r").data(), 70);
    EXPECT_EQ(again.GetNode(), pending);
    EXPECT_EQ(pending->GetHash(), again.GetHash());
  }
  pending->DropRef();

  // A forwarder outlives the last other holder of its node.
  ScriptStringNode* orphan = manager->CreateConcatNode(head, q);
  ASSERT_EQ(ScriptStringNode::Resolve(orphan), existing);
  // The link is now the last reference to the interned node. Dropping the forwarder releases that
  // node too, which the final count of 0 confirms.
  existing->DropRef();
  EXPECT_STREQ(orphan->pLower->pData, text.c_str());
  orphan->DropRef();
  for (ScriptStringNode* n : {head, q, fresh}) n->DropRef();
  EXPECT_EQ(manager->GetNodeCount(), 0u);
}

TEST_F(ScriptStringManagerTest, PendingCharCountsAndFlagsFollowTheText) {
  struct Case {
    std::string a, b;
    UPInt chars;
    bool oneBytePerChar;
  };
  const std::string ascii(64, 'x');
  const std::string wide = std::string(30, 'y') + "\xC3\xA9\xE4\xB8\xAD" + std::string(30, 'y');  // 62 chars
  const Case cases[] = {
      {ascii, "z", 65, true},
      {ascii, "\xC3\xA9", 65, false},
      {wide, "z", 63, false},
      {wide, wide, 124, false},
  };
  for (const Case& c : cases) {
    ScriptString a = MakeBytes(c.a.data(), c.a.size());
    ScriptString b = MakeBytes(c.b.data(), c.b.size());
    ScriptStringNode* r = manager->CreateConcatNode(a.GetNode(), b.GetNode());
    ASSERT_TRUE(r->IsPending());
    // Counted while the node is still pending; the same number must be in Length once it is
    // resolved. The size in bytes is no substitute: 64 letters and a two-byte character are 66
    // bytes but 65 characters.
    EXPECT_EQ(ScriptStringNode::GetCharCount(r), c.chars) << c.a << c.b;
    EXPECT_EQ(r->IsOneBytePerChar(), c.oneBytePerChar);
    ASSERT_EQ(ScriptStringNode::Resolve(r), r);
    EXPECT_EQ(r->Length, c.chars);
    EXPECT_EQ(r->IsOneBytePerChar(), c.oneBytePerChar);
    r->DropRef();
  }
}

TEST_F(ScriptStringManagerTest, AppendsInALoopKeepFewBuffersAndTeardownFreesHeldOnes) {
  ScriptStringNode* unit = manager->CreateNode("abc", 3);
  ScriptStringNode* s = manager->CreateNode("", 0);
  UPInt mostBlocks = 0;
  // Up to 63 bytes, that is 21 rounds, the results are interned; the 22nd has 66 bytes and is
  // pending. From then on most rounds write into the room left in the buffer, and a full one is
  // replaced by a larger one.
  for (int i = 0; i < 20000; ++i) {
    ScriptStringNode* next = manager->CreateConcatNode(s, unit);
    // The old prefix is dropped after the join has read it. Without this drop all prefixes would
    // stay alive and so would the buffers they read from.
    s->DropRef();
    s = next;
    mostBlocks = Max(mostBlocks, heap->GetBlockCount());
  }
  EXPECT_EQ(s->Size, 60000u);
  EXPECT_TRUE(s->IsPending());
  EXPECT_LT(mostBlocks, 16u) << "replaced buffers are freed";
  // Prefixes still held when the manager goes are freed with it.
  ScriptStringNode* more = manager->CreateConcatNode(s, unit);
  // Joins the node with itself, so the source bytes lie in a buffer that belongs to the operand.
  // This node, more and s are left undropped for the manager to clean up.
  ScriptStringNode* branch = manager->CreateConcatNode(s, s);
  (void)more;
  (void)branch;
  unit->DropRef();
  delete manager;
  manager = nullptr;
  EXPECT_EQ(heap->GetBlockCount(), 0u);
}

// Three results on one buffer, dropped in each order, the middle one also
// resolved first (a text block of its own, the buffer no longer read):
// the buffer goes with the last unresolved node on it, the block with
// the resolved node, and the others keep their texts meanwhile.
TEST_F(ScriptStringManagerTest, PendingBufferGoesWithTheLastNodeReadingIt) {
  // Two more bytes make 64, the smallest size that stays pending, so even the first of the three
  // nodes reads from the buffer.
  const std::string base(62, 'b');
  ScriptString head = MakeBytes(base.data(), base.size());
  const std::string texts[3] = {base + "xy", base + "xyz", base + "xyzw"};
  const int orders[][3] = {{0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {1, 2, 0}, {0, 2, 1}, {2, 0, 1}};
  for (bool resolveMiddle : {false, true}) {
    for (const auto& order : orders) {
      SCOPED_TRACE(::testing::Message() << order[0] << order[1] << order[2] << (resolveMiddle ? " resolved" : ""));
      const UPInt blocks = heap->GetBlockCount();
      ScriptStringNode* nodes[3];
      nodes[0] = manager->CreateConcatAscii(head.GetNode(), "xy", 2);
      nodes[1] = manager->CreateConcatAscii(nodes[0], "z", 1);
      nodes[2] = manager->CreateConcatAscii(nodes[1], "w", 1);
      ASSERT_TRUE(nodes[0] && nodes[1] && nodes[2]);
      EXPECT_TRUE(nodes[1]->pData == nodes[0]->pData && nodes[2]->pData == nodes[0]->pData) << "one buffer";
      // The text is new, so the node is interned in place and gets a block for its text. It no
      // longer counts as a reader of the buffer.
      if (resolveMiddle) ASSERT_EQ(ScriptStringNode::Resolve(nodes[1]), nodes[1]);
      bool alive[3] = {true, true, true};
      for (int dropped : order) {
        nodes[dropped]->DropRef();
        alive[dropped] = false;
        UPInt expected = blocks;
        bool bufferRead = false;
        for (int i = 0; i < 3; ++i) {
          if (!alive[i]) continue;
          EXPECT_EQ(PendingText(nodes[i]), texts[i]);
          // A resolved middle node accounts for its own text block, while the living unresolved
          // nodes together account for the one buffer. With all three alive and the middle one
          // resolved that makes two blocks.
          if (resolveMiddle && i == 1)
            ++expected;
          else
            bufferRead = true;
        }
        EXPECT_EQ(heap->GetBlockCount(), expected + (bufferRead ? 1 : 0)) << "after dropping " << dropped;
      }
      EXPECT_EQ(heap->GetBlockCount(), blocks);
    }
  }
}

TEST_F(ScriptStringManagerTest, PendingOutOfMemoryGivesNullAndKeepsTheOperands) {
  const std::string text(64, 'o');
  ScriptStringNode* head = manager->CreateNode(text.data(), text.size());
  ScriptStringNode* tail = manager->CreateNode("t", 1);
  heap->SetFailAfter(1);  // the buffer
  EXPECT_EQ(manager->CreateConcatNode(head, tail), nullptr);
  heap->SetFailAfter(0);
  ScriptStringNode* pending = manager->CreateConcatNode(head, tail);
  ASSERT_NE(pending, nullptr);
  heap->SetFailAfter(1);  // the interned text
  // Resolve builds the interned text before it changes the node. A failure therefore answers null
  // but leaves the node pending with its text, and a later call can try again.
  EXPECT_EQ(ScriptStringNode::Resolve(pending), nullptr);
  heap->SetFailAfter(0);
  EXPECT_TRUE(pending->IsPending());
  EXPECT_EQ(PendingText(pending), text + "t");
  EXPECT_EQ(ScriptStringNode::Resolve(pending), pending) << "retried";
  EXPECT_STREQ(pending->pData, (text + "t").c_str());
  for (ScriptStringNode* n : {head, tail, pending}) n->DropRef();
  EXPECT_EQ(manager->GetNodeCount(), 0u);
}

// Handle - Queries

TEST_F(ScriptStringTest, CharactersAreCountedAndReadByIndex) {
  ScriptString ascii = Make("abc");
  ScriptString wide = Make("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");  // a é € 😀
  EXPECT_TRUE(ascii.GetNode()->IsOneBytePerChar());
  EXPECT_FALSE(wide.GetNode()->IsOneBytePerChar());
  EXPECT_EQ(wide.GetLength(), 4u);
  EXPECT_EQ(wide.GetSize(), 10u);
  const Char32 expected[] = {'a', 0xE9, 0x20AC, 0x1F600, 0};
  // The characters take 1, 2, 3 and 4 bytes, so an index can't be used as a byte offset. Index 4
  // is past the last one and gives 0.
  for (UPInt i = 0; i < 5; ++i) EXPECT_EQ(wide.GetCharAt(i), expected[i]) << i;
  EXPECT_EQ(ascii.GetCharAt(2), Char32('c'));
  EXPECT_EQ(ascii.GetCharAt(3), 0u);
  // A handle without a node can be read as well and behaves like an empty text.
  EXPECT_EQ(ScriptString().GetCharAt(0), 0u);
  EXPECT_STREQ(ScriptString().ToCStr(), "");
}

TEST_F(ScriptStringTest, DecodeNextCharWalksBytesAndStopsAtTheEnd) {
  struct Case {
    const char* text;
    UPInt size;
    Char32 chars[6];
    // Byte position after each character. A malformed byte gives U+FFFD and moves one byte on,
    // while the truncated sequence at the end gives a single U+FFFD for both of its bytes. The
    // literal with \xFF is split because a following b would be read as another hex digit.
    UPInt ends[6];
  } cases[] = {
      {"ab", 2, {'a', 'b'}, {1, 2}},
      {"\xC3\xA9x\xF0\x9F\x98\x80", 7, {0xE9, 'x', 0x1F600}, {2, 3, 7}},
      {"a\xFF" "b", 3, {'a', 0xFFFD, 'b'}, {1, 2, 3}},   // malformed byte
      {"\xE2\x82", 2, {0xFFFD}, {2}},                     // truncated at the end
      {"a\0b", 3, {'a', 0, 'b'}, {1, 2, 3}},              // embedded zero
  };
  for (const Case& c : cases) {
    ScriptString s = MakeBytes(c.text, c.size);
    UPInt pos = 0;
    // The loop ends by position and not by a returned 0, since a zero byte inside the text decodes
    // to 0 too.
    for (UPInt i = 0; pos < s.GetSize(); ++i) {
      ASSERT_LT(i, 6u) << c.text;
      EXPECT_EQ(s.DecodeNextChar(&pos), c.chars[i]) << c.text << " char " << i;
      EXPECT_EQ(pos, c.ends[i]) << c.text << " char " << i;
    }
    EXPECT_EQ(s.DecodeNextChar(&pos), 0u);
    EXPECT_EQ(pos, c.size) << "no move at the end";
  }
}

TEST_F(ScriptStringTest, TextsWithZeroBytesAreDistinctAndBounded) {
  ScriptString withZero = MakeBytes("a\0b", 3);
  ScriptString shortOne = Make("a");
  EXPECT_NE(withZero, shortOne);
  EXPECT_EQ(withZero.GetSize(), 3u);
  EXPECT_EQ(withZero.GetLength(), 3u);
  EXPECT_EQ(withZero.ToCStr()[3], 0);
  EXPECT_EQ(withZero.GetCharAt(1), 0u);
  EXPECT_EQ(withZero.GetCharAt(2), Char32('b'));
  EXPECT_EQ(withZero.Substring(1, 3), MakeBytes("\0b", 2));
  EXPECT_EQ(ScriptString::Concat(withZero, withZero), MakeBytes("a\0ba\0b", 6));
  // The texts agree in their first byte, and the shorter one comes first. A comparison that
  // stopped at the zero byte would call them equal.
  EXPECT_TRUE(ScriptString::LessThan(shortOne, withZero));
  EXPECT_GT(withZero.CompareText(shortOne, true), 0);
  EXPECT_EQ(withZero.Trim(), withZero);
}

TEST_F(ScriptStringTest, CompareTextExactAndFolded) {
  struct Case {
    const char* a;
    const char* b;
    // For "Z" and "a" the two signs differ: 0x5A lies before 0x61, but folded to "z" the first
    // text comes after the second.
    int exact;   // sign
    int folded;  // sign
  } cases[] = {
      {"abc", "abd", -1, -1},
      {"abc", "ABC", 1, 0},
      {"ab", "abc", -1, -1},
      {"abc", "ab", 1, 1},
      {"Z", "a", -1, 1},
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", 1, 0},  // été, ÉTÉ
      {"\xF0\x9F\x98\x80", "\xEF\xBF\xBF", 1, 1},        // code points, not UTF-16 units
      {"", "", 0, 0},
  };
  // CompareText promises just the sign of its result, so the values are reduced to -1, 0 and 1
  // before they are compared.
  auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
  for (const Case& c : cases) {
    ScriptString a = Make(c.a), b = Make(c.b);
    EXPECT_EQ(sign(a.CompareText(b.ToCStr(), b.GetLength(), true)), c.exact) << c.a << " " << c.b;
    EXPECT_EQ(sign(a.CompareText(b.ToCStr(), b.GetLength(), false)), c.folded) << c.a << " " << c.b;
    EXPECT_EQ(sign(a.CompareText(b, true)), c.exact) << c.a << " " << c.b;
    // Swapping the operands must turn the sign around, which also runs the longer and the shorter
    // text through both roles.
    EXPECT_EQ(sign(b.CompareText(a, false)), -c.folded) << c.a << " " << c.b;
  }
  // Only otherCharCount characters of the other text are read.
  EXPECT_EQ(Make("abc").CompareText("abcdef", 3, true), 0);
  EXPECT_LT(Make("ab").CompareText("abc", 3, true), 0);
}

TEST_F(ScriptStringTest, LessThanOrdersUtf8BytesShorterPrefixFirst) {
  struct Case {
    const char* a;
    const char* b;
    // The order is that of unsigned bytes: "z" is 0x7A and lies before the lead byte 0xC3, which a
    // signed char would turn around, and "B" with 0x42 lies before "a" with 0x61.
    bool less;
  } cases[] = {
      {"a", "ab", true},      {"ab", "a", false},         {"ab", "b", true},
      {"", "a", true},        {"a", "", false},           {"z", "\xC3\xA9", true},
      {"B", "a", true},       {"abc", "abd", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScriptString::LessThan(Make(c.a), Make(c.b)), c.less) << c.a << " < " << c.b;
  }
  ScriptString same = Make("same");
  EXPECT_FALSE(ScriptString::LessThan(same, same));
  ScriptString empty(manager->GetEmptyNode()), null(manager->GetNullNode());
  // Neither text has any bytes, so neither is less than the other, although they are different
  // nodes.
  EXPECT_FALSE(ScriptString::LessThan(empty, null));
  EXPECT_FALSE(ScriptString::LessThan(null, empty));
}

// Handle - Making strings

TEST_F(ScriptStringTest, SubstringRules) {
  struct Case {
    // Character positions, with the end not included: 1 to 3 of the second text covers two
    // characters in three bytes. A start past the text is set to 0, so (9, 3) gives the first
    // three characters, while an end before the start gives an empty text and isn't swapped with
    // it.
    SPInt start, end;
    const char* ascii;  // of "hello"
    const char* wide;   // of "héllo"
  } cases[] = {
      {1, 3, "el", "\xC3\xA9l"},
      {2, 2, "", ""},
      {-1, 2, "he", "h\xC3\xA9"},       // negative start is 0
      {9, 3, "hel", "h\xC3\xA9l"},      // start past the text is 0
      {5, 5, "", ""},                   // start at the end is reached
      {5, 9, "", ""},
      {3, 99, "lo", "lo"},              // end limited to the text
      {4, 1, "", ""},                   // end before start
      {0, -1, "", ""},
      {0, 5, "hello", "h\xC3\xA9llo"},
  };
  ScriptString ascii = Make("hello");
  ScriptString wide = Make("h\xC3\xA9llo");
  for (const Case& c : cases) {
    EXPECT_EQ(Text(ascii.Substring(c.start, c.end)), c.ascii) << c.start << "," << c.end;
    EXPECT_EQ(Text(wide.Substring(c.start, c.end)), c.wide) << c.start << "," << c.end;
    // Two handles are equal when they have the same node, so this checks the interning and not
    // just the text.
    EXPECT_EQ(wide.Substring(c.start, c.end), Make(c.wide)) << "results are interned";
  }
  EXPECT_EQ(ascii.Substring(0, 5), ascii);
  EXPECT_EQ(ascii.Substring(2, 2).GetNode(), manager->GetEmptyNode());
  EXPECT_EQ(Text(ascii), "hello") << "the receiver is unchanged";
}

TEST_F(ScriptStringTest, TrimRemovesEveryScriptWhiteSpaceClass) {
  const char* spaces[] = {"\t", "\n", "\v", "\f", "\r", " ",
                          "\xE2\x80\x80", "\xE2\x80\x85", "\xE2\x80\x8B",  // U+2000, U+2005, U+200B
                          "\xE2\x80\xA8", "\xE2\x80\xA9",                  // U+2028, U+2029
                          "\xE2\x81\x9F", "\xE3\x80\x80"};                 // U+205F, U+3000
  ScriptString core = Make("a b");
  for (const char* ws : spaces) {
    // Two white-space characters in front make sure that trimming goes on after the first one. The
    // space inside the text has to stay.
    std::string padded = std::string(ws) + ws + "a b" + ws;
    EXPECT_EQ(Make(padded.c_str()).Trim(), core) << "U+" << std::hex << Make(ws).GetCharAt(0);
    EXPECT_EQ(Make(ws).Trim().GetNode(), manager->GetEmptyNode());
  }
  // Not script white space: no-break space, and a malformed byte.
  for (const char* kept : {"\xC2\xA0" "a", "a\xC2\xA0", "\xFF" "a"}) {
    ScriptString s = Make(kept);
    // Nothing is removed, so the handle that comes back has the node of the receiver and no text
    // is built.
    EXPECT_EQ(s.Trim(), s) << "the same node comes back";
  }
  EXPECT_EQ(Make(" \xC3\xA9t\xC3\xA9\t").Trim(), Make("\xC3\xA9t\xC3\xA9"));
}

// A short join is one byte a character exactly when both parts are,
// whichever way it is made; each way makes the node anew.
TEST_F(ScriptStringTest, ShortJoinsCountCharactersOfEitherPart) {
  const struct {
    const char* a;
    const char* b;
    UPInt length;
  } cases[] = {{"ab", "cd", 4}, {"\xC3\xA9t\xC3\xA9", "s", 4}, {"k", "\xE2\x82\xAC", 2}, {"\xC3\xA9", "\xC3\xA9", 2}};
  for (const auto& c : cases) {
    const std::string joined = std::string(c.a) + c.b;
    const bool bAscii = std::string(c.b).find_first_of("\xC3\xE2") == std::string::npos;
    const bool ascii = bAscii && std::string(c.a).find_first_of("\xC3\xE2") == std::string::npos;
    ScriptString a = Make(c.a), b = Make(c.b);
    const UPInt count = manager->GetNodeCount();
    // The handle lives inside the loop, so its node is released before the next way begins. That
    // is why each way adds a node and can't simply find the result of the one before it.
    for (int way = 0; way < 4; ++way) {
      SCOPED_TRACE(joined + " way " + std::to_string(way));
      ScriptString s;
      if (way == 0) s = ScriptString::Adopt(manager->CreateConcatNode(a.GetNode(), b.GetNode()));
      if (way == 1) s = ScriptString::Concat(a, b);
      if (way == 2) s = ScriptString::ConcatCString(a, c.b);
      if (way == 3) {
        // CreateConcatAscii is meant for plain ASCII bytes and is left out when the second part
        // has others.
        if (!bAscii) continue;
        s = ScriptString::Adopt(manager->CreateConcatAscii(a.GetNode(), c.b, std::strlen(c.b)));
      }
      EXPECT_EQ(manager->GetNodeCount(), count + 1) << "a new node";
      EXPECT_EQ(Text(s), joined);
      EXPECT_EQ(s.GetLength(), c.length);
      EXPECT_EQ(s.GetNode()->IsOneBytePerChar(), ascii);
    }
  }
}

// Three parts give the node of the two joins, and only the result stays.
TEST_F(ScriptStringTest, ConcatOfThreePartsIsTheNodeOfTwoJoins) {
  const std::string long30(30, 'l');
  const char* const parts[] = {"", "[object ", "Point", "]", "\xC3\xA9", long30.c_str()};
  ScriptString null(manager->GetNullNode());
  for (const char* x : parts) {
    for (const char* y : parts) {
      for (const char* z : parts) {
        const std::string joined = std::string(x) + y + z;
        SCOPED_TRACE(joined);
        ScriptString a = Make(x), b = Make(y), c = Make(z);
        const UPInt count = manager->GetNodeCount();
        // The joined text may be interned already, for instance when two parts are empty and the
        // third is held. No node is added then. For three empty parts FindNode answers the
        // built-in empty node, which isn't counted either.
        const bool held = manager->FindNode(joined.data(), joined.size()) != nullptr;
        ScriptString three = ScriptString::Concat(a, b, c);
        EXPECT_EQ(Text(three), joined);
        EXPECT_EQ(manager->GetNodeCount(), count + (held ? 0 : 1)) << "only the result stays";
        // The inner join makes a node of its own for a moment, while the join of three doesn't
        // leave one. Three parts of 30 bytes give 90, so the results past the pending limit are
        // compared as well.
        EXPECT_EQ(three, ScriptString::Concat(ScriptString::Concat(a, b), c));
        EXPECT_EQ(three.GetLength(), ScriptString::Concat(ScriptString::Concat(a, b), c).GetLength());
        EXPECT_EQ(three.GetNode()->IsOneBytePerChar(), joined.find('\xC3') == std::string::npos);
      }
    }
  }
  // The null string reads as empty; a part without a node gives none.
  ScriptString point = Make("Point");
  EXPECT_EQ(ScriptString::Concat(null, point, null), point);
  EXPECT_EQ(ScriptString::Concat(null, null, null).GetNode(), manager->GetEmptyNode());
  // A handle without a node is not the null string: it stands for a failure and is passed on,
  // while null parts are read as empty.
  EXPECT_FALSE(ScriptString::Concat(point, ScriptString(), point).IsValid());
}

TEST_F(ScriptStringTest, ConcatAndAppendGiveInternedResults) {
  ScriptString a = Make("foo");
  ScriptString b = Make("Bar");
  ScriptString ab = ScriptString::Concat(a, b);
  EXPECT_EQ(ab, Make("fooBar")) << "the hash over both parts finds the node";
  EXPECT_EQ(Text(a), "foo");
  EXPECT_EQ(ScriptString::ConcatCString(a, "\xC3\xA9"), Make("foo\xC3\xA9"));
  EXPECT_EQ(ScriptString::ConcatCString(a, "").GetNode(), a.GetNode());
  // A join with an empty text gives the other operand's node, whichever side is empty, so no bytes
  // are copied or hashed.
  EXPECT_EQ(ScriptString::Concat(a, Make("")), a);
  EXPECT_EQ(ScriptString::Concat(Make(""), b), b);
  ScriptString null(manager->GetNullNode());
  EXPECT_EQ(ScriptString::Concat(null, null).GetNode(), manager->GetEmptyNode())
      << "null + null is the empty text, not null";
  EXPECT_EQ(ScriptString::Concat(null, b), b);

  // A split UTF-8 sequence joined by concatenation counts as one character.
  ScriptString joined = ScriptString::Concat(MakeBytes("\xC3", 1), MakeBytes("\xA9", 1));
  // Each half alone counts as one malformed character, so adding the two lengths would give 2. The
  // characters of the joined bytes have to be counted anew in such a case.
  EXPECT_EQ(joined.GetLength(), 1u);
  EXPECT_EQ(joined.GetCharAt(0), 0xE9u);

  ScriptString s = Make("x");
  ScriptString keep = s;
  EXPECT_TRUE(s.AppendString(b));
  // The size is passed, so the zero byte is appended like any other, and the result has 6 bytes.
  EXPECT_TRUE(s.AppendText("\0!", 2));
  EXPECT_EQ(s, MakeBytes("xBar\0!", 6));
  EXPECT_EQ(Text(keep), "x") << "other handles keep the old node";
  EXPECT_TRUE(s.AssignCString("assigned"));
  EXPECT_EQ(s, Make("assigned"));
  // A null text counts as empty whatever the size says, so the call succeeds and changes nothing.
  EXPECT_TRUE(s.AppendText(nullptr, 3));
  EXPECT_EQ(s, Make("assigned"));
}

TEST_F(ScriptStringTest, LowerCaseIsCachedAndHeldByTheUpperNode) {
  ScriptString upper = Make("HeLLo W\xC3\x96RLD");  // Ö
  UPInt nodes = manager->GetNodeCount();
  ScriptString lower = upper.GetLowerCase();
  EXPECT_EQ(Text(lower), "hello w\xC3\xB6rld");
  EXPECT_EQ(manager->GetNodeCount(), nodes + 1);
  // The flag tells that the link is set, so later calls answer it without mapping the text again.
  EXPECT_TRUE(upper.GetNode()->HashFlags & ScriptStringNode::kFlag_LowerResolved);
  EXPECT_EQ(upper.GetNode()->pLower, lower.GetNode());
  EXPECT_EQ(upper.GetLowerCase(), lower) << "cached";
  EXPECT_EQ(upper.ToLower(), lower);
  // The lower node links to itself without holding itself.
  EXPECT_EQ(lower.GetLowerCase(), lower);
  EXPECT_EQ(lower.GetNode()->pLower, lower.GetNode());
  // If the link to itself were counted, a lower-case node could not reach 0 and would stay in the
  // set for good.
  EXPECT_EQ(lower.GetNode()->RefCount, 2u) << "the handle and the upper node";

  // With every other holder gone the link stays valid.
  lower = ScriptString();
  ScriptString again = upper.GetLowerCase();
  EXPECT_EQ(Text(again), "hello w\xC3\xB6rld");
  again = ScriptString();
  // Releasing the upper node releases the lower one.
  upper = ScriptString();
  EXPECT_EQ(manager->GetNodeCount(), 0u);

  // A lower-case string resolves to itself and can still be freed.
  ScriptString already = Make("plain \xC3\xA9");
  EXPECT_EQ(already.GetLowerCase(), already);
  already = ScriptString();
  EXPECT_EQ(manager->GetNodeCount(), 0u);
}

TEST_F(ScriptStringTest, LowerCaseLinkSurvivesWhenTheLowerTextWasInternedFirst) {
  ScriptString lower = Make("name");
  ScriptString upper = Make("NAME");
  EXPECT_EQ(upper.GetLowerCase(), lower);
  // The upper node's link is now what keeps the lower one alive. Were it not counted, the record
  // could be given to another text and the next call would answer that one.
  lower = ScriptString();
  EXPECT_EQ(Text(upper.GetLowerCase()), "name");
  ScriptString relookup = Make("name");
  EXPECT_EQ(upper.GetLowerCase(), relookup) << "the upper node kept the same lower node alive";
}

TEST_F(ScriptStringTest, CaseMappingKeepsUnmappedBytes) {
  // The literals are split after an escape because a following c or B would be read as one more
  // hex digit.
  struct Case {
    const char* text;
    const char* lower;
    const char* upper;
  } cases[] = {
      {"\xC3\x89" "cole", "\xC3\xA9" "cole", "\xC3\x89" "COLE"},  // École
      {"\xE2\x84\xAA", "k", "\xE2\x84\xAA"},                        // Kelvin sign shrinks
      {"a\xFF" "B", "a\xFF" "b", "A\xFF" "B"},                      // malformed byte kept
      {"123", "123", "123"},
  };
  for (const Case& c : cases) {
    ScriptString s = Make(c.text);
    // The Kelvin sign has three bytes and its lower-case form one, so the mapped text needs its
    // own size. The way back isn't symmetrical: in upper case the sign stays as it is.
    EXPECT_EQ(Text(s.GetLowerCase()), c.lower) << c.text;
    EXPECT_EQ(Text(s.ToUpper()), c.upper) << c.text;
  }
  ScriptString upper = Make("ABC");
  EXPECT_EQ(upper.ToUpper(), upper) << "the same node when nothing changes";
}

TEST_F(ScriptStringTest, HandlesCompareByNode) {
  ScriptString a = Make("id");
  ScriptString b = ScriptString::Adopt(manager->CreateNode("idx", 2));
  ScriptString c = Make("Id");
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a != c);
  ScriptString moved = static_cast<ScriptString&&>(b);
  EXPECT_FALSE(b.IsValid());
  EXPECT_EQ(moved, a);
  // The references are those of a and moved. The move took over the one from b and left b without
  // a node, so the count didn't change.
  EXPECT_EQ(a.GetNode()->RefCount, 2u);
}
