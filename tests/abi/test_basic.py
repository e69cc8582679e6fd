"""A host written in Python against the C header alone calls the BASIC line
routines and compares each answer with a plain model of the routine, on many
generated lines, long ones included."""

import ctypes
import random
import unittest

from tarnock_host import Host, HostTestCase

I16 = ctypes.c_int16
P16 = ctypes.POINTER(ctypes.c_int16)
U32 = ctypes.c_uint32
QUOTE, APOSTROPHE, SPACE, COLON = 0x22, 0x27, 0x20, 0x3A


def int16(value):
    """The 16-bit pattern of value, as a signed number."""
    value &= 0xFFFF
    return value - 0x10000 if value >= 0x8000 else value


def fold(data):
    """ASCII a-z to A-Z, every other byte as it is."""
    return bytes(b - 32 if 97 <= b <= 122 else b for b in data)


# ---- Models of the routines, step by step --------------------------------


def comment_here(line, i):
    """The comment-start rule at index i (outside a literal)."""
    n = len(line)
    if line[i] == APOSTROPHE:
        return True
    if line[i] not in b"rR" or n - i < 4:
        return False
    if i == 0:
        return fold(line[0:4]) == b"REM "
    return fold(line[i - 1:i + 4]) == b" REM "


def nocomment(line):
    n = len(line)
    if n == 0:
        return None
    q = 0
    for i in range(n):
        c = line[i]
        if c == APOSTROPHE:
            if i == 0:
                return None
            if q % 2 == 0:
                break
        elif c == QUOTE:
            q += 1
        elif c in b"rR" and q % 2 == 0:
            if n == 3 and fold(line) == b"REM":
                return None
            if n - i >= 4 and comment_here(line, i):
                break
    else:
        return line
    e = i
    while e > 0 and line[e - 1] == SPACE:
        e -= 1
    return line[:e]


def inquotes(position, line):
    k = position & 0xFFFF
    if k > len(line):
        return 0
    return -1 if line[:max(k - 1, 0)].count(QUOTE) % 2 else 0


def strip(line):
    s = line
    while s and s[0] in (SPACE, COLON):
        s = s[1:]
    while s and s[-1] in (SPACE, COLON):
        s = s[:-1]
    return s


def only_spaces_before(s, i, prev):
    """The comment at i follows the previous colon (or index 0) with only
    spaces between: k walks back over spaces and stops at prev."""
    k = i - 1
    while k > prev and s[k] == SPACE:
        k -= 1
    return k == prev


def nstatements(line):
    s = strip(line)
    if not s:
        return 0
    count, inside, prev = 1, False, 0
    for i, c in enumerate(s):
        if c == QUOTE:
            inside = not inside
        elif inside:
            continue
        elif c == COLON:
            if i - prev >= 2:
                count += 1
            prev = i
        elif comment_here(s, i):
            if i == 0:
                return 0
            if only_spaces_before(s, i, prev):
                count -= 1
            return count
    return count


def getstatements(line):
    """-> the statements stored, in order; the answer is their number."""
    s = strip(line)
    stored = []
    if not s:
        return stored
    inside, prev = False, 0

    def current(end):
        return s[0 if prev == 0 else prev + 1:end].strip(b" ")

    for i, c in enumerate(s):
        if c == QUOTE:
            inside = not inside
        elif inside:
            continue
        elif c == COLON:
            if current(i):
                stored.append(current(i))
            prev = i
        elif comment_here(s, i):
            if i == 0:
                return []
            if not only_spaces_before(s, i, prev):
                stored.append(current(i))
            return stored
    if current(len(s)):
        stored.append(current(len(s)))
    return stored


DIGITS = set(range(0x30, 0x3A))
LETTERS = set(range(0x41, 0x5B)) | set(range(0x61, 0x7B)) | set(range(0xC0, 0x100))
IDENT_START = DIGITS | LETTERS | {ord("&")}
IDENT_CHAR = DIGITS | LETTERS | {ord("_"), ord("."), ord("!")}
DELIMITERS = set(b" (=+*/&;,\\-:\t")


def nextid(position, line):
    """-> (word or None, position written back)"""
    n = len(line)
    if n == 0 or position & 0xFFFF > n:
        return None, 0
    b = 0 if position == 0 else (position & 0xFFFF) - 1
    r, t = n - b, n
    while r > 0 and line[b + r - 1] == SPACE:
        r -= 1
        t -= 1
    w = line[b:b + r]
    i = 0
    while True:
        if i >= r:
            return None, 0
        c = w[i]
        if c in IDENT_START:
            if c in DIGITS and i > 0 and w[i - 1] == ord("."):
                i -= 1
            length = 1
            while i + length < r and w[i + length] in IDENT_CHAR:
                length += 1
                j = i + length
                if j < r and w[j] == ord("!") and (j + 1 == r or w[j + 1] not in IDENT_CHAR):
                    break
            if length == 1 and w[i] == ord("&"):
                i += 1
                continue
            if length == 3 and fold(w[i:i + 3]) == b"REM":
                return None, 0
            break
        if c == QUOTE:
            j = i + 1
            closed = False
            while j < r:
                if w[j] == QUOTE:
                    if j == r - 1 or w[j + 1] != QUOTE:
                        closed = True
                        break
                    j += 2
                else:
                    j += 1
            if not closed:
                j = r - 1
            length = j - i + 1
            break
        if c == APOSTROPHE:
            return None, 0
        i += 1
    e = b + i + length
    if e + 2 > t:
        out = 0
    elif line[e] == APOSTROPHE:
        out = e + 1
    else:
        out = e + 2
    return w[i:i + length], int16(out)


