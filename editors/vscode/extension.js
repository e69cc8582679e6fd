// The VS Code side of tarnock lsp: starts the language server for VB6
// documents and restarts it when its command is changed in the settings.
'use strict';

const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');

let client;

// `tarnock.path` when set, else `tarnock` found on PATH.
function serverCommand() {
    const configured = vscode.workspace.getConfiguration('tarnock').get('path', '');
    return configured.trim() || 'tarnock';
}

async function start() {
    const command = serverCommand();
    client = new LanguageClient(
        'tarnock',
        'TARNOCK',
        { command, args: ['lsp'] },
        {
            documentSelector: [
                { scheme: 'file', language: 'vb6' },
                { scheme: 'untitled', language: 'vb6' },
            ],
        });
    try {
        await client.start();
    } catch (err) {
        vscode.window.showErrorMessage(
            `The VB6 language server (${command} lsp) did not start: ${err.message || err}. ` +
            'Set tarnock.path to the tarnock command.');
    }
}

async function stop() {
    if (!client) return;
    const running = client;
    client = undefined;
    try {
        await running.stop();
    } catch (_) {
        // A server that never started has nothing to stop.
    }
}

async function activate(context) {
    context.subscriptions.push(vscode.workspace.onDidChangeConfiguration(async (event) => {
        if (event.affectsConfiguration('tarnock.path')) {
            await stop();
            await start();
        }
    }));
    await start();
}

function deactivate() {
    return stop();
}

module.exports = { activate, deactivate };
