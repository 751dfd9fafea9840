// Number keys on Dictionary objects (and a subclass of Dictionary) read,
// written, tested with "in" and deleted, beside the answers that come from
// elsewhere: number names on the prototypes, plain objects that hold
// number names or none, arrays, strings of digits and weak keys; keys
// built as texts on large and small plain tables.
import flash.utils.Dictionary;

class KeyedChild extends Dictionary {
  public var label:String = "child";

  public function new() {
    super();
  }
}

class RunKeyedTables {
  static function out(s:String) RunOut.line(s);

  static function has(key:Dynamic, o:Dynamic):Bool {
    return untyped __in__(key, o);
  }

  static function get(o:Dynamic, key:Dynamic):Dynamic {
    return untyped o[key];
  }

  static function set(o:Dynamic, key:Dynamic, v:Dynamic):Void {
    untyped o[key] = v;
  }

  static function remove(o:Dynamic, key:Dynamic):Bool {
    return untyped __delete__(o, key);
  }

  static function count(o:Dynamic):Int {
    var keys:Array<Dynamic> = untyped __keys__(o);
    return keys.length;
  }

  // n int keys i * 7: stores, reads, hits and misses of "in", deletes of
  // the even ones, then what is left.
  static function fill(d:Dynamic, n:Int):String {
    for (i in 0...n) set(d, i * 7, i);
    var sum = 0;
    for (i in 0...n) sum += get(d, i * 7);
    var hits = 0, misses = 0;
    for (i in 0...n) {
      if (has(i * 7, d)) hits++;
      if (has(i * 7 + 1, d)) misses++;
    }
    var deleted = 0, again = 0;
    for (i in 0...n) if ((i & 1) == 0 && remove(d, i * 7)) deleted++;
    for (i in 0...n) if ((i & 1) == 0 && remove(d, i * 7)) again++;
    var gone = 0;
    for (i in 0...n) if (get(d, i * 7) == null) gone++;
    return "sum " + sum + " in " + hits + "/" + misses + " deleted " + deleted + "/" + again + " gone " + gone
      + " left " + count(d);
  }

  static function main() {
    out("dictionary -> " + fill(new Dictionary(), 300));
    out("weak dictionary -> " + fill(new Dictionary(true), 300));
    var child = new KeyedChild();
    out("subclass -> " + fill(child, 300) + " " + child.label);

    // One entry for a number and its text, whatever the number's kind.
    var d:Dynamic = new Dictionary();
    set(d, 5, "five");
    var u:UInt = 5;
    out("kinds -> " + has(5, d) + " " + has(5.0, d) + " " + has(u, d) + " " + has("5", d) + " " + get(d, "5") + " "
      + get(d, u) + " " + has(6, d));
    set(d, "7", "seven");
    out("text stored -> " + has(7, d) + " " + get(d, 7) + " " + remove(d, 7.0) + " " + has("7", d));
    set(d, 1.5, "half");
    set(d, -3, "minus");
    out("other numbers -> " + get(d, 1.5) + " " + has(1.5, d) + " " + get(d, -3) + " " + has(-3, d)
      + " " + has(2.5, d));
    set(d, 5, "replaced");
    out("replaced -> " + get(d, 5) + " " + count(d));

    // Plain objects and arrays beside them.
    var plain:Dynamic = {};
    out("plain without numbers -> " + has(5, plain) + " " + get(plain, 5));
    set(plain, 5, "plain five");
    out("plain with numbers -> " + has(5, plain) + " " + has(6, plain) + " " + get(plain, 5) + " " + remove(plain, 5)
      + " " + has(5, plain));
    var list:Dynamic = [10, 20, 30];
    out("array -> " + has(2, list) + " " + has(3, list) + " " + get(list, 2));

    // A number name on a prototype answers for every object that lacks it.
    var proto:Dynamic = untyped __global__["Object"].prototype;
    set(proto, 9, "from prototype");
    var dictProto:Dynamic = (cast Dictionary : Dynamic).prototype;
    set(dictProto, 11, "from dictionary prototype");
    var e:Dynamic = new Dictionary();
    var f:Dynamic = new KeyedChild();
    out("prototype -> " + has(9, e) + " " + get(e, 9) + " " + has(9, f) + " " + get(f, 9) + " " + has(9, {}));
    out("dictionary prototype -> " + has(11, e) + " " + get(e, 11) + " " + has(11, f) + " " + has(11, {}));
    set(e, 9, "own");
    out("own before prototype -> " + get(e, 9) + " " + remove(e, 9) + " " + get(e, 9) + " " + remove(e, 9));
    untyped __delete__(proto, 9);
    untyped __delete__(dictProto, 11);
    out("prototypes cleared -> " + has(9, e) + " " + has(11, f) + " " + get(e, 9));

    // Keys built as texts on a large plain table, then on a small one once
    // the large one is gone.
    var large:Dynamic = {};
    for (i in 0...3000) set(large, "k" + i, i);
    var found = 0;
    for (i in 0...3000) if (has("k" + i, large) && get(large, "k" + i) == i) found++;
    for (i in 0...3000) if ((i & 1) == 0) remove(large, "k" + i);
    var left = 0;
    for (i in 0...3000) if (has("k" + i, large)) left++;
    large = null;
    var small:Dynamic = {};
    for (i in 0...10) set(small, "k" + i, i);
    var missing = 0;
    for (i in 0...3000) if (!has("k" + i, small) && get(small, "k" + i) == null) missing++;
    out("text keys -> " + found + " " + left + " " + missing);
  }
}
