/*
 * Exercises the kernel's shared UTF-8 strings and its narrow and wide text buffers. Sharing is
 * observed by comparing text pointers, and placement by asking which heap a text's address belongs
 * to, with ChildHeap supplying a heap other than the global one. Non-ASCII text is spelled as
 * UTF-8 bytes, because GetSize counts bytes while GetLength and the indexes of GetCharAt and
 * Substring count characters. Several cases pass a string or buffer a pointer into its own text,
 * which must stay readable while that text is replaced.
 */
#include "kernel/String.h"
#include "kernel/StringBuffer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <thread>
#include <vector>

using namespace Ambrel;

namespace {

// Owns a child of the global heap for one test. Declare it before the strings bound to it: locals
// die in reverse order, so their texts are freed before the heap is released.
struct ChildHeap {
  Heap* heap;
  explicit ChildHeap(const char* name) {
    HeapDesc desc;
    desc.Reserve = 0;
    heap = Memory::GetGlobalHeap()->CreateHeap(name, desc);
  }
  ~ChildHeap() { heap->Release(); }
};

}  // namespace

TEST(String, CopiesShareTextUntilOneChanges) {
  String a("shared text");
  String b(a);
  // Compares pointers, not characters: the copy must use the same text until Append gives b its
  // own.
  EXPECT_EQ(a.ToCStr(), b.ToCStr());
  b.Append(" more");
  EXPECT_STREQ(a.ToCStr(), "shared text");
  EXPECT_STREQ(b.ToCStr(), "shared text more");
  String c;
  c = a;
  c.Clear();
  EXPECT_STREQ(a.ToCStr(), "shared text");
  EXPECT_TRUE(c.IsEmpty());
}

TEST(String, TextsLiveInTheHeapTheStringIsBoundTo) {
  ChildHeap movie("Movie");
  String bound;
  String::InitEmptyInHeap(&bound, movie.heap);
  EXPECT_EQ(bound.GetHeap(), movie.heap);
  bound.AssignCString("label");
  EXPECT_EQ(Heap::HeapOf(bound.ToCStr()), movie.heap);
  bound.Clear();
  bound.Append("again");
  EXPECT_EQ(Heap::HeapOf(bound.ToCStr()), movie.heap) << "Clear keeps the binding";

  // Assignment shares within one heap and copies across heaps.
  String global("global");
  bound.AssignString(global);
  // A shared pointer here would leave a string bound to movie with its text in the global heap.
  EXPECT_NE(bound.ToCStr(), global.ToCStr());
  EXPECT_EQ(Heap::HeapOf(bound.ToCStr()), movie.heap);
  String sameHeap;
  String::InitEmptyInHeap(&sameHeap, movie.heap);
  sameHeap.AssignString(bound);
  EXPECT_EQ(sameHeap.ToCStr(), bound.ToCStr());

  alignas(String) char raw[sizeof(String)];
  String* copy = reinterpret_cast<String*>(raw);
  String::ConstructInHeap(copy, global, movie.heap);
  EXPECT_EQ(Heap::HeapOf(copy->ToCStr()), movie.heap);
  EXPECT_STREQ(copy->ToCStr(), "global");
  // The string was built in a plain char array, so its destructor must be called by hand, and
  // before movie releases the heap that holds the text.
  copy->~String();
}

TEST(String, LocalStringsUseTheHeapOfTheirOwnAddress) {
  ChildHeap movie("Movie");
  // The String object itself is placed in the movie heap, since the local constructor finds the
  // heap from the object's address. Memory from Alloc is undone in two steps: destructor first,
  // then Free.
  String* s = static_cast<String*>(movie.heap->Alloc(sizeof(String)));
  String::ConstructLocalFromCString(s, "name");
  EXPECT_EQ(Heap::HeapOf(s->ToCStr()), movie.heap);
  s->~String();
  Memory::Free(s);
  String onStack;
  String::InitEmptyLocal(&onStack);  // outside any heap: the global heap
  EXPECT_EQ(onStack.GetHeap(), Memory::GetGlobalHeap());
}

