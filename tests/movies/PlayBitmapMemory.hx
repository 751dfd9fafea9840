// 2048x2048 bitmaps kept alive under --MemoryLimit 512 end with
// MemoryError (1000) at the memory ceiling, which counts their textures
// and pixel copies; every bitmap made before reads back its pixels. Once
// they are let go, the next frame makes a bitmap again.
import flash.display.BitmapData;
import flash.errors.MemoryError;

class PlayBitmapMemory {
  static var keep:Array<BitmapData> = [];

  static function main() {
    var t = flash.Lib.trace;
    var root = flash.Lib.current;
    untyped root.addFrameScript(0, function() {
      try {
        while (keep.length >= 0) {
          var b = new BitmapData(2048, 2048, true, 0xFF336699);
          b.setPixel32(keep.length, 7, 0xFF000000 | keep.length);
          keep.push(b);
        }
        t("frame 1 made bitmaps without end");
      } catch (e:MemoryError) {
        t("frame 1 caught " + e.errorID + " after " + (keep.length >= 8 ? "many" : "few") + " bitmaps");
      }
      var wrong = 0;
      for (i in 0...keep.length) {
        var b = keep[i];
        if ((b.getPixel32(i, 7) : Int) != (0xFF000000 | i) || (b.getPixel32(2047, 2047) : Int) != (0xFF336699 : Int))
          wrong++;
      }
      t("frame 1 " + wrong + " bitmaps read back wrong");
      keep = null;
    }, 1, function() {
      var b = new BitmapData(2048, 2048, false, 0x123456);
      t("frame 2 made " + b.width + "x" + b.height + " reading " + StringTools.hex(b.getPixel(5, 5), 6));
    });
  }
}
