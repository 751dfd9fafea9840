#!/usr/bin/env python3
"""Expected script conversions between numbers and texts, for random input.

Writes one case per line:
  N <bits> <text>     the text of the double with these 64 bits (hex)
  T <hex> <bits|nan>  the number of the text (hex of its bytes, '-' if empty)

Number texts: shortest round-trip digits (Python's repr) laid out in fixed
notation for decimal exponents -6 to 20, exponent form otherwise; integral
values in int32 range as plain decimal. Text numbers: one decimal or 0x
number between white space; white space alone and a zero that ends the text
give +0, a zero followed by white space keeps its sign; the C library's
infinity and NaN words count as numbers; anything else NaN.
"""
import argparse
import decimal
import math
import random
import re
import struct

WHITE = " \t\n\v\f\r"
DEC = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")
SPECIAL = re.compile(r"([+-]?)(inf(inity)?|nan(\([0-9A-Za-z_]*\))?)", re.IGNORECASE)
HEX = re.compile(r"([+-]?)0[xX]([0-9a-fA-F]+\.?[0-9a-fA-F]*|\.[0-9a-fA-F]+)([pP][+-]?\d+)?")


def bits_of(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def number_text(x):
    if math.isnan(x):
        return "NaN"
    if math.isinf(x):
        return "Infinity" if x > 0 else "-Infinity"
    if -2**31 <= x <= 2**31 - 1 and x == int(x):
        return str(int(x))
    _, digits, exp = decimal.Decimal(repr(abs(x))).as_tuple()
    digits = list(digits)
    while digits[-1] == 0:
        digits.pop()
        exp += 1
    while digits[0] == 0:
        digits.pop(0)
    d = "".join(map(str, digits))
    k = len(d)
    n = k + exp
    sign = "-" if x < 0 else ""
    if k <= n <= 21:
        body = d + "0" * (n - k)
    elif 0 < n <= 21:
        body = d[:n] + "." + d[n:]
    elif -6 < n <= 0:
        body = "0." + "0" * -n + d
    else:
        e = n - 1
        body = d[0] + ("." + d[1:] if k > 1 else "") + "e" + ("+" if e >= 0 else "-") + str(abs(e))
    return sign + body


def skip_white(t, i):
    while i < len(t) and t[i] in WHITE:
        i += 1
    return i


def parse_number(t):
    """(value, end, read) as the strtod-based parser gives them."""
    i = skip_white(t, 0)
    for word, v in (("-Infinity", -math.inf), ("+Infinity", math.inf), ("Infinity", math.inf)):
        if t.startswith(word, i):
            return v, i + len(word), True
    m = HEX.match(t, i)
    if m:
        mant = m.group(2)
        if mant.endswith("."):
            mant = mant[:-1]
        try:
            v = float.fromhex(m.group(1) + "0x" + mant + (m.group(3) or "p0"))
        except OverflowError:
            v = -math.inf if m.group(1) == "-" else math.inf
        return v, m.end(), True
    m = SPECIAL.match(t, i)
    if m:
        v = math.nan if m.group(2)[0] in "nN" else math.inf
        return (-v if m.group(1) == "-" else v), m.end(), True
    m = DEC.match(t, i)
    if m:
        return float(m.group()), m.end(), True
    return math.nan, i, False


def parse_integer(t):
    """The integer parser in radix 0: (value, end)."""
    i = skip_white(t, 0)
    if i == len(t):
        return (0.0 if i > 0 else math.nan), i
    start = i
    sign = 1.0
    if t[i] in "+-":
        sign = -1.0 if t[i] == "-" else 1.0
        i += 1
    radix = 10
    if t[i:i + 2] in ("0x", "0X"):
        i += 2
        radix = 16
        if i == len(t):
            return math.nan, start
    first = i
    digits = "0123456789abcdefABCDEF" if radix == 16 else "0123456789"
    while i < len(t) and t[i] in digits:
        i += 1
    if i == first:
        return math.nan, start
    return sign * float(int(t[first:i], radix)), i


def text_number(t):
    if t == "":
        return 0.0
    v, end, read = parse_number(t)
    if math.isnan(v) or v == 0:
        if end == len(t) and (not read or not math.isnan(v)):
            return 0.0
        if not math.isnan(v) and t[end:].strip(WHITE) == "":
            return v
        v, end = parse_integer(t)
    return v if t[end:].strip(WHITE) == "" else math.nan


def random_double(rng):
    kind = rng.randrange(6)
    if kind == 0:
        return struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]
    if kind == 1:
        return rng.uniform(-1, 1) * 10.0 ** rng.randint(-30, 30)
    if kind == 2:
        return float(rng.randint(-2**62, 2**62) >> rng.randrange(63))
    if kind == 3:
        return rng.randint(-10**6, 10**6) / 10.0 ** rng.randint(1, 12)
    if kind == 4:
        # Around the edges of the layouts: 1e21, 1e-6, 2^31.
        base = rng.choice([1e21, 1e-6, 1e-7, 2.0**31, 2.0**53, 1e16])
        return base * (1 + rng.randint(-4, 4) * 2.0**-52) * rng.choice([1, -1])
    return rng.choice([5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 0.1, 0.2 + 0.1, -0.0])


TOKENS = list("0123456789") * 3 + ["+", "-", ".", "e", "E", " ", " ", "\t", "0x", "Infinity", "p"]


def random_text(rng):
    return "".join(rng.choice(TOKENS) for _ in range(rng.randrange(9)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--count", type=int, default=100000)
    ap.add_argument("--seed", type=int, default=20261226)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    with open(args.out, "w") as f:
        for _ in range(args.count):
            x = random_double(rng)
            f.write("N %016x %s\n" % (bits_of(x), number_text(x)))
        for _ in range(args.count):
            t = random_text(rng)
            v = text_number(t)
            f.write("T %s %s\n" % (t.encode().hex() or "-", "nan" if math.isnan(v) else "%016x" % bits_of(v)))


if __name__ == "__main__":
    main()
