// Number texts: toFixed, toExponential and toPrecision of Number, int and
// uint, toString with a radix, and splice and shift over Array holes.
class RunNumberResults {
  static function out(s:String) RunOut.line(s);

  // The result's text, or the name of the error raised.
  static function show(f:Void->Dynamic):String {
    try {
      return Std.string(f());
    } catch (e:Dynamic) {
      return Std.string(untyped e.name);
    }
  }

  static function line(label:String, f:Void->Dynamic) out(label + " -> " + show(f));

  // An int and a uint value of the player (plain numbers under js).
  static function int(v:Int):Dynamic return v;

  static function uint(v:Float):Dynamic {
    #if flash
    var toUint:Dynamic = untyped __global__["uint"];
    return toUint(v);
    #else
    return v;
    #end
  }

  // An Array of length holes, with the given elements set.
  static function holes(length:Int, ?set:Array<Dynamic>):Dynamic {
    var a:Dynamic = [];
    a.length = length;
    if (set != null) {
      var i = 0;
      while (i < set.length) {
        a[set[i]] = set[i + 1];
        i += 2;
      }
    }
    return a;
  }

  static function main() {
    var nan:Dynamic = Math.NaN;
    var inf:Dynamic = Math.POSITIVE_INFINITY;
    var ninf:Dynamic = Math.NEGATIVE_INFINITY;
    var n:Dynamic = 0.0;

    // NaN and the infinities by name.
    line("NaN.toFixed(2)", () -> nan.toFixed(2));
    line("Infinity.toExponential(3)", () -> inf.toExponential(3));
    line("-Infinity.toPrecision(4)", () -> ninf.toPrecision(4));
    line("NaN.toPrecision()", () -> nan.toPrecision());
    // Significant zeros, exponents, toPrecision without a count.
    n = 1.5;
    line("1.5.toPrecision(4)", () -> n.toPrecision(4));
    line("1.5.toPrecision()", () -> n.toPrecision());
    var e:Dynamic = 123.456;
    line("123.456.toExponential(2)", () -> e.toExponential(2));
    line("123.456.toFixed(2)", () -> e.toFixed(2));
    line("123.456.toPrecision(4)", () -> e.toPrecision(4));
    var small:Dynamic = 0.000123;
    line("0.000123.toExponential(1)", () -> small.toExponential(1));
    var big:Dynamic = 1e21;
    line("1e21.toPrecision()", () -> big.toPrecision());
    line("1e21.toPrecision(3)", () -> big.toPrecision(3));
    var bigInt:Dynamic = 123456;
    line("123456.toPrecision(2)", () -> bigInt.toPrecision(2));
    // Halfway cases on the exact binary value.
    var ties:Array<Float> = [2.5, -2.5, 0.5, 1.25, 1.005, 1.45, 8.345];
    for (t in ties) {
      var v:Dynamic = t;
      var digits = t == 1.25 || t == 1.45 ? 1 : (t == 1.005 || t == 8.345 ? 2 : 0);
      line(t + ".toFixed(" + digits + ")", () -> v.toFixed(digits));
    }
    n = 0.1;
    line("0.1.toFixed(20)", () -> n.toFixed(20));
    n = 99.5;
    line("99.5.toPrecision(2)", () -> n.toPrecision(2));
    n = 0.25;
    line("0.25.toPrecision(1)", () -> n.toPrecision(1));
    n = -0.0001;
    line("-0.0001.toFixed(2)", () -> n.toFixed(2));
    // Where the player writes its own forms: no zero exponent, cut digits,
    // zero's texts, small values without exponent, a missing count as 0.
    n = 1;
    line("1.toExponential(2)", () -> n.toExponential(2));
    n = 16716550;
    line("16716550.toExponential(3)", () -> n.toExponential(3));
    n = 0.0;
    line("0.toExponential()", () -> n.toExponential());
    line("0.toExponential(2)", () -> n.toExponential(2));
    line("0.toPrecision(2)", () -> n.toPrecision(2));
    n = 1e-7;
    line("1e-7.toPrecision(3)", () -> n.toPrecision(3));
    n = 123;
    line("123.toExponential()", () -> n.toExponential());
    // Digit counts out of range.
    n = 1;
    line("1.toFixed(-1)", () -> n.toFixed(-1));
    line("1.toFixed(21)", () -> n.toFixed(21));
    line("1.toPrecision(0)", () -> n.toPrecision(0));
    line("1.toExponential(21)", () -> n.toExponential(21));
    // int and uint receivers.
    var i:Dynamic = int(-42);
    line("int -42.toFixed(2)", () -> i.toFixed(2));
    var seven:Dynamic = int(7);
    line("int 7.toPrecision(3)", () -> seven.toPrecision(3));
    var most:Dynamic = uint(4294967295.0);
    line("uint 4294967295.toExponential(3)", () -> most.toExponential(3));

    // Radixes 2 to 36 for int and uint; a Number's whole integer part.
    var ff:Dynamic = int(255);
    line("int 255.toString(36)", () -> ff.toString(36));
    line("int 255.toString(17)", () -> ff.toString(17));
    line("int 255.toString(37)", () -> ff.toString(37));
    line("int 255.toString(1)", () -> ff.toString(1));
    var lowest:Dynamic = int(-2147483647 - 1);
    line("int -2147483648.toString(36)", () -> lowest.toString(36));
    line("uint 4294967295.toString(36)", () -> most.toString(36));
    line("uint 4294967295.toString(2)", () -> most.toString(2));
    n = 4278190080.0;
    line("4278190080.toString(16)", () -> n.toString(16));
    n = 18446744073709551616.0;
    line("2^64.toString(16)", () -> n.toString(16));
    n = -1e100;
    line("-1e100.toString(16)", () -> n.toString(16));
    n = 9007199254740991.0;
    line("9007199254740991.toString(36)", () -> n.toString(36));
    n = -1.5;
    line("-1.5.toString(2)", () -> n.toString(2));
    line("-1.5.toString(37)", () -> n.toString(37));
    line("NaN.toString(16)", () -> nan.toString(16));

    // splice and shift keep the holes and the length.
    var a:Dynamic = holes(10);
    line("new Array(10).splice(0, 1)", () -> {
      var r:Dynamic = a.splice(0, 1);
      return "removed " + r.length + ", length " + a.length;
    });
    a = holes(10);
    line("new Array(10).splice(5, 0)", () -> {
      var r:Dynamic = a.splice(5, 0);
      return "removed " + r.length + ", length " + a.length;
    });
    a = holes(10);
    line("new Array(10).shift()", () -> {
      var first:Dynamic = a.shift();
      return first + ", length " + a.length;
    });
    a = holes(8, [0, 1, 1, 2, 2, 3]);
    line("[1,2,3] length 8 .splice(1, 1)", () -> {
      var r:Dynamic = a.splice(1, 1);
      return r.join("-") + " | " + a.join("-") + ", length " + a.length;
    });
    a = holes(10, [3, "a", 6, "b"]);
    line("holes 3:a 6:b .splice(2, 3, x)", () -> {
      var r:Dynamic = a.splice(2, 3, "x");
      return r.join("-") + " (" + r.length + ") | " + a.join("-") + ", length " + a.length;
    });
    a = holes(5, [2, "test"]);
    line("holes 2:test .shift() twice", () -> {
      var first:Dynamic = a.shift();
      var second:Dynamic = a.shift();
      return first + " " + second + " | " + a.join("-") + ", length " + a.length;
    });
    a = holes(4, [1, "b"]);
    line("holes 1:b .splice(-2)", () -> {
      var r:Dynamic = a.splice(-2);
      return r.join("-") + " (" + r.length + ") | " + a.join("-") + ", length " + a.length;
    });
    a = holes(3, [0, 0, 1, 1, 2, 2]);
    line("[0,1,2].splice()", () -> {
      var r:Dynamic = a.splice();
      return r + " | " + a.join("-");
    });
  }
}
