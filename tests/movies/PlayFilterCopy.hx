// BitmapData.applyFilter works on a copy of the filter: changing the
// filter object after the call, before the bitmap is read (which runs
// the queued filter), leaves the result alone; a change made before the
// call counts. Filters run on the GPU only, so this prints its lines
// when frames are drawn (--Screenshot).
import flash.display.BitmapData;
import flash.filters.BitmapFilter;
import flash.filters.BlurFilter;
import flash.filters.ColorMatrixFilter;
import flash.geom.Point;
import flash.geom.Rectangle;

class PlayFilterCopy {
  static var out = flash.Lib.trace;

  static var kIdentity:Array<Float> = [1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0];
  static var kBlack:Array<Float> = [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0];

  // White on the left half, black on the right: a blur greys the edge.
  static function halves():BitmapData {
    var bd = new BitmapData(32, 16, false, 0xFF000000);
    bd.fillRect(new Rectangle(0, 0, 16, 16), 0xFFFFFFFF);
    return bd;
  }

  static function edge(bd:BitmapData):String {
    var v = bd.getPixel(17, 8) & 0xFF;
    return v > 0 && v < 255 ? "grey edge" : "sharp edge " + v;
  }

  static function blur(name:String, before:Bool, after:Bool) {
    var bd = halves();
    var f = new BlurFilter(8, 8, 1);
    if (before) f.blurX = f.blurY = 0;
    bd.applyFilter(bd, bd.rect, new Point(0, 0), f);
    if (after) f.blurX = f.blurY = 0;
    out(name + " -> " + edge(bd));
  }

  static function matrix(name:String, before:Bool, after:Bool) {
    var bd = new BitmapData(4, 4, false, 0xFFFF0000);
    var f = new ColorMatrixFilter(kIdentity);
    if (before) f.matrix = kBlack;
    bd.applyFilter(bd, bd.rect, new Point(0, 0), f);
    if (after) f.matrix = kBlack;
    out(name + " -> " + StringTools.hex(bd.getPixel(1, 1), 6));
  }

  static function main() {
    blur("blur 8", false, false);
    blur("blur 8, then set to 0", false, true);
    blur("blur set to 0, then applied", true, false);
    matrix("identity matrix", false, false);
    matrix("identity, then set to black", false, true);
    matrix("black, then applied", true, false);
  }
}
