// Jumps from a frameConstructed listener and a chain of jumps between
// frame scripts (the root gets three frames). A listener's jump runs no
// phase of its own: the listener is not queued again inside it, and the
// jumped-to frame's script runs once, after the listeners. Frame scripts
// that jump to each other stop after a bounded number of jumps in one
// frame, with a logged error, and the next frames still run. (A moving
// jump drops the clip's queued exitFrame, so none is traced.)
import flash.events.Event;

class PlayGotoListener {
  static var t = flash.Lib.trace;
  static var calls = 0;
  static var chain = 0;

  static function main() {
    var root = flash.Lib.current;
    root.addEventListener(Event.FRAME_CONSTRUCTED, function(_) {
      calls++;
      if (calls <= 2) t("frameConstructed " + calls + " on " + root.currentFrame);
      if (calls == 1) {
        t("before gotoAndStop(2)");
        root.gotoAndStop(2);
        t("after gotoAndStop(2) on " + root.currentFrame);
      } else if (calls == 2) {
        root.gotoAndStop(3);
      }
    });
    root.addEventListener(Event.EXIT_FRAME, function(_) t("exitFrame " + calls + " listener calls, chain " + chain));
    untyped root.addFrameScript(1, function() {
      if (calls == 1) {
        t("frame script 2");
        return;
      }
      chain++;
      root.gotoAndStop(3);
    }, 2, function() {
      chain++;
      root.gotoAndStop(2);
    });
  }
}
