// BitmapData members that draw: draw of a shape, a bitmap and a display
// object, applyFilter, compare of a fresh clone, and a bitmap on the stage
// whose pixels read the same in every frame after the renderer drew it.
import flash.display.Bitmap;
import flash.display.BitmapData;
import flash.display.Shape;
import flash.display.Sprite;
import flash.events.Event;
import flash.filters.ColorMatrixFilter;
import flash.filters.BlurFilter;
import flash.geom.Matrix;
import flash.geom.Point;
import flash.geom.Rectangle;

class PlayBitmapDraw {
  static var out = flash.Lib.trace;
  static var onStage:BitmapData;
  static var frame = 0;

  static function hex(v:UInt):String {
    return StringTools.hex(v, 8).toLowerCase();
  }

  static function main() {
    draws();
    filters();
    clones();
    onStage = new BitmapData(64, 64, true, 0xFF336699);
    onStage.setPixel32(10, 10, 0xFFFF0000);
    flash.Lib.current.addChild(new Bitmap(onStage));
    flash.Lib.current.addEventListener(Event.ENTER_FRAME, function(_) {
      ++frame;
      out("frame " + frame + " on stage " + hex(onStage.getPixel32(0, 0)) + " " + hex(onStage.getPixel32(10, 10)) + " " +
        hex(onStage.getPixel32(63, 63)));
      if (frame == 2) onStage.fillRect(new Rectangle(0, 0, 8, 8), 0xFF00FF00);
    });
  }

  static function draws() {
    var s = new Shape();
    s.graphics.beginFill(0x00FF00);
    s.graphics.drawRect(0, 0, 4, 4);
    s.graphics.endFill();
    var bd = new BitmapData(8, 8, false, 0xFF000000);
    bd.draw(s);
    out("draw shape -> " + hex(bd.getPixel32(1, 1)) + " outside " + hex(bd.getPixel32(6, 6)));
    var moved = new BitmapData(8, 8, false, 0xFF000000);
    moved.draw(s, new Matrix(1, 0, 0, 1, 4, 4));
    out("draw moved -> " + hex(moved.getPixel32(1, 1)) + " " + hex(moved.getPixel32(6, 6)));
    var src = new BitmapData(2, 2, false, 0xFFFF0000);
    var dst = new BitmapData(4, 4, false, 0xFF0000FF);
    dst.draw(src);
    out("draw bitmap -> " + hex(dst.getPixel32(0, 0)) + " " + hex(dst.getPixel32(3, 3)));
    var holder = new Sprite();
    var child = new Shape();
    child.graphics.beginFill(0xFFFF00);
    child.graphics.drawRect(0, 0, 2, 2);
    child.graphics.endFill();
    child.x = 2;
    holder.addChild(child);
    var tree = new BitmapData(4, 4, true, 0);
    tree.draw(holder);
    out("draw sprite -> " + hex(tree.getPixel32(0, 0)) + " " + hex(tree.getPixel32(2, 1)));
  }

  static function filters() {
    var bd = new BitmapData(4, 4, false, 0xFF204060);
    // Red and blue swapped.
    var swap = new ColorMatrixFilter([0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0]);
    bd.applyFilter(bd, bd.rect, new Point(0, 0), swap);
    out("applyFilter color matrix -> " + hex(bd.getPixel32(2, 2)));
    var dot = new BitmapData(9, 9, true, 0);
    dot.setPixel32(4, 4, 0xFFFFFFFF);
    var blurred = new BitmapData(9, 9, true, 0);
    blurred.applyFilter(dot, dot.rect, new Point(0, 0), new BlurFilter(4, 4, 1));
    out("applyFilter blur spreads -> " + (blurred.getPixel32(3, 4) != 0) + " centre below white " +
      ((blurred.getPixel32(4, 4) >>> 24) < 0xFF));
    // Part of a red bitmap: the blur sees the red around the rectangle.
    var red = new BitmapData(12, 12, false, 0xFFFF0000);
    var part = new BitmapData(12, 12, true, 0);
    part.applyFilter(red, new Rectangle(4, 4, 4, 4), new Point(4, 4), new BlurFilter(4, 4, 1));
    out("applyFilter part -> corner " + hex(part.getPixel32(4, 4)) + " beside " + hex(part.getPixel32(3, 5)) + " far " +
      hex(part.getPixel32(0, 0)));
  }

  static function clones() {
    for (transparent in [true, false]) {
      var bd = new BitmapData(5, 3, transparent, 0x80FF8040);
      bd.setPixel32(1, 1, 0x40123456);
      var copy = bd.clone();
      out("compare fresh clone transparent " + transparent + " -> " + bd.compare(copy) + " reversed " + copy.compare(bd));
      if (transparent) continue;
      copy.setPixel32(0, 0, 0xFF000000);
      var diff:Dynamic = bd.compare(copy);
      var isBitmap = Std.isOfType(diff, BitmapData);
      out("after a change -> " + (isBitmap ? "bitmap " + hex(cast(diff, BitmapData).getPixel32(0, 0)) : Std.string(diff)));
    }
  }
}
