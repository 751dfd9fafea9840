// The flash.ui and flash.accessibility members that reach the playing
// movie or only log: the logging members of ContextMenu and the
// accessibility classes with the results of their declared types, then on
// the first frame (once the Linux view's states are in) the mouse cursor
// read back after writes, Mouse.hide and show (which the headless view's
// user-event handler logs), and its multitouch support (five touch
// points, no gestures, gesture input modes refused).
import flash.accessibility.Accessibility;
import flash.accessibility.AccessibilityImplementation;
import flash.ui.ContextMenu;
import flash.ui.Mouse;
import flash.ui.Multitouch;

class PlayUi {
  static function main() {
    var t = flash.Lib.trace;
    var menu = new ContextMenu();
    t("customItems -> " + menu.customItems.length);
    t("builtInItems -> " + menu.builtInItems);
    menu.hideBuiltInItems();

    t("Accessibility.active -> " + Accessibility.active);
    var impl:Dynamic = new AccessibilityImplementation();
    t("get_accFocus() -> " + impl.get_accFocus());
    t("isLabeledBy(1) -> " + impl.isLabeledBy(1));
    t("getChildIDArray() -> " + impl.getChildIDArray());

    // The host's states reach the movie after the root's constructor.
    var root = flash.Lib.current;
    function onFrame(_) {
      root.removeEventListener(flash.events.Event.ENTER_FRAME, onFrame);
      for (name in ["hand", "ibeam", "button", "arrow", "auto", "x", "HAND", ""]) {
        Mouse.cursor = name;
        t("Mouse.cursor = \"" + name + "\" -> " + Mouse.cursor);
      }
      (Mouse : Dynamic).cursor = null;
      t("Mouse.cursor = null -> " + Mouse.cursor);
      Mouse.hide();
      Mouse.show();
      t("maxTouchPoints -> " + Multitouch.maxTouchPoints);
      t("supportsTouchEvents -> " + Multitouch.supportsTouchEvents);
      t("supportsGestureEvents -> " + Multitouch.supportsGestureEvents);
      t("supportedGestures -> " + Multitouch.supportedGestures.length);
      t("inputMode at start -> " + Multitouch.inputMode);
      for (mode in ["touchPoint", "gesture", "mixed", "none", "touchPoint", "TOUCHPOINT"]) {
        (Multitouch : Dynamic).inputMode = mode;
        t("inputMode = \"" + mode + "\" -> " + Multitouch.inputMode);
      }
    }
    root.addEventListener(flash.events.Event.ENTER_FRAME, onFrame);
  }
}
