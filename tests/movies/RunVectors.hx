// Typed vectors of __AS3__.vec from script: int, uint, Number, String and
// class element types; growth through length, fixed vectors, indexed
// access, the methods with their errors, conversion calls, for-in, and
// callbacks that change the vector they walk.
import flash.Vector;
import haxe.extern.Rest;

// The methods under their own namespace with any arguments, for the
// calls that the typed declarations of flash.Vector cannot express; a
// value of this type is coerced to Object only.
@:native("Object") extern class VectorCalls {
  @:ns("http://adobe.com/AS3/2006/builtin") function push(items:Rest<Dynamic>):Dynamic;
  @:ns("http://adobe.com/AS3/2006/builtin") function pop():Dynamic;
  @:ns("http://adobe.com/AS3/2006/builtin") function shift():Dynamic;
  @:ns("http://adobe.com/AS3/2006/builtin") function unshift(items:Rest<Dynamic>):Dynamic;
  @:ns("http://adobe.com/AS3/2006/builtin") function splice(args:Rest<Dynamic>):Dynamic;
  @:ns("http://adobe.com/AS3/2006/builtin") function slice(args:Rest<Dynamic>):Dynamic;
  @:ns("http://adobe.com/AS3/2006/builtin") function concat(args:Rest<Dynamic>):Dynamic;
  @:ns("http://adobe.com/AS3/2006/builtin") function reverse():Dynamic;
  @:ns("http://adobe.com/AS3/2006/builtin") function indexOf(args:Rest<Dynamic>):Dynamic;
  @:ns("http://adobe.com/AS3/2006/builtin") function lastIndexOf(args:Rest<Dynamic>):Dynamic;
  @:ns("http://adobe.com/AS3/2006/builtin") function join(args:Rest<Dynamic>):Dynamic;
  @:ns("http://adobe.com/AS3/2006/builtin") function toString():Dynamic;
  @:ns("http://adobe.com/AS3/2006/builtin") function sort(args:Rest<Dynamic>):Dynamic;
  @:ns("http://adobe.com/AS3/2006/builtin") function filter(args:Rest<Dynamic>):Dynamic;
  @:ns("http://adobe.com/AS3/2006/builtin") function map(args:Rest<Dynamic>):Dynamic;
  @:ns("http://adobe.com/AS3/2006/builtin") function every(args:Rest<Dynamic>):Dynamic;
  @:ns("http://adobe.com/AS3/2006/builtin") function some(args:Rest<Dynamic>):Dynamic;
  @:ns("http://adobe.com/AS3/2006/builtin") function forEach(args:Rest<Dynamic>):Dynamic;
}

@:native("vec.sample.Item") class VectorItem {
  public var code:Int;
  public function new(code:Int) this.code = code;
  public function toString():String return "item" + code;
}

class VectorSpecialItem extends VectorItem {}

class VectorStranger {
  public function new() {}
}

class RunVectors {
  static var out = RunOut.line;

  static function calls(v:Dynamic):VectorCalls return cast v;

  static function text(x:Dynamic):String {
    if (untyped __typeof__(x) == "undefined") return "undefined";
    if (x == null) return "null";
    if (Std.isOfType(x, String)) return '"' + x + '"';
    return Std.string(x);
  }

  // The elements read one by one through indexes.
  static function show(v:Dynamic):String {
    if (v == null) return "null";
    var parts = [];
    var n:Int = v.length;
    for (i in 0...n) parts.push(text(v[i]));
    return "[" + parts.join(",") + "]";
  }

  static function attempt(f:Void->Void):String {
    try {
      f();
      return "ok";
    } catch (e:Dynamic) {
      return Std.string(e);
    }
  }

  static function className(x:Dynamic):String {
    return untyped __global__["flash.utils.getQualifiedClassName"](x);
  }

  static function ints(n:Int):Vector<Int> {
    var v = new Vector<Int>();
    for (i in 0...n) v.push(i);
    return v;
  }

  static function strings(texts:Array<String>):Vector<String> {
    var v = new Vector<String>();
    for (t in texts) v.push(t);
    return v;
  }

