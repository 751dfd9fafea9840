// URLVariables from script: decoding texts into properties (escapes,
// zero escapes, '+', empty names, repeated names collected in an Array,
// CR), decode into an object that already has properties (an Array, a
// String or null there), toString's encoding of names, values and Array
// values, and the fields and constants of the small flash.net classes.
import flash.net.URLLoader;
import flash.net.URLLoaderDataFormat;
import flash.net.URLRequestHeader;
import flash.net.URLRequestMethod;
import flash.net.URLVariables;

class RunURLVariables {
  static function out(s:String) RunOut.line(s);

  // Control characters as \xNN, so that each case stays one line.
  static function shown(s:String):String {
    var b = new StringBuf();
    for (i in 0...s.length) {
      var c = s.charCodeAt(i);
      if (c < 0x20) b.add("\\x" + StringTools.hex(c, 2)) else b.add(s.charAt(i));
    }
    return b.toString();
  }

  // The properties sorted by name: name="value" (type if not String).
  static function props(v:URLVariables):String {
    var names = Reflect.fields(v);
    names.sort(function(a, b) return a < b ? -1 : a > b ? 1 : 0);
    var parts = [];
    for (n in names) {
      var value:Dynamic = Reflect.field(v, n);
      var kind = Std.isOfType(value, String) ? "" : Std.isOfType(value, Array) ? ":Array" : ":" + Type.typeof(value);
      parts.push("'" + shown(n) + "'='" + shown(Std.string(value)) + "'" + kind);
    }
    return parts.length == 0 ? "(none)" : parts.join(" ");
  }

  static function decoded(text:String):String {
    try {
      return props(new URLVariables(text));
    } catch (e:Dynamic) {
      return "error " + Type.getClassName(Type.getClass(e));
    }
  }

  static function encoded(name:String, value:Dynamic):String {
    var v = new URLVariables();
    Reflect.setField(v, name, value);
    return v.toString();
  }

  static function main() {
    var texts = [
      "a=1&b=%41%42&c", "n=Tom%26Jerry", "x=%00y", "x=%zz", "x=%0z1", "a=1&&b=2", "a=1&a=2", "a=1&", "p=a+b",
      "e=x=y", "a=1&a=2&a=3", "%%41=v", "h=%9z", "r=a\rb", "u=%C3%A9", "k=%E9", "=v", "=v&", "", "&", "t=%", "t=%4", "x=%00%41",
      "toString=1",
    ];
    for (t in texts) out("decode '" + shown(t) + "' -> " + decoded(t));

    var v = new URLVariables("a=1");
    v.decode("b=2&a=3");
    out("decode into a=1 'b=2&a=3' -> " + props(v));
    var d:Dynamic = v;
    d.decode(null);
    out("decode null -> " + props(v));
    var held = new URLVariables();
    var dh:Dynamic = held;
    dh.list = [0, 1];
    dh.gone = null;
    held.decode("list=2&gone=x&b=1");
    out("decode into list=[0,1] gone=null 'list=2&gone=x&b=1' -> " + props(held) + ", list length " + dh.list.length);
    var one = new URLVariables();
    Reflect.setField(one, "n", ["x y", 2]);
    out("toString n=[x y, 2] -> " + one.toString());
    Reflect.setField(one, "n", []);
    out("toString n=[] -> '" + one.toString() + "'");
    out("round trip a=1&b=x y -> " + props(new URLVariables(new URLVariables("a=1&b=x y").toString())));

    var values:Array<Array<Dynamic>> = [
      ["a", "x y"], ["a b", "1&2=3"], ["-_.!~*'()", "@_-.!~*'()"], ["n", "\u00e9"], ["n", "\u20ac"], ["\u00e9", "v"],
      ["n", 1.5], ["n", null], ["n", "+%"],
    ];
    for (c in values) out("toString " + c[0] + "=" + c[1] + " -> " + encoded(c[0], c[1]));
    out("toString empty -> '" + new URLVariables().toString() + "'");

    out("URLRequestMethod -> " + [URLRequestMethod.DELETE, URLRequestMethod.GET, URLRequestMethod.HEAD,
      URLRequestMethod.OPTIONS, URLRequestMethod.POST, URLRequestMethod.PUT].join(" "));
    out("URLLoaderDataFormat -> " + [URLLoaderDataFormat.BINARY, URLLoaderDataFormat.TEXT,
      URLLoaderDataFormat.VARIABLES].join(" "));
    var h = new URLRequestHeader("Accept", "text/plain");
    out("new URLRequestHeader(Accept, text/plain) -> name '" + h.name + "', value '" + h.value + "'");
    h.name = "X";
    h.value = "y";
    out("header fields set -> " + h.name + ": " + h.value);

    var l = new URLLoader();
    out("new URLLoader -> bytesLoaded " + l.bytesLoaded + ", bytesTotal " + l.bytesTotal + ", data "
      + (untyped __typeof__(l.data))
      + ", dataFormat " + l.dataFormat);
    l.dataFormat = URLLoaderDataFormat.VARIABLES;
    l.data = 7;
    out("fields set -> dataFormat " + l.dataFormat + ", data " + l.data);
    var loader:Dynamic = l;
    try {
      loader.load("data.txt");
      out("load of a String -> no error");
    } catch (e:Dynamic) {
      out("load of a String -> " + Type.getClassName(Type.getClass(e)));
    }
  }
}
