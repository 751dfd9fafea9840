// Loop variables that start null and take the names of a for-in, the
// keys of IntMap and StringMap, a subclass using its base class's
// statics, and how null, undefined and classes print and type.
import haxe.ds.IntMap;
import haxe.ds.StringMap;

class FaultBase {
  public static final LIMIT:Int = 12;
  public static var label:String = "base label";
  public static var count:Int = 3;

  public static function describe():String return "base " + label + " " + count;

  public function new() {}
}

class FaultSub extends FaultBase {
  public function new() {
    super();
  }

  public function read():String {
    return FaultBase.LIMIT + " " + FaultBase.label + " " + FaultBase.count + " " + FaultBase.describe();
  }

  public static function readStatic():String {
    FaultBase.count += 1;
    return FaultBase.LIMIT + " " + FaultBase.describe();
  }
}

class RunTranslateFaults {
  static function out(s:String) RunOut.line(s);

  static function sorted<T>(items:Array<T>):String {
    items.sort(Reflect.compare);
    return items.join(",");
  }

  static function main() {
    // for-in over an object's names, and a Dynamic variable, null at
    // first, that keeps the last name.
    var o:Dynamic = {alpha: 1, beta: 2, gamma: 3};
    var names = [];
    var last:Dynamic = null;
    for (f in Reflect.fields(o)) {
      names.push(f);
      last = f;
    }
    out("for-in names -> " + sorted(names) + " last set " + (last != null));

    var ints = new IntMap<String>();
    ints.set(30, "c");
    ints.set(10, "a");
    ints.set(20, "b");
    var keys = [];
    var lastKey:Dynamic = null;
    for (k in ints.keys()) {
      keys.push(k);
      lastKey = k;
    }
    out("IntMap keys -> " + sorted(keys) + " last " + (lastKey >= 10));
    var sum:Dynamic = null;
    for (k in ints.keys()) sum = (sum == null ? 0 : sum) + k;
    out("IntMap key sum -> " + sum);

    var strings = new StringMap<Int>();
    strings.set("x", 1);
    strings.set("y", 2);
    var skeys = [];
    var total = 0;
    for (k in strings.keys()) {
      skeys.push(k);
      total += strings.get(k);
    }
    out("StringMap keys -> " + sorted(skeys) + " total " + total);

    // Statics of the base class from an instance and a static method of
    // the subclass; the subclass object has none of its own.
    out("base statics from a sub method -> " + new FaultSub().read());
    out("base statics from a sub static -> " + FaultSub.readStatic());
    var subClass:Dynamic = FaultSub;
    out("Sub has label -> " + Reflect.hasField(subClass, "label"));
    out("Base has label -> " + Reflect.hasField(FaultBase, "label"));

    // null and undefined as text, and through typed reads of missing keys.
    var nothing:Dynamic = null;
    out("Std.string(null) -> " + Std.string(nothing));
    out("null concatenated -> " + nothing);
    var objects = new IntMap<FaultBase>();
    var missing:FaultBase = objects.get(4);
    out("missing IntMap key into a class var -> " + missing);
    out("missing StringMap key -> " + strings.get("none"));
    #if flash
    var qualifiedName:Dynamic->String = untyped __global__["flash.utils.getQualifiedClassName"];
    out("getQualifiedClassName(null) -> " + qualifiedName(null));
    out("getQualifiedClassName(undefined) -> " + qualifiedName(o.nowhere));
    out("typeof a class -> " + untyped __typeof__(FaultSub));
    #else
    out("getQualifiedClassName(null) -> flash only");
    out("getQualifiedClassName(undefined) -> flash only");
    out("typeof a class -> " + js.Syntax.typeof(FaultSub));
    #end
  }
}