  static function storage() {
    var i3 = new Vector<Int>(3);
    var s2 = new Vector<String>(2);
    var f2 = new Vector<Float>(2);
    var o2 = new Vector<VectorItem>();
    o2.length = 2;
    out("construct " + show(i3) + " " + show(s2) + " " + (s2[0] == null) + " " + show(f2) + " " + show(o2) + " " + new Vector<Int>().length);
    var v = ints(3);
    v.length = 5;
    var grown = show(v);
    v.length = 2;
    var cut = show(v);
    v.length = 0;
    var none = show(v);
    v.push(9);
    var big = new Vector<Int>(100);
    big[99] = 7;
    big.length = 60;
    var at60 = big.length + ":" + big[59];
    big.length = 40;
    big[39] = 4;
    out("length " + grown + " " + cut + " " + none + " " + show(v) + " " + at60 + " " + big.length + ":" + big[39]);
    var w = ints(3);
    w[3] = 3;
    out("index " + show(w) + " " + attempt(function() w[5] = 1) + " " + attempt(function() {
      var x = w[4];
      if (x == 99) out("never");
    }) + " " + show(w));
    var n:Dynamic = new Vector<Int>();
    n[0] = 3.9;
    n[1] = "12";
    n[2] = -2.5;
    var s:Dynamic = new Vector<String>();
    s[0] = null;
    s[1] = 5;
    var u:Dynamic = new Vector<UInt>();
    u[0] = -1;
    var f:Dynamic = new Vector<Float>();
    f[0] = "2.5";
    var items:Dynamic = new Vector<VectorItem>();
    var wrong = attempt(function() items[0] = new VectorStranger());
    out("store " + show(n) + " " + show(s) + " " + show(u) + " " + show(f) + " " + wrong + " " + show(items));
    var g:Dynamic = new Vector<Float>();
    var names = attempt(function() g.tag = "t") + " " + g.tag;
    var oi:Dynamic = new Vector<VectorItem>();
    out("dynamic " + names + " " + attempt(function() oi.tag = "t"));
  }

  static function fixedVectors() {
    var v = new Vector<Int>(3, true);
    v[2] = 5;
    out("fixed " + v.fixed + " " + show(v) + " " + attempt(function() v[3] = 1) + " " + attempt(function() v.length = 4) + " " + show(v));
    var c = calls(v);
    var edits = [
      attempt(function() c.push(1)),
      attempt(function() c.pop()),
      attempt(function() c.shift()),
      attempt(function() c.unshift(1)),
      attempt(function() c.splice(0, 0)),
      attempt(function() calls(new Vector<Float>(0, true)).pop())
    ];
    out("fixed edits " + edits.join(" | ") + " " + show(v));
    var same = c.reverse() == v;
    var reversed = show(v);
    c.sort(function(a:Int, b:Int) return a - b);
    var sorted = show(v);
    var deleted:Bool = untyped __delete__(v, 0);
    var after = show(v);
    var beyond:Bool = untyped __delete__(v, 5);
    v.fixed = false;
    v.push(8);
    out("fixed ok " + same + " " + reversed + " " + sorted + " " + deleted + " " + after + " " + beyond + " " + show(v) + " " + v.fixed);
  }

  static function adding() {
    var df = calls(new Vector<Float>());
    var ds = calls(new Vector<String>());
    var di = calls(new Vector<Int>());
    var dn = calls(new Vector<VectorItem>());
    out("empty " + [text(df.pop()), text(df.shift()), text(ds.pop()), text(ds.shift()), text(di.pop()), text(di.shift()), text(dn.pop())].join(" "));
    var p = new Vector<Int>();
    var count = calls(p).push(1.9, "2", "x");
    var none = calls(p).push();
    var items = new Vector<VectorItem>();
    var bad = attempt(function() calls(items).push(new VectorStranger(), new VectorItem(1)));
    var partly = attempt(function() calls(items).push(new VectorItem(2), new VectorStranger(), new VectorItem(3)));
    out("push " + count + " " + none + " " + show(p) + " " + bad + " " + partly + " " + show(items));
    var f = new Vector<Float>();
    f.push(5);
    var intItem = attempt(function() calls(f).unshift(1));
    var unchanged = show(f);
    var n1 = calls(f).unshift(1.5);
    var i = new Vector<Int>();
    i.push(7);
    var n2 = calls(i).unshift(2, 3);
    var s = strings(["a"]);
    var nullItem = attempt(function() calls(s).unshift(null));
    var family = new Vector<VectorItem>();
    var derived = attempt(function() calls(family).unshift(new VectorSpecialItem(5)));
    out("unshift " + intItem + " " + unchanged + " " + n1 + " " + show(f) + " " + n2 + " " + show(i) + " " + nullItem + " " + show(s) + " " + derived + " " +
      show(family));
    var shifted = ints(3);
    var first = calls(shifted).shift();
    var last = calls(shifted).pop();
    out("pop shift " + first + " " + last + " " + show(shifted));
  }

