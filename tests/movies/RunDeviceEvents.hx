// The device events from script: the status and orientation arguments
// (null kept, everything else converted to a string), clone, toString
// and the constants of the two event classes and StageOrientation.
import flash.events.Event;

@:native("flash.events.AppLifecycleEvent")
extern class LifecycleEvent extends Event {
  @:flash.property var status(get, never):Dynamic;
  function new(type:String, bubbles:Bool = false, cancelable:Bool = false, ?status:Dynamic):Void;
  private function get_status():Dynamic;
  static final ONPAUSE:String;
  static final ONRESUME:String;
}

@:native("flash.events.StageOrientationEvent")
extern class OrientationEvent extends Event {
  @:flash.property var beforeOrientation(get, never):String;
  @:flash.property var afterOrientation(get, never):String;
  function new(type:String, bubbles:Bool = false, cancelable:Bool = false, ?beforeOrientation:Dynamic,
    ?afterOrientation:Dynamic):Void;
  private function get_beforeOrientation():String;
  private function get_afterOrientation():String;
  static final ORIENTATION_CHANGE:String;
  static final ORIENTATION_CHANGING:String;
}

@:native("flash.events.StageOrientation")
extern class Orientation {
  static final DEFAULT:String;
  static final ROTATED_LEFT:String;
  static final ROTATED_RIGHT:String;
  static final UNKNOWN:String;
  static final UPSIDE_DOWN:String;
}

class RunDeviceEvents {
  static var out = RunOut.line;

  // null, or the value's type and text, so that null and "null" differ.
  static function show(v:Dynamic):String {
    if (v == null) return "null";
    return (Std.isOfType(v, String) ? "String " : "other ") + Std.string(v);
  }

  static function status():Void {
    var cases:Array<{name:String, value:Dynamic}> = [
      {name: "5", value: 5},
      {name: "null", value: null},
      {name: "true", value: true},
      {name: "\"onPause\"", value: "onPause"},
      {name: "{}", value: {}},
    ];
    out("status of type only -> " + show(new LifecycleEvent("x").status));
    for (c in cases) out("status " + c.name + " -> " + show(new LifecycleEvent("x", false, false, c.value).status));
  }

  static function orientations():Void {
    var cases:Array<{name:String, before:Dynamic, after:Dynamic}> = [
      {name: "(\"default\", null)", before: "default", after: null},
      {name: "(null, \"rotatedLeft\")", before: null, after: "rotatedLeft"},
      {name: "(3, false)", before: 3, after: false},
    ];
    for (c in cases) {
      var e = new OrientationEvent("orientationChange", true, false, c.before, c.after);
      out("orientations " + c.name + " -> " + show(e.beforeOrientation) + ", " + show(e.afterOrientation));
    }
    var bare = new OrientationEvent("orientationChanging");
    out("orientations of type only -> " + show(bare.beforeOrientation) + ", " + show(bare.afterOrientation));
  }

  static function printedAndCopied():Void {
    var life = new LifecycleEvent("onResume", true, false, "onResume");
    out("lifecycle toString -> " + life.toString());
    var lifeCopy = life.clone();
    out("lifecycle clone -> " + Std.isOfType(lifeCopy, LifecycleEvent) + " " + (lifeCopy != life) + " "
      + lifeCopy.toString());
    var turn = new OrientationEvent("orientationChanging", true, true, "upsideDown", "rotatedRight");
    out("orientation toString -> " + turn.toString());
    var turnCopy:Dynamic = turn.clone();
    out("orientation clone -> " + Std.isOfType(turnCopy, OrientationEvent) + " " + turnCopy.type + " "
      + turnCopy.beforeOrientation + " " + turnCopy.afterOrientation + " " + turnCopy.cancelable);
  }

  static function errors():Void {
    var thrower = {toString: function():String throw "thrown"};
    try {
      new LifecycleEvent("x", false, false, thrower);
      out("throwing status -> constructed");
    } catch (e:Dynamic) {
      out("throwing status -> " + Std.string(e));
    }
    try {
      new OrientationEvent("x", false, false, "default", thrower);
      out("throwing afterOrientation -> constructed");
    } catch (e:Dynamic) {
      out("throwing afterOrientation -> " + Std.string(e));
    }
  }

  static function constants():Void {
    out("AppLifecycleEvent -> " + LifecycleEvent.ONPAUSE + " " + LifecycleEvent.ONRESUME);
    out("StageOrientationEvent -> " + OrientationEvent.ORIENTATION_CHANGE + " " + OrientationEvent.ORIENTATION_CHANGING);
    out("StageOrientation -> " + [Orientation.DEFAULT, Orientation.ROTATED_LEFT, Orientation.ROTATED_RIGHT,
      Orientation.UNKNOWN, Orientation.UPSIDE_DOWN].join(" "));
  }

  static function main():Void {
    status();
    orientations();
    printedAndCopied();
    errors();
    constants();
  }
}
