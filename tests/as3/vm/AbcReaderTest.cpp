// The ABC reader: hand-built blocks for each table and each rejection,
// and the Haxe test movies' blocks against the independent reader.
#include "as3/vm/abc/AbcFile.h"
#include "as3/vm/abc/AbcParser.h"
#include "as3/vm/abc/MovieAbcFile.h"
#include "movie/load/LoaderStates.h"
#include "movie/load/MovieLoader.h"
#include "tests/as3/vm/AbcWriter.h"
#include "tests/movie/load/SwfWriter.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

using namespace Ambrel;
using namespace Ambrel::AS3;

namespace {

// Reads a block from a buffer of exactly its size, so that the sanitizer
// sees any read past its end.
class BlockRead {
 public:
  // Parses in the constructor, so a test reads the outcome from Ok() and Log(). The default size
  // SIZE_MAX stands for the whole vector; a smaller size gives a block cut short.
  explicit BlockRead(const std::vector<uint8_t>& bytes, size_t size = SIZE_MAX)
      : mSize(size == SIZE_MAX ? bytes.size() : size), mBlock(new uint8_t[mSize ? mSize : 1]) {
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (mSize) std::memcpy(mBlock.get(), bytes.data(), mSize);
    mFile = new AbcFile;
    AbcParser parser(mBlock.get(), UInt32(mSize), &mLog);
    mOk = parser.ReadFile(mFile);
  }
  // Drops the reference taken by new. The body runs before the members are destroyed, so the file
  // goes while the block its strings point into still exists.
  ~BlockRead() { mFile->Release(); }

  bool Ok() const { return mOk; }
  const AbcFile& File() const { return *mFile; }
  const RecordingLog& Log() const { return mLog; }
  const uint8_t* Block() const { return mBlock.get(); }

