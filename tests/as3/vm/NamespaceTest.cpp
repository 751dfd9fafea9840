// Namespaces and multinames: kind texts, interning and matching, name
// normalisation, the any name, qualified-name texts, names from values
// and QNames, and the run-time parts taken from the operand stack.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/as3/vm/TestVm.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::TestVm;

std::string NameText(const Multiname& m) { return TestVm::Text(m.GetName()); }

std::string UriText(const Multiname& m) {
  const NamespaceObject* ns = m.GetSingleNamespace();
  return ns ? TestVm::Text(ns->GetUri()) : "<none>";
}

// A QName object of the test library with its two parts.
Value MakeQName(TestVm& vm, const char* localName, NamespaceObject* ns) {
  Value v;
  // The instance is made from the class's traits and its two parts are then written directly into
  // the object. The caller owns the returned Value and releases it.
  vm->GetCoreInstanceTraits(kCore_QName)->MakeInstance(&v);
  QNameObject* q = static_cast<QNameObject*>(GetScriptObject(v));
  q->LocalName = vm.Str(localName);
  q->pNamespace = GcRef<NamespaceObject>(ns);
  return v;
}

// 6 is the first number past the valid kinds. Numbers out of range give a fixed text, not null, so
// callers can print the result without a check.
TEST(NamespaceKindText, NamesTheSixKindsAndRejectsTheRest) {
  const struct {
    UInt32 Kind;
    const char* Text;
  } cases[] = {{0, "public"},           {1, "protected"}, {2, "static protected"},
               {3, "private"},          {4, "explicit"},  {5, "package internal"},
               {6, "Invalid Namespace type"}, {15, "Invalid Namespace type"}};
  for (const auto& c : cases) EXPECT_STREQ(NamespaceKindText(c.Kind), c.Text) << c.Kind;
}

TEST(NamespaceInterning, PublicEmptyIsTheVmsOwnAndOtherPairsAreShared) {
  TestVm vm;
  NamespaceTable* table = vm->GetNamespaceTable();
  // The VM may already have interned namespaces of its own, so the test compares with this
  // starting count and not with zero.
  const UPInt before = table->GetCount();

  // Asking for the public namespace with an empty URI returns the VM's own object and adds nothing
  // to the table. The caller still gets a reference and gives it back at the end.
  NamespaceObject* pub = vm->GetNamespace(NamespaceKind::Public, vm->GetEmptyString());
  EXPECT_EQ(pub, vm->GetPublicNamespace());
  EXPECT_EQ(table->GetCount(), before);

  // Kind and URI together are the key. The two public requests share one object and the private
  // one gets another, so three calls add two entries. Each call hands out a reference, which is
  // why both a and b are released although they are the same object.
  NamespaceObject* a = vm->GetNamespaceFromText(NamespaceKind::Public, "pkg.a");
  NamespaceObject* b = vm->GetNamespace(NamespaceKind::Public, vm.Str("pkg.a"));
  NamespaceObject* priv = vm->GetNamespaceFromText(NamespaceKind::Private, "pkg.a");
  EXPECT_EQ(a, b);
  EXPECT_NE(a, priv);
  EXPECT_FALSE(a->Matches(priv));
  EXPECT_EQ(table->GetCount(), before + 2);
  EXPECT_EQ(table->Find(NamespaceKind::Private, vm.Str("pkg.a")), priv);

  // A dying namespace leaves the table, which never keeps one alive.
  a->Release();
  // The first release left the reference held through b. This one drops the last, and the entry
  // disappears with the object.
  b->Release();
  EXPECT_EQ(table->Find(NamespaceKind::Public, vm.Str("pkg.a")), nullptr);
  EXPECT_EQ(table->GetCount(), before + 1);
  priv->Release();
  pub->Release();
  EXPECT_EQ(table->GetCount(), before);
}

