// The order of one frame: enterFrame, frameConstructed, the frame
// script, exitFrame, and render after stage.invalidate(). A sprite added during an enterFrame dispatch is
// first walked by the next frame's frame-constructed phase, so its first
// enterFrame comes in the frame after that. A throwing frame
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
        root.stage.invalidate();
      }
      if (frame == 2) throw new flash.errors.Error("listener error");
    });
    root.addEventListener(Event.FRAME_CONSTRUCTED, function(e:Event) t("frameConstructed " + frame));
    root.addEventListener(Event.RENDER, function(e:Event) t("render " + frame));
    root.addEventListener(Event.EXIT_FRAME, function(e:Event) t("exitFrame " + frame + " late " + lateSeen));
    untyped root.addFrameScript(0, function() {
      t("frame script " + frame);
      throw new flash.errors.Error("frame script error");
    });
    t("main");
  }
}
