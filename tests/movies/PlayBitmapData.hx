// flash.display.BitmapData and Bitmap from script: construction and its
// size limits, disposal, single pixels, the bulk transfers with clipped
// and short inputs, the argument checks of the drawing members, compare,
// histogram, library images (PNG, JPEG) bound to @:bitmap classes, and Bitmap's
// properties.
import flash.display.Bitmap;
import flash.display.BitmapData;
import flash.geom.Point;
import flash.geom.Rectangle;
import flash.utils.ByteArray;

@:bitmap("assets/pixels.png") class PlayBitmapPixels extends flash.display.BitmapData {}
@:bitmap("assets/box.jpg") class PlayBitmapBox extends flash.display.BitmapData {}

class PlayBitmapData {
  static var out = flash.Lib.trace;

  static function hex(v:UInt):String {
    var s = StringTools.hex(v, 8);
    return s.toLowerCase();
  }

  // The error id a call raises, or what it returns.
  static function attempt(f:Void->Dynamic):String {
    try {
      return "returned " + Std.string(f());
    } catch (e:flash.errors.Error) {
      return "error " + e.errorID;
    } catch (e:Dynamic) {
      return "thrown " + Std.string(e);
    }
  }

  static function bytes(b:ByteArray):String {
    if (b == null) return "null";
    var parts = [];
    for (i in 0...b.length) parts.push(StringTools.hex(b[i], 2).toLowerCase());
    return b.length + " at " + b.position + " [" + parts.join(" ") + "]";
  }

  static function main() {
    construction();
    pixels();
    transfers();
    arguments();
    queries();
    library();
    bitmaps();
  }

  static function construction() {
    var plain = new BitmapData(10, 10);
    out("10x10 -> transparent " + plain.transparent + " pixel " + hex(plain.getPixel32(0, 0)) + " rect " + plain.rect);
    var opaque = new BitmapData(2, 2, false, 0x00FF0000);
    out("opaque 0x00ff0000 -> " + hex(opaque.getPixel32(1, 1)) + " transparent " + opaque.transparent);
    var cls:Dynamic = BitmapData;
    out("one argument -> " + attempt(function() return Type.createInstance(cls, [10])));
    var sizes:Array<Array<Int>> = [[0, 10], [10, 0], [8192, 1], [1, 8192], [4096, 4096], [-1, 1], [8191, 1], [1, 8191]];
    for (s in sizes)
      out("size " + s[0] + "x" + s[1] + " -> " + attempt(function() return new BitmapData(s[0], s[1]).width));
    var gone = new BitmapData(3, 3);
    gone.dispose();
    out("after dispose width -> " + attempt(function() return gone.width));
    out("after dispose getPixel -> " + attempt(function() return gone.getPixel(0, 0)));
    out("second dispose -> " + attempt(function() {
      gone.dispose();
      return "nothing";
    }));
    var copy = plain.clone();
    out("clone -> " + copy.width + "x" + copy.height + " " + hex(copy.getPixel32(9, 9)));
  }

  static function pixels() {
    var bd = new BitmapData(4, 4, true, 0x80000000);
    bd.setPixel(0, 0, 0x00FF00);
    bd.setPixel32(1, 0, 0xFF00FF00);
    out("setPixel on alpha 0x80 -> " + hex(bd.getPixel32(0, 0)) + " setPixel32 -> " + hex(bd.getPixel32(1, 0)));
    out("getPixel -> " + hex(bd.getPixel(1, 0)));
    out("translucent 0x88FEBABE -> " + hex(new BitmapData(1, 1, true, 0x88FEBABE).getPixel32(0, 0)));
    var src = new BitmapData(3, 1, true, 0);
    src.setPixel32(0, 0, 0xFF100000);
    src.setPixel32(1, 0, 0xFF900000);
    src.setPixel32(2, 0, 0xFFF00000);
    for (copy in [false, true]) {
      var into = new BitmapData(3, 1, true, 0xFF0000FF);
      var n = into.threshold(src, src.rect, new Point(0, 0), ">", 0x00800000, 0xFF00FF00, 0x00FF0000, copy);
      out("threshold > copySource " + copy + " -> " + n + " passed, " + hex(into.getPixel32(0, 0)) + " "
        + hex(into.getPixel32(2, 0)));
    }
    var outside = [[-1, 0], [4, 0], [0, -1], [0, 4]];
    for (p in outside) {
      bd.setPixel32(p[0], p[1], 0xFFFFFFFF);
      out("pixel " + p[0] + "," + p[1] + " -> " + hex(bd.getPixel32(p[0], p[1])));
    }
  }

