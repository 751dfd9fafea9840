// Closures, super calls, interfaces, static initialisation order,
// accessors and overriding.
interface Shape {
  function area():Float;
  function name():String;
}

interface Solid extends Shape {
  function volume(depth:Float):Float;
}

enum Token {
  Dot;
  Num(v:Int);
  Pair(a:Token, b:Token);
}

class Base {
  public var tag:String;
  public function new(tag:String) {
    this.tag = tag;
    RunClasses.note("Base.new " + tag);
  }
  public function describe():String return "base " + tag;
  public function kind():String return "Base";
  public static function make(tag:String):Base return new Base(tag);
}

class Square extends Base implements Solid {
  public var side:Float;
  public function new(side:Float) {
    RunClasses.note("Square.new before super");
    super("sq");
    this.side = side;
    RunClasses.note("Square.new after super " + tag);
  }
  override public function describe():String return "square(" + super.describe() + ")";
  override public function kind():String return "Square";
  public function area():Float return side * side;
  public function name():String return "square";
  public function volume(depth:Float):Float return area() * depth;
}

class Cube extends Square {
  public function new() {
    super(2);
  }
  override public function describe():String return "cube/" + super.describe();
  override public function name():String return "cube";
}

class Circle implements Shape {
  var r:Float;
  public function new(r:Float) this.r = r;
  public function area():Float return 3 * r * r;
  public function name():String return "circle";
}

class Counter {
  public var count(default, null):Int = 0;
  public var limit(get, set):Int;
  var mLimit:Int = 10;
  public function new() {}
  function get_limit():Int {
    RunClasses.note("get limit");
    return mLimit;
  }
  function set_limit(v:Int):Int {
    RunClasses.note("set limit " + v);
    mLimit = v < 0 ? 0 : v;
    return mLimit;
  }
  public function bump():Int {
    if (count < limit) count++;
    return count;
  }
}

class First {
  public static var value:Int = RunClasses.initOrder("First", 1);
  public static var doubled:Int = value * 2;
}

class Second {
  public static var value:Int = RunClasses.initOrder("Second", First.doubled + 1);
}

class RunClasses {
  static var notes:Array<String>;
  static var order:String = "";

  public static function note(s:String):Void {
    if (notes == null) notes = [];
    notes.push(s);
  }

  public static function initOrder(name:String, v:Int):Int {
    order += name + "=" + v + ";";
    return v;
  }

  static function flush(label:String):Void {
    RunOut.line(label + ": " + (notes == null ? "" : notes.join(", ")));
    notes = null;
  }

  static function makeCounter(start:Int):Void->Int {
    var n = start;
    return function() {
      n += 1;
      return n;
    };
  }

  static function apply(f:Int->Int, x:Int):Int return f(x);

  static function show(t:Token):String {
    return switch (t) {
      case Dot: ".";
      case Num(v): "#" + v;
      case Pair(a, b): "(" + show(a) + "," + show(b) + ")";
    }
  }

  static function main() {
    var out = RunOut.line;
    // Closures over locals: each counter has its own variable.
    var c1 = makeCounter(0), c2 = makeCounter(10);
    c1();
    c1();
    out("counters " + c1() + " " + c2() + " " + c1());
    var fs:Array<Void->Int> = [];
    for (i in 0...3) fs.push(function() return i * 10);
    var k = 0;
    var shared:Array<Void->Int> = [];
    while (k < 3) {
      shared.push(function() return k);
      k++;
    }
    out("loop " + fs[0]() + " " + fs[1]() + " " + fs[2]() + " shared " + shared[0]() + " " + shared[2]());
    var factor = 3;
    var scale = function(x:Int) return x * factor;
    factor = 4;
    out("captured " + apply(scale, 5) + " " + apply(function(x) return x - factor, 1));
    // Constructors and super calls.
    var sq = new Square(3);
    flush("construct");
    var cube = new Cube();
    flush("construct cube");
    out(sq.describe() + " | " + cube.describe() + " | " + Base.make("b").describe());
    flush("make");
    // Overriding through a base-typed reference.
    var all:Array<Base> = [new Base("x"), sq, cube];
    notes = null;
    out("kinds " + [for (b in all) b.kind()].join(","));
    // Interfaces and type tests.
    var shapes:Array<Shape> = [sq, new Circle(2), cube];
    out("shapes " + [for (s in shapes) s.name() + "=" + s.area()].join(","));
    var solid:Solid = cube;
    out("volume " + solid.volume(3) + " " + Std.isOfType(sq, Shape) + " " + Std.isOfType(sq, Solid) + " " +
      Std.isOfType(new Circle(1), Solid) + " " + Std.isOfType(cube, Square) + " " + Std.isOfType(sq, Cube) + " " +
      Std.isOfType(all[0], Shape));
    var anyShape:Dynamic = new Circle(1);
    out("cast " + (Std.downcast(all[2], Square) != null) + " " + (Std.downcast(all[0], Square) == null) + " " +
      Std.isOfType(anyShape, Circle));
    out("types " + Type.getClassName(Type.getClass(cube)) + " " + Type.getClassName(Type.getSuperClass(Cube)) + " " +
      (Type.getSuperClass(Base) == null) + " " + (Type.getClass(all[1]) == Square));
    // Static initialisation order.
    out("statics " + First.value + " " + First.doubled + " " + Second.value + " " + order);
    // Accessors.
    var counter = new Counter();
    counter.limit = 2;
    counter.bump();
    counter.bump();
    counter.bump();
    counter.limit = -5;
    out("counter " + counter.count + " " + counter.limit);
    flush("accessors");
    // Enums: constructors with arguments, matching, their text.
    out("enums " + show(Pair(Num(3), Pair(Dot, Num(4)))) + " " + Std.string(Num(7)) + " " + Type.enumIndex(Pair(Dot, Dot)) + " " +
      (Dot == Dot) + " " + Type.enumEq(Num(1), Num(1)) + " " + Type.enumEq(Num(1), Num(2)));
  }
}
