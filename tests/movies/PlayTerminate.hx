// A frame script that catches every error and loops on is ended once its
// run passes twice the limit (the test gives --ScriptTimeout 1): its catch
// block runs for the first timeout only, one error line goes to standard
// error, and the frame's exitFrame listener and the next frame's script
// run as usual.
import flash.events.Event;

class PlayTerminate {
  static var caught = 0;

  static function spin(n:Int):Int {
    while (n >= 0) n = (n + 1) & 0xFFFFFF;
    return n;
  }

  static function main() {
    var t = flash.Lib.trace;
    var root = flash.Lib.current;
    root.addEventListener(Event.EXIT_FRAME, function(e:Event) t("exit " + root.currentFrame + " after " + caught));
    untyped root.addFrameScript(0, function() {
      while (caught < 100) {
        try {
          spin(0);
        } catch (e:Dynamic) {
          caught++;
          t("caught " + e.errorID);
        }
      }
      t("frame 1 ended normally");
    }, 1, function() t("frame 2 script after " + caught));
  }
}
