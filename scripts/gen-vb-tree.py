#!/usr/bin/env python3
"""Generates realistic Visual Basic 6 sources for benchmarks, deterministically.

Tree mode writes a tree of projects (.vbp) with standard modules (.bas),
classes (.cls) and forms (.frm, with their designer blocks): Subs, Functions,
Property Get/Let/Set, Declare, Const, Type, Enum, Event, Dim lists, comments
with ' and Rem, string literals with doubled quotes, colons, labels, " _"
continued lines, tabs in some files, Windows-1252 bytes in text, CRLF line ends.

    gen-vb-tree.py tree DIR [--lines 1000000] [--files 2000] [--seed 1] [--windows]
    gen-vb-tree.py single FILE [--size 1G] [--seed 1]

With --windows the tree is shaped like an application copied from Windows:
many small projects, forms with large designer blocks and a binary .frx each,
and beside the VB sources SQL scripts, resource files (.res) and settings
(.ini) that are not BASIC; directory and file names in mixed case.

Single mode writes one large file made of generated modules one after the
other; past the first 64 MB the same block of modules repeats, which keeps
generation fast (a memory check needs the size, not endless variety).
The same arguments always give the same bytes.
"""

import argparse
import os
import random
import sys

NOUNS = [
    "Customer", "Order", "Invoice", "Product", "Account", "Payment", "Report", "Supplier",
    "Stock", "Employee", "Address", "Item", "Batch", "Ledger", "Tax", "Price", "Quote",
    "Shipment", "Contact", "Budget", "Contract", "Vendor", "Region", "Branch", "Receipt",
    "Journal", "Asset", "Discount", "Category", "Warehouse", "Delivery", "Credit", "Note",
    "Project", "Task", "Schedule", "Currency", "Rate", "User", "Profile", "Setting", "Log",
]
VERBS = [
    "Load", "Save", "Get", "Set", "Calc", "Update", "Delete", "Find", "Validate", "Print",
    "Export", "Import", "Init", "Refresh", "Build", "Check", "Parse", "Format", "Open",
    "Close", "Post", "Apply", "Clear", "Fill", "Show", "Read", "Write", "Sort", "Merge",
]
TYPES = ["Long", "Integer", "String", "Double", "Boolean", "Currency", "Date", "Variant",
         "Single", "Byte"]
PREFIX = {"Long": "l", "Integer": "i", "String": "s", "Double": "d", "Boolean": "b",
          "Currency": "cur", "Date": "dt", "Variant": "v", "Single": "f", "Byte": "by"}
SUFFIX = {"Long": "&", "Integer": "%", "String": "$", "Double": "#", "Single": "!",
          "Currency": "@"}
FIELDS = ["ID", "Name", "Code", "Description", "Amount", "Quantity", "Balance", "Status",
          "CreatedOn", "Total", "Price", "Phone", "Email", "City", "Street", "Notes"]
# Text with Windows-1252 bytes: accented letters, the euro sign, curly quotes, dashes.
WORDS = [
    "the", "customer", "order", "total", "is", "not", "valid", "check", "before", "saving",
    "value", "from", "database", "record", "update", "when", "user", "changes", "field",
    "list", "empty", "error", "handler", "return", "count", "of", "items", "in", "grid",
    "Größe", "Müller", "café", "résumé", "Straße", "naïve", "€ amount", "façade",
    "\u201cquoted\u201d", "one\u2013two", "©", "Zürich", "Señor", "Ångström", "déjà",
]
MESSAGES = [
    "Record saved.", "Please enter a name.", "Could not open the database.",
    "The value is out of range.", "Delete this record?", "Invoice total: ",
    "Enter the \"\"customer code\"\" first.", "Kunde gelöscht.", "Prix unitaire (€)",
    "Don't forget the date.", "Straße fehlt", "Größe: ", "Update failed: ",
]
TABLES = ["Customers", "Orders", "Invoices", "Products", "Accounts", "Payments",
          "Suppliers", "Stock", "Employees", "Addresses"]
