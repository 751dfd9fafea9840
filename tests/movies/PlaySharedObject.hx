// SharedObject over the save store, run more than once against one data
// folder: the first run (no save yet) fills the data and flushes it, the
// second prints what the first run's save brought back and flushes it
// again. Names with forbidden characters give null; the default path and
// a null path name two objects.
import flash.net.SharedObject;
import flash.net.SharedObjectFlushStatus;

class PlaySharedObject {
  static var t = flash.Lib.trace;

  static function getLocal(args:Array<Dynamic>):SharedObject {
    return Reflect.callMethod(SharedObject, Reflect.field(SharedObject, "getLocal"), args);
  }

  static function flushed(so:SharedObject):String {
    try {
      return so.flush();
    } catch (e:flash.errors.Error) {
      return "error " + e.errorID;
    }
  }

  static function has(o:Dynamic, name:String):String {
    return o.hasOwnProperty(name) ? "present" : "missing";
  }

  static function kind(v:Dynamic):String {
    return untyped __typeof__(v);
  }

  static function main():Void {
    var so = SharedObject.getLocal("corvellan");
    t("getLocal twice -> " + (so == SharedObject.getLocal("corvellan") ? "one object" : "two objects"));
    var noPath = getLocal(["save"]);
    var nullPath = getLocal(["save", null]);
    t("no path, null path -> " + (noPath == nullPath ? "one object" : "two objects"));
    for (name in ["a b", "a:b", "a~b", "a\tb"]) t("name '" + name + "' -> " + getLocal([name]));
    t("FLUSHED -> " + SharedObjectFlushStatus.FLUSHED + ", PENDING -> " + SharedObjectFlushStatus.PENDING);
    var d:Dynamic = so.data;
    if (d.run == null) {
      t("first run");
      d.n = 1.25;
      d.i = -3;
      var u:UInt = untyped __global__["uint"](4000000000.0);
      d.u = u;
      d.b = true;
      d.s = "x";
      d.z = null;
      d.w = untyped __global__["undefined"];
      var o = {k: 1};
      d.first = o;
      d.second = o;
      Reflect.setField(d, "a.c", 7);
      d.arr = [5, [6]];
      d.f = function() {};
      d.run = 1;
      noPath.data.which = "no path";
      nullPath.data.which = "null path";
      t("flush noPath -> " + flushed(noPath));
      t("flush nullPath -> " + flushed(nullPath));
    } else {
      t("run " + (d.run + 1));
      for (name in ["n", "i", "u", "b", "s", "z", "w"]) {
        var v:Dynamic = Reflect.field(d, name);
        t(name + " -> " + kind(v) + " " + Std.string(v) + " " + has(d, name));
      }
      t("i is int -> " + Std.isOfType(d.i, Int) + ", u is uint -> " + (untyped __is__(d.u, __global__["uint"])));
      // The object is written under the first of its two names the walk reaches.
      var kept:Dynamic = d.hasOwnProperty("first") ? d.first : d.second;
      t("first, second -> " + (has(d, "first") == has(d, "second") ? "both or none" : "one") + ", k " + kept.k);
      t("'a.c' -> " + has(d, "a.c") + ", 'c' -> " + has(d, "c"));
      t("arr -> " + d.arr.length + " [" + d.arr[0] + ", [" + d.arr[1][0] + "]] " + Std.isOfType(d.arr[1], Array));
      t("f -> " + has(d, "f"));
      t("noPath -> " + noPath.data.which + ", nullPath -> " + nullPath.data.which);
      d.run = d.run + 1;
    }
    t("flush -> " + flushed(so));
    t("flush of new SharedObject() -> " + flushed(new SharedObject()));
  }
}
