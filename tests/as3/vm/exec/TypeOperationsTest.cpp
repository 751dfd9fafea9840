// The type and arithmetic operations of the interpreter, called directly
// on the operand stack of a VM over the class library: coercions and
// type tests by ABC name (through a small loaded block) and by class
// value, instanceof, in, typeof, and the generic arithmetic and
// comparisons with their conversion order and errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <list>
#include <string>
#include <vector>

#include "as3/vm/ScriptObject.h"
#include "as3/vm/VirtualMachine.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "tests/as3/lib/LibraryTestSupport.h"
#include "tests/as3/vm/AbcAssembler.h"
#include "tests/as3/vm/ParsedAbc.h"

namespace Ambrel {
namespace AS3 {
namespace {

using AS3::Test::AbcAssembler;
using AS3::Test::AsmCode;
using AS3::Test::Error;
using AS3::Test::LibraryTestVm;
using AS3::Test::SameNumber;

// NaN is unequal to itself under ==, so a result expected to be NaN goes through SameNumber (see
// IsNumber) and is never compared directly.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The order in which the valueOf methods below were called.
std::string gCalls;

// valueOf of a test object: records the record's name and answers the
// number after its first character ("L7" answers 7).
void RecordingValueOf(const NativeMethodRecord* record, VirtualMachine*, Value*, Value* result, UInt32, Value*) {
  // Only the first letter is recorded, so gCalls reads as the order of the calls: "LR" means the
  // left operand was converted before the right one.
  gCalls += record->Name[0];
  // Skips the letter: for "L7" atof sees "7" and the answer is 7.0. A name without a number after
  // its letter would quietly answer 0.
  result->SetNumber(std::atof(record->Name + 1));
}

// The three records share one function and differ only in the name, which carries both the letter
// to log and the number to answer. They are constants at namespace scope, so the thunks made from
// them can refer to them for a whole test.
const NativeMethodRecord kLeftValueOf = {RecordingValueOf, nullptr, "L7", nullptr,
                                         PackMethod(0, kMember_Method, 0, 0)};
const NativeMethodRecord kRightValueOf = {RecordingValueOf, nullptr, "R2", nullptr,
                                          PackMethod(0, kMember_Method, 0, 0)};
const NativeMethodRecord kFiveValueOf = {RecordingValueOf, nullptr, "F5", nullptr,
                                         PackMethod(0, kMember_Method, 0, 0)};

// An object that answers property access itself and whose look-up
// throws.
class ThrowingLookup : public ScriptInstance {
 public:
  explicit ThrowingLookup(TypeTraits* traits) : ScriptInstance(traits) {}
  // Fails in the way a script getter that throws does: the exception is left pending on the VM and
  // the return value says that nothing was found. InDropsTheErrorOfAnObjectsOwnLookup depends on
  // both halves.
  bool GetProperty(const Multiname&, Value*) override {
    CountedValue thrown;
    thrown.AssignString(GetVM()->Intern("lookup"));
    GetVM()->SetPendingException(thrown);
    return false;
  }
};

// The type names of the block: index 0 is the any type.
enum TypeName { kAny, kInt, kUInt, kNumber, kString, kBoolean, kObject, kError, kTypeError, kClass, kMissing,
                // A name whose namespace is supplied at run time, which the type operations
                // refuse. kTypeNameCount must stay last, since it sizes mNames.
                kRuntimeNs, kTypeNameCount };

class TypeOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // gCalls is a global shared by the tests, so letters left by an earlier one must go first.
    gCalls.clear();
    AbcAssembler a;
    a.Function(AsmCode().Op(0x47));
    // The order must match TypeName from kInt to kMissing, because the loop below pairs them by
    // position: kString is 4 and kInt is 1, so it takes names[3], "String". A type added to one
    // list has to be added at the same place in the other.
    const char* names[] = {"int", "uint", "Number", "String", "Boolean", "Object", "Error", "TypeError", "Class",
                           "NoSuchClassAnywhere"};
    // Name index 0 needs no entry in the block; it stands for the any type.
    mNames[kAny] = 0;
    for (int i = kInt; i <= kMissing; ++i) mNames[i] = a.QName("", names[i - kInt]);
    mNames[kRuntimeNs] = a.RTQName("int");
    // Held in a member, so the bytes outlive the parsed file, which is released in TearDown before
    // the members are destroyed.
    mBlock = a.Build();
    mAbc = AS3::Test::ParseAbc(mBlock);
    ASSERT_NE(mAbc, nullptr);
    // Adopt takes over the reference that Create hands out, so no Release is paired with it here;
    // TearDown drops it by assigning an empty GcRef.
    mFile = GcRef<LoadedAbcFile>::Adopt(LoadedAbcFile::Create(vm.Get(), mAbc, vm->GetDefaultDomain()));
    ASSERT_TRUE(mFile.Get());
    // Taken after loading, so Depth() counts just the operands a test has pushed, whatever the
    // stack held before.
    mDepth = vm->GetOperandStack().GetDepth();
  }
  // Operands that a test left behind are popped first, then the loaded file goes, and last the
  // parsed block it was made from.
  void TearDown() override {
    while (vm->GetOperandStack().GetDepth() > mDepth) Pop();
    mFile = GcRef<LoadedAbcFile>();
    // TearDown also runs when an assertion in SetUp has failed, so the block may be null here.
    if (mAbc) mAbc->Release();
  }

  LoadedAbcFile* File() const { return mFile.Get(); }
  UInt32 Name(TypeName t) const { return mNames[t]; }

  // PushMove takes the content out of the Value it is given, so v is copied first. The copy brings
  // the reference that the stack then owns, and the caller's value stays usable; the tests that
  // compare reference counts rely on this.
  void Push(const Value& v) {
    Value copy;
    copy.CopyConstruct(v);
    vm->GetOperandStack().PushMove(&copy);
  }
  // Swapping moves the operand into out and leaves an undefined value in the slot. Lowering the
  // top afterwards therefore abandons nothing that still needs a release, and the operand's
  // reference passes to the caller.
  CountedValue Pop() {
    CountedValue out;
    Value* top = vm->GetOperandStack().GetTop();
    Value::Swap(&out, top);
    vm->GetOperandStack().SetTop(top - 1);
    return out;
  }
  // Operands pushed above the fixture's depth.
  UPInt Depth() const { return vm->GetOperandStack().GetDepth() - mDepth; }

  // A plain object whose valueOf is the record.
  CountedValue WithValueOf(const NativeMethodRecord* record) {
    // The thunk becomes a dynamic property of the object itself, so the conversion to a primitive
    // meets it before the valueOf that Object provides.
    CountedValue v = vm.NewObject();
    Value thunk;
    thunk.InitThunk(record);
    EXPECT_TRUE(GetScriptObject(v)->AddDynamicPropertyByString(vm.Str("valueOf"), thunk, 0));
    return v;
  }
  CountedValue New(const char* className) { return vm.Construct(vm.Class(className), {}); }
  CountedValue ClassValue(const char* className) { return vm.ClassValue(className); }

  // An instance of new traits: with ownLookup a ThrowingLookup that
  // answers property access itself, else a plain instance.
  CountedValue MakeInstance(SInt32 typeCode, bool ownLookup) {
    NamespaceObject* ns = vm->GetPublicNamespace();
    // This reference goes along with the pointer handed to the traits; nothing in this method
    // gives it back.
    ns->AddRef();
    GeneratedObjectTraits* traits = new (vm->GetHeap())
        GeneratedObjectTraits(vm.Get(), vm.Str("Made"), ns, vm->GetCoreInstanceTraits(kCore_Object), true, false);
    // The type code alone makes an instance look like XML or XMLList to typeof, so
    // TypeOfNamesTheKind needs no real XML objects.
    traits->SetTypeCode(typeCode);
    // The flag and the ThrowingLookup class belong together: the flag marks instances of these
    // traits as answering property access themselves, which is what the GetProperty override is
    // there for.
    if (ownLookup) traits->SetFlags(traits->GetFlags() | TypeTraits::kFlag_OwnPropertyAccess);
    // Memory comes from the traits and the object is constructed in it by placement new. If there
    // is none, v stays undefined, so a caller that goes on to use the object should check it with
    // GetScriptObject.
    void* memory = traits->AllocInstanceMemory();
    CountedValue v;
    if (memory && ownLookup) v.AdoptObject(new (memory) ThrowingLookup(traits));
    if (memory && !ownLookup) v.AdoptObject(new (memory) ScriptInstance(traits));
    // Drops the reference from creation. From here on the traits live through the instance, so
    // they must not be released before it has been constructed.
    traits->Release();
    return v;
  }