 private:
  // Must stay declared before mBlock: members are initialized in this order, and the allocation
  // uses mSize.
  size_t mSize;
  std::unique_ptr<uint8_t[]> mBlock;
  AbcFile* mFile;
  RecordingLog mLog;
  bool mOk;
};

std::vector<UInt32> Items(const ArrayLH<UInt32>& a) { return std::vector<UInt32>(a.begin(), a.end()); }

// Builds the string from pointer and length, because a view into the block has no terminator to
// rely on.
std::string Text(AbcStringView v) { return std::string(v.pText, v.Length); }

// AbcReader - primitives

TEST(AbcReader, DecodesVariableLengthIntegers) {
  // Seven bits per byte, lowest first, and a set top bit asks for another byte: 0x80 0x01 is 0 +
  // (1 << 7) = 128. With 0x7F as the fifth byte, 0x7F & 0x0F = 0x0F goes to bits 28 to 31, which
  // gives 0xF0000000.
  struct Case {
    std::vector<uint8_t> bytes;
    UInt32 value;
    // How many bytes the decoder must consume; in the last case this is 5 of the 6 given, so the
    // final 0x01 stays unread.
    UInt32 used;
  } cases[] = {
      {{0x00}, 0, 1},
      {{0x7F}, 127, 1},
      {{0x80, 0x01}, 128, 2},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFFu, 5},
      // Of the fifth byte only the low 4 bits count.
      {{0x80, 0x80, 0x80, 0x80, 0x7F}, 0xF0000000u, 5},
      {{0x80, 0x80, 0x80, 0x80, 0x70}, 0, 5},
      // A fifth byte with its top bit set still ends the value.
      {{0x81, 0x80, 0x80, 0x80, 0xFF, 0x01}, 0xF0000001u, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const UInt8* p = c.bytes.data();
    EXPECT_EQ(AbcReadU30(&p), c.value);
    EXPECT_EQ(UInt32(p - c.bytes.data()), c.used);
    // The offset variant must agree with the pointer variant in both value and length.
    UInt32 offset = 0;
    EXPECT_EQ(AbcReadU30At(c.bytes.data(), &offset), c.value);
    EXPECT_EQ(offset, c.used);
    // A buffer of exactly the encoded length lets the sanitizer catch a checked read that goes one
    // byte too far.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.used]);
    std::memcpy(exact.get(), c.bytes.data(), c.used);
    UInt32 v = 0;
    p = exact.get();
    EXPECT_TRUE(AbcReadU30Checked(&p, exact.get() + c.used, &v));
    EXPECT_EQ(v, c.value);
    p = exact.get();
    // With the end one byte short the read must fail and leave the pointer at the start. For the
    // one-byte encodings this is the empty range.
    EXPECT_FALSE(AbcReadU30Checked(&p, exact.get() + c.used - 1, &v));
    EXPECT_EQ(p, exact.get());
  }
}

TEST(AbcReader, DecodesSigned24) {
  // The three bytes are little-endian and bit 23 is the sign: 00 00 80 is 0x800000, which extends
  // to -8388608, and FF FF 7F is the largest value, 8388607.
  struct Case {
    uint8_t bytes[3];
    SInt32 value;
  } cases[] = {{{0x01, 0x02, 0x03}, 0x030201}, {{0xFF, 0xFF, 0xFF}, -1}, {{0x00, 0x00, 0x80}, -8388608},
               {{0xFF, 0xFF, 0x7F}, 8388607}};
  for (const Case& c : cases) {
    UInt32 offset = 0;
    EXPECT_EQ(AbcReadS24(c.bytes, &offset), c.value);
    EXPECT_EQ(offset, 3u);
  }
}

// end is where the failing instruction ends: a range covers it when it
// ends after the range begins and no later than the range's end.
TEST(AbcReader, FindsExceptionHandlersFromPosition) {
  AbcExceptionInfo entries[3];
  entries[0].Init(10, 20, 30, 0, 0);
  entries[1].Init(0, 50, 60, 0, 0);
  // An empty range can cover no instruction: an end of 20 is not after the begin of 20. So the
  // search for 20 from index 2 finds nothing.
  entries[2].Init(20, 20, 70, 0, 0);
  struct Case {
    UInt32 offset;
    UPInt start;
    bool found;
    // The position goes in as the index to start from and comes out as the index of the match, or
    // 3, the entry count, when there is none. End 20 from 0 stops at entry 0, since 10 < 20 <= 20;
    // end 10 is not after 10, so it goes on to entry 1.
    UPInt position;
  } cases[] = {{11, 0, true, 0},  {20, 0, true, 0},  {10, 0, true, 1},  {20, 1, true, 1},
               {20, 2, false, 3}, {51, 0, false, 3}, {0, 0, false, 3},  {0, 3, false, 3}};
  for (const Case& c : cases) {
    UPInt position = c.start;
    EXPECT_EQ(FindExceptionHandler(entries, 3, c.offset, &position), c.found) << c.offset << " from " << c.start;
    EXPECT_EQ(position, c.position);
  }
}

// AbcReader - constant pool

TEST(AbcReader, ReadsEveryConstantPoolTable) {
  AbcWriter w;
  w.Version();
  // Pool counts include the implicit entry 0, so 3 announces two values. 0xFFFFFFFB is the two's
  // complement form of -5.
  w.U30(3).U30(0xFFFFFFFBu).U30(0x7FFFFFFF);  // ints: -5, max
  w.U30(2).U30(4000000000u);                  // uints
  w.U30(3).Double(1.5).Double(-0.25);         // doubles
  w.U30(4).Str("a.b").Str("Sprite").Str("");  // strings
  const uint8_t nsKinds[] = {0x08, 0x16, 0x18, 0x1A, 0x05, 0x19, 0x17};
  w.U30(8);
  // Seven namespaces, one for each kind byte, share URI string 1, so that the kinds alone tell
  // them apart below.
  for (uint8_t k : nsKinds) w.U8(k).U30(1);
  w.U30(2).U30(2).U30(1).U30(7);  // one set {1, 7}
  w.U30(14);
  w.U8(0x07).U30(1).U30(2);  // 1 QName
  w.U8(0x0D).U30(2).U30(2);  // 2 QNameA
  w.U8(0x0F).U30(2);         // 3 RTQName
  w.U8(0x10).U30(1);         // 4 RTQNameA
  w.U8(0x11);                // 5 RTQNameL
  w.U8(0x12);                // 6 RTQNameLA
  w.U8(0x09).U30(2).U30(1);  // 7 Multiname
  w.U8(0x0E).U30(1).U30(1);  // 8 MultinameA
  w.U8(0x1B).U30(1);         // 9 MultinameL
  w.U8(0x1C).U30(1);         // 10 MultinameLA
  w.U8(0x1D).U30(7).U30(1).U30(1);  // 11 TypeName: base 7, parameter 1
  // Base 13 stands after this entry in the table, so a type name must be able to refer forward.
  w.U8(0x1D).U30(13).U30(1).U30(11);  // 12 TypeName naming a later base
  w.U8(0x07).U30(2).U30(1);           // 13 QName
  w.EmptyTail();

  BlockRead r(w.Data());
  ASSERT_TRUE(r.Ok()) << (r.Log().Texts.empty() ? "" : r.Log().Texts[0]);
  EXPECT_TRUE(r.Log().Texts.empty());
  const AbcConstPool& pool = r.File().ConstPool;
  EXPECT_EQ(r.File().MajorVersion, 46);
  EXPECT_EQ(r.File().MinorVersion, 16);

  EXPECT_EQ(std::vector<SInt32>(pool.Ints.begin(), pool.Ints.end()), (std::vector<SInt32>{0, -5, 0x7FFFFFFF}));
  EXPECT_EQ(Items(pool.UInts), (std::vector<UInt32>{0, 4000000000u}));
  // Two doubles were written; the count keeps the implicit entry 0 as well.
  EXPECT_EQ(pool.DoubleCount, 3u);
  EXPECT_EQ(pool.GetDouble(1), 1.5);
  EXPECT_EQ(pool.GetDouble(2), -0.25);
  // Index 3 is one past the last entry, 2, and answers 0.0.
  EXPECT_EQ(pool.GetDouble(3), 0.0);

  ASSERT_EQ(pool.Strings.GetSize(), 4u);
  EXPECT_EQ(Text(pool.GetString(0)), "");
  EXPECT_EQ(Text(pool.GetString(1)), "a.b");
  EXPECT_EQ(Text(pool.GetString(2)), "Sprite");
  EXPECT_EQ(Text(pool.GetString(3)), "");
  // Strings stay in the block.
  EXPECT_GT(reinterpret_cast<const uint8_t*>(pool.GetString(2).pText), r.Block());

  ASSERT_EQ(pool.Namespaces.GetSize(), 8u);
  // The expected kinds, starting with the implicit entry 0. Bytes 0x08 and 0x16 both become 0;
  // 0x18, 0x1A, 0x05, 0x19 and 0x17 become 1 to 5, in the order written above.
  const UInt32 kinds[] = {0, 0, 0, 1, 2, 3, 4, 5};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(pool.Namespaces[i].Kind, kinds[i]) << i;
    EXPECT_EQ(std::string(pool.Namespaces[i].pUri, pool.Namespaces[i].UriLength), i ? "a.b" : "");
  }

  ASSERT_EQ(pool.NamespaceSets.GetSize(), 2u);
  EXPECT_EQ(pool.NamespaceSets[0], nullptr);
  // A set is kept in its encoded form: the pointer leads to the member count, here 2, then the
  // members 1 and 7. A copy of the pointer is moved along, since reading advances it.
  const UInt8* set = pool.NamespaceSets[1];
  EXPECT_EQ(AbcReadU30(&set), 2u);
  EXPECT_EQ(AbcReadU30(&set), 1u);
  EXPECT_EQ(AbcReadU30(&set), 7u);

