// describeType's walk, recorded as indented text by a builder that keeps
// plain nodes: undefined and null, classes assembled from ABC (bases,
// interfaces, constructor, members, overrides, namespaces, metadata,
// factory), a native class's members from their records, and a builder
// that fails part-way. Also the base E4X support object, which handles
// nothing, and the describeType function without E4X.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "as3/vm/TypeDescription.h"
#include "as3/vm/XmlSupport.h"
#include "as3/vm/abc/LoadedAbcFile.h"
#include "as3/vm/abc/ScriptClasses.h"
#include "tests/as3/lib/LibraryVm.h"
#include "tests/as3/lib/StandInClasses.h"
#include "tests/as3/vm/AbcAssembler.h"
#include "tests/as3/vm/ParsedAbc.h"

namespace Ambrel {
namespace AS3 {
namespace {

using Test::AbcAssembler;
using Test::AsmClass;
using Test::AsmCode;
using Test::AsmMethod;
using Test::AsmTrait;

// The returnvoid opcode. Load() gives its methods this single instruction as their whole body, so
// the signatures are what the tests describe.
constexpr uint8_t kReturnVoid = 0x47;
// Trait attribute bit, combined with the trait kind in one byte. Square's area carries it so that
// it replaces Shape's area instead of standing beside it.
constexpr uint8_t kOverride = 0x20;

// Keeps every element as a plain node; the first one made is the root.
// Fails the failAt-th append (1-based, 0 never).
class RecordingBuilder : public DescriptionBuilder {
 public:
  struct Node {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Attributes;
    std::vector<Node*> Children;
  };

  explicit RecordingBuilder(int failAt = 0) : mFailAt(failAt) {}

  // The returned handle is the Node pointer itself under another type, so it may only be handed
  // back to this builder. The node belongs to mNodes from here on, whether or not it is ever
  // appended to a parent.
  DescriptionElement* CreateElement(const ScriptString& name) override {
    mNodes.emplace_back(new Node{Text(name), {}, {}});
    return reinterpret_cast<DescriptionElement*>(mNodes.back().get());
  }
  bool SetAttribute(DescriptionElement* element, const ScriptString& name, const ScriptString& value) override {
    Cast(element)->Attributes.emplace_back(Text(name), Text(value));
    return true;
  }
  bool AppendChild(DescriptionElement* parent, DescriptionElement* child) override {
    // Counting comes before the test, so a refused append is counted too: with failAt 3,
    // GetAppends() answers 3 once the third call has failed. The count is at least 1 when
    // compared, which is why 0 never matches. A refused child stays in mNodes but hangs from no
    // parent and so is not printed.
    if (++mAppends == mFailAt) return false;
    Cast(parent)->Children.push_back(Cast(child));
    return true;
  }

  int GetAppends() const { return mAppends; }

  // One line per element: its name and attributes, children indented.
  static std::string Print(const DescriptionElement* element) {
    std::string out;
    // A null element prints as the empty string, so a walk that returns nothing shows up as a text
    // mismatch and not as a crash.
    if (element) PrintNode(*reinterpret_cast<const Node*>(element), 0, &out);
    return out;
  }

 private:
  static Node* Cast(DescriptionElement* e) { return reinterpret_cast<Node*>(e); }
  // Copies by size and not up to a terminator, so a name with an embedded zero would keep its full
  // length.
  static std::string Text(const ScriptString& s) { return std::string(s.ToCStr(), s.GetSize()); }
  // Prints a node ahead of its children, two spaces per level, with attributes in the order they
  // were set. Values are written without escaping, so the expected texts hold them as plain
  // characters.
  static void PrintNode(const Node& n, int depth, std::string* out) {
    out->append(size_t(depth) * 2, ' ');
    out->append(n.Name);
    for (const auto& a : n.Attributes) out->append(" " + a.first + "=\"" + a.second + "\"");
    out->append("\n");
    for (const Node* c : n.Children) PrintNode(*c, depth + 1, out);
  }

