// A chain of sprites, each the only child of the next one made (built
// bottom up), and a wide container, driven phase by phase by the
// benchmark through the class's static functions: build(n), stage(),
// measure() (width of the chain and localToGlobal of its deepest
// sprite), hit() (hitTestPoint on the deepest sprite's square),
// release() (off the stage, dropped, a collection asked for), and
// wide(n) (n children added to one container, which is then dropped).
import flash.display.Sprite;
import flash.geom.Point;

@:keep
class BenchDeepTree {
  static var top:Sprite;
  static var leaf:Sprite;
  static var depth:Int = 0;

  public static function build(n:Int):Int {
    leaf = new Sprite();
    leaf.graphics.beginFill(0xff0000);
    leaf.graphics.drawRect(0, 0, 10, 10);
    top = leaf;
    for (i in 0...n) {
      var s = new Sprite();
      s.x = 1;
      s.addChild(top);
      top = s;
    }
    depth = n;
    return n;
  }

  public static function stage():Int {
    flash.Lib.current.addChild(top);
    return leaf.stage != null ? 1 : 0;
  }

  public static function measure():Float {
    var p = leaf.localToGlobal(new Point(0, 0));
    return top.width + p.x;
  }

  public static function hit():Int return top.hitTestPoint(depth + 5, 5, true) ? 1 : 0;

  public static function release():Int {
    flash.Lib.current.removeChild(top);
    var off = leaf.stage == null ? 1 : 0;
    top = null;
    leaf = null;
    flash.system.System.gc();
    return off;
  }

  public static function wide(n:Int):Int {
    var c = new Sprite();
    flash.Lib.current.addChild(c);
    for (i in 0...n) c.addChild(new Sprite());
    var count = c.numChildren;
    flash.Lib.current.removeChild(c);
    c = null;
    flash.system.System.gc();
    return count;
  }

  static function main() {
    flash.Lib.trace("deep tree ready");
  }
}
