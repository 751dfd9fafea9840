// The ambrel.vyx classes SystemEx, Extensions, IMEEx and
// IMECandidateListStyle on a 480 x 320 stage: the switches that the
// extensions flag gates, cursor names by mouse (indices outside 0 to 5
// refused), a display object's edge anti-aliasing mode, the debugging
// members, the visible rectangle, the top-most object over a 100 px
// square, the stage's MouseCursorEvent while the extensions are on (its
// listener keeps every change from the host), and the candidate-list
// style the movie keeps (only the fields set, colours cut to 24 bits).
import flash.display.DisplayObject;
import flash.display.Sprite;
import flash.geom.Rectangle;

@:native("ambrel.vyx.SystemEx")
extern class SystemEx {
  static var actionVerbose:Bool;
  static function setBackgroundAlpha(alpha:Float):Void;
  static function getStackTrace():String;
  static function getCodeFileName():String;
  static function getCodeFileNames():Array<String>;
  static function describeType(value:Dynamic):String;
  static function printObjectsReport(?collect:Bool, ?flags:UInt, ?filter:String):Void;
  static final REPORT_SHORT_FILENAMES:UInt;
  static final REPORT_NO_CIRCULAR_REFERENCES:UInt;
  static final REPORT_SUPPRESS_OVERALL_STATS:UInt;
  static final REPORT_ONLY_ANON_OBJ_ADDRESSES:UInt;
}

@:native("ambrel.vyx.Extensions")
extern class Extensions {
  static var enabled:Bool;
  static var isAmbrel(default, never):Bool;
  static var noInvisibleAdvance:Bool;
  static var numControllers(default, never):UInt;
  static var visibleRect(default, never):Rectangle;
  static function getTopMostEntity(x:Float, y:Float, ?flag:Bool):DisplayObject;
  static function getMouseTopMostEntity(?flag:Bool, ?mouseIdx:Int):DisplayObject;
  static function setMouseCursorType(name:String, ?mouseIdx:Int):Void;
  static function getMouseCursorType(?mouseIdx:Int):String;
  static function getEdgeAAMode(object:DisplayObject):UInt;
  static function setEdgeAAMode(object:DisplayObject, mode:Int):Void;
  static final EDGEAA_INHERIT:UInt;
  static final EDGEAA_ON:UInt;
  static final EDGEAA_OFF:UInt;
  static final EDGEAA_DISABLE:UInt;
}

@:native("ambrel.vyx.IMECandidateListStyle")
extern class IMECandidateListStyle {
  function new():Void;
  var textColor:Int;
  var selectedTextColor:Int;
  var fontSize:Int;
  var backgroundColor:Int;
  var selectedBackgroundColor:Int;
  var indexBackgroundColor:Int;
  var selectedIndexBackgroundColor:Int;
  var readingWindowTextColor:Int;
  var readingWindowBackgroundColor:Int;
  var readingWindowFontSize:Int;
}

@:native("ambrel.vyx.IMEEx")
extern class IMEEx {
  static function getIMECandidateListStyle():IMECandidateListStyle;
  static function setIMECandidateListStyle(style:IMECandidateListStyle):Void;
  static function SendLangBarMessage(sprite:Sprite, command:String, message:String):Void;
  static function GetCompositionString():String;
  static function GetOSVersion():String;
}

class PlayExtensions {
  static var t = flash.Lib.trace;

  static function styleText(s:IMECandidateListStyle):String {
    if (s == null) return "null";
    return [s.textColor, s.selectedTextColor, s.fontSize, s.backgroundColor, s.selectedBackgroundColor,
      s.indexBackgroundColor, s.selectedIndexBackgroundColor, s.readingWindowTextColor,
      s.readingWindowBackgroundColor, s.readingWindowFontSize].join(" ");
  }

  static function switches():Void {
    t("isAmbrel (off) -> " + Extensions.isAmbrel + " enabled " + Extensions.enabled);
    Extensions.noInvisibleAdvance = true;
    t("noInvisibleAdvance = true (off) -> " + Extensions.noInvisibleAdvance);
    t("numControllers (off) -> " + Extensions.numControllers);
    Extensions.enabled = true;
    t("enabled = true -> " + Extensions.enabled + " isAmbrel " + Extensions.isAmbrel);
    t("noInvisibleAdvance (on, before) -> " + Extensions.noInvisibleAdvance);
    Extensions.noInvisibleAdvance = true;
    t("noInvisibleAdvance = true (on) -> " + Extensions.noInvisibleAdvance);
    t("numControllers (on) -> " + Extensions.numControllers);
    Extensions.enabled = false;
    t("enabled = false -> noInvisibleAdvance " + Extensions.noInvisibleAdvance + " numControllers "
      + Extensions.numControllers);
    Extensions.enabled = true;
    Extensions.noInvisibleAdvance = false;
    t("noInvisibleAdvance = false (on) -> " + Extensions.noInvisibleAdvance);
    Extensions.enabled = false;
  }