  // A binary operation on a and b; the Value left in a's slot.
  typedef void (VirtualMachine::*BinaryOp)();
  // Pushes a and then b, so b is on top. Every operation run this way must consume one operand and
  // leave one slot, even when it raises; in that case the returned value is what stood in a's
  // slot, which the error tests compare with the operand.
  CountedValue Binary(BinaryOp op, const Value& a, const Value& b) {
    Push(a);
    Push(b);
    (vm.Get()->*op)();
    EXPECT_EQ(Depth(), 1u);
    return Pop();
  }
  // A unary operation in place.
  typedef void (VirtualMachine::*TypedOp)(LoadedAbcFile*, UInt32);
  // The type is passed as a name index of the loaded block and not on the stack, so the operation
  // works on a single slot. After an error the value returned is the untouched operand.
  CountedValue Typed(TypedOp op, TypeName type, const Value& v) {
    Push(v);
    (vm.Get()->*op)(File(), Name(type));
    EXPECT_EQ(Depth(), 1u);
    return Pop();
  }
  CountedValue Unary(void (VirtualMachine::*op)(), const Value& v) {
    Push(v);
    (vm.Get()->*op)();
    EXPECT_EQ(Depth(), 1u);
    return Pop();
  }
  // value, type -> result of the late forms, instanceof and in.
  CountedValue Late(void (VirtualMachine::*op)(), const Value& v, const Value& type) { return Binary(op, v, type); }

  static bool IsBool(const Value& v, bool b) { return v.IsKind(ValueKind::Boolean) && v.GetBool() == b; }
  // The kind must be Number as well: an operation that answers the right quantity as an int fails
  // this check.
  static bool IsNumber(const Value& v, double d) { return v.IsKind(ValueKind::Number) && SameNumber(v.GetNumber(), d); }

