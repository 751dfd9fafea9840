// The IME movie that the IME manager's test loads. The test binds the
// document class ImeMovie to the movie's root (Haxe's own root class takes
// no members): the manager gives the root SendIMEMessage and calls Init,
// which marks the root and sends "ready"; the root's panel answers the
// path call panel.select(n); its first child is a candidate list, marked
// by its IsCandidateList property.
class ImePanel {
  public var chosen:Int = -1;

  public function new() {}

  public function select(index:Int):Int {
    chosen = index;
    return index * 2;
  }
}

class ImeCandidates extends flash.display.Sprite {
  public var IsCandidateList:Bool = true;

  public function new() {
    super();
  }
}

class ImeMovie extends flash.display.MovieClip {
  public var SendIMEMessage:Dynamic;
  public var inited:Bool = false;
  public var panel:ImePanel;

  public function new() {
    super();
    panel = new ImePanel();
    addChild(new ImeCandidates());
  }

  public function Init():Void {
    inited = true;
    if (SendIMEMessage != null) SendIMEMessage("ready");
  }

  static function main() {}
}
