-- The state of the note window, of which this module is the one owner (the window, the services, the current
-- device and folder, the open notes), and what happens to open notes: one tab per note, each a rich-text editor
-- loaded from the note file; a change saves a second after the last one, and at the latest three seconds after
-- the first one not saved yet; switching notes, closing a tab, the window or the program saves first.
local i18n = require("notes.i18n")
local constants = require("notes.constants")
local util = require("notes.util")

local app = {
  notes = {},            -- open notes by relative path
  kept = {},             -- event objects that must live as long as the window
  historyProblems = {},  -- why a device's history is not being kept, by device name
  closed = false,        -- the window has closed: its controls are gone
  currentFolder = ".",   -- where a new note goes: the folder of the row clicked last
}

-- What other modules add to the notes, given to `app.init`: `beforeShow(note)` before a note is shown,
-- `holdSave(note)` true to hold a timed save back for a moment, `windowNotice(note)` the notice of the window,
-- `savedStatus()` the status after a save when it is not "All changes saved".
local hooks = {}

-- A save runs this long after the last change, and at the latest this long after the first change not saved yet,
-- so that steady typing is saved too.
local kSaveDelayMs, kSaveLatestMs = 1000, 3000
-- A save held back by the hook `holdSave` is tried again after this long.
local kHeldSaveRetryMs = 250
local kLoadRefused, kLoadTooLarge = constants.loadStatus.refused, constants.loadStatus.tooLarge
local kLoadNotText = constants.loadStatus.notText

-- Called once by the window script with the window, the services and the hooks.
function app.init(window, services, withHooks)
  hooks = withHooks or {}
  app.window = window
  app.scriptService = services.script
  app.deviceService = services.device
  app.saveService = services.save
  app.device = services.device and services.device:getCurrentDevice()
  app.closed = false
  app.status = tolua.cast(window:Get("status"), "LabelTemplate<Control>")
  app.notice = tolua.cast(window:Get("notice"), "LabelTemplate<Control>")
  app.emptyHint = window:Get("empty_hint")
  app.tabsBox = tolua.cast(window:Get("tabs"), "Box")
  app.strip = TabStrip()
  app.tabsBox:Add(app.strip)
  app.showEmptyHint()
end