TEST(String, AppendAcceptsItsOwnText) {
  String s("abc");
  String shared(s);
  // The source is "bc" inside the string's own text, which shared also refers to. The append must
  // build "abcbc" without changing what shared sees.
  s.Append(s.ToCStr() + 1, 2);
  EXPECT_STREQ(s.ToCStr(), "abcbc");
  s.Append(s.ToCStr());
  EXPECT_STREQ(s.ToCStr(), "abcbcabcbc");
  // Offset 5 of "abcbcabcbc" starts the second "abcbc", so three bytes give "abc".
  s.Assign(s.ToCStr() + 5, 3);
  EXPECT_STREQ(s.ToCStr(), "abc");
  EXPECT_STREQ(shared.ToCStr(), "abc");
}

TEST(String, AppendForms) {
  String s;
  s.Append(nullptr);
  s.Append("xyz", 0);
  EXPECT_TRUE(s.IsEmpty());
  s.Append("hello world", 5);
  s.AppendChar(0xE9);
  s.AppendChar(0x1F600);
  // AppendWide gets no length here, so the zero ends the text.
  const Char32 wide[] = {' ', 0x20AC, 0};
  s.AppendWide(wide);
  s.AppendWide(nullptr);
  EXPECT_STREQ(s.ToCStr(), "hello\xC3\xA9\xF0\x9F\x98\x80 \xE2\x82\xAC");
  // Characters: 5 for "hello", then U+00E9, U+1F600, the space and U+20AC make 9. Bytes: 5 + 2 + 4
  // + 1 + 3 = 15.
  EXPECT_EQ(s.GetLength(), 9u);
  EXPECT_EQ(s.GetSize(), 15u);
}

TEST(String, CharactersAndSubstrings) {
  // The literal is split before 'b' because a hex escape takes as many hex digits as follow, and
  // 'b' is one.
  String s("a\xC3\xA9" "b\xE2\x82\xAC");  // a é b €
  EXPECT_EQ(s.GetLength(), 4u);
  EXPECT_EQ(s.GetCharAt(1), 0xE9u);
  EXPECT_EQ(s.GetCharAt(3), 0x20ACu);
  // The index just past the last character reads as 0.
  EXPECT_EQ(s.GetCharAt(4), 0u);
  struct Case {
    // Character indexes with end exclusive. An end past the text is cut to its length, as {2, 99}
    // shows, and a start at or after the end gives an empty string instead of swapping the two.
    UPInt start, end;
    const char* want;
  } cases[] = {
      {0, 4, "a\xC3\xA9" "b\xE2\x82\xAC"}, {1, 3, "\xC3\xA9" "b"}, {2, 2, ""},
      {3, 1, ""}, {2, 99, "b\xE2\x82\xAC"}, {10, 20, ""},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(s.Substring(c.start, c.end).ToCStr(), c.want) << c.start << "," << c.end;
  }
}

TEST(String, CaseMappingUsesUnicodeTables) {
  EXPECT_STREQ(String("MovieClip \xC3\x89T\xC3\x89").ToLower().ToCStr(), "movieclip \xC3\xA9t\xC3\xA9");
  // The sharp s keeps its bytes, as it has no single-character uppercase in Unicode's simple
  // mapping, while sigma changes.
  EXPECT_STREQ(String("stra\xC3\x9F" "e \xCF\x83").ToUpper().ToCStr(), "STRA\xC3\x9F" "E \xCE\xA3");
  ChildHeap movie("Movie");
  String bound;
  String::InitEmptyInHeap(&bound, movie.heap);
  bound = "ABC";
  String lower = bound.ToLower();
  EXPECT_EQ(Heap::HeapOf(lower.ToCStr()), movie.heap);
}

// The expected values follow from hash * 33 ^ byte, taken from the last byte to the first. For
// "a": 5381 * 33 = 0x2b5a5, and xor 0x61 gives 0x2b5c4. For "abc", 'c' goes in first. An empty
// text returns the seed, 5381 = 0x1505.
TEST(String, HashesMatchTheDjb2Rule) {
  struct Case {
    const char* text;
    UInt32 hash, hashNoCase;
  } cases[] = {
      {"", 0x1505, 0x1505},
      {"a", 0x2b5c4, 0x2b5c4},
      {"abc", 0xb874b05, 0xb874b05},
      {"Hello", 0xacfa387, 0xacfa3a7},
      {"hello", 0xacfa3a7, 0xacfa3a7},
      {"MovieClip", 0x61760c8b, 0x91ca8cb},
      // The bytes beside 'A' to 'Z' and 'a' to 'z' keep their values, as
      // bytes past 0x7F do.
      {"@AZ[`az{", 0x475a7045, 0x4759ec45},
      {"\xC3\x89\xFF", 0xb8562b0, 0xb8562b0},
  };
  for (const Case& c : cases) {
    UPInt n = std::strlen(c.text);
    EXPECT_EQ(String::HashText(c.text, n, 5381), c.hash) << c.text;
    EXPECT_EQ(String::HashTextNoCase(c.text, n, 5381), c.hashNoCase) << c.text;
  }
}