  static function cursors():Void {
    for (name in ["hand", "ibeam", "button", "arrow", "wait", "HAND"]) {
      Extensions.setMouseCursorType(name);
      t("setMouseCursorType(\"" + name + "\") -> " + Extensions.getMouseCursorType());
    }
    Extensions.setMouseCursorType("ibeam", 5);
    t("mouse 5 ibeam -> " + Extensions.getMouseCursorType(5) + ", mouse 0 " + Extensions.getMouseCursorType(0));
    for (index in [-1, 6, -2147483648]) {
      Extensions.setMouseCursorType("hand", index);
      t("mouse " + index + " hand -> " + Extensions.getMouseCursorType(index) + ", mouse 0 "
        + Extensions.getMouseCursorType(0));
    }
  }

  static function edgeModes(sprite:Sprite):Void {
    t("EDGEAA -> " + [Extensions.EDGEAA_INHERIT, Extensions.EDGEAA_ON, Extensions.EDGEAA_OFF,
      Extensions.EDGEAA_DISABLE].join(" "));
    t("getEdgeAAMode (new) -> " + Extensions.getEdgeAAMode(sprite));
    for (mode in [2, 1, 3, 0, 7, -1]) {
      Extensions.setEdgeAAMode(sprite, 2);
      Extensions.setEdgeAAMode(sprite, mode);
      t("setEdgeAAMode(" + mode + ") -> " + Extensions.getEdgeAAMode(sprite));
    }
    Extensions.setEdgeAAMode(null, 2);
    t("getEdgeAAMode(null) -> " + Extensions.getEdgeAAMode(null));
  }

  static function debugging():Void {
    t("REPORT -> " + [SystemEx.REPORT_SHORT_FILENAMES, SystemEx.REPORT_NO_CIRCULAR_REFERENCES,
      SystemEx.REPORT_SUPPRESS_OVERALL_STATS, SystemEx.REPORT_ONLY_ANON_OBJ_ADDRESSES].join(" "));
    t("actionVerbose (start) -> " + SystemEx.actionVerbose);
    SystemEx.actionVerbose = true;
    t("actionVerbose = true -> " + SystemEx.actionVerbose);
    SystemEx.actionVerbose = false;
    t("actionVerbose = false -> " + SystemEx.actionVerbose);
    SystemEx.setBackgroundAlpha(0.5);
    t("getStackTrace -> " + SystemEx.getStackTrace());
    t("describeType -> \"" + SystemEx.describeType(new Sprite()) + "\"");
    var names = SystemEx.getCodeFileNames();
    // The names hold the path the player was given.
    t("getCodeFileNames -> " + names.length + ", this movie's " + (names[0].indexOf("PlayExtensions.swf") >= 0));
    t("getCodeFileName is one of them -> " + (names.indexOf(SystemEx.getCodeFileName()) >= 0));
    SystemEx.printObjectsReport();
    SystemEx.printObjectsReport(true, SystemEx.REPORT_SHORT_FILENAMES, "Sprite");
    t("printObjectsReport -> done");
  }

  static function name(o:DisplayObject, sprite:Sprite):String {
    return o == null ? "null" : o == sprite ? "the square" : Type.getClassName(Type.getClass(o));
  }

  static function queries(sprite:Sprite):Void {
    var r = Extensions.visibleRect;
    t("visibleRect -> " + r.x + " " + r.y + " " + r.width + " " + r.height);
    // Without the flag only objects that hear the mouse count.
    t("getTopMostEntity(50, 50) -> " + name(Extensions.getTopMostEntity(50, 50), sprite));
    t("getTopMostEntity(50, 50, true) -> " + name(Extensions.getTopMostEntity(50, 50, true), sprite));
    t("getTopMostEntity(300, 200, true) -> " + name(Extensions.getTopMostEntity(300, 200, true), sprite));
    function onClick(_) {}
    sprite.addEventListener(flash.events.MouseEvent.CLICK, onClick);
    t("with a click listener, getTopMostEntity(50, 50) -> " + name(Extensions.getTopMostEntity(50, 50), sprite));
    sprite.removeEventListener(flash.events.MouseEvent.CLICK, onClick);
    // One mouse, at (0, 0).
    for (index in [0, -1, 1, 6])
      t("getMouseTopMostEntity(true, " + index + ") -> " + name(Extensions.getMouseTopMostEntity(true, index), sprite));
  }

