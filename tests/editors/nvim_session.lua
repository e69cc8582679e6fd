-- A headless Neovim session against `tarnock lsp` on the Demo project: opens
-- a module, waits for the server, checks that a diagnostic, the document's
-- symbols and a hover reach the editor, then jumps to a definition in another
-- module, lists references and renames a procedure, each of these three only
-- when the server offers it. Written for Neovim 0.7 (vim.lsp.start_client)
-- and later.
--
-- Run: TARNOCK=path/to/tarnock PROJECT=copy/of/project \
--      nvim --headless -u NONE -i NONE -n -c 'luafile nvim_session.lua'
-- Exit status 0 when every check passed, 1 when one failed, 2 when the
-- session itself broke.

local tarnock = assert(os.getenv("TARNOCK"), "TARNOCK is not set")
local root = assert(os.getenv("PROJECT"), "PROJECT is not set")
local timeout = 10000

local failures = 0
local function say(fmt, ...)
  io.stdout:write(string.format(fmt, ...) .. "\n")
end
local function check(cond, what, detail)
  if cond then
    say("ok: %s", what)
  else
    failures = failures + 1
    say("FAIL: %s%s", what, detail and (": " .. vim.inspect(detail)) or "")
  end
  return cond
end
local function skip(what, why)
  say("SKIP: %s (%s)", what, why)
end

local function buffer_text(buf)
  return table.concat(vim.api.nvim_buf_get_lines(buf, 0, -1, false), "\n")
end

-- The answer of the one client to a request on `buf`, or nil and the error.
local function request(buf, method, params)
  local answers, err = vim.lsp.buf_request_sync(buf, method, params, timeout)
  if not answers then
    return nil, err
  end
  for _, a in pairs(answers) do
    if a.error then
      return nil, a.error
    end
    return a.result
  end
  return nil, "no answer"
end

-- The position of the `n`th `word` of `buf` (0-based line, UTF-16 column).
local function position_of(buf, word, n)
  n = n or 1
  for i, line in ipairs(vim.api.nvim_buf_get_lines(buf, 0, -1, false)) do
    local from = 1
    while true do
      local s = line:find(word, from, true)
      if not s then
        break
      end
      n = n - 1
      if n == 0 then
        return { line = i - 1, character = s - 1 }
      end
      from = s + 1
    end
  end
  error(word .. " is not in the buffer")
end

local function params_at(buf, word, n)
  return {
    textDocument = { uri = vim.uri_from_bufnr(buf) },
    position = position_of(buf, word, n),
  }
end

local function basename(uri)
  return vim.uri_to_fname(uri):match("[^/]+$")
end

