#!/usr/bin/env python3
"""Checks a built .vsix: vsix_manifest.py VSIX VERSION. Its extension's
package.json names the extension, the VS Code it needs, its activation and
its main script, registers the vb6 language with its file extensions and
the grammar, and every file these name is in the package, as is the
language client it runs on."""
import json
import sys
import zipfile

vsix, version = sys.argv[1], sys.argv[2]
problems = []


def need(ok, what):
    if not ok:
        problems.append(what)
    return ok


z = zipfile.ZipFile(vsix)
names = set(z.namelist())
for required in ("extension.vsixmanifest", "[Content_Types].xml", "extension/package.json"):
    need(required in names, f"{required} is not in the package")
if "extension/package.json" not in names:
    sys.exit("\n".join(problems))


def entry(path):
    path = path.lstrip("./")
    return "extension/" + path


m = json.loads(z.read("extension/package.json"))
need(m.get("name") == "tarnock-vb6", f"name is {m.get('name')!r}")
need(m.get("publisher") == "tarnock", f"publisher is {m.get('publisher')!r}")
need(m.get("version") == version, f"version is {m.get('version')!r}, not the project's {version}")
need(str(m.get("engines", {}).get("vscode", "")).startswith("^1."),
     f"engines.vscode is {m.get('engines')!r}")
need("onLanguage:vb6" in m.get("activationEvents", []),
     f"activationEvents lack onLanguage:vb6: {m.get('activationEvents')!r}")
main = m.get("main", "")
need(main and entry(main) in names, f"main {main!r} is not in the package")
if main and entry(main) in names:
    script = z.read(entry(main)).decode()
    need("vscode-languageclient/node" in script and "'lsp'" in script,
         "the main script does not start `lsp` with the language client")

contributes = m.get("contributes", {})
languages = [lang for lang in contributes.get("languages", []) if lang.get("id") == "vb6"]
if need(len(languages) == 1, "contributes.languages has no single vb6"):
    lang = languages[0]
    exts = {e.lower() for e in lang.get("extensions", [])}
    missing = {".bas", ".cls", ".frm", ".ctl", ".vbp"} - exts
    need(not missing, f"vb6 lacks the extensions {sorted(missing)}")
    conf = lang.get("configuration", "")
    if need(conf and entry(conf) in names, f"language configuration {conf!r} is not in the package"):
        c = json.loads(z.read(entry(conf)))
        need(c.get("comments", {}).get("lineComment") == "'", "the line comment is not '")
        need(["(", ")"] in c.get("brackets", []), "the brackets lack ( )")

grammars = [g for g in contributes.get("grammars", []) if g.get("language") == "vb6"]
if need(len(grammars) == 1, "contributes.grammars has no single grammar for vb6"):
    g = grammars[0]
    path = g.get("path", "")
    if need(path and entry(path) in names, f"grammar {path!r} is not in the package"):
        grammar = json.loads(z.read(entry(path)))
        need(grammar.get("scopeName") == g.get("scopeName") == "source.vb6",
             f"the grammar's scope is {grammar.get('scopeName')!r}, the manifest's "
             f"{g.get('scopeName')!r}")
        need(grammar.get("patterns"), "the grammar has no patterns")

client = "extension/node_modules/vscode-languageclient/package.json"
if need(client in names, "vscode-languageclient is not in the package"):
    want = m.get("dependencies", {}).get("vscode-languageclient")
    got = json.loads(z.read(client)).get("version")
    need(got == want, f"vscode-languageclient is {got}, the manifest asks {want}")
need(not any(n.startswith("extension/node_modules/@vscode/vsce/") for n in names),
     "the packager itself is in the package")

if problems:
    print(f"{vsix}:")
    for p in problems:
        print("  " + p)
    sys.exit(1)
print(f"{vsix}: manifest checked ({len(names)} files)")
