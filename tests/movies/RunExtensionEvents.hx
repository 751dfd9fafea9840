// The ambrel.vyx event classes from script: the index, cursor and message
// variables and their conversions, the flags a MouseCursorEvent starts
// with, what each clone is, GamePadAnalogEvent's arguments, accessors and
// text, and the constants.
import flash.events.Event;

@:native("ambrel.vyx.MouseEventEx")
extern final class MouseEventEx extends flash.events.MouseEvent {
  var mouseIdx:UInt;
  var buttonIdx:UInt;
  var nestingIdx:UInt;
  static final LEFT_BUTTON:UInt;
  static final RIGHT_BUTTON:UInt;
  static final MIDDLE_BUTTON:UInt;
}

@:native("ambrel.vyx.KeyboardEventEx")
extern final class KeyboardEventEx extends flash.events.KeyboardEvent {
  var controllerIdx:UInt;
}

@:native("ambrel.vyx.FocusEventEx")
extern final class FocusEventEx extends flash.events.FocusEvent {
  var controllerIdx:UInt;
}

@:native("ambrel.vyx.TextEventEx")
extern final class TextEventEx extends flash.events.TextEvent {
  var controllerIdx:UInt;
  var buttonIdx:UInt;
  static final LINK_MOUSE_OVER:String;
  static final LINK_MOUSE_OUT:String;
}

@:native("ambrel.vyx.MouseCursorEvent")
extern final class MouseCursorEvent extends Event {
  var cursor:String;
  var mouseIdx:UInt;
  static final CURSOR_CHANGE:String;
}

@:native("ambrel.vyx.IMEEventEx")
extern final class IMEEventEx extends Event {
  var message:String;
  static final SET_IMENAME:String;
  static final SET_CONVERSION_STATUS:String;
}

@:native("ambrel.vyx.GamePadAnalogEvent")
extern final class GamePadAnalogEvent extends Event {
  @:flash.property var code(get, set):UInt;
  @:flash.property var controllerIdx(get, set):UInt;
  @:flash.property var xvalue(get, set):Float;
  @:flash.property var yvalue(get, set):Float;
  function new(type:String, ?bubbles:Bool, ?cancelable:Bool, ?code:Dynamic, ?controllerIdx:Dynamic,
    ?xvalue:Dynamic, ?yvalue:Dynamic):Void;
  private function get_code():UInt;
  private function set_code(v:UInt):UInt;
  private function get_controllerIdx():UInt;
  private function set_controllerIdx(v:UInt):UInt;
  private function get_xvalue():Float;
  private function set_xvalue(v:Float):Float;
  private function get_yvalue():Float;
  private function set_yvalue(v:Float):Float;
  static final CHANGE:String;
}

class RunExtensionEvents {
  static var out = RunOut.line;

  static function className(v:Dynamic):String {
    return Type.getClassName(Type.getClass(v));
  }

  static function indexEvents():Void {
    var mouse = new MouseEventEx("t", true, true);
    out("MouseEventEx start -> " + [mouse.mouseIdx, mouse.buttonIdx, mouse.nestingIdx].join(" "));
    var d:Dynamic = mouse;
    d.mouseIdx = -1;
    d.buttonIdx = 2.7;
    d.nestingIdx = "7";
    mouse.localX = 4.5;
    out("MouseEventEx set -1, 2.7, \"7\" -> " + [mouse.mouseIdx, mouse.buttonIdx, mouse.nestingIdx].join(" "));
    var mouseCopy:MouseEventEx = cast mouse.clone();
    out("MouseEventEx clone -> " + className(mouseCopy) + " " + [mouseCopy.mouseIdx, mouseCopy.buttonIdx,
      mouseCopy.nestingIdx].join(" ") + " localX " + mouseCopy.localX + " cancelable " + mouseCopy.cancelable);
    out("MouseEventEx text -> " + new MouseEventEx("t", false, false).toString());

    var key = new KeyboardEventEx("keyDown", true, false);
    key.controllerIdx = 3;
    key.keyCode = 65;
    var keyCopy:KeyboardEventEx = cast key.clone();
    out("KeyboardEventEx clone -> " + className(keyCopy) + " controllerIdx " + keyCopy.controllerIdx + " keyCode "
      + keyCopy.keyCode);

    var focus = new FocusEventEx("focusIn", true, false, null, true, 33);
    out("FocusEventEx(..., true, 33) -> keyCode " + focus.keyCode + " controllerIdx " + focus.controllerIdx);
    focus.controllerIdx = 2;
    var focusCopy:FocusEventEx = cast focus.clone();
    out("FocusEventEx clone -> " + className(focusCopy) + " controllerIdx " + focusCopy.controllerIdx + " shiftKey "
      + focusCopy.shiftKey);

    var text = new TextEventEx("link", true, false);
    text.text = "event:go";
    text.controllerIdx = 1;
    text.buttonIdx = 2;
    var textCopy:TextEventEx = cast text.clone();
    out("TextEventEx clone -> " + className(textCopy) + " " + textCopy.text + " " + textCopy.controllerIdx + " "
      + textCopy.buttonIdx);
  }

