// The player's class library from script: errors, QName, Namespace and
// Function members, and the errors they raise.
class RunLibrary {
  static function needsProblem(p:RunLibraryProblem):String return "got " + p;

  static function failure(f:Void->Dynamic):String {
    try {
      return "returned " + Std.string(f());
    } catch (e:Dynamic) {
      var id:Dynamic = untyped e.errorID;
      return Std.string(e) + " #" + id;
    }
  }

  static function main() {
    var out = RunOut.line;
    #if flash
    var typeError = new flash.errors.TypeError("bad", 1034);
    out("error " + typeError.toString() + " | " + typeError.message + " | " + typeError.errorID + " | " + typeError.name);
    var plain = new flash.errors.Error();
    var ranged = new flash.errors.RangeError("far");
    out("errors " + plain.toString() + " | " + plain.errorID + " | " + ranged.toString() + " | " + Std.isOfType(ranged, flash.errors.Error));
    var qnameFunction:Dynamic = untyped __global__["QName"];
    var anyName:Dynamic = qnameFunction(null, "a");
    var named = new flash.utils.QName("urn:x", "b");
    out("qname " + Std.string(anyName) + " " + Std.string(named) + " " + named.localName + " " + named.uri + " " + (untyped anyName.uri == null));
    var ns = new flash.utils.Namespace(5, "u");
    var bare = new flash.utils.Namespace("urn:y");
    out("namespace " + Std.string(ns.prefix) + " " + ns.uri + " " + Std.string(ns) + " " + bare.uri + " " + Std.string(bare.prefix));
    // Function members.
    var add = function(a:Int, b:Int) return a + b;
    var f:Dynamic = add;
    var none:Dynamic = function() return "none";
    out("function " + f.length + " " + none.length + " " + f.call(null, 2, 3) + " " + f.apply(null, [4, 5]) + " " + f.toString() + " " +
      none.apply(null, null) + " " + none.call());
    var who:Dynamic = function(suffix:String) return untyped __this__.tag + suffix;
    out("receiver " + who.call({tag: "t"}, "!") + " " + who.apply({tag: "u"}, ["?"]));
    // Method closures: the declared parameter count, and the receiver
    // they were taken from, whatever call passes.
    var method:Dynamic = needsProblem;
    var problem = new RunLibraryProblem();
    var bound:Dynamic = problem.pair;
    var text:Dynamic = problem.toString;
    out("closure " + method.length + " " + bound.length + " " + bound(3, 4) + " " + text.call({}));
    var functionClass:Dynamic = untyped __global__["Function"];
    var empty:Dynamic = functionClass();
    out("function class " + Std.string(empty()) + " " + empty.length + " " + empty.toString());
    // Raised errors with their ids.
    out("eval " + failure(function() return functionClass("return 1")));
    out("coerce " + failure(function() return Reflect.callMethod(null, needsProblem, ["text"])));
    out("apply " + failure(function() return f.apply(null, 5)));
    out("null " + failure(function() {
      var o:Dynamic = null;
      return o.field;
    }));
    out("undefined call " + failure(function() {
      var o:Dynamic = {};
      return o.missing();
    }));
    out("passes " + failure(function() return needsProblem(new RunLibraryProblem())));
    #end
  }
}

class RunLibraryProblem {
  public function new() {}
  public function toString():String return "problem";
  public function pair(a:Int, b:Int):Int return a + b;
}
