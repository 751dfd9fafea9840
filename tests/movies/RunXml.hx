// XML and XMLList from byte code: parsing, children, attributes,
// descendants, the XML text, '+' of a node and a list, and the type
// description of a class with a variable, a method and an accessor.
import flash.xml.XML;
import flash.xml.XMLList;

class XmlSample {
  public var count:Int = 0;

  public function new() {}

  public function greet(name:String, times:Int):String return name + times;

  @:flash.property public var size(get, set):Int;

  function get_size():Int return count;

  function set_size(v:Int):Int return count = v;
}

class RunXml {
  static var out = RunOut.line;

  // The item of list whose attribute "name" is name.
  static function named(list:XMLList, name:String):XML {
    for (i in 0...list.length())
      if (list[i].attribute("name").toString() == name) return list[i];
    return null;
  }

  static function main() {
    var x = new XML('<r><a id="1"/><a id="2">t</a></r>');
    out("parse " + x.nodeKind() + " " + x.localName() + " " + x.children().length() + " " + x.child("a").length());
    var second:XML = x.child("a")[1];
    out("attribute " + second.attribute("id").toString() + " " + x.child("a").attribute("id").toString() + " " +
      second.toString());
    out("descendants " + x.descendants("a").length() + " " + x.descendants().length() + " " +
      x.descendants("b").length());
    out("text " + new XML('<p q="1">t</p>').toXMLString());
    out(new XML("<r><a/></r>").toXMLString());
    var node:Dynamic = new XML("<s/>");
    var list:Dynamic = x.child("a");
    var sum:XMLList = node + list;
    out("sum " + sum.length() + " " + sum[0].localName() + " " + sum[2].attribute("id").toString() + " " +
      list.length());

    var type:XML = flash.Lib.describeType(XmlSample);
    out("type " + type.attribute("name").toString() + " " + type.attribute("base").toString() + " " +
      type.attribute("isStatic").toString());
    var bases = type.child("extendsClass");
    out("extends " + bases.length() + " " + bases[0].attribute("type").toString() + " " +
      bases[1].attribute("type").toString());
    var factory:XML = type.child("factory")[0];
    var variable = named(factory.child("variable"), "count");
    out("variable " + variable.attribute("type").toString());
    var method = named(factory.child("method"), "greet");
    var first:XML = method.child("parameter")[0];
    out("method " + method.attribute("returnType").toString() + " " + method.attribute("declaredBy").toString() +
      " " + method.child("parameter").length() + " " + first.attribute("index").toString() + " " +
      first.attribute("type").toString() + " " + first.attribute("optional").toString());
    var accessor = named(factory.child("accessor"), "size");
    out("accessor " + accessor.attribute("access").toString() + " " + accessor.attribute("type").toString() + " " +
      accessor.attribute("declaredBy").toString());
  }
}
