// Events from script: listener order by priority, duplicates and removal,
// method closures as listeners, script subclasses of Event and
// EventDispatcher, the copy sent on re-dispatch, the stop and default
// flags, a throwing listener, endless re-entrant dispatch, the text forms
// and errors, and the constants of EventPhase and the display
// enumerations.
import flash.display.BitmapDataChannel;
import flash.display.BlendMode;
import flash.display.StageAlign;
import flash.events.Event;
import flash.events.EventDispatcher;
import flash.events.EventPhase;
import flash.events.IEventDispatcher;

// Copies itself with a marked tag.
class TaggedEvent extends Event {
  public var tag:String;

  public function new(type:String, tag:String) {
    super(type, true, true);
    this.tag = tag;
  }

  override public function clone():Event return new TaggedEvent(type, tag + "+");
}

// No clone of its own: copies are plain Events.
class PlainSubEvent extends Event {
  public function new(type:String) super(type);
}

class Counter extends EventDispatcher {
  public var seen:Array<String> = [];

  public function new() super();

  public function onEvent(e:Event):Void seen.push(e.type + "@" + e.eventPhase + (e.target == this ? " own" : " other"));
}

class RunEvents {
  static var out = RunOut.line;

  static function order():Void {
    var d = new EventDispatcher();
    var trail:Array<String> = [];
    var a = function(e:Event):Void trail.push("A");
    d.addEventListener("change", a, false, 0);
    d.addEventListener("change", function(e:Event):Void trail.push("B"), false, 5);
    d.addEventListener("change", function(e:Event):Void trail.push("C"), false, 5);
    d.addEventListener("change", function(e:Event):Void trail.push("D"), false, -1);
    d.addEventListener("change", a, false, 10);
    var result = d.dispatchEvent(new Event("change"));
    out("order " + trail.join(",") + " " + result);
    d.removeEventListener("change", a);
    d.removeEventListener("change", a);
    trail.splice(0, trail.length);
    d.dispatchEvent(new Event("change"));
    out("after removal " + trail.join(","));
  }

  static function plainTarget():Void {
    var d = new EventDispatcher();
    var trail:Array<String> = [];
    d.addEventListener("t", function(e:Event):Void trail.push("capture"), true);
    d.addEventListener("t", function(e:Event):Void {
      trail.push("phase " + e.eventPhase + " " + (e.target == d) + " " + (e.currentTarget == d));
    });
    d.dispatchEvent(new Event("t", true));
    out("plain " + trail.join(","));
    out("queries " + d.hasEventListener("t") + " " + d.willTrigger("t") + " " + d.hasEventListener("u"));
  }

  static function flags():Void {
    var d = new EventDispatcher();
    var trail:Array<String> = [];
    d.addEventListener("t", function(e:Event):Void {
      trail.push("first");
      e.stopImmediatePropagation();
      e.preventDefault();
    });
    d.addEventListener("t", function(e:Event):Void trail.push("second"));
    var cancelable = d.dispatchEvent(new Event("t", false, true));
    var plain = d.dispatchEvent(new Event("t", false, false));
    out("flags " + trail.join(",") + " " + cancelable + " " + plain);
    var e = new Event("t", false, true);
    e.preventDefault();
    var f = new Event("t");
    f.preventDefault();
    out("prevented " + e.isDefaultPrevented() + " " + f.isDefaultPrevented());
  }

  static function closures():Void {
    var c = new Counter();
    c.addEventListener("tick", c.onEvent);
    c.addEventListener("tick", c.onEvent);
    c.dispatchEvent(new Event("tick"));
    var other = new EventDispatcher();
    other.addEventListener("tick", c.onEvent);
    other.dispatchEvent(new Event("tick"));
    c.removeEventListener("tick", c.onEvent);
    var asInterface:IEventDispatcher = c;
    out("closures " + c.seen.join(",") + " | " + asInterface.hasEventListener("tick") + " "
      + other.hasEventListener("tick"));
  }

  static function redispatch():Void {
    var first = new EventDispatcher();
    var second = new EventDispatcher();
    var trail:Array<String> = [];
    second.addEventListener("r", function(e:Event):Void {
      var tagged:Dynamic = e;
      trail.push("second " + tagged.tag + " " + (e.target == second));
    });
    first.addEventListener("r", function(e:Event):Void {
      trail.push("first " + (cast e : TaggedEvent).tag);
      second.dispatchEvent(e);
    });
    var e = new TaggedEvent("r", "a");
    first.dispatchEvent(e);
    out("redispatch " + trail.join(",") + " | " + e.tag + " " + (e.target == first));

    var kinds:Array<String> = [];
    second.addEventListener("p", function(ev:Event):Void kinds.push(Std.isOfType(ev, PlainSubEvent) ? "sub" : "plain"));
    var p = new PlainSubEvent("p");
    second.dispatchEvent(p);
    second.dispatchEvent(p);
    out("copies " + kinds.join(","));
  }

  static function throwing():Void {
    var d = new EventDispatcher();
    var trail:Array<String> = [];
    d.addEventListener("t", function(e:Event):Void {
      trail.push("thrower");
      RunOut.throwRaw("boom");
    });
    d.addEventListener("t", function(e:Event):Void trail.push("later"));
    var result = d.dispatchEvent(new Event("t"));
    out("after throw " + trail.join(",") + " " + result);
  }

  static function reentrant():Void {
    var d = new EventDispatcher();
    var calls = 0;
    d.addEventListener("again", function(e:Event):Void {
      calls++;
      d.dispatchEvent(e);
    });
    var result = d.dispatchEvent(new Event("again"));
    out("reentrant " + result + " " + (calls > 10));
  }

  static function texts():Void {
    var e = new Event("change");
    out(e.toString());
    out(new PlainSubEvent("sub").toString());
    out(e.formatToString("X") + " " + e.formatToString("Mine", "type", "bubbles", "target"));
    try {
      e.formatToString("X", "nope");
    } catch (err:flash.errors.Error) {
      out("format error " + err.errorID);
    }
    try {
      Type.createInstance(Event, []);
    } catch (err:flash.errors.Error) {
      out("no type " + err.errorID);
    }
    try {
      new EventDispatcher().dispatchEvent(null);
    } catch (err:flash.errors.Error) {
      out("null event " + err.errorID);
    }
    var copy = new Event("c", true, false).clone();
    out("clone " + copy.type + " " + copy.bubbles + " " + copy.cancelable + " " + Std.isOfType(copy, Event));
  }

  static function constants():Void {
    out("phases " + EventPhase.CAPTURING_PHASE + " " + EventPhase.AT_TARGET + " " + EventPhase.BUBBLING_PHASE);
    out("names " + Event.ENTER_FRAME + " " + Event.ADDED_TO_STAGE + " " + Event.COMPLETE);
    var channels:UInt = cast BitmapDataChannel.ALPHA;
    channels |= cast BitmapDataChannel.RED;
    out("display " + StageAlign.TOP_LEFT + " " + BlendMode.HARDLIGHT + " " + channels);
  }

  static function main():Void {
    order();
    plainTarget();
    flags();
    closures();
    redispatch();
    throwing();
    reentrant();
    texts();
    constants();
    out("end");
  }
}