CONTROLS = [
    ("VB.CommandButton", "cmd", ["Caption", "Height", "Left", "TabIndex", "Top", "Width"]),
    ("VB.TextBox", "txt", ["Height", "Left", "TabIndex", "Text", "Top", "Width"]),
    ("VB.Label", "lbl", ["Caption", "Height", "Left", "TabIndex", "Top", "Width"]),
    ("VB.ComboBox", "cbo", ["Height", "Left", "Style", "TabIndex", "Top", "Width"]),
    ("VB.CheckBox", "chk", ["Caption", "Height", "Left", "TabIndex", "Top", "Value", "Width"]),
    ("VB.ListBox", "lst", ["Height", "Left", "TabIndex", "Top", "Width"]),
    ("VB.OptionButton", "opt", ["Caption", "Height", "Left", "TabIndex", "Top", "Width"]),
    ("MSComctlLib.ListView", "lvw", ["Height", "Left", "TabIndex", "Top", "Width",
                                     "View", "LabelEdit", "FullRowSelect"]),
    ("VB.Timer", "tmr", ["Interval", "Left", "Top"]),
]
CONTAINERS = [("VB.Frame", "fra"), ("VB.PictureBox", "pic")]
EVENTS = {"cmd": ["Click"], "txt": ["Change", "KeyPress", "LostFocus", "GotFocus"],
          "lbl": ["Click"], "cbo": ["Click", "Change"], "chk": ["Click"], "lst": ["Click",
          "DblClick"], "opt": ["Click"], "lvw": ["ItemClick", "ColumnClick"],
          "tmr": ["Timer"], "fra": [], "pic": ["Paint"]}


class Writer:
    """Builds one source file: lines of text, indented with spaces or tabs."""

    def __init__(self, rng, tabs):
        self.rng = rng
        self.lines = []
        self.depth = 0
        self.unit = "\t" if tabs else "    "

    def add(self, text):
        self.lines.append(self.unit * self.depth + text if text else "")

    def raw(self, text):
        self.lines.append(text)


