// Frame scripts of a root clip of three frames (the test adds two empty
// frames to the Haxe movie): each frame's script runs after
// frameConstructed and before exitFrame; gotoAndStop from a frame script
// drops what the clip had queued for the frame, runs the new frame's
// script at once, and the clip then stays there.
import flash.events.Event;

class PlayTimeline {
  static function main() {
    var root = flash.Lib.current;
    var t = flash.Lib.trace;
    root.addEventListener(Event.FRAME_CONSTRUCTED, function(e:Event) t("constructed " + root.currentFrame));
    root.addEventListener(Event.EXIT_FRAME, function(e:Event) t("exit " + root.currentFrame));
    untyped root.addFrameScript(0, function() t("script 1 of " + root.totalFrames), 1, function() {
      t("script 2 at " + root.currentFrame);
      root.gotoAndStop(3);
      t("after goto at " + root.currentFrame);
    }, 2, function() t("script 3 at " + root.currentFrame));
  }
}
