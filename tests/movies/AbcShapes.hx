// Classes, an interface, getters and setters, static fields, optional and
// rest arguments, a switch, try/catch, closures, metadata and int, uint,
// number and string constants: fills every ABC table.
import haxe.Rest;

interface Area {
  function area():Float;
}

class Shape implements Area {
  public static var created:Int = 0;
  public static inline var kScale:Float = 2.5;
  public var name(get, set):String;
  var mName:String;

  public function new(name:String) {
    mName = name;
    created++;
  }
  function get_name():String return mName;
  function set_name(v:String):String return mName = v;
  public function area():Float return 0.0;
}

class Circle extends Shape {
  var mRadius:Float;
  public function new(radius:Float, ?name:String = "circle") {
    super(name);
    mRadius = radius;
  }
  override public function area():Float return Math.PI * mRadius * mRadius;
}

class Rect extends Shape {
  var mW:Int;
  var mH:Int;
  public function new(w:Int, h:Int = 3) {
    super("rect");
    mW = w;
    mH = h;
  }
  override public function area():Float return mW * mH * Shape.kScale;
}

@:meta(Event(name="change", type="flash.events.Event"))
class AbcShapes {
  @:meta(Inspectable(defaultValue="3")) public var mTag:Int = 0;
  static var sBig:UInt = 0xFFFFFFF0;

  static function wrap(x:UInt = 0xEE6B2800):UInt return x + 1;

  static var sNegative:Int = -123456789;

  static function sum(first:Int, rest:Rest<Int>):Int {
    var total = first;
    for (v in rest) total += v;
    return total;
  }

  static function describe(kind:Int):String {
    return switch (kind) {
      case 0: "none";
      case 1: "one";
      case 7: "seven";
      default: "many";
    }
  }

  static function safeDivide(a:Int, b:Int):Float {
    try {
      if (b == 0) throw "division by zero";
      return a / b;
    } catch (e:String) {
      flash.Lib.trace("caught " + e);
      return 0.0;
    }
  }

  static function main() {
    var shapes:Array<Shape> = [new Circle(1.5), new Rect(4), new Rect(2, 5)];
    var scale = 1.25;
    var scaled = shapes.map(function(s) return s.area() * scale);
    var counter = 0;
    var next = function() return ++counter;
    next();
    shapes[0].name = "round";
    flash.Lib.trace(shapes[0].name + " " + scaled.length + " " + Shape.created);
    flash.Lib.trace(sum(1, 2, 3, 4) + " " + describe(next()) + " " + safeDivide(7, 0));
    flash.Lib.trace(sBig + " " + sNegative + " " + 6.02e23 + " " + wrap());
  }
}
