// The flash.accessibility classes from script: the fields of the two data
// classes, the exact argument counts of the logging stubs (a wrong count
// raises before the stub logs), and the two interfaces implemented by
// script classes.
import flash.accessibility.Accessibility;
import flash.accessibility.AccessibilityImplementation;
import flash.accessibility.AccessibilityProperties;
import flash.accessibility.ISearchableText;
import flash.accessibility.ISimpleTextSelection;

class Searchable implements ISearchableText {
  public function new() {}
  @:flash.property public var searchText(get, never):String;
  function get_searchText():String {
    return "found";
  }
}

class Selection implements ISimpleTextSelection {
  public function new() {}
  @:flash.property public var selectionActiveIndex(get, never):Int;
  @:flash.property public var selectionAnchorIndex(get, never):Int;
  function get_selectionActiveIndex():Int {
    return 4;
  }
  function get_selectionAnchorIndex():Int {
    return 2;
  }
}

class RunAccessibility {
  static var out = RunOut.line;

  static function failure(f:Void->Dynamic):String {
    try {
      return "returned " + Std.string(f());
    } catch (e:Dynamic) {
      return Std.string(e);
    }
  }

  static function quoted(s:String):String {
    return s == null ? "null" : '"' + s + '"';
  }

  static function main() {
    var props = new AccessibilityProperties();
    out("new properties name -> " + quoted(props.name));
    out("new properties description -> " + quoted(props.description));
    out("new properties shortcut -> " + quoted(props.shortcut));
    out("new properties flags -> " + props.forceSimple + " " + props.noAutoLabeling + " " + props.silent);
    props.name = "Play button";
    props.silent = true;
    out("name and silent written -> " + quoted(props.name) + " " + props.silent);
    props.description = null;
    out("description set to null -> " + quoted(props.description));
    var loose:Dynamic = props;
    loose.shortcut = 42;
    out("shortcut set to 42 -> " + quoted(props.shortcut));
    loose.forceSimple = "yes";
    out("forceSimple set to \"yes\" -> " + props.forceSimple);

    var impl = new AccessibilityImplementation();
    out("new implementation errno, stub -> " + impl.errno + " " + impl.stub);
    var looseImpl:Dynamic = impl;
    looseImpl.errno = 3.9;
    looseImpl.stub = 1;
    out("errno 3.9, stub 1 -> " + impl.errno + " " + impl.stub);
    out("accSelect(1) -> " + failure(() -> looseImpl.accSelect(1)));
    out("accSelect(1, 2, 3) -> " + failure(() -> looseImpl.accSelect(1, 2, 3)));
    out("get_accFocus(7) -> " + failure(() -> looseImpl.get_accFocus(7)));
    out("isLabeledBy() -> " + failure(() -> looseImpl.isLabeledBy()));


    var searchable:Dynamic = new Searchable();
    out("Accessibility is a class -> " + Std.string(Accessibility != null));
    out("script ISearchableText -> " + Std.isOfType(searchable, ISearchableText) + " " + searchable.searchText);
    var selection:Dynamic = new Selection();
    out("script ISimpleTextSelection -> " + Std.isOfType(selection, ISimpleTextSelection) + " "
      + selection.selectionAnchorIndex + ".." + selection.selectionActiveIndex);
    out("properties is ISearchableText -> " + Std.isOfType(props, ISearchableText));
  }
}
