// Display-object properties, child ranges, sprite flags and the stage's
// own members through real display objects: units and rounding of the
// geometry properties, blend mode names, the cache-as-bitmap record seen
// through filters, removeChildren ranges, focus and the stage members
// that repeat the container and dispatcher ones, and the members that
// only log (their lines go to standard error); addFrameScript past a
// frame whose conversion raises; the mouse drag.
import flash.display.DisplayObject;
import flash.display.Sprite;
import flash.events.Event;
import flash.geom.Point;
import flash.geom.Rectangle;

class PlayStage {
  static var t = flash.Lib.trace;

  static function show(v:Dynamic):String return v == null ? "null" : Std.string(v);

  static function errorId(f:Void->Void):String {
    try {
      f();
    } catch (e:flash.errors.Error) {
      return Std.string(e.errorID);
    }
    return "none";
  }

  static function rect(r:Rectangle):String return r == null ? "null" : r.x + "," + r.y + "," + r.width + "," + r.height;

  static function list(a:Array<Dynamic>):String return a == null ? "null" : "[" + a.map(show).join(",") + "]";

  static function named(name:String):Sprite {
    var s = new Sprite();
    s.name = name;
    return s;
  }

  static function geometry(root:Sprite):Void {
    // Off the display list: a z on a child of root would make root 3D.
    var d = new Sprite();
    d.x = 10;
    d.z = 1;
    d.scaleX = 0.5;
    d.rotation = 30;
    t("geometry x " + d.x + " z " + d.z + " scaleX " + d.scaleX + " rotationZ " + Math.round(d.rotationZ));
    var s = new Sprite();
    root.addChild(s);
    s.alpha = 2;
    var unclamped = s.alpha;
    s.alpha = Math.NaN;
    t("alpha " + unclamped + " after NaN " + s.alpha);
    var modes = [];
    for (m in ["Multiply", "multiply", "hardlight", "layer", "bogus", "normal"]) {
      s.blendMode = cast m;
      modes.push(s.blendMode);
    }
    t("blendMode " + modes.join(" "));
    s.blendMode = cast "multiply";
    try {
      s.blendMode = null;
      t("blendMode null -> set");
    } catch (e:flash.errors.TypeError) {
      t("blendMode null -> TypeError " + e.errorID + " keeps " + s.blendMode);
    }
    s.scrollRect = new Rectangle(0.3, 0.7, 10.4, 10.5);
    var rounded = rect(s.scrollRect);
    s.scrollRect = new Rectangle(-0.5, 0, 1, 1);
    var negative = rect(s.scrollRect);
    s.scrollRect = null;
    t("scrollRect " + rounded + " " + negative + " " + rect(s.scrollRect));
    s.scale9Grid = new Rectangle(1, 2, 0, 4);
    var flat = rect(s.scale9Grid);
    s.scale9Grid = new Rectangle(1, 2, 3, 4);
    t("scale9Grid " + flat + " " + rect(s.scale9Grid));
    var p = new Sprite();
    root.addChild(p);
    p.x = 10;
    var g = p.localToGlobal(new Point(1, 2));
    var back = p.globalToLocal(new Point(12, 2));
    var mouse = p.mouseX + "," + p.mouseY;
    root.removeChild(p);
    t("points " + g.x + "," + g.y + " local " + back.x + "," + back.y + " mouse " + mouse + " bounds " + rect(s.getBounds(null))
      + " " + rect(s.getBounds(s)) + " hit " + s.hitTestObject(s) + " " + s.hitTestPoint(10, 0));
    var m = named("m");
    root.addChild(m);
    s.mask = m;
    var masked = s.mask == m;
    s.mask = null;
    t("mask " + masked + " cleared " + show(s.mask) + " visible " + s.visible);
    s.name = null;
    t("name after null '" + s.name + "'");
    root.removeChild(s);
    root.removeChild(m);
  }

  static function cached(root:Sprite):Void {
    var s = new Sprite();
    root.addChild(s);
    t("cache start " + s.cacheAsBitmap + " " + list(s.filters));
    s.cacheAsBitmap = true;
    t("cache on " + s.cacheAsBitmap + " " + list(s.filters));
    s.filters = [];
    t("empty filters keep the record " + s.cacheAsBitmap + " " + list(s.filters));
    var foreign:Array<Dynamic> = [null, 5, "blur", {}, new Point(1, 1)];
    s.filters = cast foreign;
    t("foreign elements " + s.cacheAsBitmap + " " + list(s.filters));
    Reflect.setProperty(s, "filters", 5);
    t("not an Array " + s.cacheAsBitmap + " " + list(s.filters));
    s.cacheAsBitmap = false;
    t("cache off " + s.cacheAsBitmap + " " + list(s.filters));
    s.filters = [];
    s.filters = null;
    t("no set " + s.cacheAsBitmap + " " + list(s.filters));
    root.removeChild(s);
  }

  static function names(c:Sprite):String {
    var out = [];
    for (i in 0...c.numChildren) out.push(c.getChildAt(i).name);
    return out.join("");
  }

  static function filled(count:Int):Sprite {
    var p = new Sprite();
    for (i in 0...count) p.addChild(named(String.fromCharCode(97 + i)));
    return p;
  }

  static function ranges():Void {
    var rows:Array<{label:String, begin:Int, end:Int}> = [
      {label: "all", begin: 0, end: 0x7fffffff},
      {label: "1 to 3", begin: 1, end: 3},
      {label: "2 to 2", begin: 2, end: 2},
      {label: "3 to 1", begin: 3, end: 1},
      {label: "from 4", begin: 4, end: 0x7fffffff},
      {label: "from 5", begin: 5, end: 0x7fffffff},
      {label: "negative begin", begin: -1, end: 2},
      {label: "negative end", begin: 0, end: -1},
    ];
    for (r in rows) {
      var p = filled(5);
      var id = errorId(function() p.removeChildren(r.begin, r.end));
      t("removeChildren " + r.label + " " + id + " left " + names(p));
    }
    var p = filled(5);
    p.removeChildren();
    t("removeChildren default left " + p.numChildren + " again " + errorId(function() p.removeChildren()));
  }

