// Calls from script to script: nested and repeated calls, exceptions
// thrown in a callee and caught by the callee, by its caller or further
// out, results of calls made as statements, deep recursion, and script
// called back from the library (a sort comparator, toString, map) while
// script calls are in progress.
class Counter {
  public var count:Int;
  public function new() count = 0;
  public function bump():Int {
    count++;
    return count;
  }
  public function toString():String return "Counter(" + label(count) + ")";
  function label(n:Int):String return n > 2 ? "many" : "few";
}

class Shape {
  public function new() {}
  public function scaled(k:Int):Int return k;
}
class Square extends Shape {
  override public function scaled(k:Int):Int return k * 4;
}

class RunDirectCalls {
  static function out(s:String) RunOut.line(s);

  static function add(a:Int, b:Int):Int return a + b;
  static function add3(a:Int, b:Int, c:Int):Int return add(add(a, b), c);
  static function fib(n:Int):Int return n < 2 ? n : fib(n - 1) + fib(n - 2);

  static function thrower(kind:Int):Int {
    if (kind == 1) throw "thrown";
    if (kind == 2) throw new Counter();
    return kind * 10;
  }
  static function middle(kind:Int):Int return thrower(kind) + 1;
  static function outer(kind:Int):String {
    var before = kind + 100;
    try {
      return "value " + middle(kind);
    } catch (e:String) {
      return "caught " + e + " kept " + before;
    }
  }
  static function ownHandler(kind:Int):String {
    try {
      return "own " + thrower(kind);
    } catch (e:String) {
      return "own caught " + e;
    }
  }
  static function rethrows(kind:Int):Int {
    try {
      return thrower(kind);
    } catch (e:String) {
      throw "again " + e;
    }
  }
  static function wrapRethrow(kind:Int):String {
    try {
      return "value " + rethrows(kind);
    } catch (e:String) {
      return "caught " + e;
    } catch (e:Counter) {
      return "caught counter";
    }
  }
  static function depth(n:Int):Int return n == 0 ? 0 : depth(n - 1) + 1;
  static function deep(n:Int):String {
    try {
      return "returned " + depth(n);
    } catch (e:Dynamic) {
      return "error " + untyped e.errorID;
    }
  }
  static function compare(a:Int, b:Int):Int return sign(a - b);
  static function sign(d:Int):Int return d < 0 ? -1 : (d > 0 ? 1 : 0);
  static function badCompare(a:Int, b:Int):Int {
    if (a == 3 || b == 3) throw "in sort";
    return compare(a, b);
  }
  static function sortThrowing():String {
    var a = [5, 3, 1];
    try {
      a.sort(badCompare);
      return "sorted";
    } catch (e:String) {
      return "caught " + e + " then " + add3(1, 2, 3);
    }
  }

  // Local function comparators: one that sorts inside each call, one
  // over Ints and Numbers mixed, one with an optional third parameter,
  // one that throws part way, one sorting a Vector.
  static function closureSorts():Array<String> {
    var inner = 0;
    var nested = [3, 1, 2];
    nested.sort(function(a:Int, b:Int):Int {
      var copy = [b, a, 5, 4];
      copy.sort(function(x:Int, y:Int):Int return x - y);
      inner += copy[0];
      return a - b;
    });
    var mixed:Array<Float> = [2.5, 1, 3, -0.5, 2];
    mixed.sort(function(x:Float, y:Float):Int return x < y ? -1 : (x > y ? 1 : 0));
    var optional = [4, 2, 3];
    var withOptional:Dynamic = function(a:Int, b:Int, ?c:Int):Int return c == null ? a - b : 0;
    optional.sort(withOptional);
    var calls = 0;
    var thrown = "none";
    try {
      [6, 5, 4, 3, 2, 1].sort(function(a:Int, b:Int):Int {
        if (++calls == 4) throw "at call " + calls;
        return a - b;
      });
    } catch (e:String) {
      thrown = e;
    }
    var v = new haxe.ds.Vector<Int>(4);
    for (i in 0...4) v[i] = 8 - 2 * i;
    v.sort(function(a:Int, b:Int):Int return a - b);
    return [
      nested.join(",") + " inner " + (inner > 0 ? "ran" : "none"),
      mixed.join(","),
      optional.join(","),
      thrown + " after " + calls,
      v.toArray().join(",")
    ];
  }

