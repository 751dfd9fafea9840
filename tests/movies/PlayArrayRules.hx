// Array holes read what Array.prototype holds under their index; sort and
// sortOn order by the sign of any compare result and by their options;
// a sealed object's missing property is ReferenceError 1069, a getter
// without setter refuses a write (1074); typeof Function.prototype.
class Sealed {
  public function new() {}
  @:getter(ro) function get_ro():Int return 7;
}

class Clip extends flash.display.MovieClip {}

class PlayArrayRules {
  static function out(text:String) flash.Lib.trace(text);

  static function attempt(name:String, f:Void->Dynamic) {
    try {
      out(name + " " + f());
    } catch (e:Dynamic) {
      out(name + " " + Std.string(e));
    }
  }

  // A fixed sequence of compare results (-1, 0 or 1) from a xorshift
  // generator, whatever the elements.
  static var state = 0x12345678;
  static function next():Int {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 8) % 3 - 1;
  }

  static function main() {
    var proto:Dynamic = untyped Array.prototype;
    proto[1] = "p1";
    var a:Array<Dynamic> = [];
    a[2] = "c";
    out("holes " + a[0] + " " + a[1] + " " + a[2]);
    var own:Array<Dynamic> = ["x", "y"];
    out("own " + own[1]);
    var popped:Array<Dynamic> = [];
    popped[0] = "x";
    untyped popped.length = 2;
    out("pop " + popped.pop() + " " + popped.length);
    var spliced:Array<Dynamic> = [];
    spliced[0] = "s0";
    spliced[2] = "s2";
    spliced[3] = "s3";
    out("splice " + spliced.splice(1, 2).join("-") + " " + spliced.join("-"));
    untyped __delete__(proto, "1");
    out("deleted " + a[1]);

    var fractions:Dynamic = [0.5, -0.25, 2, -3];
    out("fractions " + fractions.sort(function(x:Float, y:Float):Float return (x - y) / 8).join(","));
    var nan:Dynamic = ["b", "a", "c"];
    out("nan " + nan.sort(function(x, y):Float return Math.NaN).join(","));
    var same:Dynamic = [2, 1];
    out("unique zero " + same.sort(function(x, y) return 0, 4) + " " + same.join(","));
    var texts:Dynamic = ["b", "a", "b"];
    out("unique text " + texts.sort(4) + " " + texts.join(","));
    var indexed:Dynamic = ["c", "a", "b"];
    out("indexed " + indexed.sort(8).join(",") + " " + indexed.join(","));
    var numbers:Dynamic = [10, 9, 1, 100];
    out("numeric descending " + numbers.sort(16 | 2).join(","));
    out("text " + numbers.sort().join(","));
    var letters:Dynamic = ["b", "C", "a"];
    out("case " + letters.sort(1).join(",") + " " + letters.sort().join(","));
    var objects:Dynamic = [{x: 2}, {x: 10}, {x: 1}];
    var xs = function(list:Dynamic) return [for (o in (list : Array<Dynamic>)) o.x].join(",");
    out("sortOn " + xs(objects.sortOn("x")));
    out("sortOn numeric " + xs(objects.sortOn("x", 16)));
    out("sortOn indexed " + objects.sortOn("x", 16 | 2 | 8).join(","));
    var shuffled = [for (i in 0...12) i];
    var calls = 0;
    shuffled.sort(function(x, y) {
      calls++;
      return next();
    });
    out("inconsistent " + shuffled.join(",") + " in " + calls + " calls");

    var sealed:Dynamic = new Sealed();
    attempt("sealed read", function() return sealed.nothing);
    attempt("sealed getter", function() return sealed.ro);
    attempt("getter write", function() return sealed.ro = 5);
    var sprite:Dynamic = new flash.display.Sprite();
    attempt("sprite read", function() return sprite.nothing);
    var clip:Dynamic = new flash.display.MovieClip();
    attempt("movieclip read", function() return clip.nothing);
    var sub:Dynamic = new Clip();
    attempt("subclass read", function() return sub.nothing);
    attempt("typeof", function() return untyped __typeof__(untyped __global__["Function"].prototype));
  }
}
