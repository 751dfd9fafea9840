// Typed vectors (TypeName multinames), an enum, a generic class, static
// initialisation and nested try/catch with a finally-like rethrow.
import flash.Vector;

enum Colour {
  Red;
  Green;
  Custom(rgb:Int);
}

class Box<T> {
  public var value:T;
  public function new(v:T) value = v;
  public function map<U>(f:T->U):Box<U> return new Box(f(value));
}

class AbcVectors {
  static var sTable:Vector<Float> = makeTable(8);
  static var sNames:Vector<String>;

  static function makeTable(n:Int):Vector<Float> {
    var v = new Vector<Float>();
    for (i in 0...n) v.push(i * 0.5);
    return v;
  }

  static function rgb(c:Colour):Int {
    return switch (c) {
      case Red: 0xFF0000;
      case Green: 0x00FF00;
      case Custom(v): v;
    }
  }

  static function risky(n:Int):Int {
    try {
      try {
        if (n > 2) throw n;
        return n;
      } catch (e:Int) {
        throw "inner " + e;
      }
    } catch (e:String) {
      return e.length;
    } catch (e:Dynamic) {
      return -1;
    }
  }

  static function main() {
    sNames = new Vector<String>();
    sNames.push("alpha");
    var b = new Box(21).map(function(x) return x * 2.0);
    flash.Lib.trace(sTable.length + " " + sNames[0] + " " + b.value);
    flash.Lib.trace(rgb(Custom(0x123456)) + " " + rgb(Red) + " " + risky(5));
  }
}