  // Owns the nodes; the Children lists only borrow them. Holding pointers and not Node values
  // keeps addresses fixed while the vector grows, which the handles given out by CreateElement
  // depend on.
  std::vector<std::unique_ptr<Node>> mNodes;
  int mFailAt;
  int mAppends = 0;
};

// Fixture holding a VM and, after Load(), one assembled block with IShape, Shape and Square. A
// test calls Load() first, gets a value through ClassValue() or TraitsValue(), and passes it to
// Describe(), which returns the recorded tree as text. Tests on native classes skip Load() and
// leave the file pointers null.
class TypeDescriptionTest : public ::testing::Test {
 protected:
  // Releases from the dependent end: class objects, then the loaded file, then the parsed ABC. It
  // runs before the members are destroyed, so the VM is still alive for all three. The null checks
  // cover tests without Load() and a Load() that stopped early.
  void TearDown() override {
    for (ClassObject* c : mClassObjects) c->Release();
    if (mpFile) mpFile->Release();
    if (mpAbc) mpAbc->Release();
  }

  std::string Describe(const Value& v, int failAt = 0, int* appends = nullptr) {
    RecordingBuilder builder(failAt);
    // The tree lives in the local builder, so it is turned into text before the builder goes away.
    const std::string text = RecordingBuilder::Print(DescribeValueType(vm.Get(), &builder, v));
    if (appends) *appends = builder.GetAppends();
    // Applies to runs with a failing append as well: a builder that refuses must not leave an
    // exception pending.
    EXPECT_FALSE(vm->IsExceptionPending()) << vm.TakeError().first;
    return text;
  }