  static var changesHeard = 0;

  // Counts the stage's cursor changes and keeps them from the host, whose
  // headless log would print them.
  static function keepFromHost(e:flash.events.Event):Void {
    changesHeard++;
    e.preventDefault();
  }

  static function cursorEvent(stage:flash.display.Stage):Void {
    function heard(e:flash.events.Event) {
      var d:Dynamic = e;
      t("stage heard " + e.type + " cursor " + d.cursor + " mouseIdx " + d.mouseIdx + " cancelable "
        + e.cancelable + " bubbles " + e.bubbles);
    }
    stage.addEventListener("mouseCursorChange", heard);
    Extensions.setMouseCursorType("hand", 2);
    Extensions.setMouseCursorType("hand", 7);
    stage.removeEventListener("mouseCursorChange", heard);
  }

  static function ime():Void {
    t("new IMECandidateListStyle -> " + styleText(new IMECandidateListStyle()));
    t("getIMECandidateListStyle (none set) -> " + styleText(IMEEx.getIMECandidateListStyle()));
    var style = new IMECandidateListStyle();
    style.textColor = 0x12345678;
    IMEEx.setIMECandidateListStyle(style);
    var back = IMEEx.getIMECandidateListStyle();
    t("textColor 0x12345678 -> " + StringTools.hex(back.textColor) + " rest " + styleText(back));
    var all = new IMECandidateListStyle();
    all.textColor = 0x7F010203;
    all.selectedTextColor = 0x7F040506;
    all.fontSize = 0x7F000012;
    all.backgroundColor = 0x7F070809;
    all.selectedBackgroundColor = 0x7F0A0B0C;
    all.indexBackgroundColor = 0x7F0D0E0F;
    all.selectedIndexBackgroundColor = 0x7F101112;
    all.readingWindowTextColor = 0x7F131415;
    all.readingWindowBackgroundColor = 0x7F161718;
    all.readingWindowFontSize = 0x7F000019;
    IMEEx.setIMECandidateListStyle(all);
    t("every field set -> " + styleText(IMEEx.getIMECandidateListStyle()));
    var size = new IMECandidateListStyle();
    size.fontSize = 14;
    IMEEx.setIMECandidateListStyle(size);
    t("fontSize 14 only -> " + styleText(IMEEx.getIMECandidateListStyle()));
    IMEEx.setIMECandidateListStyle(null);
    t("set null -> " + styleText(IMEEx.getIMECandidateListStyle()));
    t("two gets are two objects -> " + (IMEEx.getIMECandidateListStyle() != IMEEx.getIMECandidateListStyle()));
    IMEEx.SendLangBarMessage(new Sprite(), "command", "message");
    t("GetCompositionString -> \"" + IMEEx.GetCompositionString() + "\"");
    // The host's input method names the system ("Linux 6.1.0"); headless
    // runs have it too.
    var os = IMEEx.GetOSVersion();
    t("GetOSVersion names the system -> " + (os.indexOf("Linux ") == 0 && os.length > 6));
  }

  static function main() {
    var root = flash.Lib.current;
    var sprite = new Sprite();
    sprite.graphics.beginFill(0x336699);
    sprite.graphics.drawRect(10, 10, 100, 100);
    sprite.graphics.endFill();
    root.addChild(sprite);
    // The host's states reach the movie after the root's constructor.
    function onFrame(_) {
      root.removeEventListener(flash.events.Event.ENTER_FRAME, onFrame);
      switches();
      Extensions.enabled = true;
      root.stage.addEventListener("mouseCursorChange", keepFromHost);
      cursors();
      t("changes the stage heard -> " + changesHeard);
      cursorEvent(root.stage);
      root.stage.removeEventListener("mouseCursorChange", keepFromHost);
      Extensions.enabled = false;
      edgeModes(sprite);
      debugging();
      queries(sprite);
      ime();
    }
    root.addEventListener(flash.events.Event.ENTER_FRAME, onFrame);
  }
}