TEST(NamespaceInterning, MadeNamespaceWithPrefixMatchesTheInternedOne) {
  TestVm vm;
  Value prefix = vm.StrValue("p");
  // MakeNamespace() returns a new object outside the table. The interned request after it
  // therefore does not find this one and makes its own, yet the two match in both directions,
  // since kind and URI decide and the prefix does not.
  NamespaceObject* made = vm->MakeNamespace(NamespaceKind::Public, vm.Str("urn:x"), prefix);
  NamespaceObject* interned = vm->GetNamespaceFromText(NamespaceKind::Public, "urn:x");
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made, interned);
  EXPECT_TRUE(made->Matches(interned));
  EXPECT_TRUE(interned->Matches(made));
  EXPECT_EQ(TestVm::Text(made->GetPrefix()), "p");
  EXPECT_EQ(vm->GetNamespaceTable()->Find(NamespaceKind::Public, vm.Str("urn:x")), interned);
  // The made one is no table entry: its death leaves the entry alone.
  made->Release();
  EXPECT_EQ(vm->GetNamespaceTable()->Find(NamespaceKind::Public, vm.Str("urn:x")), interned);
  interned->Release();
  prefix.Release();
}

// NamespaceFromUri() only looks up: a URI nobody has interned gives the public namespace and
// creates nothing. Its results are not released here, unlike the one from GetNamespaceFromText(),
// which has to exist before the lookup can find it.
TEST(NamespaceInterning, NamespaceFromUriIsBorrowedAndFallsBackToPublic) {
  TestVm vm;
  EXPECT_EQ(vm->NamespaceFromUri(NamespaceKind::Public, vm->GetEmptyString()), vm->GetPublicNamespace());
  EXPECT_EQ(vm->NamespaceFromUri(NamespaceKind::Public, vm.Str("never.made")), vm->GetPublicNamespace());
  NamespaceObject* ns = vm->GetNamespaceFromText(NamespaceKind::Public, "flash.errors");
  EXPECT_EQ(vm->NamespaceFromUri(NamespaceKind::Public, vm.Str("flash.errors")), ns);
  ns->Release();
}

TEST(NamespaceSet, ContainsMatchesByKindAndUriNotIdentity) {
  TestVm vm;
  NamespaceObject* a = vm->GetNamespaceFromText(NamespaceKind::Public, "a");
  NamespaceObject* b = vm->GetNamespaceFromText(NamespaceKind::Protected, "b");
  NamespaceObject* members[2] = {a, b};
  NamespaceSet* set = new (vm->GetHeap()) NamespaceSet(vm->GetCollector(), vm->GetHeap(), members, 2);
  // A separate object with the kind and URI of a, to show that membership does not depend on the
  // pointer. otherKind has the same URI but another kind and must not match.
  NamespaceObject* copyOfA = vm->MakeNamespace(NamespaceKind::Public, vm.Str("a"), Value::GetUndefinedConst());
  NamespaceObject* otherKind = vm->GetNamespaceFromText(NamespaceKind::Private, "a");

  Multiname m(nullptr, vm.Str("x"));
  m.SetNamespaceSet(set);
  EXPECT_TRUE(m.HasNamespaceSet());
  EXPECT_TRUE(m.ContainsNamespace(copyOfA));
  EXPECT_TRUE(m.ContainsNamespace(b));
  EXPECT_FALSE(m.ContainsNamespace(otherKind));
  EXPECT_FALSE(m.ContainsNamespace(vm->GetPublicNamespace()));

  // Setting a single namespace replaces the set, so b, a member of the set a moment ago, is no
  // longer contained.
  m.SetNamespace(a);
  EXPECT_FALSE(m.HasNamespaceSet());
  EXPECT_TRUE(m.ContainsNamespace(copyOfA));
  EXPECT_FALSE(m.ContainsNamespace(b));

  set->Release();
  for (NamespaceObject* ns : {a, b, copyOfA, otherKind}) ns->Release();
}

TEST(MultinameName, AtSignMakesAnAttributeName) {
  TestVm vm;
  // Only one leading sign is taken off: "@@" becomes the attribute "@", and "@" alone an attribute
  // with an empty name. A sign further back, as in "x@", is part of the name.
  const struct {
    const char* Text;
    const char* Name;
    bool Attribute;
  } cases[] = {{"@", "", true}, {"@x", "x", true}, {"@@", "@", true}, {"x@", "x@", false}, {"", "", false}};
  for (const auto& c : cases) {
    Multiname m = vm.Public(c.Text);
    EXPECT_EQ(NameText(m), c.Name) << c.Text;
    EXPECT_EQ(m.IsAttribute(), c.Attribute) << c.Text;
  }
}