  // Declared first and thus destroyed last, after mFile and the other members that refer to
  // objects of this VM.
  LibraryTestVm vm;
  std::vector<uint8_t> mBlock;
  AbcFile* mAbc = nullptr;
  GcRef<LoadedAbcFile> mFile;
  UInt32 mNames[kTypeNameCount] = {};
  UPInt mDepth = 0;
};

// add

TEST_F(TypeOperationsTest, AddJoinsTextsWhenEitherIsAString) {
  // 60 bytes: with four digits the result is long enough to be a pending
  // text, with three it is not.
  static const char k60[] = "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefgh";
  // The lowest int has 11 characters, so 52 + 11 = 63 bytes stays below the pending size and 53 +
  // 11 = 64 reaches it. The uint 4294967295 has only 10, so with 53 bytes it makes 63 again, a
  // short text.
  static const std::string k52(k60, 52), k53(k60, 53);
  // The lowest int is written as -2147483647 - 1 because the literal 2147483648 does not fit an
  // int and could not simply be negated.
  struct Case {
    AS3::Test::Arg A, B;
    std::string Text;
  } cases[] = {
      {AS3::Test::S("1"), AS3::Test::I(2), "12"},
      {AS3::Test::I(2), AS3::Test::S("1"), "21"},
      {AS3::Test::S("a"), {AS3::Test::Arg::Null}, "anull"},
      {{AS3::Test::Arg::Undefined}, AS3::Test::S("x"), "undefinedx"},
      {AS3::Test::N(1.5), AS3::Test::S(""), "1.5"},
      {AS3::Test::S(""), AS3::Test::B(true), "true"},
      {AS3::Test::S("k"), AS3::Test::I(-7), "k-7"},
      {AS3::Test::S("x"), AS3::Test::U(4294967295.0), "x4294967295"},
      {AS3::Test::N(1e21), AS3::Test::S("!"), "1e+21!"},
      {AS3::Test::S("n"), AS3::Test::N(kNaN), "nNaN"},
      {AS3::Test::S(k60), AS3::Test::I(1234), std::string(k60) + "1234"},
      {AS3::Test::I(1234), AS3::Test::S(k60), "1234" + std::string(k60)},
      {AS3::Test::S(k60), AS3::Test::I(123), std::string(k60) + "123"},
      // 52 bytes and eleven of the longest integer make the longest text
      // interned at once; 53 bytes make a pending text.
      {AS3::Test::S(k52.c_str()), AS3::Test::I(-2147483647 - 1), k52 + "-2147483648"},
      {AS3::Test::I(-2147483647 - 1), AS3::Test::S(k52.c_str()), "-2147483648" + k52},
      {AS3::Test::S(k53.c_str()), AS3::Test::I(-2147483647 - 1), k53 + "-2147483648"},
      {AS3::Test::U(4294967295.0), AS3::Test::S(k53.c_str()), "4294967295" + k53},
      {AS3::Test::S("K"), AS3::Test::I(0), "K0"},
      {AS3::Test::U(0), AS3::Test::S("\xC3\x89"), "0\xC3\x89"},
  };
  for (const Case& c : cases) {
    ScriptStringManager* strings = vm->GetStringManager();
    // The VM may already hold a text such as "true" for its own use. Only a text that was not
    // interned before can be expected to disappear again once the result is gone.
    const bool heldBefore = strings->FindNode(c.Text.data(), c.Text.size()) != nullptr;
    // These two keep references of their own throughout the round, so the nodes remain valid and
    // their counts can be read after the operation.
    const CountedValue a = vm.Make(c.A), b = vm.Make(c.B);
    // Only String operands have a node to count; the 0 for the other kinds is not looked at.
    const UInt32 countA = a.IsKind(ValueKind::String) ? a.GetStringNodeAsHeld()->RefCount : 0;
    const UInt32 countB = b.IsKind(ValueKind::String) ? b.GetStringNodeAsHeld()->RefCount : 0;
    // Binary pushes copies, which raises each String's count by one; OpAdd has to give that
    // reference back.
    CountedValue r = Binary(&VirtualMachine::OpAdd, a, b);
    // The operands' references went with them.
    if (a.IsKind(ValueKind::String)) {
      // The comparison adds 1 when the result is the operand's own node, since r then holds one
      // reference more; otherwise it adds 0 and the count must be exactly as before.
      EXPECT_EQ(a.GetStringNodeAsHeld()->RefCount, countA + (r.GetStringNodeAsHeld() == a.GetStringNodeAsHeld()))
          << c.Text;
    }
    if (b.IsKind(ValueKind::String)) {
      EXPECT_EQ(b.GetStringNodeAsHeld()->RefCount, countB + (r.GetStringNodeAsHeld() == b.GetStringNodeAsHeld()))
          << c.Text;
    }
    EXPECT_TRUE(r.IsKind(ValueKind::String)) << c.Text;
    EXPECT_EQ(LibraryTestVm::Text(r), c.Text);
    EXPECT_FALSE(vm->IsExceptionPending());
    // A short result is the node the general intern gives for its text,
    // and its only holder is the result.
    if (c.Text.size() < ScriptStringManager::kPendingMinSize) {
      // Interned texts have one node each, so equal pointers prove that the joined text went
      // through the intern table and is not a second node with the same characters.
      EXPECT_EQ(r.GetStringNodeAsHeld(), strings->FindNode(c.Text.data(), c.Text.size())) << c.Text;
      // Lets go of the result. If OpAdd had leaked a reference, the node would still be found in
      // the table by the next check.
      r = CountedValue();
      if (!heldBefore) EXPECT_EQ(strings->FindNode(c.Text.data(), c.Text.size()), nullptr) << c.Text;
    }
  }
}

// Two texts join as held: short results interned, long ones pending,
// built on a pending left text in place; an empty side gives the other
// text. The operands keep the counts they had, but for a result that is
// one of them.
TEST_F(TypeOperationsTest, AddOfTwoTextsJoinsThemAndDropsTheOperands) {
  // Two halves together have just kPendingMinSize bytes when that size is even, the shortest text
  // that is left pending.
  const std::string half(ScriptStringManager::kPendingMinSize / 2, 'h');
  CountedValue pending = Binary(&VirtualMachine::OpAdd, vm.StringValue(half.c_str()), vm.StringValue(half.c_str()));
  // The rows that use this value are meant to join onto a text that has not been flattened yet, so
  // the test stops here if it is not pending.
  ASSERT_TRUE(pending.IsKind(ValueKind::String) && pending.GetStringNodeAsHeld()->IsPending());
  // The table's copies hold the pending node as well while OpAdd runs. An append in place must
  // therefore leave what the other holders see unchanged: the row after it uses the same node as
  // its right operand.
  const struct {
    CountedValue A, B;
    std::string Text;
  } cases[] = {
      {vm.StringValue("ab"), vm.StringValue("cd"), "abcd"},
      {vm.StringValue(""), vm.StringValue("cd"), "cd"},
      {vm.StringValue("ab"), vm.StringValue(""), "ab"},
      {pending, vm.StringValue(","), half + half + ","},
      {vm.StringValue(","), pending, "," + half + half},
      {vm.StringValue(half.c_str()), vm.StringValue("\xC3\x89"), half + "\xC3\x89"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // Read on each round and not once before the loop, since several rows share the pending node
    // and other holders may have changed its count.
    const UInt32 countA = c.A.GetStringNodeAsHeld()->RefCount;
    const UInt32 countB = c.B.GetStringNodeAsHeld()->RefCount;
    CountedValue r = Binary(&VirtualMachine::OpAdd, c.A, c.B);
    ASSERT_TRUE(r.IsKind(ValueKind::String));
    // (Reading the text interns a pending one.)
    EXPECT_EQ(r.GetStringNodeAsHeld()->IsPending(), c.Text.size() >= ScriptStringManager::kPendingMinSize);
    EXPECT_EQ(LibraryTestVm::Text(r), c.Text);
    // For "" and "cd" the result is the "cd" text itself: r then accounts for one more reference
    // on B's node, while the empty text's count is unchanged.
    EXPECT_EQ(c.A.GetStringNodeAsHeld()->RefCount, countA + (r.GetStringNodeAsHeld() == c.A.GetStringNodeAsHeld()));
    EXPECT_EQ(c.B.GetStringNodeAsHeld()->RefCount, countB + (r.GetStringNodeAsHeld() == c.B.GetStringNodeAsHeld()));
    EXPECT_FALSE(vm->IsExceptionPending());
  }
}

// Without a String the operands are converted to numbers: true gives 1, null gives 0 and undefined
// gives NaN. The sum is a Number even for two ints, so 2147483647 + 1 is 2147483648 and does not
// wrap, and 1e308 + 1e308 runs over to infinity.
TEST_F(TypeOperationsTest, AddOfNonStringsIsANumber) {
  struct Case {
    AS3::Test::Arg A, B;
    double Sum;
  } cases[] = {
      {AS3::Test::B(true), AS3::Test::I(1), 2},
      {{AS3::Test::Arg::Undefined}, AS3::Test::I(1), kNaN},
      {{AS3::Test::Arg::Null}, AS3::Test::I(1), 1},
      {{AS3::Test::Arg::Null}, {AS3::Test::Arg::Undefined}, kNaN},
      {AS3::Test::I(2147483647), AS3::Test::I(1), 2147483648.0},
      {AS3::Test::U(4294967295.0), AS3::Test::U(1), 4294967296.0},
      {AS3::Test::N(0.5), AS3::Test::B(false), 0.5},
      // Ints and Numbers alone.
      {AS3::Test::I(-2147483647 - 1), AS3::Test::I(-1), -2147483649.0},
      {AS3::Test::I(2), AS3::Test::N(0.25), 2.25},
      {AS3::Test::N(-1.5), AS3::Test::I(1), -0.5},
      {AS3::Test::N(1e308), AS3::Test::N(1e308), kInf},
  };
  for (const Case& c : cases) {
    CountedValue r = Binary(&VirtualMachine::OpAdd, vm.Make(c.A), vm.Make(c.B));
    EXPECT_TRUE(IsNumber(r, c.Sum)) << c.Sum;
  }
}

TEST_F(TypeOperationsTest, AddConvertsObjectsToPrimitivesLeftFirst) {
  // valueOf answers 5, so 5 + 1 = 6. Had the object been turned into text, the result would be a
  // String and IsNumber would fail.
  CountedValue r = Binary(&VirtualMachine::OpAdd, WithValueOf(&kFiveValueOf), AS3::Test::IntValue(1));
  EXPECT_TRUE(IsNumber(r, 6));
  // The addition above has logged an "F", which would spoil the order checked below.
  gCalls.clear();
  r = Binary(&VirtualMachine::OpAdd, WithValueOf(&kLeftValueOf), WithValueOf(&kRightValueOf));
  // 7 from the left record and 2 from the right make 9.
  EXPECT_TRUE(IsNumber(r, 9));
  EXPECT_EQ(gCalls, "LR");
  // A plain object's primitive is its text.
  r = Binary(&VirtualMachine::OpAdd, vm.NewObject(), vm.StringValue("!"));
  EXPECT_EQ(LibraryTestVm::Text(r), "[object Object]!");
}

TEST_F(TypeOperationsTest, ConversionErrorStopsTheOperation) {
  // Each of these converts both operands, so an error raised by the left one must keep the right
  // one from being converted at all.
  void (VirtualMachine::*ops[])() = {&VirtualMachine::OpAdd,        &VirtualMachine::OpSubtract,
                                     &VirtualMachine::OpMultiply,   &VirtualMachine::OpLessThan,
                                     &VirtualMachine::OpLessEquals, &VirtualMachine::OpGreaterThan,
                                     &VirtualMachine::OpGreaterEquals};
  for (auto op : ops) {
    gCalls.clear();
    // The left operand's conversion throws; the right one would log an "R" if it were reached.
    Push(vm.ThrowingObject());
    Push(WithValueOf(&kRightValueOf));
    (vm.Get()->*op)();
    // The right operand is gone, its valueOf never called.
    EXPECT_EQ(Depth(), 1u);
    EXPECT_EQ(gCalls, "");
    // Takes the pending error off the VM as well as checking it, so the next operation of the loop
    // starts without one.
    EXPECT_EQ(vm.TakeError().first, LibraryTestVm::kThrownText);
    // The left slot is still occupied after the error and has to go before the next round, or its
    // depth check would count it.
    Pop();
  }
}

// subtract, multiply and the comparisons convert the left operand first

TEST_F(TypeOperationsTest, BinaryOperationsConvertLeftOperandFirst) {
  struct Case {
    void (VirtualMachine::*Op)();
    // -1 is free to act as a marker because the numeric results are not negative: 7 - 2 = 5 and 7
    // * 2 = 14.
    double Number;  // the Number result, or -1 for Booleans
    bool Bool;
  } cases[] = {
      {&VirtualMachine::OpSubtract, 5, false},      {&VirtualMachine::OpMultiply, 14, false},
      {&VirtualMachine::OpLessThan, -1, false},     {&VirtualMachine::OpLessEquals, -1, false},
      {&VirtualMachine::OpGreaterThan, -1, true},   {&VirtualMachine::OpGreaterEquals, -1, true},
  };
  for (const Case& c : cases) {
    gCalls.clear();
    CountedValue r = Binary(c.Op, WithValueOf(&kLeftValueOf), WithValueOf(&kRightValueOf));
    // This holds for the greater-than forms too. An implementation that swaps the operands to
    // reuse less-than would log "RL" unless it still converts the left one first.
    EXPECT_EQ(gCalls, "LR");
    if (c.Number >= 0)
      EXPECT_TRUE(IsNumber(r, c.Number)) << c.Number;
    else
      EXPECT_TRUE(IsBool(r, c.Bool));
  }
}

// equality

TEST_F(TypeOperationsTest, EqualsAndStrictEquals) {
  // The numeric kinds count as one type, so an int and a Number of the same value are equal even
  // strictly. Strict equality refuses pairs that are equal only by conversion, such as 1 and "1",
  // true and 1, or null and undefined. NaN equals nothing, itself included.
  struct Case {
    AS3::Test::Arg A, B;
    bool Equal, Strict;
  } cases[] = {
      {AS3::Test::I(1), AS3::Test::N(1.0), true, true},
      {AS3::Test::I(1), AS3::Test::U(1), true, true},
      {AS3::Test::I(1), AS3::Test::S("1"), true, false},
      {AS3::Test::N(1.0), AS3::Test::S("1"), true, false},
      {{AS3::Test::Arg::Null}, {AS3::Test::Arg::Undefined}, true, false},
      {AS3::Test::N(kNaN), AS3::Test::N(kNaN), false, false},
      {AS3::Test::B(true), AS3::Test::I(1), true, false},
      {AS3::Test::S("a"), AS3::Test::S("a"), true, true},
      {AS3::Test::S("a"), AS3::Test::S("b"), false, false},
  };
  for (const Case& c : cases) {
    CountedValue eq = Binary(&VirtualMachine::OpEquals, vm.Make(c.A), vm.Make(c.B));
    CountedValue strict = Binary(&VirtualMachine::OpStrictEquals, vm.Make(c.A), vm.Make(c.B));
    EXPECT_TRUE(IsBool(eq, c.Equal));
    EXPECT_TRUE(IsBool(strict, c.Strict));
  }
}

// relational comparisons

TEST_F(TypeOperationsTest, RelationalComparisons) {
  // Mixed operands compare as numbers: "10" is above 9 although it sorts before "9" as text, and
  // the int -1 is below the uint 0, so it is not reinterpreted as a large unsigned value. With
  // NaN, or undefined and "x" which convert to it, the four answers are false, so less-equals
  // cannot be computed as the negation of greater-than.
  struct Case {
    AS3::Test::Arg A, B;
    bool Lt, Le, Gt, Ge;
  } cases[] = {
      {AS3::Test::I(1), AS3::Test::I(2), true, true, false, false},
      {AS3::Test::I(2), AS3::Test::I(2), false, true, false, true},
      {AS3::Test::N(2.5), AS3::Test::I(2), false, false, true, true},
      {AS3::Test::I(-1), AS3::Test::U(0), true, true, false, false},
      {AS3::Test::S("a"), AS3::Test::S("b"), true, true, false, false},
      {AS3::Test::S("10"), AS3::Test::I(9), false, false, true, true},
      {AS3::Test::N(kNaN), AS3::Test::I(1), false, false, false, false},
      {AS3::Test::I(1), AS3::Test::N(kNaN), false, false, false, false},
      {{AS3::Test::Arg::Undefined}, AS3::Test::I(1), false, false, false, false},
      {AS3::Test::I(1), AS3::Test::S("x"), false, false, false, false},
  };
  void (VirtualMachine::*ops[])() = {&VirtualMachine::OpLessThan, &VirtualMachine::OpLessEquals,
                                     &VirtualMachine::OpGreaterThan, &VirtualMachine::OpGreaterEquals};
  for (const Case& c : cases) {
    // Same order as ops above; the index i pairs each expectation with its operation.
    const bool want[] = {c.Lt, c.Le, c.Gt, c.Ge};
    for (int i = 0; i < 4; ++i) {
      CountedValue r = Binary(ops[i], vm.Make(c.A), vm.Make(c.B));
      EXPECT_TRUE(IsBool(r, want[i])) << "operation " << i << " of " << c.A.N << ", " << c.B.N;
    }
  }
}

// inclocal, declocal

TEST_F(TypeOperationsTest, IncLocalAndDecLocalGiveNumbers) {
  // The register is converted to a number and not added as text, so "3" becomes 4. The result is a
  // Number, which lets 2147483647 step up to 2147483648 without wrapping.
  struct Case {
    AS3::Test::Arg Reg;
    double Inc, Dec;
  } cases[] = {
      {{AS3::Test::Arg::Undefined}, kNaN, kNaN}, {AS3::Test::S("3"), 4, 2},     {AS3::Test::B(false), 1, -1},
      {AS3::Test::B(true), 2, 0},                {AS3::Test::I(5), 6, 4},       {{AS3::Test::Arg::Null}, 1, -1},
      {AS3::Test::I(2147483647), 2147483648.0, 2147483646},
  };
  for (const Case& c : cases) {
    // Register 0 is left undefined as a guard: it shows that only the register named by the index
    // is written.
    CountedValue regs[2];
    regs[1] = vm.Make(c.Reg);
    vm->OpIncLocal(regs, 1);
    EXPECT_TRUE(IsNumber(regs[1], c.Inc)) << c.Inc;
    // The increment has replaced the value, so the register is loaded again before it is
    // decremented.
    regs[1] = vm.Make(c.Reg);
    vm->OpDecLocal(regs, 1);
    EXPECT_TRUE(IsNumber(regs[1], c.Dec)) << c.Dec;
    EXPECT_TRUE(regs[0].IsUndefined());
  }
}

TEST_F(TypeOperationsTest, IncLocalThatRaisesLeavesTheRegister) {
  CountedValue thrower = vm.ThrowingObject();
  // A second holder of the same object, so that the register can be compared with the original
  // afterwards.
  CountedValue reg(thrower);
  vm->OpIncLocal(&reg, 0);
  EXPECT_EQ(vm.TakeError().first, LibraryTestVm::kThrownText);
  // For objects strict equality is identity: the register must still hold this very object, not
  // NaN or a partial result.
  EXPECT_TRUE(Value::StrictEquals(reg, thrower));
}

// istype, astype, coerce

TEST_F(TypeOperationsTest, IsTypeOfPrimitives) {
  // For int and uint the value decides, not the kind it is stored in: the Number 3 is an int and
  // 3.5 is not, and the uint 2147483647 is an int while 2147483648 is one too many. There is no
  // conversion, so "1" is not an int and true is not one either. Null and undefined belong to no
  // type tested here, Object included.
  struct Case {
    AS3::Test::Arg V;
    TypeName Type;
    bool Is;
  } cases[] = {
      {AS3::Test::N(3), kInt, true},
      {AS3::Test::N(3.5), kInt, false},
      {AS3::Test::N(3.5), kNumber, true},
      {AS3::Test::I(-1), kUInt, false},
      {AS3::Test::I(-1), kInt, true},
      {AS3::Test::I(3), kNumber, true},
      {AS3::Test::U(2147483648.0), kInt, false},
      {AS3::Test::U(2147483647), kInt, true},
      {AS3::Test::N(4294967295.0), kUInt, true},
      {AS3::Test::N(4294967296.0), kUInt, false},
      {AS3::Test::N(-2147483648.0), kInt, true},
      {AS3::Test::N(-2147483649.0), kInt, false},
      {AS3::Test::N(kNaN), kInt, false},
      {AS3::Test::N(kNaN), kNumber, true},
      {AS3::Test::N(std::numeric_limits<double>::infinity()), kInt, false},
      {AS3::Test::I(1), kBoolean, false},
      {AS3::Test::B(true), kBoolean, true},
      {AS3::Test::B(true), kInt, false},
      {AS3::Test::S("x"), kString, true},
      {AS3::Test::S("1"), kInt, false},
      {AS3::Test::I(3), kObject, true},
      {AS3::Test::S("x"), kObject, true},
      {{AS3::Test::Arg::Undefined}, kObject, false},
      {{AS3::Test::Arg::Null}, kObject, false},
      {{AS3::Test::Arg::Null}, kString, false},
      {AS3::Test::I(1), kString, false},
  };
  for (const Case& c : cases) {
    CountedValue r = Typed(&VirtualMachine::OpIsType, c.Type, vm.Make(c.V));
    EXPECT_TRUE(IsBool(r, c.Is)) << "type " << c.Type << " of " << c.V.N << c.V.Text;
    EXPECT_FALSE(vm->IsExceptionPending());
  }
}

TEST_F(TypeOperationsTest, IsTypeOfObjectsFollowsTheClassChain) {
  CountedValue typeError = New("TypeError");
  CountedValue error = New("Error");
  CountedValue errorClass = ClassValue("Error");
  struct Case {
    // Points at the locals above, which keep the objects alive while the table is used.
    const Value* V;
    TypeName Type;
    bool Is;
  } cases[] = {
      {&typeError, kTypeError, true}, {&typeError, kError, true},   {&typeError, kObject, true},
      {&error, kTypeError, false},    {&error, kError, true},       {&error, kString, false},
      {&errorClass, kClass, true},    {&errorClass, kObject, true}, {&errorClass, kError, false},
  };
  for (const Case& c : cases) {
    CountedValue r = Typed(&VirtualMachine::OpIsType, c.Type, *c.V);
    EXPECT_TRUE(IsBool(r, c.Is)) << "type " << c.Type;
  }
}

TEST_F(TypeOperationsTest, AsTypeKeepsInstancesOfTheClassAndItsSubclasses) {
  CountedValue typeError = New("TypeError");
  CountedValue error = New("Error");
  CountedValue r = Typed(&VirtualMachine::OpAsType, kError, typeError);
  EXPECT_TRUE(Value::StrictEquals(r, typeError));
  r = Typed(&VirtualMachine::OpAsType, kError, error);
  EXPECT_TRUE(Value::StrictEquals(r, error));
  // The test goes only upwards: a TypeError is an Error, but a plain Error is not a TypeError.
  r = Typed(&VirtualMachine::OpAsType, kTypeError, error);
  EXPECT_TRUE(r.IsNull());
  r = Typed(&VirtualMachine::OpAsType, kError, vm.NewObject());
  EXPECT_TRUE(r.IsNull());
  r = Typed(&VirtualMachine::OpAsType, kInt, AS3::Test::NumberValue(3.5));
  EXPECT_TRUE(r.IsNull());
  // 3 is accepted as an int but not converted; the value that comes back is still of kind Number.
  r = Typed(&VirtualMachine::OpAsType, kInt, AS3::Test::NumberValue(3));
  EXPECT_TRUE(IsNumber(r, 3));
}

// A run-time name is refused by all three operations. A class that cannot be found is an error for
// coerce alone; the two tests answer false or null instead, as the next test shows.
TEST_F(TypeOperationsTest, TypeNameErrors) {
  struct Case {
    TypedOp Op;
    TypeName Type;
    Error Raised;
  } cases[] = {
      {&VirtualMachine::OpIsType, kRuntimeNs, {"TypeError", 1078}},
      {&VirtualMachine::OpAsType, kRuntimeNs, {"TypeError", 1078}},
      {&VirtualMachine::OpCoerce, kRuntimeNs, {"TypeError", 1078}},
      {&VirtualMachine::OpCoerce, kMissing, {"ReferenceError", 1069}},
  };
  for (const Case& c : cases) {
    CountedValue r = Typed(c.Op, c.Type, AS3::Test::IntValue(1));
    EXPECT_EQ(vm.TakeError(), c.Raised) << "type " << c.Type;
    // In place: the operand stays.
    EXPECT_TRUE(r.IsKind(ValueKind::Int));
  }
}

TEST_F(TypeOperationsTest, NoValueIsOfAClassThatIsNotLoaded) {
  CountedValue r = Typed(&VirtualMachine::OpIsType, kMissing, AS3::Test::IntValue(1));
  EXPECT_EQ(vm.TakeError(), AS3::Test::kNoError);
  EXPECT_TRUE(r.IsKind(ValueKind::Boolean) && !r.GetBool());
  r = Typed(&VirtualMachine::OpAsType, kMissing, New("Error"));
  EXPECT_EQ(vm.TakeError(), AS3::Test::kNoError);
  EXPECT_TRUE(r.IsNull());
}

TEST_F(TypeOperationsTest, CoerceConvertsInPlace) {
  // Text is parsed as a number and its fraction cut off, so "3.7" gives 3 and not 4.
  CountedValue r = Typed(&VirtualMachine::OpCoerce, kInt, vm.StringValue("3.7"));
  EXPECT_TRUE(r.IsKind(ValueKind::Int) && r.GetInt() == 3);
  r = Typed(&VirtualMachine::OpCoerce, kString, AS3::Test::IntValue(5));
  EXPECT_EQ(LibraryTestVm::Text(r), "5");
  // Null stays null here, unlike in an addition, where it is joined as the text "null".
  r = Typed(&VirtualMachine::OpCoerce, kString, Value::GetNullConst());
  EXPECT_TRUE(r.IsNull());
  r = Typed(&VirtualMachine::OpCoerce, kNumber, Value::GetUndefinedConst());
  EXPECT_TRUE(IsNumber(r, kNaN));
  // Coercing to the any type leaves the value alone; undefined is not even turned into null.
  r = Typed(&VirtualMachine::OpCoerce, kAny, Value::GetUndefinedConst());
  EXPECT_TRUE(r.IsUndefined());
  CountedValue typeError = New("TypeError");
  r = Typed(&VirtualMachine::OpCoerce, kError, typeError);
  EXPECT_TRUE(Value::StrictEquals(r, typeError));
  EXPECT_FALSE(vm->IsExceptionPending());
}

TEST_F(TypeOperationsTest, CoerceThatFailsRaisesTypeError) {
  CountedValue object = vm.NewObject();
  CountedValue r = Typed(&VirtualMachine::OpCoerce, kError, object);
  EXPECT_EQ(vm.TakeError(), Error("TypeError", 1034));
  // A failed coercion leaves the operand in its slot, the same object as before and not a null put
  // in its place.
  EXPECT_TRUE(Value::StrictEquals(r, object));
  // A conversion that raises passes its own error on.
  r = Typed(&VirtualMachine::OpCoerce, kInt, vm.ThrowingObject());
  EXPECT_EQ(vm.TakeError().first, LibraryTestVm::kThrownText);
}

TEST_F(TypeOperationsTest, CoerceString) {
  CountedValue r = Unary(&VirtualMachine::OpCoerceString, Value::GetNullConst());
  EXPECT_TRUE(r.IsNull());
  // Undefined becomes null, not the text "undefined".
  r = Unary(&VirtualMachine::OpCoerceString, Value::GetUndefinedConst());
  EXPECT_TRUE(r.IsNull());
  r = Unary(&VirtualMachine::OpCoerceString, AS3::Test::IntValue(5));
  EXPECT_TRUE(r.IsKind(ValueKind::String));
  EXPECT_EQ(LibraryTestVm::Text(r), "5");
  r = Unary(&VirtualMachine::OpCoerceString, vm.NewObject());
  EXPECT_EQ(LibraryTestVm::Text(r), "[object Object]");
  CountedValue thrower = vm.ThrowingObject();
  r = Unary(&VirtualMachine::OpCoerceString, thrower);
  EXPECT_EQ(vm.TakeError().first, LibraryTestVm::kThrownText);
  // The thrown error leaves the object unconverted in its slot.
  EXPECT_TRUE(Value::StrictEquals(r, thrower));
}

// coerce to String, run twice at one name: the first run finds the class
// and keeps it in the file's type cache, the second meets it there. Both
// answer alike: a String that is not null (interned, empty, pending,
// non-ASCII) is kept as the same node; the null String, null and
// undefined become null; other values their text; other classes convert
// a String.
TEST_F(TypeOperationsTest, CoerceToStringAnswersAlikeWithTheTypeFoundOrCached) {
  ScriptStringManager* strings = vm->GetStringManager();
  // One byte more than half on each side, so the two together pass kPendingMinSize whether it is
  // odd or even.
  const std::string half(ScriptStringManager::kPendingMinSize / 2 + 1, 'p');
  ScriptStringNode* left = strings->CreateNode(half.c_str(), half.size());
  ScriptStringNode* right = strings->CreateNode(half.c_str(), half.size());
  CountedValue pending;
  // The assignment takes a reference of its own. The one that came with the new node is dropped on
  // the next line, which leaves the local pending as the holder.
  pending.AssignStringNode(strings->CreateConcatNode(left, right));
  pending.GetStringNodeAsHeld()->DropRef();
  left->DropRef();
  right->DropRef();
  ASSERT_TRUE(pending.GetStringNodeAsHeld()->IsPending());
  // A value of kind String whose node is the null node is put together by hand: first a valid
  // undefined value, then the kind and the node. No reference is added for the node, which is why
  // the value is reset at the end of the test.
  Value nullString;
  nullString.InitUndefined();
  nullString.mFlags = UInt32(ValueKind::String);
  nullString.mPayload.pString = strings->GetNullNode();
  const struct {
    const char* what;
    CountedValue value;
    // Also null in the pending row, where it is not consulted: a kept String is compared by its
    // node. Reading the text there would intern it, and the second run would no longer see a
    // pending one.
    const char* text;  // the result's text; null: the result is null
  } cases[] = {
      {"interned", vm.StringValue("abc"), "abc"},
      {"empty", vm.StringValue(""), ""},
      {"non-ASCII", vm.StringValue("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9"},
      {"pending", pending, nullptr},
      {"null String", nullString, nullptr},
      {"null", Value::GetNullConst(), nullptr},
      {"undefined", Value::GetUndefinedConst(), nullptr},
      {"int", AS3::Test::IntValue(-12), "-12"},
      {"Number", AS3::Test::NumberValue(2.5), "2.5"},
      {"object", vm.NewObject(), "[object Object]"},
  };
  for (int run = 0; run < 2; ++run) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (run ? " cached" : " found"));
      CountedValue r = Typed(&VirtualMachine::OpCoerce, kString, c.value);
      EXPECT_FALSE(vm->IsExceptionPending());
      // The null String has the right kind but must become null, so it is excluded by its node and
      // not by its kind.
      const bool keeps = c.value.IsKind(ValueKind::String) && c.value.GetStringNodeAsHeld() != strings->GetNullNode();
      if (keeps) {
        ASSERT_TRUE(r.IsKind(ValueKind::String));
        // The same node, not merely the same characters: coercion must neither copy the text nor
        // flatten a pending one.
        EXPECT_EQ(r.GetStringNodeAsHeld(), c.value.GetStringNodeAsHeld());
      } else if (c.text) {
        EXPECT_EQ(LibraryTestVm::Text(r), c.text);
      } else {
        EXPECT_TRUE(r.IsNull());
      }
    }
    // Without an entry in the cache after the first run, the second would take the same path again
    // and prove nothing.
    EXPECT_NE(File()->GetCachedType(Name(kString)), nullptr);
  }
  // The cached type of another class still converts a String.
  for (int run = 0; run < 2; ++run) {
    // Guards against a shortcut that returns a String as it is for any cached type: "41" must
    // still become an int, and the non-empty "x" must become true.
    CountedValue r = Typed(&VirtualMachine::OpCoerce, kInt, vm.StringValue("41"));
    EXPECT_TRUE(r.IsKind(ValueKind::Int) && r.GetInt() == 41);
    r = Typed(&VirtualMachine::OpCoerce, kBoolean, vm.StringValue("x"));
    EXPECT_TRUE(IsBool(r, true));
  }
  // The value never took a reference to the null node, so it is overwritten with undefined and
  // nothing is released.
  nullString.InitUndefined();
}