  // interface IShape { function area():Number }
  // class Shape implements IShape {
  //   function Shape(name:String) {}
  //   [Bindable(event="change", "now")] var color:String;
  //   const sides:int; var anything;
  //   function area():Number; function scale(factor, mode:String = "x");
  //   function get label():String; function set sink(v:int);
  //   function get both():uint; function set both(v:uint);
  //   private var secret:int; other.pkg function hidden();
  // }
  // class Square extends Shape {
  //   function Square() {}  override function area():Number;
  //   static var count:int; static function make():Square;
  // }
  // IShape is named through the set {other.pkg, public}.
  void Load() {
    AbcAssembler a;
    const uint32_t intName = a.QName("", "int"), uintName = a.QName("", "uint");
    const uint32_t stringName = a.QName("", "String"), numberName = a.QName("", "Number");
    const uint32_t squareName = a.QName("", "Square"), shapeName = a.QName("", "Shape");
    const uint32_t ifaceName = a.QName("", "IShape");
    const uint32_t ifaceSet = a.Multiname("IShape", a.NsSet({a.Package("other.pkg"), a.Package("")}));
    // Entered in the string pool now, while the assembler is still open, because AddMetadata()
    // later refers to these strings by index in the parsed file.
    mMetadataKey = a.String("event");
    mMetadataValue = a.String("change");
    mMetadataBare = a.String("now");
    mColorName = a.QName("", "color");

    const std::vector<uint8_t> ret = AsmCode().Op(kReturnVoid).Bytes();
    // Adds a signature and its body together and returns the method's index. The local count is
    // the parameters plus one for the receiver, so scale with two parameters gets 3.
    auto method = [&](AsmMethod m) {
      const uint32_t index = a.Method(m);
      a.Body({index, 1, uint32_t(m.Params.size() + 1), 0, 1, ret, {}, {}});
      return index;
    };
    // Has to stay the first call: a.Script(0) below names its initializer by this index.
    method(AsmMethod());  // 0: the script
    AsmMethod number;
    number.ReturnType = numberName;
    AsmMethod scale;
    // Type name 0 is the any type, described as "*". The return type of scale is not set either,
    // and it is also described as "*".
    scale.Params = {0, stringName};
    // Optional values belong to the trailing parameters. One value for two parameters makes mode
    // optional and leaves factor required.
    scale.Optional = {{a.String("x"), 0x01}};
    AsmMethod label;
    label.ReturnType = stringName;
    AsmMethod sink;
    sink.Params = {intName};
    AsmMethod bothGet, bothSet;
    bothGet.ReturnType = uintName;
    bothSet.Params = {uintName};
    AsmMethod shapeInit;
    shapeInit.Params = {stringName};
    AsmMethod make;
    make.ReturnType = squareName;

    AsmClass iface;
    iface.Name = ifaceName;
    iface.Super = 0;
    iface.Flags = 0x04 | 0x01;
    iface.InstanceInit = method(AsmMethod());
    // The interface's area is named in a namespace of its own, "IShape", whereas the classes
    // implement it under a public name.
    iface.InstanceTraits = {
        AsmTrait::Method(a.QName(a.Namespace(AbcAssembler::kNs_Namespace, "IShape"), "area"), method(number))};
    iface.ClassInit = method(AsmMethod());

    AsmClass shape;
    shape.Name = shapeName;
    shape.Super = a.QName("", "Object");
    shape.Interfaces = {ifaceSet};
    shape.InstanceInit = method(shapeInit);
    // The order matters to the expected texts, which list a class's members from the last trait to
    // the first: both, sink, label, scale, area, anything, sides, color. The getter and setter of
    // both share a name and come out as one readwrite accessor.
    shape.InstanceTraits = {
        AsmTrait::Slot(mColorName, stringName),
        {a.QName("", "sides"), AsmTrait::kConst, 0, intName},
        AsmTrait::Slot(a.QName("", "anything"), 0),
        AsmTrait::Method(a.QName("", "area"), method(number)),
        AsmTrait::Method(a.QName("", "scale"), method(scale)),
        AsmTrait::Method(a.QName("", "label"), method(label), AsmTrait::kGetter),
        AsmTrait::Method(a.QName("", "sink"), method(sink), AsmTrait::kSetter),
        AsmTrait::Method(a.QName("", "both"), method(bothGet), AsmTrait::kGetter),
        AsmTrait::Method(a.QName("", "both"), method(bothSet), AsmTrait::kSetter),
        AsmTrait::Slot(a.QName(a.Namespace(AbcAssembler::kNs_Private, "Shape"), "secret"), intName),
        AsmTrait::Method(a.QName("other.pkg", "hidden"), method(AsmMethod())),
    };
    shape.ClassInit = method(AsmMethod());

    AsmClass square;
    square.Name = squareName;
    square.Super = shapeName;
    // Square names the interface again, by a plain public name, although it inherits it from
    // Shape. This sets up the duplicate that the description has to fold into one entry.
    square.Interfaces = {ifaceName};
    square.InstanceInit = method(AsmMethod());
    square.InstanceTraits = {AsmTrait::Method(a.QName("", "area"), method(number), AsmTrait::kMethod | kOverride)};
    square.ClassInit = method(AsmMethod());
    // Listed last to first as well, so make is expected ahead of count.
    square.ClassTraits = {AsmTrait::Slot(a.QName("", "count"), intName),
                          AsmTrait::Method(a.QName("", "make"), method(make))};

    a.Class(iface);
    a.Class(shape);
    a.Class(square);
    a.Script(0);
    // Kept in the fixture and not in a local, so the bytes are still there when TearDown()
    // releases the parsed file.
    mBlock = a.Build();
    mpAbc = AS3::Test::ParseAbc(mBlock);
    ASSERT_TRUE(mpAbc);
    // Runs between parsing and loading: it needs the parsed file, and the loader then receives the
    // traits with their metadata already attached.
    AddMetadata();
    mpFile = vm->LoadAbcFile(mpAbc, vm->GetDefaultDomain(), false);
    // A failed assertion here leaves Load() only; the calling test carries on with mpFile null,
    // which ClassTraits() allows for.
    ASSERT_TRUE(mpFile) << vm.TakeError().first;
  }

