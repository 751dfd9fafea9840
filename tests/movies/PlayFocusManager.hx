// ambrel.vyx.FocusManager and GamePad. The first frame runs with the
// extensions off: the extension members answer their defaults and change
// nothing, while setFocus and getFocus work (a focused SimpleButton reads
// as null, a TextField as itself). On its next frame the script turns
// the extensions on and checks the controller groups, the masks,
// navigation with findFocus and moveFocus over a row a, b, c above d and
// a modal panel holding p1 and p2, and the two focus-key modes, which it
// leaves on.
import flash.display.DisplayObjectContainer;
import flash.display.InteractiveObject;
import flash.display.SimpleButton;
import flash.display.Sprite;
import flash.events.Event;
import flash.text.TextField;

@:native("ambrel.vyx.FocusManager") extern class FocusManager {
  static var alwaysEnableArrowKeys:Bool;
  static var disableFocusKeys:Bool;
  static var numFocusGroups(default, null):UInt;
  static function setFocusGroupMask(object:InteractiveObject, mask:UInt):Void;
  static function getFocusGroupMask(object:InteractiveObject):UInt;
  static function setControllerFocusGroup(controllerIdx:Int, group:Int):Bool;
  static function getControllerFocusGroup(controllerIdx:Int):UInt;
  static function getControllerMaskByFocusGroup(group:Int):UInt;
  static function setFocus(object:InteractiveObject, ?controllerIdx:Int):Void;
  static function getFocus(?controllerIdx:Int):InteractiveObject;
  static function setModalClip(sprite:Sprite, ?controllerIdx:Int):Void;
  static function getModalClip(?controllerIdx:Int):Sprite;
  static function moveFocus(key:String, ?startObject:InteractiveObject, ?includeFocusEnabled:Bool,
                            ?controllerIdx:Int):InteractiveObject;
  static function findFocus(key:String, ?scope:DisplayObjectContainer, ?loop:Bool, ?startObject:InteractiveObject,
                            ?includeFocusEnabled:Bool, ?controllerIdx:Int):InteractiveObject;
}

@:native("ambrel.vyx.Extensions") extern final class Extensions {
  static var enabled:Bool;
}

@:native("ambrel.vyx.GamePad") extern class GamePad {
  static var PAD_NONE(default, null):UInt;
  static var PAD_BACK(default, null):UInt;
  static var PAD_START(default, null):Dynamic;
  static var PAD_A(default, null):UInt;
  static var PAD_LEFT(default, null):UInt;
  static var PAD_PLUS(default, null):UInt;
  static var PAD_LT(default, null):UInt;
  static function supportsAnalogEvents():Bool;
}

class PlayFocusManager {
  static var t = flash.Lib.trace;

  static function box(parent:Sprite, name:String, x:Float, y:Float):Sprite {
    var s = new Sprite();
    s.name = name;
    s.graphics.beginFill(0x3366CC);
    s.graphics.drawRect(0, 0, 40, 40);
    s.graphics.endFill();
    s.x = x;
    s.y = y;
    s.tabEnabled = true;
    parent.addChild(s);
    return s;
  }

  static function nameOf(o:InteractiveObject):String {
    return o == null ? "null" : o.name;
  }

