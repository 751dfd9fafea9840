// The flash.net classes that only link and flash.xml: NetConnection's
// members log their own texts and answer fixed values (after converting
// their arguments: a conversion that throws stops the member before it
// logs); every stub member of the other classes logs the shared stub's
// text once per call; XMLNode and XMLDocument fields are plain data with
// their start values; the constants; the is relations; a
// Haxe class that implements IDynamicPropertyWriter links and is called
// through the interface.
import flash.events.Event;
import flash.events.EventDispatcher;
import flash.net.FileFilter;
import flash.net.FileReference;
import flash.net.FileReferenceList;
import flash.net.IDynamicPropertyOutput;
import flash.net.IDynamicPropertyWriter;
import flash.net.LocalConnection;
import flash.net.NetConnection;
import flash.net.ObjectEncoding;
import flash.net.Responder;
import flash.net.URLStream;
import flash.net.XMLSocket;
import flash.utils.ByteArray;
import flash.utils.IDataInput;
import flash.xml.XMLDocument;
import flash.xml.XMLNode;
import flash.xml.XMLNodeType;

class RunNetXmlOutput implements IDynamicPropertyOutput {
  public function new() {}

  public function writeDynamicProperty(name:String, value:Dynamic):Void {
    RunOut.line("output got " + name + "=" + value);
  }
}

class RunNetXmlWriter implements IDynamicPropertyWriter {
  public function new() {}

  public function writeDynamicProperties(obj:flash.utils.Object, output:IDynamicPropertyOutput):Void {
    output.writeDynamicProperty("k", untyped obj.k);
  }
}

class RunNetXml {
  static function out(s:String) RunOut.line(s);

  // undefined, null, texts in quotes, and the rest as they convert.
  static function shown(v:Dynamic):String {
    var kind:String = untyped __typeof__(v);
    if (kind == "undefined") return "undefined";
    if (v == null) return "null";
    if (kind == "string") return "'" + v + "'";
    return Std.string(v);
  }

  // Runs f and shows its result or what it threw.
  static function run(label:String, f:Void->Dynamic) {
    try {
      out(label + " -> " + shown(f()));
    } catch (e:Dynamic) {
      out(label + " threw " + Std.string(e));
    }
  }

  // An object whose conversion to a primitive throws.
  static function throwing():Dynamic {
    var o:Dynamic = {};
    o.toString = function():Dynamic {
      throw "toString threw";
    };
    o.valueOf = function():Dynamic {
      throw "valueOf threw";
    };
    return o;
  }

  static function netConnection() {
    var nc:Dynamic = new NetConnection();
    run("NetConnection.client", function() return nc.client);
    run("NetConnection.client = {}", function() return nc.client = {});
    run("NetConnection.connected", function() return nc.connected);
    run("NetConnection.connected again", function() return nc.connected);
    run("NetConnection.connectedProxyType", function() return nc.connectedProxyType);
    run("NetConnection.defaultObjectEncoding = 3", function() return nc.defaultObjectEncoding = 3);
    run("NetConnection.objectEncoding", function() return nc.objectEncoding);
    run("NetConnection.objectEncoding = 0", function() return nc.objectEncoding = 0);
    run("NetConnection.proxyType", function() return nc.proxyType);
    run("NetConnection.proxyType = 'best'", function() return nc.proxyType = "best");
    run("NetConnection.uri", function() return nc.uri);
    run("NetConnection.usingTLS", function() return nc.usingTLS);
    run("NetConnection.addHeader('op', true, {})", function() return nc.addHeader("op", true, {}));
    run("NetConnection.call('cmd', null, 1, 2)", function() return nc.call("cmd", null, 1, 2));
    run("NetConnection.close()", function() return nc.close());
    run("NetConnection.connect(null)", function() return nc.connect(null));
    // The conversions run first: a throwing one logs nothing.
    run("NetConnection.proxyType = throwing", function() return nc.proxyType = throwing());
    run("NetConnection.objectEncoding = throwing", function() return nc.objectEncoding = throwing());
    run("NetConnection.addHeader(throwing)", function() return nc.addHeader(throwing()));
    // A value that is not converted cannot throw.
    run("NetConnection.client = throwing", function() {
      nc.client = throwing();
      return "set";
    });
    run("NetConnection.addHeader('op', false, throwing)", function() return nc.addHeader("op", false, throwing()));
  }

