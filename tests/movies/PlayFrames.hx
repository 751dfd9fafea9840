// The order of one frame: enterFrame, frameConstructed, the frame
// script, exitFrame. A sprite that starts listening during an enterFrame
// dispatch gets its first enterFrame in the next frame. A throwing frame
// script and a throwing listener are logged; the later frames still run.
import flash.display.Sprite;
import flash.events.Event;

class PlayFrames {
  static var frame = 0;
  static var lateSeen = 0;

  static function main() {
    var t = flash.Lib.trace;
    var root = flash.Lib.current;
    root.addEventListener(Event.ENTER_FRAME, function(e:Event) {
      frame++;
      t("enterFrame " + frame);
      if (frame == 1) {
        var late = new Sprite();
        late.addEventListener(Event.ENTER_FRAME, function(e:Event) lateSeen++);
        root.addChild(late);
      }
      if (frame == 2) throw "listener error";
    });
    root.addEventListener(Event.FRAME_CONSTRUCTED, function(e:Event) t("frameConstructed " + frame));
    root.addEventListener(Event.EXIT_FRAME, function(e:Event) t("exitFrame " + frame + " late " + lateSeen));
    untyped root.addFrameScript(0, function() {
      t("frame script " + frame);
      throw "frame script error";
    });
    t("main");
  }
}
