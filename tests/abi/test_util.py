"""A host written in Python against the C header alone calls the string, path
and disk utilities and compares each answer with a plain model of the
routine, on many generated strings, long ones included; and it reads the
whole export table."""

import ctypes
import random
import unittest

from tarnock_host import Host, HostTestCase

I16 = ctypes.c_int16
P16 = ctypes.POINTER(ctypes.c_int16)
U32 = ctypes.c_uint32
TAB, BACKSLASH = 9, 92


def int16(value):
    """The 16-bit pattern of value, as a signed number."""
    value &= 0xFFFF
    return value - 0x10000 if value >= 0x8000 else value


# ---- Models of the routines, step by step --------------------------------


def parsestring(position, text, delimiters):
    """-> (field or None, position written back)"""
    n = len(text)
    if n == 0 or not delimiters:
        return None, 0
    if position & 0xFFFF > n:
        return None, position
    var = 0 if position == 0 else (position & 0xFFFF) - 1
    rest = var
    for _ in range(n):
        f = next((i for i in range(rest, n) if text[i] in delimiters), None)
        if f is None:
            return text[rest:], 0
        if f > rest:
            var += f - rest + 2
            return text[rest:f], int16(0 if var > n else var)
        rest += 1
        var += 1
    return None, 0


def incount(text, ch):
    return int16(text.count(ch[0])) if ch else 0


def instrb(text, ch):
    return int16(text.rfind(ch[0]) + 1) if ch else 0


def findexact(elements, lower, start, count, sought):
    if not sought or count <= 0:
        return -1
    for i in range(start, min(start + count - 1, 32767) + 1):
        element = elements[i - lower]
        if len(element) == len(sought) and element == sought:
            return i - start
    return -1


SAME = "the line's own handle"


def expandtabs(line, width):
    if not line:
        return None
    tabs = line.count(TAB)
    if tabs == 0 or width < 0 or len(line) + tabs * (width - 1) > 65535:
        return SAME
    return line.replace(bytes([TAB]), b" " * width)


def add_slash(path):
    if not path:
        return None
    if path[-1] == BACKSLASH or len(path) == 65535:
        return path
    return path + b"\\"


def no_slash(path):
    if not path:
        return None
    return path[:-1] if len(path) >= 4 and path[-1] == BACKSLASH else path


def diskroom(path, drives):
    b = path[0] if path else 0
    if 97 <= b <= 122:
        b -= 32
    available, _, per_sector, sectors = drives.get((b - 64) % 256, (0, 0, 0, 0xFFFF))
    if sectors == 0xFFFF:
        return 0
    return available * per_sector * sectors % 2**32


class Info(ctypes.Structure):
    _fields_ = [("availableClusters", ctypes.c_uint16), ("totalClusters", ctypes.c_uint16),
                ("bytesPerSector", ctypes.c_uint16), ("sectorsPerCluster", ctypes.c_uint16)]


QUERY = ctypes.CFUNCTYPE(None, ctypes.c_uint8, ctypes.POINTER(Info))


# ---- Generated inputs ------------------------------------------------------

ALPHABET = b"ab,; \t\\\x00\xff:"


def strings(rng, count, longest=24):
    for _ in range(count):
        yield bytes(rng.choice(ALPHABET) for _ in range(rng.randint(0, longest)))


def long_strings(rng):
    """Strings from 32767 to 65535 bytes, sparse in special bytes."""
    for n in (32767, 32768, 32769, 40000, 65534, 65535):
        data = bytearray(rng.choice(b"xyz") for _ in range(n))
        for _ in range(6):
            data[rng.randrange(n)] = rng.choice(b",\t\\")
        yield bytes(data)
        data[-1] = rng.choice(b",\\")
        yield bytes(data)


