// Loops: an int for loop into an int sum, a while loop over a Float, and an untyped local that holds a Bool before a loop and a String inside it.
class TranslateLoops {
  static function sumTo(n:Int):Int {
    var total:Int = 0;
    for (i in 0...n) total += i;
    return total;
  }

  static function halvings(start:Float):Int {
    var x:Float = start;
    var steps = 0;
    while (x > 1.0) {
      x = x / 2;
      steps++;
    }
    return steps;
  }

  static function retype(n:Int):Dynamic {
    var v:Dynamic = true;
    var i = 0;
    while (i < n) {
      v = "step " + i;
      i++;
    }
    return v;
  }

  static function main() {
    flash.Lib.trace(sumTo(10) + " " + halvings(100.5) + " " + retype(3) + " " + retype(0));
  }
}