class Gen:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.serial = 0

    # Small pieces -----------------------------------------------------------------------

    def pick(self, seq):
        return seq[self.rng.randrange(len(seq))]

    def noun(self):
        return self.pick(NOUNS)

    def words(self, lo, hi):
        return " ".join(self.pick(WORDS) for _ in range(self.rng.randint(lo, hi)))

    def comment(self):
        r = self.rng.random()
        text = self.words(2, 9)
        if r < 0.12:
            return "Rem " + text
        if r < 0.2:
            return "'" + text.upper()
        return "' " + text[0].upper() + text[1:]

    def literal(self):
        r = self.rng.random()
        if r < 0.5:
            return '"' + self.pick(MESSAGES) + '"'
        if r < 0.7:
            return '""'
        if r < 0.85:
            return '"' + self.words(1, 4) + '"'
        return '"It\'s ""' + self.noun() + '"": "'

    def var(self, typ=None):
        typ = typ or self.pick(TYPES)
        return PREFIX[typ] + self.noun() + self.pick(["", "", "", "Count", "Index", "Total",
                                                      "Name", "Value", "2"])

    def expr(self, names):
        r = self.rng.random()
        a = self.pick(names) if names else "0"
        if r < 0.25:
            return "%s + %d" % (a, self.rng.randint(1, 100))
        if r < 0.4:
            return "%s * %s / 100#" % (a, self.pick(names) if names else "1")
        if r < 0.55:
            return "Trim$(%s) & %s" % (a, self.literal())
        if r < 0.65:
            return "CLng(Val(%s))" % a
        if r < 0.72:
            return "&H%X" % self.rng.randint(1, 0xFFFF)
        if r < 0.8:
            return "Format$(%s, \"#,##0.00\")" % a
        if r < 0.88:
            return "IIf(%s > 0, %s, 0)" % (a, a)
        return "UCase$(Left$(%s, %d))" % (a, self.rng.randint(1, 20))

    def cond(self, names):
        a = self.pick(names) if names else "x"
        r = self.rng.random()
        if r < 0.3:
            return "%s > %d" % (a, self.rng.randint(0, 50))
        if r < 0.5:
            return "Len(%s) = 0" % a
        if r < 0.65:
            return "Not %s Is Nothing" % ("rs" if "rs" in names else "mObj")
        if r < 0.8:
            return "%s <> %s And %s < %d" % (a, self.literal(), self.pick(names),
                                             self.rng.randint(1, 999))
        return "IsNull(%s) Or %s = %s" % (a, a, self.literal())

    # Declarations -----------------------------------------------------------------------

    def declare(self, w):
        lib = self.pick(["kernel32", "user32", "gdi32", "advapi32", "shell32"])
        name = self.pick(["GetTickCount", "SendMessage", "FindWindow", "GetPrivateProfileString",
                          "ShellExecute", "Sleep", "GetWindowText", "RegOpenKeyEx",
                          "GetSystemDirectory", "SetWindowPos"])
        alias = ' Alias "%sA"' % name if self.rng.random() < 0.5 else ""
        scope = self.pick(["Private", "Public", "Private"])
        if self.rng.random() < 0.4:
            w.add('%s Declare Function %s Lib "%s"%s (ByVal hWnd As Long, _' %
                  (scope, name, lib, alias))
            w.add("    ByVal wMsg As Long, ByVal wParam As Long, lParam As Any) As Long")
        elif self.rng.random() < 0.5:
            w.add('%s Declare Sub %s Lib "%s" (ByVal dwMilliseconds As Long)' % (scope, name, lib))
        else:
            w.add('%s Declare Function %s Lib "%s"%s (ByVal lpBuffer As String, '
                  'ByVal nSize As Long) As Long' % (scope, name, lib, alias))

    def consts(self, w, prefix):
        for _ in range(self.rng.randint(1, 6)):
            scope = self.pick(["Private", "Public", "Private", "Const"])
            name = "%s_%s_%s" % (prefix, self.noun().upper(), self.pick(["MAX", "MIN", "ID",
                                                                        "TITLE", "KEY"]))
            head = "Const " + name if scope == "Const" else scope + " Const " + name
            if self.rng.random() < 0.5:
                w.add("%s As Long = %d" % (head, self.rng.randint(0, 99999)))
            else:
                w.add("%s = %s%s" % (head, self.literal(),
                                     "  " + self.comment() if self.rng.random() < 0.3 else ""))

    def udt(self, w):
        w.add("%s Type t%sRecord" % (self.pick(["Private", "Public"]), self.noun()))
        w.depth += 1
        for f in self.rng.sample(FIELDS, self.rng.randint(2, 8)):
            t = self.pick(TYPES[:6])
            w.add("%s As %s" % (f, "String * %d" % self.rng.randint(4, 80)
                                if t == "String" and self.rng.random() < 0.5 else t))
        w.depth -= 1
        w.add("End Type")

    def enum(self, w):
        base = self.noun()
        w.add("Public Enum e%s%s" % (base, self.pick(["Status", "Kind", "Mode"])))
        w.depth += 1
        for i, m in enumerate(self.rng.sample(["None", "Open", "Closed", "Pending", "Posted",
                                               "Void", "Draft", "Hold", "Archived"],
                                              self.rng.randint(2, 7))):
            w.add("%s%s = %d" % (base[:3].lower(), m, i))
        w.depth -= 1
        w.add("End Enum")

    def module_vars(self, w, prefix):
        for _ in range(self.rng.randint(1, 5)):
            scope = self.pick(["Private", "Dim", "Public", "Private", "Global" if prefix == "g"
                               else "Private"])
            names = []
            for _ in range(self.rng.randint(1, 4)):
                t = self.pick(TYPES)
                if t in SUFFIX and self.rng.random() < 0.25:
                    names.append(prefix + self.noun() + SUFFIX[t])
                else:
                    names.append("%s%s As %s" % (prefix, self.noun(), t))
            w.add("%s %s" % (scope, ", ".join(names)))

    # Procedure bodies -------------------------------------------------------------------

    def body(self, w, names, budget, loop_depth=0):
        n = 0
        while n < budget:
            r = self.rng.random()
            before = len(w.lines)
            if r < 0.3:
                w.add("%s = %s" % (self.pick(names), self.expr(names)))
            elif r < 0.36:
                w.add(self.comment())
            elif r < 0.41:
                w.add("%s = %s: %s = %s" % (self.pick(names), self.expr(names),
                                            self.pick(names), self.expr(names)))
            elif r < 0.47 and loop_depth < 3:
                w.add("If %s Then" % self.cond(names))
                w.depth += 1
                self.body(w, names, self.rng.randint(1, 4), loop_depth + 1)
                w.depth -= 1
                if self.rng.random() < 0.4:
                    w.add("Else")
                    w.depth += 1
                    self.body(w, names, self.rng.randint(1, 3), loop_depth + 1)
                    w.depth -= 1
                w.add("End If")
            elif r < 0.51:
                w.add("If %s Then %s = %s" % (self.cond(names), self.pick(names),
                                              self.expr(names)))
            elif r < 0.55 and loop_depth < 3:
                i = self.pick(["i", "j", "k", "n"])
                w.add("For %s = 1 To %s" % (i, self.pick(["UBound(a)", "lCount", "10",
                                                          "rs.RecordCount", "Len(s)"])))
                w.depth += 1
                self.body(w, names + [i], self.rng.randint(1, 4), loop_depth + 1)
                w.depth -= 1
                w.add("Next " + i if self.rng.random() < 0.7 else "Next")
            elif r < 0.58 and loop_depth < 3:
                w.add("Select Case %s" % self.pick(names))
                w.depth += 1
                for c in range(self.rng.randint(2, 5)):
                    if self.rng.random() < 0.4:
                        w.add("Case %d: %s = %s" % (c, self.pick(names), self.expr(names)))
                    else:
                        w.add("Case %s" % (self.literal() if self.rng.random() < 0.5
                                           else "%d To %d" % (c * 10, c * 10 + 9)))
                        w.depth += 1
                        self.body(w, names, self.rng.randint(1, 2), loop_depth + 1)
                        w.depth -= 1
                w.add("Case Else")
                w.depth += 1
                w.add("%s = %s" % (self.pick(names), self.expr(names)))
                w.depth -= 1
                w.depth -= 1
                w.add("End Select")
            elif r < 0.62:
                w.add("MsgBox %s & %s, vbExclamation, %s" % (self.literal(), self.pick(names),
                                                             "App.Title"))
            elif r < 0.65:
                w.add("sSQL = \"SELECT %s, %s FROM %s \" & _" %
                      (self.pick(FIELDS), self.pick(FIELDS), self.pick(TABLES)))
                w.add("       \"WHERE %s = '\" & Replace(%s, \"'\", \"''\") & \"'\"" %
                      (self.pick(FIELDS), self.pick(names)))
            elif r < 0.68:
                w.add("Debug.Print %s; %s" % (self.literal(), self.pick(names)))
            elif r < 0.72:
                w.add("%s = %s  %s" % (self.pick(names), self.expr(names), self.comment()))
            elif r < 0.75:
                w.add("Call %s%s(%s, %s)" % (self.pick(VERBS), self.noun(), self.pick(names),
                                             self.literal()))
            elif r < 0.77 and loop_depth < 3:
                w.add("With m%s" % self.noun())
                w.depth += 1
                for _ in range(self.rng.randint(1, 4)):
                    w.add(".%s = %s" % (self.pick(FIELDS), self.expr(names)))
                w.depth -= 1
                w.add("End With")
            elif r < 0.79 and loop_depth < 3:
                w.add("Do While %s" % self.cond(names))
                w.depth += 1
                self.body(w, names, self.rng.randint(1, 3), loop_depth + 1)
                w.depth -= 1
                w.add("Loop")
            elif r < 0.8:
                w.add("' " + self.words(3, 8) + " _")
                w.add("  " + self.words(2, 6))
            else:
                w.add("%s = %s(%s%s)" % (self.pick(names), self.pick(["Mid$", "Trim", "CStr",
                                                                      "Val", "LCase$"]),
                                         self.pick(names), self.pick(["", "", ", 2"])))
            n += len(w.lines) - before

    def db_body(self, w, names, budget):
        table = self.pick(TABLES)
        w.add("Set rs = New ADODB.Recordset")
        w.add("sSQL = \"SELECT * FROM %s WHERE %s = \" & %s" % (table, self.pick(FIELDS),
                                                                self.pick(names)))
        w.add("rs.Open sSQL, gConn, adOpenStatic, adLockReadOnly")
        w.add("Do While Not rs.EOF")
        w.depth += 1
        for _ in range(self.rng.randint(1, 4)):
            f = self.pick(FIELDS)
            r = self.rng.random()
            if r < 0.4:
                w.add("%s = rs!%s & \"\"" % (self.pick(names), f))
            elif r < 0.7:
                w.add("%s = rs.Fields(\"%s\").Value" % (self.pick(names), f))
            else:
                w.add("If Not IsNull(rs(\"%s\")) Then %s = rs(\"%s\")" % (f, self.pick(names), f))
        self.body(w, names, max(1, budget // 3), 1)
        w.add("rs.MoveNext")
        w.depth -= 1
        w.add("Loop")
        w.add("rs.Close: Set rs = Nothing")

    def procedure(self, w, kind, name, is_class, budget):
        scope = self.pick(["Private", "Public", "Private", "Friend" if is_class else "Public", ""])
        params = []
        for _ in range(self.rng.randint(0, 4)):
            t = self.pick(TYPES)
            params.append("%s%s As %s" % (self.pick(["ByVal ", "ByRef ", "", "Optional ByVal "]),
                                          self.var(t), t))
        params = [p + (" = 0" if p.startswith("Optional") and not p.endswith(("String",
                                                                              "Variant", "Date"))
                       else "") for p in params]
        ret = self.pick(TYPES)
        head = (scope + " " if scope else "") + kind
        if kind == "Function":
            sig = "%s %s(%s) As %s" % (head, name, ", ".join(params), ret)
        elif kind.startswith("Property Get"):
            sig = "%s %s() As %s" % (head, name, ret)
        elif kind.startswith("Property"):
            sig = "%s %s(ByVal vData As %s)" % (head, name, ret)
        else:
            sig = "%s %s(%s)" % (head, name, ", ".join(params))
        if len(sig) > 90 and ", " in sig:
            cut = sig.index(", ", 50) if ", " in sig[50:] else sig.index(", ")
            w.add(sig[:cut + 1] + " _")
            w.add("        " + sig[cut + 2:])
        else:
            w.add(sig)
        w.depth += 1
        names = [p.split(" As ")[0].split()[-1] for p in params] or ["vData"]
        locals_ = []
        for _ in range(self.rng.randint(0, 3)):
            decl = []
            for _ in range(self.rng.randint(1, 3)):
                t = self.pick(TYPES)
                v = self.var(t)
                locals_.append(v)
                decl.append("%s As %s" % (v, t))
            w.add("Dim " + ", ".join(decl))
        names += locals_ + ["m" + self.noun(), "mCount"]
        if self.rng.random() < 0.2:
            w.add("Static bBusy As Boolean")
        db = self.rng.random() < 0.25
        if db:
            w.add("Dim rs As ADODB.Recordset, sSQL As String")
            names += ["sSQL"]
        trap = self.rng.random() < 0.45
        if trap:
            w.add("On Error GoTo ErrHandler")
        w.add("")
        if kind.startswith("Property Get"):
            w.add("%s = m%s" % (name, name))
        elif kind.startswith("Property"):
            w.add("m%s = vData" % name)
        if db:
            self.db_body(w, names, budget)
        else:
            self.body(w, names, budget)
        if kind == "Function":
            w.add("%s = %s" % (name, self.expr(names)))
        if trap:
            w.add("Exit " + kind.split()[0])
            w.depth -= 1
            w.add("ErrHandler:")
            w.depth += 1
            w.add("MsgBox \"Error \" & Err.Number & \": \" & Err.Description, vbCritical, "
                  "\"%s\"" % name)
            if self.rng.random() < 0.5:
                w.add("Resume Next")
        w.depth -= 1
        w.add("End " + kind.split()[0])
        w.add("")

    def procedures(self, w, target, is_class, controls=()):
        events = [(c, e) for c, prefix in controls for e in EVENTS.get(prefix, [])]
        self.rng.shuffle(events)
        while len(w.lines) < target:
            budget = min(self.rng.randint(3, 30), max(3, target - len(w.lines)))
            r = self.rng.random()
            if events and r < 0.5:
                c, e = events.pop()
                self.procedure(w, "Sub", "%s_%s" % (c, e), is_class, budget)
            elif is_class and r < 0.7:
                prop = self.noun() + self.pick(FIELDS)
                self.procedure(w, "Property Get", prop, is_class, 2)
                self.procedure(w, self.pick(["Property Let", "Property Let", "Property Set"]),
                               prop, is_class, 2)
            else:
                kind = self.pick(["Sub", "Function", "Function"])
                self.procedure(w, kind, self.pick(VERBS) + self.noun() +
                               self.pick(["", "", "s", "List", "Data", "Ex"]), is_class, budget)

    # Files ------------------------------------------------------------------------------

    def header(self, w, name):
        w.add("Option Explicit")
        w.add("'")
        w.add("' %s - %s" % (name, self.words(3, 10)))
        w.add("' Copyright © %d Contoso Ltd. Alle Rechte vorbehalten." %
              self.rng.randint(1997, 2004))
        w.add("'")

    def declarations(self, w, prefix, is_class):
        parts = ["const", "vars", "vars"]
        if not is_class:
            parts += ["declare", "type", "enum"]
        else:
            parts += ["event", "enum"]
        for p in self.rng.sample(parts, self.rng.randint(2, len(parts))):
            if p == "const":
                self.consts(w, prefix.upper() if prefix else "C")
            elif p == "vars":
                self.module_vars(w, "m" if is_class or self.rng.random() < 0.5 else "g")
            elif p == "declare":
                for _ in range(self.rng.randint(1, 3)):
                    self.declare(w)
            elif p == "type":
                self.udt(w)
            elif p == "enum":
                self.enum(w)
            elif p == "event":
                w.add("Public Event %sChanged(ByVal Field As String)" % self.noun())
            w.add("")

    def bas(self, name, target, tabs):
        w = Writer(self.rng, tabs)
        w.raw('Attribute VB_Name = "%s"' % name)
        self.header(w, name)
        self.declarations(w, "", False)
        self.procedures(w, target, False)
        return w.lines

    def cls(self, name, target, tabs):
        w = Writer(self.rng, tabs)
        for line in ["VERSION 1.0 CLASS", "BEGIN", "  MultiUse = -1  'True",
                     "  Persistable = 0  'NotPersistable", "  DataBindingBehavior = 0  'vbNone",
                     "  DataSourceBehavior  = 0  'vbNone",
                     "  MTSTransactionMode  = 0  'NotAnMTSObject", "END",
                     'Attribute VB_Name = "%s"' % name, "Attribute VB_GlobalNameSpace = False",
                     "Attribute VB_Creatable = True", "Attribute VB_PredeclaredId = False",
                     "Attribute VB_Exposed = False"]:
            w.raw(line)
        self.header(w, name)
        self.declarations(w, "m", True)
        w.add("Private Sub Class_Initialize()")
        w.add("    Set mObj = New Collection")
        w.add("End Sub")
        w.add("")
        self.procedures(w, target, True)
        return w.lines

    def control_props(self, w, props, indent):
        pad = " " * indent
        for p in props:
            if p in ("Caption", "Text"):
                v = '"%s"' % self.pick(["&OK", "Cancel", "Name:", "Straße", "Größe",
                                        "&Save", "Total (€)", "Search...", ""])
            elif p == "Value":
                v = "1  'Checked"
            elif p == "Style":
                v = "2  'Dropdown List"
            elif p in ("View", "LabelEdit"):
                v = "3"
            elif p == "FullRowSelect":
                v = "-1  'True"
            elif p == "TabIndex":
                v = str(self.rng.randint(0, 40))
            elif p == "Interval":
                v = str(self.rng.choice([100, 500, 1000]))
            else:
                v = str(self.rng.randint(1, 80) * 15)
            w.raw("%s%-16s=   %s" % (pad, p, v))

    def font(self, w, indent):
        pad = " " * indent
        w.raw(pad + "BeginProperty Font ")
        for k, v in [("Name", '"MS Sans Serif"'), ("Size", "8.25"), ("Charset", "0"),
                     ("Weight", "400"), ("Underline", "0   'False"), ("Italic", "0   'False"),
                     ("Strikethrough", "0   'False")]:
            w.raw("%s   %-16s=   %s" % (pad, k, v))
        w.raw(pad + "EndProperty")

    def controls(self, w, indent, count, out, frx):
        while count > 0:
            if indent < 9 and self.rng.random() < 0.12:
                cls, prefix = self.pick(CONTAINERS)
                name = prefix + self.noun()
                out.append((name, prefix))
                w.raw(" " * indent + "Begin %s %s " % (cls, name))
                self.control_props(w, ["Caption", "Height", "Left", "TabIndex", "Top",
                                       "Width"], indent + 3)
                inner = min(count - 1, self.rng.randint(1, 5))
                self.controls(w, indent + 3, inner, out, frx)
                w.raw(" " * indent + "End")
                count -= inner + 1
                continue
            cls, prefix, props = self.pick(CONTROLS)
            name = prefix + self.noun() + self.pick(["", "", "2", "List", "Name"])
            out.append((name, prefix))
            w.raw(" " * indent + "Begin %s %s " % (cls, name))
            self.control_props(w, props, indent + 3)
            if self.rng.random() < 0.15:
                self.font(w, indent + 3)
            if self.rng.random() < 0.05:
                w.raw(" " * indent + '   Picture         =   "%s":%04X' %
                      (frx, self.rng.randint(0, 0xFFFF)))
            w.raw(" " * indent + "End")
            count -= 1

    def frm(self, name, target, tabs):
        w = Writer(self.rng, tabs)
        w.raw("VERSION 5.00")
        if self.rng.random() < 0.5:
            w.raw('Object = "{831FDD16-0C5C-11D2-A9FC-0000F8754DA1}#2.0#0"; "MSCOMCTL.OCX"')
        w.raw("Begin VB.Form %s " % name)
        for k, v in [("BorderStyle", "3  'Fixed Dialog"), ("Caption", '"%s"' % self.words(1, 3)),
                     ("ClientHeight", str(self.rng.randint(200, 600) * 15)), ("ClientLeft", "45"),
                     ("ClientTop", "330"), ("ClientWidth", str(self.rng.randint(300, 800) * 15)),
                     ("LinkTopic", '"Form1"'), ("MaxButton", "0   'False"),
                     ("ScaleHeight", "4590"), ("ScaleWidth", "6870"),
                     ("StartUpPosition", "2  'CenterScreen")]:
            w.raw("   %-16s=   %s" % (k, v))
        if self.rng.random() < 0.5:
            self.font(w, 3)
        controls = []
        most = 150 if getattr(self, "big_forms", False) else 30
        self.controls(w, 3, self.rng.randint(3, most), controls, name + ".frx")
        w.raw("End")
        for line in ['Attribute VB_Name = "%s"' % name, "Attribute VB_GlobalNameSpace = False",
                     "Attribute VB_Creatable = False", "Attribute VB_PredeclaredId = True",
                     "Attribute VB_Exposed = False"]:
            w.raw(line)
        self.header(w, name)
        self.declarations(w, "m", True)
        w.add("Private Sub Form_Load()")
        w.depth += 1
        w.add("Me.Caption = App.Title & \" - %s\"" % self.noun())
        for c, _ in controls[:4]:
            w.add("%s.Enabled = True" % c)
        w.depth -= 1
        w.add("End Sub")
        w.add("")
        self.procedures(w, target, False, controls)
        return w.lines

    def module(self, kind, name, target):
        tabs = self.rng.random() < 0.3
        return getattr(self, kind)(name, target, tabs)


def encode(lines):
    return ("\r\n".join(lines) + "\r\n").encode("cp1252")


def file_name(kind, serial, rng):
    base = {"bas": "mod", "cls": "cls", "frm": "frm"}[kind]
    return "%s%s%s%d" % (base, rng.choice(NOUNS), rng.choice(["", "s", "Util", "Edit", "List"]),
                         serial)


def sql_script(rng, lines):
    out = ["-- %s" % rng.choice(WORDS)]
    while len(out) < lines:
        t = rng.choice(TABLES)
        out.append("CREATE TABLE %s (" % t)
        for f in rng.sample(FIELDS, rng.randint(3, 8)):
            out.append("    %s%s VARCHAR(%d) NULL," % (rng.choice(NOUNS), f, rng.randint(8, 255)))
        out.append("    ID INT NOT NULL PRIMARY KEY)")
        out.append("GO")
        for _ in range(rng.randint(2, 20)):
            out.append("INSERT INTO %s (ID, Name) VALUES (%d, '%s')" %
                       (t, rng.randint(1, 99999), rng.choice(WORDS)))
    return out


def make_tree(out, lines, files, seed, windows=False):
    gen = Gen(seed)
    gen.big_forms = windows
    rng = gen.rng
    # The last procedure of a file runs past its target: aim a little lower.
    mean = max(20, int(lines / max(1, files) * 0.92))
    projects = max(1, files // (25 if windows else 100))
    written = 0
    count = 0
    os.makedirs(out, exist_ok=True)
    listing = {p: [] for p in range(projects)}
    while written < lines:
        kind = rng.choices(["bas", "cls", "frm"], weights=[35, 35, 30])[0]
        # File lengths vary widely around the mean, as in a real code base.
        target = int(min(mean * 6, max(15, rng.expovariate(1.0 / mean))))
        target = min(target, lines - written + 5)
        name = file_name(kind, count, rng)
        project = count % projects
        folder = {"bas": "Modules", "cls": "Classes", "frm": "Forms"}[kind]
        ext = kind
        if windows:
            folder = rng.choice([folder, folder.upper(), folder.lower()])
            ext = rng.choice([kind, kind, kind.upper(), kind.capitalize()])
        rel = os.path.join("Project%02d" % project, folder, name + "." + ext)
        body = gen.module(kind, name, target)
        path = os.path.join(out, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(encode(body))
        if windows and kind == "frm":
            with open(path[:-4] + ".frx", "wb") as f:
                f.write(rng.randbytes(rng.randint(1000, 40000)))
        listing[project].append((kind, name, rel))
        written += len(body)
        count += 1
    for p, entries in listing.items():
        vbp = ["Type=Exe"]
        for kind, name, rel in entries:
            win = "\\".join(rel.split(os.sep)[1:])
            if kind == "bas":
                vbp.append("Module=%s; %s" % (name, win))
            elif kind == "cls":
                vbp.append("Class=%s; %s" % (name, win))
            else:
                vbp.append("Form=%s" % win)
        vbp += ['Startup="Sub Main"', 'Name="Project%02d"' % p, "MajorVer=1", "MinorVer=0"]
        with open(os.path.join(out, "Project%02d" % p, "Project%02d.vbp" % p), "wb") as f:
            f.write(encode(vbp))
        if windows:
            base = os.path.join(out, "Project%02d" % p)
            os.makedirs(os.path.join(base, "Sql"), exist_ok=True)
            for k in range(rng.randint(1, 4)):
                with open(os.path.join(base, "Sql", "Script%d.sql" % k), "wb") as f:
                    f.write(encode(sql_script(rng, rng.randint(100, 1500))))
            with open(os.path.join(base, "Project%02d.RES" % p), "wb") as f:
                f.write(rng.randbytes(rng.randint(2000, 60000)))
            with open(os.path.join(base, "Settings.ini"), "wb") as f:
                f.write(encode(["[%s]" % rng.choice(NOUNS)] +
                               ["%s=%s" % (rng.choice(FIELDS), rng.choice(WORDS))
                                for _ in range(rng.randint(5, 40))]))
    return count, written


def make_single(out, size, seed):
    gen = Gen(seed)
    block = bytearray()
    limit = min(size, 64 << 20)
    count = 0
    while len(block) < limit:
        kind = gen.rng.choice(["bas", "cls", "frm"])
        block += encode(gen.module(kind, file_name(kind, count, gen.rng),
                                   gen.rng.randint(100, 2000)))
        count += 1
    with open(out, "wb") as f:
        left = size
        while left >= len(block):
            f.write(block)
            left -= len(block)
        # The rest, up to the last whole line that fits.
        end = block.rfind(b"\r\n", 0, left)
        f.write(block[:end + 2] if end >= 0 else b"")
    return os.path.getsize(out)


def parse_size(text):
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    if text[-1:].upper() in units:
        return int(float(text[:-1]) * units[text[-1].upper()])
    return int(text)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = ap.add_subparsers(dest="mode", required=True)
    t = sub.add_parser("tree", help="a tree of projects, modules, classes and forms")
    t.add_argument("dir")
    t.add_argument("--lines", type=int, default=1000000, help="total lines (default 1000000)")
    t.add_argument("--files", type=int, default=2000, help="about this many files (default 2000)")
    t.add_argument("--seed", type=int, default=1)
    t.add_argument("--windows", action="store_true",
                   help="shaped like an application copied from Windows (see above)")
    s = sub.add_parser("single", help="one large file")
    s.add_argument("file")
    s.add_argument("--size", default="1G", help="bytes, or with K, M, G (default 1G)")
    s.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    if args.mode == "tree":
        files, lines = make_tree(args.dir, args.lines, args.files, args.seed, args.windows)
        print("%s: %d files, %d lines" % (args.dir, files, lines), file=sys.stderr)
    else:
        size = make_single(args.file, parse_size(args.size), args.seed)
        print("%s: %d bytes" % (args.file, size), file=sys.stderr)


if __name__ == "__main__":
    main()