  static function splicing() {
    function run(args:Array<Dynamic>):String {
      var v = ints(5);
      var c = calls(v);
      var r:Dynamic = null;
      var error = attempt(function() r = switch (args.length) {
        case 0: c.splice();
        case 1: c.splice(args[0]);
        case 2: c.splice(args[0], args[1]);
        case 3: c.splice(args[0], args[1], args[2]);
        default: c.splice(args[0], args[1], args[2], args[3]);
      });
      return (error == "ok" ? show(r) : error) + show(v);
    }
    out("splice " + [
      run([]),
      run([1]),
      run([-2]),
      run([2, 3]),
      run([10]),
      run([1, 0, 8, 9]),
      run([0, 2, 5])
    ].join(" "));
    out("splice errors " + [run([2, 100]), run([0, 1, 1.5]), run([0, 1, "x"]), run([-9, 1])].join(" "));
    out("splice negative count " + run([3, -1]));
  }

  static function copying() {
    var v = ints(5);
    var c = calls(v);
    out("slice " + [
      show(c.slice()),
      show(c.slice(-2)),
      show(c.slice(1, -1)),
      show(c.slice(3, 1)),
      show(c.slice(-10)),
      show(c.slice(2, -10)),
      show(c.slice(1.7, "3"))
    ].join(" ") + " " + (c.slice() == v));
    var w = ints(2);
    var joined = c.concat(w, w);
    var copy = c.concat();
    var floats = new Vector<Float>();
    out("concat " + show(joined) + " " + show(copy) + " " + (copy == v) + " " + [
      attempt(function() c.concat(5)),
      attempt(function() c.concat([1])),
      attempt(function() c.concat(null)),
      attempt(function() c.concat(floats))
    ].join(" | ") + " " + show(v));
    var r = ints(4);
    var same = calls(r).reverse() == r;
    var odd = strings(["a", null, "c"]);
    calls(odd).reverse();
    out("reverse " + same + " " + show(r) + " " + show(odd));
  }

  static function searching() {
    var v = ints(4);
    var c = calls(v);
    var u = new Vector<UInt>();
    calls(u).push(-1);
    var nan = new Vector<Float>();
    nan.push(Math.NaN);
    nan.push(0);
    var zero = 0.0;
    out("indexOf " + [c.indexOf(3.7), c.indexOf("3"), c.indexOf(9), calls(u).indexOf(-1), calls(nan).indexOf(Math.NaN), calls(nan).indexOf(-zero)]
      .join(" ") + " " + show(u));
    var five = ints(5);
    var f = calls(five);
    var o = new Vector<Dynamic>();
    for (i in 0...5) o.push(i);
    var s = strings(["a", "b", "c", "d", "e"]);
    out("from " + [
      f.indexOf(4, -1),
      f.indexOf(0, -1),
      f.indexOf(0, -10),
      calls(o).indexOf(4, -1),
      f.lastIndexOf(4, 100),
      calls(s).lastIndexOf("d", -2),
      calls(s).lastIndexOf("e", -2),
      f.lastIndexOf(0, -6),
      calls(o).lastIndexOf(4, -1),
      f.indexOf(2, 2),
      f.indexOf(1, 2)
    ].join(" "));
    var withNull = strings(["a", null, "b"]);
    out("null text " + calls(withNull).indexOf(null) + " " + calls(withNull).indexOf("null") + " " + calls(strings(["null"])).indexOf(null));
    var missing:Dynamic = {};
    var mixed = new Vector<Dynamic>();
    mixed.push(1);
    mixed.push(null);
    mixed.push(missing.none);
    mixed.push("x");
    var ab = calls(strings(["a", "b"]));
    var tenth = new Vector<Float>();
    tenth.push(0.1);
    tenth.push(-1.5);
    out("join " + [
      calls(mixed).join(),
      ab.join(null),
      ab.join(missing.none),
      ab.join(" - "),
      calls(new Vector<Int>()).toString(),
      calls(tenth).join(),
      calls(withNull).toString(),
      c.join(1)
    ].join(" | "));
    var items = new Vector<VectorItem>();
    var one = new VectorItem(1);
    items.push(one);
    items.push(new VectorItem(2));
    out("objects " + calls(items).indexOf(one) + " " + calls(items).indexOf(new VectorItem(1)) + " " + calls(items).join("+"));
  }