  static function flags():Void {
    var s = new Sprite();
    var start = s.useHandCursor + " " + s.buttonMode + " " + s.mouseEnabled + " " + s.doubleClickEnabled;
    s.useHandCursor = true;
    s.buttonMode = true;
    s.mouseEnabled = false;
    s.doubleClickEnabled = true;
    var set = s.useHandCursor + " " + s.buttonMode + " " + s.mouseEnabled + " " + s.doubleClickEnabled;
    s.useHandCursor = false;
    t("sprite flags " + start + " / " + set + " / " + s.useHandCursor);
    var area = new Sprite();
    s.hitArea = area;
    var kept = s.hitArea == area;
    s.hitArea = null;
    var st:Dynamic = s;
    t("hitArea " + kept + " " + show(s.hitArea) + " dropTarget " + show(s.dropTarget) + " soundTransform "
      + show(st.soundTransform));
    var c:flash.display.MovieClip = flash.Lib.current;
    t("clip enabled " + c.enabled + " trackAsMenu " + c.trackAsMenu);
  }

  static function stage(root:Sprite):Void {
    var s = root.stage;
    var st:Dynamic = s;
    t("stage focus " + show(s.focus) + " null " + errorId(function() s.focus = null) + " sprite "
      + errorId(function() s.focus = root) + " after " + show(s.focus));
    t("stage name " + s.name);
    t("stage size " + s.stageWidth + "x" + s.stageHeight + " extent " + s.width + "x" + s.height + " frameRate "
      + s.frameRate);
    t("stage children " + s.numChildren + " removeChildAt " + errorId(function() s.removeChildAt(1)) + " swapChildrenAt "
      + errorId(function() s.swapChildrenAt(0, 1)) + " setChildIndex null " + errorId(function() s.setChildIndex(null, 0)));
    var e = named("e");
    s.addChild(e);
    s.swapChildrenAt(0, 1);
    var swapped = s.getChildAt(0) == e;
    s.setChildIndex(e, 1);
    var removed = s.removeChildAt(1) == e;
    t("stage order swapped " + swapped + " removed " + removed + " root first " + (s.getChildAt(0) == root));
    var mouse = s.mouseChildren;
    s.mouseChildren = false;
    var off = s.mouseChildren;
    s.mouseChildren = true;
    t("stage mouseChildren " + mouse + " " + off + " " + s.mouseChildren);
    var heard = [];
    var listener = function(ev:Event) heard.push(ev.type + "@" + ev.eventPhase);
    var before = s.hasEventListener("ping") + " " + s.willTrigger("ping");
    s.addEventListener("ping", listener);
    var dispatched = s.dispatchEvent(new Event("ping"));
    var childTriggers = root.willTrigger("ping");
    s.removeEventListener("ping", listener);
    t("stage events " + before + " / " + s.hasEventListener("ping") + " " + dispatched + " " + heard.join(",")
      + " child " + childTriggers);
    t("stage orientation '" + st.deviceOrientation + "' auto " + st.autoOrients + " supports "
      + untyped flash.display.Stage.supportsOrientationChange);
    t("stage unimplemented '" + st.quality + "' " + st.tabChildren + " " + st.fullScreenWidth + " " + show(st.textSnapshot)
      + " " + show(st.fullScreenSourceRect) + " " + st.isFocusInaccessible());
    st.stageWidth = 5;
    t("stage width kept " + (s.stageWidth != 5));
  }

  // The mouse drags at most one object: a second startDrag is ignored,
  // and stopDrag on any sprite ends the drag. Read on the next frames
  // (the pointer rests at 0,0).
  static function drags(root:Sprite):Void {
    var a = named("a"), b = named("b"), c = named("c");
    for (s in [a, b, c]) root.addChild(s);
    a.x = 50;
    b.x = 70;
    c.x = 50;
    a.startDrag(true);
    b.startDrag(true);
    var frame = 0;
    var step:Event->Void = null;
    step = function(e:Event) {
      frame++;
      t("drag frame " + frame + " a " + a.x + "," + a.y + " b " + b.x + "," + b.y + " c " + c.x + "," + c.y);
      if (frame == 1) {
        b.stopDrag();
        a.x = 40;
        c.startDrag(false, new Rectangle(20, 5, 10, 0));
      } else {
        c.stopDrag();
        root.removeEventListener(Event.ENTER_FRAME, step);
        for (s in [a, b, c]) root.removeChild(s);
      }
    };
    root.addEventListener(Event.ENTER_FRAME, step);
  }

  // A frame whose conversion raises: its pair is skipped, the later
  // pairs are kept, and the error reaches the caller. The kept function
  // runs at the next frame-constructed pass.
  static function frameScripts(root:flash.display.MovieClip):Void {
    var raising:Dynamic = {valueOf: function():Dynamic throw "bad frame"};
    var caught = "none";
    try {
      untyped root.addFrameScript(raising, function() t("skipped script ran"), 0, function() t("frame script ran"));
    } catch (e:Dynamic) {
      caught = Std.string(e);
    }
    t("addFrameScript raised " + caught);
  }

  static function main() {
    var root = flash.Lib.current;
    frameScripts(root);
    drags(root);
    geometry(root);
    cached(root);
    ranges();
    flags();
    stage(root);
    t("done " + (root.numChildren - 3));
  }
}
