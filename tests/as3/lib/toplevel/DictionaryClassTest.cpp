// Dictionary over the real library: key normalisation, identity of
// object keys, assignment in any namespace, deletion, enumeration order
// across growth and removal, and weak keys whose objects die; the
// Endian constants.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as3/lib/toplevel/DictionaryClass.h"
#include "tests/as3/lib/LibraryTestSupport.h"

namespace Ambrel {
namespace AS3 {
namespace {

using namespace Test;

class DictionaryClassTest : public ::testing::Test {
 protected:
  CountedValue NewDictionary(bool weak = false) {
    std::vector<CountedValue> args;
    args.push_back(BoolValue(weak));
    CountedValue d = vm.Construct(vm.Class("flash.utils.Dictionary"), std::move(args));
    EXPECT_NE(DictionaryObject::FromValue(d), nullptr);
    return d;
  }
  Multiname Key(const Value& key) const { return Multiname(vm->GetPublicNamespace(), key); }
  void Put(const Value& d, const Value& key, const Value& v) {
    EXPECT_TRUE(vm->SetPropertyOfValue(d, Key(key), v));
    EXPECT_EQ(vm.TakeError().second, 0);
  }
  // The text of d[key]; "<none>" when the read finds nothing.
  std::string Read(const Value& d, const Value& key) {
    CountedValue out;
    if (!vm->GetPropertyOfValue(d, Key(key), &out)) return "<none>";
    return vm.ToText(out);
  }
  // The enumerated keys' texts joined by ",".
  std::string Keys(const Value& d) {
    DictionaryObject* dict = DictionaryObject::FromValue(d);
    std::string keys;
    for (UPInt i = dict->NextDynamicIndex(0); i != 0; i = dict->NextDynamicIndex(i)) {
      CountedValue name;
      dict->GetDynamicNameAt(&name, i);
      keys += (keys.empty() ? "" : ",") + vm.ToText(name);
    }
    return keys;
  }

