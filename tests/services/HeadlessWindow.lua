-- The note window without a screen: the shipped notes.app and notes.sync run as they are, over stand-ins for the
-- controls of the window (labels, the tab strip, the rich-text editor). Typing changes the editor's text and
-- tells the window as the editor does; F5 goes through the window's own key action.
local headless = {}

local realCast = tolua.cast
tolua.cast = function(object, class)
  if type(object) == "table" then return object end
  return realCast(object, class)
end

-- Script events: a table that keeps the function the window gave.
for _, kind in ipairs({"ScriptEvent", "ScriptMouseEvent", "ScriptKeyboardEvent", "ScriptFocusEvent"}) do
  _G[kind] = function(_, fn) return {fire = fn} end
end

local function fireAll(events, ...)
  for _, event in ipairs(events) do event.fire(...) end
end

local function label(name)
  return {name = name, text = "", visible = true, clicks = {},
          SetUTF8Text = function(self, text) self.text = text end,
          SetVisible = function(self, visible) self.visible = visible end,
          Add = function() end,
          AttachClickEvent = function(self, event) self.clicks[#self.clicks + 1] = event end}
end

function VBox()
  return {SetBkColor = function() end, Add = function() end}
end

-- The editor: its text is the note's XML; it takes no typing while disabled.
function TextEdit()
  local editor = {xml = "", enabled = true, changes = {}, focus = {}}
  function editor:SetAttribute() end
  function editor:EnableScrollBar() end
  function editor:GetTFXml() return self.xml end
  function editor:SetTFXml(xml)
    self.xml = xml
    fireAll(self.changes)
  end
  function editor:SetEnabled(enabled) self.enabled = enabled end
  function editor:AddContentChangeAction(event) self.changes[#self.changes + 1] = event end
  function editor:AddPictureRefusedAction() end
  function editor:AddFocusAction(event) self.focus[#self.focus + 1] = event end
  return editor
end

function TabStrip()
  local strip = {tabs = {}}
  function strip:CreateNewTab(name)
    local tab = {title = name, properties = {}, closes = {}}
    function tab:SetProperty(key, value) self.properties[key] = value end
    function tab:GetProperty(key) return self.properties[key] end
    function tab:SetContent() end
    function tab:SetTitle(title) self.title = title end
    function tab:AddCloseAction(event) self.closes[#self.closes + 1] = event end
    self.tabs[#self.tabs + 1] = tab
    return tab
  end
  -- A tab, or its index from 0.
  function strip:SelectTab(tab)
    if type(tab) == "number" then tab = self.tabs[tab + 1] end
    self.active = tab
  end
  function strip:GetActiveTab() return self.active end
  function strip:GetTabCount() return #self.tabs end
  function strip:CloseTab(tab)
    for i, t in ipairs(self.tabs) do
      if t == tab then table.remove(self.tabs, i) break end
    end
    if self.active == tab then self.active = nil end
    fireAll(tab.closes)
  end
  return strip
end

local window = {controls = {}, keys = {}}
function window:Get(name)
  self.controls[name] = self.controls[name] or label(name)
  return self.controls[name]
end
function window:SetFocus() end
function window:AddKeyboardAction(event) self.keys[#self.keys + 1] = event end

-- The window opens as the skin's window script wires it, over `device`; the tree is built (the root is listed).
BaseWindow = {CreateBaseWindow = function() end}
function headless.open(device)
  deviceService = {getCurrentDevice = function() return device end}
  local app, sync = require("notes.app"), require("notes.sync")
  app.init(window, {script = scriptService, device = deviceService, save = saveService},
           {beforeShow = sync.beforeShow, holdSave = sync.holdSave, windowNotice = sync.windowNotice,
            savedStatus = sync.savedStatus})
  sync.init(window, webdavService)
  local list = sync.list
  sync.list = function(...)
    headless.listings = headless.listings + 1
    return list(...)
  end
  sync.shown()
end

function headless.openNote(path)
  local util = require("notes.util")
  return require("notes.app").open(path, util.noteName(path)) ~= nil
end

-- Types `words` at the end of the open note at `path`: "typed", "disabled" (the editor takes no input now) or
-- "not open".
function headless.type(path, words)
  local note = require("notes.app").notes[path]
  if not note or not note.editor then return "not open" end
  local editor = note.editor
  if not editor.enabled then return "disabled" end
  local body = editor.xml:match("^(.*)</tf>%s*$") or '<?xml version="1.0" encoding="UTF-8"?>\n<tf version="1">\n'
  editor:SetTFXml(body .. "<p><r>" .. words .. "</r></p>\n</tf>\n")
  return "typed"
end

function headless.press(keyCode)
  fireAll(window.keys, {keyCode = keyCode, ctrlKey = false, altKey = false})
end

-- How many listings the window asked for so far.
headless.listings = 0

function headless.close(path)
  local app = require("notes.app")
  app.close(app.notes[path], false)
end

-- Renames the note at `path` as the rename box does once a name is typed: the last words go into the file
-- first, then the device moves it; the open note follows.
function headless.rename(path, name)
  local app, util = require("notes.app"), require("notes.util")
  app.saveNow(app.notes[path])
  if not app.device:renameJotlet(path, name) then return false end
  local newPath = util.join(util.parentOf(path), util.noteFile(name))
  local text = app.device:getJotletText(newPath)
  if text ~= "" and app.isText(text) then app.saveService:addSaveTask(app.device, newPath, text) end
  app.moved(path, newPath, name)
  return true
end

-- Deletes the note or folder at `path` as the tree's Delete does once confirmed: the open notes under it close
-- without saving, then the device removes it.
function headless.delete(path)
  local app = require("notes.app")
  for _, note in ipairs(app.notesUnder(path)) do app.close(note, true) end
  return app.device:removeJotlet(path)
end

-- True while the window waits for something: a note not saved yet, a listing or a download on its way.
function headless.busy()
  local app, sync = require("notes.app"), require("notes.sync")
  if app.anyDirty() or next(sync.downloads) or next(sync.listings) then return true end
  for _, note in pairs(app.notes) do
    if note.timer or note.deadline then return true end
  end
  return false
end

function headless.status() return window:Get("status").text end
function headless.notice()
  local notice = window:Get("notice")
  return notice.visible and notice.text or ""
end
function headless.shown(path)
  local note = require("notes.app").notes[path]
  return note and note.editor and note.editor.xml or ""
end

return headless
