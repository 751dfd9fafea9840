// Objects: typed fields, accessors, methods, statics, an interface, closures, a typed catch, switches on Int and String and string concatenation with numbers.
interface Named {
  function describe():String;
}

class Foo implements Named {
  public static var count:Int = 0;
  public static function twice(x:Int):Int return x * 2;

  public var size:Int;
  public var ratio:Float;
  public var label(get, set):String;
  var mLabel:String;

  public function new(size:Int) {
    this.size = size;
    ratio = size / 4;
    mLabel = "foo";
    count++;
  }
  function get_label():String return mLabel;
  function set_label(v:String):String return mLabel = v;
  public function grow(by:Int):Int {
    size += by;
    return size;
  }
  public function doubleSize():Void {
    size = size + size;
  }
  public function bound():Void {
    if (size < 0 || size > 1000)
      size = 0;
  }
  public function describe():String return mLabel + ":" + size + "/" + ratio;
}

class FooError {
  public var code:Int;
  public function new(code:Int) this.code = code;
}

class TranslateObjects {
  static function kind(n:Int):String {
    return switch (n) {
      case 1: "one";
      case 2: "two";
      default: "other";
    }
  }

  static function weight(s:String):Int {
    return switch (s) {
      case "light": 1;
      case "heavy": 9;
      default: 5;
    }
  }

  static function check(n:Int):Int {
    try {
      if (n < 0) throw new FooError(n);
      return n;
    } catch (e:FooError) {
      return e.code * -1;
    }
  }

  // Adds to a field of a local and to a dynamic property of one.
  static function addToField(foo:Foo, n:Int):Int {
    for (i in 0...n)
      foo.size = foo.size + i;
    return foo.size;
  }

  static function addToProperty(n:Int):Float {
    var o:Dynamic = {a: 1.5, b: 0};
    for (i in 0...n)
      o.b = o.a + i;
    return o.b;
  }

  // A loop over an Array, its length read at each test.
  static function sumSizes(foos:Array<Foo>, k:Int, m:Int):Int {
    var s = 0;
    for (foo in foos)
      s += foo.size * k + m;
    return s;
  }

  static function main() {
    var foo = new Foo(3);
    foo.label = "bar";
    var named:Named = foo;
    var add = function(k:Int) return foo.grow(k);
    add(2);
    flash.Lib.trace(named.describe() + " " + Foo.twice(foo.size) + " " + Foo.count);
    flash.Lib.trace(kind(2) + " " + weight("heavy") + " " + check(-4) + " " + (1.5 + foo.size) + "!");
    flash.Lib.trace(addToField(foo, 4) + " " + addToProperty(3) + " " + sumSizes([foo, new Foo(1)], 2, 1));
  }
}