  // [Bindable(event="change", "now")] on Shape's color, patched into the
  // parsed file.
  void AddMetadata() {
    AbcMetadataInfo* info = new AbcMetadataInfo;
    // Pointer and length; "Bindable" has 8 characters.
    info->Name = {"Bindable", 8};
    info->Items.PushBack({mMetadataKey, mMetadataValue});
    // Key 0 stands for no key. The description then leaves the key attribute out and shows just
    // value="now".
    info->Items.PushBack({0, mMetadataBare});
    mpAbc->Metadata.PushBack(info);
    for (AbcTraitInfo* t : mpAbc->Traits) {
      // Compares name indices, not text. That works because mColorName came from the assembler
      // that built this same block.
      if (t->Name != mColorName) continue;
      // Added with an OR so that the trait's kind stays as it was parsed.
      t->Kind |= AbcTraitInfo::kHasMetadata;
      // An index into the file's Metadata list. 0 is right because the assembled block brings no
      // metadata of its own, which makes the entry pushed above the first one.
      t->Metadata.PushBack(0);
    }
  }

  // The initialised class traits of a class of the block.
  AbcClassTraits* ClassTraits(const char* name) {
    // With no loaded file the loop is skipped and the lookup ends as a test failure, not a null
    // dereference.
    for (UPInt i = 0; mpFile && i < mpFile->GetClassCount(); ++i) {
      AbcClassTraits* c = AbcClassTraits::From(mpFile->GetClass(i));
      if (!c || LibraryVm::Text(c->GetName()) != name) continue;
      // A failed initialization is recorded, but the traits are still returned and the test goes
      // on.
      EXPECT_TRUE(c->Initialize()) << vm.TakeError().first;
      return c;
    }
    ADD_FAILURE() << "no class " << name;
    return nullptr;
  }

  // The class object, its static initializer left unrun.
  CountedValue ClassValue(const char* name) {
    CountedValue v;
    AbcClassTraits* traits = ClassTraits(name);
    if (!traits) return v;
    // Creating the class object leaves a frame for the static initializer on the call stack.
    // Remembering the depth beforehand lets the loop below drop just what Create added, and it
    // does so before the null check, so a failed creation leaves the stack level too.
    const UInt32 frames = vm->GetFrameCount();
    AbcClassObject* object = AbcClassObject::Create(traits);
    while (vm->GetFrameCount() > frames) vm->PopTopFrame();
    EXPECT_TRUE(object) << vm.TakeError().first;
    if (!object) return v;
    // Hands the reference from Create to the list, which TearDown() releases.
    mClassObjects.push_back(object);
    v.AssignClass(object);
    return v;
  }

  // Makes a value that refers to the traits themselves, so an instance's type can be described
  // without constructing an instance or running its initializer.
  static CountedValue TraitsValue(ValueKind kind, TypeTraits* traits) {
    CountedValue v;
    v.InitTraitsRef(kind, traits, Value::kNeverNull);
    return v;
  }