  static function transfers() {
    var bd = new BitmapData(3, 2, false, 0x102030);
    bd.setPixel(0, 0, 0xAABBCC);
    var rects = [
      new Rectangle(0, 0, 2, 2), new Rectangle(-1, 0, 2, 2), new Rectangle(0.9, 0.9, 1.2, 1.2), new Rectangle(0, 0, 0, 2),
      new Rectangle(2, 0, -1, 2), new Rectangle(5, 5, 2, 2), new Rectangle(0, 0, 1e9, 1e9)
    ];
    for (r in rects) {
      var b = bd.getPixels(r);
      var v = bd.getVector(r);
      out("getPixels " + r + " -> " + (b == null ? "null" : b.length + " at " + b.position) + " vector "
        + (v == null ? "null" : Std.string(v.length)));
    }
    out("getPixels contents -> " + bytes(bd.getPixels(new Rectangle(-1, 0, 2, 1))));
    var little = new ByteArray();
    little.endian = flash.utils.Endian.LITTLE_ENDIAN;
    little.writeUnsignedInt(0xFF445566);
    little.position = 0;
    var into = new BitmapData(1, 1, true, 0);
    into.setPixels(new Rectangle(0, 0, 1, 1), little);
    out("setPixels little endian -> " + hex(into.getPixel32(0, 0)) + " position " + little.position);
    var cp:Dynamic = new BitmapData(2, 2, true, 0xFF102030);
    var at = new ByteArray();
    at.writeByte(7);
    cp.copyPixelsToByteArray(new Rectangle(-1, 1, 2, 5), at);
    out("copyPixelsToByteArray clipped -> " + bytes(at) + " position " + at.position);

    // Three pixels for a 2 x 2 area: three are written, then one EOFError.
    var target = new BitmapData(2, 2, false, 0);
    var short = new ByteArray();
    short.writeUnsignedInt(0xFF111111);
    short.writeUnsignedInt(0xFF222222);
    short.writeUnsignedInt(0xFF333333);
    short.writeByte(7);
    short.position = 0;
    out("setPixels short -> " + attempt(function() {
      target.setPixels(target.rect, short);
      return "nothing";
    }) + " position " + short.position + " pixels " + hex(target.getPixel(0, 0)) + " " + hex(target.getPixel(1, 0))
      + " " + hex(target.getPixel(0, 1)) + " " + hex(target.getPixel(1, 1)));

    // The position counts: the four bytes before it are skipped.
    var skipped = new ByteArray();
    skipped.writeUnsignedInt(0xFFABCDEF);
    skipped.writeUnsignedInt(0xFF123456);
    skipped.position = 4;
    var one = new BitmapData(1, 1, false, 0);
    one.setPixels(one.rect, skipped);
    out("setPixels from position 4 -> " + hex(one.getPixel(0, 0)) + " position " + skipped.position);

    // Straddling the edge: only the clipped part is written and read.
    var edge = new BitmapData(2, 2, false, 0);
    var two = new ByteArray();
    two.writeUnsignedInt(0xFF0000AA);
    two.writeUnsignedInt(0xFF0000BB);
    two.position = 0;
    edge.setPixels(new Rectangle(1, -1, 5, 3), two);
    out("setPixels straddling -> " + hex(edge.getPixel(1, 0)) + " " + hex(edge.getPixel(1, 1)) + " " + hex(edge.getPixel(0, 0))
      + " position " + two.position);

    var vector = new flash.Vector<UInt>();
    vector.push(0xFF0000CC);
    var vtarget = new BitmapData(2, 1, false, 0x111111);
    vtarget.setVector(vtarget.rect, vector);
    out("setVector short -> " + hex(vtarget.getPixel(0, 0)) + " " + hex(vtarget.getPixel(1, 0)));
    out("setPixels null -> " + attempt(function() {
      vtarget.setPixels(vtarget.rect, null);
      return "nothing";
    }));
  }