local function session()
  local client_id = vim.lsp.start_client({
    name = "tarnock",
    cmd = { tarnock, "lsp" },
    root_dir = root,
    workspace_folders = { { uri = vim.uri_from_fname(root), name = "Demo" } },
  })
  assert(client_id, "the server did not start")

  vim.cmd("edit " .. vim.fn.fnameescape(root .. "/Broken.bas"))
  local broken = vim.api.nvim_get_current_buf()
  vim.lsp.buf_attach_client(broken, client_id)
  vim.cmd("edit " .. vim.fn.fnameescape(root .. "/Main.bas"))
  local main = vim.api.nvim_get_current_buf()
  vim.lsp.buf_attach_client(main, client_id)

  local client = vim.lsp.get_client_by_id(client_id)
  check(vim.wait(timeout, function()
    return client.initialized
  end, 20), "the server is initialized")
  local caps = client.server_capabilities or {}

  -- The unterminated Sub of Broken.bas shows as a diagnostic of its buffer.
  local diagnostics = {}
  vim.wait(timeout, function()
    diagnostics = vim.diagnostic.get(broken)
    return #diagnostics > 0
  end, 20)
  check(#diagnostics > 0, "a diagnostic is shown for the Sub without End Sub")
  if #diagnostics > 0 then
    local d = diagnostics[1]
    check(d.lnum == 3 and d.severity == vim.diagnostic.severity.ERROR,
      "the diagnostic is an error on the Sub's line", d)
  end
  check(#vim.diagnostic.get(main) == 0, "Main.bas has no diagnostic", vim.diagnostic.get(main))

  -- The document's symbols: the module with its procedure.
  local symbols, err = request(main, "textDocument/documentSymbol",
    { textDocument = { uri = vim.uri_from_bufnr(main) } })
  local names = {}
  for _, s in ipairs(symbols or {}) do
    names[#names + 1] = s.name
    for _, c in ipairs(s.children or {}) do
      names[#names + 1] = c.name
    end
  end
  check(vim.tbl_contains(names, "Main") and #names >= 2,
    "documentSymbol lists the module and Sub Main", symbols or err)

  -- Hover over the call of AddTax: Util.bas's declaration, once the
  -- workspace is read.
  local hover
  vim.wait(timeout, function()
    hover = request(main, "textDocument/hover", params_at(main, "AddTax"))
    return hover ~= nil
  end, 50)
  local value = hover and hover.contents and (hover.contents.value or hover.contents) or ""
  check(type(value) == "string" and value:find("Public Function AddTax(ByVal Amount As Currency)",
    1, true) and value:find("Adds the tax", 1, true),
    "hover shows AddTax's declaration and comment from Util.bas", hover)

  -- Definition in another module: the editor jumps to Util.bas.
  if caps.definitionProvider then
    local result, derr = request(main, "textDocument/definition", params_at(main, "AddTax"))
    local location = result and (result[1] or result)
    if check(location and (location.uri or location.targetUri),
        "definition answers with a location", result or derr) then
      vim.lsp.util.jump_to_location(location, client.offset_encoding)
      local buf = vim.api.nvim_get_current_buf()
      local cursor = vim.api.nvim_win_get_cursor(0)
      check(vim.api.nvim_buf_get_name(buf):match("Util%.bas$") and cursor[1] == 5
        and cursor[2] == position_of(buf, "AddTax").character,
        "definition jumps to AddTax in Util.bas", { vim.api.nvim_buf_get_name(buf), cursor })
      vim.cmd("buffer " .. main)
    end
  else
    skip("definition in another module", "the server does not offer definitionProvider")
  end

  -- References: both calls in Main.bas and the declaration in Util.bas.
  if caps.referencesProvider then
    local p = params_at(main, "AddTax")
    p.context = { includeDeclaration = true }
    local refs, rerr = request(main, "textDocument/references", p)
    local seen = {}
    for _, r in ipairs(refs or {}) do
      seen[#seen + 1] = basename(r.uri) .. ":" .. r.range.start.line .. ":" .. r.range.start.character
    end
    table.sort(seen)
    for _, want in ipairs({ "Main.bas:5:12", "Main.bas:6:20", "Util.bas:4:16" }) do
      check(vim.tbl_contains(seen, want), "references include " .. want, refs or rerr)
    end
  else
    skip("references", "the server does not offer referencesProvider")
  end

  -- Rename AddTax to AddVat from its call: the edit reaches both buffers.
  if caps.renameProvider then
    local p = params_at(main, "AddTax")
    p.newName = "AddVat"
    local edit, ederr = request(main, "textDocument/rename", p)
    if check(edit ~= nil, "rename answers with an edit", ederr) then
      vim.lsp.util.apply_workspace_edit(edit, client.offset_encoding)
      local util = vim.fn.bufnr(root .. "/Util.bas")
      local main_text, util_text = buffer_text(main), util > 0 and buffer_text(util) or ""
      check(not main_text:find("AddTax", 1, true) and select(2, main_text:gsub("AddVat%(", "")) == 2,
        "rename changes both calls in Main.bas", main_text)
      check(not util_text:find("AddTax", 1, true)
        and util_text:find("Public Function AddVat(", 1, true)
        and util_text:find("AddVat = Amount", 1, true),
        "rename changes the declaration and its return value in Util.bas", util_text)
    end
  else
    skip("rename", "the server does not offer renameProvider")
  end

  vim.lsp.stop_client(client_id)
  vim.wait(timeout, function()
    return vim.lsp.get_client_by_id(client_id) == nil
  end, 20)
end

local ok, err = xpcall(session, debug.traceback)
if not ok then
  say("ERROR: %s", err)
  vim.cmd("cquit 2")
end
say("%s", failures == 0 and "all checks passed" or (failures .. " checks failed"))
vim.cmd(failures == 0 and "qall!" or "cquit 1")
