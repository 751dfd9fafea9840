// The ambrel.vyx display-object classes from script with the extensions
// off (as a movie starts): renderer hints of a node, hit-test exclusion
// and the top-most level, the text field switches that work without the
// extensions, those that wait for them, the ArgumentErrors of a null
// field and the image substitutions' argument forms. Then the script
// turns the extensions on and the waiting switches act: vertical
// alignment, text auto-size and appendHtml, which a style sheet stops.
import flash.display.BitmapData;
import flash.display.DisplayObject;
import flash.display.InteractiveObject;
import flash.display.Shape;
import flash.display.Sprite;
import flash.text.StyleSheet;
import flash.text.TextField;

@:native("ambrel.vyx.Extensions")
extern final class Extensions {
  static var enabled:Bool;
}

@:native("ambrel.vyx.DisplayObjectEx")
extern class DisplayObjectEx {
  static function disableBatching(object:DisplayObject, value:Bool):Void;
  static function isBatchingDisabled(object:DisplayObject):Bool;
  static function setRendererString(object:DisplayObject, text:String):Void;
  static function getRendererString(object:DisplayObject):String;
  static function setRendererFloat(object:DisplayObject, value:Float):Void;
  static function getRendererFloat(object:DisplayObject):Float;
}

@:native("ambrel.vyx.InteractiveObjectEx")
extern class InteractiveObjectEx extends DisplayObjectEx {
  static function setHitTestDisable(object:InteractiveObject, value:Bool):Void;
  static function getHitTestDisable(object:InteractiveObject):Bool;
  static function setTopmostLevel(object:InteractiveObject, value:Bool):Void;
  static function getTopmostLevel(object:InteractiveObject):Bool;
}

@:native("ambrel.vyx.TextFieldEx")
extern final class TextFieldEx extends InteractiveObjectEx {
  static final VALIGN_NONE:String;
  static final VALIGN_TOP:String;
  static final VALIGN_CENTER:String;
  static final VALIGN_BOTTOM:String;
  static final TEXTAUTOSZ_NONE:String;
  static final TEXTAUTOSZ_SHRINK:String;
  static final TEXTAUTOSZ_FIT:String;
  static function setVerticalAlign(textField:TextField, value:String):Void;
  static function getVerticalAlign(textField:TextField):String;
  static function setTextAutoSize(textField:TextField, value:String):Void;
  static function getTextAutoSize(textField:TextField):String;
  static function setNoTranslate(textField:TextField, value:Bool):Void;
  static function getNoTranslate(textField:TextField):Bool;
  static function setIMEEnabled(textField:TextField, value:Bool):Void;
  static function appendHtml(textField:TextField, html:String):Void;
  static function setImageSubstitutions(textField:TextField, substitutions:Dynamic):Void;
  static function updateImageSubstitution(textField:TextField, id:String, image:BitmapData):Void;
}

class PlayDisplayEx {
  static var out = flash.Lib.trace;

  static function main() {
    constants();
    rendererHints();
    interactive();
    textSwitches();
    nullFields();
    substitutions();
    Extensions.enabled = true;
    out("Extensions.enabled set true -> " + Extensions.enabled);
    textSwitchesOn();
  }

  static function constants() {
    out("valign constants -> " + [TextFieldEx.VALIGN_NONE, TextFieldEx.VALIGN_TOP, TextFieldEx.VALIGN_CENTER,
      TextFieldEx.VALIGN_BOTTOM].join(" "));
    out("autosize constants -> " + [TextFieldEx.TEXTAUTOSZ_NONE, TextFieldEx.TEXTAUTOSZ_SHRINK,
      TextFieldEx.TEXTAUTOSZ_FIT].join(" "));
  }

  static function rendererHints() {
    var s = new Sprite();
    out("fresh node -> float " + DisplayObjectEx.getRendererFloat(s) + " string '"
      + DisplayObjectEx.getRendererString(s) + "' batching disabled " + DisplayObjectEx.isBatchingDisabled(s));
    DisplayObjectEx.setRendererFloat(s, 0.1);
    DisplayObjectEx.setRendererString(s, "glow");
    DisplayObjectEx.disableBatching(s, true);
    out("set -> float " + DisplayObjectEx.getRendererFloat(s) + " string '" + DisplayObjectEx.getRendererString(s)
      + "' batching disabled " + DisplayObjectEx.isBatchingDisabled(s));
    var shape = new Shape();
    DisplayObjectEx.setRendererFloat(shape, 3);
    out("shape -> float " + DisplayObjectEx.getRendererFloat(shape));
    out("null -> float " + DisplayObjectEx.getRendererFloat(null) + " string '"
      + DisplayObjectEx.getRendererString(null) + "' batching disabled "
      + DisplayObjectEx.isBatchingDisabled(null));
    DisplayObjectEx.setRendererFloat(null, 1);
    DisplayObjectEx.setRendererString(null, "x");
    DisplayObjectEx.disableBatching(null, true);
    out("null setters -> no error");
  }

