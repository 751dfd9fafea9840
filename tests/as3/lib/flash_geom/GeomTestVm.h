// The geometry classes' tests: a VM over the player library whose
// helpers construct classes by name, call members and read properties by
// name through the VM, and report an unexpected error as a test failure.
// Numbers go in as Number values; Num() writes one.
#ifndef AMBREL_TESTS_AS3_LIB_FLASH_GEOM_GEOMTESTVM_H
#define AMBREL_TESTS_AS3_LIB_FLASH_GEOM_GEOMTESTVM_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "as3/lib/PlayerLibrary.h"
#include "as3/lib/flash_geom/DisplayLink.h"
#include "as3/lib/toplevel/VectorObject.h"
#include "tests/as3/lib/LibraryTestSupport.h"
#include "tests/as3/lib/LibraryVm.h"

namespace Ambrel {
namespace AS3 {
namespace Test {

inline CountedValue Num(double d) { return CountedValue(NumberValue(d)); }
inline CountedValue Null() { return CountedValue(Value::GetNullConst()); }

class GeomVm : public LibraryVm {
 public:
  GeomVm() : LibraryVm(GetPlayerLibrary()) {}

  // new flash.geom.<name>(args); the error raised goes to *error, else
  // none is expected.
  CountedValue New(const char* name, std::vector<CountedValue> args = {}, Error* error = nullptr) {
    CountedValue out;
    const std::string qualified = std::string("flash.geom.") + name;
    Get()->ConstructByClassName(qualified.c_str(), Get()->GetDefaultDomain(), &out, UInt32(args.size()),
                                Args(args), true);
    Report(qualified.c_str(), error);
    return out;
  }
  CountedValue Numbers(const char* name, std::vector<double> values) {
    std::vector<CountedValue> args;
    for (double d : values) args.push_back(Num(d));
    return New(name, args);
  }

  // receiver.name(args).
  CountedValue Call(const Value& receiver, const char* name, std::vector<CountedValue> args = {},
                    Error* error = nullptr) {
    CountedValue result;
    CallMethod(receiver, name, &result, UInt32(args.size()), Args(args));
    Report(name, error);
    return result;
  }
  // The class object of a qualified name as a value.
  CountedValue ClassValueOf(const char* qualified) {
    CountedValue classValue;
    if (ClassObject* c = Class(qualified)) classValue.AssignClass(c);
    EXPECT_FALSE(classValue.IsUndefined()) << qualified;
    return classValue;
  }
  // flash.geom.<cls>.name(args).
  CountedValue Static(const char* cls, const char* name, std::vector<CountedValue> args = {},
                      Error* error = nullptr) {
    return Call(ClassValueOf((std::string("flash.geom.") + cls).c_str()), name, args, error);
  }

  CountedValue Read(const Value& receiver, const char* name, Error* error = nullptr) {
    CountedValue out;
    Get()->GetPropertyOfValue(receiver, Public(name), &out);
    Report(name, error);
    return out;
  }
  void Write(const Value& receiver, const char* name, const Value& v, Error* error = nullptr) {
    Get()->SetPropertyOfValue(receiver, Public(name), v);
    Report(name, error);
  }
  double Number(const Value& receiver, const char* name) {
    const CountedValue v = Read(receiver, name);
    double d = -12345;
    EXPECT_TRUE(v.ToNumber(&d)) << name;
    return d;
  }
  // The numbers of the named properties.
  std::vector<double> Numbers(const Value& receiver, std::vector<const char*> names) {
    std::vector<double> out;
    for (const char* name : names) out.push_back(Number(receiver, name));
    return out;
  }
  std::string TextOf(const Value& v) { return ToText(v); }

  // A Vector.<Number> of the values; *vector borrows it.
  CountedValue NumberVector(const std::vector<double>& values, VectorObject** vector = nullptr) {
    CountedValue out;
    Get()->GetVectorDoubleClass()->Construct(&out, 0, nullptr, false);
    VectorObject* v = AsVectorObject(out);
    EXPECT_NE(v, nullptr);
    if (!v) return out;
    for (double d : values) EXPECT_TRUE(v->GetStore().PushBack(NumberValue(d)));
    if (vector) *vector = v;
    return out;
  }
  static std::vector<double> Elements(const Value& vector) {
    std::vector<double> out;
    const VectorObject* v = AsVectorObject(vector);
    EXPECT_NE(v, nullptr);
    if (!v || v->GetKind() != VectorKind::Double) return out;
    for (UInt32 i = 0; i < v->GetLength(); ++i) out.push_back(v->GetStore().DoubleData()[i]);
    return out;
  }

  // A plain object whose valueOf and toString throw.
  CountedValue Throwing() {
    CountedValue v;
    ScriptObject* object = Get()->MakeObject();
    if (!object) return v;
    v.AdoptObject(object);
    Value thunk;
    thunk.InitThunk(&kThrowingMethod);
    EXPECT_TRUE(object->AddDynamicPropertyByString(Str("valueOf"), thunk, 0));
    EXPECT_TRUE(object->AddDynamicPropertyByString(Str("toString"), thunk, 0));
    return v;
  }

 private:
  static Value* Args(std::vector<CountedValue>& args) { return args.empty() ? nullptr : args.data(); }
  void Report(const char* what, Error* error) {
    const Error e = TakeError();
    if (error)
      *error = e;
    else
      EXPECT_EQ(e, kNoError) << what;
  }
};

// The error of a thrown plain text, as TakeError reports it.
inline const Error kThrownError(LibraryVm::kThrownText, 0);

// A display object stand-in: records what bound geometry objects send.
struct RecordingTarget : public DisplayTransformTarget {
  void SetMatrix3D(const Render::AffineMatrix3D& m) override {
    Matrix = m;
    ++MatrixCount;
  }
  void SetPerspectiveFieldOfView(float degrees) override {
    FieldOfView = degrees;
    Calls += "fov ";
  }
  void SetPerspectiveFocalLength(float twips) override {
    FocalLengthTwips = twips;
    Calls += "focal ";
  }
  void SetProjectionCenter(float x, float y) override {
    CenterX = x;
    CenterY = y;
    Calls += "centre ";
  }
  Render::AffineMatrix3D Matrix;
  int MatrixCount = 0;
  float FieldOfView = 0, FocalLengthTwips = 0, CenterX = 0, CenterY = 0;
  std::string Calls;
};

}  // namespace Test
}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_TESTS_AS3_LIB_FLASH_GEOM_GEOMTESTVM_H
