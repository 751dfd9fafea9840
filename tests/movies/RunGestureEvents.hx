// The gesture event classes from script: a fresh event's defaults, the
// phase rule (exact names only, null and unknown texts give null), the
// arguments each constructor reads, the local and tap points fixed on
// first use (no target: 0), the offsets a copy works out afresh, clone,
// toString and the constants of the three classes and GesturePhase.
import flash.events.Event;

@:native("flash.events.GestureEvent")
extern class Gesture extends Event {
  @:flash.property var phase(get, set):Dynamic;
  @:flash.property var localX(get, set):Dynamic;
  @:flash.property var localY(get, set):Dynamic;
  @:flash.property var stageX(get, never):Float;
  @:flash.property var stageY(get, never):Float;
  @:flash.property var altKey(get, set):Dynamic;
  @:flash.property var ctrlKey(get, set):Dynamic;
  @:flash.property var shiftKey(get, set):Dynamic;
  @:flash.property var commandKey(get, set):Dynamic;
  @:flash.property var controlKey(get, set):Dynamic;
  function new(type:String, ?bubbles:Dynamic, ?cancelable:Dynamic, ?phase:Dynamic, ?localX:Dynamic, ?localY:Dynamic,
    ?a:Dynamic, ?b:Dynamic, ?c:Dynamic, ?d:Dynamic, ?e:Dynamic, ?f:Dynamic, ?g:Dynamic, ?h:Dynamic, ?i:Dynamic,
    ?j:Dynamic):Void;
  private function get_phase():Dynamic;
  private function set_phase(v:Dynamic):Dynamic;
  private function get_localX():Dynamic;
  private function set_localX(v:Dynamic):Dynamic;
  private function get_localY():Dynamic;
  private function set_localY(v:Dynamic):Dynamic;
  private function get_stageX():Float;
  private function get_stageY():Float;
  private function get_altKey():Dynamic;
  private function set_altKey(v:Dynamic):Dynamic;
  private function get_ctrlKey():Dynamic;
  private function set_ctrlKey(v:Dynamic):Dynamic;
  private function get_shiftKey():Dynamic;
  private function set_shiftKey(v:Dynamic):Dynamic;
  private function get_commandKey():Dynamic;
  private function set_commandKey(v:Dynamic):Dynamic;
  private function get_controlKey():Dynamic;
  private function set_controlKey(v:Dynamic):Dynamic;
  static final GESTURE_TWO_FINGER_TAP:String;
}

@:native("flash.events.TransformGestureEvent")
extern class TransformGesture extends Gesture {
  @:flash.property var offsetX(get, set):Dynamic;
  @:flash.property var offsetY(get, set):Dynamic;
  @:flash.property var scaleX(get, set):Dynamic;
  @:flash.property var scaleY(get, set):Dynamic;
  @:flash.property var rotation(get, set):Dynamic;
  private function get_offsetX():Dynamic;
  private function set_offsetX(v:Dynamic):Dynamic;
  private function get_offsetY():Dynamic;
  private function set_offsetY(v:Dynamic):Dynamic;
  private function get_scaleX():Dynamic;
  private function set_scaleX(v:Dynamic):Dynamic;
  private function get_scaleY():Dynamic;
  private function set_scaleY(v:Dynamic):Dynamic;
  private function get_rotation():Dynamic;
  private function set_rotation(v:Dynamic):Dynamic;
  static final GESTURE_PAN:String;
  static final GESTURE_ROTATE:String;
  static final GESTURE_SWIPE:String;
  static final GESTURE_ZOOM:String;
}

@:native("flash.events.PressAndTapGestureEvent")
extern class PressAndTap extends Gesture {
  @:flash.property var tapLocalX(get, set):Dynamic;
  @:flash.property var tapLocalY(get, set):Dynamic;
  @:flash.property var tapStageX(get, never):Float;
  @:flash.property var tapStageY(get, never):Float;
  private function get_tapLocalX():Dynamic;
  private function set_tapLocalX(v:Dynamic):Dynamic;
  private function get_tapLocalY():Dynamic;
  private function set_tapLocalY(v:Dynamic):Dynamic;
  private function get_tapStageX():Float;
  private function get_tapStageY():Float;
  static final GESTURE_PRESS_AND_TAP:String;
}

@:native("flash.events.GesturePhase")
extern class Phase {
  static final ALL:String;
  static final BEGIN:String;
  static final END:String;
  static final UPDATE:String;
}

class RunGestureEvents {
  static var out = RunOut.line;

  // null, or the value's type and text, so that null and "null" differ.
  static function show(v:Dynamic):String {
    if (v == null) return "null";
    return (Std.isOfType(v, String) ? "String " : "other ") + Std.string(v);
  }

  static function keys(e:Gesture):String {
    return [e.ctrlKey, e.altKey, e.shiftKey, e.commandKey, e.controlKey].join(" ");
  }

  static function defaults():Void {
    var e = new Gesture("gestureTwoFingerTap");
    out("fresh phase -> " + show(e.phase));
    out("fresh points -> " + [e.localX, e.localY, e.stageX, e.stageY].join(" "));
    out("fresh keys -> " + keys(e));
    out("fresh flags -> " + e.bubbles + " " + e.cancelable);
    var t = new TransformGesture("gesturePan");
    out("fresh transform -> " + show(t.phase) + " " + [t.scaleX, t.scaleY, t.rotation, t.offsetX, t.offsetY].join(" "));
    var p = new PressAndTap("gesturePressAndTap");
    out("fresh press and tap -> " + show(p.phase) + " " + [p.tapStageX, p.tapStageY, p.tapLocalX, p.tapLocalY].join(" "));
  }