def rcase(code):
    if 97 <= code <= 122 or code >= 224:
        return code - 32
    if 65 <= code <= 90 or 192 <= code <= 223:
        return code + 32
    return code


def widen(byte):
    return byte - 256 if byte >= 128 else byte


def hastoken(text, token):
    tl, xl = len(token), len(text)
    if tl == 0 or xl == 0:
        return 0
    s0 = rcase(widen(token[0])) & 0xFF
    k0 = 0
    while True:
        k = text.find(token[0:1], k0)
        if k < 0:
            k = text.find(bytes([s0]), k0)
        if k < 0:
            return 0
        if xl - k < tl:
            return 0
        if all(text[k + m] == token[m] or widen(text[k + m]) == rcase(widen(token[m]))
               for m in range(1, tl)):
            if k == 0 or text[k - 1] in DELIMITERS:
                return -1
        k0 = k + 1
        if k0 >= xl:
            return 0


# ---- Generated lines -------------------------------------------------------

PIECES = [b" ", b"  ", b":", b"'", b'"', b'""', b"rem", b"REM ", b" rem ", b"Rem", b"x", b"ab",
          b"1", b".5", b"!", b"&", b"&H1F", b"\t", b"\x00", b"\xe9", b"\xc9", b"\x80", b"=", b"(",
          b"_", b"r", b"e", b"m", b"print", b"PRINT", b",", b";", b"$", b"#"]


def lines(rng, count, longest=14):
    for _ in range(count):
        yield b"".join(rng.choice(PIECES) for _ in range(rng.randint(0, longest)))


def long_lines(rng):
    """Lines of 32767 to 65535 bytes: long runs with a few pieces between."""
    for n in (32767, 32768, 32769, 40000, 65534, 65535):
        for _ in range(3):
            parts = []
            while sum(map(len, parts)) < n:
                parts.append(rng.choice([b"x" * rng.randint(1, 9000), b" " * rng.randint(1, 40)]
                                        + PIECES))
            line = b"".join(parts)[:n]
            yield line
        yield b"x" * (n - 6) + b" ' far"


class BasicLinesThroughTheCAbi(HostTestCase):
    @classmethod
    def setUpClass(cls):
        cls.host = h = Host()
        cls.NOCOMMENT = h.function("NOCOMMENT", U32, U32)
        cls.INQUOTES = h.function("INQUOTES", I16, P16, U32)
        cls.NSTATEMENTS = h.function("NSTATEMENTS", I16, U32)
        cls.GETSTATEMENTS = h.function("GETSTATEMENTS", I16, U32, U32)
        cls.NEXTID = h.function("NEXTID", U32, P16, U32)
        cls.RCASE = h.function("RCASE", I16, I16)
        cls.HASTOKEN = h.function("HASTOKEN", I16, U32, U32)

    def setUp(self):
        self.rng = random.Random(3)
        self.lines = list(lines(self.rng, 3000)) + list(long_lines(self.rng))

    def test_nocomment(self):
        for line in self.lines:
            handle = self.host.make(line)
            got = self.NOCOMMENT(handle)
            self.assertNotEqual(got, handle)
            self.assertEqual(self.result(got), nocomment(line), line[:60])
            self.host.reclaim()

    def test_inquotes(self):
        for line in self.lines:
            handle = self.host.make(line)
            n = len(line)
            for position in {0, 1, 2, n, n + 1, n // 2, self.rng.randint(0, n + 2), -1, -32768}:
                variable = I16(int16(position))
                got = self.INQUOTES(ctypes.byref(variable), handle)
                self.assertEqual(variable.value, int16(position))
                self.assertEqual(got, inquotes(position, line), (line[:60], position))

    def test_statements(self):
        array = self.host.make_array(0, [b"<old>"] * 40)
        for line in self.lines:
            handle = self.host.make(line)
            self.assertEqual(self.NSTATEMENTS(handle), nstatements(line), line[:60])
            want = getstatements(line)
            before = self.host.elements(array)
            got = self.GETSTATEMENTS(handle, array)
            self.assertEqual(got, len(want), line[:60])
            after = self.host.elements(array)
            self.assertEqual(after[1:1 + got], want, line[:60])
            self.assertEqual(after[0], before[0])
            self.assertEqual(after[1 + got:], before[1 + got:])

    def walk(self, line, start):
        handle = self.host.make(line)
        position = start
        for _ in range(len(line) + 2):
            variable = I16(position)
            got = self.result(self.NEXTID(ctypes.byref(variable), handle))
            self.assertEqual((got, variable.value), nextid(position, line), (line[:60], position))
            if variable.value == 0:
                return
            position = variable.value
        self.fail("the walk did not end: %r" % line[:60])

    def test_nextid_walks(self):
        for line in self.lines:
            self.walk(line, self.rng.choice([0, 1, 1, 1, 2, 3, 7, -1, len(line), len(line) + 1]))
            self.host.reclaim()

    def test_rcase_every_code(self):
        for code in range(-32768, 32768):
            self.assertEqual(self.RCASE(code), rcase(code), code)

    def test_hastoken(self):
        tokens = [b"print", b"PRINT", b"Print", b"a", b"A", b"rem", b"x", b"\xe9", b"&H1F",
                  b"ab", b"aB", b"\x00", b"", b"x" * 100]
        for line in self.lines:
            text = self.host.make(line)
            for token in self.rng.sample(tokens, 4):
                got = self.HASTOKEN(text, self.host.make(token))
                self.assertEqual(got, hastoken(line, token), (line[:60], token))
        # The token at the far end of a long text.
        for n in (32768, 40000, 65535):
            line = b"x" * (n - 6) + b" Print"
            self.assertEqual(self.HASTOKEN(self.host.make(line), self.host.make(b"print")), -1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
