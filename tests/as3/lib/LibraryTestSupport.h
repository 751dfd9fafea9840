// Helpers of the class library's tests: a LibraryVm whose calls and
// values check themselves, and the node reference runs of the
// cross-checks. Primitive values come from TestValues.h.
#ifndef AMBREL_TESTS_AS3_LIB_LIBRARYTESTSUPPORT_H
#define AMBREL_TESTS_AS3_LIB_LIBRARYTESTSUPPORT_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "as3/vm/Value.h"
#include "tests/as3/lib/LibraryVm.h"
#include "tests/as3/vm/TestValues.h"

namespace Ambrel {
namespace AS3 {
namespace Test {

// A value description of a test table; LibraryTestVm::Make turns it into
// a Value. None stands for a missing argument (made undefined).
struct Arg {
  enum Kind { None, Undefined, Null, Bool, Int, UInt, Number, Str, Obj, Throwing };
  Kind K;
  double N = 0;
  const char* Text = "";
};

inline Arg B(bool b) { return {Arg::Bool, b ? 1.0 : 0.0}; }
inline Arg I(double n) { return {Arg::Int, n}; }
inline Arg U(double n) { return {Arg::UInt, n}; }
inline Arg N(double n) { return {Arg::Number, n}; }
inline Arg S(const char* text) { return {Arg::Str, 0, text}; }

inline void ThrowingThunk(const NativeMethodRecord*, VirtualMachine* vm, Value*, Value*, UInt32, Value*) {
  CountedValue thrown;
  thrown.AssignString(vm->Intern(LibraryVm::kThrownText));
  vm->SetPendingException(thrown);
}

inline const NativeMethodRecord kThrowingMethod = {ThrowingThunk, nullptr, "throwing", nullptr,
                                                   PackMethod(0, kMember_Method, 0, 0)};

// A LibraryVm whose helpers report what went wrong as test failures.
class LibraryTestVm : public LibraryVm {
 public:
  using LibraryVm::LibraryVm;
  // receiver.name(args) and receiver.AS3::name(args). The error raised
  // goes to *error (cleared); without error none is expected.
  CountedValue Call(const Value& receiver, const char* name, std::vector<CountedValue> args = {},
                    Error* error = nullptr) {
    CountedValue result;
    CallMethod(receiver, name, &result, UInt32(args.size()), ArgumentsOf(args));
    ReportError(name, error);
    return result;
  }
  CountedValue CallAS3(const Value& receiver, const char* name, std::vector<CountedValue> args = {},
                       Error* error = nullptr) {
    CountedValue result;
    Get()->CallPropertyOfValue(Multiname(Get()->GetAS3Namespace(), Str(name)), receiver, &result,
                               UInt32(args.size()), ArgumentsOf(args));
    ReportError(name, error);
    return result;
  }
  // new cls(args), the error as for Call.
  CountedValue Construct(ClassObject* cls, std::vector<CountedValue> args, Error* error = nullptr) {
    CountedValue out;
    EXPECT_NE(cls, nullptr);
    if (!cls) return out;
    cls->Construct(&out, UInt32(args.size()), ArgumentsOf(args), false);
    ReportError("construction", error);
    return out;
  }

  // new name() of a class found by name.
  CountedValue New(const char* name) { return Construct(Class(name), {}); }
  // receiver.name; a failed read fails the test.
  CountedValue Read(const Value& receiver, const char* name) {
    CountedValue v;
    EXPECT_TRUE(Get()->GetPropertyOfValue(receiver, Public(name), &v)) << name;
    return v;
  }
  // receiver.name = v; the error raised (0 for none).
  Error Write(const Value& receiver, const char* name, const Value& v) {
    Get()->SetPropertyOfValue(receiver, Public(name), v);
    return TakeError();
  }

  // The class object as a value.
  CountedValue ClassValue(const char* name) const { return ValueOf(Class(name)); }
  CountedValue ClassValue(CoreClass c) const { return ValueOf(Get()->GetCoreClass(c)); }

  // The value of a description: a primitive, a plain object (Obj) or a
  // throwing object.
  CountedValue Make(const Arg& a) {
    switch (a.K) {
      case Arg::None:
      case Arg::Undefined:
        return CountedValue();
      case Arg::Null:
        return CountedValue(Value::GetNullConst());
      case Arg::Bool:
        return BoolValue(a.N != 0);
      case Arg::Int:
        return IntValue(SInt32(a.N));
      case Arg::UInt:
        return UIntValue(UInt32(a.N));
      case Arg::Number:
        return NumberValue(a.N);
      case Arg::Str:
        return StringValue(a.Text);
      case Arg::Obj:
        return NewObject();
      case Arg::Throwing:
        return ThrowingObject();
    }
    return CountedValue();
  }

