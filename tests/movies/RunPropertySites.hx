// One property name read and written through the same access sites on
// receivers of every sort in turn: what each site learnt from the last
// receiver must never answer for the next one (other shapes, deleted and
// re-added names, grown tables, fixed slots, prototypes, sealed classes,
// functions, classes, primitives, XML and dictionaries).
class SlotHolder {
  public var a:Dynamic = "slot";

  public function new() {}
}

class SlotChild extends SlotHolder {
  public var b:Int = 2;

  public function new() {
    super();
    a = "child slot";
  }
}

class Sealed {
  public var other:Int = 1;

  public function new() {}
}

class Accessor {
  public var store:Dynamic = "first";

  public function new() {}

  @:flash.property public var a(get, set):Dynamic;

  function get_a():Dynamic {
    return "got " + store;
  }

  function set_a(v:Dynamic):Dynamic {
    store = v;
    return v;
  }
}

class Statics {
  public static var a:Dynamic = "static";
}

class RunPropertySites {
  static function getA(o:Dynamic):Dynamic {
    return o.a;
  }

  // The receiver in a register past the first four.
  static function getAFifth(a:Dynamic, b:Dynamic, c:Dynamic, d:Dynamic, o:Dynamic):Dynamic {
    return o.a;
  }

  static function readFifth(o:Dynamic):String {
    try {
      return Std.string(getAFifth(null, null, null, null, o));
    } catch (e:Dynamic) {
      return "error " + Std.string(e);
    }
  }

  static function setA(o:Dynamic, v:Dynamic):Void {
    o.a = v;
  }

  static function read(o:Dynamic):String {
    try {
      return Std.string(getA(o));
    } catch (e:Dynamic) {
      return "error " + Std.string(e);
    }
  }

  static function write(o:Dynamic, v:Dynamic):String {
    try {
      setA(o, v);
      return "set " + read(o);
    } catch (e:Dynamic) {
      return "error " + Std.string(e);
    }
  }

  static function main() {
    var out = RunOut.line;
    var first:Dynamic = {a: 1, b: 2};
    var second:Dynamic = {b: 3, c: 4, a: 5};
    var without:Dynamic = {b: 6};
    out("plain -> " + read(first));
    out("other shape -> " + read(second));
    out("missing -> " + read(without));
    out("plain again -> " + read(first));
    out("write plain -> " + write(first, 10));
    out("write adds -> " + write(without, 11) + " " + read(without));

    // Deleted and added again: the name moves in the table.
    var moving:Dynamic = {a: 1};
    read(moving);
    Reflect.deleteField(moving, "a");
    out("deleted -> " + read(moving));
    for (i in 0...20) Reflect.setField(moving, "f" + i, i);
    moving.a = "back";
    out("re-added -> " + read(moving));
    // The table grows past the cached position.
    var growing:Dynamic = {a: "before"};
    out("before growth -> " + read(growing));
    for (i in 0...200) Reflect.setField(growing, "g" + i, i);
    out("after growth -> " + read(growing) + " " + write(growing, "grown"));
    // Other names deleted around it.
    for (i in 0...200) Reflect.deleteField(growing, "g" + i);
    out("after deletes -> " + read(growing));

    // Fixed slots, of a class and of a subclass, and a sealed class.
    var holder = new SlotHolder();
    out("slot -> " + read(holder) + " " + write(holder, "slot written"));
    out("subclass slot -> " + read(new SlotChild()));
    out("plain after slot -> " + read(second));
    out("sealed -> " + read(new Sealed()));
    out("sealed write -> " + write(new Sealed(), 1));
    out("slot after sealed -> " + read(holder));
    var accessor = new Accessor();
    out("getter -> " + read(accessor) + " " + read(accessor));
    out("setter -> " + write(accessor, "second") + " " + accessor.store);
    out("slot after accessor -> " + read(holder));

    // Functions and classes as receivers.
    var f:Dynamic = function() return 0;
    f.a = "on function";
    out("function -> " + read(f));
    out("class static -> " + read(Statics));

    // The prototype of Object answers where no object has the name, until
    // an object gets its own.
    #if flash
    var proto:Dynamic = untyped __global__["Object"].prototype;
    #else
    var proto:Dynamic = js.Syntax.code("Object.prototype");
    #end
    var empty:Dynamic = {};
    proto.a = "from prototype";
    out("prototype -> " + read(empty) + " " + read(first));
    out("own over prototype -> " + write(empty, "own"));
    Reflect.deleteField(empty, "a");
    out("prototype again -> " + read(empty));
    Reflect.deleteField(proto, "a");
    out("prototype gone -> " + read(empty));

    // An array's own names beside its elements.
    var list:Dynamic = [1, 2, 3];
    list.a = "on array";
    out("array -> " + read(list) + " " + list.length);
    out("plain after array -> " + read(first));

    out("string -> " + read("text"));
    #if flash
    var xml:Dynamic = new flash.xml.XML("<r><a>child</a></r>");
    out("xml -> " + read(xml));
    var dict:Dynamic = new flash.utils.Dictionary();
    dict.a = "in dictionary";
    out("dictionary -> " + read(dict));
    #else
    out("xml -> none under js");
    out("dictionary -> none under js");
    #end
    out("plain last -> " + read(first) + " " + read(second) + " " + read(without));

    // The same turns through a receiver in a higher register.
    var fifth:Array<Dynamic> = [first, second, without, moving, holder, accessor, f, list, "text", first];
    out("fifth register -> " + [for (o in fifth) readFifth(o)].join(" "));
    // What a read found stays alive when the property lets it go.
    var owner:Dynamic = {a: {v: "held"}};
    read(owner);
    var got:Dynamic = getA(owner);
    owner.a = null;
    var gotFifth:Dynamic = {v: "held fifth"};
    owner.a = gotFifth;
    gotFifth = null;
    gotFifth = getAFifth(null, null, null, null, owner);
    owner.a = null;
    out("read keeps its value -> " + got.v + " " + gotFifth.v + " " + read(owner));
  }
}