  const UInt32 kNo = kAbcNoIndex;
  // The values are namespace or set, type parameter, name and kind. In the kinds, 1 marks a
  // namespace given at run time, 2 a namespace set, 4 a name given at run time and 8 an attribute:
  // MultinameLA is 2 + 4 + 8 = 14. Type names take the other fields from their base: entry 12 has
  // base 13, so it gets namespace 2, name 1 and kind 0, with parameter 11.
  const AbcMultinameInfo expected[] = {
      {0, kNo, 0, 0},  {1, kNo, 2, 0},  {2, kNo, 2, 8},   {kNo, kNo, 2, 1}, {kNo, kNo, 1, 9}, {kNo, kNo, 0, 5},
      {kNo, kNo, 0, 13}, {1, kNo, 2, 2}, {1, kNo, 1, 10}, {1, kNo, 0, 6},  {1, kNo, 0, 14},  {1, 1, 2, 2},
      {2, 11, 1, 0},   {2, kNo, 1, 0},
  };
  ASSERT_EQ(pool.Multinames.GetSize(), 14u);
  for (int i = 0; i < 14; ++i) {
    const AbcMultinameInfo& m = pool.Multinames[i];
    EXPECT_EQ(m.Namespace, expected[i].Namespace) << i;
    EXPECT_EQ(m.TypeParameter, expected[i].TypeParameter) << i;
    EXPECT_EQ(m.Name, expected[i].Name) << i;
    EXPECT_EQ(m.Kind, expected[i].Kind) << i;
  }
}

TEST(AbcReader, PoolCountsZeroAndOneHoldOnlyEntryZero) {
  // A count of 0 and a count of 1 both mean that no entry follows; either way the tables must hold
  // the implicit entry 0.
  for (uint8_t count : {0, 1}) {
    AbcWriter w;
    w.Version().Bytes({count, count, count, count, count, count, count}).EmptyTail();
    BlockRead r(w.Data());
    ASSERT_TRUE(r.Ok());
    const AbcConstPool& pool = r.File().ConstPool;
    // The double count is kept as written, unlike the sizes of the other tables, which are 1 for
    // both inputs.
    EXPECT_EQ(pool.DoubleCount, count);
    // -0.0 compares equal to 0.0, so the sign needs a check of its own.
    EXPECT_FALSE(std::signbit(pool.GetDouble(0)));
    EXPECT_EQ(pool.GetDouble(0), 0.0);
    ASSERT_EQ(pool.Ints.GetSize(), 1u);
    EXPECT_EQ(pool.Ints[0], 0);
    ASSERT_EQ(pool.UInts.GetSize(), 1u);
    EXPECT_EQ(pool.UInts[0], 0u);
    ASSERT_EQ(pool.Strings.GetSize(), 1u);
    EXPECT_EQ(pool.GetString(0).Length, 0u);
    ASSERT_EQ(pool.Namespaces.GetSize(), 1u);
    EXPECT_EQ(pool.Namespaces[0].Kind, UInt32(kAbcNs_Public));
    EXPECT_EQ(pool.Namespaces[0].UriLength, 0u);
    ASSERT_EQ(pool.NamespaceSets.GetSize(), 1u);
    ASSERT_EQ(pool.Multinames.GetSize(), 1u);
    EXPECT_EQ(pool.Multinames[0].Namespace, 0u);
    EXPECT_EQ(pool.Multinames[0].TypeParameter, kAbcNoIndex);
    EXPECT_EQ(pool.Multinames[0].Kind, UInt32(kAbcMn_QName));
  }
}

// AbcReader - methods, metadata, classes, scripts, bodies

// Strings "x" "y" "C"; a package namespace; multinames x and C; int 42.
void WriteSmallPool(AbcWriter& w) {
  w.Version().U30(2).U30(42).U30(0).U30(0);
  w.U30(4).Str("x").Str("y").Str("C");
  w.U30(2).U8(0x16).U30(0);
  w.U30(0);
  // Multiname 1 is "x" and 2 is "C", both in namespace 1. The next test uses these indices
  // wherever a name or type is called for.
  w.U30(3).U8(0x07).U30(1).U30(1).U8(0x07).U30(1).U30(3);
}