// istypelate, astypelate

TEST_F(TypeOperationsTest, LateTypeTestsTakeTheClassFromTheStack) {
  // The late forms take the class from the top of the stack, above the value, in place of a name
  // from the block. They consume both and leave the answer in the value's slot.
  CountedValue typeError = New("TypeError");
  CountedValue errorClass = ClassValue("Error");
  CountedValue r = Late(&VirtualMachine::OpIsTypeLate, typeError, errorClass);
  EXPECT_TRUE(IsBool(r, true));
  r = Late(&VirtualMachine::OpIsTypeLate, vm.NewObject(), errorClass);
  EXPECT_TRUE(IsBool(r, false));
  r = Late(&VirtualMachine::OpAsTypeLate, typeError, errorClass);
  EXPECT_TRUE(Value::StrictEquals(r, typeError));
  r = Late(&VirtualMachine::OpAsTypeLate, vm.NewObject(), errorClass);
  EXPECT_TRUE(r.IsNull());
  // As with the form that takes a name, 3 passes as an int and comes back with its kind Number
  // unchanged.
  r = Late(&VirtualMachine::OpAsTypeLate, AS3::Test::NumberValue(3), ClassValue("int"));
  EXPECT_TRUE(IsNumber(r, 3));
  EXPECT_FALSE(vm->IsExceptionPending());
}