  static function plainCopies():Void {
    var cursor = new MouseCursorEvent("mouseCursorChange");
    out("MouseCursorEvent(type) -> bubbles " + cursor.bubbles + " cancelable " + cursor.cancelable + " cursor \""
      + cursor.cursor + "\" mouseIdx " + cursor.mouseIdx);
    var passed = new MouseCursorEvent("mouseCursorChange", true, false);
    out("MouseCursorEvent(type, true, false) -> bubbles " + passed.bubbles + " cancelable " + passed.cancelable);
    cursor.cursor = "hand";
    cursor.mouseIdx = 2;
    var cursorCopy = cursor.clone();
    out("MouseCursorEvent clone -> " + className(cursorCopy) + " " + cursorCopy.toString() + " has cursor "
      + Reflect.hasField(cursorCopy, "cursor"));

    var ime = new IMEEventEx("SetIMEName");
    out("IMEEventEx(type) -> " + ime.toString() + " message \"" + ime.message + "\"");
    ime.message = "kana";
    var imeCopy = ime.clone();
    out("IMEEventEx clone -> " + className(imeCopy) + " has message " + Reflect.hasField(imeCopy, "message"));
  }

  static function gamePad():Void {
    out("GamePadAnalogEvent(type) -> " + new GamePadAnalogEvent("gamePadAnalogChange").toString());
    var cases:Array<{name:String, make:() -> GamePadAnalogEvent}> = [
      {name: "(t, false, false, 5)", make: () -> new GamePadAnalogEvent("t", false, false, 5)},
      {name: "(t, false, false, -1, \"2\", 0.5)", make: () -> new GamePadAnalogEvent("t", false, false, -1, "2", 0.5)},
      {name: "(t, true, true, 1, 2, -0.25, \"x\")", make: () -> new GamePadAnalogEvent("t", true, true, 1, 2, -0.25,
        "x")},
    ];
    for (c in cases) {
      var e = c.make();
      out("GamePadAnalogEvent" + c.name + " -> " + [e.code, e.controllerIdx, e.xvalue, e.yvalue].join(" "));
    }
    var e = new GamePadAnalogEvent("gamePadAnalogChange", false, false, 7, 1, 0.5, -0.5);
    var d:Dynamic = e;
    d.code = -2;
    d.yvalue = "0.25";
    var copy:GamePadAnalogEvent = cast e.clone();
    out("GamePadAnalogEvent clone -> " + className(copy) + " " + copy.toString());
  }

  static function constants():Void {
    out("MouseEventEx buttons -> " + [MouseEventEx.LEFT_BUTTON, MouseEventEx.RIGHT_BUTTON,
      MouseEventEx.MIDDLE_BUTTON].join(" "));
    out("TextEventEx -> " + TextEventEx.LINK_MOUSE_OVER + " " + TextEventEx.LINK_MOUSE_OUT);
    out("MouseCursorEvent -> " + MouseCursorEvent.CURSOR_CHANGE);
    out("GamePadAnalogEvent -> " + GamePadAnalogEvent.CHANGE);
    out("IMEEventEx -> " + IMEEventEx.SET_IMENAME + " " + IMEEventEx.SET_CONVERSION_STATUS);
    out("resolveClass ambrel.vyx.GamePadAnalogEvent -> "
      + Type.getClassName(Type.resolveClass("ambrel.vyx.GamePadAnalogEvent")));
  }

  static function main():Void {
    indexEvents();
    plainCopies();
    gamePad();
    constants();
  }
}
