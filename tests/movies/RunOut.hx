// Output of the run movies: one line per call, through the player's
// trace under flash and console.log under js.
class RunOut {
  public static function line(text:String):Void {
    #if flash
    flash.Lib.trace(text);
    #elseif js
    js.Syntax.code("console.log({0})", text);
    #end
  }

  // Throws the text itself, not wrapped in an exception object.
  public static function throwRaw(text:String):Void {
    var value:Dynamic = text;
    #if flash
    throw (cast value : RawText);
    #elseif js
    throw (cast value : js.lib.Error);
    #end
  }
}

#if flash
// Text the compiler takes for a native error (so that a throw of it is
// not wrapped) while the byte code coerces to String.
@:native("String") extern class RawText extends flash.errors.Error {}
#end