TEST_F(TypeOperationsTest, LateTypeTestErrors) {
  // astypelate tells undefined (1010) and null (1009) apart from other values that are not classes
  // (1041), whereas istypelate answers 1041 for null too.
  struct Case {
    void (VirtualMachine::*Op)();
    AS3::Test::Arg Type;
    SInt32 Id;
  } cases[] = {
      {&VirtualMachine::OpIsTypeLate, AS3::Test::S("Error"), 1041},
      {&VirtualMachine::OpIsTypeLate, {AS3::Test::Arg::Null}, 1041},
      {&VirtualMachine::OpAsTypeLate, {AS3::Test::Arg::Undefined}, 1010},
      {&VirtualMachine::OpAsTypeLate, {AS3::Test::Arg::Null}, 1009},
      {&VirtualMachine::OpAsTypeLate, AS3::Test::S("Error"), 1041},
      {&VirtualMachine::OpAsTypeLate, {AS3::Test::Arg::Obj}, 1041},
  };
  for (const Case& c : cases) {
    CountedValue r = Late(c.Op, AS3::Test::IntValue(1), vm.Make(c.Type));
    EXPECT_EQ(vm.TakeError(), Error("TypeError", c.Id));
    // The type operand has been removed and the int below it is still there, neither replaced by
    // null nor by false.
    EXPECT_TRUE(r.IsKind(ValueKind::Int));
  }
}

