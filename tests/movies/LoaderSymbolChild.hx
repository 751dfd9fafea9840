// Loaded by ScriptLoadsTest with a sprite symbol (one shape on its frame)
// bound to Badge added: the child's own code makes a Badge, which gets
// the child's symbol, and adds it to its root clip.
class LoaderSymbolChild {
  static function main():Void {
    flash.Lib.current.addChild(new Badge());
  }
}

class Badge extends flash.display.Sprite {
  public function new() {
    super();
  }
}
