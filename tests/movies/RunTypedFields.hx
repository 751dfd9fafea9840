// Typed fields read and written in loops through typed receivers: int,
// uint, Number and Boolean fields given values of their own kind and of
// other kinds, a subclass instance behind a base-class local, fields of
// two objects at once, and a null receiver.
class Cell {
  public var i:Int;
  public var u:UInt;
  public var f:Float;
  public var b:Bool;
  public var s:String;

  public function new() {
    i = 0;
    u = 0;
    f = 0;
    b = false;
    s = "";
  }
}

class WideCell extends Cell {
  public var extra:Int;

  public function new() {
    super();
    extra = 100;
  }
}

class RunTypedFields {
  static function out(s:String) RunOut.line(s);

  static function loopInt(c:Cell, n:Int):Int {
    var s = 0;
    for (k in 0...n) {
      c.i = c.i + k;
      s += c.i;
    }
    return s;
  }

  static function loopFloat(c:Cell, n:Int):Float {
    for (k in 0...n) {
      c.f = c.f + k * 0.5;
      c.f = c.f + k;
    }
    return c.f;
  }

  static function toggle(c:Cell, n:Int):Int {
    var count = 0;
    for (k in 0...n) {
      c.b = !c.b;
      if (c.b) count++;
    }
    return count;
  }

  static function main() {
    var c = new Cell();
    out("int loop -> " + loopInt(c, 10) + " " + c.i);
    out("float loop -> " + loopFloat(c, 4) + " " + c.f);
    out("bool toggle -> " + toggle(c, 5) + " " + c.b);

    // A Number field given an int, an int field given a Number.
    var n = 7;
    c.f = n;
    out("float from int -> " + c.f / 2);
    var d:Dynamic = 3.75;
    c.i = d;
    out("int from Number -> " + c.i);
    var text:Dynamic = "12";
    c.i = text;
    out("int from String -> " + c.i);

    // uint keeps the 32 bits of a negative int.
    var m:Int = -1;
    c.u = cast m;
    out("uint from -1 -> " + c.u);
    c.u = c.u + 2;
    out("uint wraps -> " + c.u);

    // A String field next to the primitive ones.
    for (k in 0...3)
      c.s = c.s + k;
    out("string field -> " + c.s);

    // A subclass instance read through a base-class local.
    var w:Cell = new WideCell();
    out("subclass loop -> " + loopInt(w, 5) + " " + (cast w : WideCell).extra);

    // Two receivers in one loop.
    var a = new Cell();
    var z = new Cell();
    for (k in 0...4) {
      a.i = z.i + k;
      z.i = a.i * 2;
    }
    out("two cells -> " + a.i + " " + z.i);

    // A null receiver raises, for reads and for writes.
    var none:Cell = null;
    try {
      none.i = 1;
      out("null store -> stored");
    } catch (e:Dynamic) {
      out("null store -> error");
    }
    try {
      out("null read -> " + none.i);
    } catch (e:Dynamic) {
      out("null read -> error");
    }
  }
}