// instanceof

TEST_F(TypeOperationsTest, InstanceOfWalksTheClassChain) {
  CountedValue typeError = New("TypeError");
  CountedValue errorClass = ClassValue("Error");
  CountedValue typeErrorClass = ClassValue("TypeError");
  struct Case {
    // Null and undefined are instances of nothing and raise no error. The class Error is not an
    // instance of itself: it is a value of Class, as the check after the loop confirms.
    CountedValue V;
    const Value* Type;
    bool Is;
  } cases[] = {
      {typeError, &errorClass, true},
      {typeError, &typeErrorClass, true},
      {New("Error"), &typeErrorClass, false},
      {vm.NewObject(), &errorClass, false},
      {Value::GetNullConst(), &errorClass, false},
      {Value::GetUndefinedConst(), &errorClass, false},
      {errorClass, &errorClass, false},
  };
  for (const Case& c : cases) {
    CountedValue r = Late(&VirtualMachine::OpInstanceOf, c.V, *c.Type);
    EXPECT_TRUE(IsBool(r, c.Is));
    EXPECT_FALSE(vm->IsExceptionPending());
  }
  CountedValue r = Late(&VirtualMachine::OpInstanceOf, errorClass, ClassValue("Class"));
  EXPECT_TRUE(IsBool(r, true));
  r = Late(&VirtualMachine::OpInstanceOf, vm.NewObject(), ClassValue("Object"));
  EXPECT_TRUE(IsBool(r, true));
  // A function as the type is accepted.
  CountedValue function = New("Function");
  // The next check is about operands of this kind, so the constructor must really have produced a
  // Function value and not a plain object.
  ASSERT_TRUE(function.IsKind(ValueKind::Function));
  r = Late(&VirtualMachine::OpInstanceOf, vm.NewObject(), function);
  EXPECT_TRUE(IsBool(r, false));
  EXPECT_FALSE(vm->IsExceptionPending());
}

// Global, activation and catch objects have traits without a parent;
// they are still Objects, and nothing else.
TEST_F(TypeOperationsTest, InstanceOfObjectHoldsForTraitsWithoutAParent) {
  NamespaceObject* ns = vm->GetPublicNamespace();
  ns->AddRef();
  // Same arguments as in MakeInstance but for the name, the null parent and the last flag. A walk
  // up the parents from here never meets Object, so the answer true below cannot come from such a
  // walk alone.
  GeneratedObjectTraits* traits =
      new (vm->GetHeap()) GeneratedObjectTraits(vm.Get(), vm.Str("global"), ns, nullptr, true, true);
  void* memory = traits->AllocInstanceMemory();
  ASSERT_NE(memory, nullptr);
  CountedValue global;
  global.AdoptObject(new (memory) ScriptInstance(traits));
  traits->Release();
  EXPECT_TRUE(IsBool(Late(&VirtualMachine::OpInstanceOf, global, ClassValue("Object")), true));
  EXPECT_TRUE(IsBool(Late(&VirtualMachine::OpInstanceOf, global, ClassValue("Error")), false));
  // Null remains excluded; being an Object without a parent is a matter of having traits, which
  // null does not.
  EXPECT_TRUE(IsBool(Late(&VirtualMachine::OpInstanceOf, Value::GetNullConst(), ClassValue("Object")), false));
  EXPECT_FALSE(vm->IsExceptionPending());
}

TEST_F(TypeOperationsTest, InstanceOfNeedsAClassOrAFunction) {
  const AS3::Test::Arg types[] = {AS3::Test::S("Error"), {AS3::Test::Arg::Null}, {AS3::Test::Arg::Undefined}, {AS3::Test::Arg::Obj},
                             AS3::Test::I(1)};
  for (const AS3::Test::Arg& type : types) {
    // The left operand is null, which would answer false for a proper class. The error shows that
    // the type is checked even when the value could have settled the answer.
    Late(&VirtualMachine::OpInstanceOf, Value::GetNullConst(), vm.Make(type));
    EXPECT_EQ(vm.TakeError(), Error("TypeError", 1040));
  }
}

// in

TEST_F(TypeOperationsTest, InFindsPropertiesOfObjectsAndPrimitives) {
  CountedValue object = vm.NewObject();
  // A property of the object itself, in contrast to "toString", which this object does not define
  // but which the search must find as well.
  ASSERT_TRUE(GetScriptObject(object)->AddDynamicPropertyByString(vm.Str("here"), AS3::Test::IntValue(1), 0));
  // One element, so index 0 is found and index 1 lies just past the end. The text "7" is an index
  // out of range as well.
  CountedValue array = vm.NewArray({vm.StringValue("x")});
  struct Case {
    CountedValue Name;
    const Value* Object;
    bool Found;
  } cases[] = {
      {vm.StringValue("here"), &object, true},
      {vm.StringValue("absent"), &object, false},
      {vm.StringValue("toString"), &object, true},
      {vm.StringValue("length"), &array, true},
      {AS3::Test::IntValue(0), &array, true},
      {AS3::Test::IntValue(1), &array, false},
      {vm.StringValue("7"), &array, false},
  };
  for (const Case& c : cases) {
    // The operands' references go with them: the counts of the object
    // and the name's node are as before.
    const UInt32 objectCount = GetScriptObject(*c.Object)->GetRefCount();
    // The raw pointer remains good after the operation because the table's own value keeps holding
    // the node.
    const ScriptStringNode* node = c.Name.IsKind(ValueKind::String) ? c.Name.GetStringNodeAsHeld() : nullptr;
    const UInt32 nameCount = node ? node->RefCount : 0;
    CountedValue r = Late(&VirtualMachine::OpIn, c.Name, *c.Object);
    // The distance from the start of the table gives the number of the failing row.
    EXPECT_TRUE(IsBool(r, c.Found)) << "case " << (&c - cases);
    EXPECT_FALSE(vm->IsExceptionPending());
    EXPECT_EQ(GetScriptObject(*c.Object)->GetRefCount(), objectCount) << "case " << (&c - cases);
    if (node) {
      EXPECT_EQ(node->RefCount, nameCount) << "case " << (&c - cases);
    }
  }
  // The right operand may be a primitive: length is found on the String value although there is no
  // object on the stack.
  CountedValue r = Late(&VirtualMachine::OpIn, vm.StringValue("length"), vm.StringValue("abc"));
  EXPECT_TRUE(IsBool(r, true));
}

// Undefined and null raise the same error here, unlike in astypelate, where undefined has an id of
// its own.
TEST_F(TypeOperationsTest, InOnUndefinedOrNullRaises) {
  Late(&VirtualMachine::OpIn, vm.StringValue("x"), Value::GetUndefinedConst());
  EXPECT_EQ(vm.TakeError(), Error("TypeError", 1009));
  Late(&VirtualMachine::OpIn, vm.StringValue("x"), Value::GetNullConst());
  EXPECT_EQ(vm.TakeError(), Error("TypeError", 1009));
}

