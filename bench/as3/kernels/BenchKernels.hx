// Interpreter kernels. The player calls the static functions with an
// iteration count; under `haxe --interp` main times each one itself and
// prints "name nanoseconds-per-iteration" (-D noappend leaves out the
// string appends). Built with -D kernelcheck,
// main instead prints "name(n) -> result" for small counts, under the
// player (trace) and under haxe --interp alike, so that the two can be
// compared.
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

class Counter {
	public var total:Int = 0;

	public function new() {}

	public function add(v:Int):Int {
		total += v;
		return total;
	}
}

// A moving point that bounces inside a 1000 x 1000 box.
class Particle {
	public var x:Int;
	public var y:Int;
	public var vx:Int;
	public var vy:Int;

	public function new(i:Int) {
		x = (i * 37) % 1000;
		y = (i * 91) % 1000;
		vx = i % 7 - 3;
		vy = i % 5 - 2;
	}

	public function step():Void {
		x += vx;
		y += vy;
		if (x < 0 || x > 1000)
			vx = -vx;
		if (y < 0 || y > 1000)
			vy = -vy;
	}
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

	// n calls of a method of a class instance.
	public static function methodCalls(n:Int):Int {
		var c = new Counter();
		var s = 0;
		for (i in 0...n)
			s += c.add(i) & 7;
		return s;
	}

	// n calls of a closure over a local.
	public static function closures(n:Int):Int {
		var k = 3;
		var f = function(x:Int):Int return x + k;
		var s = 0;
		for (i in 0...n)
			s += f(i) & 7;
		return s;
	}

	// n pseudo-random Numbers sorted by a comparator; 1000 when sorted,
	// plus a sample.
	public static function sortNumbers(n:Int):Int {
		var a = new Array<Float>();
		var seed = 0x2545F491;
		for (i in 0...n) {
			seed ^= seed << 13;
			seed ^= seed >> 17;
			seed ^= seed << 5;
			a.push((seed & 0xFFFFF) / 16.0);
		}
		a.sort(function(x:Float, y:Float):Int return x < y ? -1 : (x > y ? 1 : 0));
		var sorted = 1;
		for (i in 1...n)
			if (a[i - 1] > a[i])
				sorted = 0;
		return sorted * 1000 + Std.int(a[n >> 1]) % 1000;
	}

	// The map workloads over n keys: n inserts, n hits, n misses, n / 2
	// deletes; each answers the hits' sum and the misses and keys left.
	public static function intMap(n:Int):Int {
		var m = new haxe.ds.IntMap<Int>();
		for (i in 0...n)
			m.set(i * 7, i);
		var s = 0;
		for (i in 0...n) {
			var v = m.get(i * 7);
			if (v != null)
				s += v & 15;
		}
		for (i in 0...n)
			if (m.exists(i * 7 + 1))
				s += 1000;
		for (i in 0...n)
			if ((i & 1) == 0)
				m.remove(i * 7);
		for (k in m.keys())
			s++;
		return s;
	}

	public static function stringMap(n:Int):Int {
		var m = new haxe.ds.StringMap<Int>();
		for (i in 0...n)
			m.set("k" + i, i);
		var s = 0;
		for (i in 0...n) {
			var v = m.get("k" + i);
			if (v != null)
				s += v & 15;
		}
		for (i in 0...n)
			if (m.exists("m" + i))
				s += 1000;
		for (i in 0...n)
			if ((i & 1) == 0)
				m.remove("k" + i);
		for (k in m.keys())
			s++;
		return s;
	}

	// Object keys: a Dictionary under the player.
	public static function objectMap(n:Int):Int {
		var keys = [for (i in 0...n) new Point(i, 0)];
		var others = [for (i in 0...n) new Point(i, 1)];
		var m = new haxe.ds.ObjectMap<Point, Int>();
		for (i in 0...n)
			m.set(keys[i], i);
		var s = 0;
		for (i in 0...n) {
			var v = m.get(keys[i]);
			if (v != null)
				s += v & 15;
		}
		for (i in 0...n)
			if (m.exists(others[i]))
				s += 1000;
		for (i in 0...n)
			if ((i & 1) == 0)
				m.remove(keys[i]);
		for (k in m.keys())
			s++;
		return s;
	}

	// n steps of 200 particles held in an Array, then in a Vector; the
	// coordinates' sum.
	public static function particles(n:Int):Int {
		var ps = [for (i in 0...200) new Particle(i)];
		for (sweep in 0...Std.int(n / 200))
			for (p in ps)
				p.step();
		var s = 0;
		for (p in ps)
			s += p.x + p.y;
		return s;
	}