TEST(String, CompareNoCase) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"Frame1", "frame1", 0}, {"abc", "ABD", -1}, {"abd", "ABC", 1}, {"ab", "abc", -1},
      {"", "", 0}, {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", 0}, {"a", "", 1},
  };
  for (const Case& c : cases) {
    int r = String::CompareNoCase(c.a, c.b);
    // Reduces the result to -1, 0 or 1, so the test depends on its sign and not on its size.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
  }
  // The first six bytes differ only in case; the seventh compares 'o' with 't'. A limit beyond
  // both texts, as in the last check, stops at their ends.
  EXPECT_EQ(String::CompareNoCaseN("LABEL_one", "label_two", 6), 0);
  EXPECT_NE(String::CompareNoCaseN("LABEL_one", "label_two", 7), 0);
  EXPECT_EQ(String::CompareNoCaseN("ab", "AB", 10), 0);
}

TEST(String, ParseDoubleIgnoresTheLocale) {
  const char* end = nullptr;
  EXPECT_DOUBLE_EQ(String::ParseDouble("12.5px", &end), 12.5);
  EXPECT_STREQ(end, "px");
  EXPECT_EQ(String::ParseDouble("none", &end), 0.0);
  // When no number can be read, the result is 0 and end stays at the start of the text, which
  // tells failure from a real zero.
  EXPECT_STREQ(end, "none");
  EXPECT_DOUBLE_EQ(String::ParseDouble("-1.5e3", nullptr), -1500.0);
  // Under a locale with a decimal comma the point still separates.
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"};
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string it returned.
  std::string saved = old ? old : "C";
  for (const char* name : names) {
    // setlocale returns null and changes nothing when a locale is not installed, so the first name
    // that works is used.
    if (std::setlocale(LC_NUMERIC, name)) {
      EXPECT_DOUBLE_EQ(String::ParseDouble("0.25", &end), 0.25) << name;
      // The locale belongs to the whole process and must be restored before the early return, or
      // later tests would run under it.
      std::setlocale(LC_NUMERIC, saved.c_str());
      return;
    }
  }
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(String, ConcatenationsAndBuffers) {
  EXPECT_STREQ(String::Concat3("MovieData \"", "a.swf", "\"").ToCStr(), "MovieData \"a.swf\"");
  EXPECT_STREQ(String::Concat(String("a"), String("b")).ToCStr(), "ab");
  EXPECT_STREQ(String::ConcatCString(String("x"), "yz").ToCStr(), "xyz");
  EXPECT_STREQ(String::FromBytes("abcdef", 3).ToCStr(), "abc");
  StringBuffer buf;
  buf.Append("built");
  EXPECT_STREQ(String::FromBuffer(buf).ToCStr(), "built");
  EXPECT_TRUE(String("a") < String("b"));
  EXPECT_TRUE(String("ab") < String("abc"));
  EXPECT_TRUE(String("same") == "same");
  EXPECT_TRUE(String() == nullptr);
}

TEST(String, ProducerFillsTheText) {
  // Writes exactly size bytes and no terminator, so the string has to end the text itself.
  struct Counter : ByteProducer {
    void ProduceBytes(char* dest, UPInt size) override {
      for (UPInt i = 0; i < size; ++i) dest[i] = char('a' + i);
    }
  } producer;
  String s("old");
  EXPECT_TRUE(s.AssignFromProducer(&producer, 4));
  EXPECT_STREQ(s.ToCStr(), "abcd");
  EXPECT_TRUE(s.AssignFromProducer(&producer, 0));
  EXPECT_TRUE(s.IsEmpty());
}

TEST(String, CopiesAcrossThreadsReleaseTheTextOnce) {
  String text("text shared by many threads");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Each round takes two more references to the same text and drops them, so eight threads
    // change one count together. The outer string keeps the text alive until the joins.
    threads.emplace_back([&text] {
      for (int i = 0; i < 2000; ++i) {
        String copy(text);
        String other;
        other = copy;
        ASSERT_EQ(other.GetSize(), text.GetSize());
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_STREQ(text.ToCStr(), "text shared by many threads");
}

TEST(String, PathsAndSlices) {
  EXPECT_STREQ(GetShortFilename("dir/sub\\movie.swf"), "movie.swf");
  EXPECT_STREQ(GetShortFilename("movie.swf"), "movie.swf");
  EXPECT_STREQ(GetShortFilename("dir/"), "");
  // The ':' is at index 13 and the '.' at index 5. The optional last argument is the index where
  // the backward search begins, itself included: from 4 the '.' is out of reach, and from 0 the
  // first byte is still tested.
  StringSlice slice = {"flash.display:Sprite", 20};
  EXPECT_EQ(StringSlice::FindLastChar(slice, ':'), 13);
  EXPECT_EQ(StringSlice::FindLastChar(slice, '.'), 5);
  EXPECT_EQ(StringSlice::FindLastChar(slice, '.', 4), -1);
  EXPECT_EQ(StringSlice::FindLastChar(slice, 'f', 0), 0);
  EXPECT_EQ(StringSlice::FindLastChar(slice, '#'), -1);
  StringSlice empty = {"", 0};
  EXPECT_EQ(StringSlice::FindLastChar(empty, 'a'), -1);
}

TEST(StringBuffer, GrowsAndReadsAsText) {
  StringBuffer buf;
  EXPECT_STREQ(buf.ToCStr(), "");
  for (int i = 0; i < 300; ++i) buf.Append("ab");
  EXPECT_EQ(buf.GetSize(), 600u);
  // The buffer holds 600 bytes and the source is its own start, so growth must not lose those
  // bytes before they are copied.
  buf.Append(buf.ToCStr(), 10);  // from its own text
  EXPECT_EQ(buf.GetSize(), 610u);
  EXPECT_EQ(std::string(buf.ToCStr(), buf.GetSize()).substr(600), "ababababab");
  buf.Assign("x");
  buf.AppendChar(0x20AC);
  const Char32 wide[] = {'y', 0xE9};
  // This array has no closing zero; the length of 2 bounds the read.
  buf.AppendWide(wide, 2);
  EXPECT_STREQ(buf.ToCStr(), "x\xE2\x82\xACy\xC3\xA9");
  EXPECT_EQ(buf.GetLength(), 4u);
  buf.Append(nullptr);
  buf.Append("", 0);
  EXPECT_EQ(buf.GetLength(), 4u);
  // Resize counts bytes: two keeps 'x' and only the first byte of the three-byte euro sign, so
  // just the size is checked.
  buf.Resize(2);
  EXPECT_EQ(buf.GetSize(), 2u);
  buf.Clear();
  EXPECT_STREQ(buf.ToCStr(), "");
}

TEST(WideStringBuffer, AssignsAndResizes) {
  WideStringBuffer w;
  EXPECT_EQ(w.GetLength(), 0u);
  EXPECT_EQ(w.ToWStr()[0], 0u);
  w.AssignUtf8("a\xC3\xA9\xF0\x9F\x98\x80");
  // One element holds one code point, so U+1F600 takes a single place and not a surrogate pair.
  ASSERT_EQ(w.GetLength(), 3u);
  EXPECT_EQ(w.ToWStr()[1], 0xE9u);
  EXPECT_EQ(w.ToWStr()[2], 0x1F600u);
  const Char32 text[] = {'x', 'y', 'z', 0};
  w.AssignWide(text, 2);
  EXPECT_EQ(w.GetLength(), 2u);
  EXPECT_EQ(w.ToWStr()[2], 0u);
  // A length of -1 reads up to the zero. The buffer holds "xy", so the source is "y".
  w.AssignWide(w.ToWStr() + 1, -1);  // from its own text
  EXPECT_EQ(w.GetLength(), 1u);
  EXPECT_EQ(w.ToWStr()[0], Char32('y'));
  w.Resize(4);
  EXPECT_EQ(w.GetLength(), 4u);
  EXPECT_EQ(w.ToWStr()[3], 0u);
  EXPECT_EQ(WideString::Length(text), 3u);
  EXPECT_EQ(WideString::Length(nullptr), 0u);
}
