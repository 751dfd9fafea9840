// flash.utils.Proxy and the data interfaces: a subclass overrides Proxy's
// methods in the proxy namespace; an inherited method is the logging
// stub; property access is not redirected; ByteArray is an IDataInput and
// an IDataOutput, and the interfaces' members reach its own; a script
// class implements IExternalizable.
import flash.utils.ByteArray;
import flash.utils.IDataInput;
import flash.utils.IDataOutput;
import flash.utils.IExternalizable;
import flash.utils.Proxy;

class Named extends Proxy {
  public function new() {
    super();
  }

  @:ns("http://www.adobe.com/2006/actionscript/flash/proxy") override function hasProperty(name:Dynamic):Bool {
    return name == "here";
  }

  // Proxy's own member (not overridden) and the override, as byte code
  // names them.
  public function inherited():Dynamic {
    return getProperty("x");
  }

  public function overridden(name:String):Bool {
    return hasProperty(name);
  }
}

// A script class implementing the native interface.
class Saved implements IExternalizable {
  public var value = 7;

  public function new() {}

  public function writeExternal(output:IDataOutput):Void {
    output.writeByte(value);
  }

  public function readExternal(input:IDataInput):Void {
    value = input.readByte();
  }
}

class PlayProxy {
  static function main() {
    var out = flash.Lib.trace;
    var p = new Proxy();
    var named = new Named();
    out("inherited getProperty(\"x\") -> " + named.inherited());
    out("override hasProperty(\"here\") -> " + named.overridden("here") + ", (\"gone\") -> "
      + named.overridden("gone"));
    out("Named is Proxy -> " + Std.isOfType(named, Proxy));

    var bytes = new ByteArray();
    out("ByteArray is IDataInput -> " + Std.isOfType(bytes, IDataInput) + ", IDataOutput -> "
      + Std.isOfType(bytes, IDataOutput) + ", IExternalizable -> " + Std.isOfType(bytes, IExternalizable));
    out("Proxy is IDataInput -> " + Std.isOfType(p, IDataInput));
    var saved:IExternalizable = new Saved();
    out("Saved is IExternalizable -> " + Std.isOfType(saved, IExternalizable));
    saved.writeExternal(bytes);
    bytes.position = 0;
    var loaded = new Saved();
    loaded.value = 0;
    (loaded : IExternalizable).readExternal(bytes);
    out("writeExternal then readExternal -> " + loaded.value + " length=" + bytes.length);
    bytes.length = 0;
    var output:IDataOutput = bytes;
    output.writeShort(0x1234);
    output.writeUTFBytes("ok");
    bytes.position = 0;
    var input:IDataInput = bytes;
    out("through the interfaces -> " + StringTools.hex(input.readUnsignedShort()) + " " + input.readUTFBytes(2)
      + " bytesAvailable=" + input.bytesAvailable);
  }
}
