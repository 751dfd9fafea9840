// TouchEvent from script: the constructor's arguments (any local value
// given counts as computed, none leaves them to be found from the target,
// which a script-made event does not have), the setters' conversions,
// the five modifier keys each on its own, the related object kept only
// when interactive, clone, toString and the constants.
import flash.display.Shape;
import flash.display.Sprite;
import flash.events.Event;

// Every argument optional, so that a call passes only the ones it names.
@:native("flash.events.TouchEvent")
extern class Touch extends Event {
  var altKey:Bool;
  var ctrlKey:Bool;
  var shiftKey:Bool;
  var commandKey:Bool;
  var controlKey:Bool;
  var isPrimaryTouchPoint:Bool;
  var isRelatedObjectInaccessible:Bool;
  var touchPointID:Dynamic;
  var pressure:Dynamic;
  var localX:Dynamic;
  var localY:Dynamic;
  var sizeX:Dynamic;
  var sizeY:Dynamic;
  var stageX(default, never):Float;
  var stageY(default, never):Float;
  var relatedObject:Dynamic;
  function new(type:String, ?bubbles:Bool, ?cancelable:Bool, ?touchPointID:Dynamic, ?isPrimaryTouchPoint:Bool,
    ?localX:Dynamic, ?localY:Dynamic, ?sizeX:Dynamic, ?sizeY:Dynamic, ?pressure:Dynamic, ?relatedObject:Dynamic,
    ?ctrlKey:Bool, ?altKey:Bool, ?shiftKey:Bool, ?commandKey:Bool, ?controlKey:Bool):Void;
  static final TOUCH_BEGIN:String;
  static final TOUCH_END:String;
  static final TOUCH_MOVE:String;
  static final TOUCH_OUT:String;
  static final TOUCH_OVER:String;
  static final TOUCH_ROLL_OUT:String;
  static final TOUCH_ROLL_OVER:String;
  static final TOUCH_TAP:String;
}

class RunTouchEvents {
  static var out = RunOut.line;
  static var sprite = new Sprite();

  static function related(e:Touch):String {
    return e.relatedObject == null ? "null" : (e.relatedObject == sprite ? "sprite" : "other");
  }

  static function fields(e:Touch):String {
    var values:Array<Dynamic> = [
      e.bubbles, e.cancelable, e.touchPointID, e.isPrimaryTouchPoint, e.localX, e.localY, e.sizeX, e.sizeY, e.stageX,
      e.stageY, e.pressure, related(e)
    ];
    return values.join(" ") + " keys " + [e.ctrlKey, e.altKey, e.shiftKey, e.commandKey, e.controlKey].join(" ");
  }

  static function constructed():Void {
    var cases:Array<{name:String, make:Void->Touch}> = [
      {name: "type only", make: function() return new Touch("touchTap")},
      {
        name: "every argument",
        make: function() return new Touch("touchTap", true, true, 9, true, 10, 20.5, 3, 4, 0.75, sprite, true, false,
          true, false, true)
      },
      {name: "touchPointID -1", make: function() return new Touch("touchTap", false, false, -1)},
      {name: "touchPointID 4294967297", make: function() return new Touch("touchTap", false, false, 4294967297.0)},
      {name: "localX only", make: function() return new Touch("touchTap", false, false, 0, false, 7)},
      {name: "localX \"2.5\"", make: function() return new Touch("touchTap", false, false, 0, false, "2.5")},
      {
        name: "a Shape as relatedObject",
        make: function() return new Touch("touchTap", false, false, 0, false, 0, 0, 0, 0, 0, new Shape())
      },
      {
        name: "altKey alone",
        make: function() return new Touch("touchTap", false, false, 0, false, 0, 0, 0, 0, 0, null, false, true)
      },
    ];
    for (c in cases) out(c.name + " -> " + fields(c.make()));
  }

  static function set():Void {
    var cases:Array<{name:String, apply:Touch->Void}> = [
      {name: "localX = 10", apply: function(e) e.localX = 10},
      {name: "sizeY = \"1.25\"", apply: function(e) e.sizeY = "1.25"},
      {name: "touchPointID = 4294967295", apply: function(e) e.touchPointID = 4294967295.0},
      {name: "touchPointID = 2.9", apply: function(e) e.touchPointID = 2.9},
      {name: "pressure = NaN", apply: function(e) e.pressure = Math.NaN},
      {name: "ctrlKey = true", apply: function(e) e.ctrlKey = true},
      {name: "controlKey = true", apply: function(e) e.controlKey = true},
      {name: "isPrimaryTouchPoint = true", apply: function(e) e.isPrimaryTouchPoint = true},
      {name: "relatedObject = sprite", apply: function(e) e.relatedObject = sprite},
      {name: "isRelatedObjectInaccessible = true", apply: function(e) e.isRelatedObjectInaccessible = true},
    ];
    for (c in cases) {
      var e = new Touch("touchMove");
      c.apply(e);
      out(c.name + " -> " + fields(e) + " inaccessible " + e.isRelatedObjectInaccessible);
    }
    var e = new Touch("touchMove");
    var thrower = {valueOf: function():Float throw "thrown"};
    try {
      e.localY = thrower;
      out("localY = a throwing value -> set");
    } catch (x:Dynamic) {
      out("localY = a throwing value -> " + Std.string(x) + ", localY " + e.localY);
    }
    try {
      new Touch("touchMove", false, false, thrower);
      out("touchPointID a throwing value -> constructed");
    } catch (x:Dynamic) {
      out("touchPointID a throwing value -> " + Std.string(x));
    }
  }

  static function printedAndCopied():Void {
    var e = new Touch("touchBegin", true, false, 3, true, 1.5, 2, 0.5, 0.25, 0.5, sprite, false, true);
    out("toString -> " + e.toString());
    var copy:Touch = cast e.clone();
    out("clone -> " + Std.isOfType(copy, Touch) + " " + (copy != e) + " " + copy.type + " " + fields(copy));
    var bare = new Touch("touchEnd");
    out("clone of type only -> " + fields(cast bare.clone()));
  }

  static function constants():Void {
    out("constants -> " + [Touch.TOUCH_BEGIN, Touch.TOUCH_END, Touch.TOUCH_MOVE, Touch.TOUCH_OUT, Touch.TOUCH_OVER,
      Touch.TOUCH_ROLL_OUT, Touch.TOUCH_ROLL_OVER, Touch.TOUCH_TAP].join(" "));
  }

  static function main():Void {
    constructed();
    set();
    printedAndCopied();
    constants();
  }
}
