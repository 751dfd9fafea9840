// Timelines moved by script. The test wraps this movie so that the root
// timeline has six frames in two scenes, "intro" (frames 1-3, labels
// "start" at 1 and "Mid" at 3) and "main" (frames 4-6, label "Run" at 5),
// and holds on its first frame the child "kid", a three-frame clip
// without scenes (labels "Go" at 1 and "End" at 3). The checks run on the
// first enterFrame, with the root stopped.
import flash.display.MovieClip;
import flash.display.Scene;
import flash.events.Event;

class DispTimeline {
  static var t = flash.Lib.trace;

  static function errorId(f:Void->Void):String {
    try {
      f();
    } catch (e:flash.errors.Error) {
      return "error " + e.errorID;
    }
    return "ok";
  }

  static function at(c:MovieClip):String {
    return "frame " + c.currentFrame + " label " + c.currentLabel + " frameLabel " + c.currentFrameLabel;
  }

  static function scene(s:Scene):String {
    var labels = [];
    for (l in s.labels) labels.push(l.name + "@" + l.frame);
    return "'" + s.name + "':" + s.numFrames + "[" + labels.join(" ") + "]";
  }

  static function scenes(c:MovieClip):String {
    var out = [];
    for (s in c.scenes) out.push(scene(s));
    return out.join(" ");
  }

  static function goto(c:MovieClip, label:String, frame:Dynamic, ?sceneName:String):Void {
    var r = errorId(function() c.gotoAndStop(frame, sceneName));
    t(label + ": " + r + ", " + at(c));
  }

  static function child(root:MovieClip):MovieClip {
    var kid:MovieClip = cast root.getChildByName("kid");
    t("kid " + (kid != null) + " frames " + kid.totalFrames + " scenes " + scenes(kid) + " current " + kid.currentScene.name.length);
    goto(kid, "kid 1", 1);
    goto(kid, "kid 2", 2);
    goto(kid, "kid end", "end");
    goto(kid, "kid '0'", "0");
    goto(kid, "kid '3'", "3");
    goto(kid, "kid unknown", "nothing");
    goto(kid, "kid empty", "");
    goto(kid, "kid scene", "Go", "x");
    goto(kid, "kid 0", 0);
    goto(kid, "kid -5", -5);
    goto(kid, "kid 100", 100);
    kid.nextFrame();
    t("kid next at end: " + at(kid));
    kid.gotoAndStop(2);
    untyped kid.addFrameScript(0, function() t("kid f"), 1, function() t("kid g"), 0, function() t("kid h"), 2,
      function() t("kid i"));
    t("kid scripts added");
    kid.gotoAndStop(3);
    kid.gotoAndStop(1);
    kid.prevFrame();
    t("kid prev at start: " + at(kid));
    return kid;
  }

  static function timeline(root:MovieClip):Void {
    t("root " + at(root) + " of " + root.totalFrames + " scenes " + scenes(root) + " current " + root.currentScene.name);
    goto(root, "root mid", "mid");
    goto(root, "root run outside scene", "run");
    goto(root, "root unknown", "nowhere");
    goto(root, "root no such scene", "start", "nope");
    goto(root, "root label of other scene", "start", "main");
    goto(root, "root run in main", "RUN", "main");
    t("scene " + root.currentScene.name + " labels " + root.currentLabels.length);
    goto(root, "root 6", 6);
    root.prevScene();
    t("prevScene: " + at(root) + " " + root.currentScene.name);
    root.nextScene();
    t("nextScene: " + at(root) + " " + root.currentScene.name);
    goto(root, "root 1", 1);
    goto(root, "root 5 across scenes", 5);
  }

  static function frameScripts(root:MovieClip):Void {
    var s = function(name:String) return function() t("script " + name + " at " + root.currentFrame);
    untyped root.addFrameScript(0, s("a"), 1, s("b"), 2, s("c"), 3, s("d"), 4, s("e"), 5, s("f"), 5, s("g"));
    t("scripts added");
    root.gotoAndStop(6);
    untyped root.addFrameScript(5, s("h"));
    t("replaced at the current frame");
    root.gotoAndStop(6);
    untyped root.addFrameScript(100, s("x"), 2, s("y"), 5);
    root.gotoAndStop(3);
    root.gotoAndStop(2);
    root.gotoAndStop(2);
    t("same frame twice ran once");
  }

  static function names(root:MovieClip, kid:MovieClip):Void {
    t("rename placed " + errorId(function() kid.name = "other") + " " + kid.name);
    root.removeChild(kid);
    t("rename removed " + errorId(function() kid.name = "other") + " " + kid.name);
  }

  static function main() {
    var root = flash.Lib.current;
    root.stop();
    var first:Event->Void = null;
    first = function(e:Event) {
      root.removeEventListener(Event.ENTER_FRAME, first);
      var kid = child(root);
      timeline(root);
      frameScripts(root);
      names(root, kid);
      t("done");
    };
    root.addEventListener(Event.ENTER_FRAME, first);
  }
}
