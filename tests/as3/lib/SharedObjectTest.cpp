// The data side of SharedObject: the saved int and uint texts read back
// with saturation, the data builder under the store's calls (in order and
// out of order) and the walk that writes the data, checked through a
// visitor that records the calls it gets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as3/lib/flash_net/SharedObject.h"
#include "tests/as3/lib/LibraryVm.h"

namespace Ambrel {
namespace AS3 {
namespace Test {
namespace {

TEST(SharedObjectTest, SavedIntegerTextsSaturateToTheirRange) {
  struct Case {
    const char* Text;
    SInt32 Int;
    UInt32 UInt;
  };
  const Case cases[] = {
      {"-3", -3, 0},
      {"4000000000", 2147483647, 4000000000u},
      {"2147483647", 2147483647, 2147483647u},
      {"2147483648", 2147483647, 2147483648u},
      {"-2147483648", -2147483647 - 1, 0},
      {"-2147483649", -2147483647 - 1, 0},
      {"4294967296", 2147483647, 4294967295u},
      {"99999999999999999999999999", 2147483647, 4294967295u},
      {"-99999999999999999999999999", -2147483647 - 1, 0},
      {"  +12abc", 12, 12},
      {"\t-0", 0, 0},
      {"", 0, 0},
      {"x5", 0, 0},
      {"-", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseSavedInt(c.Text, strlen(c.Text)), c.Int) << c.Text;
    EXPECT_EQ(ParseSavedUInt(c.Text, strlen(c.Text)), c.UInt) << c.Text;
  }
  // The size bounds the text: digits past it are not read.
  EXPECT_EQ(ParseSavedInt("123", 2), 12);
}

// Records each call as one line: "begin", "object name", "array name",
// "<kind> name=text", "end object", "end array", "end".
class RecordingVisitor : public Vyx::SharedObjectVisitor {
 public:
  void Begin() override { Calls.push_back("begin"); }
  void BeginObject(const String& name) override { Calls.push_back("object " + Text(name)); }
  void BeginArray(const String& name) override { Calls.push_back("array " + Text(name)); }
  void Value(const String& name, const String& text, Vyx::SaveValueKind kind) override {
    Calls.push_back(std::to_string(int(kind)) + " " + Text(name) + "=" + Text(text));
  }
  void EndObject() override { Calls.push_back("end object"); }
  void EndArray() override { Calls.push_back("end array"); }
  bool End() override {
    Calls.push_back("end");
    return true;
  }

  std::vector<std::string> Calls;

