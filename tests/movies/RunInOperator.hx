// The in operator over plain objects, their prototypes, class instances,
// arrays and dictionaries, with names built at run time (short and long),
// and string-keyed maps whose keys collide with prototype names.
class InPoint {
  public var x:Int = 1;

  public function new() {}

  public function move():Void {
    x++;
  }
}

class InPoint3 extends InPoint {
  public var z:Int = 3;
}

class RunInOperator {
  static function out(s:String) RunOut.line(s);

  static function has(key:Dynamic, o:Dynamic):Bool {
    #if flash
    return untyped __in__(key, o);
    #else
    return js.Syntax.code("({0} in {1})", key, o);
    #end
  }

  static function main() {
    var o:Dynamic = {a: 1};
    o.b = 2;
    var long = "";
    for (i in 0...70)
      long += "k";
    Reflect.setField(o, long + 7, 3);
    var arr:Array<Int> = [10, 20];
    var p3 = new InPoint3();
    var cases:Array<{what:String, key:Dynamic, target:Dynamic}> = [
      {what: "own literal field", key: "a", target: o},
      {what: "own added field", key: "b", target: o},
      {what: "built name", key: "b" + "", target: o},
      {what: "missing", key: "c", target: o},
      {what: "long built name", key: long + (3 + 4), target: o},
      {what: "long missing name", key: long + 8, target: o},
      {what: "prototype method", key: "toString", target: o},
      {what: "prototype hasOwnProperty", key: "hasOwnProperty", target: {}},
      {what: "empty name", key: "", target: o},
      {what: "class field", key: "x", target: new InPoint()},
      {what: "class method", key: "move", target: new InPoint()},
      {what: "class missing", key: "y", target: new InPoint()},
      {what: "subclass field", key: "z", target: p3},
      {what: "subclass inherited field", key: "x", target: p3},
      {what: "array index text", key: "1", target: arr},
      {what: "array index past end", key: "2", target: arr},
      {what: "array index number", key: 0, target: arr},
      {what: "array length", key: "length", target: arr},
      {what: "array method", key: "push", target: arr},
      {what: "array missing", key: "nope", target: arr},
    ];
    for (c in cases)
      out(c.what + " -> " + has(c.key, c.target));
    Reflect.deleteField(o, "a");
    out("deleted field -> " + has("a", o));
    // A built name deletes an array element through the array's own delete.
    var elements = [1, 2, 3];
    var deletedElement = Reflect.deleteField(elements, "" + 1);
    out("array element delete -> " + deletedElement + " " + (Reflect.field(elements, "1") == null) + " "
      + elements.length + " " + Reflect.hasField(elements, "1"));
    // Reads and writes by a name built at run time.
    var key = "b" + "";
    var pt = new InPoint();
    Reflect.setField(o, key, 20);
    Reflect.setField(o, "n" + 1, 21);
    Reflect.setField(pt, "x", 5);
    Reflect.setField(arr, "" + 1, 7);
    out("field reads -> " + Reflect.field(o, key) + " " + Reflect.field(o, "n" + 1) + " " + Reflect.field(o, "none" + 1) + " "
      + Reflect.field(pt, "x") + " " + arr[1] + " " + Reflect.field(arr, "1") + " " + Reflect.field(arr, "length"));
    try {
      Reflect.setField(pt, "nope" + 1, 1);
      out("sealed write -> " + Reflect.field(pt, "nope1"));
    } catch (e:Dynamic) {
      out("sealed write -> error");
    }
    // String-keyed maps: keys built per step, names the prototype has.
    var m = new haxe.ds.StringMap<Int>();
    for (i in 0...200)
      m.set("k" + i, i);
    m.set("toString", -1);
    m.set("hasOwnProperty", -2);
    var hits = 0;
    var sum = 0;
    for (i in 0...200) {
      if (m.exists("k" + i))
        hits++;
      sum += m.get("k" + i);
    }
    out("map hits -> " + hits + " " + sum);
    m.set("k7", 700);
    out("map overwrite -> " + m.get("k7"));
    out("map misses -> " + m.exists("k200") + " " + m.exists("m0") + " " + m.get("m0"));
    out("map prototype names -> " + m.get("toString") + " " + m.get("hasOwnProperty") + " " + m.exists("valueOf"));
    for (i in 0...100)
      m.remove("k" + (i * 2));
    var left = 0;
    for (k in m.keys())
      left++;
    out("map after removes -> " + left + " " + m.exists("k0") + " " + m.exists("k1") + " " + m.remove("k0"));
  }
}
