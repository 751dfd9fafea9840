// Arithmetic, number text, strings, conversions, switches, loops and arrays.
class RunBasics {
  static function out(s:String) RunOut.line(s);

  static function plusOne(x:Int):Int return x + 1;

  static function fib(n:Int):Int return n < 2 ? n : fib(n - 1) + fib(n - 2);

  static function half(x:Float):Float return x / 2;

  static function kind(n:Int):String {
    return switch (n) {
      case 0: "zero";
      case 1 | 2: "small";
      case 10: "ten";
      default: "other";
    }
  }

  static function colour(s:String):Int {
    return switch (s) {
      case "red": 1;
      case "green": 2;
      default: -1;
    }
  }

  static function main() {
    out("" + (1 + 2));
    out("" + plusOne(0x7fffffff));
    out("" + fib(20));
    // Float arithmetic and number text.
    var third:Float = 1 / 3;
    out(half(7) + " " + (0.1 + 0.2) + " " + third);
    var big:Float = 1e21;
    var small:Float = 1e-7;
    var zero:Float = 0;
    out(big + " " + (big / 10) + " " + small + " " + (small * 10) + " " + 123456789012.0);
    out((1 / zero) + " " + (-1 / zero) + " " + (zero / zero) + " " + (-zero) + " " + Math.pow(2, 53));
    out(Math.sqrt(2) + " " + Math.floor(-2.5) + " " + Math.round(2.5) + " " + Math.abs(-4));
    var tiny:Float = 5e-324;
    var huge:Float = 1.7976931348623157e308;
    out(Math.round(-2.5) + " " + tiny + " " + huge + " " + (0.1 * 3) + " " + Std.int(1 / zero) + " " + 123.456e-10 + " " +
      (-small) + " " + (4.35 * 100) + " " + (huge * 10));
    // String concatenation.
    var n:Null<Int> = null;
    out("a" + 1 + 2 + " " + (1 + 2) + "b " + "c" + n + " " + "d" + true + " " + "e" + 1.5);
    var s = "hello";
    out(s.length + " " + s.toUpperCase() + " " + s.charAt(1) + " " + s.indexOf("l") + " " + s.substr(1, 3) +
      " " + s.split("l").join("-") + " " + s.charCodeAt(0));
    out(("abc" < "abd") + " " + ("b" > "abc") + " " + "MiXeD".toLowerCase() + " " + s.lastIndexOf("l") + " " +
      "a,b,,c".split(",").length + " " + String.fromCharCode(65) + " " + s.substring(3, 1) + " " + (s == "hel" + "lo"));
    // int, uint and Number conversions.
    out(Std.int(3.9) + " " + Std.int(-3.9) + " " + Std.int(1e10) + " " + Std.parseInt("42") + " " +
      Std.parseInt("0x1F") + " " + Std.parseFloat("2.5e3"));
    var m:Int = -7;
    out((m % 3) + " " + (m >> 1) + " " + (m >>> 28) + " " + (1 << 31) + " " + (0xFF & m) + " " + (m ^ 5) + " " + Std.int(m / 2));
    var u:UInt = cast 0xB2D05E00;
    var k:Int = 100000;
    out(u + " " + (u > 5) + " " + (k * k) + " " + (k * 3.5));
    // A string hash kept in 32 bits.
    var h = 0;
    var text = "The quick brown fox";
    for (i in 0...text.length) h = (h * 31 + text.charCodeAt(i)) | 0;
    out("hash " + h + " " + (h >>> 0) + " " + (h & 0xFFFF));
    // Switches.
    out(kind(0) + " " + kind(2) + " " + kind(10) + " " + kind(-1) + " " + colour("green") + " " + colour("blue"));
    // Loops.
    var sum = 0;
    for (i in 0...100) sum += i;
    var j = 0, odd = 0;
    while (true) {
      j++;
      if (j > 20) break;
      if (j % 2 == 0) continue;
      odd += j;
    }
    var count = 0;
    do count++ while (count < 5);
    out(sum + " " + odd + " " + count);
    // Arrays.
    var a = [5, 3, 8, 1];
    a.push(7);
    a.sort(function(x, y) return x - y);
    out(a.join(",") + " " + a.length + " " + a.indexOf(8) + " " + a.pop() + " " + a.shift() + " " + a.join(","));
    var b = a.concat([9, 10]);
    b.reverse();
    var words = ["pear", "apple", "fig"];
    words.sort(function(x, y) return x < y ? -1 : x > y ? 1 : 0);
    out(b.join(" ") + " " + words.join(",") + " " + Std.string([1, 2, 3]) + " " + a.slice(1).join(","));
    var doubled = [for (x in a) x * 2];
    var total = 0;
    for (x in doubled) total += x;
    var grid = [[1, 2], [3, 4]];
    out(doubled.join(",") + " " + total + " " + grid[1][0] + " " + a.map(function(x) return x + 1).join(","));
  }
}
