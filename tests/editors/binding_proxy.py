#!/usr/bin/env python3
"""Stands between an editor and `tarnock lsp` to try the editor sessions'
binding steps before the server binds: it offers definition, references and
rename, answers them itself for the Demo project (rightly, or wrongly with
BINDING_ANSWERS=wrong), and passes everything else through to the server
named by BINDING_TARNOCK. Run as `binding_proxy.py lsp`, in the server's place."""
import json
import os
import subprocess
import sys
import threading

WRONG = os.environ.get("BINDING_ANSWERS") == "wrong"
server = subprocess.Popen([os.environ["BINDING_TARNOCK"]] + sys.argv[1:],
                          stdin=subprocess.PIPE, stdout=subprocess.PIPE)
out_lock = threading.Lock()
initialize_ids = set()


def read_message(stream):
    length = None
    while True:
        line = stream.readline()
        if not line:
            return None
        line = line.strip()
        if not line:
            break
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    return json.loads(stream.read(length))


def write_message(stream, message, lock=None):
    body = json.dumps(message).encode()
    data = b"Content-Length: %d\r\n\r\n" % len(body) + body
    if lock:
        with lock:
            stream.write(data)
            stream.flush()
    else:
        stream.write(data)
        stream.flush()


def span(line, start, length=6):
    return {"start": {"line": line, "character": start},
            "end": {"line": line, "character": start + length}}


def answer(method, params):
    """The Demo project's answers: AddTax is declared in Util.bas and called
    twice in Main.bas."""
    here = params["textDocument"]["uri"].rsplit("/", 1)[0]
    main, util = here + "/Main.bas", here + "/Util.bas"
    calls = [(main, span(5, 12)), (main, span(6, 20))]
    decl = [(util, span(4, 16)), (util, span(5, 4))]
    if WRONG:
        # Wrong answers: the definition stays in the file, a use and the
        # declaration are missing, the rename leaves a call and the
        # declaration alone.
        calls, decl = calls[:1], []
        if method == "textDocument/definition":
            return {"uri": main, "range": span(3, 11, 4)}
    if method == "textDocument/definition":
        return {"uri": util, "range": span(4, 16)}
    if method == "textDocument/references":
        return [{"uri": u, "range": r} for u, r in calls + decl]
    changes = {}
    for u, r in calls + decl:
        changes.setdefault(u, []).append({"range": r, "newText": params["newName"]})
    return {"changes": changes}


def from_client():
    stdin = sys.stdin.buffer
    while True:
        m = read_message(stdin)
        if m is None:
            server.stdin.close()
            return
        method = m.get("method")
        if method == "initialize":
            initialize_ids.add(m["id"])
        if method in ("textDocument/definition", "textDocument/references",
                      "textDocument/rename"):
            write_message(sys.stdout.buffer, {"jsonrpc": "2.0", "id": m["id"],
                                              "result": answer(method, m["params"])}, out_lock)
            continue
        write_message(server.stdin, m)


threading.Thread(target=from_client, daemon=True).start()
while True:
    m = read_message(server.stdout)
    if m is None:
        break
    if "result" in m and m.get("id") in initialize_ids:
        caps = m["result"]["capabilities"]
        caps.update({"definitionProvider": True, "referencesProvider": True,
                     "renameProvider": True})
    write_message(sys.stdout.buffer, m, out_lock)
sys.stdout.flush()
# Without waiting for the reader of the client, which may be in a read.
os._exit(server.wait())
