// Point and Matrix members per call through the VM's call of a native
// member (ExecuteValue on the method taken from the object once): Point
// add (a new Point each call), normalize, Point.distance; Matrix concat,
// invert and transformPoint (a new Point each call). Each runs next to
// the same arithmetic on plain doubles, the reference that shows what
// the binding costs.
// Measured (Release, other builds running; medians of 5, ns per call,
// member against plain doubles): Point add 167 / 16, normalize 32 / 18,
// distance 27 / 3; Matrix concat 37 / 6, invert 13 / 12, transformPoint
// 113 / 10. The members that return a Point spend most of it making and
// freeing the script object.
#include <benchmark/benchmark.h>

#include <cmath>

#include "as3/lib/PlayerLibrary.h"
#include "as3/vm/PropertyRef.h"
#include "tests/as3/lib/LibraryVm.h"

using namespace Ambrel;
using namespace Ambrel::AS3;

namespace {

// Every inner loop here runs this count and reports iterations times it as items, so a member and
// its reference compare per call. The printed time covers the whole batch: 1,600 microseconds for
// 100,000 calls is 16 ns each.
constexpr UInt32 kCalls = 100000;

CountedValue Number(double d) {
  CountedValue v;
  v.SetNumber(d);
  return v;
}

// new flash.geom.<name>(args).
CountedValue New(Test::LibraryVm& vm, const char* name, std::initializer_list<double> args) {
  // The list may hold at most six numbers, the count a Matrix takes; a Point uses two, and argc
  // tells the constructor how many are filled.
  CountedValue argv[6];
  UInt32 argc = 0;
  for (double d : args) argv[argc++] = Number(d);
  const std::string qualified = std::string("flash.geom.") + name;
  CountedValue out;
  vm->ConstructByClassName(qualified.c_str(), vm->GetDefaultDomain(), &out, argc, argv, true);
  return out;
}

// The public member of the receiver, ready for ExecuteValue.
CountedValue Member(Test::LibraryVm& vm, const Value& receiver, const char* name) {
  const Multiname multiname = vm.Public(name);
  PropertyRef ref;
  vm->FindPropertyOnValue(&ref, receiver, multiname, PropertyLookupMode::Full);
  CountedValue method;
  // A name that isn't found leaves method as it was constructed, which Calls recognises through
  // IsUndefined and turns into a skip.
  if (ref.IsFound()) ref.GetValue(vm.Get(), &method, false, &multiname);
  return method;
}

// kCalls calls of receiver.name(args), after checking that one works.
void Calls(benchmark::State& state, Test::LibraryVm& vm, const Value& receiver, const char* name, UInt32 argc,
           Value* argv) {
  // One result serves all the calls, so replacing the Point left by the previous call is part of
  // the measured cost.
  CountedValue method = Member(vm, receiver, name), result;
  // This trial call really changes the receiver for normalize, concat and invert, so the timed
  // loop starts from the state it leaves behind.
  vm->ExecuteValue(method, receiver, &result, argc, argv, false);
  if (vm->IsExceptionPending() || method.IsUndefined()) {
    state.SkipWithError(name);
    return;
  }
  for (auto _ : state) {
    for (UInt32 i = 0; i < kCalls; ++i) vm->ExecuteValue(method, receiver, &result, argc, argv, false);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

struct XY {
  double X, Y;
};
// The fields stand in the order of the Matrix constructor's arguments, so the same six numbers set
// up both sides. A point maps to x' = A*x + C*y + Tx and y' = B*x + D*y + Ty.
struct Affine {
  double A, B, C, D, Tx, Ty;
};

// Point

void BM_PointAdd(benchmark::State& state) {
  // The VM is declared before the values made in it, so they are destroyed before it.
  Test::LibraryVm vm(GetPlayerLibrary());
  CountedValue p = New(vm, "Point", {1, 2}), q = New(vm, "Point", {3, 4});
  Calls(state, vm, p, "add", 1, &q);
}

void BM_PointAddReference(benchmark::State& state) {
  XY p = {1, 2}, q = {3, 4};
  for (auto _ : state) {
    for (UInt32 i = 0; i < kCalls; ++i) {
      // Makes the compiler assume p may have changed; otherwise the constant sum could be worked
      // out once for the whole loop.
      benchmark::DoNotOptimize(p);
      // The heap allocation stands for the new Point that add returns. Letting the pointer escape
      // on the next line keeps the new and delete pair from being optimised away.
      XY* sum = new XY{p.X + q.X, p.Y + q.Y};
      benchmark::DoNotOptimize(sum);
      delete sum;
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

// normalize works in place: the trial call turns (3, 4) into (0.6, 0.8), so the timed calls
// rescale a point that already has length 1.
void BM_PointNormalize(benchmark::State& state) {
  Test::LibraryVm vm(GetPlayerLibrary());
  CountedValue p = New(vm, "Point", {3, 4}), one = Number(1);
  Calls(state, vm, p, "normalize", 1, &one);
}

void BM_PointNormalizeReference(benchmark::State& state) {
  XY p = {3, 4};
  for (auto _ : state) {
    for (UInt32 i = 0; i < kCalls; ++i) {
      benchmark::DoNotOptimize(p);
      const double length = std::sqrt(p.X * p.X + p.Y * p.Y);
      // The factor 1 is the length asked for, as in the member's argument. On the first pass
      // length is 5, giving 3 * 1 / 5 = 0.6 and 4 * 1 / 5 = 0.8.
      p.X = p.X * 1 / length;
      p.Y = p.Y * 1 / length;
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_PointDistance(benchmark::State& state) {
  Test::LibraryVm vm(GetPlayerLibrary());
  // The points differ by 3 and 4, so the distance is 5. As distance is a static member, the
  // receiver passed to Calls is the class object, not a Point.
  CountedValue points[2] = {New(vm, "Point", {1, 1}), New(vm, "Point", {4, 5})};
  CountedValue cls;
  if (ClassObject* c = vm.Class("flash.geom.Point")) cls.AssignClass(c);
  Calls(state, vm, cls, "distance", 2, points);
}

void BM_PointDistanceReference(benchmark::State& state) {
  XY p = {1, 1}, q = {4, 5};
  for (auto _ : state) {
    for (UInt32 i = 0; i < kCalls; ++i) {
      benchmark::DoNotOptimize(p);
      benchmark::DoNotOptimize(std::sqrt((p.X - q.X) * (p.X - q.X) + (p.Y - q.Y) * (p.Y - q.Y)));
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

// Matrix

// A small rotation: repeated concatenation stays bounded.
const double kTurn = 0.001;

void BM_MatrixConcat(benchmark::State& state) {
  Test::LibraryVm vm(GetPlayerLibrary());
  CountedValue m = New(vm, "Matrix", {1, 0, 0, 1, 5, 6});
  // The rotation has determinant 1, so m can be the input of each next concat without growing; its
  // translation (5, 6) only circles the origin.
  CountedValue turn = New(vm, "Matrix", {std::cos(kTurn), std::sin(kTurn), -std::sin(kTurn), std::cos(kTurn), 0, 0});
  Calls(state, vm, m, "concat", 1, &turn);
}

void BM_MatrixConcatReference(benchmark::State& state) {
  Affine m = {1, 0, 0, 1, 5, 6};
  const Affine o = {std::cos(kTurn), std::sin(kTurn), -std::sin(kTurn), std::cos(kTurn), 0, 0};
  for (auto _ : state) {
    for (UInt32 i = 0; i < kCalls; ++i) {
      benchmark::DoNotOptimize(m);
      // All six values are computed from the old m before the assignment stores them. On the first
      // pass Tx becomes 5 * cos - 6 * sin, about 4.994.
      m = {o.A * m.A + o.C * m.B,          o.B * m.A + o.D * m.B,          o.A * m.C + o.C * m.D,
           o.B * m.C + o.D * m.D,          o.A * m.Tx + o.C * m.Ty + o.Tx, o.B * m.Tx + o.D * m.Ty + o.Ty};
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_MatrixInvert(benchmark::State& state) {
  Test::LibraryVm vm(GetPlayerLibrary());
  // The determinant is 2 * 4 - (-1) * 0.5 = 8.5, so the matrix can be inverted. Inverting in place
  // makes successive calls alternate between this matrix and its inverse, apart from rounding.
  CountedValue m = New(vm, "Matrix", {2, 0.5, -1, 4, 10, 20});
  Calls(state, vm, m, "invert", 0, nullptr);
}

void BM_MatrixInvertReference(benchmark::State& state) {
  Affine m = {2, 0.5, -1, 4, 10, 20};
  for (auto _ : state) {
    for (UInt32 i = 0; i < kCalls; ++i) {
      benchmark::DoNotOptimize(m);
      const double h = 1 / (m.A * m.D - m.C * m.B);
      // The new linear part goes into locals because the translation needs it together with the
      // old Tx and Ty. On the first pass a = 4 / 8.5 and c = 1 / 8.5, so Tx becomes -(40 + 20) /
      // 8.5, about -7.06.
      const double a = m.D * h, b = -(m.B * h), c = -(m.C * h), d = m.A * h;
      m = {a, b, c, d, -(a * m.Tx + c * m.Ty), -(b * m.Tx + d * m.Ty)};
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_MatrixTransformPoint(benchmark::State& state) {
  Test::LibraryVm vm(GetPlayerLibrary());
  CountedValue m = New(vm, "Matrix", {2, 0.5, -1, 4, 10, 20}), p = New(vm, "Point", {3, 4});
  Calls(state, vm, m, "transformPoint", 1, &p);
}

void BM_MatrixTransformPointReference(benchmark::State& state) {
  const Affine m = {2, 0.5, -1, 4, 10, 20};
  XY p = {3, 4};
  for (auto _ : state) {
    for (UInt32 i = 0; i < kCalls; ++i) {
      benchmark::DoNotOptimize(p);
      // Neither m nor p changes, so each pass gives the same point: x = 2 * 3 - 4 + 10 = 12 and y
      // = 0.5 * 3 + 4 * 4 + 20 = 37.5.
      XY* out = new XY{m.A * p.X + m.C * p.Y + m.Tx, m.B * p.X + m.D * p.Y + m.Ty};
      benchmark::DoNotOptimize(out);
      delete out;
    }
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}

}  // namespace

// Each member is registered right before its reference, which puts the two figures on neighbouring
// rows.
BENCHMARK(BM_PointAdd)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointAddReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointNormalize)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointNormalizeReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointDistance)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PointDistanceReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatrixConcat)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatrixConcatReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatrixInvert)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatrixInvertReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatrixTransformPoint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatrixTransformPointReference)->Unit(benchmark::kMicrosecond);