  static function sorting() {
    var v = ints(3);
    var c = calls(v);
    var compare = function(a:Dynamic, b:Dynamic):Dynamic return a - b;
    out("sort errors " + [
      attempt(function() c.sort()),
      attempt(function() c.sort(16)),
      attempt(function() c.sort(null)),
      attempt(function() c.sort("f"))
    ].join(" | "));
    var d = new Vector<Int>();
    for (x in [3, 1, 2]) d.push(x);
    var sameVector = calls(d).sort(compare) == d;
    var e = new Vector<Int>();
    for (x in [3, 1, 2]) e.push(x);
    var indexed:Dynamic = calls(e).sort(compare, 8);
    var dup = new Vector<Int>();
    for (x in [2, 1, 2]) dup.push(x);
    var unique:Dynamic = calls(dup).sort(compare, 4);
    out("sort " + sameVector + " " + show(d) + " " + show(indexed) + " " + (indexed == e) + " " + show(e) + " " + (unique == dup) + " " + show(dup));
    var zero = 0.0;
    var equal = new Vector<Int>();
    for (i in 0...20) equal.push(4);
    calls(equal).sort(function(a:Dynamic, b:Dynamic):Dynamic return -zero);
    var total = 0;
    for (i in 0...equal.length) total += equal[i];
    var called = 0;
    var counting = function(a:Dynamic, b:Dynamic):Dynamic {
      called++;
      return a - b;
    };
    calls(new Vector<Int>()).sort(counting);
    calls(ints(1)).sort(counting);
    var early = called;
    var fixed = new Vector<Float>(3, true);
    fixed[0] = 2.5;
    fixed[2] = -1;
    calls(fixed).sort(counting, 0, "ignored", 7);
    out("sort cases " + equal.length + " " + total + " " + early + " " + show(fixed) + " " + (called > 0));
    var big = new Vector<Float>();
    for (i in 0...40) big.push((i * 17) % 40);
    calls(big).sort(function(a:Dynamic, b:Dynamic):Dynamic return b - a);
    var descending = true;
    for (i in 1...big.length) if (big[i - 1] < big[i]) descending = false;
    var s = strings(["pear", null, "fig", "apple"]);
    calls(s).sort(function(a:Dynamic, b:Dynamic):Dynamic return a == null ? -1 : b == null ? 1 : a < b ? -1 : 1);
    var items = new Vector<VectorItem>();
    for (k in [3, 1, 2]) items.push(new VectorItem(k));
    calls(items).sort(function(a:VectorItem, b:VectorItem):Dynamic return a.code - b.code);
    out("sort kinds " + descending + " " + big[0] + " " + big[39] + " " + show(s) + " " + show(items));
    // A comparator that grows the vector while it is being sorted.
    var grow = ints(12);
    var pushes = 0;
    calls(grow).sort(function(a:Dynamic, b:Dynamic):Dynamic {
      if (pushes < 50) {
        pushes++;
        grow.push(100 + pushes);
      }
      return b - a;
    });
    out("sort pushing " + (pushes > 0) + " " + (grow.length >= 12));
    var thrower = ints(5);
    var raised = attempt(function() calls(thrower).sort(function(a:Dynamic, b:Dynamic):Dynamic {
      throw new VectorItem(9);
    }));
    out("sort throwing " + raised + " " + thrower.length);
  }

