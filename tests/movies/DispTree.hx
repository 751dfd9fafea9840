// The display list through script-built sprites: the order of the
// added, addedToStage, removed and removedFromStage events over a small
// tree, moves between containers, child order, lookups and their errors,
// the event phases along a>b>c, the stage as a container, and the
// interactive flags.
import flash.display.DisplayObject;
import flash.display.Sprite;
import flash.events.Event;
import flash.geom.Point;

@:keep
class Bare extends DisplayObject {
  public function new() {
    super();
  }
}

class DispTree {
  static var t = flash.Lib.trace;
  static var trail:Array<String> = [];

  static function phase(e:Event):Int return cast e.eventPhase;

  static function show(v:Dynamic):String return v == null ? "null" : Std.string(v);

  static function named(name:String):Sprite {
    var s = new Sprite();
    s.name = name;
    return s;
  }

  static function listen(o:DisplayObject):Void {
    for (type in [Event.ADDED, Event.ADDED_TO_STAGE, Event.REMOVED, Event.REMOVED_FROM_STAGE])
      o.addEventListener(type, function(e:Event) {
        var target:DisplayObject = cast e.target;
        trail.push(type + " " + target.name + "@" + o.name + "/" + phase(e));
      });
  }

  static function flush(label:String):Void {
    t(label + ": " + trail.join(", "));
    trail.splice(0, trail.length);
  }

  static function errorId(f:Void->Void):String {
    try {
      f();
    } catch (e:flash.errors.Error) {
      return Std.string(e.errorID);
    }
    return "none";
  }

  static function names(c:Sprite):String {
    var out = [];
    for (i in 0...c.numChildren) out.push(c.getChildAt(i).name);
    return out.join("");
  }

  static function events(root:Sprite):Void {
    var a = named("a"), b1 = named("b1"), b2 = named("b2"), c1 = named("c1");
    a.addChild(b1);
    a.addChild(b2);
    b1.addChild(c1);
    for (o in [a, b1, b2, c1]) listen(o);
    root.addChild(a);
    flush("add");
    root.removeChild(a);
    flush("remove");
    var d = named("d");
    listen(d);
    b2.addChild(d);
    flush("add off stage");
    root.addChild(a);
    trail.splice(0, trail.length);
    b1.addChild(d);
    flush("move");
    t("counts " + b1.numChildren + " " + b2.numChildren + " parent " + d.parent.name);
  }

  static function order(root:Sprite):Void {
    var p = named("p"), x = named("x"), y = named("y"), z = named("z");
    p.addChild(x);
    p.addChild(y);
    p.addChild(z);
    p.addChild(x);
    t("re-add first " + names(p));
    p.addChildAt(x, 3);
    t("at count " + names(p));
    p.addChildAt(x, 0);
    t("at zero " + names(p));
    p.setChildIndex(z, 1);
    t("set index " + names(p));
    p.swapChildren(x, y);
    t("swap " + names(p));
    p.swapChildrenAt(0, 2);
    t("swap at " + names(p));
    t("index " + p.getChildIndex(x) + " by name " + (p.getChildByName("y") == y) + " " + (p.getChildByName("Y") == null));
    t("contains " + p.contains(p) + " " + p.contains(x) + " " + root.contains(x) + " " + x.contains(p));
    root.addChild(p);
    t("contains deep " + root.contains(x));
    root.removeChild(p);
    var w = named("w");
    t("remove non-child " + (p.removeChild(w) == w) + " " + names(p));
    var removed:Dynamic = Reflect.callMethod(p, Reflect.field(p, "removeChild"), [new Point(1, 2)]);
    t("remove point " + untyped __typeof__(removed));
    p.removeChildAt(1);
    t("remove at " + names(p));
  }

  static function errors(root:Sprite):Void {
    var a = named("a"), b = named("b"), c = named("c");
    a.addChild(b);
    b.addChild(c);
    var rows:Array<{label:String, f:Void->Void}> = [
      {label: "addChild self", f: function() a.addChild(a)},
      {label: "addChild parent", f: function() b.addChild(a)},
      {label: "addChild grandparent", f: function() c.addChild(a)},
      {label: "addChildAt ancestor", f: function() c.addChildAt(a, 0)},
      {label: "addChild null", f: function() a.addChild(null)},
      {label: "addChildAt null", f: function() a.addChildAt(null, 0)},
      {label: "addChildAt past count", f: function() a.addChildAt(named("e"), 2)},
      {label: "addChildAt negative", f: function() a.addChildAt(named("e"), -1)},
      {label: "addChild bare", f: function() a.addChild(new Bare())},
      {label: "getChildAt past count", f: function() a.getChildAt(1)},
      {label: "getChildAt negative", f: function() a.getChildAt(-1)},
      {label: "getChildIndex non-child", f: function() a.getChildIndex(c)},
      {label: "getChildIndex null", f: function() a.getChildIndex(null)},
      {label: "removeChild none", f: function() Reflect.callMethod(a, Reflect.field(a, "removeChild"), [])},
      {label: "removeChild null", f: function() a.removeChild(null)},
      {label: "removeChildAt past count", f: function() a.removeChildAt(1)},
      {label: "setChildIndex count", f: function() a.setChildIndex(b, 1)},
      {label: "setChildIndex null", f: function() a.setChildIndex(null, 0)},
      {label: "swapChildrenAt past count", f: function() a.swapChildrenAt(0, 1)},
      {label: "swapChildren null", f: function() a.swapChildren(b, null)},
      {label: "contains null", f: function() a.contains(null)},
      {label: "transform null", f: function() Reflect.setProperty(a, "transform", null)},
    ];
    for (r in rows) t(r.label + " " + errorId(r.f));
    t("unchanged " + a.numChildren + " " + b.numChildren + " " + c.numChildren + " " + (b.parent == a) + " " + (a.parent == null));
  }