 private:
  static std::string Text(const String& s) { return std::string(s.ToCStr(), s.GetSize()); }
};

std::vector<std::string> Written(ScriptObject* data) {
  Ptr<RecordingVisitor> visitor = Ptr<RecordingVisitor>::Adopt(new RecordingVisitor);
  EXPECT_TRUE(WriteSharedObjectData(data, visitor.Get()));
  return visitor->Calls;
}

String K(const char* text) { return String(text); }

TEST(SharedObjectTest, BuiltDataWritesBackAsTheSameCalls) {
  LibraryVm vm;
  GcRef<ScriptObject> data = GcRef<ScriptObject>::Adopt(vm->MakeObject());
  Ptr<SharedObjectDataBuilder> builder = Ptr<SharedObjectDataBuilder>::Adopt(new SharedObjectDataBuilder(vm.Get(), data.Get()));
  builder->Begin();
  builder->Value(K("n"), K("1.25"), Vyx::kSaveValue_Number);
  builder->BeginArray(K("arr"));
  // Element names are not read: arrays are rebuilt densely in order.
  builder->Value(K("7"), K("5"), Vyx::kSaveValue_Int);
  builder->BeginArray(K("x"));
  builder->Value(K("0"), K("6"), Vyx::kSaveValue_UInt);
  builder->EndArray();
  builder->EndArray();
  builder->BeginObject(K("o"));
  builder->Value(K("t"), K("trueish"), Vyx::kSaveValue_Boolean);
  builder->Value(K("f"), K("TRUE"), Vyx::kSaveValue_Boolean);
  builder->Value(K("z"), K("ignored"), Vyx::kSaveValue_Null);
  builder->Value(K("u"), K("ignored"), Vyx::kSaveValue_Undefined);
  builder->Value(K("bad kind"), K("1"), Vyx::SaveValueKind(9));
  builder->EndObject();
  // Ends past the root leave the root open.
  builder->EndObject();
  builder->EndArray();
  builder->Value(K("s"), K("x"), Vyx::kSaveValue_String);
  EXPECT_TRUE(builder->End());
  EXPECT_FALSE(vm->IsExceptionPending());

  const std::vector<std::string> calls = Written(data.Get());
  // Property order is the table's: compare the calls as a set of runs.
  std::vector<std::string> sorted = calls;
  std::sort(sorted.begin(), sorted.end());
  const std::vector<std::string> expected = {
      "0 u=",         "1 z=",       "2 f=false",  "2 t=true", "3 0=5",     "4 0=6",
      "5 n=1.250000", "6 s=x",      "array 1",    "array arr", "begin",    "end",
      "end array",    "end array",  "end object", "object o"};
  EXPECT_EQ(sorted, expected);
  // The nested array sits inside the outer one.
  const auto outer = std::find(calls.begin(), calls.end(), "array arr");
  ASSERT_NE(outer, calls.end());
  EXPECT_EQ(std::vector<std::string>(outer, outer + 6),
            (std::vector<std::string>{"array arr", "3 0=5", "array 1", "4 0=6", "end array", "end array"}));
}

// The names one value is written under after each of two readings
// through the builder ("" when the value was dropped).
std::vector<std::string> NamesOverTwoReadings(LibraryVm* vm, const char* name) {
  std::vector<std::string> names;
  std::string current = name;
  for (int reading = 0; reading < 2; ++reading) {
    GcRef<ScriptObject> data = GcRef<ScriptObject>::Adopt((*vm)->MakeObject());
    Ptr<SharedObjectDataBuilder> builder =
        Ptr<SharedObjectDataBuilder>::Adopt(new SharedObjectDataBuilder(vm->Get(), data.Get()));
    builder->Begin();
    builder->Value(String(current.data(), current.size()), K("1"), Vyx::kSaveValue_Int);
    builder->End();
    EXPECT_FALSE((*vm)->IsExceptionPending());
    const std::vector<std::string> calls = Written(data.Get());
    current = calls.size() == 3 ? calls[1].substr(2, calls[1].size() - 4) : "";
    names.push_back(current);
    if (current.empty()) break;
  }
  return names;
}

TEST(SharedObjectTest, QualifiedNamesKeepOnlyAPublicLocalPart) {
  LibraryVm vm;
  struct Case {
    const char* Name;
    std::vector<std::string> Written;
  };
  const Case cases[] = {
      {"plain", {"plain", "plain"}},
      // A leading separator names the public namespace.
      {".y", {"y", "y"}},
      {":a.b", {"a.b", ""}},
      // One character before a single colon: the empty, public package.
      {"x:y.z", {"y.z", ""}},
      {":.y", {".y", "y"}},
      // Any other package drops the value.
      {"a.b", {""}},
      {"pkg::n", {""}},
      {"ns:x", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(NamesOverTwoReadings(&vm, c.Name), c.Written) << c.Name;
}

TEST(SharedObjectTest, CallsOutOfOrderAndTooDeepNestingAreDropped) {
  LibraryVm vm;
  GcRef<ScriptObject> data = GcRef<ScriptObject>::Adopt(vm->MakeObject());
  Ptr<SharedObjectDataBuilder> builder = Ptr<SharedObjectDataBuilder>::Adopt(new SharedObjectDataBuilder(vm.Get(), data.Get()));
  // Before Begin nothing has a container.
  builder->Value(K("early"), K("1"), Vyx::kSaveValue_Int);
  builder->BeginObject(K("early object"));
  builder->Begin();
  const UPInt depth = Vyx::kMaxSaveNesting + 50;
  for (UPInt i = 0; i < depth; ++i) builder->BeginObject(K("d"));
  builder->Value(K("deep"), K("1"), Vyx::kSaveValue_Int);
  for (UPInt i = 0; i < depth; ++i) builder->EndObject();
  // Back at the root once every container has ended.
  builder->Value(K("after"), K("2"), Vyx::kSaveValue_Int);
  builder->End();

  const std::vector<std::string> calls = Written(data.Get());
  UPInt objects = 0;
  for (const std::string& c : calls) objects += c == "object d";
  EXPECT_EQ(objects, Vyx::kMaxSaveNesting);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "3 deep=1"), 0);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "3 early=1"), 0);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "3 after=2"), 1);
}

