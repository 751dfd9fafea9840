// The flash.xml node fields as counted links that the collector follows,
// and the interface members of flash.net that no script can reach (an
// implementing class answers under the interface names itself): their
// stub lines name the interface namespace.
#include <gtest/gtest.h>

#include <string>

#include "as3/lib/PlayerLibrary.h"
#include "as3/lib/flash_net/NetClasses.h"
#include "as3/lib/flash_xml/XMLDocument.h"
#include "tests/as3/lib/LibraryVm.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

CountedValue NewObject(LibraryVm& vm, const char* className) {
  GcRef<ScriptObject> made;
  EXPECT_TRUE(vm->ConstructObjectByName(&made, className, 0, nullptr)) << className;
  CountedValue v;
  if (made) v.AssignObject(made.Get());
  return v;
}

void Set(LibraryVm& vm, const Value& object, const char* name, const Value& v) {
  ASSERT_TRUE(GetScriptObject(object)->SetProperty(vm.Public(name), v)) << name;
  ASSERT_FALSE(vm->IsExceptionPending());
}

// Node a (XMLNode) holds b (XMLDocument) as its first child, b holds a as
// its parent and c (XMLNode) as its xmlDecl, c holds a as its sibling:
// once the script drops them, only the collector can free them.
TEST(NetXmlClassesTest, NodeFieldCyclesAreCollected) {
  LibraryVm vm(GetPlayerLibrary());
  WeakProxyRef proxies[3];
  {
    const CountedValue a = NewObject(vm, "flash.xml.XMLNode");
    const CountedValue b = NewObject(vm, "flash.xml.XMLDocument");
    const CountedValue c = NewObject(vm, "flash.xml.XMLNode");
    ASSERT_TRUE(GetScriptObject(a) && GetScriptObject(b) && GetScriptObject(c));
    Set(vm, a, "firstChild", b);
    Set(vm, b, "parentNode", a);
    Set(vm, b, "xmlDecl", c);
    Set(vm, c, "nextSibling", a);
    const CountedValue* objects[3] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i) proxies[i] = WeakProxyRef::Adopt(GetScriptObject(*objects[i])->GetWeakProxy());
    // The fields hold the objects they were given.
    CountedValue read;
    ASSERT_TRUE(GetScriptObject(a)->GetProperty(vm.Public("firstChild"), &read));
    EXPECT_EQ(GetScriptObject(read), GetScriptObject(b));
  }
  for (const WeakProxyRef& p : proxies) {
    ASSERT_TRUE(p);
    EXPECT_NE(p->pTarget, nullptr);
  }
  vm->GetCollector()->Collect(nullptr, CycleCollector::kCollectCounted);
  for (const WeakProxyRef& p : proxies) EXPECT_EQ(p->pTarget, nullptr);
}

// A node still held keeps what its fields reach through the collection.
TEST(NetXmlClassesTest, HeldNodeKeepsItsLinkedNodes) {
  LibraryVm vm(GetPlayerLibrary());
  const CountedValue a = NewObject(vm, "flash.xml.XMLNode");
  WeakProxyRef child;
  {
    const CountedValue b = NewObject(vm, "flash.xml.XMLNode");
    Set(vm, a, "lastChild", b);
    Set(vm, b, "parentNode", a);
    child = WeakProxyRef::Adopt(GetScriptObject(b)->GetWeakProxy());
  }
  vm->GetCollector()->Collect(nullptr, CycleCollector::kCollectCounted);
  ASSERT_TRUE(child);
  EXPECT_NE(child->pTarget, nullptr);
  // Dropping the link frees the child.
  CountedValue none;
  none.SetNull();
  Set(vm, a, "lastChild", none);
  vm->GetCollector()->Collect(nullptr, CycleCollector::kCollectCounted);
  EXPECT_EQ(child->pTarget, nullptr);
}

// instanceof follows the class chain (interfaces are not on it).
TEST(NetXmlClassesTest, InstanceOfFollowsTheClassChain) {
  struct Case {
    const char* Instance;
    const char* Type;
    bool Is;
  };
  const Case cases[] = {
      {"flash.xml.XMLDocument", "flash.xml.XMLNode", true},
      {"flash.xml.XMLNode", "flash.xml.XMLDocument", false},
      {"flash.net.NetConnection", "flash.events.EventDispatcher", true},
      {"flash.net.XMLSocket", "flash.events.EventDispatcher", true},
      {"flash.net.URLStream", "flash.events.EventDispatcher", true},
      {"flash.net.URLStream", "flash.utils.IDataInput", false},
      {"flash.net.FileFilter", "flash.events.EventDispatcher", false},
  };
  LibraryVm vm(GetPlayerLibrary());
  OperandStack& stack = vm->GetOperandStack();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Instance) + " instanceof " + c.Type);
    const CountedValue instance = NewObject(vm, c.Instance);
    ClassObject* type = vm.Class(c.Type);
    ASSERT_TRUE(GetScriptObject(instance) && type);
    Value pushed;
    pushed.CopyConstruct(instance);
    stack.PushMove(&pushed);
    pushed.InitUndefined();
    pushed.AssignClass(type);
    stack.PushMove(&pushed);
    vm->OpInstanceOf();
    ASSERT_FALSE(vm->IsExceptionPending());
    CountedValue result;
    Value* top = stack.GetTop();
    Value::Swap(&result, top);
    stack.SetTop(top - 1);
    ASSERT_TRUE(result.IsKind(ValueKind::Boolean));
    EXPECT_EQ(result.GetBool(), c.Is);
  }
}

TEST(NetXmlClassesTest, InterfaceStubLinesNameTheInterfaceNamespace) {
  struct Case {
    const NativeClassRecord* Record;
    const char* Line;
  };
  const Case cases[] = {
      {&kIDynamicPropertyOutputClassRecord,
       "The method flash.net:IDynamicPropertyOutput::writeDynamicProperty() is not implemented\n"},
      {&kIDynamicPropertyWriterClassRecord,
       "The method flash.net:IDynamicPropertyWriter::writeDynamicProperties() is not implemented\n"},
  };
  LibraryVm vm(GetPlayerLibrary());
  for (const Case& c : cases) {
    ASSERT_EQ(c.Record->InstanceMethodCount, 1u);
    const NativeMethodRecord* member = &c.Record->pInstanceMethods[0];
    vm.Log.Lines.clear();
    CountedValue self, result, args[2];
    member->Thunk(member, vm.Get(), &self, &result, 2, args);
    ASSERT_EQ(vm.Log.Lines.size(), 1u) << c.Line;
    EXPECT_EQ(vm.Log.Lines[0].first, UInt32(HostLog::kType_Notice));
    EXPECT_EQ(vm.Log.Lines[0].second, c.Line);
    EXPECT_TRUE(result.IsUndefined());
  }
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