TEST_F(TypeOperationsTest, InDropsTheErrorOfAnObjectsOwnLookup) {
  // Its GetProperty leaves an exception pending and returns false.
  CountedValue object = MakeInstance(kTypeCode_None, true);
  ASSERT_TRUE(GetScriptObject(object));
  CountedValue r = Late(&VirtualMachine::OpIn, vm.StringValue("x"), object);
  EXPECT_TRUE(IsBool(r, false));
  // The exception set during the look-up must have been cleared by the operation. If it stayed
  // pending, it would surface later at an unrelated instruction.
  EXPECT_FALSE(vm->IsExceptionPending());
}

// typeof

TEST_F(TypeOperationsTest, TypeOfNamesTheKind) {
  Value method;
  method.InitThunk(&kLeftValueOf);
  // A kind that scripts are not meant to see; it is the one row that reaches the answer "unknown".
  Value methodIndex;
  methodIndex.InitMethodInd(0, nullptr);
  CountedValue ns;
  ns.InitObjectKind(ValueKind::Namespace, vm->GetPublicNamespace());
  CountedValue closure;
  // Reading a method off an object gives a function value tied to that object, a different kind
  // from the bare thunk above; typeof must call both "function".
  ASSERT_TRUE(vm->GetPropertyOfValue(vm.NewObject(), vm.Public("toString"), &closure));
  // Function.prototype is a function held as a plain object.
  CountedValue functionPrototype;
  ASSERT_TRUE(vm->GetPropertyOfValue(ClassValue("Function"), vm.Public("prototype"), &functionPrototype));
  ASSERT_TRUE(functionPrototype.IsKind(ValueKind::Object));
  // Null and class values answer "object", and the three numeric kinds all answer "number".
  // functionPrototype has kind Object yet must answer "function", so the kind alone does not
  // decide.
  struct Case {
    CountedValue V;
    const char* Name;
  } cases[] = {
      {Value::GetUndefinedConst(), "undefined"},
      {Value::GetNullConst(), "object"},
      {AS3::Test::BoolValue(false), "boolean"},
      {AS3::Test::IntValue(1), "number"},
      {AS3::Test::UIntValue(1), "number"},
      {AS3::Test::NumberValue(kNaN), "number"},
      {vm.StringValue("s"), "string"},
      {vm.NewObject(), "object"},
      {New("Error"), "object"},
      {ClassValue("Error"), "object"},
      {method, "function"},
      {closure, "function"},
      {functionPrototype, "function"},
      {methodIndex, "unknown"},
      {MakeInstance(kTypeCode_XMLList, false), "xml"},
      {MakeInstance(kTypeCode_XML, false), "xml"},
      {ns, "object"},
  };
  for (const Case& c : cases) {
    CountedValue r = Unary(&VirtualMachine::OpTypeOf, c.V);
    EXPECT_EQ(LibraryTestVm::Text(r), c.Name);
  }
}

// pushconstant

