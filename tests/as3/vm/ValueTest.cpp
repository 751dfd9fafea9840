// Values: strict equality, hashing, counting through copies and
// assignments, weak holding.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "as3/vm/Value.h"
#include "as3/vm/ValueArray.h"
#include "as3/vm/VmContainers.h"
#include "kernel/HashSet.h"
#include "kernel/NumberUtil.h"
#include "kernel/ScriptString.h"
#include "tests/as3/vm/TestValues.h"

namespace Ambrel {
namespace AS3 {
namespace {

// A collected object that notes its death and may hold one Value.
class Probe : public GcObject {
 public:
  explicit Probe(int* deaths = nullptr) : GcObject(nullptr), mpDeaths(deaths) { mField.InitUndefined(); }
  // A plain Value releases nothing by itself, so the probe gives up its field here. A wrong count
  // anywhere then shows as a wrong number of deaths.
  ~Probe() override {
    mField.Release();
    if (mpDeaths) ++*mpDeaths;
  }
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override {
    // A weak field holds no counted reference to its target, so it is not shown to the collector,
    // which has to be told of counted references alone.
    if (!mField.IsWeak()) mField.ForEachChild(collector, visitor);
  }
  Value mField;

 private:
  int* mpDeaths;
};

// Made-up addresses: the tests store, compare and hash them and never follow them. Different n
// give different pointers.
const NativeMethodRecord* FakeRecord(UPInt n) {
  return reinterpret_cast<const NativeMethodRecord*>(0x1000 * n);
}
TypeTraits* FakeTraits(UPInt n) { return reinterpret_cast<TypeTraits*>(0x2000 * n); }

class ValueTest : public ::testing::Test {
 protected:
  ValueTest() : mStrings(Memory::GetGlobalHeap()) {}
  ~ValueTest() override {
    for (Probe* p : mProbes) p->Release();
  }
  Probe* NewProbe() {
    Probe* p = new Probe();
    mProbes.push_back(p);
    return p;
  }
  ScriptStringNode* Intern(const char* text) {
    ScriptStringNode* node = mStrings.CreateFromCString(text);
    // Adopt takes over the reference from creation, so the returned pointer is borrowed and stays
    // valid as long as the fixture does.
    mNodes.push_back(ScriptString::Adopt(node));
    return node;
  }

  static Value Int(SInt32 v) { return AS3::Test::IntValue(v); }
  static Value UInt(UInt32 v) { return AS3::Test::UIntValue(v); }
  static Value Num(double v) { return AS3::Test::NumberValue(v); }
  static Value Bool(bool v) { return AS3::Test::BoolValue(v); }
  static Value Undef() {
    Value r;
    r.InitUndefined();
    return r;
  }