// Being the any name depends on the kind as well as the content: the number 0 and false are
// ordinary names although they are falsy, and "**" is not a wildcard.
TEST(MultinameName, AnyNameIsUndefinedNullEmptyOrStar) {
  TestVm vm;
  Value values[8];
  values[0].InitUndefined();
  values[1].InitNull();
  values[2].InitString(vm.Str(""));
  values[3].InitString(vm.Str("*"));
  values[4].InitString(vm.Str("**"));
  values[5].InitString(vm.Str("a"));
  values[6].InitInt(0);
  values[7].InitBool(false);
  const bool expected[8] = {true, true, true, true, false, false, false, false};
  for (int i = 0; i < 8; ++i) {
    Multiname m(vm->GetPublicNamespace(), values[i]);
    EXPECT_EQ(m.IsAnyName(), expected[i]) << i;
    values[i].Release();
  }
}

TEST(MultinameQualified, SplitsAtTheLastColonElseTheLastDot) {
  TestVm vm;
  // A colon wins over a dot even when the dot comes later, so "a.b::c.d" gives "a.b" and "c.d".
  // The split drops the last colon and the character before it, whatever that is: "ab:c" gives "a"
  // and "c", and "a:b" an empty package.
  const struct {
    const char* Text;
    const char* Uri;
    const char* Name;
  } cases[] = {
      {"Sprite", "", "Sprite"},
      {".Sprite", "", "Sprite"},
      {"a.b.C", "a.b", "C"},
      {"flash.display::Sprite", "flash.display", "Sprite"},
      {"flash.display.Sprite", "flash.display", "Sprite"},
      {"ab:c", "a", "c"},
      {"a:b", "", "b"},
      {"a.b::c.d", "a.b", "c.d"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    Multiname m;
    Multiname::FromQualifiedName(&m, vm.Get(), c.Text, std::strlen(c.Text));
    EXPECT_EQ(UriText(m), c.Uri) << c.Text;
    EXPECT_EQ(NameText(m), c.Name) << c.Text;
    EXPECT_EQ(m.GetFlags(), 0u) << c.Text;
    // An empty package is the VM's own public namespace.
    if (!*c.Uri) {
      EXPECT_EQ(m.GetSingleNamespace(), vm->GetPublicNamespace()) << c.Text;
    }
  }
  Multiname attr;
  // The length is passed separately, 5 for the characters of "p::@q". The attribute sign is looked
  // for in the part after the split, not at the start of the whole text.
  Multiname::FromQualifiedName(&attr, vm.Get(), "p::@q", 5);
  EXPECT_TRUE(attr.IsAttribute());
  EXPECT_EQ(NameText(attr), "q");
}

TEST(MultinameFromValue, KeepsNumbersNormalisesStringsAndRejectsTheRest) {
  TestVm vm;
  Multiname m;
  Value v;
  // Numbers keep their own kind as names and are not turned into text, so the name of an int is
  // still an int afterwards.
  v.InitInt(7);
  ASSERT_TRUE(Multiname::FromValue(&m, vm.Get(), v));
  EXPECT_EQ(m.GetName().GetKind(), ValueKind::Int);
  EXPECT_EQ(m.GetSingleNamespace(), vm->GetPublicNamespace());
  v.InitNumber(2.5);
  ASSERT_TRUE(Multiname::FromValue(&m, vm.Get(), v));
  EXPECT_EQ(m.GetName().GetKind(), ValueKind::Number);

  // The default XML namespace replaces the public one.
  NamespaceObject* xmlDefault = vm->GetNamespaceFromText(NamespaceKind::Public, "urn:d");
  vm->SetDefaultXmlNamespace(xmlDefault);
  Value s = vm.StrValue("@attr");
  ASSERT_TRUE(Multiname::FromValue(&m, vm.Get(), s));
  EXPECT_TRUE(m.IsAttribute());
  EXPECT_EQ(NameText(m), "attr");
  EXPECT_EQ(m.GetSingleNamespace(), xmlDefault);
  Multiname empty;
  // An empty name also takes the default XML namespace while one is set, despite the word public
  // in the method's name.
  Multiname::InitPublicEmpty(&empty, vm.Get());
  EXPECT_EQ(empty.GetSingleNamespace(), xmlDefault);
  EXPECT_EQ(NameText(empty), "");
  // Ends the override before the test gives up its reference to the namespace below.
  vm->SetDefaultXmlNamespace(nullptr);
  s.Release();

  Value rejected[4];
  rejected[0].InitNull();
  rejected[1].InitUndefined();
  rejected[2].InitBool(true);
  rejected[3].InitObjectKind(ValueKind::Namespace, xmlDefault);
  // Null has an error id of its own, 1001; undefined, a Boolean and a namespace share 1508.
  const SInt32 ids[4] = {1001, 1508, 1508, 1508};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(Multiname::FromValue(&m, vm.Get(), rejected[i])) << i;
    // The type is read first, because TakeError() on the next line takes the pending error away
    // and the next round needs a clean state.
    EXPECT_EQ(vm.PendingError().first, "TypeError") << i;
    EXPECT_EQ(vm.TakeError(), ids[i]) << i;
    rejected[i].Release();
  }
  xmlDefault->Release();
}

