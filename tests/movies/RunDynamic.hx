// Dynamic objects: field enumeration, delete, own-property tests and
// calls of functions stored in fields.
class RunDynamic {
  static function sorted(fields:Array<String>):String {
    fields.sort(function(a, b) return a < b ? -1 : a > b ? 1 : 0);
    return fields.join(",");
  }

  static function main() {
    var out = RunOut.line;
    var o:Dynamic = {};
    o.alpha = 1;
    o.beta = "two";
    o.gamma = true;
    Reflect.setField(o, "delta", 4.5);
    out("fields " + Reflect.fields(o).join(","));
    out("sorted " + sorted(Reflect.fields(o)));
    // for-in over the object's names and values.
    var names = [];
    var sum = 0.0;
    for (name in Reflect.fields(o)) {
      names.push(name);
      var v:Dynamic = Reflect.field(o, name);
      if (Std.isOfType(v, Float)) sum += v;
    }
    out("loop " + sorted(names) + " " + sum);
    out("read " + o.alpha + " " + o.beta + " " + Reflect.field(o, "gamma") + " " + o.missing + " " + Reflect.field(o, "none"));
    // delete and own-property tests.
    out("has " + Reflect.hasField(o, "beta") + " " + Reflect.hasField(o, "zeta") + " " + untyped o.hasOwnProperty("alpha"));
    out("delete " + Reflect.deleteField(o, "beta") + " " + Reflect.deleteField(o, "beta") + " " + Reflect.hasField(o, "beta") + " " +
      sorted(Reflect.fields(o)));
    o.alpha = null;
    out("null field " + Reflect.hasField(o, "alpha") + " " + o.alpha + " " + sorted(Reflect.fields(o)));
    // Functions in fields, called dynamically.
    var calc:Dynamic = {base: 10};
    calc.add = function(x:Int) return x + 1;
    calc.twice = function(f:Dynamic, x:Int) return f(f(x));
    out("calls " + calc.add(4) + " " + calc.twice(calc.add, 5) + " " + Reflect.callMethod(calc, calc.add, [41]));
    var self:Dynamic = {n: 3};
    self.grow = function() {
      self.n = self.n * 2;
      return self.n;
    };
    self.grow();
    out("self " + self.grow() + " " + self.n);
    // A nested literal and an array held in a field.
    var nested:Dynamic = {inner: {depth: 2, items: [1, 2, 3]}, label: "top"};
    nested.inner.items.push(4);
    out("nested " + nested.inner.depth + " " + nested.inner.items.length + " " + nested.label + " " + sorted(Reflect.fields(nested.inner)));
    // Counting keys: the names are strings, numbers as names too.
    var counts:Dynamic = {};
    for (w in "a b a c b a".split(" ")) {
      var c:Null<Int> = Reflect.field(counts, w);
      Reflect.setField(counts, w, c == null ? 1 : c + 1);
    }
    Reflect.setField(counts, "7", 70);
    out("counts " + Reflect.field(counts, "a") + " " + Reflect.field(counts, "b") + " " + Reflect.field(counts, "c") + " " +
      Reflect.field(counts, "7") + " " + sorted(Reflect.fields(counts)));
    // A string map keeps its entries in a dynamic object, names that
    // Object already has in a second one.
    var map = new Map<String, Int>();
    map.set("one", 1);
    map.set("two", 2);
    map.set("toString", 3);
    var removed = map.remove("one");
    out("map " + map.get("two") + " " + map.get("toString") + " " + removed + " " + map.exists("one") + " " + map.exists("two") + " " +
      map.remove("one") + " " + sorted([for (k in map.keys()) k]));
    out("copy " + sorted(Reflect.fields(Reflect.copy(nested))) + " " + Reflect.isObject(o) + " " + Reflect.isFunction(calc.add) +
      " " + Reflect.isFunction(o));
  }
}
