#!/usr/bin/env python3
"""The binding features of `tarnock lsp` on the project in bind/: definition
across modules, references, highlights, implementations, hover, rename and
its refusals, completion, signature help, positions over bytes 0x80-0xFF,
and the bindings kept as documents change in the editor and on disk."""
import os
import shutil
import sys
import tempfile
import time
import unittest
from urllib.parse import unquote

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import protocol_test as p  # noqa: E402  (takes the server's path from argv)

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bind")


def spots(result):
    """(file, line, start, end) of locations, sorted."""
    return sorted((os.path.basename(unquote(r["uri"])), r["range"]["start"]["line"],
                   r["range"]["start"]["character"], r["range"]["end"]["character"])
                  for r in result)


class Bound(unittest.TestCase):
    encoding = None

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = os.path.join(self.dir.name, "bind é")
        shutil.copytree(FIXTURE, self.root)
        caps = {"window": {"workDoneProgress": True},
                "textDocument": {"rename": {"prepareSupport": True},
                                 "hover": {"contentFormat": ["plaintext"]}}}
        if self.encoding:
            caps["general"] = {"positionEncodings": [self.encoding]}
        self.c = p.Client(root=self.root, capabilities=caps)
        self.c.initialize()
        self.c.wait_note(lambda n: n["method"] == "$/progress"
                         and n["params"]["value"]["kind"] == "end")

    def tearDown(self):
        self.c.close()
        self.dir.cleanup()

    def path(self, name):
        return os.path.join(self.root, name)

    def at(self, name, line, character, **extra):
        params = {"textDocument": {"uri": p.uri(self.path(name))},
                  "position": {"line": line, "character": character}}
        params.update(extra)
        return params

    def call(self, method, name, line, character, **extra):
        return self.c.call("textDocument/" + method, self.at(name, line, character, **extra))

    def result(self, *args, **extra):
        r = self.call(*args, **extra)
        self.assertNotIn("error", r)
        return r["result"]

    def refused(self, *args, **extra):
        r = self.call(*args, **extra)
        self.assertIn("error", r, r)
        self.assertEqual(r["error"]["code"], -32803)
        return r["error"]["message"]


class Navigation(Bound):
    def test_definition_and_declaration_in_another_module(self):
        for method in ("definition", "declaration"):
            self.assertEqual(spots([self.result(method, "Main.bas", 9, 14)]),
                             [("Util.bas", 5, 16, 22)])
        # The field of a Type through a variable of it; a local.
        self.assertEqual(spots([self.result("definition", "Main.bas", 9, 28)]),
                         [("Util.bas", 11, 4, 5)])
        self.assertEqual(spots([self.result("definition", "Main.bas", 7, 9)]),
                         [("Main.bas", 5, 8, 9)])
        # A keyword and a builtin have none.
        self.assertIsNone(self.result("definition", "Main.bas", 3, 2))
        self.assertIsNone(self.result("definition", "frmMain.frm", 12, 18))

    def test_references_with_and_without_the_declaration(self):
        uses = [("Main.bas", 9, 12, 18), ("Main.bas", 10, 20, 26), ("Util.bas", 7, 4, 10)]
        for include, want in ((False, uses), (True, sorted(uses + [("Util.bas", 5, 16, 22)]))):
            got = self.result("references", "Util.bas", 5, 18,
                              context={"includeDeclaration": include})
            self.assertEqual(spots(got), want)
        # A control: its uses and the part of its handler's name.
        got = self.result("references", "frmMain.frm", 3, 21,
                          context={"includeDeclaration": False})
        self.assertEqual(spots(got), [("frmMain.frm", 11, 12, 17), ("frmMain.frm", 12, 21, 26),
                                      ("frmMain.frm", 16, 4, 9)])

    def test_highlight_kinds(self):
        got = self.result("documentHighlight", "Main.bas", 9, 5)
        self.assertEqual(sorted((h["range"]["start"]["line"], h["range"]["start"]["character"],
                                 h["kind"]) for h in got),
                         [(9, 4, 3), (10, 4, 3), (10, 12, 2), (11, 11, 2)])
        # In the declaring file: the declaration is among them.
        got = self.result("documentHighlight", "Util.bas", 15, 8)
        self.assertEqual([(h["range"]["start"], h["kind"]) for h in got],
                         [({"line": 15, "character": 7}, 3)])

    def test_implementations(self):
        cases = [(("IShape.cls", 7, 18), [("Square.cls", 8, 17, 28)]),   # Implements member
                 (("Counter.cls", 7, 15), [("frmMain.frm", 15, 12, 28)]),  # WithEvents handler
                 (("frmMain.frm", 3, 21), [("frmMain.frm", 11, 12, 24)]),  # control's handler
                 (("IShape.cls", 4, 22), [("Square.cls", 6, 11, 17)]),    # the class: Implements
                 (("Util.bas", 5, 18), [])]
        for (name, line, ch), want in cases:
            with self.subTest(name=name, line=line):
                self.assertEqual(spots(self.result("implementation", name, line, ch)), want)

    def test_hover_from_the_binding(self):
        got = self.result("hover", "Main.bas", 9, 14)
        value = got["contents"]["value"]
        # Continued lines joined, the scope, the comment block above.
        self.assertTrue(value.startswith(
            "Public Function AddTax(ByVal Amount As Currency, Optional ByVal Rate As Double"
            " = 0.2) As Currency\nPublic function in module Util (Util.bas)"), value)
        self.assertTrue(value.endswith("Adds the tax to an amount.\nRounded by the caller."))
        self.assertEqual(got["range"], {"start": {"line": 9, "character": 12},
                                        "end": {"line": 9, "character": 18}})
        # A local, bound in its procedure and not to a name elsewhere.
        value = self.result("hover", "Main.bas", 6, 9)["contents"]["value"]
        self.assertEqual(value, "Dim Amount As Currency\nlocal to Sub Main")