class UtilitiesThroughTheCAbi(HostTestCase):
    @classmethod
    def setUpClass(cls):
        cls.host = h = Host()
        cls.PARSESTRING = h.function("PARSESTRING", U32, P16, U32, U32)
        cls.INCOUNT = h.function("INCOUNT", I16, U32, U32)
        cls.INSTRB = h.function("INSTRB", I16, U32, U32)
        cls.FINDEXACT = h.function("FINDEXACT", None, U32, P16, P16, U32)
        cls.EXPANDTABS = h.function("EXPANDTABS", U32, U32, P16)
        cls.ADD_SLASH = h.function("ADD_SLASH", U32, U32)
        cls.NO_SLASH = h.function("NO_SLASH", U32, U32)
        cls.DISKROOM = h.function("DISKROOM", ctypes.c_int32, U32)

    def setUp(self):
        self.rng = random.Random(4)

    # ---- PARSESTRING

    def walk(self, text, delimiters, start):
        t, d = self.host.make(text), self.host.make(delimiters)
        position = start
        for _ in range(len(text) + 2):
            variable = I16(position)
            got = self.result(self.PARSESTRING(ctypes.byref(variable), t, d))
            want = parsestring(position, text, delimiters)
            self.assertEqual((got, variable.value), want, (text[:40], delimiters, position))
            if variable.value in (0, position):
                return
            position = variable.value
        self.fail("the walk did not end: %r" % text[:40])

    def test_parsestring_walks(self):
        for text in strings(self.rng, 1500):
            delimiters = bytes(self.rng.sample(b",; \x00\xff", self.rng.randint(0, 3)))
            self.walk(text, delimiters, self.rng.choice([0, 1, 1, 1, 2, 5, -1, 30]))
        for text in long_strings(self.rng):
            self.walk(text, b",", 1)
            self.walk(text, b",\\", self.rng.choice([-1, -20000, 32767, 32768 - 65536]))

    # ---- INCOUNT and INSTRB

    def test_incount_and_instrb(self):
        texts = list(strings(self.rng, 1500)) + list(long_strings(self.rng))
        for text in texts:
            ch = bytes(self.rng.choice([b"", b",", b"\x00", b"\xff", b"\\", b",x", b"a"]))
            t, c = self.host.make(text), self.host.make(ch)
            self.assertEqual(self.INCOUNT(t, c), incount(text, ch), (text[:40], ch))
            self.assertEqual(self.INSTRB(t, c), instrb(text, ch), (text[:40], ch))

    # ---- FINDEXACT

    def test_findexact(self):
        for _ in range(400):
            lower = self.rng.choice([0, 1, -7, 32760])
            size = self.rng.randint(1, 12)
            elements = [self.rng.choice([b"", b"a", b"ab", b"aB", b"a\x00", b"ab\xff"])
                        for _ in range(size)]
            array = self.host.make_array(lower, elements)
            start = min(lower + self.rng.randint(0, size - 1), 32767)
            # keep the range within the array: ranges past 32767 stop there
            count = self.rng.randint(-2, lower + size - start)
            if start + count - 1 >= 32767:
                count += self.rng.randint(0, 100)
            sought = self.rng.choice([b"", b"a", b"ab", b"aB", b"a\x00", b"ab\xff", b"zz"])
            s, c = I16(start), I16(count)
            self.FINDEXACT(array, ctypes.byref(s), ctypes.byref(c), self.host.make(sought))
            self.assertEqual(s.value, start)
            self.assertEqual(c.value, findexact(elements, lower, start, count, sought),
                             (elements, lower, start, count, sought))
        long_a = b"a" * 40000
        elements = [long_a[:-1] + b"b", long_a, b"a" * 65535]
        array = self.host.make_array(0, elements)
        for sought in elements:
            s, c = I16(0), I16(3)
            self.FINDEXACT(array, ctypes.byref(s), ctypes.byref(c), self.host.make(sought))
            self.assertEqual(c.value, elements.index(sought))

    # ---- EXPANDTABS

    def test_expandtabs(self):
        cases = [(text, self.rng.choice([0, 1, 2, 4, 8, -1, -3]))
                 for text in strings(self.rng, 1500)]
        cases += [(text, self.rng.choice([0, 1, 2])) for text in long_strings(self.rng)]
        cases += [(b"\t\t\t", 32767), (b"\t" + b"x" * 32768, 32767), (b"\t" + b"x" * 32769, 32767)]
        for line, width in cases:
            handle = self.host.make(line)
            w = I16(width)
            got = self.EXPANDTABS(handle, ctypes.byref(w))
            self.assertEqual(w.value, width)
            want = expandtabs(line, width)
            if want is SAME:
                self.assertEqual(got, handle, (line[:40], width))
            else:
                self.assertEqual(self.result(got), want, (line[:40], width))

    # ---- ADD_SLASH and NO_SLASH

    def test_slashes(self):
        paths = list(strings(self.rng, 1500, longest=8)) + list(long_strings(self.rng))
        for path in paths:
            handle = self.host.make(path)
            for routine, model in ((self.ADD_SLASH, add_slash), (self.NO_SLASH, no_slash)):
                got = routine(handle)
                self.assertNotEqual(got, handle)
                self.assertEqual(self.result(got), model(path), (routine.__name__, path[:40]))

    # ---- DISKROOM, through an injected query

    def test_diskroom(self):
        lib = self.host.lib
        lib.tarnock_set_disk_query.argtypes = [QUERY]
        lib.tarnock_set_disk_query.restype = None
        drives = {}
        asked = []

        def query(drive, info):
            asked.append(drive)
            if drive in drives:
                a, t, b, s = drives[drive]
                info[0].availableClusters, info[0].totalClusters = a, t
                info[0].bytesPerSector, info[0].sectorsPerCluster = b, s
            else:
                info[0].sectorsPerCluster = 0xFFFF

        callback = QUERY(query)
        lib.tarnock_set_disk_query(callback)
        try:
            for _ in range(300):
                drives = {d: (self.rng.randrange(65536), self.rng.randrange(65536),
                              self.rng.choice([512, 1024, 4096, 65535]),
                              self.rng.choice([1, 4, 64, 128, 65534, 0xFFFF]))
                          for d in self.rng.sample(range(256), 40)}
                path = bytes([self.rng.randrange(256)]) + b":\\" if self.rng.random() < 0.95 else b""
                asked.clear()
                got = self.DISKROOM(self.host.make(path)) & 0xFFFFFFFF
                self.assertEqual(got, diskroom(path, drives), path)
                self.assertEqual(len(asked), 1)
        finally:
            lib.tarnock_set_disk_query(ctypes.cast(None, QUERY))

    # ---- The export table

    def test_export_table_lists_all_seventeen(self):
        names = {1: "WEP", 2: "FINDEXACT", 3: "INSTRB", 4: "GETSTATEMENTS", 5: "NSTATEMENTS",
                 6: "HASTOKEN", 7: "RCASE", 8: "NEXTID", 9: "NO_SLASH", 10: "ADD_SLASH",
                 11: "EXPANDTABS", 12: "NOCOMMENT", 13: "INQUOTES", 14: "INCOUNT",
                 15: "SETUSERCOUNT", 16: "DISKROOM", 17: "PARSESTRING"}
        rows = self.host.exports()
        self.assertEqual({r[0]: r[1] for r in rows}, names)
        self.assertEqual(len(rows), 17)
        signatures = {
            "FINDEXACT": ("HostArray list, int16* start, int16* count, HostString sought", "void"),
            "INSTRB": ("HostString text, HostString ch", "int16"),
            "NO_SLASH": ("HostString path", "HostString"),
            "ADD_SLASH": ("HostString path", "HostString"),
            "EXPANDTABS": ("HostString line, int16* width", "HostString"),
            "INCOUNT": ("HostString text, HostString ch", "int16"),
            "DISKROOM": ("HostString path", "int32"),
            "PARSESTRING": ("int16* position, HostString text, HostString delimiters",
                            "HostString"),
        }
        for _, name, arguments, result in rows:
            if name in signatures:
                self.assertEqual((arguments, result), signatures[name], name)


if __name__ == "__main__":
    unittest.main(verbosity=2)
