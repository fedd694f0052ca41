-- The main window: the note tree of the current device on the left, the open notes as tabs on the right,
-- the formatting toolbar on top and the window's keys (Ctrl+S, Ctrl+N, Ctrl+W).
Quorvel = Quorvel or {}

local keys = require("notes.constants").keys

-- Toolbar buttons and the text action class each runs on the active note's editor.
local kTextActions = {
  tool_bold = "TextActionBold",
  tool_italic = "TextActionItalic",
  tool_underline = "TextActionUnderline",
  tool_font_color = "TextActionFontColor",
  tool_background_color = "TextActionFontBackgroundColor",
  tool_delete_format = "TextActionDeleteFormat",
  tool_list = "TextActionListItem",
  tool_table = "TextActionInsertTable",
  tool_code = "TextActionInsertCode",
  tool_formula = "TextActionInsertLatex",
}

function Quorvel:OnCreate(options)
  local window = this
  local app = require("notes.app")
  local tree = require("notes.tree")
  local menus = require("notes.menus")
  local welcome = require("notes.welcome")
  local i18n = require("notes.i18n")
  local sync = require("notes.sync")
  local device = deviceService and deviceService:getCurrentDevice()
  if not device then
    log.error("[notes] no current device")
    return
  end
  -- The modules, wired here: each is given what it calls at its start.
  app.init(window, {script = scriptService, device = deviceService, save = saveService},
           {beforeShow = sync.beforeShow, holdSave = sync.holdSave, windowNotice = sync.windowNotice,
            savedStatus = sync.savedStatus})
  sync.init(window, webdavService)

  -- Only the local device gets the welcome note: on a WebDAV device it would travel to the server.
  local welcomePath, welcomeName
  if device:isLocal() then welcomePath, welcomeName = welcome.ensure(device, tree.entries(".")) end
  tree.init(tolua.cast(window:Get("notes"), "Box"),
            {onMenu = menus.show, onFolderOpened = sync.list, onBuilt = sync.shown})
  require("notes.devices").init(window)
  if welcomePath then app.open(welcomePath, welcomeName) end

  local function onTool(name, fn) app.button(name, "IconButton", fn) end
  for name, className in pairs(kTextActions) do
    onTool(name, function()
      local note = app.activeNote()
      if not note or not note.editor then return end
      local class = _G[className]
      if not (class and class.Execute) then
        log.warn("[notes] text action " .. className .. " is not available")
        app.setStatus(i18n.t("missing_action"))
        return
      end
      class():Execute(note.editor)
      app.window:SetFocus(note.editor)
    end)
  end
  onTool("tool_save", function() app.saveAll() end)
  onTool("tool_new_note", function() app.later(function() menus.newNote(app.currentFolder) end) end)
  onTool("tool_close_tab", function() app.later(app.closeActive) end)

  window:AddKeyboardAction(app.event("ScriptKeyboardEvent", function(e)
    if not e.ctrlKey or e.altKey then return end
    if e.keyCode == keys.s then
      app.saveAll()
    elseif e.keyCode == keys.n then
      app.later(function() menus.newNote(app.currentFolder) end)
    elseif e.keyCode == keys.w then
      app.later(app.closeActive)
    end
  end))
  -- Closing the window saves every open note while the editors still exist.
  window:AddCloseAction(app.event("ScriptEvent", function() app.windowClosing() end))
end

function Quorvel:OnDestroy(options)
  require("notes.app").windowClosing()
end
