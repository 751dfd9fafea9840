// The flash.ui classes from script: the Keyboard, KeyLocation,
// MouseCursor and MultitouchInputMode constants, the context-menu item
// flags and ContextMenu as an event dispatcher.
import flash.events.Event;
import flash.events.EventDispatcher;
import flash.ui.ContextMenu;
import flash.ui.ContextMenuBuiltInItems;
import flash.ui.ContextMenuClipboardItems;
import flash.ui.KeyLocation;
import flash.ui.Keyboard;
import flash.ui.MouseCursor;
import flash.ui.MultitouchInputMode;

class RunUiClasses {
  static var out = RunOut.line;

  static function failure(f:Void->Dynamic):String {
    try {
      return "returned " + Std.string(f());
    } catch (e:Dynamic) {
      return Std.string(e);
    }
  }

  static function hex(s:String):String {
    var parts = [];
    for (i in 0...s.length) parts.push(StringTools.hex(s.charCodeAt(i), 4));
    return parts.join(" ");
  }

  static function main() {
    var keys:Dynamic = Keyboard;
    for (name in ["A", "Z", "NUMBER_0", "NUMBER_9", "NUMPAD_0", "NUMPAD_9", "F1", "F15", "NUMPAD", "COMMAND",
      "ALTERNATE", "BACKQUOTE", "NUMPAD_ENTER", "NUMPAD_DIVIDE", "QUOTE", "TAB", "SPACE"])
      out("Keyboard." + name + " -> " + Reflect.field(keys, name));
    out("Keyboard.CharCodeStrings -> " + Std.string(keys.CharCodeStrings));
    for (name in ["KEYNAME_F1", "KEYNAME_F35", "KEYNAME_PRINTSCREEN", "KEYNAME_SYSTEM", "KEYNAME_MODESWITCH"])
      out("Keyboard." + name + " -> " + Reflect.field(keys, name));
    for (name in ["STRING_UPARROW", "STRING_RIGHTARROW", "STRING_F1", "STRING_F35", "STRING_INSERT",
      "STRING_MODESWITCH"])
      out("Keyboard." + name + " -> " + hex(Reflect.field(keys, name)));
    out("Keyboard.KEYNAME_F1 written -> " + failure(() -> keys.KEYNAME_F1 = "x") + ", reads " + keys.KEYNAME_F1);
    out("Keyboard.isAccessible() -> " + Keyboard.isAccessible());
    out("Keyboard lock keys -> " + Keyboard.capsLock + " " + Keyboard.numLock);

    out("KeyLocation -> " + KeyLocation.STANDARD + " " + KeyLocation.LEFT + " " + KeyLocation.RIGHT + " "
      + KeyLocation.NUM_PAD);
    out("MouseCursor -> " + [MouseCursor.ARROW, MouseCursor.AUTO, MouseCursor.BUTTON, MouseCursor.HAND,
      MouseCursor.IBEAM].join(" "));
    out("MultitouchInputMode -> " + [MultitouchInputMode.GESTURE, MultitouchInputMode.NONE,
      MultitouchInputMode.TOUCH_POINT].join(" "));

    var clipboard = new ContextMenuClipboardItems();
    out("new clipboard items -> " + [clipboard.clear, clipboard.copy, clipboard.cut, clipboard.paste,
      clipboard.selectAll].join(" "));
    var builtIn = new ContextMenuBuiltInItems();
    out("new built-in items -> " + [builtIn.forwardAndBack, builtIn.loop, builtIn.play, builtIn.print,
      builtIn.quality, builtIn.rewind, builtIn.save, builtIn.zoom].join(" "));
    var looseItems:Dynamic = clipboard;
    looseItems.copy = "yes";
    looseItems.selectAll = 0;
    out("clipboard copy \"yes\", selectAll 0 -> " + clipboard.copy + " " + clipboard.selectAll);

    var menu = new ContextMenu();
    out("ContextMenu is an EventDispatcher -> " + Std.isOfType(menu, EventDispatcher));
    var heard = 0;
    menu.addEventListener("menuSelect", function(e:Event) heard++);
    menu.dispatchEvent(new Event("menuSelect"));
    out("ContextMenu dispatches -> " + heard);
  }
}