  ScriptStringManager mStrings;
  std::vector<ScriptString> mNodes;
  std::vector<Probe*> mProbes;
};

TEST_F(ValueTest, StrictEqualsFollowsTheKindRulesInEitherOrder) {
  Probe* a = NewProbe();
  Probe* b = NewProbe();
  ScriptStringNode* x = Intern("x");
  ScriptStringNode* y = Intern("y");
  // Uncounted kinds only, and Values built without references (word 2
  // written directly) so that nothing needs releasing.
  auto obj = [](ValueKind kind, GcObject* o) {
    Value v;
    v.InitUndefined();
    v.mFlags = UInt32(kind);
    v.mPayload.pObject = o;
    return v;
  };
  auto str = [](ScriptStringNode* n) {
    Value v;
    v.InitUndefined();
    v.mFlags = UInt32(ValueKind::String);
    v.mPayload.pString = n;
    return v;
  };
  auto closure = [](ValueKind kind, UPInt w2, GcObject* receiver, bool parent) {
    Value v;
    v.InitUndefined();
    v.mFlags = UInt32(kind) | (parent ? UInt32(Value::kFlag_Parent) : 0u);
    // What this word means depends on the kind: the method index for a VTableIndClosure, the
    // record address for a ThunkClosure. The receiver sits in the second payload word.
    v.mPayload.Bits = w2;
    v.mPayload2.pReceiver = receiver;
    return v;
  };
  Value method;
  method.InitMethodInd(3, FakeTraits(1));
  Value traitsRef;
  traitsRef.InitTraitsRef(ValueKind::ObjectTraitsRef, FakeTraits(1), Value::kNeverNull);
  Value vt1, vt2, vt3;
  vt1.InitVTableInd(4, FakeTraits(1));
  vt2.InitVTableInd(4, FakeTraits(1));
  vt3.InitVTableInd(4, FakeTraits(2));
  Value thunk1, thunk2;
  thunk1.InitThunk(FakeRecord(1));
  thunk2.InitThunk(FakeRecord(2));

  struct Row {
    const char* what;
    Value a, b;
    bool equal;
  };
  // Numbers compare by value across int, uint and number: int 5 equals 5.0, but int -1 and uint
  // 0xFFFFFFFF share their bits and differ, as the second is 4294967295. A MethodInd and a traits
  // reference do not even equal themselves. A VTableInd needs the same index and traits, a closure
  // the same first word and receiver.
  const Row rows[] = {
      {"int -1, number -1.0", Int(-1), Num(-1.0), true},
      {"int -1, uint 0xFFFFFFFF", Int(-1), UInt(0xFFFFFFFFu), false},
      {"uint 5, number 5.0", UInt(5), Num(5.0), true},
      {"int 5, uint 5", Int(5), UInt(5), true},
      {"uint 3e9, number 3e9", UInt(3000000000u), Num(3e9), true},
      {"int 1, number 1.5", Int(1), Num(1.5), false},
      {"NaN, NaN", Num(NumberUtil::NaN()), Num(NumberUtil::NaN()), false},
      {"+0, -0", Num(0.0), Num(-0.0), true},
      {"int 0, -0", Int(0), Num(-0.0), true},
      {"true, true", Bool(true), Bool(true), true},
      {"true, false", Bool(true), Bool(false), false},
      {"undefined, undefined", Undef(), Undef(), true},
      {"null, null", Value::GetNullConst(), obj(ValueKind::Object, nullptr), true},
      {"null, undefined", Value::GetNullConst(), Value::GetUndefinedConst(), false},
      {"int 0, boolean false", Int(0), Bool(false), false},
      {"object a, object a", obj(ValueKind::Object, a), obj(ValueKind::Object, a), true},
      {"object a, object b", obj(ValueKind::Object, a), obj(ValueKind::Object, b), false},
      {"object a, class a", obj(ValueKind::Object, a), obj(ValueKind::Class, a), false},
      {"function a, function a", obj(ValueKind::Function, a), obj(ValueKind::Function, a), true},
      {"string x, string x", str(x), str(x), true},
      {"string x, string y", str(x), str(y), false},
      {"identical MethodInd", method, method, false},
      {"identical ObjectTraitsRef", traitsRef, traitsRef, false},
      {"VTableInd same", vt1, vt2, true},
      {"VTableInd other traits", vt1, vt3, false},
      {"thunk same record", thunk1, thunk1, true},
      {"thunk other record", thunk1, thunk2, false},
      {"VTableIndClosure parent flag ignored", closure(ValueKind::VTableIndClosure, 7, a, false),
       closure(ValueKind::VTableIndClosure, 7, a, true), true},
      {"VTableIndClosure other receiver", closure(ValueKind::VTableIndClosure, 7, a, false),
       closure(ValueKind::VTableIndClosure, 7, b, false), false},
      {"ThunkClosure other record", closure(ValueKind::ThunkClosure, 0x1000, a, false),
       closure(ValueKind::ThunkClosure, 0x2000, a, false), false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Value::StrictEquals(row.a, row.b), row.equal) << row.what;
    EXPECT_EQ(Value::StrictEquals(row.b, row.a), row.equal) << row.what << " (swapped)";
    // A hash table looks for a key where its hash points, so equal Values must hash alike: int 5,
    // uint 5 and number 5.0 need one hash. Nothing is asked of unequal ones, NaN against itself
    // among them.
    if (row.equal) {
      EXPECT_EQ(Value::Hash(row.a), Value::Hash(row.b)) << row.what;
    }
  }
}

// The fold takes the bytes from the highest down, as hash * 65599 + byte. For int 5 the last byte
// just adds 5, so 0xB768F005 becomes 0xB768F00A; then 2 is added and the sum is mixed. The uint
// 3e9 lies above the int range: its fold is 0x77F0C4C5, and 3 is added instead of 2 before the
// mix. The kinds with small fixed hashes skip the fold altogether.
TEST_F(ValueTest, HashFoldsFromTheGivenStartValues) {
  ScriptStringNode* x = Intern("x");
  Value s;
  s.InitStringNode(x);
  Value method;
  method.InitMethodInd(9, FakeTraits(3));
  struct Row {
    const char* what;
    Value v;
    UInt32 hash;
  };
  // H32 of any word starts from 5381 * 65599^4 = 0xB768F005; 8 bytes from
  // 5381 * 65599^8 = 0x3C16CB05. Integers are the fold, then the mix.
  const Row rows[] = {
      {"int 0", Int(0), AvalancheHash32(2 + 0xB768F005u)},
      {"int 5", Int(5), AvalancheHash32(2 + 0xB768F00Au)},
      {"int 0x12345678", Int(0x12345678), AvalancheHash32(2 + 0x16D4D949u)},
      {"uint 3e9", UInt(3000000000u), AvalancheHash32(0x77F0C4C8u)},
      {"number 0.5", Num(0.5), 0xC30239EAu},
      {"number 5.5", Num(5.5), 0x6833B9DFu},
      {"undefined", Undef(), 0},
      {"false", Bool(false), 1},
      {"true", Bool(true), 2},
      {"MethodInd", method, 6},
      {"null", Value::GetNullConst(), 12},
      {"string", s, 10 + x->GetHash()},
  };
  for (const Row& row : rows) EXPECT_EQ(Value::Hash(row.v), row.hash) << row.what;
  s.Release();
}

// A model of the Dictionary's key index: a power-of-two table at most
// half full (8 slots at first, doubling), linear probing from hash & mask,
// numeric keys hashed as the Numbers the Dictionary stores. A probe is an
// occupied slot passed: an insert passes them to its free slot, a miss to
// the first free slot.
struct ProbeCounts {
  double perInsert;
  double perMiss;
};

// Returns averages, so neither list may be empty. The keys must also be distinct: the model marks
// slots without storing or comparing keys, and a repeated key would take a second slot.
ProbeCounts CountLinearProbes(const std::vector<Value>& keys, const std::vector<Value>& misses) {
  std::vector<UInt8> table(8, 0);  // 1 where a key sits
  std::vector<UInt32> hashes;
  UInt64 insertProbes = 0;
  // The walk ends because the table is never more than half full. The mask wraps it round: with 8
  // slots, slot 7 is followed by slot 0.
  const auto place = [&table](UInt32 hash) {
    const UPInt mask = table.size() - 1;
    UPInt passed = 0;
    UPInt i = hash & mask;
    while (table[i] != 0) {
      i = (i + 1) & mask;
      ++passed;
    }
    table[i] = 1;
    return passed;
  };
  for (const Value& key : keys) {
    // Counts the key about to go in. Four keys fit in 8 slots; the fifth gives 10 > 8, so the
    // table doubles to 16 first.
    if ((hashes.size() + 1) * 2 > table.size()) {
      table.assign(table.size() * 2, 0);
      // Earlier keys are placed again from their saved hashes, in the order they came. These
      // probes are not added, so perInsert covers first insertions alone.
      for (UInt32 h : hashes) place(h);
    }
    const UInt32 h = Value::Hash(key);
    hashes.push_back(h);
    insertProbes += place(h);
  }
  UInt64 missProbes = 0;
  const UPInt mask = table.size() - 1;
  for (const Value& key : misses) {
    for (UPInt i = Value::Hash(key) & mask; table[i] != 0; i = (i + 1) & mask) ++missProbes;
  }
  return {double(insertProbes) / double(keys.size()), double(missProbes) / double(misses.size())};
}

TEST_F(ValueTest, IntegerAndAddressKeysSpreadOverAPowerOfTwoTable) {
  struct Pattern {
    const char* what;
    std::function<Value(UInt32)> key;
  };
  // Random words (a fixed LCG) as uints, so that all 32 bits vary.
  const auto randomWord = [](UInt32 i) {
    // Multiplying by an odd number and xoring with a right shift can both be undone in 32 bits, so
    // different i give different words and the keys stay distinct, as the model needs.
    UInt32 x = i * 2654435761u + 12345u;
    x ^= x >> 15;
    return x * 2246822519u;
  };
  const auto address = [](UPInt a) {
    Value v;
    v.InitAdoptObject(reinterpret_cast<GcObject*>(a));
    return v;
  };
  const Pattern patterns[] = {
      {"0..n", [](UInt32 i) { return Num(double(i)); }},
      {"i*7", [](UInt32 i) { return Num(double(i) * 7); }},
      {"i*1024", [](UInt32 i) { return Num(double(i) * 1024); }},
      {"negative -i", [](UInt32 i) { return Num(-double(i)); }},
      {"random", [&](UInt32 i) { return Num(double(randomWord(i))); }},
      {"addresses 16 apart", [&](UInt32 i) { return address(0x7F0000100000 + UPInt(i) * 16); }},
      {"addresses 48 apart", [&](UInt32 i) { return address(0x7F0000100000 + UPInt(i) * 48); }},
  };
  // 25000 keys end in 65536 slots and 250000 in 524288, the smallest powers of two that hold twice
  // the keys. The loads are 0.38 and 0.48.
  for (UInt32 n : {25000u, 250000u}) {
    for (const Pattern& p : patterns) {
      // Misses are the keys of the next n positions of the same pattern.
      std::vector<Value> keys, misses;
      for (UInt32 i = 0; i < n; ++i) keys.push_back(p.key(i));
      for (UInt32 i = n; i < 2 * n; ++i) misses.push_back(p.key(i));
      const ProbeCounts c = CountLinearProbes(keys, misses);
      // With hashes spread at random, linear probing at load 0.48 passes about 1.3 slots on a
      // miss. The limit of 2 leaves some room above that, while a hash that bunches regular keys
      // into runs of slots would go past it.
      EXPECT_LT(c.perInsert, 2.0) << p.what << " at " << n;
      EXPECT_LT(c.perMiss, 2.0) << p.what << " at " << n;
    }
  }
}

// Lookup goes by value, not by kind: the entry stored under -0.0 is found with int 0, uint 0 and
// 0.0, and the one under number 3e9 with the uint. This works as long as ValueKeyHash and
// ValueKeyEqual agree on what is equal.
TEST_F(ValueTest, StrictlyKeyedTableFindsNumbersOfEveryNumericKind) {
  Hash<CountedValue, int, ValueKeyHash, ValueKeyEqual> table;
  ASSERT_TRUE(table.Set(CountedValue(Int(5)), 1));
  ASSERT_TRUE(table.Set(CountedValue(Num(3e9)), 2));
  ASSERT_TRUE(table.Set(CountedValue(Num(-0.0)), 3));
  ASSERT_TRUE(table.Set(CountedValue(Num(0.25)), 4));

  struct Row {
    Value key;
    int found;
  };
  const Row rows[] = {{Int(5), 1},    {UInt(5), 1}, {Num(5.0), 1}, {UInt(3000000000u), 2},
                      {Num(3e9), 2},  {Int(0), 3},  {UInt(0), 3},  {Num(0.0), 3},
                      {Num(0.25), 4}, {Int(-5), 0}, {Num(5.5), 0}};
  for (const Row& row : rows) {
    const int* v = table.Get(CountedValue(row.key));
    EXPECT_EQ(v ? *v : 0, row.found) << Value::Hash(row.key);
  }
  // Setting an equal key of another kind replaces the entry.
  ASSERT_TRUE(table.Set(CountedValue(UInt(5)), 9));
  EXPECT_EQ(table.GetSize(), 4u);
  EXPECT_EQ(*table.Get(CountedValue(Num(5.0))), 9);
}

// A null string does not become a String with a null node but the null Object, so IsNull is enough
// to detect it. The empty string is different: it stays a String and counts its node.
TEST_F(ValueTest, NullStringNodeAndNullPointerGiveNullObject) {
  Value a, b, c;
  a.InitStringNode(mStrings.GetNullNode());
  b.InitStringNode(nullptr);
  c.InitInt(3);
  c.AssignStringNode(mStrings.GetNullNode());
  for (Value* v : {&a, &b, &c}) {
    EXPECT_TRUE(v->IsNull());
    EXPECT_TRUE(Value::StrictEquals(*v, Value::GetNullConst()));
  }
  ScriptStringNode* empty = mStrings.GetEmptyNode();
  const UInt32 before = empty->RefCount;
  a.AssignStringNode(empty);
  EXPECT_TRUE(a.IsKind(ValueKind::String));
  EXPECT_EQ(empty->RefCount, before + 1);
  a.Release();
  EXPECT_EQ(empty->RefCount, before);
}

// A String built by concatenation (pending until read) against the same
// text interned: every reader that compares or hashes sees one node, the
// Value then holds that node, and a copy still holding the pending node
// reaches it too. Rows read with the text already interned (the pending
// node forwards) and without (it becomes the interned node itself).
TEST_F(ValueTest, ConcatenatedStringsMeetTheInternedTextInEveryReader) {
  char letter = 'a';
  Hash<CountedValue, int, ValueKeyHash, ValueKeyEqual> table;
  struct Row {
    const char* what;
    bool internedFirst;
    std::function<bool(const Value& built, const Value& same)> read;
  };
  const Row rows[] = {
      {"strict equality", true, [](const Value& b, const Value& s) { return Value::StrictEquals(b, s); }},
      {"strict equality, text new", false, [](const Value& b, const Value& s) { return Value::StrictEquals(s, b); }},
      {"equality", true,
       [](const Value& b, const Value& s) {
         bool eq = false;
         return Value::AbstractEquals(&eq, b, s) && eq;
       }},
      {"hash", true, [](const Value& b, const Value& s) { return Value::Hash(b) == Value::Hash(s); }},
      {"hash, text new", false, [](const Value& b, const Value& s) { return Value::Hash(b) == Value::Hash(s); }},
      {"table key", true,
       [&table](const Value& b, const Value& s) {
         // The key goes in as the interned string and is looked up with the built one, so both
         // hashing and equality must see through the pending node.
         table.Clear();
         return table.Set(CountedValue(s), 7) && table.Get(CountedValue(b)) && *table.Get(CountedValue(b)) == 7;
       }},
      {"node", true, [](const Value& b, const Value& s) { return b.GetStringNode() == s.GetStringNode(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A text of its own per row: the fixture keeps what it interned.
    const std::string head(70, letter++);
    ScriptStringNode* left = Intern(head.c_str());
    ScriptStringNode* tail = Intern("t");
    ScriptStringNode* pending = mStrings.CreateConcatNode(left, tail);
    ASSERT_TRUE(pending && pending->IsPending());
    Value built, copy, same;
    built.InitStringNode(pending);
    copy.InitStringNode(pending);
    pending->DropRef();
    // GetStringNodeAsHeld shows the node as stored, while GetStringNode resolves a pending one.
    // Checking with the latter here would intern the text and spoil the row.
    EXPECT_EQ(copy.GetStringNodeAsHeld(), pending);
    if (row.internedFirst) same.InitStringNode(Intern((head + "t").c_str()));
    const std::function<void()> makeSame = [&] {
      if (!row.internedFirst) same.InitStringNode(Intern((head + "t").c_str()));
    };
    if (row.internedFirst) {
      EXPECT_TRUE(row.read(built, same));
    } else {
      // The built text is read first, then the literal is interned.
      ScriptStringNode* node = built.GetStringNode();
      EXPECT_EQ(node, pending) << "interned in place";
      makeSame();
      EXPECT_TRUE(row.read(built, same));
    }
    ScriptStringNode* interned = same.GetStringNode();
    EXPECT_EQ(built.GetStringNode(), interned);
    EXPECT_EQ(built.GetStringNodeAsHeld(), interned) << "the Value now holds the interned node";
    EXPECT_EQ(copy.GetStringNode(), interned) << "the copy reaches the interned node";
    EXPECT_EQ(copy.GetStringNodeAsHeld(), interned);
    for (Value* v : {&built, &copy, &same}) v->Release();
  }
  table.Clear();

  // Against a text of another size the answer needs no interning: a text
  // being built stays pending (and its appends linear).
  ScriptStringNode* pending = mStrings.CreateConcatNode(Intern(std::string(70, 'z').c_str()), Intern("t"));
  Value built, empty, other;
  built.InitStringNode(pending);
  pending->DropRef();
  empty.InitStringNode(mStrings.GetEmptyNode());
  other.InitStringNode(Intern("short"));
  bool eq = true;
  // The sizes are 71 against 0 and 5, so the answer is no without looking at the characters.
  // Comparing built with itself needs no characters either.
  EXPECT_FALSE(Value::StrictEquals(built, empty));
  EXPECT_TRUE(Value::AbstractEquals(&eq, other, built) && !eq);
  EXPECT_TRUE(Value::StrictEquals(built, built));
  EXPECT_TRUE(built.GetStringNodeAsHeld()->IsPending());
  for (Value* v : {&built, &empty, &other}) v->Release();
}

// One row per kind: how to make a Value of it, and the count it moves.
TEST_F(ValueTest, CopiesAndAssignmentsKeepCountsForEveryKind) {
  Probe* obj = NewProbe();
  ScriptStringNode* node = Intern("counted");
  auto objCount = [obj] { return UInt32(obj->GetRefCount()); };
  auto nodeCount = [node] { return node->RefCount; };
  auto none = [] { return 0u; };
  struct Row {
    const char* what;
    std::function<void(Value*)> make;
    std::function<UInt32()> count;
    bool counted;
  };
  const Row rows[] = {
      {"Undefined", [](Value* v) { v->InitUndefined(); }, none, false},
      {"Boolean", [](Value* v) { v->InitBool(true); }, none, false},
      {"Int", [](Value* v) { v->InitInt(-7); }, none, false},
      {"UInt", [](Value* v) { v->InitUInt(7); }, none, false},
      {"Number", [](Value* v) { v->InitNumber(1.5); }, none, false},
      {"Thunk", [](Value* v) { v->InitThunk(FakeRecord(1)); }, none, false},
      {"MethodInd", [](Value* v) { v->InitMethodInd(1, FakeTraits(1)); }, none, false},
      {"VTableInd", [](Value* v) { v->InitVTableInd(1, FakeTraits(1)); }, none, false},
      {"ObjectTraitsRef",
       [](Value* v) { v->InitTraitsRef(ValueKind::ObjectTraitsRef, FakeTraits(1), Value::kMaybeNull); }, none,
       false},
      {"StaticTraitsRef",
       [](Value* v) { v->InitTraitsRef(ValueKind::StaticTraitsRef, FakeTraits(1), Value::kNeverNull); }, none,
       false},
      {"null Object", [](Value* v) { v->InitNull(); }, objCount, false},
      {"String", [node](Value* v) { v->InitStringNode(node); }, nodeCount, true},
      {"Namespace", [obj](Value* v) { v->InitObjectKind(ValueKind::Namespace, obj); }, objCount, true},
      {"Object", [obj](Value* v) { v->InitObject(obj); }, objCount, true},
      {"Class", [obj](Value* v) { v->InitClass(obj); }, objCount, true},
      {"Function", [obj](Value* v) { v->InitObjectKind(ValueKind::Function, obj); }, objCount, true},
      {"ThunkFunction", [obj](Value* v) { v->InitObjectKind(ValueKind::ThunkFunction, obj); }, objCount,
       true},
      {"ThunkClosure", [obj](Value* v) { v->InitThunkClosure(FakeRecord(1), obj); }, objCount, true},
      {"VTableIndClosure", [obj](Value* v) { v->InitVTableIndClosure(2, obj, true); }, objCount, true},
  };
  for (const Row& row : rows) {
    // step is 1 for the kinds that count and 0 for the others, so one set of expectations, base
    // plus a multiple of step, fits all the rows.
    const UInt32 base = row.count();
    const UInt32 step = row.counted ? 1 : 0;
    Value v;
    row.make(&v);
    EXPECT_EQ(row.count(), base + step) << row.what;

    Value copy;
    copy.CopyConstruct(v);
    EXPECT_EQ(row.count(), base + 2 * step) << row.what << " copy";
    EXPECT_TRUE(std::memcmp(&copy, &v, sizeof v) == 0) << row.what;

    // Self-assignment must not release before it counts: with a single holder the target would be
    // freed while it is still being assigned.
    v.Assign(v);
    EXPECT_EQ(row.count(), base + 2 * step) << row.what << " self-assign";

    Value other;
    other.InitInt(1);
    other.Assign(v);
    EXPECT_EQ(row.count(), base + 3 * step) << row.what << " assign";
    other.SetInt(2);
    EXPECT_EQ(row.count(), base + 2 * step) << row.what << " overwrite";

    Value range[2] = {v, copy};  // raw words, then counted by the range copy
    Value dest[2];
    // range holds bare words and owns nothing, so v and copy account for two counts and the new
    // items in dest for two more. range is never released; doing so would take away counts that
    // belong to v and copy.
    Value::CopyConstructRange(dest, 2, range);
    EXPECT_EQ(row.count(), base + 4 * step) << row.what << " range";
    Value::ReleaseRange(dest, 2);
    copy.Release();
    v.Release();
    EXPECT_EQ(row.count(), base) << row.what << " released";
  }
}

// The source of the assignment lives inside the object that v keeps alive. Assign must copy and
// count the source before it releases the old contents; in the other order the owner would die
// first and take its field, and with it inner, along.
TEST_F(ValueTest, AssignKeepsASourceOwnedByTheOldContents) {
  int deaths = 0;
  Probe* owner = new Probe(&deaths);
  Probe* inner = new Probe(&deaths);
  owner->mField.InitObject(inner);
  inner->Release();  // owner's field is the only holder
  Value v;
  v.InitNull();
  v.AdoptObject(owner);  // v is the owner's only holder
  v.Assign(owner->mField);
  EXPECT_EQ(deaths, 1);
  ASSERT_EQ(v.GetObject(), inner);
  EXPECT_EQ(inner->GetRefCount(), 1u);
  v.Release();
  EXPECT_EQ(deaths, 2);
}

// Like Probe, with a field that releases itself.
class CountedProbe : public GcObject {
 public:
  explicit CountedProbe(int* deaths) : GcObject(nullptr), mpDeaths(deaths) {}
  // The field is a CountedValue and releases itself after this body, so unlike in Probe there is
  // nothing to release by hand. The pointer is not tested, so deaths must not be null.
  ~CountedProbe() override { ++*mpDeaths; }
  void ForEachChild(CycleCollector* collector, GcChildVisitor visitor) override {
    if (!mField.IsWeak()) mField.ForEachChild(collector, visitor);
  }
  CountedValue mField;

 private:
  int* mpDeaths;
};

TEST_F(ValueTest, MoveKeepsASourceOwnedByTheOldContents) {
  int deaths = 0;
  CountedProbe* owner = new CountedProbe(&deaths);
  Probe* inner = new Probe(&deaths);
  owner->mField.AssignObject(inner);
  inner->Release();
  {
    CountedValue v;
    v.AdoptObject(owner);
    // The move must take inner out of the field before v drops the owner, or the owner's
    // destructor would release what v is about to hold. The reference changes hands without a new
    // count, which is why inner ends at 1.
    v = std::move(owner->mField);
    EXPECT_EQ(deaths, 1);
    ASSERT_EQ(v.GetObject(), inner);
    EXPECT_EQ(inner->GetRefCount(), 1u);
  }
  EXPECT_EQ(deaths, 2);
}

TEST_F(ValueTest, ValueArrayAppendsItsOwnItemsAcrossGrowth) {
  Probe* obj = NewProbe();
  ValueArrayLH a;
  const Value items[] = {Int(10), Int(11), Int(12)};
  for (const Value& v : items) ASSERT_TRUE(a.PushBack(v));
  Value held;
  held.InitObject(obj);
  ASSERT_TRUE(a.PushBack(held));
  held.Release();
  // A full array makes the next append grow the buffer; with spare room the test would not reach
  // the case it is for.
  ASSERT_EQ(a.GetCount(), a.GetCapacity());
  // Appends items 1 to 3 of the first four, read from the array's own buffer. Growth replaces that
  // buffer, so the items must be taken before the old memory goes or be read at their new place.
  ASSERT_TRUE(a.AppendRange(a.GetItems(), 4, 1));
  ASSERT_EQ(a.GetCount(), 7u);
  const SInt32 ints[] = {10, 11, 12, -1, 11, 12, -1};
  for (UPInt i = 0; i < 7; ++i) {
    if (ints[i] < 0)
      EXPECT_EQ(a[i].GetObject(), obj) << i;
    else
      EXPECT_EQ(a[i].GetInt(), ints[i]) << i;
  }
  // The fixture holds one reference and the array two, at indices 3 and 6, the places marked -1 in
  // the list above.
  EXPECT_EQ(obj->GetRefCount(), 3u);
  a.Destroy();
  EXPECT_EQ(obj->GetRefCount(), 1u);
}

TEST_F(ValueTest, ReleaseOfATaggedPointerOnlyClearsTheTag) {
  Probe* obj = NewProbe();
  Value v;
  v.InitNull();
  // Bit 0 of an object's address is free because of alignment. Here it marks a pointer whose
  // reference v does not own: Release clears the bit and leaves the count alone, so the object
  // lives on with the fixture's reference.
  v.mPayload.Bits = reinterpret_cast<UPInt>(obj) | 1;
  v.Release();
  EXPECT_EQ(v.GetObject(), obj);
  EXPECT_EQ(obj->GetRefCount(), 1u);
}

TEST_F(ValueTest, WeakValueDiesWithItsTarget) {
  int deaths = 0;
  Probe* obj = new Probe(&deaths);
  Value v;
  v.InitObject(obj);
  // MakeWeak trades the counted reference for one on a proxy, so the object's count falls back to
  // that of its creator.
  ASSERT_TRUE(v.MakeWeak());
  EXPECT_TRUE(v.IsWeak());
  EXPECT_EQ(obj->GetRefCount(), 1u);
  EXPECT_TRUE(v.IsWeakTargetAlive());
  WeakProxy* proxy = v.GetWeakProxy();
  ASSERT_NE(proxy, nullptr);
  const SInt32 held = proxy->Count;

  Value copy;
  copy.CopyConstruct(v);
  EXPECT_EQ(proxy->Count, held + 1);
  EXPECT_EQ(obj->GetRefCount(), 1u);

  // A strong copy while the target lives counts the object again.
  Value strong;
  strong.CopyStrong(v);
  EXPECT_FALSE(strong.IsWeak());
  EXPECT_EQ(obj->GetRefCount(), 2u);
  EXPECT_EQ(proxy->Count, held + 1);
  strong.Release();

  // The last strong reference goes, and the two weak Values do not keep the object alive. The
  // proxy outlives it, so v and copy can still be asked whether their target exists.
  obj->Release();
  EXPECT_EQ(deaths, 1);
  EXPECT_FALSE(v.IsWeakTargetAlive());
  EXPECT_FALSE(copy.IsWeakTargetAlive());

  strong.CopyStrong(copy);
  EXPECT_TRUE(strong.IsUndefined());
  EXPECT_EQ(strong.GetWeakProxy(), nullptr);

  // Succeeds even though the target is dead: the Value was weak, and it ends as a plain Undefined
  // that holds no proxy.
  ASSERT_TRUE(copy.MakeStrong());
  EXPECT_TRUE(copy.IsUndefined());
  EXPECT_FALSE(copy.IsWeak());
  // The last holder frees the proxy: the test main catches a leak.
  v.Release();
  EXPECT_TRUE(v.IsUndefined());
}

TEST_F(ValueTest, MakeWeakRefusesWhatItCannotHoldWeakly) {
  Probe* obj = NewProbe();
  ScriptStringNode* node = Intern("s");
  Value values[5];
  values[0].InitInt(4);
  values[1].InitStringNode(node);
  values[2].InitNull();
  values[3].InitThunk(FakeRecord(2));
  values[4].InitObject(obj);
  // The first call succeeds; the loop then meets a Value that is already weak, which a second call
  // must refuse.
  ASSERT_TRUE(values[4].MakeWeak());
  for (Value& v : values) {
    Value before = v;
    EXPECT_FALSE(v.MakeWeak()) << UInt32(v.GetKind());
    EXPECT_TRUE(std::memcmp(&before, &v, sizeof v) == 0);
  }
  EXPECT_FALSE(values[0].MakeStrong());
  Value::ReleaseRange(values, 5);
  EXPECT_EQ(obj->GetRefCount(), 1u);
}

TEST_F(ValueTest, WeakClosureKeepsItsRecordAndFindsItsReceiver) {
  Probe* obj = NewProbe();
  Value v;
  v.InitThunkClosure(FakeRecord(5), obj);
  // For a closure the weak part is the receiver. The record word stays as it was, so GetThunk
  // reads the same as before, and GetReceiver still finds the object while it lives.
  ASSERT_TRUE(v.MakeWeak());
  EXPECT_EQ(obj->GetRefCount(), 1u);
  EXPECT_EQ(v.GetThunk(), FakeRecord(5));
  EXPECT_EQ(v.GetReceiver(), obj);
  ASSERT_TRUE(v.MakeStrong());
  EXPECT_EQ(obj->GetRefCount(), 2u);
  v.Release();
  EXPECT_EQ(obj->GetRefCount(), 1u);
}

TEST_F(ValueTest, ForEachChildVisitsTheCountedWord) {
  Probe* obj = NewProbe();
  // The visitor lambda captures nothing, so it writes to a static list. The list outlives a run of
  // the test and is therefore cleared before use.
  static std::vector<GcObjectRoot**> sSeen;
  sSeen.clear();
  GcChildVisitor visit = [](CycleCollector*, GcObjectRoot** field) { sSeen.push_back(field); };
  Value values[4];
  values[0].InitObject(obj);
  values[1].InitVTableIndClosure(3, obj, false);
  values[2].InitNull();
  values[3].InitStringNode(Intern("no child"));
  for (Value& v : values) v.ForEachChild(nullptr, visit);
  ASSERT_EQ(sSeen.size(), 2u);
  // The visitor gets the address of the pointer field itself. An object sits in the first payload
  // word, a closure's receiver in the second. The null Value and the string are not visited, which
  // leaves two entries for four Values.
  EXPECT_EQ(static_cast<void*>(sSeen[0]), static_cast<void*>(&values[0].mPayload));
  EXPECT_EQ(static_cast<void*>(sSeen[1]), static_cast<void*>(&values[1].mPayload2));
  Value::ReleaseRange(values, 4);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
