// Loader: a new Loader's content LoaderInfo; the child movie beside this
// one loaded (its events in order, its content, its header's size and
// rate); missing and refused names end in ioError with the whole name;
// unload keeps the stage listeners of the child's code, unloadAndStop
// drops them; close() before the load ran hears nothing; loadBytes of a
// movie's bytes reads that movie's header, and bytes of no movie end in
// ioError. Each step starts when the one before has finished.
import flash.display.Loader;
import flash.display.Sprite;
import flash.events.Event;
import flash.events.IOErrorEvent;
import flash.events.ProgressEvent;
import flash.net.URLRequest;

class PlayLoader {
  static var t = flash.Lib.trace;
  static var steps:Array<Void->Void> = [];

  static function next():Void {
    if (steps.length > 0) steps.shift()();
  }

  static function ping(label:String):Void {
    t(label + " ping ->");
    flash.Lib.current.stage.dispatchEvent(new Event("ping"));
  }

  static function fresh():Void {
    var l = new Loader();
    var info = l.contentLoaderInfo;
    t("new -> info.loader is it " + (info.loader == l) + ", content " + l.content + ", info.content " + info.content);
    t("new -> url '" + info.url + "', contentType " + info.contentType + ", actionScriptVersion "
      + info.actionScriptVersion + ", bytesTotal " + info.bytesTotal + ", width " + info.width);
    var a = info.applicationDomain;
    var b = info.applicationDomain;
    t("new -> two applicationDomain reads differ " + (a != null && b != null && a != b) + ", numChildren "
      + l.numChildren);
    next();
  }

  // Loads the child; then(loader) after its complete.
  static function loadChild(label:String, then:Loader->Void):Void {
    var l = new Loader();
    var info = l.contentLoaderInfo;
    var progressSeen = false;
    info.addEventListener("open", function(_) t(label + " open -> content " + l.content));
    info.addEventListener("progress", function(e:ProgressEvent) {
      if (progressSeen) return;
      progressSeen = true;
      t(label + " progress -> bytesTotal > 0 " + (e.bytesTotal > 0) + ", info.bytesTotal the same "
        + (info.bytesTotal == e.bytesTotal));
    });
    info.addEventListener("init", function(_) {
      var c = l.content;
      t(label + " init -> content " + (c != null) + ", is info.content " + (c == info.content) + ", parent is loader "
        + (c != null && c.parent == l) + ", its loaderInfo is info " + (c != null && c.loaderInfo == info));
      t(label + " init -> contentType " + info.contentType + ", size " + info.width + "x" + info.height
        + ", frameRate " + info.frameRate + ", url " + StringTools.endsWith(info.url, "LoaderChild.swf"));
    });
    info.addEventListener("complete", function(_) {
      t(label + " complete -> bytes all loaded " + (info.bytesLoaded == info.bytesTotal) + ", numChildren "
        + l.numChildren);
      then(l);
    });
    info.addEventListener("unload", function(_) t(label + " unload -> content " + info.content));
    info.addEventListener("ioError", function(e:IOErrorEvent) t(label + " ioError -> " + e.text));
    l.load(new URLRequest("LoaderChild.swf"));
  }

  // A 200x100 movie at 12 fps with one empty frame.
  static var tinyMovie = [70, 87, 83, 10, 30, 0, 0, 0, 104, 0, 31, 64, 0, 3, 232, 0, 0, 12, 1, 0, 68, 17, 8, 0, 0, 0,
    64, 0, 0, 0];

  static function loadBytes(label:String, bytes:Array<Int>):Void {
    var l = new Loader();
    var info = l.contentLoaderInfo;
    info.addEventListener("init", function(_) t(label + " init -> content "
      + Type.getClassName(Type.getClass(l.content)) + ", size " + info.width + "x" + info.height + ", frameRate "
      + info.frameRate + ", contentType " + info.contentType));
    info.addEventListener("complete", function(_) {
      t(label + " complete");
      next();
    });
    info.addEventListener("ioError", function(e:IOErrorEvent) {
      t(label + " ioError -> '" + e.text + "'");
      next();
    });
    var b = new flash.utils.ByteArray();
    for (x in bytes) b.writeByte(x);
    l.loadBytes(b);
  }

  static function loadFailing(label:String, url:String):Void {
    var l = new Loader();
    l.contentLoaderInfo.addEventListener("open", function(_) t(label + " open"));
    l.contentLoaderInfo.addEventListener("complete", function(_) t(label + " complete"));
    l.contentLoaderInfo.addEventListener("ioError", function(e:IOErrorEvent) {
      var text = e.text;
      t(label + " ioError -> " + (text.length > 80 ? text.length + " characters, ends with the name "
        + StringTools.endsWith(text, url) : text));
      next();
    });
    l.load(new URLRequest(url));
  }

  static function main():Void {
    steps = [
      fresh,
      function() loadChild("first", function(l) {
        ping("loaded");
        l.unload();
        t("after unload -> content " + l.content + ", numChildren " + l.numChildren);
        ping("after unload");
        next();
      }),
      function() loadChild("second", function(l) {
        ping("both loaded");
        l.unloadAndStop();
        t("after unloadAndStop -> content " + l.content + ", numChildren " + l.numChildren);
        ping("after unloadAndStop");
        next();
      }),
      function() {
        var l = new Loader();
        l.contentLoaderInfo.addEventListener("open", function(_) t("closed open"));
        l.contentLoaderInfo.addEventListener("complete", function(_) t("closed complete"));
        l.load(new URLRequest("LoaderChild.swf"));
        l.close();
        t("close -> content " + l.content);
        next();
      },
      function() loadBytes("bytes", tinyMovie),
      function() loadBytes("not a movie", [1, 2, 3]),
      function() loadFailing("missing", "missing.swf"),
      function() loadFailing("outside", "../x.swf"),
      function() loadFailing("long", StringTools.lpad("", "n", 2000) + ".swf"),
      function() {
        var s = new Sprite();
        flash.Lib.current.addChild(s);
        var info = s.root.loaderInfo;
        t("root.loaderInfo -> frameRate " + info.frameRate + ", contentType " + info.contentType);
      },
    ];
    next();
  }
}
