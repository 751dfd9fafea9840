// URLLoader over the files beside the movie: open, progress (the file's
// size as both counts) and complete within one advance; a loader that
// hears only complete keeps bytesLoaded 0; a missing file gives ioError
// with its name and leaves data, a null request ioError without a name;
// "variables" gives URLVariables of the file's pairs (data stays when
// they name a method) and "binary" a ByteArray at position 0; a text read stays
// when dataFormat turns "binary" meanwhile; two loads of one loader both
// deliver; a listener that throws does not stop the load. Each step
// starts when the one before has finished.
import flash.events.Event;
import flash.events.IOErrorEvent;
import flash.events.ProgressEvent;
import flash.net.URLLoader;
import flash.net.URLLoaderDataFormat;
import flash.net.URLRequest;
import flash.net.URLVariables;
import flash.utils.ByteArray;

class PlayURLLoader {
  static var t = flash.Lib.trace;
  static var steps:Array<Void->Void> = [];
  static var frame = 0;

  static function next():Void {
    if (steps.length > 0) steps.shift()();
  }

  static function typeOf(v:Dynamic):String {
    return untyped __typeof__(v);
  }

  // All three events, each with the frame it came in.
  static function allEvents():Void {
    var l = new URLLoader();
    var seen = [];
    var openFrame = -1;
    l.addEventListener("open", function(e:Event) {
      openFrame = frame;
      seen.push("open" + (e.target == l ? "" : " (other target)"));
    });
    l.addEventListener("progress", function(e:ProgressEvent) {
      seen.push("progress " + e.bytesLoaded + "/" + e.bytesTotal + " fields " + l.bytesLoaded + "/" + l.bytesTotal);
    });
    l.addEventListener("complete", function(_) {
      seen.push("complete");
      t("all events -> " + seen.join(", ") + "; one advance " + (frame == openFrame) + "; data " + typeOf(l.data) + " '"
        + StringTools.replace(l.data, "\n", "\\n") + "'");
      next();
    });
    l.load(new URLRequest("data.txt"));
    t("all events -> nothing before the advance " + (seen.length == 0) + ", data " + typeOf(l.data));
  }

  static function completeOnly():Void {
    var l = new URLLoader();
    l.addEventListener("complete", function(_) {
      t("complete only -> bytesLoaded " + l.bytesLoaded + ", bytesTotal " + l.bytesTotal + ", data length "
        + l.data.length);
      next();
    });
    l.load(new URLRequest("data.txt"));
  }

  static function missing():Void {
    var l = new URLLoader();
    l.data = "kept";
    var other = [];
    l.addEventListener("open", function(_) other.push("open"));
    l.addEventListener("complete", function(_) other.push("complete"));
    l.addEventListener("ioError", function(e:IOErrorEvent) {
      t("missing -> ioError '" + e.text + "', target is loader " + (e.target == l) + ", data " + l.data
        + ", other events " + other.length);
      next();
    });
    l.load(new URLRequest("missing.txt"));
  }

  // A null request loads nothing and fails like a missing file.
  static function nullRequest():Void {
    var l = new URLLoader();
    l.addEventListener("ioError", function(e:IOErrorEvent) {
      t("null request -> ioError '" + e.text + "'");
      next();
    });
    l.load(null);
  }

  static function variables():Void {
    var l = new URLLoader();
    l.dataFormat = URLLoaderDataFormat.VARIABLES;
    l.addEventListener("complete", function(_) {
      var v:URLVariables = l.data;
      var d:Dynamic = v;
      t("variables -> URLVariables " + Std.isOfType(l.data, URLVariables) + ", a '" + d.a + "', b '" + d.b + "', c '"
        + d.c + "'");
      next();
    });
    l.load(new URLRequest("vars.txt"));
  }

  // Pairs that URLVariables refuses (a method's name): data stays, the
  // load still completes.
  static function refusedVariables():Void {
    var l = new URLLoader();
    l.dataFormat = URLLoaderDataFormat.VARIABLES;
    l.data = "kept";
    l.addEventListener("complete", function(_) {
      t("refused variables -> complete, data " + l.data);
      next();
    });
    l.load(new URLRequest("badvars.txt"));
  }

  static function binary():Void {
    var l = new URLLoader();
    l.dataFormat = URLLoaderDataFormat.BINARY;
    l.addEventListener("progress", function(e:ProgressEvent) t("binary progress -> " + e.bytesLoaded + "/" + e.bytesTotal));
    l.addEventListener("complete", function(_) {
      var b:ByteArray = l.data;
      var bytes = [for (i in 0...b.length) b[i]];
      t("binary -> ByteArray " + Std.isOfType(l.data, ByteArray) + ", length " + b.length + ", position " + b.position
        + ", bytes " + bytes.join(" "));
      next();
    });
    l.load(new URLRequest("data.bin"));
  }

  // Loaded as text, completed with dataFormat binary: data stays.
  static function formatChanged():Void {
    var l = new URLLoader();
    l.addEventListener("complete", function(_) {
      t("text read, binary at completion -> data " + typeOf(l.data));
      next();
    });
    l.load(new URLRequest("data.txt"));
    l.dataFormat = URLLoaderDataFormat.BINARY;
  }

  static function twoLoads():Void {
    var l = new URLLoader();
    var heard = [];
    l.addEventListener("complete", function(_) {
      heard.push(l.data.length);
      if (heard.length == 2) {
        t("two loads -> both complete, lengths " + heard.join(" "));
        next();
      }
    });
    l.addEventListener("ioError", function(e:IOErrorEvent) heard.push(e.text));
    l.load(new URLRequest("vars.txt"));
    l.load(new URLRequest("data.txt"));
  }

  static function throwing():Void {
    var l = new URLLoader();
    l.addEventListener("open", function(_) throw "open listener error");
    l.addEventListener("complete", function(_) {
      t("throwing open listener -> complete still heard");
      next();
    });
    l.load(new URLRequest("data.txt"));
    l.close();
  }

  static function main() {
    flash.Lib.current.addEventListener("enterFrame", function(_) frame++);
    steps = [completeOnly, missing, nullRequest, variables, refusedVariables, binary, formatChanged, twoLoads, throwing];
    allEvents();
  }
}