  using LibraryVm = AS3::Test::LibraryVm;
  LibraryVm vm;
  std::vector<uint8_t> mBlock;
  AbcFile* mpAbc = nullptr;
  LoadedAbcFile* mpFile = nullptr;
  std::vector<ClassObject*> mClassObjects;
  // Pool indices set by Load(): three strings and the multiname of color. They mean something only
  // for the block that Load() assembled.
  uint32_t mMetadataKey = 0, mMetadataValue = 0, mMetadataBare = 0, mColorName = 0;
};

// The lines of text that contain piece, in order.
std::vector<std::string> LinesWith(const std::string& text, const std::string& piece) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    // If the last line has no newline, end is npos and substr takes the rest. Text that ends in a
    // newline gives no extra empty line, since at has then reached the size.
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    if (line.find(piece) != std::string::npos) lines.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// Keeps the newlines: the first 2 lines of "a\nb\nc\n" are "a\nb\n", with at moving from 0 to 2 to
// 4. Text with fewer lines than count comes back whole.
std::string FirstLines(const std::string& text, int count) {
  size_t at = 0;
  for (int i = 0; i < count && at != std::string::npos; ++i) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? text : text.substr(0, at);
}

TEST_F(TypeDescriptionTest, UndefinedNullAndPrimitivesAreDescribedByTheirType) {
  CountedValue undefined, null, nullClass, number, text = vm.StringValue("x");
  null.SetNull();
  // A value of class kind that holds no class. It has to be described just like plain null, not as
  // a class.
  nullClass.AssignClass(nullptr);
  number.SetInt(3);
  const struct {
    const char* label;
    const Value* value;
    const char* described;
  } cases[] = {
      {"undefined", &undefined, "type name=\"void\" isDynamic=\"false\" isFinal=\"true\" isStatic=\"false\"\n"},
      {"null", &null, "type name=\"null\" isDynamic=\"false\" isFinal=\"true\" isStatic=\"false\"\n"},
      {"null class", &nullClass, "type name=\"null\" isDynamic=\"false\" isFinal=\"true\" isStatic=\"false\"\n"},
      {"int", &number,
       "type name=\"int\" base=\"Object\" isDynamic=\"false\" isFinal=\"true\" isStatic=\"false\"\n"
       "  extendsClass type=\"Object\"\n"},
      {"String", &text,
       "type name=\"String\" base=\"Object\" isDynamic=\"false\" isFinal=\"true\" isStatic=\"false\"\n"
       "  extendsClass type=\"Object\"\n"
       "  accessor name=\"length\" access=\"readonly\" type=\"int\"\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Describe(*c.value), c.described) << c.label;
}

// A class value is described twice over: first as an object of type Class, with its static members
// and those inherited from Class, then one level deeper as the type of its instances. The override
// of area keeps the place of Shape's method in the list, between scale and anything, but names
// Square as its declarer.
TEST_F(TypeDescriptionTest, ClassValueListsStaticMembersThenItsInstancesUnderFactory) {
  Load();
  CountedValue square = ClassValue("Square");
  // Square: the override once, declared by Square; no constructor (its
  // initializer takes nothing); IShape once although both classes name
  // it, Shape through a namespace set; neither the private nor the
  // other.pkg member.
  EXPECT_EQ(Describe(square),
            "type name=\"Square\" base=\"Class\" isDynamic=\"true\" isFinal=\"false\" isStatic=\"true\"\n"
            "  extendsClass type=\"Class\"\n"
            "  extendsClass type=\"Object\"\n"
            "  method name=\"make\" returnType=\"Square\" declaredBy=\"Square\"\n"
            "  variable name=\"count\" type=\"int\"\n"
            "  method name=\"toString\" returnType=\"String\"\n"
            "  accessor name=\"length\" access=\"readonly\" type=\"int\"\n"
            "  accessor name=\"prototype\" access=\"readonly\" type=\"Object\"\n"
            "  factory type=\"Square\"\n"
            "    extendsClass type=\"Shape\"\n"
            "    extendsClass type=\"Object\"\n"
            "    implementsInterface type=\"IShape\"\n"
            "    accessor name=\"both\" access=\"readwrite\" type=\"uint\" declaredBy=\"Shape\"\n"
            "    accessor name=\"sink\" access=\"writeonly\" type=\"int\" declaredBy=\"Shape\"\n"
            "    accessor name=\"label\" access=\"readonly\" type=\"String\" declaredBy=\"Shape\"\n"
            "    method name=\"scale\" returnType=\"*\" declaredBy=\"Shape\"\n"
            "      parameter index=\"1\" type=\"*\" optional=\"false\"\n"
            "      parameter index=\"2\" type=\"String\" optional=\"true\"\n"
            "    method name=\"area\" returnType=\"Number\" declaredBy=\"Square\"\n"
            "    variable name=\"anything\" type=\"*\"\n"
            "    constant name=\"sides\" type=\"int\"\n"
            "    variable name=\"color\" type=\"String\"\n"
            "      metadata name=\"Bindable\"\n"
            "        arg key=\"event\" value=\"change\"\n"
            "        arg value=\"now\"\n");
}

TEST_F(TypeDescriptionTest, InstanceTraitsWithAnInitializerParameterGetAConstructor) {
  Load();
  AbcClassTraits* shape = ClassTraits("Shape");
  ASSERT_TRUE(shape);
  // Passes the instance traits directly, so the instance members stand at the top level and no
  // factory element is made.
  const std::string text = Describe(TraitsValue(ValueKind::ObjectTraitsRef, shape->GetInstanceTraits()));
  // Five lines fix the start of the text as a block: nothing may come between the interface and
  // the constructor, and the constructor precedes the members. Its String parameter comes from
  // shapeInit.
  EXPECT_EQ(FirstLines(text, 5),
            "type name=\"Shape\" base=\"Object\" isDynamic=\"false\" isFinal=\"false\" isStatic=\"false\"\n"
            "  extendsClass type=\"Object\"\n"
            "  implementsInterface type=\"IShape\"\n"
            "  constructor\n"
            "    parameter index=\"1\" type=\"String\" optional=\"false\"\n");
  EXPECT_EQ(LinesWith(text, "factory").size(), 0u);
  // Shape described by itself must name its own area; Square's override in the same file has no
  // influence on it.
  EXPECT_EQ(LinesWith(text, "area"),
            std::vector<std::string>{"  method name=\"area\" returnType=\"Number\" declaredBy=\"Shape\""});
}

TEST_F(TypeDescriptionTest, NativeMethodsTakeTheirParametersFromTheirRecords) {
  // Math's public static methods; the instance methods of the library
  // classes live in the AS3 namespace and are not described.
  CountedValue math;
  math.AssignClass(vm.Class("Math"));
  const std::string text = Describe(math);
  struct Case {
    const char* method;
    std::vector<std::string> lines;
  };
  // The names include their quotation marks, so the search matches a whole attribute value and not
  // a longer name that contains it.
  const Case cases[] = {
      // Two required, a rest array only, none.
      {"\"pow\"",
       {"  method name=\"pow\" returnType=\"Number\"", "    parameter index=\"1\" optional=\"false\"",
        "    parameter index=\"2\" optional=\"false\""}},
      {"\"max\"", {"  method name=\"max\" returnType=\"Number\""}},
      {"\"random\"", {"  method name=\"random\" returnType=\"Number\""}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = LinesWith(text, c.method);
    ASSERT_EQ(lines.size(), 1u) << c.method;
    // Finds where the method's line starts, so that it and its parameter lines can be compared as
    // one unbroken block. A missing or reordered parameter breaks the match.
    const size_t at = text.find(lines[0] + "\n");
    std::string expected;
    for (const std::string& l : c.lines) expected += l + "\n";
    const std::string found = text.substr(at, expected.size());
    EXPECT_EQ(found, expected) << c.method;
    // No further parameter follows.
    EXPECT_NE(text.substr(at + expected.size(), 14), "    parameter ") << c.method;
  }
  // Native members name no declaring class.
  EXPECT_EQ(text.find("declaredBy"), std::string::npos);
}

TEST_F(TypeDescriptionTest, NativeInterfacesAreInheritedFromTheBases) {
  // Has to precede the lookup of Sprite, which is one of the classes registered here.
  ASSERT_TRUE(AS3::Test::RegisterStandInClasses(vm.Get()));
  CountedValue sprite;
  sprite.AssignClass(vm.Class("flash.display.Sprite"));
  const std::string text = Describe(sprite);
  // The four leading spaces pick out the lines under factory; the class object's own extendsClass
  // lines are indented by two. The bases run from the nearest to the farthest.
  EXPECT_EQ(LinesWith(text, "    extendsClass"),
            (std::vector<std::string>{"    extendsClass type=\"flash.display::DisplayObjectContainer\"",
                                      "    extendsClass type=\"flash.display::InteractiveObject\"",
                                      "    extendsClass type=\"flash.display::DisplayObject\"",
                                      "    extendsClass type=\"flash.events::EventDispatcher\"",
                                      "    extendsClass type=\"Object\""}));
  // IBitmapDrawable from DisplayObject, IEventDispatcher from
  // EventDispatcher.
  EXPECT_EQ(LinesWith(text, "implementsInterface"),
            (std::vector<std::string>{"    implementsInterface type=\"flash.display::IBitmapDrawable\"",
                                      "    implementsInterface type=\"flash.events::IEventDispatcher\""}));
}

// Each append that fails stops the walk: the tree holds the elements
// appended before it, complete, and nothing more is asked for.
TEST_F(TypeDescriptionTest, FailingAppendKeepsWhatWasBuilt) {
  Load();
  CountedValue square = ClassValue("Square");
  int total = 0;
  // A run without failures gives both the full text and the number of appends, which bounds the
  // loop below.
  const std::string full = Describe(square, 0, &total);
  // Guards against a loop that passes because there was little to walk. The full text for Square
  // has 25 lines, hence 24 appends, the root needing none.
  ASSERT_GT(total, 20);
  for (int failAt = 1; failAt <= total; ++failAt) {
    int appends = 0;
    // Append n adds line n + 1, so a failure at n leaves n lines. At 1 only the root remains; at
    // 17 scale keeps its first parameter and loses the second. This holds only if an element is
    // appended to its parent before its own children are, and with its attributes already set.
    EXPECT_EQ(Describe(square, failAt, &appends), FirstLines(full, failAt)) << failAt;
    // The failed call is the last one counted, which shows that no enclosing level of the walk
    // went on to append something else.
    EXPECT_EQ(appends, failAt);
  }
}

TEST(TypeDescriptionWithoutE4X, SupportHandlesNothing) {
  AS3::Test::LibraryVm vm(AS3::Test::LibraryVm::kWithoutE4X);
  // The VM has a support object even without E4X, so IsEnabled() and the false results tell the
  // difference, not a null pointer.
  XmlSupport* support = vm->GetXmlSupport();
  ASSERT_TRUE(support);
  EXPECT_FALSE(support->IsEnabled());
  CountedValue a = vm.StringValue("a"), b = vm.StringValue("b"), out;
  // A preset value, so the kind check after the three refused calls shows that none of them
  // replaced the output.
  out.InitInt(7);
  EXPECT_FALSE(support->Concat(&out, a, b));
  EXPECT_FALSE(support->DescribeType(a, &out));
  EXPECT_FALSE(support->Descendants(&out, vm.Public("x")));
  EXPECT_TRUE(out.IsKind(ValueKind::Int));
  CountedValue undefined;
  undefined.InitUndefined();
  // Escaping works in place on its argument. Both a non-string and a string are refused, and the
  // string must still read "a" afterwards.
  EXPECT_FALSE(support->EscapeElementValue(&undefined));
  EXPECT_FALSE(support->EscapeElementValue(&a));
  EXPECT_EQ(AS3::Test::LibraryVm::Text(a), "a");
  EXPECT_FALSE(vm->IsExceptionPending());
  EXPECT_EQ(support->GetXmlClass(), nullptr);
  EXPECT_EQ(support->GetXmlTraits(), nullptr);
  EXPECT_EQ(support->GetXmlListClass(), nullptr);
  EXPECT_EQ(support->GetXmlListTraits(), nullptr);
}

TEST(TypeDescriptionWithoutE4X, DescribeTypeAnswersNullQuietly) {
  AS3::Test::LibraryVm vm(AS3::Test::LibraryVm::kWithoutE4X);
  // Adopt takes over the reference returned by the lookup, and utils keeps the namespace alive
  // while the multiname below uses it.
  GcRef<NamespaceObject> utils =
      GcRef<NamespaceObject>::Adopt(vm->GetNamespaceFromText(NamespaceKind::Public, "flash.utils"));
  // Taken after the setup, so the comparison at the end covers just the call itself.
  const size_t lines = vm.Log.Lines.size();
  CountedValue arg = vm.StringValue("x"), result;
  // The call has to succeed: without E4X the function is still found in flash.utils and answers
  // null, with neither an error nor a new log line.
  ASSERT_TRUE(vm->CallPropertyOfValue(Multiname(utils.Get(), vm.Str("describeType")), vm->GetGlobalValue(),
                                      &result, 1, &arg));
  EXPECT_TRUE(result.IsNull());
  EXPECT_EQ(vm.Log.Lines.size(), lines);
}

}  // namespace
}  // namespace AS3
}  // namespace Ambrel
