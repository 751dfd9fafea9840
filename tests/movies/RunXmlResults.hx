// XML text from byte code: namespace URIs written as attribute text, and
// a document whose root declares many namespaces, parsed, queried and
// written back.
import flash.utils.Namespace;
import flash.xml.XML;

class RunXmlResults {
  static var out = RunOut.line;

  // A root r declaring the prefixes p0 ... for the URIs urn:n0 ..., with
  // one child per prefix in its namespace and with an attribute in the
  // next one.
  // Joined once: adding the pieces one by one would copy the text each
  // time.
  static function wideDocument(count:Int):String {
    var parts = ["<r"];
    for (i in 0...count) parts.push(' xmlns:p$i="urn:n$i"');
    parts.push(">");
    for (i in 0...count) parts.push('<p$i:c p${(i + 1) % count}:a="$i"/>');
    parts.push("</r>");
    return parts.join("");
  }

  static function main() {
    XML.prettyPrinting = false;

    var quoted = new XML('<p:e xmlns:p="a&quot;b"/>');
    out("quotation mark in a URI -> " + quoted.toXMLString());
    var e = new XML("<e/>");
    e.setNamespace(new Namespace("p", "u&v<w>"));
    out("ampersand and less-than in a URI -> " + e.toXMLString());
    out("the URI read back -> " + new XML(e.toXMLString()).namespace().uri);
    e.addNamespace(new Namespace("q", "tab\tand 'apostrophe'"));
    out("tab and apostrophe in a declared URI -> " + e.toXMLString());
    out("both read back -> " + new XML(e.toXMLString()).namespaceDeclarations().join(" "));

    var count = 10000;
    var text = wideDocument(count);
    var wide = new XML(text);
    out("children of the wide document -> " + wide.children().length());
    out("attributes of its root -> " + wide.attributes().length());
    var last:XML = wide.children()[count - 1];
    out("namespaces of the last child -> " + last.namespace().uri + " " + last.attributes()[0].namespace().uri);
    out("written back unchanged -> " + (wide.toXMLString() == text));
    out("the last child alone -> " + last.toXMLString());
    out("its namespaces in scope -> " + last.inScopeNamespaces().length);
  }
}