TEST(MultinameQName, QNameGivesItsPartsAndLeavesASingleNamespace) {
  TestVm vm;
  NamespaceObject* ns = vm->GetNamespaceFromText(NamespaceKind::Public, "urn:q");
  Value q = MakeQName(vm, "local", ns);
  ASSERT_TRUE(IsQNameValue(q));

  Multiname fromValue;
  ASSERT_TRUE(Multiname::FromValue(&fromValue, vm.Get(), q));
  EXPECT_EQ(NameText(fromValue), "local");
  EXPECT_EQ(fromValue.GetSingleNamespace(), ns);

  // A namespace-set name with a run-time name: the QName's namespace
  // replaces the set and the run-time flags go.
  Multiname m;
  m.SetFlags(Multiname::kNamespaceSet | Multiname::kRuntimeName | Multiname::kAttribute);
  m.SetName(q);
  // The flags are compared as a whole, which shows that the attribute flag survives while the set
  // and run-time name flags are cleared.
  EXPECT_EQ(m.GetFlags(), UInt32(Multiname::kAttribute));
  EXPECT_FALSE(m.HasNamespaceSet());
  EXPECT_EQ(m.GetSingleNamespace(), ns);
  EXPECT_EQ(NameText(m), "local");
  q.Release();
  ns->Release();
}

TEST(MultinameQualified, MakeQualifiedNameJoinsUriAndName) {
  TestVm vm;
  NamespaceObject* ns = vm->GetNamespaceFromText(NamespaceKind::Public, "flash.display");
  const ScriptString name = vm.Str("Sprite");
  // The last argument picks the separator, a dot for true and "::" for false. The public namespace
  // has an empty URI and adds neither, so the name stands alone.
  EXPECT_EQ(TestVm::Text(MakeQualifiedName(ns, name, true)), "flash.display.Sprite");
  EXPECT_EQ(TestVm::Text(MakeQualifiedName(ns, name, false)), "flash.display::Sprite");
  EXPECT_EQ(TestVm::Text(MakeQualifiedName(vm->GetPublicNamespace(), name, false)), "Sprite");
  ns->Release();
}

// Run-time parts: a small operand stack, top = the last pushed Value.
class RuntimeParts : public ::testing::Test {
 protected:
  // The first push goes to slot 0. There is no bounds check, so a test may push at most the four
  // Values mStack holds.
  void Push(const Value& v) { mStack[++mDepth - 1] = v; }
  Value* Top() { return mDepth ? &mStack[mDepth - 1] : mStack - 1; }
  // Releases what a call has left on the stack, from the bottom up to and including top.
  void ReleaseLeft(Value* top) {
    for (Value* p = mStack; p <= top; ++p) p->Release();
  }

  TestVm vm;
  Value mStack[4];
  int mDepth = 0;
};

