// Classes with no symbol of their own: a test links them to the sound,
// image and font symbols that a library movie exports and this movie
// imports. main makes one of each and keeps it in a static variable.
@:keep class ImportedSound extends flash.media.Sound {}

// Without its own constructor Haxe would pass a null pixelSnapping on.
@:keep class ImportedPicture extends flash.display.Bitmap {
  public function new() {
    super();
  }
}

@:keep class ImportedPixels extends flash.display.BitmapData {
  public function new() {
    super(2, 2);
  }
}

@:keep class ImportedFont extends flash.text.Font {}

class ImportedAssets {
  public static var sound:ImportedSound;
  public static var picture:ImportedPicture;
  public static var pixels:ImportedPixels;
  public static var font:ImportedFont;

  static function main() {
    sound = new ImportedSound();
    picture = new ImportedPicture();
    pixels = new ImportedPixels();
    font = new ImportedFont();
    flash.text.Font.registerFont(ImportedFont);
  }
}