TEST(SharedObjectTest, EachObjectIsWrittenOnceAndFunctionsNotAtAll) {
  LibraryVm vm;
  GcRef<ScriptObject> data = GcRef<ScriptObject>::Adopt(vm->MakeObject());
  GcRef<ScriptObject> shared = GcRef<ScriptObject>::Adopt(vm->MakeObject());
  CountedValue v;
  v.AssignObject(shared.Get());
  data->SetProperty(vm.Public("one"), v);
  data->SetProperty(vm.Public("two"), v);
  // A reference back to the data object: written once, nested.
  v.AssignObject(data.Get());
  shared->SetProperty(vm.Public("back"), v);
  CountedValue cls;
  cls.AssignObject(vm.Class("Object"));
  data->SetProperty(vm.Public("cls"), cls);
  const std::vector<std::string> calls = Written(data.Get());
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "object one") + std::count(calls.begin(), calls.end(), "object two"),
            1);
  // Inside the shared object the data object is written (it is not in the
  // set at first), and within that the shared object is skipped.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "object back"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "object cls"), 0);
  EXPECT_EQ(calls.front(), "begin");
  EXPECT_EQ(calls.back(), "end");
  // A new SharedObject's null data is an empty document.
  EXPECT_EQ(Written(nullptr), (std::vector<std::string>{"begin", "end"}));
}

TEST(SharedObjectTest, ADeepChainIsWalkedOnlyToTheNestingLimit) {
  LibraryVm vm;
  GcRef<ScriptObject> data = GcRef<ScriptObject>::Adopt(vm->MakeObject());
  GcRef<ScriptObject> at = data;
  for (int i = 0; i < 100000; ++i) {
    GcRef<ScriptObject> next = GcRef<ScriptObject>::Adopt(vm->MakeObject());
    CountedValue v;
    v.AssignObject(next.Get());
    at->SetProperty(vm.Public("c"), v);
    at = next;
  }
  const std::vector<std::string> calls = Written(data.Get());
  // One more container than the store keeps: the store fails that save.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "object c"), long(Vyx::kMaxSaveNesting + 1));
}

TEST(SharedObjectTest, AnArrayTooLongForASaveFileEndsTheWalkUnsaved) {
  LibraryVm vm;
  GcRef<ScriptObject> data = GcRef<ScriptObject>::Adopt(vm->MakeObject());
  GcRef<ScriptObject> array = GcRef<ScriptObject>::Adopt(vm->MakeArray());
  CountedValue length;
  length.SetUInt(4000000000u);
  ASSERT_TRUE(array->SetProperty(vm.Public("length"), length));
  CountedValue v;
  v.AssignObject(array.Get());
  data->SetProperty(vm.Public("holes"), v);
  Ptr<RecordingVisitor> visitor = Ptr<RecordingVisitor>::Adopt(new RecordingVisitor);
  EXPECT_FALSE(WriteSharedObjectData(data.Get(), visitor.Get()));
  // The walk stops near what a file can hold, and the document is not ended.
  EXPECT_LE(visitor->Calls.size(), Vyx::kMaxSaveFileBytes / Vyx::kMinSaveLineBytes + 2);
  EXPECT_NE(visitor->Calls.back(), "end");
}

}  // namespace
}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel
