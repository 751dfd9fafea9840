// A chain of 40 sprites, each the only child of the one above it, the
// first on the root clip; the benchmark adds its listeners natively.
import flash.display.DisplayObjectContainer;
import flash.display.Sprite;

class BenchTouchTree {
  static function main() {
    var node:DisplayObjectContainer = flash.Lib.current;
    for (i in 0...40) {
      var s = new Sprite();
      node.addChild(s);
      node = s;
    }
    flash.Lib.trace("tree 40");
  }
}