  static function callbacks() {
    var v = ints(3);
    var c = calls(v);
    var empty = calls(new Vector<Int>());
    var isTrue = function(x:Dynamic, i:Dynamic, w:Dynamic):Dynamic return true;
    out("every " + empty.every(isTrue) + " " + empty.every(null) + " " + c.every(null) + " " + c.every(isTrue) + " " + attempt(function() c.every(5)) + " " +
      attempt(function() c.filter("f")));
    var seen = 0;
    var one = c.some(function(x:Dynamic, i:Dynamic, w:Dynamic):Dynamic {
      seen++;
      return 1;
    });
    var seenText = 0;
    var textTrue = c.every(function(x:Dynamic, i:Dynamic, w:Dynamic):Dynamic {
      seenText++;
      return "true";
    });
    var seenFilter = 0;
    var picked:Dynamic = c.filter(function(x:Dynamic, i:Dynamic, w:Dynamic):Dynamic {
      seenFilter++;
      return 1;
    });
    var found = c.some(function(x:Dynamic, i:Dynamic, w:Dynamic):Dynamic return x == 1);
    out("results " + one + " " + seen + " " + textTrue + " " + seenText + " " + show(picked) + " " + seenFilter + " " + found);
    var args = [];
    c.forEach(function(x:Dynamic, i:Dynamic, w:Dynamic) args.push(x + "@" + i + ":" + (w == v)));
    var receiver:Dynamic = null;
    var self:Dynamic = null;
    self = function(x:Dynamic, i:Dynamic, w:Dynamic) receiver = untyped __this__;
    c.forEach(self, null);
    var itself = receiver == self;
    var tagged = {tag: "t"};
    c.forEach(self, tagged);
    out("forEach " + args.join(" ") + " " + itself + " " + (receiver == tagged));
    var mapped:Dynamic = c.map(function(x:Dynamic, i:Dynamic, w:Dynamic):Dynamic return x + 0.7);
    var names = strings(["a", "b"]);
    var upper:Dynamic = calls(names).map(function(x:Dynamic, i:Dynamic, w:Dynamic):Dynamic return i == 0 ? null : x + "!");
    var items = new Vector<VectorItem>();
    items.push(new VectorItem(1));
    var wrongMap = attempt(function() calls(items).map(function(x:Dynamic, i:Dynamic, w:Dynamic):Dynamic return "text"));
    var selected:Dynamic = c.filter(function(x:Dynamic, i:Dynamic, w:Dynamic):Dynamic return x != 1);
    out("map " + show(mapped) + " " + show(upper) + " " + wrongMap + " " + show(selected) + " " + className(selected) + " " + className(mapped));
    // Callbacks that append: the counting loops keep their count, filter
    // and map see the new elements.
    function growing(stop:Int):Dynamic {
      var g = ints(3);
      return {vector: g, callback: function(x:Dynamic, i:Dynamic, w:Dynamic):Dynamic {
        if (g.length < stop) g.push(g.length);
        return true;
      }};
    }
    var visits = [];
    for (method in ["every", "some", "forEach", "filter", "map"]) {
      var setup:Dynamic = growing(6);
      var calledTimes = 0;
      var counted = function(x:Dynamic, i:Dynamic, w:Dynamic):Dynamic {
        calledTimes++;
        setup.callback(x, i, w);
        return method == "some" ? false : true;
      };
      var target = calls(setup.vector);
      var result:Dynamic = switch (method) {
        case "every": target.every(counted);
        case "some": target.some(counted);
        case "forEach": target.forEach(counted);
        case "filter": target.filter(counted);
        default: target.map(counted);
      };
      visits.push(method + "=" + calledTimes);
    }
    out("appending " + visits.join(" "));
    var raised = attempt(function() c.forEach(function(x:Dynamic, i:Dynamic, w:Dynamic) {
      if (i == 1) throw new VectorItem(4);
    }));
    out("throwing " + raised);
  }