  static function lateCallee(n:Int):Int {
    if (n > 1) throw "late";
    return n + 1;
  }
  static function callsLate(kind:Int):String {
    if (kind == 0) return "none";
    try {
      return "late " + lateCallee(kind) + " " + lateCallee(kind - 1);
    } catch (e:String) {
      return "caught " + e;
    }
  }

  // Returns through the declared type, from untyped values.
  static function asInt(x:Dynamic):Int return x;
  static function asUInt(x:Dynamic):UInt return x;
  static function asBool(x:Dynamic):Bool return x;
  static function coercedTwice():String {
    var parts = [];
    for (round in 0...2)
      parts.push(asInt(3.7) + " " + asInt("12") + " " + asUInt(-1) + " " + asBool(0) + " " + asBool("x") + " " + asInt(5)
        + " " + asUInt(asUInt(-2)) + " " + asBool(true));
    return parts.join(" / ");
  }
  // One call site over receivers of a class and its subclass, in turn.
  static function overridesAtOneSite():String {
    var shapes:Array<Shape> = [new Shape(), new Square(), new Square(), new Shape()];
    var parts = [];
    for (round in 1...3)
      for (s in shapes) parts.push(s.scaled(round));
    return parts.join(",");
  }

  // Calls of local functions from one call site: closures of one body
  // over different scopes in turn, a captured local changed between
  // calls, arguments that need coercion, recursion through a captured
  // variable and a throw caught by the caller.
  static function makeAdder(k:Int):Int->Int return function(x:Int):Int return x + k;
  static function closureCalls():Array<String> {
    var adders = [makeAdder(1), makeAdder(10), makeAdder(100)];
    var sums = [];
    for (round in 0...2)
      for (f in adders) sums.push(f(round));
    var k = 1;
    var plusK = function(x:Int):Int return x + k;
    var seen = [];
    for (i in 0...3) {
      seen.push(plusK(i));
      k *= 10;
    }
    var twice:Dynamic = function(x:Int):Int return x * 2;
    var coerced = [];
    for (v in ([3, 2.7, "5", true] : Array<Dynamic>)) coerced.push(twice(v));
    // A later argument that needs coercion after earlier ones that do not.
    var label:Dynamic = function(s:String, n:Int, t:String):String return s + n + t;
    for (v in ([4, 1.5, "7"] : Array<Dynamic>)) coerced.push(label("a", v, "b"));
    var fact:Int->Int = null;
    fact = function(n:Int):Int return n < 2 ? 1 : n * fact(n - 1);
    var throwsAt = function(n:Int):Int {
      if (n == 2) throw "at " + n;
      return n;
    };
    var caught = [];
    for (i in 0...4) {
      try {
        caught.push("" + throwsAt(i));
      } catch (e:String) {
        caught.push(e);
      }
    }
    return [sums.join(","), seen.join(","), coerced.join(","), fact(1) + " " + fact(10), caught.join(",")];
  }

  // A comparator whose later comparisons make the first call of a
  // function (not run before, so not warmed up), which throws for one key;
  // the comparator catches it.
  static function firstKey(x:Int):Int {
    if (x == 7) throw "key " + x;
    return x;
  }
  static function comparatorFirstCalls():String {
    var calls = 0;
    var caught = 0;
    var a = [5, 7, 1, 9, 3, 8, 2];
    a.sort(function(x:Int, y:Int):Int {
      if (++calls < 3) return x - y;
      try {
        return firstKey(x) - firstKey(y);
      } catch (e:String) {
        caught++;
        return x - y;
      }
    });
    return a.join(",") + " caught " + (caught > 0 ? "some" : "none");
  }

