// A bitmap class of an embedded image, changed after construction: the
// Bitmap shows the changed pixels, not the library image.
import flash.display.Bitmap;
import flash.display.BitmapData;
import flash.geom.ColorTransform;
import flash.geom.Rectangle;

@:bitmap("assets/box.jpg") class LibraryBox extends BitmapData {}

class DrawLibraryBitmap {
  static function main() {
    var filled = new LibraryBox(0, 0);
    filled.fillRect(new Rectangle(0, 0, 8, 8), 0xFF00FF00);
    var shown = new Bitmap(filled);
    shown.scaleX = shown.scaleY = 4;
    flash.Lib.current.addChild(shown);
    // The box is (200, 40, 40): a red multiplier of 0 and a blue offset of
    // 200 make it (0, 40, 240).
    var tinted = new LibraryBox(0, 0);
    tinted.colorTransform(new Rectangle(0, 0, 8, 8), new ColorTransform(0, 1, 1, 1, 0, 0, 200, 0));
    var other = new Bitmap(tinted);
    other.x = 40;
    other.scaleX = other.scaleY = 4;
    flash.Lib.current.addChild(other);
  }
}