TEST(AbcReader, ReadsMethodsTraitsClassesScriptsAndBodies) {
  AbcWriter w;
  WriteSmallPool(w);
  w.U30(3);
  // In order: two parameters, return type 1, parameter types 1 and 2, name 1, flags, one optional
  // value (index 1, kind 3), parameter names 1 and 2. The flag 0x08 announces the optional values
  // and 0x80 the names; m1 and m2 have flags 0 and end there.
  w.U30(2).U30(1).U30(1).U30(2).U30(1).U8(0x88).U30(1).U30(1).U8(0x03).U30(1).U30(2);  // m0
  w.U30(0).U30(0).U30(0).U8(0);                                                          // m1
  w.U30(0).U30(0).U30(0).U8(0);                                                          // m2
  // The keys come before the values: 0, 1, then 2, 3. They must be paired up as 0 with 2 and 1
  // with 3.
  w.U30(1).U30(1).U30(2).U30(0).U30(1).U30(2).U30(3);  // metadata "x": {0: "y", 1: "C"}
  w.U30(1);                                            // one class
  // The protected namespace is present because flag 0x08 is set; without that flag the interface
  // count would follow directly.
  w.U30(2).U30(0).U8(0x08).U30(1).U30(1).U30(1).U30(1);  // C, protected ns 1, interface 1, iinit 1
  w.U30(2);
  w.U30(1).U8(0x00).U30(1).U30(0).U30(0);                      // t0 slot, no value, no kind byte
  // The low four bits of 0x46 are 6, a constant. The bit 0x40 announces the metadata list at the
  // end of the trait.
  w.U30(1).U8(0x46).U30(2).U30(1).U30(1).U8(0x03).U30(1).U30(0);  // t1 const = int 1, metadata [0]
  w.U30(2).U30(1).U30(2).U8(0x01).U30(3).U30(0);  // cinit 2; t2 method disp 3 -> m0
  w.U30(1).U30(2).U30(1).U30(2).U8(0x04).U30(1).U30(0);  // script init 2; t3 class 0
  w.U30(2);
  // The bodies are written in another order than their methods, so a body must be tied to its
  // method by the method index it carries and not by its place.
  w.U30(2).U30(1).U30(2).U30(3).U30(4).U30(2).Bytes({0xD0, 0x47});  // body 0 for m2
  w.U30(1).U30(0).U30(2).U30(1).U30(1).U30(0).U30(0);
  w.U30(0).U30(5).U30(6).U30(7).U30(8).U30(1).U8(0x47).U30(0);  // body 1 for m0
  w.U30(1).U30(1).U8(0x00).U30(0).U30(0).U30(0);
  // Bytes after the last body are no error; the block must still be accepted.
  w.Bytes({0xFF, 0xFF, 0x07});  // ignored

  BlockRead r(w.Data());
  ASSERT_TRUE(r.Ok()) << (r.Log().Texts.empty() ? "" : r.Log().Texts[0]);
  const AbcFile& f = r.File();

  ASSERT_EQ(f.Methods.GetSize(), 3u);
  const AbcMethodInfo& m0 = *f.Methods[0];
  EXPECT_EQ(m0.Flags, 0x88);
  EXPECT_EQ(m0.ReturnType, 1u);
  EXPECT_EQ(Items(m0.ParamTypes), (std::vector<UInt32>{1, 2}));
  ASSERT_EQ(m0.OptionalValues.GetSize(), 1u);
  EXPECT_EQ(m0.OptionalValues[0].ValueIndex, 1u);
  EXPECT_EQ(m0.OptionalValues[0].ValueKind, 3u);
  EXPECT_EQ(Items(m0.ParamNames), (std::vector<UInt32>{1, 2}));
  EXPECT_EQ(m0.BodyIndex, 1);
  // No body names method 1, and -1 records that.
  EXPECT_EQ(f.Methods[1]->BodyIndex, -1);
  EXPECT_EQ(f.Methods[2]->BodyIndex, 0);
  EXPECT_TRUE(f.Methods[1]->ParamNames.IsEmpty());

  ASSERT_EQ(f.Metadata.GetSize(), 1u);
  EXPECT_EQ(Text(f.Metadata[0]->Name), "x");
  ASSERT_EQ(f.Metadata[0]->Items.GetSize(), 2u);
  EXPECT_EQ(f.Metadata[0]->Items[0].Key, 0u);
  EXPECT_EQ(f.Metadata[0]->Items[0].Value, 2u);
  EXPECT_EQ(f.Metadata[0]->Items[1].Key, 1u);
  EXPECT_EQ(f.Metadata[0]->Items[1].Value, 3u);

  ASSERT_EQ(f.Classes.GetSize(), 1u);
  const AbcClassInfo& c = *f.Classes[0];
  EXPECT_EQ(c.Name, 2u);
  EXPECT_EQ(c.SuperName, 0u);
  EXPECT_EQ(c.ProtectedNamespace, 1);
  EXPECT_EQ(Items(c.Interfaces), (std::vector<UInt32>{1}));
  EXPECT_EQ(c.InstanceInit, 1);
  EXPECT_EQ(c.ClassInit, 2);
  // Traits live in one table for the whole file, numbered as they are read, and their owners hold
  // indices: 0 and 1 for the instance, 2 for the class, 3 for the script, 4 for body 1.
  EXPECT_EQ(Items(c.InstanceTraits), (std::vector<UInt32>{0, 1}));
  EXPECT_EQ(Items(c.ClassTraits), (std::vector<UInt32>{2}));
  ASSERT_EQ(f.Scripts.GetSize(), 1u);
  EXPECT_EQ(f.Scripts[0]->Init, 2);
  EXPECT_EQ(Items(f.Scripts[0]->Traits), (std::vector<UInt32>{3}));

  ASSERT_EQ(f.Traits.GetSize(), 5u);
  struct TraitCase {
    UInt8 kind;
    UInt32 name, id, index;
    // A slot without a value has index 0 in the block and -1 here; method and class traits have -1
    // too.
    SInt32 value;
    UInt32 valueKind;
    std::vector<UInt32> metadata;
  } traits[] = {{0x00, 1, 1, 0, -1, 0, {}}, {0x46, 1, 2, 1, 1, 3, {0}}, {0x01, 2, 3, 0, -1, 0, {}},
                {0x04, 2, 1, 0, -1, 0, {}}, {0x00, 1, 0, 0, -1, 0, {}}};
  for (int i = 0; i < 5; ++i) {
    const AbcTraitInfo& t = *f.Traits[i];
    // The kind keeps its attribute bits, so the constant reads back as 0x46 and not as 6.
    EXPECT_EQ(t.Kind, traits[i].kind) << i;
    EXPECT_EQ(t.Name, traits[i].name) << i;
    EXPECT_EQ(t.Id, traits[i].id) << i;
    EXPECT_EQ(t.Index, traits[i].index) << i;
    EXPECT_EQ(t.ValueIndex, traits[i].value) << i;
    EXPECT_EQ(t.ValueKind, traits[i].valueKind) << i;
    EXPECT_EQ(Items(t.Metadata), traits[i].metadata) << i;
  }

  ASSERT_EQ(f.MethodBodies.GetSize(), 2u);
  const AbcMethodBodyInfo& b0 = *f.MethodBodies[0];
  EXPECT_EQ(b0.Method, 2);
  EXPECT_EQ(b0.MaxStack, 1u);
  EXPECT_EQ(b0.LocalCount, 2u);
  EXPECT_EQ(b0.InitScopeDepth, 3u);
  EXPECT_EQ(b0.MaxScopeDepth, 4u);
  ASSERT_EQ(b0.Code.GetLength(), 2u);
  EXPECT_EQ(b0.Code.GetBytes()[0], 0xD0);
  EXPECT_EQ(b0.Code.GetBytes()[1], 0x47);
  ASSERT_EQ(b0.Exceptions.GetSize(), 1u);
  const AbcExceptionInfo& e = b0.Exceptions[0];
  EXPECT_EQ(std::vector<UInt32>({e.From, e.To, e.Target, e.ExceptionType, e.VariableName}),
            std::vector<UInt32>({0, 2, 1, 1, 0}));
  EXPECT_TRUE(b0.Traits.IsEmpty());
  EXPECT_EQ(f.MethodBodies[1]->Method, 0);
  EXPECT_EQ(f.MethodBodies[1]->Code.GetLength(), 1u);
  EXPECT_EQ(Items(f.MethodBodies[1]->Traits), (std::vector<UInt32>{4}));
}

// AbcReader - rejection

struct RejectCase {
  const char* what;
  const char* reason;  // in the logged message
  // Writes the whole block into an empty writer. The reason must be found in the message, which
  // shows that the intended check refused the block and not some other one.
  std::function<void(AbcWriter&)> write;
};

