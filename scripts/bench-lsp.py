#!/usr/bin/env python3
"""Drives `tarnock lsp` over stdio as an editor does, on a tree of VB sources,
and prints a Markdown table beside the goals: initialize to the whole
workspace indexed; p50/p99 of definition, references (of a name with
thousands of uses and of the most used name), documentSymbol, hover,
completion and workspace/symbol; a keystroke in a 5,000-line module to its
diagnostics published; peak memory against the size of the sources.

    bench-lsp.py TARNOCK TREE [--json OUT] [--requests N]
"""
import argparse
import collections
import gc
import json
import os
import random
import re
import select
import subprocess
import sys
import time
from urllib.parse import quote

WORD = re.compile(rb"[A-Za-z][A-Za-z0-9_]*")
DECL = re.compile(rb"^(?:Public|Global) +(?:Sub|Function|Const|Property Get) +([A-Za-z]\w*)|"
                  rb"^(?:Public|Global) +([A-Za-z]\w*) +As ", re.M)


def uri(path):
    return "file://" + quote(path)


class Server:
    def __init__(self, tarnock):
        self.proc = subprocess.Popen([tarnock, "lsp"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.buf = b""
        self.next_id = 1
        self.notes = collections.deque()

    def send(self, msg):
        body = json.dumps(msg).encode()
        self.proc.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.proc.stdin.flush()

    def read(self):
        while True:
            head, sep, rest = self.buf.partition(b"\r\n\r\n")
            if sep:
                n = int(head.split(b":")[1])
                if len(rest) >= n:
                    self.buf = rest[n:]
                    return json.loads(rest[:n])
            select.select([self.proc.stdout], [], [])
            chunk = os.read(self.proc.stdout.fileno(), 1 << 20)
            if not chunk:
                raise EOFError("the server ended")
            self.buf += chunk

    def pump(self, want):
        """Reads until `want(message)`; answers the server's requests."""
        while True:
            m = self.read()
            if "method" in m and "id" in m:
                self.send({"jsonrpc": "2.0", "id": m["id"], "result": None})
            elif want(m):
                return m

    def call(self, method, params):
        rid = self.next_id
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": rid, "method": method, "params": params})
        return self.pump(lambda m: m.get("id") == rid and "method" not in m)

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})

    def peak_kb(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0


def sources(tree):
    for d, _, names in os.walk(tree):
        for n in sorted(names):
            if n.lower().endswith((".bas", ".cls", ".frm", ".ctl")):
                yield os.path.join(d, n)


def add_globals(tree):
    """The generated projects use gConn and gUser from every module without
    declaring them: each project gets the module that does, as a real
    application has, so that they are names with thousands of bound uses."""
    mark = os.path.join(tree, ".bench-globals")
    if os.path.exists(mark):
        return
    for d, _, names in os.walk(tree):
        for n in names:
            if not n.lower().endswith(".vbp"):
                continue
            with open(os.path.join(d, "modGlobals.bas"), "wb") as f:
                f.write(b'Attribute VB_Name = "modGlobals"\r\nOption Explicit\r\n\r\n'
                        b"' The connection every module works on.\r\n"
                        b"Public gConn As ADODB.Connection\r\nPublic gUser As String\r\n")
            with open(os.path.join(d, n), "ab") as f:
                f.write(b"Module=modGlobals; modGlobals.bas\r\n")
    open(mark, "w").close()


def quantiles(times):
    s = sorted(times)
    return s[len(s) // 2], s[min(len(s) - 1, int(len(s) * 0.99))]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tarnock")
    ap.add_argument("tree")
    ap.add_argument("--json")
    ap.add_argument("--requests", type=int, default=300)
    args = ap.parse_args()
    tree = os.path.abspath(args.tree)
    add_globals(tree)
    rng = random.Random(7)

    # The names and their places, read as an editor's user would find them.
    files = list(sources(tree))
    total_bytes = 0
    counts = collections.Counter()
    places = collections.defaultdict(list)  # name -> [(path, line, char)], a sample
    declared = set()
    lines_total = 0
    for path in files:
        data = open(path, "rb").read()
        total_bytes += len(data)
        for m in DECL.finditer(data):
            declared.add((m.group(1) or m.group(2)).lower())
        for ln, line in enumerate(data.split(b"\n")):
            lines_total += 1
            code = line.split(b"'")[0] if b"\"" not in line else line
            for m in WORD.finditer(code):
                w = m.group().lower()
                counts[w] += 1
                if len(places[w]) < 64 or rng.random() < 0.01:
                    places[w].append((path, ln, m.start()))
    names = [w for w, _ in counts.most_common() if w in declared]
    use_places = [p for w in names[:3000] for p in places[w][:4]]
    rng.shuffle(use_places)
    # The tables above are millions of objects: a full collection of them
    # takes 50-100 ms of the driver's time, which landed inside a timed
    # request now and then (the slow one in 50 of references). They are kept
    # out of the collector, so that the times are the server's.
    gc.collect()
    gc.freeze()

    s = Server(args.tarnock)
    t0 = time.perf_counter()
    s.call("initialize", {"processId": os.getpid(), "rootUri": uri(tree),
                          "capabilities": {"window": {"workDoneProgress": True},
                                           "textDocument": {"documentSymbol": {
                                               "hierarchicalDocumentSymbolSupport": True}}}})
    s.notify("initialized", {})
    s.pump(lambda m: m.get("method") == "$/progress" and m["params"]["value"]["kind"] == "end")
    indexed = time.perf_counter() - t0

    def timed(method, params_list):
        out = []
        for params in params_list:
            a = time.perf_counter()
            r = s.call(method, params)
            out.append(time.perf_counter() - a)
            if "error" in r:
                raise SystemExit("%s failed: %s" % (method, r["error"]))
        return out

    def at(place):
        path, line, ch = place
        return {"textDocument": {"uri": uri(path)}, "position": {"line": line, "character": ch}}

    n = args.requests
    sample = use_places[:n]
    rows = []
    # The names by their bound uses, as the server counts them: the most used
    # of the most frequent words, and one with thousands.
    bound = []
    for w in names[:60] + [b"gconn", b"guser"]:
        for place in places[w][:6]:
            got = s.call("textDocument/references", dict(at(place),
                                                         context={"includeDeclaration": True}))
            if got.get("result"):
                bound.append((len(got["result"]), w, place))
                break
    bound.sort(reverse=True)
    most_refs, most_used, most_place = bound[0]
    some_refs, thousands, some_place = next(
        (b for b in bound if 1000 <= b[0] < 5000), bound[len(bound) // 2])
    rows.append(("definition", timed("textDocument/definition", map(at, sample)), 0.010))
    rows.append(("references, %s (%d uses)" % (thousands.decode(), some_refs),
                 timed("textDocument/references",
                       [dict(at(some_place), context={"includeDeclaration": True})] * 50),
                 0.010))
    rows.append(("references, %s, the most used (%d uses)" % (most_used.decode(), most_refs),
                 timed("textDocument/references",
                       [dict(at(most_place), context={"includeDeclaration": True})] * 50),
                 0.050))
    rows.append(("documentSymbol", timed("textDocument/documentSymbol",
                                         [{"textDocument": {"uri": uri(rng.choice(files))}}
                                          for _ in range(n)]), 0.010))
    rows.append(("hover", timed("textDocument/hover", map(at, sample)), 0.010))
    rows.append(("completion", timed("textDocument/completion", map(at, sample)), 0.010))
    queries = [w.decode()[:rng.randint(2, 6)] for w in rng.sample(names[:5000], min(n, len(names), 5000))]
    rows.append(("workspace/symbol", timed("workspace/symbol",
                                           [{"query": q} for q in queries]), 0.020))

    # A keystroke in a 5,000-line module, opened in the editor.
    body = []
    for path in files:
        if path.lower().endswith(".bas"):
            text = open(path, "rb").read().decode("cp1252")
            body += [l for l in text.split("\n") if not l.startswith("Attribute ")]
            if len(body) >= 5000:
                break
    body = body[:5000]
    big = os.path.join(tree, "BenchEdit5000.bas")
    text = 'Attribute VB_Name = "BenchEdit5000"\n' + "\n".join(body) + "\n"
    s.notify("textDocument/didOpen", {"textDocument": {"uri": uri(big), "languageId": "vb",
                                                       "version": 1, "text": text}})
    s.pump(lambda m: m.get("method") == "textDocument/publishDiagnostics"
           and m["params"]["uri"] == uri(big))
    keys = []
    for k in range(30):
        line = rng.randrange(1, 5000)
        a = time.perf_counter()
        s.notify("textDocument/didChange", {
            "textDocument": {"uri": uri(big), "version": k + 2},
            "contentChanges": [{"range": {"start": {"line": line, "character": 0},
                                          "end": {"line": line, "character": 0}},
                                "text": " "}]})
        s.pump(lambda m: m.get("method") == "textDocument/publishDiagnostics"
               and m["params"]["uri"] == uri(big) and m["params"].get("version") == k + 2)
        keys.append(time.perf_counter() - a)
    rows.append(("didChange (5,000 lines) to diagnostics", keys, 0.050))
    peak = s.peak_kb()
    s.call("shutdown", None)
    s.notify("exit", None)
    s.proc.wait(30)

    def ms(x):
        return "%.2f ms" % (x * 1e3)

    print("`tarnock lsp` on %d files, %d lines, %.1f MB of sources:" % (
        len(files), lines_total, total_bytes / 1e6))
    print()
    print("| measure | p50 | p99 | goal | met |")
    print("|---|---|---|---|---|")
    print("| initialize to the workspace indexed | %.2f s | | < 1.5 s | %s |" % (
        indexed, "yes" if indexed < 1.5 else "no"))
    result = {"indexed_s": indexed, "files": len(files), "lines": lines_total,
              "source_bytes": total_bytes, "peak_kb": peak, "requests": {}}
    for name, times, goal in rows:
        p50, p99 = quantiles(times)
        result["requests"][name] = {"p50_s": p50, "p99_s": p99, "n": len(times)}
        print("| %s | %s | %s | p99 < %s | %s |" % (name, ms(p50), ms(p99), ms(goal),
                                                    "yes" if p99 < goal else "no"))
    ratio = peak * 1024.0 / total_bytes
    print("| peak memory | %.0f MB | %.1fx the sources | < 4x | %s |" % (
        peak / 1024.0, ratio, "yes" if ratio < 4 else "no"))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(result, f, indent=1)


if __name__ == "__main__":
    main()