class Rename(Bound):
    def edits(self, result):
        return {os.path.basename(unquote(u)): sorted(
            (e["range"]["start"]["line"], e["range"]["start"]["character"],
             e["range"]["end"]["character"], e["newText"]) for e in es)
            for u, es in result["changes"].items()}

    def test_rename_across_modules(self):
        prep = self.result("prepareRename", "Main.bas", 10, 22)
        self.assertEqual(prep, {"placeholder": "AddTax", "range": {
            "start": {"line": 10, "character": 20}, "end": {"line": 10, "character": 26}}})
        got = self.edits(self.result("rename", "Main.bas", 10, 22, newName="AddVat"))
        self.assertEqual(got, {"Main.bas": [(9, 12, 18, "AddVat"), (10, 20, 26, "AddVat")],
                               "Util.bas": [(5, 16, 22, "AddVat"), (7, 4, 10, "AddVat")]})

    def test_rename_of_a_control_renames_its_handlers(self):
        got = self.edits(self.result("rename", "frmMain.frm", 12, 23, newName="txtName"))
        self.assertEqual(got, {"frmMain.frm": [
            (3, 20, 25, "txtName"), (11, 12, 17, "txtName"), (12, 21, 26, "txtName"),
            (16, 4, 9, "txtName"),
            # The call of the handler follows its new name.
            (21, 4, 16, "txtName_Change")]})

    def test_rename_of_a_withevents_variable_renames_its_handlers(self):
        got = self.edits(self.result("rename", "frmMain.frm", 9, 22, newName="mTally"))
        self.assertEqual(got, {"frmMain.frm": [
            (9, 19, 27, "mTally"), (12, 4, 12, "mTally"), (15, 12, 20, "mTally"),
            (20, 8, 16, "mTally")]})

    def test_refusals(self):
        cases = [
            (("Main.bas", 9, 14, "End"), "keyword"),
            (("Main.bas", 9, 14, "9x"), "not a valid name"),
            (("Main.bas", 9, 14, "Add Tax"), "not a valid name"),
            (("Main.bas", 9, 14, "Total"), "same scope"),          # Util's own Total
            (("Main.bas", 9, 14, "Amount"), "hidden"),             # Main's local Amount
            (("Util.bas", 15, 9, "Amount"), "hidden"),             # Total used where a local is
            (("Main.bas", 7, 9, "Total"), "would take"),           # the local takes Util.Total
            (("Main.bas", 3, 2, "X"), "keyword"),                  # Public
            (("frmMain.frm", 12, 18, "X"), "VB runtime"),          # Len
            (("frmMain.frm", 12, 28, "X"), "does not declare"),    # Text of a TextBox
        ]
        for (name, line, ch, new), why in cases:
            with self.subTest(new=new, line=line):
                self.assertIn(why, self.refused("rename", name, line, ch, newName=new))
        # prepareRename refuses what rename would.
        self.assertIn("VB runtime", self.refused("prepareRename", "frmMain.frm", 12, 18))


