// Interpreter kernels. The player calls the static functions with an
// iteration count; under `haxe --interp` main times each one itself and
// prints "name nanoseconds-per-iteration".
class Point {
	public var x:Int;
	public var y:Int;

	public function new(x:Int, y:Int) {
		this.x = x;
		this.y = y;
	}
}

class TextHolder {
	public var text:String = "";

	public function new() {}
}

class BenchKernels {
	public static function sumInts(n:Int):Int {
		var s = 0;
		for (i in 0...n)
			s += i;
		return s;
	}

	public static function loopNumbers(n:Int):Float {
		var s = 0.0;
		var x = 0.5;
		for (i in 0...n) {
			s += x * 1.0001;
			x += 0.25;
		}
		return s;
	}

	public static function fib(n:Int):Int {
		return n < 2 ? n : fib(n - 1) + fib(n - 2);
	}

	public static function fieldAccess(n:Int):Int {
		var p = new Point(1, 2);
		var s = 0;
		for (i in 0...n) {
			p.x = p.y + i;
			s += p.x;
		}
		return s;
	}

	public static function dynamicProps(n:Int):Int {
		var o:Dynamic = {a: 1, b: 2};
		var s = 0;
		for (i in 0...n) {
			o.a = o.b + i;
			s += o.a;
		}
		return s;
	}

	// n appends of three characters: to a local, to a typed field, and
	// by concat; the result's length.
	public static function appendStrings(n:Int):Int {
		var s = "";
		for (i in 0...n)
			s += "abc";
		return s.length;
	}

	public static function appendToField(n:Int):Int {
		var h = new TextHolder();
		for (i in 0...n)
			h.text += "abc";
		return h.text.length;
	}

	public static function concatStrings(n:Int):Int {
		var s:Dynamic = "";
		for (i in 0...n)
			s = s.concat("abc");
		return s.length;
	}

	#if interp
	static function time(name:String, f:Int->Dynamic, n:Int) {
		var start = haxe.Timer.stamp();
		f(n);
		var seconds = haxe.Timer.stamp() - start;
		Sys.println(name + " " + Std.string(Math.round(seconds * 1e9 / n)));
	}

	#end

	public static function main() {
		#if interp
		time("sumInts", sumInts, 1000000);
		time("loopNumbers", loopNumbers, 1000000);
		var start = haxe.Timer.stamp();
		fib(27);
		// fib(27) makes 635621 calls.
		Sys.println("fib " + Std.string(Math.round((haxe.Timer.stamp() - start) * 1e9 / 635621)));
		time("fieldAccess", fieldAccess, 1000000);
		time("dynamicProps", dynamicProps, 1000000);
		time("appendStrings", appendStrings, 100000);
		#end
	}
}