  static function phases():Void {
    var cases:Array<{name:String, value:Dynamic}> = [
      {name: "\"begin\"", value: "begin"},
      {name: "\"BEGIN\"", value: "BEGIN"},
      {name: "\"update\"", value: "update"},
      {name: "\"\"", value: ""},
      {name: "null", value: null},
      {name: "\"end\"", value: "end"},
      {name: "\"all \"", value: "all "},
      {name: "an object whose text is \"all\"", value: {toString: function() return "all"}},
    ];
    var e = new Gesture("x");
    for (c in cases) {
      e.phase = c.value;
      out("phase set to " + c.name + " -> " + show(e.phase));
    }
    var thrower = {toString: function():String throw "thrown"};
    e.phase = "update";
    try {
      e.phase = thrower;
      out("phase set to a throwing object -> no exception");
    } catch (x:Dynamic) {
      out("phase set to a throwing object -> " + Std.string(x) + ", phase " + show(e.phase));
    }
    out("constructor phase null -> " + show(new Gesture("x", false, false, null).phase));
    out("constructor phase \"end\" -> " + show(new Gesture("x", false, false, "end").phase));
    out("constructor phase \"End\" -> " + show(new Gesture("x", false, false, "End").phase));
  }

  static function constructors():Void {
    var e = new Gesture("x", true, true, "begin", 3, "4.5", 1, false, "yes", 0, true);
    out("gesture arguments -> " + show(e.phase) + " " + e.localX + " " + e.localY + " " + keys(e) + " " + e.bubbles + " "
      + e.cancelable);
    var onlyX = new Gesture("x", false, false, "all", 7);
    out("gesture localX only -> " + onlyX.localX + " " + onlyX.localY);
    var t = new TransformGesture("gestureZoom", false, false, "update", 1, 2, 3, "0.5", 45, 20, 10, true, true, false,
      true, false);
    out("transform arguments -> " + show(t.phase) + " " + [t.localX, t.localY, t.scaleX, t.scaleY, t.rotation, t.offsetX,
      t.offsetY].join(" ") + " " + keys(t));
    var p = new PressAndTap("gesturePressAndTap", false, false, "all", 1, 2, 3, 4, false, true, false, true, false);
    out("press and tap arguments -> " + [p.localX, p.localY, p.tapLocalX, p.tapLocalY, p.tapStageX, p.tapStageY].join(" ")
      + " " + keys(p));
    var tapX = new PressAndTap("gesturePressAndTap", false, false, "all", 0, 0, 6);
    out("press and tap tapLocalX only -> " + tapX.tapLocalX + " " + tapX.tapLocalY);
  }

  static function setters():Void {
    var e = new Gesture("x");
    e.localX = 5;
    out("localX set to 5 -> " + e.localX + " " + e.localY);
    e.localY = "2.25";
    out("localY set to \"2.25\" -> " + e.localX + " " + e.localY);
    e.altKey = 1;
    e.controlKey = "x";
    e.shiftKey = "";
    out("keys set to 1, \"x\", \"\" -> " + keys(e));
    var t = new TransformGesture("gestureRotate");
    t.scaleX = "2.5";
    t.scaleY = -1;
    t.rotation = 720;
    out("scales and rotation -> " + [t.scaleX, t.scaleY, t.rotation].join(" "));
    t.offsetX = 7;
    out("offsetX set to 7 -> " + t.offsetX + " " + t.offsetY);
    var copy:TransformGesture = cast t.clone();
    out("clone after offsetX 7 -> " + copy.offsetX + " " + copy.offsetY + " " + [copy.scaleX, copy.scaleY, copy.rotation].join(" "));
    var p = new PressAndTap("gesturePressAndTap");
    p.tapLocalY = 8;
    out("tapLocalY set to 8 -> " + p.tapLocalX + " " + p.tapLocalY + " " + p.tapStageX + " " + p.tapStageY);
  }

  static function printedAndCopied():Void {
    var e = new Gesture("gestureTwoFingerTap");
    out("gesture toString -> " + e.toString());
    e.phase = null;
    out("gesture toString without phase -> " + e.toString());
    var t = new TransformGesture("gesturePan", true, false, "begin", 1, 2, 3, 4, 5, 6, 7, true);
    out("transform toString -> " + t.toString());
    var p = new PressAndTap("gesturePressAndTap", true, true, "end", 1, 2, 3, 4);
    out("press and tap toString -> " + p.toString());
    var g = new Gesture("x", true, false, "update", 4, 8, true);
    var gc:Gesture = cast g.clone();
    out("gesture clone -> " + Std.isOfType(gc, Gesture) + " " + Std.isOfType(gc, TransformGesture) + " " + gc.toString());
    var tc:Dynamic = t.clone();
    out("transform clone -> " + Std.isOfType(tc, TransformGesture) + " " + (tc != t) + " " + tc.toString());
    var pc:Dynamic = p.clone();
    out("press and tap clone -> " + Std.isOfType(pc, PressAndTap) + " " + pc.toString());
  }

  static function constants():Void {
    out("GestureEvent -> " + Gesture.GESTURE_TWO_FINGER_TAP);
    out("TransformGestureEvent -> " + [TransformGesture.GESTURE_PAN, TransformGesture.GESTURE_ROTATE,
      TransformGesture.GESTURE_SWIPE, TransformGesture.GESTURE_ZOOM].join(" "));
    out("PressAndTapGestureEvent -> " + PressAndTap.GESTURE_PRESS_AND_TAP);
    out("GesturePhase -> " + [Phase.ALL, Phase.BEGIN, Phase.END, Phase.UPDATE].join(" "));
  }

  static function main():Void {
    defaults();
    phases();
    constructors();
    setters();
    printedAndCopied();
    constants();
  }
}
