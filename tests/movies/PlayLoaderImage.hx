// Loader over image files: a PNG and a JPEG beside the movie give open,
// progress, init and complete, and a Bitmap content (the LoaderInfo's
// content, the Loader's child, with that LoaderInfo) whose bitmapData
// holds the file's pixels, the LoaderInfo giving the image's size, the
// content type and the file's byte count; a URL with a query string and
// a fragment loads the file its path names; loadBytes of the PNG's bytes
// gives the same Bitmap; a PNG whose data does not decode and a text file
// end in ioError with content null; unload takes the Bitmap away. Each
// step starts when the one before has finished.
import flash.display.Bitmap;
import flash.display.Loader;
import flash.events.Event;
import flash.events.IOErrorEvent;
import flash.events.ProgressEvent;
import flash.net.URLLoader;
import flash.net.URLLoaderDataFormat;
import flash.net.URLRequest;
import flash.utils.ByteArray;

class PlayLoaderImage {
  static var t = flash.Lib.trace;
  static var steps:Array<Void->Void> = [];

  static function next():Void {
    if (steps.length > 0) steps.shift()();
  }

  static function argb(p:Int):String {
    return ((p >>> 24) & 0xFF) + "," + ((p >>> 16) & 0xFF) + "," + ((p >>> 8) & 0xFF) + "," + (p & 0xFF);
  }

  // Loads url (or bytes), then traces what the content shows at the
  // points given as [x, y, ...]; then(loader) after complete or ioError.
  static function load(label:String, url:String, bytes:ByteArray, points:Array<Int>, then:Loader->Void):Void {
    var l = new Loader();
    var info = l.contentLoaderInfo;
    var heard = [];
    info.addEventListener("open", function(_) heard.push("open"));
    info.addEventListener("progress", function(e:ProgressEvent) heard.push("progress " + e.bytesLoaded + "/"
      + e.bytesTotal));
    info.addEventListener("init", function(_) {
      heard.push("init");
      var c = l.content;
      t(label + " init -> content " + Type.getClassName(Type.getClass(c)) + ", is info.content " + (c == info.content)
        + ", parent is loader " + (c != null && c.parent == l) + ", its loaderInfo is info "
        + (c != null && c.loaderInfo == info));
    });
    info.addEventListener("complete", function(_) {
      heard.push("complete");
      t(label + " -> " + heard.join(", "));
      t(label + " complete -> size " + info.width + "x" + info.height + ", contentType " + info.contentType
        + ", bytes " + info.bytesLoaded + "/" + info.bytesTotal + ", numChildren " + l.numChildren);
      var b = cast(l.content, Bitmap);
      var data = b.bitmapData;
      var shown = [];
      var i = 0;
      while (i < points.length) {
        shown.push("(" + points[i] + "," + points[i + 1] + ") " + argb(data.getPixel32(points[i], points[i + 1])));
        i += 2;
      }
      t(label + " complete -> bitmapData " + data.width + "x" + data.height + ", transparent " + data.transparent
        + ", Bitmap " + b.width + "x" + b.height + ", pixels " + shown.join(" "));
      then(l);
    });
    // Loader threads may report "open" before a load fails, or not: only
    // what follows it is traced.
    info.addEventListener("ioError", function(e:IOErrorEvent) {
      t(label + " ioError -> '" + e.text + "', heard init or complete " + (heard.indexOf("init") >= 0
        || heard.indexOf("complete") >= 0) + ", content " + l.content + ", info.content " + info.content
        + ", numChildren " + l.numChildren);
      then(l);
    });
    if (bytes != null) l.loadBytes(bytes);
    else l.load(new URLRequest(url));
  }

  static function main():Void {
    var fileBytes:ByteArray = null;
    steps = [
      function() load("png", "rgba.png", null, [8, 0, 18, 12], function(_) next()),
      function() load("jpeg", "baseline.jpg", null, [0, 0, 36, 28, 20, 10], function(_) next()),
      function() load("query", "rgba.png?size=big&x=1#top", null, [8, 0], function(_) next()),
      function() {
        var u = new URLLoader();
        u.dataFormat = URLLoaderDataFormat.BINARY;
        u.addEventListener("complete", function(_) {
          fileBytes = u.data;
          next();
        });
        u.load(new URLRequest("rgba.png"));
      },
      function() load("bytes", null, fileBytes, [18, 12], function(_) next()),
      function() load("broken", "broken.png", null, [], function(_) next()),
      function() load("text", "data.txt", null, [], function(_) next()),
      function() load("unloaded", "rgba.png", null, [], function(l) {
        l.contentLoaderInfo.addEventListener("unload", function(_) t("unloaded unload"));
        l.unload();
        t("unloaded -> content " + l.content + ", numChildren " + l.numChildren + ", info.content "
          + l.contentLoaderInfo.content);
        next();
      }),
      function() t("done"),
    ];
    next();
  }
}
