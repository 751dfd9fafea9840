// An endless loop that makes a 2048x2048 bitmap, changes a pixel and
// reads it back (each read waits for the render thread) still meets the
// script time limit: ScriptTimeoutError (1502) ends it.
import flash.display.BitmapData;

class PlayBitmapLoop {
  static function main() {
    var t = flash.Lib.trace;
    var made = 0, wrong = 0;
    try {
      while (made >= 0) {
        var b = new BitmapData(2048, 2048, true, 0);
        b.setPixel32(made & 2047, 3, 0xFF000000 | made);
        if ((b.getPixel32(made & 2047, 3) : Int) != (0xFF000000 | made)) wrong++;
        made++;
      }
      t("the loop ended");
    } catch (e:flash.errors.ScriptTimeoutError) {
      t("caught " + e.errorID + " with " + wrong + " bitmaps read back wrong");
    }
  }
}
