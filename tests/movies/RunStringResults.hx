// String and RegExp results from byte code, one case a line: split with
// a RegExp (groups, limits, empty matches), match and search (also
// without an argument), replace (dollar sequences, functions, text
// patterns, lastIndex), fromCharCode and unescape of UTF-16 surrogates,
// and toLocaleString of strings in an Array.
class RunStringResults {
  static function out(s:String) RunOut.line(s);

  static function re(source:String, flags:String):Dynamic {
    #if flash
    return new flash.utils.RegExp(source, flags);
    #else
    return js.Syntax.code("new RegExp({0}, {1})", source, flags);
    #end
  }

  // The native String class and global functions.
  static function stringClass():Dynamic {
    #if flash
    return untyped __global__["String"];
    #else
    return js.Syntax.code("String");
    #end
  }

  static function unescape(text:String):String {
    #if flash
    return untyped __global__["unescape"](text);
    #else
    return js.Syntax.code("unescape({0})", text);
    #end
  }

  static function escape(text:String):String {
    #if flash
    return untyped __global__["escape"](text);
    #else
    return js.Syntax.code("escape({0})", text);
    #end
  }

  static function isUndefined(v:Dynamic):Bool {
    #if flash
    return untyped __typeof__(v) == "undefined";
    #else
    return js.Syntax.typeof(v) == "undefined";
    #end
  }

  static function undef():Dynamic {
    #if flash
    return untyped __global__["undefined"];
    #else
    return js.Lib.undefined;
    #end
  }

  static function fromCodes(codes:Array<Int>):String {
    var cls = stringClass();
    return Reflect.callMethod(cls, Reflect.field(cls, "fromCharCode"), cast codes);
  }

  // The character codes of a text.
  static function codes(s:String):String {
    var d:Dynamic = s;
    var parts = [];
    for (i in 0...s.length) parts.push(Std.string(d.charCodeAt(i)));
    return s.length + ":" + parts.join(",");
  }

  // An array as "[e0|e1|...]", undefined elements by name and empty texts
  // as ''.
  static function show(v:Dynamic):String {
    if (v == null) return Std.string(v);
    var a:Array<Dynamic> = v;
    var parts = [];
    for (i in 0...a.length) {
      var e:Dynamic = a[i];
      parts.push(isUndefined(e) ? "undefined" : e == "" ? "''" : Std.string(e));
    }
    return "[" + parts.join("|") + "]";
  }