  static function interactive() {
    var s = new Sprite();
    flash.Lib.current.addChild(s);
    InteractiveObjectEx.setHitTestDisable(s, true);
    out("hit test disable -> " + InteractiveObjectEx.getHitTestDisable(s));
    InteractiveObjectEx.setHitTestDisable(s, false);
    out("hit test enable -> " + InteractiveObjectEx.getHitTestDisable(s));
    InteractiveObjectEx.setTopmostLevel(s, true);
    out("topmost on -> " + InteractiveObjectEx.getTopmostLevel(s) + " parent kept " + (s.parent == flash.Lib.current));
    InteractiveObjectEx.setTopmostLevel(s, false);
    out("topmost off -> " + InteractiveObjectEx.getTopmostLevel(s));
    var shape = new Shape();
    flash.Lib.current.addChild(shape);
    var d:Dynamic = shape;
    InteractiveObjectEx.setTopmostLevel(d, true);
    InteractiveObjectEx.setHitTestDisable(d, true);
    out("shape -> topmost " + InteractiveObjectEx.getTopmostLevel(d) + " hit test disable "
      + InteractiveObjectEx.getHitTestDisable(d));
    out("null -> topmost " + InteractiveObjectEx.getTopmostLevel(null) + " hit test disable "
      + InteractiveObjectEx.getHitTestDisable(null));
  }

  static function textSwitches() {
    var tf = new TextField();
    tf.text = "abc";
    out("start -> valign " + TextFieldEx.getVerticalAlign(tf) + " autosize " + TextFieldEx.getTextAutoSize(tf)
      + " noTranslate " + TextFieldEx.getNoTranslate(tf));
    TextFieldEx.setVerticalAlign(tf, "center");
    out("valign center, extensions off -> " + TextFieldEx.getVerticalAlign(tf));
    TextFieldEx.setTextAutoSize(tf, "shrink");
    out("autosize shrink, extensions off -> " + TextFieldEx.getTextAutoSize(tf));
    TextFieldEx.appendHtml(tf, "<b>more</b>");
    out("appendHtml, extensions off -> '" + tf.text + "'");
    TextFieldEx.setNoTranslate(tf, true);
    out("noTranslate true -> " + TextFieldEx.getNoTranslate(tf));
    TextFieldEx.setNoTranslate(tf, false);
    out("noTranslate false -> " + TextFieldEx.getNoTranslate(tf));
    TextFieldEx.setIMEEnabled(tf, false);
    TextFieldEx.setIMEEnabled(tf, true);
    out("setIMEEnabled -> no error, text '" + tf.text + "'");
  }

  static function nullFields() {
    for (name in ["getNoTranslate", "setNoTranslate", "setImageSubstitutions", "updateImageSubstitution"]) {
      var f:Dynamic = Reflect.field(TextFieldEx, name);
      try {
        Reflect.callMethod(TextFieldEx, f, [null, null, null].slice(0, name == "getNoTranslate" ? 1 : (name
          == "updateImageSubstitution" ? 3 : 2)));
        out(name + "(null) -> no error");
      } catch (e:flash.errors.ArgumentError) {
        out(name + "(null) -> ArgumentError " + e.errorID + " " + e.message);
      }
    }
    TextFieldEx.setVerticalAlign(null, "top");
    TextFieldEx.setTextAutoSize(null, "fit");
    TextFieldEx.setIMEEnabled(null, true);
    TextFieldEx.appendHtml(null, "x");
    out("null field -> valign " + TextFieldEx.getVerticalAlign(null) + " autosize "
      + TextFieldEx.getTextAutoSize(null));
  }

  static function substitutions() {
    var tf = new TextField();
    tf.text = "a:)b";
    var smile = new BitmapData(8, 8, false, 0xFF00FF00);
    TextFieldEx.setImageSubstitutions(tf, [{subString: ":)", image: smile, id: "smile"}, 7, null]);
    TextFieldEx.updateImageSubstitution(tf, "unknown", null);
    TextFieldEx.updateImageSubstitution(tf, "smile", new BitmapData(4, 4));
    TextFieldEx.updateImageSubstitution(tf, "smile", null);
    TextFieldEx.updateImageSubstitution(tf, "smile", smile);
    TextFieldEx.setImageSubstitutions(tf, {subString: "b", image: smile});
    TextFieldEx.setImageSubstitutions(tf, 5);
    TextFieldEx.setImageSubstitutions(tf, null);
    var gone = new BitmapData(2, 2);
    gone.dispose();
    TextFieldEx.setImageSubstitutions(tf, [{image: smile}, {subString: "0123456789abcdef", image: smile},
      {subString: "x", image: 3}, {subString: "y", image: gone}]);
    out("substitutions -> text '" + tf.text + "' length " + tf.length);
  }

  static function textSwitchesOn() {
    var tf = new TextField();
    tf.text = "abc";
    TextFieldEx.setVerticalAlign(tf, "center");
    out("valign center, extensions on -> " + TextFieldEx.getVerticalAlign(tf));
    TextFieldEx.setVerticalAlign(tf, "middle");
    out("valign middle (unknown) -> " + TextFieldEx.getVerticalAlign(tf));
    for (size in ["shrink", "fit", "grow", "none"]) {
      TextFieldEx.setTextAutoSize(tf, size);
      out("autosize " + size + ", extensions on -> " + TextFieldEx.getTextAutoSize(tf));
    }
    TextFieldEx.appendHtml(tf, "<b>more</b>");
    out("appendHtml, extensions on -> text '" + tf.text + "' bold in htmlText " + (tf.htmlText.indexOf("<B>more</B>")
      >= 0));
    var styled = new TextField();
    styled.styleSheet = new StyleSheet();
    styled.htmlText = "abc";
    TextFieldEx.appendHtml(styled, "<b>more</b>");
    out("appendHtml with a style sheet -> text '" + styled.text + "'");
  }
}
