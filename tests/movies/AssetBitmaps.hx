// Bitmap classes of embedded images: Haxe writes each as DefineBitsJPEG2
// (the PNG as PNG data) bound to its class by SymbolClass.
@:bitmap("assets/pixels.png") class PixelsPng extends flash.display.BitmapData {}
@:bitmap("assets/box.jpg") class BoxJpeg extends flash.display.BitmapData {}

class AssetBitmaps {
  static function main() {
    var classes:Array<Dynamic> = [PixelsPng, BoxJpeg];
    flash.Lib.trace("classes " + classes.length);
  }
}
