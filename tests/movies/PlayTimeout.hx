// A frame script that loops forever gets ScriptTimeoutError once its run
// passes the limit (the test gives --ScriptTimeout 1) and catches it; the
// next frame's script starts a run of its own with a fresh clock, loops
// again and is stopped the same way.
import flash.errors.ScriptTimeoutError;

class PlayTimeout {
  static function spin(n:Int):Int {
    while (n >= 0) n = (n + 1) & 0xFFFFFF;
    return n;
  }

  static function main() {
    var t = flash.Lib.trace;
    var root = flash.Lib.current;
    untyped root.addFrameScript(0, function() {
      try {
        spin(0);
        t("frame 1 loop ended");
      } catch (e:ScriptTimeoutError) {
        t("frame 1 caught " + e.errorID + " " + e.message);
      }
    }, 1, function() {
      try {
        spin(0);
        t("frame 2 loop ended");
      } catch (e:ScriptTimeoutError) {
        t("frame 2 caught " + e.errorID);
      }
    });
  }
}