  CountedValue NewObject() {
    CountedValue v;
    ScriptObject* object = Get()->MakeObject();
    EXPECT_NE(object, nullptr);
    if (object) v.AdoptObject(object);
    return v;
  }

  // A plain object whose valueOf and toString throw kThrownText.
  CountedValue ThrowingObject() {
    CountedValue v = NewObject();
    ScriptObject* object = GetScriptObject(v);
    if (!object) return v;
    Value thunk;
    thunk.InitThunk(&kThrowingMethod);
    EXPECT_TRUE(object->AddDynamicPropertyByString(Str("valueOf"), thunk, 0));
    EXPECT_TRUE(object->AddDynamicPropertyByString(Str("toString"), thunk, 0));
    return v;
  }

  // A new Array holding the values; *array borrows it.
  CountedValue NewArray(const std::vector<CountedValue>& values = {}, ArrayObject** array = nullptr) {
    CountedValue v;
    if (ScriptObject* made = Get()->MakeArray()) v.AdoptObject(made);
    ArrayObject* made = AsArrayObject(v);
    EXPECT_NE(made, nullptr);
    if (!made) return v;
    for (const CountedValue& e : values) EXPECT_TRUE(made->PushBack(e));
    if (array) *array = made;
    return v;
  }

  // The texts of the indexed properties below the length property (of
  // an Array or a match array).
  std::vector<std::string> IndexedTexts(const Value& array) {
    std::vector<std::string> out;
    ScriptObject* object = GetScriptObject(array);
    EXPECT_NE(object, nullptr) << "not an object";
    CountedValue length;
    if (!object || !object->GetProperty(Public("length"), &length)) return out;
    double n = 0;
    EXPECT_TRUE(length.ToNumber(&n));
    // Bounded, so that a wrong length shows as a failure.
    for (UInt32 i = 0; i < n && i < 100000; ++i) {
      CountedValue element;
      const std::string index = std::to_string(i);
      if (!object->GetProperty(Public(index.c_str()), &element)) break;
      out.push_back(ToText(element));
    }
    return out;
  }

 private:
  static Value* ArgumentsOf(std::vector<CountedValue>& args) { return args.empty() ? nullptr : args.data(); }
  static CountedValue ValueOf(ClassObject* cls) {
    CountedValue v;
    EXPECT_NE(cls, nullptr);
    if (cls) v.AssignClass(cls);
    return v;
  }
  // The error of the last call goes to *error, or none is expected.
  void ReportError(const char* name, Error* error) {
    const Error e = TakeError();
    if (error)
      *error = e;
    else
      EXPECT_EQ(e, kNoError) << name;
  }
};

constexpr char kNodePath[] = "/usr/bin/node";

inline bool NodeInstalled() { return access(kNodePath, X_OK) == 0; }

// Runs the script in node with the arguments; its standard output goes
// to *output. False when it could not run or did not exit with 0.
inline bool RunNode(const std::string& script, std::string* output, const std::vector<std::string>& args = {}) {
  output->clear();
  char path[] = "/tmp/vyx_node_check_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return false;
  const bool written = write(fd, script.data(), script.size()) == ssize_t(script.size());
  close(fd);
  std::string command = std::string(kNodePath) + " " + path;
  for (const std::string& arg : args) {
    command += " '";
    for (char c : arg) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += "'";
  }
  command += " 2>/dev/null";
  bool ok = false;
  if (written) {
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output->append(buffer, n);
      ok = pclose(pipe) == 0;
    }
  }
  unlink(path);
  return ok;
}

// The lines node printed for the script; empty when it failed or printed
// another count than expected.
inline std::vector<std::string> RunNodeLines(const std::string& script, size_t expected) {
  std::string output;
  std::vector<std::string> lines;
  if (!RunNode(script, &output)) return lines;
  for (size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  if (lines.size() != expected) lines.clear();
  return lines;
}

// A JavaScript string literal of the bytes: quotes and backslashes
// escaped, control and non-ASCII bytes as \xHH.
inline std::string JsStringLiteral(const std::string& bytes) {
  std::string out = "\"";
  for (char c : bytes) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x80) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", unsigned(u));
      out += buffer;
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A JavaScript literal of a double: NaN, the infinities, else 17 digits.
inline std::string JsNumberLiteral(double d) {
  if (d != d) return "NaN";
  if (d > 1.7976931348623157e308) return "Infinity";
  if (d < -1.7976931348623157e308) return "-Infinity";
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", d);
  return buffer;
}

}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_TESTS_AS3_LIB_LIBRARYTESTSUPPORT_H
