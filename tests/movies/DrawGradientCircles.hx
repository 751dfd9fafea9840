// 2,000 circles, each a Shape with a radial gradient of its own, on the
// default white stage in a 50 x 40 grid of 8 x 7 pixel cells: more distinct
// gradients than the renderer's gradient images hold at once, every one drawn.
import flash.display.Shape;
import flash.geom.Matrix;

class DrawGradientCircles {
  static function main() {
    for (i in 0...2000) {
      var s = new Shape();
      var m = new Matrix();
      m.createGradientBox(6, 6, 0, -3, -3);
      // Red at the centre, red with a blue tint at the rim; the low bits
      // make each gradient distinct.
      s.graphics.beginGradientFill(flash.display.GradientType.RADIAL, [0xFF0000 | (i & 0xFF), 0xFF0000 | (0x40 + (i >> 8))], [1, 1], [0, 255], m);
      s.graphics.drawCircle(0, 0, 3);
      s.graphics.endFill();
      s.x = (i % 50) * 8 + 4;
      s.y = Std.int(i / 50) * 7 + 4;
      flash.Lib.current.addChild(s);
    }
  }
}
