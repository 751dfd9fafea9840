// Text, error and progress events from script: the byte counts' uint32
// conversion, the arguments each constructor reads, the text setter's
// conversions, clone and toString.
import flash.events.ErrorEvent;
import flash.events.Event;
import flash.events.IOErrorEvent;
import flash.events.NetStatusEvent;
import flash.events.ProgressEvent;
import flash.events.TextEvent;
import flash.events.TimerEvent;

class RunStatusEvents {
  static var out = RunOut.line;

  static function progress():Void {
    var cases:Array<{name:String, value:Float}> = [
      {name: "-5", value: -5},
      {name: "3.9", value: 3.9},
      {name: "NaN", value: Math.NaN},
      {name: "4294967296", value: 4294967296.0},
      {name: "4294967295", value: 4294967295.0},
    ];
    var e = new ProgressEvent("progress");
    for (c in cases) {
      e.bytesLoaded = c.value;
      out("bytesLoaded " + c.name + " -> " + e.bytesLoaded);
    }
    var given = new ProgressEvent("progress", false, false, 10, 20);
    out("constructed with counts -> " + given.bytesLoaded + " " + given.bytesTotal);
    e.bytesTotal = 100;
    out("progress toString -> " + e.toString());
    var copy:ProgressEvent = cast e.clone();
    out("progress clone -> " + Std.isOfType(copy, ProgressEvent) + " " + copy.bytesLoaded + " " + copy.bytesTotal);
  }

  static function text():Void {
    var e = new TextEvent("textInput", true, true, "abc");
    out("text from constructor -> \"" + e.text + "\"");
    var cases:Array<{name:String, value:Dynamic}> = [
      {name: "null", value: null},
      {name: "undefined", value: untyped __global__["undefined"]},
      {name: "7", value: 7},
    ];
    for (c in cases) {
      (e : Dynamic).text = c.value;
      out("text set " + c.name + " -> " + (e.text == null ? "null" : "\"" + e.text + "\""));
    }
    e.text = "typed";
    out("text toString -> " + e.toString());
  }

  static function errors():Void {
    var io = new IOErrorEvent("ioError", false, true, "Error reading missing.swf");
    out("ioError text -> " + io.text);
    out("ioError toString -> " + io.toString());
    var copy:IOErrorEvent = cast io.clone();
    out("ioError clone -> " + Std.isOfType(copy, IOErrorEvent) + " " + copy.text + " " + copy.cancelable);
    // errorID, clone and toString of ErrorEvent write to the host log,
    // which the player prints on standard error: the native tests read them.
    var plain = new ErrorEvent("error", false, false, "failed");
    out("error is TextEvent -> " + Std.isOfType(plain, TextEvent) + " text \"" + plain.text + "\"");
  }

  static function timer():Void {
    var e = new TimerEvent("timer", true);
    out("timer toString -> " + e.toString());
    var copy = e.clone();
    out("timer clone -> " + Std.isOfType(copy, TimerEvent) + " " + copy.toString());
  }

  static function netStatus():Void {
    var e = new NetStatusEvent("netStatus");
    out("netStatus bare info -> \"" + e.info.code + "\" \"" + e.info.level + "\" fresh " + (e.info != e.info));
    e.info = {code: "NetConnection.Connect.Success", level: "status"};
    e.info = {level: "error"};
    out("netStatus info after sets -> " + e.info.code + " " + e.info.level);
  }

  static function constants():Void {
    out("constants -> " + [TextEvent.LINK, TextEvent.TEXT_INPUT, ErrorEvent.ERROR, IOErrorEvent.IO_ERROR,
      ProgressEvent.PROGRESS, ProgressEvent.SOCKET_DATA, TimerEvent.TIMER, TimerEvent.TIMER_COMPLETE].join(" "));
  }

  static function main():Void {
    progress();
    text();
    errors();
    timer();
    netStatus();
    constants();
  }
}