-- A script event calling `fn`: the kinds are "ScriptEvent", "ScriptMouseEvent", "ScriptKeyboardEvent" and so on.
-- Kept in `list` (the main window's by default); an error is logged under `tag` ("notes" by default).
function app.event(kind, fn, list, tag)
  return util.event(app.scriptService, kind, fn, list or app.kept, tag or "notes")
end

-- Runs `fn` once the event being handled has returned (on a later turn of the script loop), or after
-- `delayMs` milliseconds.
function app.later(fn, delayMs)
  util.later(fn, delayMs, "notes", function() return not app.closed end)
end

-- The notes of `device` are shown from now on (the window's script closed those of the one before).
function app.useDevice(device)
  app.device = device
  app.currentFolder = "."
end

function app.setCurrentFolder(folder)
  app.currentFolder = folder
end

-- The control `name` of the window as a `class`, whose click calls `fn`; nil when the skin has none.
function app.button(name, class, fn)
  local button = tolua.cast(app.window:Get(name), class)
  if button then button:AttachClickEvent(app.event("ScriptMouseEvent", fn)) end
  return button
end

function app.setStatus(text)
  if app.status and not app.closed then app.status:SetUTF8Text(text) end
end

-- Shows `text` in the band above the notes; nil hides it.
function app.showNotice(text)
  if not app.notice or app.closed then return end
  if text and text ~= "" then
    app.notice:SetUTF8Text(text)
    app.notice:SetVisible(true)
  else
    app.notice:SetVisible(false)
  end
end

function app.showEmptyHint()
  if app.closed then return end
  local empty = app.strip:GetTabCount() == 0
  app.tabsBox:SetVisible(not empty)
  if app.emptyHint then app.emptyHint:SetVisible(empty) end
end

-- The note whose tab is active, or nil.
function app.activeNote()
  if app.closed then return nil end
  local tab = app.strip:GetActiveTab()
  return tab and app.notes[tab:GetProperty("path")]
end

local function stopTimer(note)
  for _, field in ipairs({"timer", "deadline"}) do
    if note[field] then timer.stop(note[field]) end
    note[field] = nil
  end
end

-- Whether `note` is shown read-only (too large, or no text): it is never written.
local function readOnly(note)
  return note.loadStatus == kLoadTooLarge or note.loadStatus == kLoadNotText
end

-- Whether the bytes are text the editor holds as it is: UTF-8 without NUL bytes.
function app.isText(bytes)
  return utf8.len(bytes) ~= nil and not bytes:find("\0", 1, true)
end

-- Queues the save of `note` when it holds changes. A note shown read-only is never written, nor one that shows no
-- text while its text is on its way (`awaiting`); a refused note is written only once the user changed it (it is
-- dirty only then).
function app.save(note)
  stopTimer(note)
  if not note.dirty or readOnly(note) or not note.editor or note.awaiting then return end
  local xml = note.editor:GetTFXml()
  note.dirty = false
  if xml == note.savedXml then return end
  app.saveService:addSaveTask(app.device, note.path, xml)
  note.savedXml = xml
  note.failed = nil
  log.debug("[notes] saving " .. note.path)
  if not app.anyDirty() then app.setStatus(hooks.savedStatus and hooks.savedStatus() or i18n.t("saved")) end
end

function app.anyDirty()
  for _, note in pairs(app.notes) do
    if note.dirty then return true end
  end
  return false
end

function app.saveAll()
  if app.closed then return end
  for _, note in pairs(app.notes) do app.save(note) end
end

-- Saves every open note in `folder` (a relative path) or below it.
function app.saveUnder(folder)
  for path, note in pairs(app.notes) do
    if path ~= folder and util.within(path, folder) then app.save(note) end
  end
end

local saveDue

-- Arms the one-shot save timer `field` ("timer" or "deadline") of `note`.
local function armSave(note, field, delayMs)
  note[field] = timer.start(delayMs, 0, function()
    note[field] = nil
    saveDue(note)
  end)
end

-- A save timer of `note` fired. The hook `holdSave(note)`, when given, may hold the save back for a moment (while the
-- server's copy of the note is being looked at); it is tried again shortly.
saveDue = function(note)
  if app.closed or app.notes[note.path] ~= note then return end
  if hooks.holdSave and hooks.holdSave(note) then
    stopTimer(note)
    armSave(note, "timer", kHeldSaveRetryMs)
    return
  end
  app.save(note)
end

local function onChanged(note)
  if readOnly(note) or note.reloading then return end
  note.dirty = true
  if note.loadStatus == kLoadRefused and not note.noticeCleared then
    -- The user edits the plain text: from now on it is saved as a note.
    note.noticeCleared = true
    app.showNotice(nil)
  end
  if note.timer then timer.stop(note.timer) end
  armSave(note, "timer", kSaveDelayMs)
  if not note.deadline then
    -- The first change not saved yet: the save comes at the latest kSaveLatestMs from here.
    log.debug("[notes] changed " .. note.path)
    armSave(note, "deadline", kSaveLatestMs)
  end
  app.setStatus(i18n.t("saving"))
end

local function noticeFor(note)
  if note.failed then return i18n.t("save_failed", note.name, note.failed) end
  if note.loadStatus == kLoadRefused and not note.noticeCleared then return i18n.t("refused_note") end
  if note.loadStatus == kLoadTooLarge then return i18n.t("too_large_note") end
  if note.loadStatus == kLoadNotText then return i18n.t("not_text_note") end
  return nil
end

-- The notice of the device shown: its history is not being kept.
local function historyNotice()
  local problem = app.device and app.historyProblems[app.device:getName()]
  return problem and i18n.t("history_failed", problem) or nil
end

-- The notice of the note (or of the window when `note` is nil): the note's own first, then the window's.
local function noticeOf(note)
  return (note and noticeFor(note)) or (hooks.windowNotice and hooks.windowNotice(note)) or historyNotice()
end

-- Shows the active note's notice (or none) and puts the keyboard into its editor.
function app.focusActive()
  local note = app.activeNote()
  app.showNotice(noticeOf(note))
  app.showEmptyHint()
  if note and note.editor then app.window:SetFocus(note.editor) end
end

-- Forgets `note` (its tab is closing or closed); its editor goes with the tab.
local function forget(note)
  stopTimer(note)
  if app.notes[note.path] == note then app.notes[note.path] = nil end
  note.editor = nil
  note.tab = nil
end

-- Opens the note at `path` in a tab of its own, or shows the tab it already has.
function app.open(path, name)
  if app.closed then return end
  -- Switching notes saves the one being left.
  app.saveAll()
  local note = app.notes[path]
  if note then
    app.strip:SelectTab(note.tab)
    app.focusActive()
    return note
  end
  note = {path = path, name = name, dirty = false, kept = {}}
  local tab = app.strip:CreateNewTab(name)
  tab:SetProperty("path", path)
  note.tab = tab
  -- The editor fills a white page; the margins around the text are its padding, so that a click there is the
  -- note's (the caret goes to the nearest place) and the keyboard stays with it.
  local page = VBox()
  page:SetBkColor("#FFFFFFFF")
  local editor = TextEdit(app.device)
  editor:SetAttribute("name", "editor")
  editor:SetAttribute("padding", "28,16,20,8")
  editor:EnableScrollBar(true, false)
  page:Add(editor)
  tab:SetContent(page)
  note.editor = editor
  log.debug("[notes] opening " .. path)
  local text = app.device:getJotletText(path)
  if text ~= "" then editor:SetTFXml(text) end
  note.loadStatus = editor.GetLoadStatus and editor:GetLoadStatus() or constants.loadStatus.loaded
  note.savedXml = nil
  app.notes[path] = note
  if hooks.beforeShow then hooks.beforeShow(note) end
  editor:AddContentChangeAction(app.event("ScriptEvent", function() onChanged(note) end, note.kept))
  editor:AddPictureRefusedAction(app.event("ScriptEvent", function()
    app.showNotice(i18n.t("picture_refused"))
  end, note.kept))
  -- Leaving the note for another (its editor loses the keyboard) saves it at once.
  editor:AddFocusAction(app.event("ScriptFocusEvent", function(e)
    if not e.focus and app.notes[note.path] == note then app.save(note) end
  end, note.kept))
  -- Whichever way the tab closes (Ctrl+W, the toolbar, a double click on its header), it saves first.
  tab:AddCloseAction(app.event("ScriptEvent", function()
    if note.tab == nil then return end
    if not note.discard then app.save(note) end
    forget(note)
    app.later(function()
      if app.strip:GetActiveTab() == nil and app.strip:GetTabCount() > 0 then
        app.strip:SelectTab(app.strip:GetTabCount() - 1)
      end
      app.focusActive()
    end)
  end, note.kept))
  app.strip:SelectTab(tab)
  app.focusActive()
  log.debug("[notes] opened " .. path)
  return note
end

-- Shows `text` in the open `note` as its saved text (it came from elsewhere): nothing is saved for it.
function app.reload(note, text)
  if not note.editor then return end
  stopTimer(note)
  note.reloading = true
  local ok, err = pcall(function() note.editor:SetTFXml(text) end)
  note.reloading = nil
  if not ok then log.error("[notes] " .. tostring(err)) end
  note.loadStatus = note.editor.GetLoadStatus and note.editor:GetLoadStatus() or constants.loadStatus.loaded
  note.dirty = false
  -- The text is its file's: asking the editor would lay a long note out whole on the UI thread at once.
  note.savedXml = ok and text or note.editor:GetTFXml()
end

-- Writes what `note` holds unsaved to its file at once (before the file moves).
function app.saveNow(note)
  if not (note and note.dirty and note.editor) then return end
  app.device:saveJotlet(note.path, note.editor:GetTFXml())
  note.dirty = false
end

-- Saves `note` again even where its text is the one saved last (a copy from elsewhere went over the file).
function app.saveAgain(note)
  note.dirty = true
  note.savedXml = nil
  app.save(note)
end

-- Closes the tab of `note`, saving first unless `discard` (the note is being deleted).
function app.close(note, discard)
  if not note or not note.tab then return end
  note.discard = discard
  if not discard then app.save(note) end
  local tab = note.tab
  app.strip:CloseTab(tab)
  forget(note)
end

function app.closeActive()
  app.close(app.activeNote(), false)
end

-- Open notes in `folder` or below it (the folder itself when it is a note path).
function app.notesUnder(path)
  local found = {}
  for p, note in pairs(app.notes) do
    if util.within(p, path) then found[#found + 1] = note end
  end
  return found
end

-- A note or folder moved from `old` to `new`: the open notes under it, and the current folder, follow.
function app.moved(old, new, newName)
  if app.currentFolder == old then app.currentFolder = new end
  for _, note in ipairs(app.notesUnder(old)) do
    app.notes[note.path] = nil
    note.path = util.rebase(note.path, old, new)
    if note.path == new and newName then note.name = newName end
    app.notes[note.path] = note
    if note.tab then
      note.tab:SetProperty("path", note.path)
      note.tab:SetTitle(note.name)
    end
  end
end

-- A save the host could not do: the text stays in the editor, marked as not saved, and the user is told.
function app.saveFailed(relativePath, reason)
  local note = app.notes[relativePath]
  local name = note and note.name or relativePath
  if note then
    note.dirty = true
    note.savedXml = nil
    note.failed = reason ~= "" and reason or "?"
  end
  app.setStatus(i18n.t("not_saved"))
  if note == app.activeNote() or not note then app.showNotice(i18n.t("save_failed", name, reason)) end
end

-- A batch commit of `device` failed (`reason` says why), or worked again (`reason` is ""): the band says
-- that the history is not being kept while it is not.
function app.historyFailed(device, reason)
  app.historyProblems[device] = reason ~= "" and reason or nil
  app.showNotice(noticeOf(app.activeNote()))
end

-- The window closes: everything is saved while the editors still exist.
function app.windowClosing()
  if app.closed then return end
  app.saveAll()
  for _, note in pairs(app.notes) do stopTimer(note) end
  app.closed = true
  app.notes = {}
end

return app
