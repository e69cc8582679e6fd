// Drives `tarnock lsp` over stdio with vscode-jsonrpc, the JSON-RPC library
// of VS Code's language client, and the protocol's types from
// vscode-languageserver-protocol: UTF-16 positions over a document with
// characters of bytes 0x80-0xFF and one outside the BMP, CRLF lines,
// symbols, hover, incremental edits and their diagnostics, and the exit code
// after shutdown and exit.
// Run: node protocol_test.js TARNOCK (with NODE_PATH at the extension's
// node_modules).
'use strict';

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const { StreamMessageReader, StreamMessageWriter, createMessageConnection } =
    require('vscode-jsonrpc/node');
const protocol = require('vscode-languageserver-protocol');

const tarnock = process.argv[2];
const uri = 'file:///nowhere/Stra%C3%9Fe.bas';
const lines = [
    'Attribute VB_Name = "Straße"',
    '\' Preis in € für "Größe", ½ und ÿ',
    'Public Function Größe(ByVal s As String) As Long',
    '    Größe = Len(s) \' 😀 ok',
    'End Function',
    'Public Sub Zähle()',
    '    Dim n As Long',
    '    n = Größe("€uro 😀") + Größe("x")',
    'End Sub',
    '',
];
const text = lines.join('\r\n');

function withTimeout(promise, what, ms = 10000) {
    let timer;
    return Promise.race([
        promise,
        new Promise((_, reject) => {
            timer = setTimeout(() => reject(new Error(`no ${what} in ${ms} ms`)), ms);
        }),
    ]).finally(() => clearTimeout(timer));
}

function range(line, from, to) {
    return { start: { line, character: from }, end: { line, character: to } };
}

function flatten(symbols) {
    return symbols.flatMap((s) => [s, ...flatten(s.children || [])]);
}

async function main() {
    const server = spawn(tarnock, ['lsp'], { stdio: ['pipe', 'pipe', 'inherit'] });
    const exited = new Promise((resolve) => server.on('exit', (code) => resolve(code)));
    const connection = createMessageConnection(
        new StreamMessageReader(server.stdout), new StreamMessageWriter(server.stdin));

    // Diagnostics as they come, by version.
    const published = [];
    let waiting = null;
    connection.onNotification(protocol.PublishDiagnosticsNotification.type, (p) => {
        if (p.uri !== uri) return;
        published.push(p);
        if (waiting) waiting();
    });
    const diagnosticsOf = (version) => withTimeout(new Promise((resolve) => {
        const look = () => {
            const p = published.find((d) => d.version === version);
            if (p) {
                waiting = null;
                resolve(p.diagnostics);
            }
        };
        waiting = look;
        look();
    }), `diagnostics of version ${version}`);
    connection.listen();

    const init = await withTimeout(connection.sendRequest(protocol.InitializeRequest.type, {
        processId: process.pid,
        rootUri: null,
        capabilities: {
            general: { positionEncodings: ['utf-16'] },
            textDocument: {
                documentSymbol: { hierarchicalDocumentSymbolSupport: true },
                hover: { contentFormat: ['markdown', 'plaintext'] },
            },
        },
    }), 'initialize answer');
    assert.equal(init.capabilities.positionEncoding, 'utf-16');
    assert.equal(init.capabilities.textDocumentSync.change,
                 protocol.TextDocumentSyncKind.Incremental);
    assert.equal(init.serverInfo.name, 'tarnock');
    await connection.sendNotification(protocol.InitializedNotification.type, {});

    await connection.sendNotification(protocol.DidOpenTextDocumentNotification.type, {
        textDocument: { uri, languageId: 'vb6', version: 1, text },
    });
    assert.deepEqual(await diagnosticsOf(1), []);

    // Names after characters of 0x80-0xFF count in UTF-16 code units.
    const symbolsAt = async () => flatten(await withTimeout(connection.sendRequest(
        protocol.DocumentSymbolRequest.type, { textDocument: { uri } }), 'symbols'));
    let symbols = await symbolsAt();
    const byName = (name) => symbols.find((s) => s.name === name);
    assert.ok(byName('Größe'), `no Größe in ${JSON.stringify(symbols)}`);
    assert.deepEqual(byName('Größe').selectionRange, range(2, 16, 21));
    assert.deepEqual(byName('Zähle').selectionRange, range(5, 11, 16));
    assert.equal(byName('Größe').kind, protocol.SymbolKind.Function);

    // Hover over the second call, after a character outside the BMP (two
    // UTF-16 code units, a single `?` byte for the server).
    const hover = await withTimeout(connection.sendRequest(protocol.HoverRequest.type, {
        textDocument: { uri }, position: { line: 7, character: 28 },
    }), 'hover');
    assert.ok(hover, 'no hover');
    assert.deepEqual(hover.range, range(7, 27, 32));
    assert.equal(hover.contents.kind, protocol.MarkupKind.Markdown);
    assert.match(hover.contents.value, /Public Function Größe\(ByVal s As String\) As Long/);

    // Incremental edits: a name after the high characters, and the second
    // call (after the character outside the BMP) made a call of it; then the
    // End Sub with its CRLF taken away and put back.
    const change = (version, changes) => connection.sendNotification(
        protocol.DidChangeTextDocumentNotification.type,
        { textDocument: { uri, version }, contentChanges: changes });
    await change(2, [{ range: range(5, 11, 16), text: 'Zählé' },
                     { range: range(7, 27, 32), text: 'Zählé' }]);
    assert.deepEqual(await diagnosticsOf(2), []);
    symbols = await symbolsAt();
    assert.ok(byName('Zählé'), `no Zählé in ${JSON.stringify(symbols.map((s) => s.name))}`);
    assert.deepEqual(byName('Zählé').selectionRange, range(5, 11, 16));
    const moved = await withTimeout(connection.sendRequest(protocol.HoverRequest.type, {
        textDocument: { uri }, position: { line: 7, character: 28 },
    }), 'hover');
    assert.match(moved.contents.value, /Public Sub Zählé\(\)/);

    await change(3, [{ range: { start: { line: 8, character: 0 },
                                end: { line: 9, character: 0 } }, text: '' }]);
    const open = await diagnosticsOf(3);
    assert.equal(open.length, 1, JSON.stringify(open));
    assert.equal(open[0].severity, protocol.DiagnosticSeverity.Error);
    assert.equal(open[0].range.start.line, 5);
    await change(4, [{ range: range(8, 0, 0), text: 'End Sub\r\n' }]);
    assert.deepEqual(await diagnosticsOf(4), []);

    assert.equal(await withTimeout(connection.sendRequest(protocol.ShutdownRequest.type),
                                   'shutdown answer'), null);
    await connection.sendNotification(protocol.ExitNotification.type);
    assert.equal(await withTimeout(exited, 'exit'), 0);
    connection.dispose();
    console.log('protocol test over vscode-jsonrpc passed');
}

main().catch((err) => {
    console.error(err);
    process.exit(1);
});
