// Bitmaps that the timeline places: the test adds three images placed on
// the root clip (the Haxe movie has no such tags): at depth 1 an image
// bound to TimelinePixels, at depth 2 one bound to TimelineAsset, at
// depth 3 one with no class. Each child is a Bitmap showing its image.
import flash.display.Bitmap;
import flash.display.BitmapData;

@:keep
class TimelinePixels extends BitmapData {
  public function new(width:Int, height:Int) {
    super(width, height);
  }
}

@:keep
class TimelineAsset extends Bitmap {
  public function new() {
    super();
  }
}

class PlayTimelineBitmap {
  static function hex(v:UInt):String {
    return StringTools.hex(v, 8);
  }

  static function main() {
    var className:Dynamic->String = untyped __global__["flash.utils.getQualifiedClassName"];
    var root = flash.Lib.current;
    for (i in 0...root.numChildren) {
      var child:Dynamic = root.getChildAt(i);
      var data:BitmapData = child.bitmapData;
      var line = "child " + i + " -> " + className(child) + " of "
        + (data == null ? "null" : className(data) + " " + data.width + "x" + data.height
          + " " + hex(data.getPixel32(0, 0)) + " " + hex(data.getPixel32(data.width - 1, data.height - 1)));
      flash.Lib.trace(line + ", bitmap " + Std.isOfType(child, Bitmap) + ", snapping " + child.pixelSnapping
        + ", smoothing " + child.smoothing + ", width " + child.width);
    }
  }
}
