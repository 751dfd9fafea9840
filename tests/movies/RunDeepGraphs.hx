// Object graphs a million links deep die when the script lets go of them:
// nested arrays and a linked list of class instances are released
// without a native frame per link, and the movie runs on; a part still
// held elsewhere survives its container.
class Link {
  public var next:Link;
  public var value:Int;

  public function new(next:Link, value:Int) {
    this.next = next;
    this.value = value;
  }
}

class RunDeepGraphs {
  static var out = RunOut.line;

  static function main() {
    var nested:Array<Dynamic> = [];
    var third:Array<Dynamic> = null;
    for (i in 0...1000000) {
      nested = [nested];
      if (i == 2) third = nested;
    }
    out("nested arrays built " + nested.length);
    nested = null;
    out("nested arrays released, a held one stays " + third[0][0][0].length);

    var list:Link = null;
    for (i in 0...1000000) list = new Link(list, i);
    out("list head " + list.value + " next " + list.next.value);
    list = null;
    out("list released");
  }
}
