// A red 100 x 50 rectangle at (10, 20), drawn by script on the default
// white stage: the frame the player draws shows it there.
import flash.display.Shape;

class DrawRedRect {
  static function main() {
    var s = new Shape();
    s.graphics.beginFill(0xFF0000);
    s.graphics.drawRect(0, 0, 100, 50);
    s.graphics.endFill();
    s.x = 10;
    s.y = 20;
    flash.Lib.current.addChild(s);
  }
}
