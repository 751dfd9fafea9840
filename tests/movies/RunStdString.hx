// Std.string and string buffers of values of every kind: ints at the
// ends of their range, uints past the int range, Numbers (fractions,
// exponents, -0, NaN, the infinities, the smallest denormal), Booleans,
// Strings (empty, long, null), null, Arrays, class instances with and
// without toString, enums and functions; StringBuf.add of the same; the
// texts of direct calls against calls through Reflect; functions that
// look like the conversion but branch on the kind or count their calls;
// and Std.string at each depth of a recursion up to the frame limit,
// beside a recursion through two frames of its own.
class Shown {
  var n:Int;
  public function new(n:Int) this.n = n;
  public function toString():String return "Shown(" + n + ")";
}

class Plain {
  public function new() {}
}

enum Colour {
  Red;
  Mixed(a:Int, b:String);
}

class RunStdString {
  static function out(s:String) RunOut.line(s);

  static var deepest = 0;
  static var deepText = "";

  // Std.string at every depth until the recursion fails.
  static function recurse(depth:Int):Void {
    deepText = Std.string(depth);
    deepest = depth;
    recurse(depth + 1);
  }

  // The same with two frames of its own in place of Std.string's.
  static function outer(v:Dynamic):String return inner(v, "");
  static function inner(v:Dynamic, s:String):String return s + v;
  static function recurseOwn(depth:Int):Void {
    deepText = outer(depth);
    deepest = depth;
    recurseOwn(depth + 1);
  }

  // Look-alikes of the run time's conversion that are not one: each must
  // run as written.
  static var seen = 0;
  static function namesInt(v:Dynamic):String {
    var c:String = untyped __global__["flash.utils.getQualifiedClassName"](v);
    if (c == "int") return "an int";
    return new String(v);
  }
  static function typesNumber(v:Dynamic):String {
    var t:String = untyped __typeof__(v);
    if (t == "number") return "a number";
    return new String(v);
  }
  static function counts(v:Dynamic):String {
    seen++;
    return new String(v);
  }
  static function plain(v:Dynamic):String {
    var c:String = untyped __global__["flash.utils.getQualifiedClassName"](v);
    if (c == "Array") return "an array";
    return new String(v);
  }

  // Std.string called directly and through Reflect (which runs it as
  // written): the texts must be the same.
  static function compare(values:Array<Dynamic>):String {
    var line = "";
    for (v in values) {
      var direct = Std.string(v);
      var called:String = Reflect.callMethod(Std, Std.string, [v]);
      line += (direct == called ? "=" : "[" + direct + "|" + called + "]");
    }
    return line;
  }

  static function main() {
    var ints:Array<Int> = [0, 7, -7, 2147483647, -2147483648, 1000000];
    var high:UInt = 1 << 31;
    var top:UInt = 0xFFFFFFFF;
    var uints:Array<UInt> = [0, high, top];
    var numbers:Array<Float> = [0.5, -0.0, 1e21, 1e-7, 123456789012.0, 1.5, -2.25, Math.NaN,
                                Math.POSITIVE_INFINITY, Math.NEGATIVE_INFINITY, 0.1 + 0.2, 5e-324];
    var line = "";
    for (i in ints) line += Std.string(i) + ";";
    out("ints " + line);
    line = "";
    for (u in uints) line += Std.string(u) + ";";
    out("uints " + line);
    line = "";
    for (x in numbers) line += Std.string(x) + ";";
    out("numbers " + line);
    out("bools " + Std.string(true) + " " + Std.string(false));
    var nullText:String = null;
    out("strings [" + Std.string("") + "] [" + Std.string("abc") + "] [" + Std.string(nullText) + "]");
    var long = "";
    for (i in 0...30) long += "xyz";
    out("long " + (Std.string(long) == long) + " " + Std.string(long).length);
    var nothing:Dynamic = null;
    out("null " + Std.string(nothing));
    out("array " + Std.string([1, 2, 3]) + " " + Std.string([]));
    out("instances " + Std.string(new Shown(4)) + " " + (Std.string(new Plain()) != null));
    out("enums " + Std.string(Red) + " " + Std.string(Mixed(1, "b")));
    out("function " + Std.string(main));

    var b = new StringBuf();
    for (i in ints) {
      b.add(i);
      b.add(",");
    }
    for (x in numbers) {
      b.add(x);
      b.add(",");
    }
    b.add(true);
    b.add(nothing);
    b.add([4, 5]);
    out("buffer " + b.toString());
    var big = new StringBuf();
    for (i in 0...2000) {
      big.add(i);
      big.add(",");
    }
    var text = big.toString();
    out("big buffer " + text.length + " " + text.substr(0, 20) + " " + text.substr(text.length - 10));

    var nothingText:String = null;
    out("compared " + compare([0, -1, 2147483647, -2147483648, high, top, 0.5, -0.0, 1e21, 1e-7, Math.NaN,
                               Math.NEGATIVE_INFINITY, 5e-324, true, false, "", "abc", long, nothingText, nothing]));
    out("look-alikes " + namesInt(3) + " " + namesInt(true) + " " + typesNumber(2.5) + " " + typesNumber("x") + " "
        + counts(1) + counts(2) + " seen " + seen + " " + plain(4) + " " + plain("y"));
    var n = 1;
    var f = 0.5;
    out("left operands " + (n + Std.string(2)) + " " + (f + Std.string(true)) + " " + (nullText + Std.string(3)) + " "
        + (nothing + Std.string("z")));
    var appended = "";
    for (i in 0...3) appended += namesInt(i) + typesNumber(i) + plain(i) + ",";
    out("look-alikes appended " + appended);
    try {
      recurse(0);
    } catch (e:Dynamic) {
      out("recursion stopped after " + deepest + " with " + deepText + ": " + e);
    }
    try {
      recurseOwn(0);
    } catch (e:Dynamic) {
      out("own recursion stopped after " + deepest + " with " + deepText + ": " + e);
    }
  }
}