  static function main() {
    var root = flash.Lib.current;
    t("GamePad PAD_NONE, PAD_BACK, PAD_A, PAD_LEFT, PAD_PLUS, PAD_LT -> " + GamePad.PAD_NONE + ", " + GamePad.PAD_BACK
      + ", " + GamePad.PAD_A + ", " + GamePad.PAD_LEFT + ", " + GamePad.PAD_PLUS + ", " + GamePad.PAD_LT);
    t("GamePad PAD_START -> " + untyped __typeof__(GamePad.PAD_START));
    t("GamePad.supportsAnalogEvents() -> " + GamePad.supportsAnalogEvents());

    // Extensions off.
    t("off: numFocusGroups -> " + FocusManager.numFocusGroups);
    t("off: setControllerFocusGroup (2, 5), (16, 0), (0, 16) -> " + FocusManager.setControllerFocusGroup(2, 5) + ", "
      + FocusManager.setControllerFocusGroup(16, 0) + ", " + FocusManager.setControllerFocusGroup(0, 16));
    t("off: numFocusGroups after -> " + FocusManager.numFocusGroups);
    t("off: getControllerMaskByFocusGroup(0) -> " + FocusManager.getControllerMaskByFocusGroup(0));
    FocusManager.alwaysEnableArrowKeys = true;
    FocusManager.disableFocusKeys = true;
    t("off: alwaysEnableArrowKeys, disableFocusKeys set true -> " + FocusManager.alwaysEnableArrowKeys + ", "
      + FocusManager.disableFocusKeys);
    var lone = box(root, "lone", 300, 300);
    FocusManager.setModalClip(lone);
    t("off: getModalClip after setModalClip -> " + nameOf(FocusManager.getModalClip()));
    FocusManager.setFocusGroupMask(lone, 3);
    t("off: getFocusGroupMask after setting 3 -> " + FocusManager.getFocusGroupMask(lone));
    t("off: moveFocus(\"tab\"), findFocus(\"tab\") -> " + nameOf(FocusManager.moveFocus("tab")) + ", "
      + nameOf(FocusManager.findFocus("tab")));
    root.removeChild(lone);

    // setFocus and getFocus work with the extensions off.
    var field = new TextField();
    field.name = "field";
    field.type = flash.text.TextFieldType.INPUT;
    root.addChild(field);
    var button = new SimpleButton(new Sprite(), null, null, new Sprite());
    button.name = "button";
    button.addEventListener(flash.events.FocusEvent.FOCUS_IN, function(e) t("button focusIn"));
    root.addChild(button);
    FocusManager.setFocus(field);
    t("setFocus(field): getFocus() -> " + nameOf(FocusManager.getFocus()));
    FocusManager.setFocus(button, -1);
    FocusManager.setFocus(button, 16);
    t("setFocus(button, -1), (button, 16): getFocus() -> " + nameOf(FocusManager.getFocus()));
    t("getFocus(-1), getFocus(16) -> " + nameOf(FocusManager.getFocus(-1)) + ", " + nameOf(FocusManager.getFocus(16)));
    FocusManager.setFocus(button);
    t("setFocus(button): getFocus(), stage.focus -> " + nameOf(FocusManager.getFocus()) + ", "
      + nameOf(root.stage.focus));
    FocusManager.setFocus(null);
    t("setFocus(null): getFocus() -> " + nameOf(FocusManager.getFocus()));
    root.removeChild(field);
    root.removeChild(button);

    var listener:Event->Void = null;
    listener = function(e:Event) {
      root.removeEventListener(Event.ENTER_FRAME, listener);
      Extensions.enabled = true;
      t("Extensions.enabled set true -> " + Extensions.enabled);
      withExtensions(root);
    };
    root.addEventListener(Event.ENTER_FRAME, listener);
  }

