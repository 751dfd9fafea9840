// ApplicationDomain from script: currentDomain wraps the movie's domain
// anew on each read, definitions are found by dotted or "::" names (a
// null name finds nothing; getDefinition of a miss raises
// ReferenceError), and new domains are children of the current domain
// or of the one given.
import flash.display.Sprite;
import flash.system.ApplicationDomain;

class DomainProbe {
  public function new() {}
}

class RunApplicationDomain {
  static var out = RunOut.line;

  static function failure(f:Void->Dynamic):String {
    try {
      return "returned " + Std.string(f());
    } catch (e:Dynamic) {
      return Std.string(e);
    }
  }

  static function main() {
    var first = ApplicationDomain.currentDomain;
    var second = ApplicationDomain.currentDomain;
    out("two reads are the same object -> " + (first == second));
    var names = ["flash.display.Sprite", "flash.display::Sprite", "DomainProbe", "no.such.Thing", "Sprite", ""];
    for (name in names)
      out("hasDefinition(\"" + name + "\") -> " + first.hasDefinition(name) + " " + second.hasDefinition(name));
    out("getDefinition(flash.display.Sprite) is Sprite -> " + (first.getDefinition("flash.display.Sprite") == Sprite));
    out("getDefinition(DomainProbe) is DomainProbe -> " + (first.getDefinition("DomainProbe") == DomainProbe));
    out("getDefinition(no.such.Thing) -> " + failure(function() return first.getDefinition("no.such.Thing")));
    out("getDefinition(null) -> " + failure(function() return first.getDefinition(null)));
    var undefinedName:String = untyped __global__["undefined"];
    out("hasDefinition(null), (undefined) -> " + first.hasDefinition(null) + " " + first.hasDefinition(undefinedName));
    var system = first.parentDomain;
    out("currentDomain.parentDomain -> " + (system != null) + ", its parent " + system.parentDomain);
    out("system domain finds Sprite -> " + system.hasDefinition("flash.display.Sprite") + ", DomainProbe "
      + system.hasDefinition("DomainProbe"));
    var children = [new ApplicationDomain(), new ApplicationDomain(null), new ApplicationDomain(first)];
    for (i in 0...children.length)
      out("child " + i + " finds DomainProbe -> " + children[i].hasDefinition("DomainProbe") + ", parent finds it "
        + children[i].parentDomain.hasDefinition("DomainProbe"));
    var grandchild = new ApplicationDomain(system);
    out("child of the system domain finds DomainProbe -> " + grandchild.hasDefinition("DomainProbe"));
    out("new ApplicationDomain(5) -> " + failure(function() return new ApplicationDomain(untyped 5)));
  }
}
