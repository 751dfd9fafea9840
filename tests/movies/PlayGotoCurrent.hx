// A frameConstructed listener that jumps to the frame the clip is on:
// the jump only sets the play state, so the listener runs once a frame
// instead of requeueing itself without end.
import flash.events.Event;

class PlayGotoCurrent {
  static var t = flash.Lib.trace;

  static function main() {
    var root = flash.Lib.current;
    var calls = 0;
    root.addEventListener(Event.FRAME_CONSTRUCTED, function(_) {
      calls++;
      if (calls > 10) return;
      t("frameConstructed " + calls + " frame " + root.currentFrame);
      root.gotoAndStop(root.currentFrame);
    });
    root.addEventListener(Event.EXIT_FRAME, function(_) t("exitFrame after " + calls));
  }
}
