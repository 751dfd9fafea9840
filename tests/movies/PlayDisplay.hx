// Display-list events through real sprites: added then addedToStage depth
// first, removed then removedFromStage; capture, target and bubble
// phases along a>b>c and stopPropagation at the target; the errors of
// addChild.
import flash.display.DisplayObject;
import flash.display.Sprite;
import flash.events.Event;

class PlayDisplay {
  static var t = flash.Lib.trace;

  static function phase(e:Event):Int return cast e.eventPhase;

  static function named(name:String):Sprite {
    var s = new Sprite();
    s.name = name;
    return s;
  }

  static function listen(o:DisplayObject, trail:Array<String>):Void {
    for (type in [Event.ADDED, Event.ADDED_TO_STAGE, Event.REMOVED, Event.REMOVED_FROM_STAGE])
      o.addEventListener(type, function(e:Event) {
        if (phase(e) == 2) trail.push(type + " " + o.name);
      });
  }

  static function errorId(f:Void->Void):String {
    try {
      f();
    } catch (e:flash.errors.Error) {
      return Std.string(e.errorID);
    }
    return "none";
  }

  static function main() {
    var root = flash.Lib.current;
    var a = named("a"), b = named("b"), c = named("c");
    a.addChild(b);
    b.addChild(c);
    var trail = [];
    listen(a, trail);
    listen(b, trail);
    listen(c, trail);
    root.addChild(a);
    t("add: " + trail.join(", "));
    trail.splice(0, trail.length);
    root.removeChild(a);
    t("remove: " + trail.join(", "));
    trail.splice(0, trail.length);
    root.addChild(a);
    t("on stage " + (c.stage == root.stage) + " root " + (c.root == root));

    var phases = [];
    var stopAtC = false;
    for (o in [a, b, c]) {
      var s:Sprite = o;
      s.addEventListener("ping", function(e:Event) phases.push(s.name + phase(e)), true);
      s.addEventListener("ping", function(e:Event) {
        phases.push(s.name + phase(e));
        if (stopAtC && s == c) e.stopPropagation();
      });
    }
    c.dispatchEvent(new Event("ping", true));
    t("bubble: " + phases.join(" "));
    phases.splice(0, phases.length);
    stopAtC = true;
    c.dispatchEvent(new Event("ping", true));
    t("stopped: " + phases.join(" "));

    t("self " + errorId(function() a.addChild(a)));
    t("ancestor " + errorId(function() c.addChild(a)));
    t("null " + errorId(function() a.addChild(null)));
    t("index " + errorId(function() a.addChildAt(named("d"), 5)));
    t("children " + a.numChildren + " " + b.numChildren + " " + c.numChildren);
  }
}