TEST_F(TypeOperationsTest, PushConstantPushesTheFileObjectOrTheGlobalObject) {
  CountedValue errorClass = ClassValue("Error");
  // The object and its kind are handed over separately, so the operation has to restore the kind
  // when it pushes; the check for ValueKind::Class below covers that.
  const UInt32 index = File()->AddCodeConstant(errorClass.GetObject(), ValueKind::Class);
  ASSERT_LT(index, File()->GetCodeConstantCount());
  vm->OpPushConstant(File(), index);
  ASSERT_EQ(Depth(), 1u);
  CountedValue r = Pop();
  EXPECT_TRUE(r.IsKind(ValueKind::Class));
  EXPECT_EQ(r.GetObject(), errorClass.GetObject());

  // A reserved index that does not refer to the file's constants but to the global object of the
  // VM.
  vm->OpPushConstant(File(), LoadedAbcFile::kGlobalObjectConstant);
  ASSERT_EQ(Depth(), 1u);
  r = Pop();
  EXPECT_TRUE(r.IsKind(ValueKind::Object));
  EXPECT_EQ(r.GetObject(), vm->GetGlobalValue().GetObject());

  // The count itself is the first index past the end. Nothing may be pushed in that case, and the
  // error is a VerifyError.
  vm->OpPushConstant(File(), File()->GetCodeConstantCount());
  EXPECT_EQ(Depth(), 0u);
  EXPECT_EQ(vm.TakeError().first, "VerifyError");
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel

namespace Ambrel {
namespace AS3 {
namespace {

// The operations reached through translated byte code: the loop passes
// their operands and dispatches their errors.
class TypeOperationsCodeTest : public ::testing::Test {
 protected:
  // The scope values are dropped first, then the loaded files, and last the parsed blocks those
  // files were made from.
  void TearDown() override {
    mOuterScope.Destroy();
    for (LoadedAbcFile* f : mLoaded) f->Release();
    for (AbcFile* a : mParsed) a->Release();
  }

  // Runs the body of code (built with a's pools) and answers the result's
  // kind and text, or the error as "<class id>".
  std::string Run(AbcAssembler* a, const AsmCode& code, const std::vector<AS3::Test::AsmException>& handlers = {}) {
    // Adds the code as a method body and keeps its index for the call frame. The code must be
    // complete by now, and its names and constants already in a's pools, since the block is built
    // next.
    const uint32_t body = a->Body({a->Method(AS3::Test::AsmMethod()), 6, 3, 0, 4, code.Bytes(), handlers, {}});
    mBlocks.push_back(a->Build());
    AbcFile* abc = AS3::Test::ParseAbc(mBlocks.back());
    // Texts in angle brackets match no expected value, so a block that fails to parse or load
    // shows up as a readable mismatch and not as a crash.
    if (!abc) return "<no block>";
    // Recorded as soon as it exists, so TearDown releases it on the early returns below as well.
    mParsed.push_back(abc);
    LoadedAbcFile* file = vm->LoadAbcFile(abc, vm->GetDefaultDomain(), false);
    if (!file) return "<not loaded>";
    mLoaded.push_back(file);
    // The global object of the first script serves both as the receiver of the call and as the
    // only entry of the outer scope, where getlex finds its classes.
    ScriptObject* global = file->GetScriptGlobal(0);
    CountedValue self;
    self.AssignObject(global);
    // The array is a member used again by each run of a test, so the previous run's global has to
    // go first.
    mOuterScope.Resize(0);
    mOuterScope.PushBack(self);
    const UInt32 frames = vm->GetFrameCount();
    vm->PushCallFrame(Value::GetUndefinedConst(), file, body, self, 0, nullptr, false, &mOuterScope,
                      global->GetTraits());
    CountedValue result;
    vm->RunTopFrameForResult(&result);
    // The frame must be gone whether the code returned or raised; one left behind would disturb
    // the next run.
    EXPECT_EQ(vm->GetFrameCount(), frames);
    // Errors come back as text, for example "<TypeError 1009>", so one string comparison covers
    // both outcomes. Taking the error also clears it for the next run.
    if (vm->IsExceptionPending()) {
      const Error e = vm.TakeError();
      return "<" + e.first + " " + std::to_string(e.second) + ">";
    }
    const char* kinds[] = {"undefined", "boolean", "int", "uint", "number"};
    const UInt32 k = UInt32(result.GetKind());
    // The first five kinds are looked up by number. Null is tested before the String kind, so a
    // null result reads "null null" whatever kind holds it, and what is left counts as "object",
    // classes included.
    const std::string kind = k < 5 ? kinds[k] : result.IsNull() ? "null" : k == 10 ? "string" : "object";
    return kind + " " + vm.ToText(result);
  }

  LibraryTestVm vm;
  ValueArray mOuterScope;
  // A list, because adding a block does not move the earlier ones: their bytes stay in place for
  // the files that were parsed from them.
  std::list<std::vector<uint8_t>> mBlocks;
  std::vector<AbcFile*> mParsed;
  std::vector<LoadedAbcFile*> mLoaded;
};

enum : uint8_t {
  kPushNull = 0x20, kPushUndefined = 0x21, kPushByte = 0x24, kPushNaN = 0x28, kPop = 0x29, kPushString = 0x2C,
  kPushDouble = 0x2F, kReturnValue = 0x48, kGetLex = 0x60, kGetLocal1 = 0xD1, kSetLocal1 = 0xD5,
  kCoerceS = 0x85, kAsType = 0x86, kAsTypeLate = 0x87, kStrictEquals = 0xAC, kTypeOf = 0x95, kIncLocal = 0x92, kAdd = 0xA0, kLessThan = 0xAD,
  kInstanceOf = 0xB1, kIsType = 0xB2, kConstruct = 0x42, kNewObject = 0x55, kGetProperty = 0x66, kCoerce = 0x80,
};

// The values the type sites below test, each read back from a plain
// object's property so that the translator knows nothing of its type.
enum HiddenValue { kNewError, kNewTypeError, kPlainObject, kNullValue, kUndefinedValue, kFive, kErrorClass };

// Emits code that stores the value as property v of a new object and reads it straight back, which
// leaves just the value on the stack. For kFive that is: push "v", push 5, make an object from one
// pair, get v.
void PushHidden(AbcAssembler* a, AsmCode* code, HiddenValue v) {
  const uint32_t name = a->QName("", "v");
  // Undefined is produced by reading v from an object that has no such property.
  if (v == kUndefinedValue) {
    code->Op(kNewObject, 0).Op(kGetProperty, name);
    return;
  }
  code->Op(kPushString, a->String("v"));
  switch (v) {
    case kNewError: code->Op(kGetLex, a->QName("", "Error")).Op(kConstruct, 0); break;
    case kNewTypeError: code->Op(kGetLex, a->QName("", "TypeError")).Op(kConstruct, 0); break;
    case kPlainObject: code->Op(kNewObject, 0); break;
    case kNullValue: code->Op(kPushNull); break;
    case kFive: code->Op(kPushByte, 5); break;
    // What remains is kErrorClass: the class itself, fetched by name but not constructed.
    default: code->Op(kGetLex, a->QName("", "Error")); break;
  }
  code->Op(kNewObject, 1).Op(kGetProperty, name);
}

TEST_F(TypeOperationsCodeTest, OperationsRunFromByteCode) {
  struct Case {
    const char* What;
    // Takes the assembler because the strings, doubles and names the code refers to must be
    // entered in its pools before the block is built. The lambdas capture nothing, so they convert
    // to a plain function pointer.
    AsmCode (*Code)(AbcAssembler* a);
    const char* Result;
  } cases[] = {
      {"istype int of 3.0",
       [](AbcAssembler* a) { return AsmCode().Op(kPushDouble, a->Double(3.0)).Op(kIsType, a->QName("", "int")); },
       "boolean true"},
      {"istype int of 3.5",
       [](AbcAssembler* a) { return AsmCode().Op(kPushDouble, a->Double(3.5)).Op(kIsType, a->QName("", "int")); },
       "boolean false"},
      {"add of a String and an int",
       [](AbcAssembler* a) { return AsmCode().Op(kPushString, a->String("1")).Op(kPushByte, 2).Op(kAdd); },
       "string 12"},
      {"coerce_s of null", [](AbcAssembler*) { return AsmCode().Op(kPushNull).Op(kCoerceS); }, "null null"},
      {"coerce_s of 5", [](AbcAssembler*) { return AsmCode().Op(kPushByte, 5).Op(kCoerceS); }, "string 5"},
      {"lessthan with NaN", [](AbcAssembler*) { return AsmCode().Op(kPushNaN).Op(kPushByte, 1).Op(kLessThan); },
       "boolean false"},
      {"typeof of a class",
       [](AbcAssembler* a) { return AsmCode().Op(kGetLex, a->QName("", "Error")).Op(kTypeOf); }, "string object"},
      {"typeof of undefined", [](AbcAssembler*) { return AsmCode().Op(kPushUndefined).Op(kTypeOf); },
       "string undefined"},
      {"inclocal of a String",
       [](AbcAssembler* a) {
         // The String goes into register 1, is incremented there and read back: "3" becomes the
         // Number 4.
         return AsmCode().Op(kPushString, a->String("3")).Op(kSetLocal1).Op(kIncLocal, 1).Op(kGetLocal1);
       },
       "number 4"},
      {"astypelate with a null type", [](AbcAssembler*) { return AsmCode().Op(kPushByte, 1).Op(kPushNull).Op(kAsTypeLate); },
       "<TypeError 1009>"},
      {"instanceof of a String type",
       [](AbcAssembler* a) { return AsmCode().Op(kPushNull).Op(kPushString, a->String("x")).Op(kInstanceOf); },
       "<TypeError 1040>"},
      {"istype of a class not loaded",
       [](AbcAssembler* a) { return AsmCode().Op(kPushByte, 1).Op(kIsType, a->QName("", "NoSuchClassAnywhere")); },
       "boolean false"},
      // The translator must not keep the operand's type across the astype:
      // the strict comparison with null is decided when it runs.
      {"astype of a class not loaded",
       [](AbcAssembler* a) {
         return AsmCode()
             .Op(kPushByte, 1)
             .Op(kAsType, a->QName("", "NoSuchClassAnywhere"))
             .Op(kPushNull)
             .Op(kStrictEquals);
       },
       "boolean true"},
  };
  for (const Case& c : cases) {
    // A fresh assembler for each case, so each runs as a block of its own with its own pools.
    AbcAssembler a;
    a.Function(AsmCode().Op(0x47));
    AsmCode code = c.Code(&a);
    // The cases just leave their value on the stack; the return is added here once for all of
    // them.
    code.Op(kReturnValue);
    EXPECT_EQ(Run(&a, code), c.Result) << c.What;
  }
}

// coerce, astype and istype of a class over values of every sort, each
// after the site's name has tested an instance of the class itself.
TEST_F(TypeOperationsCodeTest, TypeSitesOfAClassAfterAnInstanceOfIt) {
  // The three operations differ on the same value: for 5 against Error, coerce raises 1034, astype
  // gives null and istype gives false. Null and undefined pass coerce, both as null.
  struct Case {
    uint8_t Op;
    const char* Type;
    HiddenValue V;
    const char* Result;
  } cases[] = {
      {kCoerce, "Error", kNewError, "object Error"},
      {kCoerce, "Error", kNewTypeError, "object TypeError"},
      {kCoerce, "TypeError", kNewError, "<TypeError 1034>"},
      {kCoerce, "Error", kPlainObject, "<TypeError 1034>"},
      {kCoerce, "Error", kNullValue, "null null"},
      {kCoerce, "Error", kUndefinedValue, "null null"},
      {kCoerce, "Error", kFive, "<TypeError 1034>"},
      {kAsType, "Error", kNewError, "object Error"},
      {kAsType, "Error", kNewTypeError, "object TypeError"},
      {kAsType, "TypeError", kNewError, "null null"},
      {kAsType, "Error", kPlainObject, "null null"},
      {kAsType, "Error", kNullValue, "null null"},
      {kAsType, "Error", kUndefinedValue, "null null"},
      {kAsType, "Error", kFive, "null null"},
      {kAsType, "Error", kErrorClass, "null null"},
      {kIsType, "Error", kNewError, "boolean true"},
      {kIsType, "Error", kNewTypeError, "boolean true"},
      {kIsType, "TypeError", kNewError, "boolean false"},
      {kIsType, "Error", kPlainObject, "boolean false"},
      {kIsType, "Error", kNullValue, "boolean false"},
      {kIsType, "Error", kUndefinedValue, "boolean false"},
      {kIsType, "Error", kFive, "boolean false"},
      {kIsType, "Error", kErrorClass, "boolean false"},
  };
  for (const Case& c : cases) {
    AbcAssembler a;
    a.Function(AsmCode().Op(0x47));
    // One name index serves both sites, so whatever the first operation remembers for that name is
    // in force when the second one runs.
    const uint32_t type = a.QName("", c.Type);
    AsmCode code;
    // Makes an instance of the very class and reads it back through a property, as PushHidden
    // does. The first operation therefore succeeds, and its result is popped.
    code.Op(kPushString, a.String("v")).Op(kGetLex, type).Op(kConstruct, 0).Op(kNewObject, 1);
    code.Op(kGetProperty, a.QName("", "v")).Op(c.Op, type).Op(kPop);
    PushHidden(&a, &code, c.V);
    // The site under test. With TypeError as the type and an Error as the value, a shortcut that
    // trusted the earlier success would let the value through.
    code.Op(c.Op, type).Op(kReturnValue);
    EXPECT_EQ(Run(&a, code), c.Result) << int(c.Op) << " " << c.Type << " of value " << int(c.V);
  }
}

TEST_F(TypeOperationsCodeTest, HandlerCatchesTheErrorOfAnOperation) {
  AbcAssembler a;
  a.Function(AsmCode().Op(0x47));
  // 0: pushbyte 1; 2: pushnull; 3: astypelate (TypeError 1009);
  // 4: returnvalue; 5: the handler.
  AsmCode code = AsmCode().Op(kPushByte, 1).Op(kPushNull).Op(kAsTypeLate).Op(kReturnValue);
  // The handler table below uses fixed byte offsets, so the test stops if the instructions before
  // the handler do not take up exactly five bytes: two for pushbyte with its operand and one for
  // each of the others.
  ASSERT_EQ(code.Here(), 5u);
  // The handler begins with the caught error on the stack; it is dropped and a marker text
  // returned in its place.
  code.Op(kPop).Op(kPushString, a.String("caught")).Op(kReturnValue);
  // The range 0 to 4 covers the astypelate at offset 3, and 5 is where the handler starts. The
  // answer "caught" shows that the error raised inside the operation reached the handler and did
  // not leave the frame.
  EXPECT_EQ(Run(&a, code, {AS3::Test::AsmException{0, 4, 5}}), "string caught");
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