class Completion(Bound):
    def labels(self, name, line, ch):
        return {i["label"] for i in self.result("completion", name, line, ch)["items"]}

    def change(self, name, line, ch, text, version=2):
        self.c.notify("textDocument/didChange", {
            "textDocument": {"uri": p.uri(self.path(name)), "version": version},
            "contentChanges": [{"range": {"start": {"line": line, "character": ch},
                                          "end": {"line": line, "character": ch}},
                                "text": text}]})

    def test_names_in_scope_and_members(self):
        got = self.labels("Main.bas", 9, 4)
        self.assertTrue({"p", "c", "Amount", "AddTax", "Total", "Café", "Util", "Counter",
                         "Point"} <= got, got)
        self.assertNotIn("mValue", got)  # Private to Counter
        self.assertNotIn("n", got)       # a parameter of another procedure
        # By the prefix typed.
        self.assertEqual(self.labels("Main.bas", 10, 21), {"AddTax", "Amount"})
        # After "p." the fields of its Type.
        self.assertEqual(self.labels("Main.bas", 8, 6), {"X", "Y"})
        # In an open document, after an edit: "c." gives Counter's Public members.
        with open(self.path("Main.bas"), encoding="cp1252", newline="") as f:
            p.open_doc(self.c, self.path("Main.bas"), f.read())
        self.change("Main.bas", 12, 0, "    c.\r\n")
        self.assertEqual(self.labels("Main.bas", 12, 6), {"Add", "Value", "Changed"})
        got = self.labels("Main.bas", 12, 5)
        self.assertTrue({"c", "Counter", "Café"} <= got and "Add" not in got, got)

    def test_signature_help(self):
        got = self.result("signatureHelp", "Main.bas", 10, 29)
        sig = got["signatures"][0]
        self.assertEqual(sig["label"], "Function AddTax(ByVal Amount As Currency, "
                                       "Optional ByVal Rate As Double) As Currency")
        self.assertEqual(got["activeParameter"], 1)
        self.assertEqual([sig["label"][a:b] for a, b in
                          (q["label"] for q in sig["parameters"])],
                         ["ByVal Amount As Currency", "Optional ByVal Rate As Double"])
        # A Sub called without parentheses, as a member.
        got = self.result("signatureHelp", "Main.bas", 11, 28)
        self.assertEqual(got["signatures"][0]["label"], "Sub Add(ByVal n As Long)")
        self.assertEqual(got["activeParameter"], 0)
        # Not in a call of the workspace's: Len.
        self.assertIsNone(self.result("signatureHelp", "frmMain.frm", 12, 22))


class Positions(Bound):
    def test_utf16_over_high_bytes(self):
        # Line 11: "    Café = Total: c.Add Café"; é is one unit.
        got = self.result("references", "Util.bas", 16, 8, context={"includeDeclaration": True})
        self.assertEqual(spots(got), [("Main.bas", 11, 4, 8), ("Main.bas", 11, 24, 28),
                                      ("Util.bas", 16, 7, 11)])
        self.assertEqual(spots([self.result("definition", "Main.bas", 11, 12)]),
                         [("Util.bas", 15, 7, 12)])

    def test_an_open_document_counts_as_the_editor_does(self):
        path = self.path("Main.bas")
        with open(path, encoding="cp1252", newline="") as f:
            text = f.read()
        # Characters 1252 lacks: U+2713 one unit, U+1F600 two.
        text = text.replace("Total = Total + AddTax(5, 0.1)",
                            'Total = Len("\u2713\U0001F600") + Total')
        p.open_doc(self.c, path, text)
        got = self.result("documentHighlight", "Main.bas", 10, 26)
        self.assertEqual(sorted((h["range"]["start"]["line"], h["range"]["start"]["character"],
                                 h["range"]["end"]["character"]) for h in got),
                         [(9, 4, 9), (10, 4, 9), (10, 25, 30), (11, 11, 16)])


