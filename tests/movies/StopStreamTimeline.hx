// The root timeline stops itself on frame 4; the test gives it a stream
// sound of one block a frame, which stops with the timeline.
import flash.events.Event;

class StopStreamTimeline {
  static var frame = 0;

  static function main() {
    flash.Lib.current.addEventListener(Event.ENTER_FRAME, function(_) {
      ++frame;
      if (frame == 4) {
        flash.Lib.current.stop();
        flash.Lib.trace("stopped on frame " + frame + " at " + flash.Lib.current.currentFrame);
      }
    });
  }
}