  static function stubs() {
    var socket:Dynamic = new XMLSocket();
    run("XMLSocket.connected", function() return socket.connected);
    run("XMLSocket.close()", function() return socket.close());
    run("XMLSocket.connect('localhost', 80)", function() return socket.connect("localhost", 80));
    run("XMLSocket.send('x')", function() return socket.send("x"));

    var stream:Dynamic = new URLStream();
    run("URLStream.bytesAvailable", function() return stream.bytesAvailable);
    run("URLStream.connected", function() return stream.connected);
    run("URLStream.endian", function() return stream.endian);
    run("URLStream.endian = 'littleEndian'", function() return stream.endian = "littleEndian");
    run("URLStream.objectEncoding", function() return stream.objectEncoding);
    run("URLStream.objectEncoding = 0", function() return stream.objectEncoding = 0);
    run("URLStream.close()", function() return stream.close());
    run("URLStream.load(null)", function() return stream.load(null));
    run("URLStream.readBoolean()", function() return stream.readBoolean());
    run("URLStream.readByte()", function() return stream.readByte());
    run("URLStream.readBytes(bytes)", function() return stream.readBytes(new ByteArray()));
    run("URLStream.readDouble()", function() return stream.readDouble());
    run("URLStream.readFloat()", function() return stream.readFloat());
    run("URLStream.readInt()", function() return stream.readInt());
    run("URLStream.readMultiByte(1, 'utf-8')", function() return stream.readMultiByte(1, "utf-8"));
    run("URLStream.readObject()", function() return stream.readObject());
    run("URLStream.readShort()", function() return stream.readShort());
    run("URLStream.readUnsignedByte()", function() return stream.readUnsignedByte());
    run("URLStream.readUnsignedInt()", function() return stream.readUnsignedInt());
    run("URLStream.readUnsignedShort()", function() return stream.readUnsignedShort());
    run("URLStream.readUTF()", function() return stream.readUTF());
    run("URLStream.readUTFBytes(1)", function() return stream.readUTFBytes(1));

    var local:Dynamic = new LocalConnection();
    run("LocalConnection.client", function() return local.client);
    run("LocalConnection.client = {}", function() return local.client = {});
    run("LocalConnection.domain", function() return local.domain);
    run("LocalConnection.allowDomain('a', 'b')", function() return local.allowDomain("a", "b"));
    run("LocalConnection.allowInsecureDomain()", function() return local.allowInsecureDomain());
    run("LocalConnection.close()", function() return local.close());
    run("LocalConnection.connect('c')", function() return local.connect("c"));
    run("LocalConnection.send('c', 'm', 1)", function() return local.send("c", "m", 1));

    var file:Dynamic = new FileReference();
    run("FileReference.creationDate", function() return file.creationDate);
    run("FileReference.creator", function() return file.creator);
    run("FileReference.extension", function() return file.extension);
    run("FileReference.modificationDate", function() return file.modificationDate);
    run("FileReference.name", function() return file.name);
    run("FileReference.size", function() return file.size);
    run("FileReference.type", function() return file.type);
    run("FileReference.browse()", function() return file.browse());
    run("FileReference.cancel()", function() return file.cancel());
    run("FileReference.download(null)", function() return file.download(null));
    run("FileReference.upload(null, 'f', true)", function() return file.upload(null, "f", true));
    run("FileReference.uploadUnencoded(null)", function() return file.uploadUnencoded(null));

    var files:Dynamic = new FileReferenceList();
    run("FileReferenceList.fileList", function() return files.fileList);
    run("FileReferenceList.browse([])", function() return files.browse([]));

    var filter:Dynamic = new FileFilter("Images", "*.png");
    run("FileFilter.description", function() return filter.description);
    run("FileFilter.description = 'd'", function() return filter.description = "d");
    run("FileFilter.extension", function() return filter.extension);
    run("FileFilter.extension = '*.jpg'", function() return filter.extension = "*.jpg");
    run("FileFilter.macType", function() return filter.macType);
    run("FileFilter.macType = 'JPEG'", function() return filter.macType = "JPEG");

    var encoding:Dynamic = untyped __new__(ObjectEncoding);
    run("ObjectEncoding.dynamicPropertyWriter = writer",
      function() return encoding.dynamicPropertyWriter = new RunNetXmlWriter());

    var node:Dynamic = new XMLNode(XMLNodeType.ELEMENT_NODE, "n");
    var other = new XMLNode(XMLNodeType.TEXT_NODE, "t");
    run("XMLNode.attributes", function() return node.attributes);
    run("XMLNode.attributes = {}", function() return node.attributes = {});
    run("XMLNode.childNodes", function() return node.childNodes);
    run("XMLNode.localName", function() return node.localName);
    run("XMLNode.namespaceURI", function() return node.namespaceURI);
    run("XMLNode.prefix", function() return node.prefix);
    run("XMLNode.appendChild(other)", function() return node.appendChild(other));
    run("XMLNode.cloneNode(true)", function() return node.cloneNode(true));
    run("XMLNode.getNamespaceForPrefix('p')", function() return node.getNamespaceForPrefix("p"));
    run("XMLNode.getPrefixForNamespace('u')", function() return node.getPrefixForNamespace("u"));
    run("XMLNode.hasChildNodes()", function() return node.hasChildNodes());
    run("XMLNode.insertBefore(other, null)", function() return node.insertBefore(other, null));
    run("XMLNode.removeNode()", function() return node.removeNode());
    run("XMLNode.toString()", function() return node.toString());

    var doc:Dynamic = new XMLDocument("<a/>");
    run("XMLDocument.createElement('e')", function() return doc.createElement("e"));
    run("XMLDocument.createTextNode('t')", function() return doc.createTextNode("t"));
    run("XMLDocument.parseXML('<b/>')", function() return doc.parseXML("<b/>"));
    run("XMLDocument.toString()", function() return doc.toString());
    // Inherited from XMLNode.
    run("XMLDocument.hasChildNodes()", function() return doc.hasChildNodes());
  }

