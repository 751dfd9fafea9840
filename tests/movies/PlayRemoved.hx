// A child that the timeline places in frame 1 and removes in frame 2 (the
// test adds the tags): its "removed" and "removedFromStage" listeners run
// in frame 2, after enterFrame and before frameConstructed.
import flash.events.Event;

class PlayRemoved {
  static function main() {
    var root = flash.Lib.current;
    var t = flash.Lib.trace;
    var kid = root.getChildAt(0);
    t("kid on stage " + (kid.stage != null) + ", children " + root.numChildren);
    for (type in [Event.REMOVED, Event.REMOVED_FROM_STAGE])
      kid.addEventListener(type, function(e:Event) t(type + " at " + root.currentFrame));
    root.addEventListener(Event.ENTER_FRAME, function(e:Event) t("enterFrame " + root.currentFrame));
    root.addEventListener(Event.FRAME_CONSTRUCTED, function(e:Event) t("constructed " + root.currentFrame));
    root.addEventListener(Event.EXIT_FRAME, function(e:Event) {
      t("exit " + root.currentFrame);
      if (root.currentFrame == 2) root.stop();
    });
  }
}