  static function arguments() {
    var a = new BitmapData(2, 2, false, 0);
    var b = new BitmapData(2, 2, false, 0xFF0000);
    var d:Dynamic = a;
    var c = new BitmapData(2, 2, false, 0x123456);
    var dc:Dynamic = c;
    var zero = new Point(0, 0);
    var cases:Array<{name:String, f:Void->Dynamic}> = [
      {name: "threshold =", f: function() return a.threshold(b, b.rect, zero, "=", 0)},
      {name: "threshold undefined operation", f: function() return d.threshold(b, b.rect, zero, undefinedValue(), 0)},
      {name: "threshold null source", f: function() return a.threshold(null, b.rect, zero, "==", 0)},
      {name: "threshold 4 arguments", f: function() return d.threshold(b, b.rect, zero, "==")},
      {name: "merge wrong source class", f: function() return d.merge("text", b.rect, zero, 1, 1, 1, 1)},
      {name: "merge null point", f: function() return d.merge(b, b.rect, null, 1, 1, 1, 1)},
      {name: "merge 6 arguments", f: function() return dc.merge(b, b.rect, zero, 256, 256, 256)},
      {name: "paletteMap null rect", f: function() return d.paletteMap(b, null, zero)},
      {name: "paletteMap wrong table", f: function() return d.paletteMap(b, b.rect, zero, "text")},
      {name: "copyPixels null point", f: function() return d.copyPixels(b, b.rect, null)},
      {name: "copyPixelsToByteArray null data", f: function() return d.copyPixelsToByteArray(b.rect, null)},
      {name: "fillRect wrong class", f: function() return d.fillRect(zero, 0)},
      {name: "perlinNoise 5 arguments", f: function() return d.perlinNoise(1, 1, 1, 1, false)},
      {name: "perlinNoise 1e9 octaves", f: function() return d.perlinNoise(4, 4, 1000000000, 1, false, true)},
      {name: "pixelDissolve -1 pixels", f: function() return a.pixelDissolve(b, b.rect, zero, 1, -1)},
      {name: "draw null", f: function() return d.draw(null)},
      {name: "hitTest null second", f: function() return a.hitTest(zero, 0, null)},
      {name: "disposed source", f: function() {
        var gone = new BitmapData(1, 1);
        gone.dispose();
        return d.copyPixels(gone, b.rect, zero);
      }},
    ];
    for (c in cases) out(c.name + " -> " + attempt(c.f));
    out("merge with 6 arguments left -> " + hex(c.getPixel(0, 0)));
  }

  // The undefined value: a missing property.
  static function undefinedValue():Dynamic {
    return Reflect.field({}, "missing");
  }

  static function queries() {
    var a = new BitmapData(2, 2);
    var sizes = [new BitmapData(3, 2), new BitmapData(2, 3)];
    for (s in sizes) out("compare 2x2 with " + s.width + "x" + s.height + " -> " + a.compare(s));
    var same:Dynamic = a.compare(new BitmapData(2, 2));
    out("compare identical -> " + (Std.isOfType(same, BitmapData) ? "BitmapData" : Std.string(same)));
    var red = new BitmapData(2, 1, false, 0xFF0000);
    var h = red.histogram();
    out("histogram 2x1 red -> channels " + h.length + " red[255] " + h[0][255] + " green[0] " + h[1][0] + " blue[0] "
      + h[2][0] + " alpha[255] " + h[3][255]);
  }

  static function library() {
    var png = new PlayBitmapPixels(0, 0);
    out("@:bitmap class -> " + png.width + "x" + png.height + " rect " + png.rect + " pixel " + hex(png.getPixel32(0, 0)));
    // A JPEG's 24-bit pixels are copied in when the bitmap first changes.
    var box = new PlayBitmapBox(0, 0);
    out("@:bitmap JPEG class -> " + box.width + "x" + box.height + " pixel " + hex(box.getPixel32(3, 3)));
    box.setPixel32(0, 0, 0xFF0000FF);
    out("JPEG after setPixel32 -> " + hex(box.getPixel32(0, 0)) + " " + hex(box.getPixel32(7, 7)));
  }

  static function bitmaps() {
    var empty:Dynamic = new Bitmap();
    out("new Bitmap -> " + empty.bitmapData + " " + empty.pixelSnapping + " " + empty.smoothing + " " + empty.width);
    var bd = new BitmapData(12, 7);
    var shown:Dynamic = new Bitmap(bd, flash.display.PixelSnapping.NEVER, true);
    out("Bitmap(bd, never, true) -> " + shown.pixelSnapping + " " + shown.smoothing + " " + shown.width + "x" + shown.height
      + " same " + (shown.bitmapData == bd));
    out("pixelSnapping Auto -> " + attempt(function() {
      shown.pixelSnapping = "Auto";
      return shown.pixelSnapping;
    }) + " then " + shown.pixelSnapping);
    shown.bitmapData = null;
    out("bitmapData null -> " + shown.width + "x" + shown.height);
    shown.bitmapData = bd;
    out("bitmapData again -> " + shown.width + "x" + shown.height);
  }
}
