#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpus, fuzz/corpus/TARGET/NAME: lines of the
BASIC examples and the boundary cases, each in the input layout of its target
(a flag byte, then the target's numbers and strings; 0xFE ends a string that
is not the last). A flag of 0xF8-0xFF makes the target repeat the line to a
length of 32768 to 65535. Run it again after the examples or a layout change."""
import pathlib
import shutil
import struct

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "fuzz" / "corpus"
SEP = b"\xfe"
LONG_SHORTEST, LONG_LONGEST = 0xF8, 0xFF  # 32768 and 65535 bytes


def example_lines():
    """The example lines with quotes, colons, comments or tabs, and a plain one."""
    lines = []
    for path in sorted((ROOT / "examples").rglob("*")):
        if path.is_file():
            for raw in path.read_bytes().split(b"\n"):
                line = raw.rstrip(b"\r")
                if line and line not in lines:
                    lines.append(line)
    rich = [l for l in lines if any(c in l for c in (b'"', b":", b"'", b"\t")) or
            l.lower().startswith(b"rem ")]
    plain = [l for l in lines if l not in rich]
    return rich[:10] + plain[:2]


def i16(value):
    return struct.pack("<h", value)


def targets():
    lines = example_lines()
    odd = [b"", b" : : ", b"rem", b"REM x", b"'", b'a "b:c" : d', b'x = "unclosed : y',
           b"a\x00b:c\x80\xff"]
    line_cases = [(b"\x00", l) for l in lines + odd]
    line_cases += [(bytes([LONG_SHORTEST]), lines[1] + b" "), (bytes([LONG_LONGEST]), b'a:"b" ')]
    paths = [b"C:", b"C:\\DOS", b"C:\\", b"\\", b"C:\\DOS/", b"C:\\DOS\\\\", b"ab\\", b"abc\\"]

    t = {}
    for name in ("nocomment", "nstatements", "getstatements"):
        t[name] = [flag + line for flag, line in line_cases]
    for name in ("inquotes", "nextid"):
        t[name] = [flag + i16(12) + line for flag, line in line_cases]
    t["expandtabs"] = [b"\x00" + i16(w) + l for w in (4, 0, 1) for l in
                       (b"a\tb", b"ab\tc", b"\t\tx", b"\t\t")]
    t["expandtabs"] += [b"\x00" + i16(4) + l for l in lines if b"\t" in l]
    t["expandtabs"] += [bytes([LONG_LONGEST]) + i16(2) + b"\tx", b"\x01" + i16(-1) + b"a\tb"]
    t["add_slash"] = [b"\x00" + p for p in paths] + [bytes([LONG_LONGEST]) + b"C:\\x"]
    t["no_slash"] = [b"\x00" + p for p in paths] + [bytes([LONG_SHORTEST]) + b"C:\\x\\"]
    tokens = [b"PRINT", b"percent", b"m", b"Sales#", b"\xe9t\xe9"]
    t["hastoken"] = [b"\x00" + tok + SEP + l for tok, l in zip(tokens * 3, lines)]
    t["hastoken"] += [bytes([LONG_SHORTEST]) + b"rs" + SEP + b"RS Rs rS "]
    for name in ("incount", "instrb"):
        t[name] = [b"\x00" + ch + SEP + l for ch, l in zip([b":", b'"', b"a", b"\t"] * 3, lines)]
        t[name] += [b"\x00" + b":" + SEP + b"", bytes([LONG_LONGEST]) + b":" + SEP + b"a:"]
    t["parsestring"] = [b"\x01" + i16(1) + d + SEP + l for d, l in
                        zip([b", ", b",;", b":", b" "] * 3, lines)]
    t["parsestring"] += [b"\x01" + i16(1) + b",;" + SEP + b"a, b;;c",
                         b"\x01" + i16(0) + b"," + SEP + b",,,",
                         bytes([LONG_SHORTEST]) + i16(1) + b"," + SEP + b"ab,"]
    elements = [b"alpha", b"beta", b"gamma", b"beta"]
    array = SEP.join(elements) + SEP + SEP + b"\x01"
    t["findexact"] = [b"\x00" + i16(32) + s + SEP + array + bytes([0, c]) for s, c in
                      ((b"beta", 4), (b"delta", 4), (b"gamma", 1), (b"", 4))]
    t["findexact"] += [b"\x06" + i16(63) + b"x" + SEP + b"x" + SEP + b"y" + SEP + SEP + b"\x01" +
                       bytes([1, 2, 40])]
    t["diskroom"] = [i16(a) + i16(b) + i16(c) + i16(d) + p for (a, b, c, d), p in
                     (((1000, 4000, 512, 64), b"C:\\"), ((-1, -1, 512, 64), b"d:\\data"),
                      ((0, 0, 0, 0), b""), ((5, 10, 4096, 8), b"@"))]
    # The scan paths: flag, sought byte, tab width, probe position, line; also
    # lines of several 64-byte blocks, so that the vector paths run whole.
    blocks = [b" ".join(lines[k:k + 4]) for k in range(0, len(lines), 4)] + [b'a "b:c" : d ' * 12]
    t["scan_paths"] = [b"\x00" + ch + bytes([4]) + i16(12) + l for l, ch in
                       zip(lines + odd, [b":", b'"', b"\t", b"'"] * 16)]
    t["scan_paths"] += [b"\x00" + b"\t" + bytes([2]) + i16(70) + l for l in blocks]
    t["rcase"] = [i16(c) for c in (ord("a"), ord("Z"), 0xE9, 0xC0, 0, -1, 0x7B)]
    t["project"] = project_seeds()
    # The tool's reader, index and tags file: a flag byte (the low 3 bits the
    # extension, .bas .cls .frm .ctl .bi .dsr .pag .dob), then a whole file.
    extensions = [".bas", ".cls", ".frm", ".ctl", ".bi", ".dsr", ".pag", ".dob"]
    t["tags"] = [bytes([extensions.index(p.suffix.lower())]) + p.read_bytes()
                 for p in sorted((ROOT / "examples").rglob("*"))
                 if p.is_file() and p.suffix.lower() in extensions]
    t["tags"] += [bytes([8 | extensions.index(".frm")]) + p.read_bytes()
                  for p in sorted((ROOT / "examples").rglob("*.frm"))]
    t["reader"] = reader_seeds()
    return t


def project_seeds():
    """The examples' project and group files (flag 1 for a group), and entries
    that leave the directory, hold control bytes or are quoted."""
    seeds = []
    for path in sorted((ROOT / "examples").rglob("*")):
        if path.is_file() and path.suffix.lower() in (".vbp", ".vbg"):
            seeds.append(bytes([path.suffix.lower() == ".vbg"]) + path.read_bytes())
    seeds.append(b"\x00Module=b; ..\\..\\etc\\passwd\r\nClass=C; sub\\..\\c.cls\r\n"
                 b"Form=\"C:\\f.frm\"\r\nRelatedDoc=\\x.bas\r\nModule=A; a\x00\t.bas\n")
    seeds.append(b"\x01VBGROUP 5.0\r\nStartupProject=a\\A.vbp\r\nProject=..\\g.vbg\r\n"
                 b"project = /abs.vbp \r\n")
    return seeds


def reader_seeds():
    """fuzz_reader: a flag byte (the file name in its low two bits: .bas .frm
    .cls .ctl; 4 designer, 8 locals, 16 keywords), then a whole VB file: each
    example, read as itself, with its controls and locals, and a few files of
    the readings that are easy to get wrong."""
    kinds = {".bas": 0, ".bi": 0, ".frm": 1, ".cls": 2, ".ctl": 3}
    seeds = []
    for path in sorted((ROOT / "examples").rglob("*")):
        if path.is_file() and path.suffix.lower() in kinds:
            kind = kinds[path.suffix.lower()]
            seeds += [bytes([kind]) + path.read_bytes(), bytes([kind | 4 | 8]) + path.read_bytes()]
    odd = [b"Private Enum E\r\n  [_First] = 0\r\n  [Some Name]\r\n  Date\r\nEnd Enum\r\n"
           b"Type T\r\n  Type As Long\r\n  a(1 To 2) As Byte\r\nEnd Type\r\n",
           b"#Const DEBUG_MODE = 1\r\n#If Win16 Then\r\nSub S(ByVal n%)\r\n#Else\r\n"
           b"Sub S(ByVal n&)\r\n#End If\r\n  DoEvents: DoEvents\r\nRetry:\r\n"
           b"  With z\r\n    ReDim Preserve .v(5)\r\n  End With\r\n10 End Sub\r\nDim after\r\n",
           b"Public Function F( _\r\n  a As Long, _\r\n  b) As Long\r\nEnd Function\r\n"
           b"Dim p, _\n q\nx = 1 _"]
    seeds += [bytes([0]) + f for f in odd] + [bytes([8 | 16]) + f for f in odd]
    return seeds


def main():
    if OUT.exists():
        shutil.rmtree(OUT)
    for name, seeds in targets().items():
        directory = OUT / name
        directory.mkdir(parents=True)
        for i, seed in enumerate(dict.fromkeys(seeds)):
            (directory / f"seed-{i:02d}").write_bytes(seed)


if __name__ == "__main__":
    main()