void EmptyPoolTail(AbcWriter& w) { w.EmptyPool().EmptyTail(); }
// A pool with no constants but one namespace, then the given tail.
void PoolWithNamespace(AbcWriter& w) { w.Version().Bytes({0, 0, 0, 0}).U30(2).U8(0x16).U30(0); }

// One method and one script whose single trait is given; no bodies.
void ScriptWithTrait(AbcWriter& w, std::initializer_list<uint8_t> trait) {
  // The bytes before the trait are one method of four zero fields, no metadata, no classes, then
  // one script with initializer 0 and one trait. The first zero after the trait is the body count;
  // the others only keep the block from ending early.
  w.Version().EmptyPool().Bytes({1, 0, 0, 0, 0, 0, 0, 1, 0, 1}).Bytes(trait).Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0});
}

// After PoolWithNamespace, the bytes go on with the namespace set count and the multiname count.
// In "type name bases in a loop", 0, 3 means no sets and two multinames: entry 1 has base 2 and
// entry 2 has base 1. In the parameter loop, entries 2 and 3 share the plain base 1 but name each
// other as parameter.
const RejectCase kRejectCases[] = {
    {"version 46.15", "version", [](AbcWriter& w) { EmptyPoolTail(w.Version(15, 46)); }},
    {"version 47.16", "version", [](AbcWriter& w) { EmptyPoolTail(w.Version(16, 47)); }},
    {"version only", "int count", [](AbcWriter& w) { w.Version(); }},
    {"empty block", "truncated", [](AbcWriter&) {}},
    {"namespace kind 0x00", "namespace kind", [](AbcWriter& w) { w.Version().Bytes({0, 0, 0, 0, 2, 0x00, 0, 0, 0}).EmptyTail(); }},
    {"namespace URI past the strings", "namespace URI", [](AbcWriter& w) { w.Version().Bytes({0, 0, 0, 0, 2, 0x16, 1, 0, 0}).EmptyTail(); }},
    {"namespace set holding 0", "namespace 0", [](AbcWriter& w) { PoolWithNamespace(w); w.Bytes({2, 1, 0, 0}).EmptyTail(); }},
    {"namespace set member past the table", "namespace set member", [](AbcWriter& w) { PoolWithNamespace(w); w.Bytes({2, 1, 2, 0}).EmptyTail(); }},
    {"type name with two parameters", "parameter count",
     [](AbcWriter& w) { PoolWithNamespace(w); w.Bytes({0, 3, 0x07, 1, 0, 0x1D, 1, 2, 1, 1}).EmptyTail(); }},
    {"type name naming itself", "base loops", [](AbcWriter& w) { PoolWithNamespace(w); w.Bytes({0, 2, 0x1D, 1, 1, 0}).EmptyTail(); }},
    {"type name base past the table", "type name base", [](AbcWriter& w) { PoolWithNamespace(w); w.Bytes({0, 2, 0x1D, 2, 1, 0}).EmptyTail(); }},
    {"type name bases in a loop", "base loops",
     [](AbcWriter& w) { PoolWithNamespace(w); w.Bytes({0, 3, 0x1D, 2, 1, 0, 0x1D, 1, 1, 0}).EmptyTail(); }},
    {"type name parameters in a loop", "parameter loops",
     [](AbcWriter& w) { PoolWithNamespace(w); w.Bytes({0, 4, 0x07, 1, 0, 0x1D, 1, 1, 3, 0x1D, 1, 1, 2}).EmptyTail(); }},
    {"multiname kind 0x08", "multiname kind", [](AbcWriter& w) { PoolWithNamespace(w); w.Bytes({0, 2, 0x08, 1, 0}).EmptyTail(); }},
    {"multiname name past the strings", "multiname name", [](AbcWriter& w) { PoolWithNamespace(w); w.Bytes({0, 2, 0x07, 1, 1}).EmptyTail(); }},
    {"multiname namespace past the table", "multiname namespace (", [](AbcWriter& w) { PoolWithNamespace(w); w.Bytes({0, 2, 0x07, 2, 0}).EmptyTail(); }},
    {"multiname set 0", "set 0", [](AbcWriter& w) { PoolWithNamespace(w); w.Bytes({0, 2, 0x1B, 0}).EmptyTail(); }},
    {"int count past the bytes", "int count", [](AbcWriter& w) { w.Version().U30(0x0FFFFFFF).Bytes({1, 2, 3}); }},
    {"double count past the bytes", "double count", [](AbcWriter& w) { w.Version().Bytes({0, 0, 3}).Double(1.0).Bytes({1, 2, 3, 4}); }},
    {"string past the end", "string length", [](AbcWriter& w) { w.Version().Bytes({0, 0, 0, 2, 20, 'a', 'b'}); }},
    {"method return type with bit 31", "return type",
     [](AbcWriter& w) { w.Version().EmptyPool().Bytes({1, 0, 0x80, 0x80, 0x80, 0x80, 0x08, 0, 0, 0, 0, 0, 0}); }},
    {"method return type from a 0x7F fifth byte", "return type",
     [](AbcWriter& w) { w.Version().EmptyPool().Bytes({1, 0, 0x80, 0x80, 0x80, 0x80, 0x7F, 0, 0, 0, 0, 0, 0}); }},
    {"method count past the bytes", "method count", [](AbcWriter& w) { w.Version().EmptyPool().U30(1000).Bytes({0, 0, 0, 0}); }},
    {"optional value past the ints", "optional value", [](AbcWriter& w) { w.Version().EmptyPool().Bytes({1, 0, 0, 0, 0x08, 1, 1, 0x03, 0, 0, 0, 0}); }},
    {"optional value of kind 0x02", "constant kind", [](AbcWriter& w) { w.Version().EmptyPool().Bytes({1, 0, 0, 0, 0x08, 1, 0, 0x02, 0, 0, 0, 0}); }},
    {"body method past the methods", "body method",
     [](AbcWriter& w) { w.Version().EmptyPool().Bytes({1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}); }},
    {"body method with bit 31", "body method", [](AbcWriter& w) {
       // As a signed number 0xFFFFFFFF is -1, which a signed comparison with the method count
       // would let through; it must be refused as too large.
       w.Version().EmptyPool().Bytes({1, 0, 0, 0, 0, 0, 0, 0, 1}).U30(0xFFFFFFFF).Bytes({0, 0, 0, 0, 0, 0, 0});
     }},
    {"code past the end", "code length", [](AbcWriter& w) { w.Version().EmptyPool().Bytes({1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 100, 0}).Bytes({0, 0, 0, 0, 0, 0, 0, 0}); }},
    {"optional value with bit 31", "optional value", [](AbcWriter& w) {
       // As a signed number this index would be -1, the mark that traits use for having no value,
       // so it must be refused before it is stored.
       w.Version().EmptyPool().Bytes({1, 0, 0, 0, 0x08, 1}).U30(0xFFFFFFFF).Bytes({0x00, 0, 0, 0, 0});
     }},
    {"exception end past the code", "exception to",
     [](AbcWriter& w) { w.Version().EmptyPool().Bytes({1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0x47, 1, 0, 2, 0, 0, 0, 0}); }},
    {"exception start past the code", "exception from",
     [](AbcWriter& w) { w.Version().EmptyPool().Bytes({1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0x47, 1, 2, 2, 0, 0, 0, 0}); }},
    {"exception target at the code end", "exception target",
     [](AbcWriter& w) { w.Version().EmptyPool().Bytes({1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0x47, 1, 0, 1, 1, 0, 0, 0}); }},
    {"trait kind 7", "trait kind", [](AbcWriter& w) { ScriptWithTrait(w, {0, 0x07, 0, 0}); }},
    {"slot value kind 0x02", "constant kind", [](AbcWriter& w) { ScriptWithTrait(w, {0, 0x00, 0, 0, 1, 0x02}); }},
    {"slot value past the ints", "slot value", [](AbcWriter& w) { ScriptWithTrait(w, {0, 0x00, 0, 0, 1, 0x03}); }},
    {"trait method past the methods", "trait method", [](AbcWriter& w) { ScriptWithTrait(w, {0, 0x01, 0, 1}); }},
    {"trait class past the classes", "trait class", [](AbcWriter& w) { ScriptWithTrait(w, {0, 0x04, 0, 0}); }},
    {"trait metadata past the table", "trait metadata", [](AbcWriter& w) { ScriptWithTrait(w, {0, 0x41, 0, 0, 1, 0}); }},
    {"metadata name past the strings", "metadata name", [](AbcWriter& w) { w.Version().EmptyPool().Bytes({0, 1, 1, 0, 0, 0, 0}); }},
    {"class count past the bytes", "class count", [](AbcWriter& w) { w.Version().EmptyPool().Bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }},
    {"instance initializer past the methods", "instance initializer",
     [](AbcWriter& w) { w.Version().EmptyPool().Bytes({0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }},
};

TEST(AbcReader, RejectsBadBlocksWithOneLoggedError) {
  for (const RejectCase& c : kRejectCases) {
    SCOPED_TRACE(c.what);
    AbcWriter w;
    c.write(w);
    BlockRead r(w.Data());
    EXPECT_FALSE(r.Ok());
    // Exactly one message: the error is logged where it is found and not again on the way out.
    // This is an ASSERT because the entry is read right after.
    ASSERT_EQ(r.Log().Ids.size(), 1u);
    EXPECT_EQ(r.Log().Ids[0], kMsg_Error);
    EXPECT_NE(r.Log().Texts[0].find(c.reason), std::string::npos) << r.Log().Texts[0];
  }
}

TEST(AbcReader, LogsToTheGlobalLogWithoutOne) {
  RecordingLog log;
  // Installs the recording log as the global one. BlockRead is no use here, as it hands its own
  // log to the parser.
  GlobalLogScope scope(&log);
  // Two little-endian 16-bit numbers, minor then major: 47.16, which the version check refuses
  // before it needs further bytes.
  const uint8_t block[] = {16, 0, 47, 0};
  AbcFile* file = new AbcFile;
  AbcParser parser(block, sizeof block);
  EXPECT_FALSE(parser.ReadFile(file));
  file->Release();
  ASSERT_EQ(log.Texts.size(), 1u);
  EXPECT_NE(log.Texts[0].find("version"), std::string::npos);
}

// AbcReader - the Haxe test movies

// Just enough JSON for the reader's descriptions.
struct Json {
  // There is no type tag. Parsing fills the one member that fits the value and leaves the others
  // at their defaults, so a reader must know which to ask for.
  double Number = 0;
  std::string Text;
  std::vector<Json> List;
  std::map<std::string, Json> Fields;

  // A missing key answers an empty value, so lookups can be chained and end in 0, "" or an empty
  // list.
  const Json& operator[](const std::string& key) const {
    // Static because a reference to it is returned.
    static const Json sNone;
    auto it = Fields.find(key);
    return it == Fields.end() ? sNone : it->second;
  }
  // Goes through a signed number so that -1 becomes 0xFFFFFFFF, as it does for a signed index cast
  // to UInt32. The number must fit a signed 32-bit integer.
  UInt32 U() const { return UInt32(SInt32(Number)); }
};

// A recursive descent parser that moves one position through the text. It keeps a reference to the
// string, which must therefore outlive it.
class JsonParser {
 public:
  explicit JsonParser(const std::string& s) : mText(s) {}
  // Succeeds only when nothing but white space is left after the value.
  bool Parse(Json* out) { return Value(out) && (Space(), mPos == mText.size()); }

 private:
  void Space() {
    while (mPos < mText.size() && std::isspace(static_cast<unsigned char>(mText[mPos]))) ++mPos;
  }
  // Skips white space, then consumes c if it is next. Otherwise it stays in front of the other
  // character, so callers can try one character after another.
  bool Eat(char c) {
    Space();
    if (mPos < mText.size() && mText[mPos] == c) return ++mPos, true;
    return false;
  }
  bool String(std::string* out) {
    if (!Eat('"')) return false;
    while (mPos < mText.size() && mText[mPos] != '"') {
      if (mText[mPos] == '\\') ++mPos;
      out->push_back(mText[mPos++]);
    }
    return Eat('"');
  }
  bool Value(Json* out) {
    Space();
    if (mPos >= mText.size()) return false;
    const char c = mText[mPos];
    if (c == '"') return String(&out->Text);
    if (Eat('[')) {
      // The empty list is handled first because the loop below expects a value straight away; the
      // object branch does the same.
      if (Eat(']')) return true;
      do {
        // The element is added first and then parsed in place, so nested values need no copy.
        out->List.emplace_back();
        if (!Value(&out->List.back())) return false;
      } while (Eat(','));
      return Eat(']');
    }
    if (Eat('{')) {
      if (Eat('}')) return true;
      do {
        std::string key;
        if (!String(&key) || !Eat(':') || !Value(&out->Fields[key])) return false;
      } while (Eat(','));
      return Eat('}');
    }
    size_t used = 0;
    // Passes on at most 32 characters, so that the rest of the text is not copied for each number.
    // stod reports how many it used: for "16," that is 2, and the position stops at the comma.
    out->Number = std::stod(mText.substr(mPos, 32), &used);
    mPos += used;
    return used > 0;
  }

  const std::string& mText;
  size_t mPos = 0;
};

struct MovieBlock {
  std::string name;
  std::vector<uint8_t> bytes;
  Json description;
};

bool ReadWhole(const std::string& path, std::string* out) {
  // Binary mode keeps the bytes of the blocks free of line-end translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

std::vector<MovieBlock> LoadMovieBlocks() {
  // Stays empty when the movies' directory is not configured, and the tests then skip themselves.
  std::vector<MovieBlock> blocks;
#ifdef VYX_TEST_MOVIES_DIR
  for (const char* movie : {"AbcShapes", "AbcVectors"}) {
    const std::string dir = VYX_TEST_MOVIES_DIR;
    std::string text;
    // A movie without a description counts as not built and is passed over silently. Once there is
    // a description, an unreadable one or a missing block file is a failure.
    if (!ReadWhole(dir + "/" + movie + ".abc.json", &text)) continue;
    Json desc;
    if (!JsonParser(text).Parse(&desc)) {
      // ADD_FAILURE records the error and goes on; the ASSERT macros cannot be used in a function
      // that returns a value.
      ADD_FAILURE() << movie << ": unreadable description";
      continue;
    }
    for (const Json& block : desc["blocks"].List) {
      std::string bytes;
      if (!ReadWhole(dir + "/" + block["file"].Text, &bytes)) {
        ADD_FAILURE() << block["file"].Text << " missing";
        continue;
      }
      blocks.push_back({block["file"].Text, std::vector<uint8_t>(bytes.begin(), bytes.end()), block});
    }
  }
#endif
  return blocks;
}

TEST(AbcReaderMovies, MatchTheIndependentReader) {
  const std::vector<MovieBlock> blocks = LoadMovieBlocks();
  if (blocks.empty()) GTEST_SKIP() << "no Haxe test movies";
  for (const MovieBlock& m : blocks) {
    SCOPED_TRACE(m.name);
    BlockRead r(m.bytes);
    ASSERT_TRUE(r.Ok()) << (r.Log().Texts.empty() ? "" : r.Log().Texts[0]);
    const AbcFile& f = r.File();
    const Json& d = m.description;
    const Json& counts = d["counts"];
    // The fixed numbers are checked apart from the description, so that both readers being wrong
    // in the same way would still show.
    EXPECT_EQ(f.MinorVersion, 16);
    EXPECT_EQ(f.MajorVersion, 46);
    EXPECT_EQ(f.MinorVersion, d["minor"].U());
    EXPECT_EQ(f.MajorVersion, d["major"].U());
    // Pool tables always hold entry 0.
    auto pool = [](const Json& count) { return std::max<UPInt>(count.U(), 1); };
    EXPECT_EQ(f.ConstPool.Ints.GetSize(), pool(counts["int"]));
    EXPECT_EQ(f.ConstPool.UInts.GetSize(), pool(counts["uint"]));
    // Compared without raising 0 to 1, since the double count is kept as it stands in the block.
    EXPECT_EQ(f.ConstPool.DoubleCount, counts["double"].U());
    EXPECT_EQ(f.ConstPool.Strings.GetSize(), pool(counts["string"]));
    EXPECT_EQ(f.ConstPool.Namespaces.GetSize(), pool(counts["namespace"]));
    EXPECT_EQ(f.ConstPool.NamespaceSets.GetSize(), pool(counts["namespace_set"]));
    EXPECT_EQ(f.ConstPool.Multinames.GetSize(), pool(counts["multiname"]));
    EXPECT_EQ(f.Methods.GetSize(), counts["method"].U());
    EXPECT_EQ(f.Metadata.GetSize(), counts["metadata"].U());
    EXPECT_EQ(f.Classes.GetSize(), counts["class"].U());
    EXPECT_EQ(f.Scripts.GetSize(), counts["script"].U());
    EXPECT_EQ(f.MethodBodies.GetSize(), counts["method_body"].U());
    EXPECT_EQ(f.Traits.GetSize(), counts["trait"].U());
    // The movies fill every table.
    if (m.name == "AbcShapes.abc") {
      for (const char* table : {"int", "uint", "double", "string", "namespace", "namespace_set", "multiname",
                                "method", "metadata", "class", "script", "method_body"}) {
        // Pool counts include entry 0, so more than 1 means at least one real entry there; for the
        // other tables it means two or more.
        EXPECT_GT(counts[table].U(), 1u) << table;
      }
    }

    const std::vector<Json>& bodies = d["bodies"].List;
    // The sizes must agree before the loop uses one index for both lists.
    ASSERT_EQ(bodies.size(), f.MethodBodies.GetSize());
    for (size_t i = 0; i < bodies.size(); ++i) {
      const AbcMethodBodyInfo& b = *f.MethodBodies[i];
      EXPECT_EQ(UInt32(b.Method), bodies[i]["method"].U()) << i;
      EXPECT_EQ(b.Exceptions.GetSize(), bodies[i]["exceptions"].U()) << i;
      EXPECT_EQ(b.Traits.GetSize(), bodies[i]["traits"].U()) << i;
    }
    // One number for each method, compared as signed because a method without a body has -1.
    const std::vector<Json>& bodyOf = d["method_body_index"].List;
    ASSERT_EQ(bodyOf.size(), f.Methods.GetSize());
    for (size_t i = 0; i < bodyOf.size(); ++i)
      EXPECT_EQ(f.Methods[i]->BodyIndex, SInt32(bodyOf[i].Number)) << "method " << i;
  }
}

TEST(AbcReaderMovies, EveryCutIsRejectedCleanly) {
  const std::vector<MovieBlock> blocks = LoadMovieBlocks();
  if (blocks.empty()) GTEST_SKIP() << "no Haxe test movies";
  for (const MovieBlock& m : blocks) {
    // Bytes after the last body are ignored, so a cut inside such a tail would still parse. The
    // claim that each cut fails holds only for blocks without one.
    ASSERT_EQ(m.description["trailing"].U(), 0u) << m.name;
    for (size_t cut = 0; cut < m.bytes.size(); ++cut) {
      // Copies just the first cut bytes, from none up to one less than the whole, so a read past
      // the cut also leaves the allocation.
      BlockRead r(m.bytes, cut);
      EXPECT_FALSE(r.Ok()) << m.name << " cut at " << cut;
      EXPECT_EQ(r.Log().Ids.size(), 1u) << m.name << " cut at " << cut;
    }
  }
}

TEST(AbcReaderMovies, FailedAllocationsRejectWithoutLeaks) {
  const std::vector<MovieBlock> blocks = LoadMovieBlocks();
  if (blocks.empty()) GTEST_SKIP() << "no Haxe test movies";
  const std::vector<uint8_t>& bytes = blocks[0].bytes;
  HeapDesc desc;
  // A heap of its own makes the block count below speak for this file alone.
  Heap* heap = Memory::GetGlobalHeap()->CreateHeap("AbcFaults", desc);
  ASSERT_NE(heap, nullptr);
  bool succeeded = false;
  // Moves the failing allocation one further on each round until a parse gets through, so the
  // earlier failure points have each been tried. The limit of 5000 keeps the loop finite.
  for (UPInt n = 1; !succeeded && n < 5000; ++n) {
    // Created before the failure is armed, so that the parser's allocations are the ones that
    // fail.
    AbcFile* file = new (heap) AbcFile;
    ASSERT_NE(file, nullptr);
    RecordingLog log;
    heap->SetFailAfter(n);
    AbcParser parser(bytes.data(), UInt32(bytes.size()), &log);
    succeeded = parser.ReadFile(file);
    // Switched off again before the checks and the release, so that nothing after the parse is
    // made to fail.
    heap->SetFailAfter(0);
    if (!succeeded) {
      ASSERT_EQ(log.Texts.size(), 1u) << n;
      EXPECT_NE(log.Texts[0].find("out of memory"), std::string::npos) << log.Texts[0];
    }
    file->Release();
    // With the file released nothing may remain, whether the parse was broken off half way or got
    // through.
    EXPECT_EQ(heap->GetBlockCount(), 0u) << "after failing allocation " << n;
  }
  // Fails if the limit was reached first, in which case later allocations would have gone
  // untested.
  EXPECT_TRUE(succeeded);
  heap->Release();
}

}  // namespace

namespace Ambrel {
namespace AS3 {
namespace {

// A tag's data object: owns the block's bytes and records when it dies.
class TagData : public RefCounted {
 public:
  // Copies the bytes, so the block no longer depends on the writer it came from. The list of
  // deaths is borrowed and must outlive this object.
  TagData(const std::vector<uint8_t>& bytes, std::vector<std::string>* deaths)
      : Bytes(bytes), mpDeaths(deaths) {}
  ~TagData() override { mpDeaths->push_back("tag data"); }
  std::vector<uint8_t> Bytes;

 private:
  std::vector<std::string>* mpDeaths;
};

TEST(MovieAbcFile, HoldsTheTagDataAndTheDefinitionAsLongAsTheFile) {
  // A one-frame movie definition to hold.
  using namespace Ambrel::Test;
  const SwfWriter::Bytes swf = SwfWriter::File("FWS", 10, Concat({FileAttributes(0x08), ShowFrame(), End()}));
  Vyx::MovieLoader loader;
  Ptr<Vyx::LoaderStateSet> states = Ptr<Vyx::LoaderStateSet>::Adopt(new Vyx::LoaderStateSet);
  Vyx::MovieLoaderImpl* impl = loader.GetLoaderImpl();
  ASSERT_TRUE(states->Init(impl, impl->GetRegistry(), nullptr, nullptr, impl->GetResourceLib()));
  Ptr<Vyx::MovieDef> def = Ptr<Vyx::MovieDef>::Adopt(
      impl->CreateMovieFromMemory(states.Get(), swf.data(), swf.size(), Vyx::kLoad_Inline, nullptr, 0));
  ASSERT_TRUE(def);

  // Declared before the tag data is made, because the destructor of that object writes to it.
  std::vector<std::string> deaths;
  AbcWriter w;
  w.Version().EmptyPool().EmptyTail();
  TagData* data = new TagData(w.Data(), &deaths);
  MovieAbcFile* file = new MovieAbcFile(def.Get(), data);
  data->Release();  // the file holds it now
  // From here on, data is kept alive by the file's reference alone. The parser reads the bytes
  // inside the tag data, and parsed strings point into them, which is why the file has to hold it.
  AbcParser parser(data->Bytes.data(), UInt32(data->Bytes.size()));
  ASSERT_TRUE(parser.ReadFile(file));
  EXPECT_EQ(file->GetTagData(), data);
  EXPECT_EQ(file->GetMovieDef(), def.Get());
  // The loader may hold references of its own, so the test compares the count before and after the
  // release instead of expecting a fixed number.
  const SInt32 held = def->GetRefCount();
  file->Release();
  // The entry appears as soon as the file is released, which shows that the file held the last
  // reference to the tag data.
  EXPECT_EQ(deaths, std::vector<std::string>{"tag data"});
  EXPECT_EQ(def->GetRefCount(), held - 1);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