  LibraryTestVm vm;
};

TEST_F(DictionaryClassTest, KeysOfOneNumberShareAnEntry) {
  struct Case {
    Arg Stored;
    Arg Read;
    bool Same;
  };
  const Case cases[] = {
      {S("5"), N(5), true},       {N(5), S("5.00"), true},  {I(5), N(5.0), true},
      {U(7), S("7"), true},       {S("05.5"), N(5.5), false}, {S("abc"), S("abc"), true},
      {N(1.5), S("1.5"), false},   {B(true), S("true"), false},
  };
  for (const Case& c : cases) {
    const CountedValue d = NewDictionary();
    Put(d, vm.Make(c.Stored), vm.StringValue("hit"));
    EXPECT_EQ(Read(d, vm.Make(c.Read)), c.Same ? "hit" : "<none>") << vm.ToText(vm.Make(c.Stored));
  }
}

// An int key stored, read or deleted is the Number of its value, at the
// ends of the int range too: each way round one entry, found by both
// kinds.
TEST_F(DictionaryClassTest, IntKeysAreTheNumbersOfTheirValues) {
  const SInt32 ints[] = {0, -1, 7, 65536, 2147483647, -2147483647 - 1};
  const CountedValue d = NewDictionary();
  DictionaryObject* dict = DictionaryObject::FromValue(d);
  for (size_t i = 0; i < sizeof ints / sizeof ints[0]; ++i) {
    SCOPED_TRACE(ints[i]);
    // Even positions are stored by int, odd ones by Number.
    if (i % 2 == 0)
      dict->AddDynamicProperty(IntValue(ints[i]), IntValue(SInt32(i)), 0);
    else
      dict->AddDynamicProperty(NumberValue(double(ints[i])), IntValue(SInt32(i)), 0);
    for (const Value& key : {IntValue(ints[i]), NumberValue(double(ints[i]))}) {
      const Value* cell = dict->FindKeyedCell(key);
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(vm.ToText(*cell), std::to_string(i));
    }
    EXPECT_EQ(dict->FindKeyedCell(IntValue(ints[i] ^ 0x100)), nullptr);
  }
  EXPECT_EQ(dict->GetEntryCount(), sizeof ints / sizeof ints[0]);
  EXPECT_EQ(Keys(d), "0,-1,7,65536,2147483647,-2147483648");
  // Each is deleted by the kind it was not stored by.
  for (size_t i = 0; i < sizeof ints / sizeof ints[0]; ++i) {
    SCOPED_TRACE(ints[i]);
    EXPECT_TRUE(dict->DeleteProperty(Key(i % 2 ? IntValue(ints[i]) : NumberValue(double(ints[i])))));
    EXPECT_EQ(dict->FindKeyedCell(IntValue(ints[i])), nullptr);
  }
  EXPECT_EQ(dict->GetEntryCount(), 0u);
}

TEST_F(DictionaryClassTest, ObjectKeysByIdentityAndDeletion) {
  const CountedValue d = NewDictionary();
  const CountedValue a = vm.NewObject(), b = vm.NewObject(), c = vm.NewObject();
  Put(d, a, vm.StringValue("A"));
  Put(d, b, vm.StringValue("B"));
  Put(d, vm.StringValue("5"), vm.StringValue("five"));
  EXPECT_EQ(Read(d, a), "A");
  EXPECT_EQ(Read(d, b), "B");
  EXPECT_EQ(Read(d, c), "<none>");

  DictionaryObject* dict = DictionaryObject::FromValue(d);
  EXPECT_TRUE(dict->DeleteProperty(Key(NumberValue(5.0))));
  EXPECT_FALSE(dict->DeleteProperty(Key(NumberValue(5.0))));
  EXPECT_TRUE(dict->DeleteProperty(Key(a)));
  EXPECT_EQ(Read(d, a), "<none>");
  EXPECT_EQ(dict->GetEntryCount(), 1u);
  // The remaining key comes back as the object itself.
  const UPInt i = dict->NextDynamicIndex(0);
  ASSERT_NE(i, 0u);
  CountedValue name;
  dict->GetDynamicNameAt(&name, i);
  EXPECT_EQ(GetScriptObject(name), GetScriptObject(b));
  EXPECT_EQ(dict->NextDynamicIndex(i), 0u);
}

TEST_F(DictionaryClassTest, AssignmentInAnyNamespaceGoesToTheTable) {
  const CountedValue d = NewDictionary();
  const GcRef<NamespaceObject> other =
      GcRef<NamespaceObject>::Adopt(vm->GetNamespace(NamespaceKind::Public, vm.Str("urn:other")));
  ASSERT_TRUE(other);
  EXPECT_TRUE(vm->SetPropertyOfValue(d, Multiname(other.Get(), vm.Str("k")), vm.StringValue("v")));
  EXPECT_EQ(vm.TakeError().second, 0);
  EXPECT_EQ(Read(d, vm.StringValue("k")), "v");
}

TEST_F(DictionaryClassTest, GrowthAndRemovalKeepOrderAndEntries) {
  const CountedValue d = NewDictionary();
  const int n = 300;
  for (int i = 0; i < n; ++i) Put(d, IntValue(i), IntValue(i * 2));
  DictionaryObject* dict = DictionaryObject::FromValue(d);
  for (int i = 0; i < n; i += 2) EXPECT_TRUE(dict->DeleteProperty(Key(IntValue(i))));
  // Growth after removals compacts the table.
  for (int i = n; i < 2 * n; ++i) Put(d, IntValue(i), IntValue(i * 2));
  EXPECT_EQ(dict->GetEntryCount(), UPInt(n / 2 + n));
  for (int i = 0; i < 2 * n; ++i)
    EXPECT_EQ(Read(d, IntValue(i)), (i < n && i % 2 == 0) ? "<none>" : std::to_string(i * 2)) << i;
  std::string expected;
  for (int i = 1; i < 2 * n; ++i)
    if (i >= n || i % 2 == 1) expected += (expected.empty() ? "" : ",") + std::to_string(i);
  EXPECT_EQ(Keys(d), expected);
}

// Whole numbers place by their value: keys that share their low bits,
// that are equal as 32-bit words or that are no whole number stay apart.
TEST_F(DictionaryClassTest, NumberKeysThatShareTheirLowBitsStayApart) {
  const CountedValue d = NewDictionary();
  std::vector<double> keys = {-1, 4294967295.0, 2147483648.0, -2147483648.0, 0.5, -0.5, 1e300, 4294967296.0};
  for (int i = 0; i < 200; ++i) keys.push_back(double(i) * 65536);
  for (int i = 1; i < 40; ++i) keys.push_back(double(i) * 1048576 + 3);
  for (size_t i = 0; i < keys.size(); ++i) Put(d, NumberValue(keys[i]), IntValue(int(i)));
  DictionaryObject* dict = DictionaryObject::FromValue(d);
  EXPECT_EQ(dict->GetEntryCount(), keys.size());
  std::string order;
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(Read(d, NumberValue(keys[i])), std::to_string(i)) << keys[i];
    const Value* cell = dict->FindKeyedCell(NumberValue(keys[i]));
    ASSERT_NE(cell, nullptr) << keys[i];
    EXPECT_EQ(vm.ToText(*cell), std::to_string(i));
    order += (order.empty() ? "" : ",") + vm.ToText(NumberValue(keys[i]));
  }
  EXPECT_EQ(Keys(d), order);
  // -0 is the key 0; int, uint and Number keys of one value are one.
  EXPECT_EQ(Read(d, NumberValue(-0.0)), std::to_string(8));
  EXPECT_EQ(vm.ToText(*dict->FindKeyedCell(IntValue(-1))), "0");
  EXPECT_EQ(vm.ToText(*dict->FindKeyedCell(UIntValue(4294967295u))), "1");
  EXPECT_EQ(dict->FindKeyedCell(NumberValue(65536 * 200.0)), nullptr);
  EXPECT_EQ(dict->FindKeyedCell(NumberValue(0.25)), nullptr);
  EXPECT_EQ(dict->FindKeyedCell(IntValue(1)), nullptr);
  // Removed keys are gone and come back after the table is rebuilt.
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(dict->DeleteProperty(Key(NumberValue(double(i) * 65536))));
  EXPECT_EQ(dict->FindKeyedCell(IntValue(65536)), nullptr);
  for (int i = 0; i < 400; ++i) Put(d, IntValue(i * 65536 + 1), IntValue(i));
  EXPECT_EQ(vm.ToText(*dict->FindKeyedCell(IntValue(399 * 65536 + 1))), "399");
  EXPECT_EQ(Read(d, NumberValue(-1)), "0");
  EXPECT_EQ(dict->FindKeyedCell(IntValue(65536)), nullptr);
}

TEST_F(DictionaryClassTest, WeakKeyOfADeadObjectIsAbsent) {
  const CountedValue d = NewDictionary(true);
  const CountedValue kept = vm.NewObject();
  {
    const CountedValue dying = vm.NewObject();
    Put(d, dying, vm.StringValue("gone"));
    Put(d, kept, vm.StringValue("kept"));
    EXPECT_EQ(Read(d, dying), "gone");
  }
  DictionaryObject* dict = DictionaryObject::FromValue(d);
  const UPInt first = dict->NextDynamicIndex(0);
  ASSERT_NE(first, 0u);
  CountedValue name;
  dict->GetDynamicNameAt(&name, first);
  EXPECT_EQ(GetScriptObject(name), GetScriptObject(kept));
  EXPECT_EQ(dict->NextDynamicIndex(first), 0u);
  EXPECT_EQ(Read(d, kept), "kept");
}

TEST_F(DictionaryClassTest, EndianConstants) {
  const CountedValue endian = vm.ClassValue("flash.utils.Endian");
  EXPECT_EQ(vm.ToText(vm.Read(endian, "BIG_ENDIAN")), "bigEndian");
  EXPECT_EQ(vm.ToText(vm.Read(endian, "LITTLE_ENDIAN")), "littleEndian");
  // Constants of a final class.
  EXPECT_EQ(vm.Write(endian, "BIG_ENDIAN", vm.StringValue("x")).second, 1074);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