  static function withExtensions(root:Sprite) {
    t("on: numFocusGroups, getControllerMaskByFocusGroup(0) -> " + FocusManager.numFocusGroups + ", "
      + FocusManager.getControllerMaskByFocusGroup(0));
    t("on: setControllerFocusGroup(2, 5) -> " + FocusManager.setControllerFocusGroup(2, 5));
    t("on: numFocusGroups, getControllerFocusGroup(2), mask of 5, mask of 0 -> " + FocusManager.numFocusGroups + ", "
      + FocusManager.getControllerFocusGroup(2) + ", " + FocusManager.getControllerMaskByFocusGroup(5) + ", "
      + FocusManager.getControllerMaskByFocusGroup(0));
    var refused = [[16, 0], [0, 16], [-1, 0], [0, -1]];
    var answers = [];
    for (r in refused) answers.push("" + FocusManager.setControllerFocusGroup(r[0], r[1]));
    t("on: setControllerFocusGroup (16, 0), (0, 16), (-1, 0), (0, -1) -> " + answers.join(", "));
    t("on: getControllerFocusGroup(-1), (16), getControllerMaskByFocusGroup(-1) -> "
      + FocusManager.getControllerFocusGroup(-1) + ", " + FocusManager.getControllerFocusGroup(16) + ", "
      + FocusManager.getControllerMaskByFocusGroup(-1));
    FocusManager.setControllerFocusGroup(2, 0);
    t("on: numFocusGroups after moving 2 back to group 0 -> " + FocusManager.numFocusGroups);

    // Masks: a child added after its container's mask was set inherits it.
    var holder = new Sprite();
    holder.name = "holder";
    root.addChild(holder);
    FocusManager.setFocusGroupMask(holder, 0x10003);
    var late = box(holder, "late", 300, 300);
    t("on: holder mask, late child's mask -> " + FocusManager.getFocusGroupMask(holder) + ", "
      + FocusManager.getFocusGroupMask(late));
    t("on: getFocusGroupMask(null) -> " + FocusManager.getFocusGroupMask(null));
    root.removeChild(holder);

    // Navigation over a, b, c in a row and d below a.
    var a = box(root, "a", 20, 20);
    var b = box(root, "b", 80, 20);
    var c = box(root, "c", 140, 20);
    var d = box(root, "d", 20, 100);
    FocusManager.setFocus(a);
    t("on: findFocus tab, shifttab loop, down from the focus a -> " + nameOf(FocusManager.findFocus("tab")) + ", "
      + nameOf(FocusManager.findFocus("shifttab", null, true)) + ", " + nameOf(FocusManager.findFocus("down")));
    t("on: the focus after findFocus -> " + nameOf(FocusManager.getFocus()));
    t("on: findFocus left from a, loop false and true -> " + nameOf(FocusManager.findFocus("left", null, false)) + ", "
      + nameOf(FocusManager.findFocus("left", null, true)));
    t("on: findFocus right from c, loop false and true -> " + nameOf(FocusManager.findFocus("right", null, false, c))
      + ", " + nameOf(FocusManager.findFocus("right", null, true, c)));
    t("on: findFocus up from a, loop true -> " + nameOf(FocusManager.findFocus("up", null, true)));
    t("on: findFocus tab from d, loop false and true -> " + nameOf(FocusManager.findFocus("tab", null, false, d)) + ", "
      + nameOf(FocusManager.findFocus("tab", null, true, d)));
    t("on: findFocus Tab, controller -1 and 16 -> " + nameOf(FocusManager.findFocus("Tab")) + ", "
      + nameOf(FocusManager.findFocus("tab", null, false, null, false, -1)) + ", "
      + nameOf(FocusManager.findFocus("tab", null, false, null, false, 16)));

    t("on: moveFocus(\"Up\") -> " + nameOf(FocusManager.moveFocus("Up")));
    t("on: moveFocus tab, controller -1 and 16 -> " + nameOf(FocusManager.moveFocus("tab", null, false, -1)) + ", "
      + nameOf(FocusManager.moveFocus("tab", null, false, 16)) + ", focus " + nameOf(FocusManager.getFocus()));
    t("on: moveFocus tab -> " + nameOf(FocusManager.moveFocus("tab")) + ", focus " + nameOf(FocusManager.getFocus()));
    t("on: moveFocus right from a -> " + nameOf(FocusManager.moveFocus("right", a)) + ", focus "
      + nameOf(FocusManager.getFocus()));
    t("on: moveFocus down from b -> " + nameOf(FocusManager.moveFocus("down")) + ", focus "
      + nameOf(FocusManager.getFocus()));

    // A group whose mask leaves b out: controller 1 in group 1.
    FocusManager.setControllerFocusGroup(1, 1);
    FocusManager.setFocusGroupMask(b, 1);
    t("on: findFocus tab from a, controllers 0 and 1 -> " + nameOf(FocusManager.findFocus("tab", null, false, a))
      + ", " + nameOf(FocusManager.findFocus("tab", null, false, a, false, 1)));
    FocusManager.setFocusGroupMask(b, 0xFFFF);

    // A modal panel confines the navigation of its group.
    var panel = new Sprite();
    panel.name = "panel";
    root.addChild(panel);
    var p1 = box(panel, "p1", 20, 200);
    var p2 = box(panel, "p2", 80, 200);
    FocusManager.setModalClip(panel, -1);
    FocusManager.setModalClip(panel, 16);
    var stage:Dynamic = root.stage;
    FocusManager.setModalClip(stage);
    t("on: getModalClip after setModalClip (panel, -1), (panel, 16), (stage) -> " + nameOf(FocusManager.getModalClip()));
    FocusManager.setModalClip(panel);
    t("on: getModalClip(), (1), (-1) -> " + nameOf(FocusManager.getModalClip()) + ", "
      + nameOf(FocusManager.getModalClip(1)) + ", " + nameOf(FocusManager.getModalClip(-1)));
    t("on: modal findFocus tab from p1, tab loop from p2, left loop from p1 -> "
      + nameOf(FocusManager.findFocus("tab", null, false, p1)) + ", "
      + nameOf(FocusManager.findFocus("tab", null, true, p2)) + ", "
      + nameOf(FocusManager.findFocus("left", null, true, p1)));
    t("on: modal findFocus tab from p2 with the root as scope -> "
      + nameOf(FocusManager.findFocus("tab", root, false, p2)));
    t("on: modal moveFocus tab from the focus d -> " + nameOf(FocusManager.moveFocus("tab")) + ", focus "
      + nameOf(FocusManager.getFocus()));
    t("on: modal moveFocus tab -> " + nameOf(FocusManager.moveFocus("tab")));
    FocusManager.setModalClip(null);
    t("on: getModalClip after setModalClip(null) -> " + nameOf(FocusManager.getModalClip()));

    FocusManager.alwaysEnableArrowKeys = true;
    FocusManager.disableFocusKeys = true;
    t("on: alwaysEnableArrowKeys, disableFocusKeys set true -> " + FocusManager.alwaysEnableArrowKeys + ", "
      + FocusManager.disableFocusKeys);
    FocusManager.alwaysEnableArrowKeys = false;
    FocusManager.disableFocusKeys = false;
    t("on: alwaysEnableArrowKeys, disableFocusKeys set false -> " + FocusManager.alwaysEnableArrowKeys + ", "
      + FocusManager.disableFocusKeys);
    // Left on for the host's keys, which then trace the focus they move.
    FocusManager.alwaysEnableArrowKeys = true;
    FocusManager.disableFocusKeys = true;
    t("on: left on, focus -> " + nameOf(FocusManager.getFocus()));
    root.addEventListener(flash.events.FocusEvent.FOCUS_IN, function(e) t("focusIn " + e.target.name));
  }
}
