// Exceptions: typed catches among several clauses, errors of the player
// caught as values, rethrow, cleanup patterns, and a last uncaught throw.
class Problem {
  public var code:Int;
  public function new(code:Int) this.code = code;
  public function toString():String return "Problem(" + code + ")";
}

class BigProblem extends Problem {
  public function new(code:Int) super(code * 100);
}

class RunErrors {
  static var trail:Array<String> = [];

  static function raise(kind:Int):Void {
    switch (kind) {
      case 0: throw new Problem(1);
      case 1: throw new BigProblem(2);
      case 2: throw "text";
      case 3: throw 42;
      case 4: throw 1.5;
      default:
    }
  }

  static function classify(kind:Int):String {
    try {
      raise(kind);
      return "none";
    } catch (e:BigProblem) {
      return "big " + e.code;
    } catch (e:Problem) {
      return "problem " + e.code;
    } catch (e:String) {
      return "string " + e;
    } catch (e:Int) {
      return "int " + e;
    } catch (e:Dynamic) {
      return "other " + Std.string(e);
    }
  }

  static function nullAccess():String {
    var o:Dynamic = null;
    try {
      return o.field;
    } catch (e:Dynamic) {
      return Std.string(e);
    }
  }

  static function nullCall():String {
    var o:Problem = null;
    try {
      return o.toString();
    } catch (e:Dynamic) {
      return Std.string(e);
    }
  }

  static function rethrow(kind:Int):Void {
    try {
      raise(kind);
    } catch (e:Problem) {
      trail.push("saw " + e.code);
      throw e;
    }
  }

  static function outer(kind:Int):String {
    try {
      rethrow(kind);
      return "passed";
    } catch (e:Problem) {
      return "outer " + e.code;
    } catch (e:Dynamic) {
      return "outer other " + Std.string(e);
    }
  }

  // Cleanup that runs on both paths, as a finally would.
  static function guarded(kind:Int):String {
    var result = "start";
    var failure:Dynamic = null;
    try {
      raise(kind);
      result = "ok";
    } catch (e:Dynamic) {
      failure = e;
    }
    trail.push("cleanup " + kind);
    if (failure != null) result = "failed " + Std.string(failure);
    return result;
  }

  static function nested():String {
    var steps = [];
    try {
      try {
        steps.push("inner");
        throw new Problem(7);
      } catch (e:String) {
        steps.push("wrong");
      }
      steps.push("skipped");
    } catch (e:Problem) {
      steps.push("outer " + e.code);
    }
    try {
      steps.push("again");
    } catch (e:Dynamic) {
      steps.push("never");
    }
    return steps.join(" ");
  }

  static function loopWithThrows():String {
    var caught = 0, done = 0;
    for (i in 0...6) {
      try {
        if (i % 2 == 1) throw new Problem(i);
        done++;
      } catch (e:Problem) {
        caught += e.code;
      }
    }
    return caught + " " + done;
  }

  static function main() {
    var out = RunOut.line;
    out("classify " + [for (k in 0...6) classify(k)].join(", "));
    out("null access " + nullAccess());
    out("null call " + nullCall());
    out("rethrow " + outer(0) + ", " + outer(1) + ", " + outer(2) + ", " + outer(5) + " | " + trail.join(","));
    trail = [];
    out("guarded " + guarded(5) + ", " + guarded(0) + ", " + guarded(3) + " | " + trail.join(","));
    out("nested " + nested());
    out("loop " + loopWithThrows());
    // An exception thrown by a callback passes through the native sort.
    var through = "none";
    try {
      [3, 1, 2].sort(function(a, b) {
        throw new Problem(7);
      });
    } catch (e:Problem) {
      through = "problem " + e.code;
    }
    out("through native " + through);
    var caughtError:Dynamic = null;
    try {
      var a:Array<Int> = null;
      a.push(1);
    } catch (e:Dynamic) {
      caughtError = e;
    }
    out("typed " + Std.string(caughtError));
    out("end");
    RunOut.throwRaw("x");
    out("not reached");
  }
}
