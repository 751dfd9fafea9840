// E4X filters as compiled byte code runs them: list.(predicate) walks the
// list with hasnext2 and nextvalue, pushes each item with pushwith and
// evaluates the predicate's names through the scope chain, so that the
// item's children and attributes come before its methods and before the
// names of the enclosing scopes.
#include <string>

#include "as3/vm/abc/LoadedAbcFile.h"
#include "tests/as3/lib/toplevel/e4x/E4XTestSupport.h"
#include "tests/as3/vm/AbcAssembler.h"
#include "tests/as3/vm/exec/AssembledBlocks.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

enum : uint8_t {
  kKill = 0x08, kLabel = 0x09, kJump = 0x10, kIfTrue = 0x11, kIfFalse = 0x12, kPushWith = 0x1C,
  kPopScope = 0x1D, kNextValue = 0x23, kPushByte = 0x24, kDup = 0x2A, kPushString = 0x2C, kHasNext2 = 0x32,
  kConstruct = 0x42, kCallProperty = 0x46, kReturnVoid = 0x47, kReturnValue = 0x48, kFindPropStrict = 0x5D,
  kGetLex = 0x60, kSetProperty = 0x61, kGetLocal = 0x62, kSetLocal = 0x63, kCheckFilter = 0x78, kCoerceAny = 0x82,
  kEquals = 0xAB, kGetLocal1 = 0xD1, kGetLocal2 = 0xD2, kGetLocal3 = 0xD3, kSetLocal2 = 0xD6, kSetLocal3 = 0xD7,
};
// ABC constant kinds of slot values.
constexpr uint8_t kConstantUtf8 = 0x01;
constexpr uint8_t kConstantInt = 0x03;
const char kAs3Uri[] = "http://adobe.com/AS3/2006/builtin";

const char kEmployees[] =
    "<employees>"
    "<employee id=\"1\"><name>Jim</name><age>25</age></employee>"
    "<employee id=\"2\"><name>Joe</name><age>20</age></employee>"
    "<employee id=\"3\"><name>Sue</name></employee>"
    "</employees>";

// Public: the predicates of the case tables are captureless lambdas.
class XMLFilterTest : public E4XTest {
 public:
  void TearDown() override {
    mScope.Destroy();
    mBlocks.Clear();
  }

  // An unqualified name as a compiler gives it: the open namespaces, the
  // AS3 namespace among them; attribute names for "@" names.
  uint32_t Open(const char* name) {
    const uint32_t set = mAsm.NsSet({mAsm.Package(""), mAsm.Namespace(AbcAssembler::kNs_Namespace, kAs3Uri)});
    if (name[0] != '@') return mAsm.Multiname(name, set);
    return mAsm.Name({AbcAssembler::kMn_MultinameA, {mAsm.String(name + 1), set}});
  }

  // The body of function (list) { return list.(predicate); }, compiled
  // the way the AS3 compiler compiles a filter; the predicate leaves a
  // Boolean. Script slots: "name" (the String "Sue"), "age" (the int 20)
  // and "wanted" (the int 3).
  LoadedAbcFile* Load(const AsmCode& predicate, uint32_t* body) {
    const uint32_t init = mAsm.Method(AsmMethod());
    mAsm.Body({init, 1, 1, 0, 1, AsmCode().Op(kReturnVoid).Bytes(), {}, {}});
    AsmCode c;
    c.Op(kPushByte).U8(0).Op(kSetLocal3);
    c.Op(kGetLocal1).Op(kCheckFilter).Op(kCoerceAny).Op(kSetLocal, 4);
    c.Op(kGetLex, mAsm.QName("", "XMLList")).Op(kPushString, mAsm.String("")).Op(kConstruct, 1).Op(kSetLocal2);
    const size_t toCheck = c.BranchForward(kJump);
    const uint32_t loop = c.Here();
    c.Op(kLabel).Op(kGetLocal, 4).Op(kGetLocal3).Op(kNextValue).Op(kSetLocal, 5);
    c.Op(kGetLocal, 5).Op(kDup).Op(kSetLocal, 6).Op(kPushWith);
    for (uint8_t byte : predicate.Bytes()) c.U8(byte);
    const size_t toSkip = c.BranchForward(kIfFalse);
    const uint32_t index = mAsm.MultinameL(mAsm.NsSet({mAsm.Package("")}));
    c.Op(kGetLocal2).Op(kGetLocal3).Op(kGetLocal, 5).Op(kSetProperty, index);
    c.Land(toSkip);
    c.Op(kPopScope).Op(kKill, 6).Op(kKill, 5);
    c.Land(toCheck);
    c.Op(kHasNext2, 4, 3).BranchTo(kIfTrue, loop);
    c.Op(kGetLocal2).Op(kReturnValue);
    AsmMethod m;
    m.Params = {0};
    *body = mAsm.Body({mAsm.Method(m), 6, 7, 0, 2, c.Bytes(), {}, {}});
    AsmTrait name = AsmTrait::Slot(mAsm.QName("", "name"), 0, 1);
    name.ValueIndex = mAsm.String("Sue");
    name.ValueKind = kConstantUtf8;
    AsmTrait age = AsmTrait::Slot(mAsm.QName("", "age"), 0, 2);
    age.ValueIndex = mAsm.Int(20);
    age.ValueKind = kConstantInt;
    AsmTrait wanted = AsmTrait::Slot(mAsm.QName("", "wanted"), 0, 3);
    wanted.ValueIndex = mAsm.Int(3);
    wanted.ValueKind = kConstantInt;
    mAsm.Script(init, {name, age, wanted});
    return mBlocks.Load(vm, mAsm);
  }