  static function flow():Void {
    var a = named("a"), b = named("b"), c = named("c");
    a.addChild(b);
    b.addChild(c);
    var phases = [];
    var stopAt = "", immediate = false;
    for (s in [a, b, c]) {
      s.addEventListener("ping", function(e:Event) {
        phases.push(s.name + phase(e));
        if (stopAt == s.name) immediate ? e.stopImmediatePropagation() : e.stopPropagation();
      }, true);
      s.addEventListener("ping", function(e:Event) {
        phases.push(s.name + phase(e));
        if (stopAt == s.name) immediate ? e.stopImmediatePropagation() : e.stopPropagation();
      });
      s.addEventListener("ping", function(e:Event) phases.push(s.name + phase(e) + "'"));
    }
    var runs:Array<{label:String, bubbles:Bool, stop:String, immediate:Bool}> = [
      {label: "bubble", bubbles: true, stop: "", immediate: false},
      {label: "no bubble", bubbles: false, stop: "", immediate: false},
      {label: "stop at target", bubbles: true, stop: "c", immediate: false},
      {label: "stop at b capture", bubbles: true, stop: "b", immediate: false},
      {label: "stop immediate at target", bubbles: true, stop: "c", immediate: true},
    ];
    for (r in runs) {
      stopAt = r.stop;
      immediate = r.immediate;
      c.dispatchEvent(new Event("ping", r.bubbles));
      t(r.label + ": " + phases.join(" "));
      phases.splice(0, phases.length);
    }
  }

  static function stage(root:Sprite):Void {
    var s = root.stage;
    t("stage children " + s.numChildren + " root first " + (s.getChildAt(0) == root) + " parent " + (root.parent == s));
    t("stage self " + errorId(function() s.addChild(s)) + " null " + errorId(function() s.addChild(null)) + " past count "
      + errorId(function() s.addChildAt(named("e"), 2)) + " set index " + errorId(function() s.setChildIndex(root, 1)));
    var e = named("e");
    s.addChildAt(e, 1);
    t("stage append " + s.numChildren + " " + (s.getChildAt(1) == e) + " " + (e.stage == s) + " " + (e.root == s));
    s.removeChild(e);
    t("stage removed " + s.numChildren + " " + (e.stage == null));
    var st:Dynamic = s;
    var aligns = [];
    for (text in ["tl", "LT", "TB", "BR", "x", "", "R"]) {
      st.align = text;
      aligns.push("'" + st.align + "'");
    }
    t("align " + aligns.join(" "));
    var modes = [];
    for (text in ["NOSCALE", "exactFit", "noborder", "bogus"]) {
      st.scaleMode = text;
      modes.push(st.scaleMode);
    }
    t("scaleMode " + modes.join(" "));
    st.setOrientation("sideways");
    t("orientation " + st.orientation + " focusRect " + st.stageFocusRect);
    st.stageFocusRect = false;
    t("focusRect " + st.stageFocusRect);
  }

  static function interactive():Void {
    var s = named("i");
    var changes = [];
    for (type in ["tabEnabledChange", "tabIndexChange", "tabChildrenChange"])
      s.addEventListener(type, function(e:Event) changes.push(type));
    var before = s.tabEnabled + " " + show(s.focusRect);
    s.tabEnabled = false;
    s.tabEnabled = false;
    s.tabIndex = 70000;
    var big = s.tabIndex;
    s.tabIndex = -1;
    s.tabChildren = true;
    t("tab " + before + " " + s.tabEnabled + " " + big + " " + s.tabIndex + " " + changes.join(","));
    s.focusRect = null;
    var afterNull = s.focusRect;
    s.focusRect = untyped __global__["undefined"];
    t("focusRect " + show(afterNull) + " " + show(s.focusRect) + " mouse " + s.mouseEnabled + " " + s.mouseChildren);
  }

  static function main() {
    var root = flash.Lib.current;
    events(root);
    order(root);
    errors(root);
    flow();
    stage(root);
    interactive();
    t("done " + root.numChildren);
  }
}
