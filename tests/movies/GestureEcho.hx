// Traces the gestures that reach two sprites, one line per event: a child
// scaled 0.5 at (5, 5) in a parent scaled 2 (the child covers stage
// pixels 10 to 90 at scale 1), a lone sprite at stage (200, 0), unscaled,
// and a flat one at (300, 0) scaled 2 across, whose listener flattens it
// (scaleY 0) before it reads the event and restores it after. The first
// frame switches
// the multitouch input mode to "mixed" and traces what the host made of
// it. The app test feeds the gestures in process.
import flash.display.Sprite;
import flash.events.Event;
import flash.events.GestureEvent;
import flash.events.PressAndTapGestureEvent;
import flash.events.TransformGestureEvent;
import flash.ui.Multitouch;

class GestureEcho {
  static var t = flash.Lib.trace;

  static function square(parent:Sprite, x:Float, y:Float, size:Float, name:String):Sprite {
    var s = new Sprite();
    s.graphics.beginFill(0x3366cc);
    s.graphics.drawRect(0, 0, size, size);
    s.x = x;
    s.y = y;
    s.name = name;
    parent.addChild(s);
    return s;
  }

  static function describe(e:GestureEvent):String {
    var line = e.type + " on " + cast(e.currentTarget, Sprite).name + " phase " + e.phase + " local " + e.localX + ","
      + e.localY + " stage " + e.stageX + "," + e.stageY;
    if (Std.isOfType(e, TransformGestureEvent)) {
      var tr:TransformGestureEvent = cast e;
      line += " offset " + tr.offsetX + "," + tr.offsetY + " scale " + tr.scaleX + "," + tr.scaleY + " rotation "
        + tr.rotation;
    }
    if (Std.isOfType(e, PressAndTapGestureEvent)) {
      var tap:PressAndTapGestureEvent = cast e;
      line += " tapLocal " + tap.tapLocalX + "," + tap.tapLocalY + " tapStage " + tap.tapStageX + "," + tap.tapStageY;
    }
    return line + " bubbles " + e.bubbles + " cancelable " + e.cancelable;
  }

  static function main() {
    var root = flash.Lib.current;
    var parent = new Sprite();
    parent.name = "parent";
    parent.scaleX = parent.scaleY = 2;
    root.addChild(parent);
    var child = square(parent, 5, 5, 80, "child");
    child.scaleX = child.scaleY = 0.5;
    var lone = square(root, 200, 0, 40, "lone");
    var flat = square(root, 300, 0, 40, "flat");
    flat.scaleX = 2;
    var types = [
      TransformGestureEvent.GESTURE_PAN, TransformGestureEvent.GESTURE_ZOOM, TransformGestureEvent.GESTURE_ROTATE,
      TransformGestureEvent.GESTURE_SWIPE, PressAndTapGestureEvent.GESTURE_PRESS_AND_TAP,
      GestureEvent.GESTURE_TWO_FINGER_TAP
    ];
    for (type in types) {
      child.addEventListener(type, function(e:GestureEvent) t(describe(e)));
      lone.addEventListener(type, function(e:GestureEvent) t(describe(e)));
      flat.addEventListener(type, function(e:GestureEvent) {
        flat.scaleY = 0;
        t(describe(e));
        flat.scaleY = 1;
      });
      parent.addEventListener(type, function(e:Event) t(e.type + " bubbles to parent, eventPhase " + e.eventPhase));
    }
    var frame = 0;
    root.addEventListener(Event.ENTER_FRAME, function(e:Event) {
      if (++frame != 1) return;
      Multitouch.inputMode = cast "mixed";
      t("inputMode -> " + Multitouch.inputMode + ", supportsGestureEvents " + Multitouch.supportsGestureEvents);
    });
  }
}