  // Callbacks that shorten the vector they walk.
  static function shortening() {
    var v = ints(5);
    var kept:Dynamic = calls(v).filter(function(x:Dynamic, i:Dynamic, w:Dynamic):Dynamic {
      if (i == 1) v.length = 2;
      return true;
    });
    out("filter shortened " + show(kept) + " " + show(v));
    var w = ints(5);
    var calledAfter = 0;
    var none:Dynamic = calls(w).filter(function(x:Dynamic, i:Dynamic, vec:Dynamic):Dynamic {
      if (i == 2) w.length = 1;
      if (i > 2) calledAfter++;
      return i < 2;
    });
    out("filter cut " + show(none) + " " + calledAfter + " " + show(w));
    // How far these walk once the vector is shorter is left open; they
    // must only end.
    var s = strings(["a", "b", "c", "d"]);
    calls(s).filter(function(x:Dynamic, i:Dynamic, w:Dynamic):Dynamic {
      if (i == 2) s.length = 0;
      return true;
    });
    var f = new Vector<Float>();
    for (i in 0...4) f.push(i);
    calls(f).forEach(function(x:Dynamic, i:Dynamic, w:Dynamic) if (i == 0) f.length = 1);
    calls(f).every(function(x:Dynamic, i:Dynamic, w:Dynamic):Dynamic {
      f.length = 0;
      return true;
    });
    var m = ints(4);
    calls(m).map(function(x:Dynamic, i:Dynamic, w:Dynamic):Dynamic {
      if (i == 1) m.length = 0;
      return x;
    });
    out("shortened ends " + s.length + " " + f.length + " " + m.length);
  }

  static function converting() {
    var mixed:Array<Int> = cast ([1, "2", 3.5] : Array<Dynamic>);
    var converted = Vector.ofArray(mixed);
    var v = ints(3);
    var numbers:Vector<Float> = Vector.convert(v);
    var same:Vector<Int> = Vector.convert(v);
    var intClass:Dynamic = (Vector.typeReference() : Class<Vector<Int>>);
    var itemClass:Dynamic = (Vector.typeReference() : Class<Vector<VectorItem>>);
    var strangers:Array<VectorItem> = cast [new VectorStranger()];
    out("convert " + show(converted) + " " + className(converted) + " " + show(numbers) + " " + className(numbers) + " " + (same == v) + " " +
      (untyped numbers != v));
    out("convert errors " + [
      attempt(function() intClass()),
      attempt(function() intClass(v, v)),
      attempt(function() intClass({a: 1})),
      attempt(function() intClass(5)),
      attempt(function() Vector.ofArray(strangers)),
      attempt(function() itemClass([new VectorItem(1), null]))
    ].join(" | ") + " " + text(intClass(null)));
    var items:Dynamic = itemClass([new VectorItem(1), null]);
    out("convert items " + show(items) + " " + Std.isOfType(items, itemClass) + " " + Std.isOfType(v, itemClass) + " " + Std.isOfType(v, intClass));
  }

  static function naming() {
    var first:Dynamic = (Vector.typeReference() : Class<Vector<VectorItem>>);
    var again:Dynamic = (Vector.typeReference() : Class<Vector<VectorItem>>);
    var built = new Vector<VectorItem>();
    var objects:Dynamic = new Vector<Dynamic>();
    out("names " + [
      className(new Vector<Int>()),
      className(new Vector<UInt>()),
      className(new Vector<Float>()),
      className(new Vector<String>()),
      className(built),
      className(first),
      className(objects)
    ].join(" "));
    var floats:Dynamic = (Vector.typeReference() : Class<Vector<Float>>);
    out("same class " + (first == again) + " " + Std.isOfType(built, first) + " " + Std.isOfType(new Vector<Float>(), floats) + " " + Std.isOfType(built, floats));
    var generic:Dynamic = untyped __global__["__AS3__.vec.Vector"];
    var plain:Dynamic = Type.createInstance(generic, []);
    out("generic " + text(plain.length) + " " + Std.isOfType(plain, (Vector.typeReference() : Class<Vector<Int>>)) + " " +
      attempt(function() plain[3] = 1) + " " + plain[3]);
  }

  // Typed parameters and fields: Vector.<*> takes the vectors of Strings
  // and of classes as they are, not those of int, uint and Number; a
  // vector of a derived class is no vector of its base class.
  static var sAny:Vector<Dynamic>;

  static function anyVector(v:Vector<Dynamic>):Vector<Dynamic> return v;