  static function dispatcher() {
    var socket = new XMLSocket();
    socket.addEventListener("ping", function(e:Event) out("XMLSocket listener got " + e.type));
    out("XMLSocket hasEventListener('ping') " + socket.hasEventListener("ping"));
    out("XMLSocket dispatchEvent " + socket.dispatchEvent(new Event("ping")));
  }

  static function nodes() {
    var node = new XMLNode(XMLNodeType.ELEMENT_NODE, "ignored");
    out("new XMLNode nodeType " + shown(node.nodeType) + " nodeName " + shown(node.nodeName) + " nodeValue "
      + shown(node.nodeValue));
    out("new XMLNode links " + shown(node.firstChild) + " " + shown(node.lastChild) + " " + shown(node.nextSibling)
      + " " + shown(node.parentNode) + " " + shown(node.previousSibling));
    node.nodeValue = "hello";
    out("nodeValue after set " + shown(node.nodeValue));
    node.nodeValue = null;
    out("nodeValue after null " + shown(node.nodeValue));
    node.nodeName = "item";
    node.nodeType = XMLNodeType.TEXT_NODE;
    out("nodeName " + shown(node.nodeName) + " nodeType " + shown(node.nodeType));
    var child = new XMLNode(XMLNodeType.TEXT_NODE, "");
    node.firstChild = child;
    node.lastChild = child;
    child.parentNode = node;
    out("links set " + (node.firstChild == child) + " " + (node.lastChild == child) + " " + (child.parentNode == node));
    node.firstChild = null;
    out("firstChild after null " + shown(node.firstChild));

    var doc = new XMLDocument("<root><a/></root>");
    out("new XMLDocument docTypeDecl " + shown(doc.docTypeDecl) + " idMap " + shown(doc.idMap) + " ignoreWhite "
      + shown(doc.ignoreWhite) + " xmlDecl " + shown(doc.xmlDecl));
    out("new XMLDocument nodeType " + shown(doc.nodeType) + " nodeName " + shown(doc.nodeName) + " firstChild "
      + shown(doc.firstChild));
    doc.ignoreWhite = true;
    doc.xmlDecl = '<?xml version="1.0"?>';
    doc.docTypeDecl = "<!DOCTYPE a>";
    var map = {};
    doc.idMap = map;
    doc.nodeValue = "v";
    out("XMLDocument after sets ignoreWhite " + shown(doc.ignoreWhite) + " xmlDecl " + shown(doc.xmlDecl)
      + " docTypeDecl " + shown(doc.docTypeDecl) + " idMap kept " + (doc.idMap == map) + " nodeValue "
      + shown(doc.nodeValue));
    // An object field holds objects only.
    doc.idMap = untyped "text";
    out("XMLDocument idMap after a text " + shown(doc.idMap));
  }

  static function constants() {
    out("ObjectEncoding AMF0 " + ObjectEncoding.AMF0 + " AMF3 " + ObjectEncoding.AMF3 + " DEFAULT "
      + ObjectEncoding.DEFAULT);
    out("AMF3 == DEFAULT " + (ObjectEncoding.AMF3 == ObjectEncoding.DEFAULT));
    out("XMLNodeType ELEMENT_NODE " + shown(XMLNodeType.ELEMENT_NODE) + " TEXT_NODE " + shown(XMLNodeType.TEXT_NODE));
  }

  static function relations() {
    var doc = new XMLDocument();
    var node = new XMLNode(XMLNodeType.ELEMENT_NODE, "");
    var stream = new URLStream();
    var nc = new NetConnection();
    var writer = new RunNetXmlWriter();
    out("XMLDocument is XMLNode " + Std.isOfType(doc, XMLNode));
    out("XMLNode is XMLDocument " + Std.isOfType(node, XMLDocument));
    out("URLStream is IDataInput " + Std.isOfType(stream, IDataInput));
    out("URLStream is EventDispatcher " + Std.isOfType(stream, EventDispatcher));
    out("NetConnection is EventDispatcher " + Std.isOfType(nc, EventDispatcher));
    out("XMLSocket is EventDispatcher " + Std.isOfType(new XMLSocket(), EventDispatcher));
    out("FileFilter is EventDispatcher " + Std.isOfType(new FileFilter("d", "e"), EventDispatcher));
    out("Responder made " + (new Responder(null) != null));
    out("writer is IDynamicPropertyWriter " + Std.isOfType(writer, IDynamicPropertyWriter));
    var asInterface:IDynamicPropertyWriter = writer;
    var data:Dynamic = {k: 7};
    asInterface.writeDynamicProperties(data, new RunNetXmlOutput());
  }

  static function main() {
    netConnection();
    stubs();
    dispatcher();
    nodes();
    constants();
    relations();
  }
}