TEST_F(RuntimeParts, NamespaceOperandMustBeANamespace) {
  const struct {
    int Kind;  // 0 undefined, 1 null, 2 int, 3 string
    SInt32 Id;
  } cases[] = {{0, 1010}, {1, 1009}, {2, 1034}, {3, 1034}};
  for (const auto& c : cases) {
    // The same operand must be refused the same way under each of these flag combinations,
    // including those that also take a name from the stack.
    for (UInt32 flags : {1u, 9u, 5u, 13u}) {
      mDepth = 0;
      Value bad;
      if (c.Kind == 0) bad.InitUndefined();
      if (c.Kind == 1) bad.InitNull();
      if (c.Kind == 2) bad.InitInt(3);
      if (c.Kind == 3) bad.InitString(vm.Str("ns"));
      Push(bad);
      // The name is pushed after the namespace and lies above it, so the operand under test is
      // then the second from the top.
      if (flags & Multiname::kRuntimeName) Push(vm.StrValue("name"));
      Multiname m;
      m.SetFlags(flags);
      Value* top = Top();
      EXPECT_FALSE(m.PopRuntimeParts(vm.Get(), &top)) << flags;
      // Nothing was taken from the stack.
      EXPECT_EQ(top, Top()) << flags;
      EXPECT_EQ(vm.TakeError(), c.Id) << flags;
      EXPECT_EQ(m.GetNamespace(), nullptr);
      // A refused call leaves ownership with the stack, so the bad operand and the name, if one
      // was pushed, are released here.
      ReleaseLeft(top);
    }
  }
}

TEST_F(RuntimeParts, TakesNamespaceAndNameFromTheStack) {
  NamespaceObject* ns = vm->GetNamespaceFromText(NamespaceKind::Public, "urn:rt");
  Value nsValue;
  nsValue.InitObjectKind(ValueKind::Namespace, ns);
  Push(vm.StrValue("below"));
  Push(nsValue);
  Push(vm.StrValue("@n"));
  Multiname m;
  m.SetFlags(Multiname::kRuntimeNamespace | Multiname::kRuntimeName);
  Value* top = Top();
  ASSERT_TRUE(m.PopRuntimeParts(vm.Get(), &top));
  // Two Values were taken, the name from the top and then the namespace below it, and "below" is
  // the new top. The call has taken over both, so ReleaseLeft() further down frees just the one
  // that remains.
  EXPECT_EQ(top, &mStack[0]);
  EXPECT_EQ(m.GetSingleNamespace(), ns);
  EXPECT_EQ(NameText(m), "n");
  EXPECT_TRUE(m.IsAttribute());
  ReleaseLeft(top);

  // A set with a run-time name takes only the name.
  mDepth = 0;
  Push(vm.StrValue("only"));
  Multiname setName;
  setName.SetFlags(Multiname::kNamespaceSet | Multiname::kRuntimeName);
  top = Top();
  ASSERT_TRUE(setName.PopRuntimeParts(vm.Get(), &top));
  // Taking the sole Value leaves top one slot under the base, the same form Top() gives for an
  // empty stack.
  EXPECT_EQ(top, mStack - 1);
  EXPECT_EQ(NameText(setName), "only");
  ns->Release();
}

TEST_F(RuntimeParts, ChainedTypeNameIsReportedAndTakesNothing) {
  Push(vm.StrValue("kept"));
  Multiname m;
  m.SetFlags(Multiname::kChainedTypeName);
  Value* top = Top();
  // Here false comes without a pending exception, just a notice in the log, so a caller cannot
  // conclude from the result alone that an error was raised.
  EXPECT_FALSE(m.PopRuntimeParts(vm.Get(), &top));
  EXPECT_EQ(top, Top());
  EXPECT_FALSE(vm->IsExceptionPending());
  // The count is asserted because the next lines read the first log entry, which would not exist
  // if nothing had been logged.
  ASSERT_EQ(vm.Log.Lines.size(), 1u);
  EXPECT_EQ(vm.Log.Lines[0].first, UInt32(HostLog::kType_Notice));
  EXPECT_EQ(vm.Log.Lines[0].second, "Reading chained multiname in itself.");
  ReleaseLeft(top);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