  static function anyPush(v:Vector<Dynamic>, x:Dynamic):Int {
    v.push(x);
    return v.length;
  }

  static function itemVector(v:Vector<VectorItem>):Int return v.length;

  static function bases() {
    var i = ints(2);
    var u = new Vector<UInt>();
    u.push(7);
    var f = new Vector<Float>();
    f.push(0.5);
    var s = strings(["a"]);
    var b = new Vector<Bool>();
    b.push(true);
    var items = new Vector<VectorItem>();
    items.push(new VectorItem(1));
    var special = new Vector<VectorSpecialItem>();
    special.push(new VectorSpecialItem(2));
    var nested = new Vector<Vector<Int>>();
    nested.push(i);
    var all:Array<Dynamic> = [i, u, f, s, b, items, special, nested];
    var kept = [for (v in all) attempt(function() if (anyVector(cast v) != v) throw "copied")];
    out("any " + kept.join(" ") + " " + text(anyVector(null)));
    sAny = cast s;
    var field = (sAny == cast s) + " " + attempt(function() sAny = cast i);
    sAny = cast special;
    var pushed = anyPush(cast s, 5) + " " + text(s[1]) + " " + anyPush(cast special, new VectorSpecialItem(3)) + " " +
      attempt(function() anyPush(cast special, new VectorStranger()));
    out("any field " + field + " " + (sAny == cast special) + " push " + pushed);
    var any:Dynamic = (Vector.typeReference() : Class<Vector<Dynamic>>);
    var typed = [for (v in all) Std.isOfType(v, any)];
    out("any is " + typed.join(",") + " " + Std.isOfType([1], any) + " " + Std.isOfType({length: 1}, any));
    out("any errors " + [
      attempt(function() anyVector(cast [1, 2])),
      attempt(function() anyVector(cast {length: 0})),
      attempt(function() anyVector(cast 3))
    ].join(" | "));
    out("base " + itemVector(items) + " " + attempt(function() itemVector(cast special)) + " " + attempt(function() itemVector(cast i)) + " " +
      Std.isOfType(special, (Vector.typeReference() : Class<Vector<VectorItem>>)));
  }

  static function extras() {
    var v = ints(3);
    var noArgument = attempt(function() calls(v).indexOf());
    var nested = new Vector<Vector<Int>>();
    nested.push(v);
    var wide = new Vector<UInt>();
    calls(wide).push(-1, 1);
    calls(wide).sort(function(a:Dynamic, b:Dynamic):Dynamic return a < b ? -1 : 1);
    var twice = ints(3);
    twice.push(1);
    out("extras " + noArgument + " " + className(nested) + " " + show(nested[0]) + " " + show(wide) + " " + calls(twice).lastIndexOf(1) + " " +
      calls(twice).indexOf(1));
  }

  // Untyped, as the enumeration loops see any value.
  static function opaque(x:Dynamic):Dynamic return x;

  static function enumerating() {
    var v = ints(3);
    v[0] = 7;
    var o = opaque(v);
    var names = [];
    var kinds = [];
    var i = 0;
    while (untyped __has_next__(o, i)) {
      var name:Dynamic = untyped __forin__(o, i);
      names.push(Std.string(name));
      kinds.push(untyped __typeof__(name));
    }
    var values = [];
    var j = 0;
    // The loop clears its object register at the end: a new one.
    var again = opaque(v);
    while (untyped __has_next__(again, j)) values.push(Std.string(untyped __foreach__(again, j)));
    var shrinking = ints(4);
    var s = opaque(shrinking);
    var visited = [];
    var k = 0;
    while (untyped __has_next__(s, k)) {
      visited.push(Std.string(untyped __forin__(s, k)));
      shrinking.length = 2;
    }
    out("for-in " + names.join(",") + " " + kinds.join(",") + " " + values.join(",") + " " + visited.join(","));
  }

  static function main() {
    // A section that raises ends with a line of its own; the others run.
    var sections = [
      storage, fixedVectors, adding, splicing, copying, searching, sorting, callbacks, shortening, converting, naming, bases, extras, enumerating
    ];
    for (section in sections) {
      try {
        section();
      } catch (e:Dynamic) {
        out("stopped " + Std.string(e));
      }
    }
    out("end");
  }
}