	public static function particlesVector(n:Int):Int {
		var ps = new haxe.ds.Vector<Particle>(200);
		for (i in 0...200)
			ps[i] = new Particle(i);
		for (sweep in 0...Std.int(n / 200))
			for (i in 0...ps.length)
				ps[i].step();
		var s = 0;
		for (i in 0...ps.length)
			s += ps[i].x + ps[i].y;
		return s;
	}

	// Map churn over n string keys and n int keys: every key set, three
	// lookups per key (a hit, a miss, an exists), one key in four removed;
	// the hits' sum with the misses and keys left.
	public static function mapChurn(n:Int):Int {
		var names = new haxe.ds.StringMap<Int>();
		var ids = new haxe.ds.IntMap<Int>();
		for (i in 0...n) {
			names.set("key" + i, i);
			ids.set(i * 3, i);
		}
		var s = 0;
		for (i in 0...n) {
			var a = names.get("key" + i);
			if (a != null)
				s += a & 7;
			var b = ids.get(i * 3);
			if (b != null)
				s += b & 7;
			if (names.get("other" + i) != null)
				s += 1000;
			if (!ids.exists(i * 3 + 1))
				s++;
		}
		for (i in 0...n)
			if ((i & 3) == 0) {
				names.remove("key" + i);
				ids.remove(i * 3);
			}
		for (k in names.keys())
			s++;
		for (k in ids.keys())
			s++;
		return s;
	}

	// n Ints added to a StringBuf with a comma after each; the length.
	public static function bufNumbers(n:Int):Int {
		var b = new StringBuf();
		for (i in 0...n) {
			b.add(i);
			b.add(",");
		}
		return b.toString().length;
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

	// Every kernel at a small count, one line each.
	static function check(out:String->Void) {
		var kernels:Array<{name:String, f:Int->Dynamic, n:Int}> = [
			{name: "sumInts", f: sumInts, n: 1000},
			{name: "loopNumbers", f: function(n) return Math.round(loopNumbers(n)), n: 1000},
			{name: "fib", f: fib, n: 15},
			{name: "fieldAccess", f: fieldAccess, n: 1000},
			{name: "dynamicProps", f: dynamicProps, n: 1000},
			{name: "methodCalls", f: methodCalls, n: 1000},
			{name: "closures", f: closures, n: 1000},
			{name: "sortNumbers", f: sortNumbers, n: 2000},
			{name: "intMap", f: intMap, n: 2500},
			{name: "stringMap", f: stringMap, n: 2500},
			{name: "objectMap", f: objectMap, n: 2500},
			{name: "particles", f: particles, n: 2000},
			{name: "particlesVector", f: particlesVector, n: 2000},
			{name: "mapChurn", f: mapChurn, n: 2500},
			{name: "bufNumbers", f: bufNumbers, n: 1000},
			{name: "appendStrings", f: appendStrings, n: 100},
			{name: "appendToField", f: appendToField, n: 100},
		];
		for (k in kernels)
			out(k.name + "(" + k.n + ") -> " + Std.string(k.f(k.n)));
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
		#if kernelcheck
		#if interp
		check(Sys.println);
		#else
		check(function(line) flash.Lib.trace(line));
		#end
		#elseif interp
		time("sumInts", sumInts, 1000000);
		time("loopNumbers", loopNumbers, 1000000);
		var start = haxe.Timer.stamp();
		fib(27);
		// fib(27) makes 635621 calls.
		Sys.println("fib " + Std.string(Math.round((haxe.Timer.stamp() - start) * 1e9 / 635621)));
		time("fieldAccess", fieldAccess, 1000000);
		time("dynamicProps", dynamicProps, 1000000);
		time("methodCalls", methodCalls, 1000000);
		time("closures", closures, 1000000);
		time("sortNumbers", sortNumbers, 200000);
		// Four operations per key.
		time("intMap", function(n) return intMap(n >> 2), 100000);
		time("stringMap", function(n) return stringMap(n >> 2), 100000);
		time("objectMap", function(n) return objectMap(n >> 2), 100000);
		time("particles", particles, 1000000);
		time("particlesVector", particlesVector, 1000000);
		// Six operations per key pair.
		time("mapChurn", function(n) return mapChurn(Std.int(n / 6)), 300000);
		time("bufNumbers", bufNumbers, 400000);
		#if !noappend
		time("appendStrings", appendStrings, 100000);
		#end
		#end
	}
}