  // String parameters: short and built texts, null, a value the type
  // converts, and a parameter the callee replaces while the caller keeps
  // its text.
  static function describe(s:String):String
    return s == null ? "null" : s.length + ":" + s.charAt(0) + s.charAt(s.length - 1);
  static function bracket(s:String):String return "[" + s + "]";
  static function joinTwo(n:Int, s:String, t:String):String {
    s = s + n;
    return s + "|" + t.length;
  }
  static function stringArguments():String {
    var built = "";
    for (i in 0...50) built += "xy";
    var key = "k";
    var number:Dynamic = 42;
    var parts = [describe("abc"), describe(built), describe(null), bracket(number)];
    for (n in 0...3) parts.push(joinTwo(n, key, built));
    return parts.join(",") + " then " + key + " " + describe(built);
  }

  // Primitive arguments of each kind at the ends of their ranges arrive
  // as passed, on the first call and on the repeated ones.
  static function echoPrimitives(u:UInt, b:Bool, i:Int, x:Float):String
    return u + " " + b + " " + i + " " + x;
  static function primitiveArguments():String {
    var u:UInt = 0xFFFFFFFF;
    var parts = [];
    for (k in 0...3) parts.push(echoPrimitives(u - k, k == 1, 0x80000000 + k, -0.5 - k));
    return parts.join(",");
  }

  // Every function runs once first, so that the cases below call code
  // that is ready to run.
  static function warmUp() {
    add3(0, 0, 0);
    fib(2);
    for (k in 0...2) {
      outer(k);
      ownHandler(k);
    }
    wrapRethrow(2);
    deep(2);
    [2, 1].sort(compare);
    sortThrowing();
    closureSorts();
    Std.string(new Counter());
    callsLate(0);
    closureCalls();
    stringArguments();
  }

  static function main() {
    warmUp();
    out("nested -> " + add3(1, 2, 3) + " " + add(add3(1, 1, 1), add3(2, 2, 2)));
    out("recursive -> " + fib(15));
    out("callee value -> " + outer(4));
    out("caught two frames out -> " + outer(1));
    out("callee's own handler -> " + ownHandler(1) + ", " + ownHandler(3));
    out("rethrown -> " + wrapRethrow(1) + ", " + wrapRethrow(2) + ", " + wrapRethrow(5));
    var c = new Counter();
    for (k in 0...1000) c.bump();
    out("results dropped -> " + c.count + " then " + c.bump());
    out("deep -> " + deep(100));
    out("too deep -> " + deep(300));
    out("after too deep -> " + deep(50) + " " + add3(4, 5, 6));
    var a = [9, 2, 7, 4, 4, 1];
    a.sort(compare);
    out("sort comparator -> " + a.join(","));
    out("sort comparator throws -> " + sortThrowing());
    var sorts = closureSorts();
    out("nested closure sorts -> " + sorts[0]);
    out("closure sort, Ints and Numbers -> " + sorts[1]);
    out("closure sort, optional parameter -> " + sorts[2]);
    out("closure sort throws -> " + sorts[3]);
    out("closure sort of a vector -> " + sorts[4]);
    out("toString from the library -> " + Std.string(c) + " " + new Counter());
    out("map -> " + [1, 2, 3].map(function(x) return add3(x, x, x)).join(","));
    var loops = 0;
    for (k in 0...200) loops += outer(k % 2) == "caught thrown kept 101" ? 1 : 0;
    out("repeated catches -> " + loops);
    out("first call from a running callee -> " + callsLate(2) + ", " + callsLate(1));
    out("returns coerced to the declared type, twice -> " + coercedTwice());
    out("overrides at one call site -> " + overridesAtOneSite());
    var closures = closureCalls();
    out("closures of one body over different scopes -> " + closures[0]);
    out("closure over a local changed between calls -> " + closures[1]);
    out("closure arguments coerced -> " + closures[2]);
    out("closure recursion -> " + closures[3]);
    out("closure throws to its caller -> " + closures[4]);
    out("comparator's first calls -> " + comparatorFirstCalls());
    out("String arguments -> " + stringArguments());
    out("primitive arguments -> " + primitiveArguments());
  }
}
