// Arguments and this as calls bind them: method and closure calls whose
// arguments match their parameters' types, calls that convert an
// argument, fewer arguments than parameters, this in methods and
// closures, closures over locals that change, calls on null, and
// recursion past the call depth through methods and closures.
class Pair {
  public var a:Int;
  public var b:Float;
  public function new(a:Int, b:Float) {
    this.a = a;
    this.b = b;
  }
  public function sum(x:Int, y:Float, flag:Bool):String return (flag ? "+" : "-") + (a + x) + "/" + (b + y);
  public function half(x:Float):Float return x / 2;
  public function withDefault(x:Int, ?y:Int = 7):Int return x * 100 + y;
  public function named(s:String, n:Int):String return s + n;
  public function viaThis(x:Int):Int return sumTwice(x) + a;
  function sumTwice(x:Int):Int return x + x;
  public function closureOnThis():Int->Int return function(x:Int):Int return x + a;
}

class RunCallBinding {
  static function out(s:String) RunOut.line(s);

  static function depth(n:Int):Int return n == 0 ? 0 : depth(n - 1) + 1;

  static function tryDepth(f:Int->Int, n:Int):String {
    try {
      return "returned " + f(n);
    } catch (e:Dynamic) {
      return "stopped";
    }
  }

  static function main() {
    var p = new Pair(3, 0.5);
    out("typed arguments -> " + p.sum(4, 1.25, true) + " " + p.sum(-3, -0.5, false));
    out("int to Number parameter -> " + p.half(3) + " " + p.half(5.0));
    out("fewer arguments -> " + p.withDefault(2) + " " + p.withDefault(2, 3));
    out("text argument -> " + p.named("n", 5));
    out("this in a method -> " + p.viaThis(5));
    var onThis = p.closureOnThis();
    p.a = 10;
    out("this in a closure -> " + onThis(1) + " " + onThis(2));
    var k = 1;
    var addK = function(x:Int):Int return x + k;
    var first = addK(1);
    k = 100;
    out("closure over a changed local -> " + first + " " + addK(1));
    var flags = function(b:Bool, n:Float):String return b ? "yes " + n : "no " + n;
    out("closure arguments -> " + flags(true, 1.5) + ", " + flags(false, 2));
    var none:Pair = null;
    var onNull = try "returned " + none.viaThis(1) catch (e:Dynamic) "caught";
    out("method of null -> " + onNull);
    var total = 0;
    for (i in 0...5000)
      total += addK(i) & 3;
    out("many closure calls -> " + total);
    out("recursive method -> " + tryDepth(depth, 100));
    out("method past the depth -> " + tryDepth(depth, 400));
    var rec:Int->Int = null;
    rec = function(n:Int):Int return n == 0 ? 0 : rec(n - 1) + 1;
    out("recursive closure -> " + tryDepth(rec, 100));
    out("closure past the depth -> " + tryDepth(rec, 400));
    out("after the depth -> " + tryDepth(rec, 50) + " " + p.sum(1, 1, true));
    out("library callback -> " + [1, 2, 3].map(function(x:Int):Int return x * k).join(","));
    out("library callback on text -> " + ["b", "a"].map(function(s:String):String return s + "!").join(","));
    var numbers = [2.5, -1.0, 3.25, 0.5, -7.75];
    numbers.sort(function(x:Float, y:Float):Int return x < y ? -1 : (x > y ? 1 : 0));
    out("Number comparator -> " + numbers.join(","));
    var mixed:Array<Dynamic> = [3, 1.5, 2];
    mixed.sort(function(x:Dynamic, y:Dynamic):Int return x < y ? -1 : (x > y ? 1 : 0));
    out("comparator of mixed kinds -> " + mixed.join(","));
  }
}