class Utf8Positions(Bound):
    encoding = "utf-8"

    def test_utf8_over_high_bytes(self):
        got = self.result("references", "Util.bas", 16, 8, context={"includeDeclaration": True})
        self.assertEqual(spots(got), [("Main.bas", 11, 4, 9), ("Main.bas", 11, 25, 30),
                                      ("Util.bas", 16, 7, 12)])


class Changes(Bound):
    def wait(self, pred):
        deadline = time.time() + 20
        while not pred() and time.time() < deadline:
            time.sleep(0.05)
        self.assertTrue(pred())

    def definition(self):
        return self.result("definition", "Main.bas", 9, 14)

    def watched(self, name, kind):
        self.c.notify("workspace/didChangeWatchedFiles",
                      {"changes": [{"uri": p.uri(self.path(name)), "type": kind}]})

    def test_references_follow_edits(self):
        # The index of uses across modules kept up to date: Util's
        # declarations move and are numbered again, then Main gains and loses
        # a use, each file bound again alone.
        def refs(line):
            return spots(self.result("references", "Util.bas", line, 18,
                                     context={"includeDeclaration": False}))
        with open(self.path("Util.bas"), "rb") as f:
            util = f.read().decode("cp1252")
        with open(self.path("Main.bas"), "rb") as f:
            main = f.read().decode("cp1252")
        p.open_doc(self.c, self.path("Util.bas"),
                   util.replace("Option Explicit\r\n", "Option Explicit\r\nPrivate Zq As Long\r\n"))
        self.assertEqual(refs(6), [("Main.bas", 9, 12, 18), ("Main.bas", 10, 20, 26),
                                   ("Util.bas", 8, 4, 10)])
        p.open_doc(self.c, self.path("Main.bas"), main.replace("End Sub", "Total = AddTax(1)\nEnd Sub"))
        self.assertEqual(refs(6), [("Main.bas", 9, 12, 18), ("Main.bas", 10, 20, 26),
                                   ("Main.bas", 12, 8, 14), ("Util.bas", 8, 4, 10)])
        self.c.notify("textDocument/didChange", {
            "textDocument": {"uri": p.uri(self.path("Main.bas")), "version": 2},
            "contentChanges": [{"text": main.replace("AddTax(100)", "100")}]})
        self.assertEqual(refs(6), [("Main.bas", 10, 20, 26), ("Util.bas", 8, 4, 10)])

    def test_disk_and_editor(self):
        util = self.path("Util.bas")
        with open(util, "rb") as f:
            original = f.read()
        # Changed on disk: AddTax moves two lines down.
        with open(util, "wb") as f:
            f.write(original.replace(b"' Adds", b"\r\n\r\n' Adds"))
        self.watched("Util.bas", 2)
        self.wait(lambda: self.definition() and self.definition()["range"]["start"]["line"] == 7)
        # Open with other text: the editor's text wins over the disk's.
        p.open_doc(self.c, util, original.decode("cp1252").replace("AddTax", "AddVat"))
        self.assertIsNone(self.definition())
        with open(util, "wb") as f:
            f.write(original)
        self.watched("Util.bas", 2)
        time.sleep(0.3)
        self.assertIsNone(self.definition())
        # Closed: the disk's file comes back.
        self.c.notify("textDocument/didClose", {"textDocument": {"uri": p.uri(util)}})
        self.wait(lambda: self.definition() is not None)
        self.assertEqual(self.definition()["range"]["start"]["line"], 5)
        # Deleted: its names are gone.
        os.unlink(util)
        self.watched("Util.bas", 3)
        self.wait(lambda: self.definition() is None)


if __name__ == "__main__":
    unittest.main(verbosity=1)