  static function main() {
    var s:Dynamic = "a1b2c";
    // split with a RegExp: groups follow each piece and count against the
    // limit; the expression's state plays no part.
    var digit = re("(\\d)", "");
    out("'a1b2c'.split(/(\\d)/) -> " + show(s.split(digit)));
    out("'a1b2c'.split(/(\\d)/, 2) -> " + show(s.split(digit, 2)));
    out("'a1b2c'.split(/(\\d)/, 3) -> " + show(s.split(digit, 3)));
    var hello:Dynamic = "hello";
    var l = re("l", "");
    out("'hello'.split(/l/) twice -> " + show(hello.split(l)) + " " + show(hello.split(l)) + " global " + l.global);
    var ab:Dynamic = "ab";
    out("'ab'.split(/(x)|b/) -> " + show(ab.split(re("(x)|b", ""))));
    var abc:Dynamic = "abc";
    out("'abc'.split(/x*/) -> " + show(abc.split(re("x*", ""))));
    var empty:Dynamic = "";
    out("''.split(/x*/) -> " + show(empty.split(re("x*", ""))) + " ''.split(/a/) -> " + show(empty.split(re("a", ""))));
    out("'hello'.split(new RegExp(), 2) -> " + show(hello.split(re("", ""), 2)));
    var nulls:Dynamic = "anullb";
    out("'anullb'.split(null) -> " + show(nulls.split(null)));
    var undefs:Dynamic = "aundefinedb";
    out("'aundefinedb'.split(undefined) -> " + show(undefs.split(undef())));
    // match and search.
    var text:Dynamic = "a1 a2 a3";
    var ag = re("a(.)", "g");
    ag.lastIndex = 4;
    out("'a1 a2 a3'.match(/a(.)/g) from lastIndex 4 -> " + show(text.match(ag)) + " lastIndex " + ag.lastIndex);
    out("'a1 a2 a3'.match(/x/g) -> " + show(text.match(re("x", "g"))));
    var once = re("a(.)", "");
    once.lastIndex = 3;
    var m:Dynamic = text.match(once);
    out("'a1 a2 a3'.match(/a(.)/) -> " + show(m) + " index " + m.index + " lastIndex " + once.lastIndex);
    var aaa:Dynamic = "aaa";
    out("'aaa'.match(/a*/g) -> " + show(aaa.match(re("a*", "g"))));
    out("'ab'.match(/x*/g) -> " + show(ab.match(re("x*", "g"))));
    out("'abc'.match() -> " + show(abc.match()) + " 'abc'.search() -> " + abc.search());
    out("'abc'.match(undefined) -> " + show(abc.match(undef())) + " 'abc'.search(undefined) -> " +
      abc.search(undef()));
    var bg = re("b", "g");
    bg.lastIndex = 3;
    out("'abab'.search(/b/g) from lastIndex 3 -> " + (untyped "abab").search(bg) + " lastIndex " + bg.lastIndex);
    out("'a.b'.search('.') -> " + (untyped "a.b").search("."));
    // replace: dollar sequences.
    var two:Dynamic = "one two";
    out("'one two'.replace(/(\\w+) (\\w+)/, '$2-$1') -> " + two.replace(re("(\\w+) (\\w+)", ""), "$2-$1"));
    out("'abc'.replace(/b/, '<$&|$`|$\\'|$$|$>') -> " + abc.replace(re("b", ""), "<$&|$`|$'|$$|$>"));
    var ten:Dynamic = "abcdefghij";
    out("'abcdefghij'.replace(10 groups, '$10$1') -> " +
      ten.replace(re("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", ""), "$10$1"));
    out("'abc'.replace(/(b)/, '<$11|$20|$2|$0>') -> " + abc.replace(re("(b)", ""), "<$11|$20|$2|$0>"));
    out("'abc'.replace(/(b)/, '<$01>') -> " + abc.replace(re("(b)", ""), "<$01>"));
    out("'xay'.replace(/(a)|(b)/, '[$1|$2]') -> " + (untyped "xay").replace(re("(a)|(b)", ""), "[$1|$2]"));
    // replace: global walks and lastIndex.
    var a1b22:Dynamic = "a1b22";
    var dg = re("\\d", "g");
    dg.lastIndex = 2;
    out("'a1b22'.replace(/\\d/g, '<$`>') -> " + a1b22.replace(dg, "<$`>") + " lastIndex " + dg.lastIndex);
    out("'aaa'.replace(/a*/g, '-') -> " + aaa.replace(re("a*", "g"), "-"));
    out("'abc'.replace(/(?=b)/g, '-') -> " + abc.replace(re("(?=b)", "g"), "-"));
    out("'aaa'.replace(new RegExp('', 'g'), 'x') -> " + aaa.replace(re("", "g"), "x"));
    // replace: functions get the match, groups, position and text.
    var angle:Dynamic = "<<a>>";
    var calls = [];
    var record = Reflect.makeVarArgs(function(args:Array<Dynamic>) {
      calls.push(args.map(function(a) return isUndefined(a) ? "undefined" : Std.string(a)).join(","));
      return "(" + args.length + ")";
    });
    out("'<<a>>'.replace(/(a)|(b)/g, f) -> " + angle.replace(re("(a)|(b)", "g"), record) + " calls " + calls.join(";"));
    var upper = function(match:String, group:String, at:Int, whole:String) return group.toUpperCase() + at;
    out("'xbxc'.replace(/x(.)/g, f) -> " + (untyped "xbxc").replace(re("x(.)", "g"), upper));
    // replace: other patterns are text, and a missing replacement is
    // "undefined".
    out("'a.b.c'.replace('.', '-') -> " + (untyped "a.b.c").replace(".", "-"));
    out("'aa$aa'.replace('$', 'Z') -> " + (untyped "aa$aa").replace("$", "Z"));
    out("'abc'.replace(undefined, 'Z') -> " + abc.replace(undef(), "Z") + " 'abc'.replace('b') -> " +
      abc.replace("b"));
    // fromCharCode and unescape: UTF-16 units joined into characters.
    out("fromCharCode(0xD83D, 0xDE00) -> " + codes(fromCodes([0xD83D, 0xDE00])));
    out("fromCharCode(0xD83D, 65) -> " + codes(fromCodes([0xD83D, 65])));
    out("fromCharCode(0xDC00) -> " + codes(fromCodes([0xDC00])));
    out("fromCharCode(65 + 65536, 66) -> " + codes(fromCodes([65 + 65536, 66])));
    out("unescape('%uD83D%uDE00') -> " + codes(unescape("%uD83D%uDE00")));
    out("unescape('%uD83Dx') -> " + codes(unescape("%uD83Dx")));
    out("unescape('%u00%41%zz') -> " + unescape("%u00%41%zz"));
    out("escape(fromCharCode(0xD83D, 0xDE00)) -> " + escape(fromCodes([0xD83D, 0xDE00])));
    // toLocaleString of strings in an Array: the strings have none of
    // their own, so Object's answers.
    var words:Dynamic = ["a", "b"];
    out("['a', 'b'].toLocaleString() -> " + words.toLocaleString());
  }
}
