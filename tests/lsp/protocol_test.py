#!/usr/bin/env python3
"""Drives `tarnock lsp` over pipes: the lifecycle, its errors, cancellation,
malformed and oversized messages, positions over Windows-1252 bytes, edits
that split a CRLF, files changed and deleted on disk."""
import json
import os
import select
import subprocess
import sys
import tempfile
import time
import unittest
from urllib.parse import quote

TARNOCK = sys.argv.pop(1)


def uri(path):
    return "file://" + quote(path)


class Client:
    def __init__(self, root=None, capabilities=None):
        self.proc = subprocess.Popen([TARNOCK, "lsp"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.buf = b""
        self.next_id = 1
        self.notes = []
        self.root = root
        self.capabilities = {"textDocument": {"documentSymbol": {
            "hierarchicalDocumentSymbolSupport": True}, "hover": {"contentFormat": ["markdown"]}}}
        self.capabilities.update(capabilities or {})

    def raw(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def send(self, msg):
        body = json.dumps(msg).encode()
        self.raw(b"Content-Length: %d\r\n\r\n" % len(body) + body)

    def request(self, method, params=None, send=True):
        rid = self.next_id
        self.next_id += 1
        msg = {"jsonrpc": "2.0", "id": rid, "method": method}
        if params is not None:
            msg["params"] = params
        if send:
            self.send(msg)
        return rid, msg

    def notify(self, method, params=None):
        msg = {"jsonrpc": "2.0", "method": method}
        if params is not None:
            msg["params"] = params
        self.send(msg)

    def read(self, timeout=20):
        deadline = time.time() + timeout
        while True:
            head, sep, rest = self.buf.partition(b"\r\n\r\n")
            if sep:
                length = int(head.split(b":")[1])
                if len(rest) >= length:
                    self.buf = rest[length:]
                    return json.loads(rest[:length])
            left = deadline - time.time()
            if left <= 0:
                raise TimeoutError("no message from the server")
            r, _, _ = select.select([self.proc.stdout], [], [], left)
            if r:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
                if not chunk:
                    raise EOFError("the server closed its output")
                self.buf += chunk

    def answer(self, rid, timeout=20):
        """The response to request `rid`; notifications on the way are kept,
        requests of the server's are answered."""
        while True:
            m = self.read(timeout)
            if "method" in m and "id" in m:
                self.send({"jsonrpc": "2.0", "id": m["id"], "result": None})
            elif "method" in m:
                self.notes.append(m)
            elif m.get("id") == rid:
                return m

    def call(self, method, params=None):
        rid, _ = self.request(method, params)
        return self.answer(rid)

    def initialize(self):
        params = {"processId": None, "capabilities": self.capabilities}
        if self.root:
            params["rootUri"] = uri(self.root)
        r = self.call("initialize", params)
        self.notify("initialized", {})
        return r

    def wait_note(self, pred, timeout=20):
        deadline = time.time() + timeout
        while True:
            for n in self.notes:
                if pred(n):
                    self.notes.remove(n)
                    return n
            m = self.read(max(0.01, deadline - time.time()))
            if "method" in m and "id" in m:
                self.send({"jsonrpc": "2.0", "id": m["id"], "result": None})
            elif "method" in m:
                self.notes.append(m)

    def finish(self, timeout=20):
        return self.proc.wait(timeout)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdin.close()
        self.proc.stdout.close()


def open_doc(c, path, text, version=1):
    c.notify("textDocument/didOpen", {"textDocument": {
        "uri": uri(path), "languageId": "vb", "version": version, "text": text}})


def symbols(c, path):
    r = c.call("textDocument/documentSymbol", {"textDocument": {"uri": uri(path)}})
    return r["result"]


def flatten(tree):
    for s in tree:
        yield s
        yield from flatten(s.get("children", []))


def find_symbol(tree, name):
    return [s for s in flatten(tree) if s["name"] == name]


class Lifecycle(unittest.TestCase):
    def setUp(self):
        self.c = Client()

    def tearDown(self):
        self.c.close()

    def test_request_before_initialize_is_refused(self):
        r = self.c.call("textDocument/documentSymbol", {"textDocument": {"uri": "file:///a.bas"}})
        self.assertEqual(r["error"]["code"], -32002)
        # A notification before initialize is dropped, and initialize still works.
        self.c.notify("textDocument/didOpen", {"textDocument": {"uri": "file:///a.bas",
                                               "languageId": "vb", "version": 1, "text": ""}})
        r = self.c.initialize()
        self.assertIn("capabilities", r["result"])
        caps = r["result"]["capabilities"]
        self.assertEqual(caps["textDocumentSync"]["change"], 2)
        self.assertEqual(caps["positionEncoding"], "utf-16")
        # The binding features; prepareRename only to a client that takes it.
        for feature in ("definitionProvider", "declarationProvider", "referencesProvider",
                        "documentHighlightProvider", "implementationProvider",
                        "completionProvider", "signatureHelpProvider"):
            self.assertIn(feature, caps)
        self.assertIs(caps["renameProvider"], True)

    def test_shutdown_then_exit_is_0(self):
        self.c.initialize()
        r = self.c.call("shutdown")
        self.assertIsNone(r["result"])
        r = self.c.call("workspace/symbol", {"query": ""})
        self.assertEqual(r["error"]["code"], -32600)
        self.c.notify("exit")
        self.assertEqual(self.c.finish(), 0)

    def test_null_params_are_none(self):
        # Emacs's jsonrpc sends shutdown and exit with "params": null.
        self.c.initialize()
        self.c.send({"jsonrpc": "2.0", "id": 90, "method": "shutdown", "params": None})
        r = self.c.answer(90)
        self.assertNotIn("error", r)
        self.assertIsNone(r["result"])
        self.c.send({"jsonrpc": "2.0", "method": "exit", "params": None})
        self.assertEqual(self.c.finish(), 0)

    def test_exit_without_shutdown_is_1(self):
        self.c.initialize()
        self.c.notify("exit")
        self.assertEqual(self.c.finish(), 1)

    def test_end_of_input_ends_the_server(self):
        self.c.initialize()
        self.c.proc.stdin.close()
        self.assertEqual(self.c.finish(), 1)

    def test_unknown_methods(self):
        self.c.initialize()
        self.c.notify("tarnock/unknownNotification", {})
        r = self.c.call("tarnock/unknownRequest", {})
        self.assertEqual(r["error"]["code"], -32601)


class Malformed(unittest.TestCase):
    def setUp(self):
        self.c = Client()
        self.c.initialize()

    def tearDown(self):
        self.c.close()

    def alive(self):
        r = self.c.call("workspace/symbol", {"query": "x"})
        self.assertIn("result", r)

    def test_bad_messages_are_answered_and_the_server_goes_on(self):
        cases = [
            (b'{"jsonrpc": "2.0", "id": 5, "method": ', -32700),  # not JSON
            (b'{"jsonrpc":"2.0","id":"\xff","method":"x"}', -32700),  # not UTF-8
            (b'[1, 2]', -32600),
            (b'{"jsonrpc": "2.0", "id": 6}', -32600),
            (b'{"jsonrpc": "1.0", "id": 7, "method": "shutdown"}', -32600),
            (b'{"jsonrpc": "2.0", "id": 8, "method": 3}', -32600),
            (b'{"jsonrpc": "2.0", "id": 9, "method": "x", "params": 3}', -32600),
        ]
        for body, code in cases:
            with self.subTest(body=body):
                self.c.raw(b"Content-Length: %d\r\n\r\n" % len(body) + body)
                m = self.c.read()
                self.assertEqual(m["error"]["code"], code)
                self.alive()

    def test_bad_headers(self):
        for head in (b"Content-Type: x\r\n\r\n", b"Content-Length: ten\r\n\r\n",
                     b"no colon here\r\n\r\n"):
            with self.subTest(head=head):
                self.c.raw(head)
                m = self.c.read()
                self.assertEqual(m["error"]["code"], -32600)
                self.alive()

    def test_oversized_body_is_refused_unread(self):
        # The body is announced over the limit; its bytes are passed over.
        size = (64 << 20) + 1
        self.c.raw(b"Content-Length: %d\r\n\r\n" % size)
        m = self.c.read()
        self.assertEqual(m["error"]["code"], -32600)
        chunk = b" " * (1 << 20)
        left = size
        while left:
            n = min(left, len(chunk))
            self.c.raw(chunk[:n])
            left -= n
        self.alive()

    def test_oversized_header_is_refused(self):
        body = b'{"jsonrpc":"2.0","id":77,"method":"shutdown"}'
        self.c.raw(b"X-Padding: " + b"a" * 20000 + b"\r\nContent-Length: %d\r\n\r\n" % len(body)
                   + body)
        m = self.c.read()
        self.assertEqual(m["error"]["code"], -32600)
        self.assertIsNone(m["id"])
        # The message under the big header was skipped, not obeyed: no
        # shutdown, so requests are still answered.
        self.alive()


class Cancellation(unittest.TestCase):
    def test_cancelled_request_is_answered_with_32800(self):
        c = Client()
        try:
            c.initialize()
            path = "/nonexistent/big.bas"
            text = "".join("Public Sub P%d()\r\n    x = %d\r\nEnd Sub\r\n" % (i, i)
                           for i in range(3000))
            open_doc(c, path, text)
            # Requests queued behind work: the last is cancelled before the
            # server reaches it.
            batch = b""
            ids = []
            for _ in range(100):
                rid, msg = c.request("textDocument/documentSymbol",
                                     {"textDocument": {"uri": uri(path)}}, send=False)
                body = json.dumps(msg).encode()
                batch += b"Content-Length: %d\r\n\r\n" % len(body) + body
                ids.append(rid)
            rid, msg = c.request("textDocument/foldingRange",
                                 {"textDocument": {"uri": uri(path)}}, send=False)
            for m in (msg, {"jsonrpc": "2.0", "method": "$/cancelRequest",
                            "params": {"id": rid}}):
                body = json.dumps(m).encode()
                batch += b"Content-Length: %d\r\n\r\n" % len(body) + body
            c.raw(batch)
            r = c.answer(rid, timeout=120)
            self.assertEqual(r["error"]["code"], -32800)
            # A cancel for a request already answered changes nothing.
            c.notify("$/cancelRequest", {"id": ids[0]})
            r = c.call("workspace/symbol", {"query": "P2999"})
            self.assertEqual(r["result"][0]["name"], "P2999")
        finally:
            c.close()


# Names with bytes 0xC0-0xFF, after "€" (0x80, U+20AC: three UTF-8 bytes, one
# UTF-16 unit) and "😀" (no Windows-1252 byte; "?" to the model, two UTF-16
# units).
LINE0 = 'Dim s$: s = "€😀…": Dim tête As Long'
MODULE = ("Attribute VB_Name = \"Módulo\"\r\n"
          "' Adds one.\r\n"
          "' Returns the sum.\r\n"
          "Public Function Café(ByVal a As Long, _\r\n"
          "        ByVal b As Long) As Long\r\n"
          "    Café = a + b\r\n"
          "End Function\r\n"
          "Private Type Point\r\n"
          "    X As Long\r\n"
          "End Type\r\n"
          "Public Property Get Size() As Long\r\n"
          "End Property\r\n"
          "Public Property Let Size(ByVal v As Long)\r\n"
          "End Property\r\n")


def u16(s):
    return len(s.encode("utf-16-le")) // 2


class Text(unittest.TestCase):
    def setUp(self):
        self.c = Client()
        self.c.initialize()
        self.path = "/nonexistent/dir with space/m.bas"

    def tearDown(self):
        self.c.close()

    def test_utf16_positions_over_high_bytes(self):
        open_doc(self.c, self.path, LINE0 + "\r\n" + MODULE)
        tree = symbols(self.c, self.path)
        tete = find_symbol(tree, "tête")[0]
        at = u16(LINE0[:LINE0.index("tête")])
        self.assertEqual(tete["selectionRange"], {"start": {"line": 0, "character": at},
                                                  "end": {"line": 0, "character": at + 4}})
        f = find_symbol(tree, "Café")
        self.assertEqual(len(f), 1)
        self.assertEqual(f[0]["range"], {"start": {"line": 4, "character": 0},
                                         "end": {"line": 7, "character": 12}})
        size = find_symbol(tree, "Size")
        self.assertEqual(len(size[0].get("children", [])), 2)
        self.assertEqual(find_symbol(tree, "X")[0]["kind"], 8)
        # Hover on the name's last character.
        r = self.c.call("textDocument/hover", {"textDocument": {"uri": uri(self.path)},
                                               "position": {"line": 6, "character": 7}})
        value = r["result"]["contents"]["value"]
        self.assertIn("Public Function Café(ByVal a As Long, ByVal b As Long) As Long", value)
        self.assertIn("Adds one.\nReturns the sum.", value)
        self.assertIn("Public function in module Módulo", value)
        self.assertEqual(r["result"]["range"], {"start": {"line": 6, "character": 4},
                                                "end": {"line": 6, "character": 8}})
        # An edit placed after the 😀 in UTF-16 units lands after it: "…"
        # becomes "ñ" and the name after it stays where the editor has it.
        ell = u16(LINE0[:LINE0.index("…")])
        self.c.notify("textDocument/didChange", {
            "textDocument": {"uri": uri(self.path), "version": 2},
            "contentChanges": [{"range": {"start": {"line": 0, "character": ell},
                                          "end": {"line": 0, "character": ell + 1}},
                                "text": "😀😀"}]})
        tree = symbols(self.c, self.path)
        self.assertEqual(find_symbol(tree, "tête")[0]["selectionRange"]["start"],
                         {"line": 0, "character": at + 3})
        # A place inside the surrogate pair is taken as the pair's start.
        self.c.notify("textDocument/didChange", {
            "textDocument": {"uri": uri(self.path), "version": 3},
            "contentChanges": [{"range": {"start": {"line": 0, "character": ell - 1},
                                          "end": {"line": 0, "character": ell + 4}},
                                "text": ""}]})
        tree = symbols(self.c, self.path)
        self.assertEqual(find_symbol(tree, "tête")[0]["selectionRange"]["start"],
                         {"line": 0, "character": at - 3})

    def test_utf8_positions_when_the_client_takes_them(self):
        c = Client(capabilities={"general": {"positionEncodings": ["utf-8", "utf-16"]}})
        try:
            r = c.initialize()
            self.assertEqual(r["result"]["capabilities"]["positionEncoding"], "utf-8")
            open_doc(c, self.path, LINE0 + "\r\n" + MODULE)
            tete = find_symbol(symbols(c, self.path), "tête")[0]
            at = len(LINE0[:LINE0.index("tête")].encode())
            self.assertEqual(tete["selectionRange"]["end"], {"line": 0, "character": at + 5})
        finally:
            c.close()

    def test_edits_that_split_a_crlf(self):
        open_doc(self.c, self.path, "Sub A()\r\nEnd Sub\r\nSub B()\r\nEnd Sub\r\n")

        def edit(start, end, text, version):
            self.c.notify("textDocument/didChange", {
                "textDocument": {"uri": uri(self.path), "version": version},
                "contentChanges": [{"range": {"start": {"line": start[0], "character": start[1]},
                                              "end": {"line": end[0], "character": end[1]}},
                                    "text": text}]})

        # The end of line 0 is before its CR (a character past it too): a LF
        # typed there leaves "\n\r\n", an empty line 1 with its CR.
        edit((0, 99), (0, 99), "\n", 2)
        tree = symbols(self.c, self.path)
        b = find_symbol(tree, "B")[0]
        self.assertEqual(b["selectionRange"]["start"], {"line": 3, "character": 4})
        self.assertEqual(find_symbol(tree, "A")[0]["range"]["end"], {"line": 2, "character": 7})
        # Removing from line 0's end to line 2's start joins "Sub A()End Sub".
        edit((0, 7), (2, 0), "\r", 3)
        # Now "Sub A()\r" + "End Sub\r\n": the lone CR is part of line 0.
        edit((0, 8), (0, 8), "\n", 4)
        tree = symbols(self.c, self.path)
        a = find_symbol(tree, "A")[0]
        self.assertEqual(a["range"]["end"], {"line": 1, "character": 7})
        self.assertEqual(find_symbol(tree, "B")[0]["selectionRange"]["start"],
                         {"line": 2, "character": 4})
        # An edit at the end of the document, and a whole-text change to empty.
        edit((99, 0), (99, 0), "Sub C()\r\n", 5)
        d = self.c.wait_note(lambda n: n["method"] == "textDocument/publishDiagnostics"
                             and n["params"].get("version") == 5)
        self.assertEqual(len(d["params"]["diagnostics"]), 1)
        self.assertIn("Sub C has no End Sub", d["params"]["diagnostics"][0]["message"])
        self.assertEqual(d["params"]["diagnostics"][0]["range"]["start"],
                         {"line": 4, "character": 4})
        self.c.notify("textDocument/didChange", {
            "textDocument": {"uri": uri(self.path), "version": 6},
            "contentChanges": [{"text": ""}]})
        self.assertEqual(find_symbol(symbols(self.c, self.path), "A"), [])

    def test_folding_ranges(self):
        text = ("' one\r\n' two\r\n"
                "#If DEBUG Then\r\nPrivate Sub T()\r\n    x = 1\r\nEnd Sub\r\n#End If\r\n"
                "Enum E\r\n    A\r\n    B\r\nEnd Enum\r\n")
        open_doc(self.c, self.path, text)
        r = self.c.call("textDocument/foldingRange", {"textDocument": {"uri": uri(self.path)}})
        got = sorted((f["startLine"], f["endLine"], f.get("kind")) for f in r["result"])
        self.assertEqual(got, [(0, 1, "comment"), (2, 6, None), (3, 5, None), (7, 10, None)])


class Workspace(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = os.path.join(self.dir.name, "ws é")
        os.makedirs(os.path.join(self.root, "sub"))
        self.write("sub/Util.bas", b"Attribute VB_Name = \"Util\"\r\n"
                   b"Public Function ParseNumber(s) As Long\r\nEnd Function\r\n"
                   b"Public Sub PrintCaf\xe9()\r\nEnd Sub\r\n"
                   b"Public Type Pair\r\n    First As Long\r\nEnd Type\r\n")
        self.write("Loose.bas", b"Public Sub Parse()\r\nEnd Sub\r\nPublic Sub Unended()\r\n")
        self.write("App.vbp", b"Type=Exe\r\nModule=Util; sub\\UTIL.BAS\r\n"
                   b"Module=Gone; Missing.bas\r\n")

    def tearDown(self):
        self.dir.cleanup()

    def write(self, name, data):
        with open(os.path.join(self.root, name), "wb") as f:
            f.write(data)

    def client(self):
        c = Client(root=self.root, capabilities={"window": {"workDoneProgress": True}})
        c.initialize()
        c.wait_note(lambda n: n["method"] == "$/progress" and n["params"]["value"]["kind"] == "end")
        return c

    def names(self, c, query):
        return [s["name"] for s in c.call("workspace/symbol", {"query": query})["result"]]

    def test_load_rank_and_diagnostics(self):
        c = self.client()
        try:
            self.assertEqual(self.names(c, "parse"), ["Parse", "ParseNumber"])
            self.assertEqual(self.names(c, "PARSEN"), ["ParseNumber"])
            # Both by subsequence: the shorter first.
            self.assertEqual(self.names(c, "prn"), ["PrintCafé", "ParseNumber"])
            self.assertEqual(self.names(c, "pcafé"), ["PrintCafé"])
            hit = c.call("workspace/symbol", {"query": "PrintCafé"})["result"][0]
            self.assertEqual(hit["location"]["uri"], uri(os.path.join(self.root, "sub/Util.bas")))
            self.assertEqual(hit["location"]["range"]["end"], {"line": 3, "character": 20})
            self.assertEqual(hit["containerName"], "Util")
            # A Type's field is contained in the Type, the Type in the module.
            pair, first = (c.call("workspace/symbol", {"query": q})["result"][0]
                           for q in ("Pair", "First"))
            self.assertEqual((pair["containerName"], first["containerName"]), ("Util", "Pair"))
            self.assertEqual(first["location"]["range"]["start"], {"line": 6, "character": 4})
            notes = [n["params"] for n in c.notes
                     if n["method"] == "textDocument/publishDiagnostics"]
            by_uri = {n["uri"]: n["diagnostics"] for n in notes}
            project = by_uri[uri(os.path.join(self.root, "App.vbp"))]
            self.assertEqual([(d["range"]["start"]["line"], "Missing.bas" in d["message"])
                              for d in project], [(2, True)])
            loose = by_uri[uri(os.path.join(self.root, "Loose.bas"))]
            self.assertIn("Unended", loose[0]["message"])
        finally:
            c.close()

    def test_file_changed_on_disk_while_open_and_deleted(self):
        c = self.client()
        try:
            path = os.path.join(self.root, "Loose.bas")
            open_doc(c, path, "Public Sub Edited()\r\nEnd Sub\r\n")
            self.write("Loose.bas", b"Public Sub OnDisk()\r\nEnd Sub\r\n")
            c.notify("workspace/didChangeWatchedFiles",
                     {"changes": [{"uri": uri(path), "type": 2}]})
            # The editor's text wins while the file is open.
            self.assertEqual(self.names(c, "OnDisk"), [])
            self.assertEqual(self.names(c, "Edited"), ["Edited"])
            self.assertEqual(find_symbol(symbols(c, path), "Edited")[0]["kind"], 12)
            c.notify("textDocument/didClose", {"textDocument": {"uri": uri(path)}})
            deadline = time.time() + 20
            while self.names(c, "OnDisk") != ["OnDisk"] and time.time() < deadline:
                time.sleep(0.05)
            self.assertEqual(self.names(c, "OnDisk"), ["OnDisk"])
            self.assertEqual(self.names(c, "Edited"), [])
            # Deleted: its symbols go, and its diagnostics are cleared.
            util = os.path.join(self.root, "sub/Util.bas")
            os.unlink(util)
            c.notify("workspace/didChangeWatchedFiles",
                     {"changes": [{"uri": uri(util), "type": 3}]})
            deadline = time.time() + 20
            while self.names(c, "ParseNumber") and time.time() < deadline:
                time.sleep(0.05)
            self.assertEqual(self.names(c, "ParseNumber"), [])
            # A hover on a name of another file, found by its name, while it exists.
            other = os.path.join(self.root, "Other.bas")
            open_doc(c, other, "Sub T()\r\n    OnDisk\r\nEnd Sub\r\n")
            r = c.call("textDocument/hover", {"textDocument": {"uri": uri(other)},
                                              "position": {"line": 1, "character": 6}})
            self.assertIn("Public Sub OnDisk()", r["result"]["contents"]["value"])
        finally:
            c.close()


if __name__ == "__main__":
    unittest.main(verbosity=1)