  typedef AsmCode (*Predicate)(XMLFilterTest*);
  // Runs the filter over list; the ids of the items kept, joined by ",",
  // or the class of the error raised.
  std::string Filter(Predicate predicate, const Value& list) {
    mAsm = AbcAssembler();
    mBlocks.Clear();
    uint32_t body = 0;
    LoadedAbcFile* file = Load(predicate(this), &body);
    if (!file) return "<no file>";
    ScriptObject* global = file->GetScriptGlobal(0);
    CountedValue self = ObjectValue(global);
    mScope.Resize(0);
    mScope.PushBack(self);
    CountedValue argument(list);
    vm->PushCallFrame(Value::GetUndefinedConst(), file, body, self, 1, &argument, false, &mScope,
                      global->GetTraits());
    CountedValue result;
    vm->RunTopFrameForResult(&result);
    const Error error = vm.TakeError();
    if (!error.first.empty()) return error.first;
    XMLListObject* kept = AsXMLList(result);
    if (!kept) return "<not a list>";
    std::string ids;
    for (UInt32 i = 0; i < kept->GetCount(); ++i) {
      XMLElementNode* item = kept->GetItem(i)->AsElement();
      ids += (i ? "," : "") + (item && item->GetAttributeCount() ? Str(item->GetAttribute(0)->GetValue()) : "?");
    }
    return ids;
  }

  AsmCode Compare(const char* name, const char* text) {
    return AsmCode().Op(kGetLex, Open(name)).Op(kPushString, mAsm.String(text)).Op(kEquals);
  }

  AbcAssembler mAsm;
  AssembledBlocks mBlocks;
  ValueArray mScope;
};

TEST_F(XMLFilterTest, NamesInThePredicateReachTheItemBeforeTheEnclosingScopes) {
  const CountedValue root = Xml(kEmployees);
  ASSERT_TRUE(AsXMLNode(root)) << vm.TakeError().first;
  CountedValue list;
  ASSERT_TRUE(AsXMLNode(root)->GetProperty(vm.Public("employee"), &list));
  struct Case {
    const char* what;
    Predicate predicate;
    const char* kept;
  };
  const Case cases[] = {
      // A child whose name is also a method of XML (AS3 namespace open)
      // and a script variable.
      {"name == \"Jim\"", [](XMLFilterTest* t) { return t->Compare("name", "Jim"); }, "1"},
      {"@id == \"2\"", [](XMLFilterTest* t) { return t->Compare("@id", "2"); }, "2"},
      // Not on the item: the enclosing scope's variable.
      {"@id == wanted",
       [](XMLFilterTest* t) {
         return AsmCode().Op(kGetLex, t->Open("@id")).Op(kGetLex, t->Open("wanted")).Op(kEquals);
       },
       "3"},
      // A method of the item, called through the with-scope.
      {"localName() == \"employee\"",
       [](XMLFilterTest* t) {
         return AsmCode()
             .Op(kFindPropStrict, t->Open("localName"))
             .Op(kCallProperty, t->Open("localName"), 0)
             .Op(kPushString, t->mAsm.String("employee"))
             .Op(kEquals);
       },
       "1,2,3"},
      // A child that one item lacks: the script variable answers there.
      {"age == \"20\"", [](XMLFilterTest* t) { return t->Compare("age", "20"); }, "2,3"},
      // Defined nowhere.
      {"salary == \"1\"", [](XMLFilterTest* t) { return t->Compare("salary", "1"); }, "ReferenceError"},
      // No item has the attribute: the script variable age is no
      // attribute.
      {"@age == \"20\"", [](XMLFilterTest* t) { return t->Compare("@age", "20"); }, "ReferenceError"},
  };
  for (const Case& c : cases) EXPECT_EQ(Filter(c.predicate, list), c.kept) << c.what;
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
