// The smaller flash.text classes from script: TextLineMetrics and
// CSMSettings fields, the text constant classes, an empty TextSnapshot
// (made by script and by a container) and a StaticText, which a script
// cannot make.
import flash.text.AntiAliasType;
import flash.text.CSMSettings;
import flash.text.GridFitType;
import flash.text.StaticText;
import flash.text.TextColorType;
import flash.text.TextDisplayMode;
import flash.text.TextFieldAutoSize;
import flash.text.TextFieldType;
import flash.text.TextLineMetrics;
import flash.text.TextSnapshot;

class RunText {
  static var out = RunOut.line;

  static function metrics():Void {
    var m = new TextLineMetrics(1, 2, 3, 4, 5, 6);
    out("metrics(1..6) -> ascent " + m.ascent + " descent " + m.descent + " height " + m.height + " leading "
      + m.leading + " width " + m.width + " x " + m.x);
    var partial:TextLineMetrics = Type.createInstance(TextLineMetrics, [7, 8]);
    out("metrics(7,8) -> " + partial.ascent + " " + partial.descent + " " + partial.height + " " + partial.x);
    var none:TextLineMetrics = Type.createInstance(TextLineMetrics, []);
    out("metrics() -> " + none.ascent + " " + none.x);
    var converted:Dynamic = Type.createInstance(TextLineMetrics, ["2.5", true, null]);
    out("metrics(\"2.5\",true,null) -> " + converted.ascent + " " + converted.descent + " " + converted.height);
    m.width = 12.5;
    out("metrics width set -> " + m.width);
    var thrown = "none";
    var bad = {valueOf: function():Float throw "raised"};
    try {
      Type.createInstance(TextLineMetrics, [1, bad]);
    } catch (e:Dynamic) {
      thrown = Std.string(e);
    }
    out("metrics raising argument -> " + thrown);
  }

  static function settings():Void {
    var s = new CSMSettings(10, 0.5, -0.5);
    out("CSMSettings(10,0.5,-0.5) -> " + s.fontSize + " " + s.insideCutoff + " " + s.outsideCutoff);
    s.fontSize = 12;
    s.outsideCutoff = -1.25;
    out("CSMSettings set -> " + s.fontSize + " " + s.insideCutoff + " " + s.outsideCutoff);
  }

  static function constants():Void {
    out("AntiAliasType -> " + AntiAliasType.ADVANCED + " " + AntiAliasType.NORMAL);
    out("GridFitType -> " + GridFitType.NONE + " " + GridFitType.PIXEL + " " + GridFitType.SUBPIXEL);
    out("TextColorType -> " + TextColorType.DARK_COLOR + " " + TextColorType.LIGHT_COLOR);
    out("TextDisplayMode -> " + TextDisplayMode.CRT + " " + TextDisplayMode.DEFAULT + " " + TextDisplayMode.LCD);
    out("TextFieldAutoSize -> " + TextFieldAutoSize.CENTER + " " + TextFieldAutoSize.LEFT + " "
      + TextFieldAutoSize.NONE + " " + TextFieldAutoSize.RIGHT);
    out("TextFieldType -> " + TextFieldType.DYNAMIC + " " + TextFieldType.INPUT);
  }

  static function snapshot(name:String, t:TextSnapshot):Void {
    out(name + " charCount -> " + t.charCount);
    out(name + " findText(0,\"a\",false) -> " + t.findText(0, "a", false));
    out(name + " findText(0,\"\",true) -> " + t.findText(0, "", true));
    out(name + " getText(0,5) -> [" + t.getText(0, 5) + "]");
    out(name + " getText(3,1,true) -> [" + t.getText(3, 1, true) + "]");
    out(name + " getSelected(0,1) -> " + t.getSelected(0, 1));
    t.setSelected(0, 4, true);
    out(name + " getSelectedText after setSelected -> [" + t.getSelectedText(true) + "]");
    t.setSelectColor(0x00FF00);
    t.setSelectColor();
    out(name + " hitTestTextNearPos(0,0,100) -> " + t.hitTestTextNearPos(0, 0, 100));
    var runs = t.getTextRunInfo(0, 10);
    out(name + " getTextRunInfo(0,10) -> length " + runs.length);
  }

  // Only the timeline makes static texts.
  static function staticText():Void {
    var result = "made";
    try {
      new StaticText();
    } catch (e:flash.errors.ArgumentError) {
      result = "ArgumentError " + e.errorID;
    }
    out("new StaticText -> " + result);
  }

  static function main() {
    metrics();
    settings();
    constants();
    snapshot("new", new TextSnapshot());
    snapshot("container", new flash.display.Sprite().textSnapshot);
    staticText();
    out("done");
  }
}
