-- What the rows of the note tree offer: the menu of a row (new note, new folder, rename, delete), the rename
-- box and the confirmation before a delete.
local app = require("notes.app")
local tree = require("notes.tree")
local i18n = require("notes.i18n")
local constants = require("notes.constants")
local util = require("notes.util")

local menus = {}

local kMenuWidth, kItemHeight = 180, 32
local glyphs = constants.glyphs

-- A name the device takes: not empty, no "/" and no leading dot.
local function cleanName(text)
  local name = util.trim((text or ""):gsub("[\r\n]", ""))
  if name == "" or name:find("/", 1, true) or name:sub(1, 1) == "." then return nil end
  return name
end
menus.cleanName = cleanName

-- The first of `base`, `base 2`, `base 3`, ... that no entry of `folder` has.
local function freeName(folder, base)
  local taken = {}
  for _, entry in ipairs(tree.entries(folder)) do taken[entry.name:lower()] = true end
  if not taken[base:lower()] then return base end
  for i = 2, 10000 do
    local name = base .. " " .. i
    if not taken[name:lower()] then return name end
  end
  return base .. " " .. os.time()
end
menus.freeName = freeName

function menus.newNote(folder)
  folder = folder or "."
  local name = freeName(folder, i18n.t("untitled_note"))
  local file = app.device:createJotlet(folder, name)
  if not file or file:getRelativePath() == "" then
    app.showNotice(i18n.t("create_failed", name))
    return
  end
  local path = file:getRelativePath()
  tree.refresh(folder)
  app.setCurrentFolder(folder)
  app.open(path, name)
end

function menus.newFolder(parent)
  parent = parent or "."
  local name = freeName(parent, i18n.t("untitled_folder"))
  app.device:createFolder(parent, name)
  local path = util.join(parent, name)
  local made = false
  for _, entry in ipairs(tree.entries(parent)) do
    if entry.path == path and entry.folder then made = true end
  end
  if not made then
    app.showNotice(i18n.t("create_failed", name))
    return
  end
  tree.refresh(parent)
  app.setCurrentFolder(path)
  -- A new folder is named at once; Escape keeps the name it has. Its row has a place on the screen once the
  -- tree has been painted again.
  local tries = 0
  local function renameOnceShown()
    tries = tries + 1
    if tree.nameRect(path) or tries > 50 then
      menus.rename(tree.rows[path])
    else
      app.later(renameOnceShown, 20)
    end
  end
  app.later(renameOnceShown, 20)
end

local function renameTo(row, newName)
  local name = cleanName(newName)
  if not name then
    app.showNotice(i18n.t("name_not_allowed"))
    return
  end
  if name == row.name then return end
  local old, parent = row.path, util.parentOf(row.path)
  local ok, newPath
  if row.folder then
    app.saveUnder(old)
    ok = app.device:renameFolder(old, name)
    newPath = util.join(parent, name)
  else
    -- The rename moves the file now: the last words go into it first.
    app.saveNow(app.notes[old])
    ok = app.device:renameJotlet(old, name)
    newPath = util.join(parent, util.noteFile(name))
  end
  if not ok then
    app.showNotice(i18n.t("rename_failed", name))
    return
  end
  log.info("[notes] renamed " .. old .. " to " .. newPath)
  if not row.folder then
    -- Saved once more under the new name, so that the device's history has the note under it too.
    local text = app.device:getJotletText(newPath)
    if text ~= "" and app.isText(text) then app.saveService:addSaveTask(app.device, newPath, text) end
  end
  if row.folder then tree.forgetFolder(old, newPath) end
  app.moved(old, newPath, name)
  tree.refresh(parent)
  app.focusActive()
end

-- Opens the rename box over the name of `row`; Enter renames, Escape or a click elsewhere leaves it.
function menus.rename(row)
  if not row or row.path == "." then return end
  if not RenameWindow or not RenameWindow.GetTextEdit then
    log.warn("[notes] the rename box is not available")
    app.showNotice(i18n.t("missing_action"))
    return
  end
  -- Whatever is open below it is saved before its path changes.
  app.saveUnder(row.path)
  local x, y, width, height = tree.nameRect(row.path)
  if not x then return end
  local box = RenameWindow(app.window, row.name, width, height)
  local done = false
  local events = {}
  menus.renameEvents = events  -- live as long as the box may call them
  local editor = box:GetTextEdit()
  editor:AddKeyboardAction(app.event("ScriptKeyboardEvent", function(e)
    if done or e.keyCode ~= constants.keys.enter then return end
    done = true
    local text = editor:GetText()
    box:Dismiss()
    app.later(function() renameTo(row, text) end)
  end, events))
  box:Show(x, y)
  menus.renameBox = box
end

-- Asks before `row` is deleted; the confirmation window calls back.
function menus.delete(row)
  if not row or row.path == "." then return end
  local question = row.folder and i18n.t("confirm_delete_folder", row.name) or i18n.t("confirm_delete_note", row.name)
  menus.confirm(question, function()
    local path, parent = row.path, util.parentOf(row.path)
    for _, note in ipairs(app.notesUnder(path)) do app.close(note, true) end
    if not app.device:removeJotlet(path) then
      app.showNotice(i18n.t("delete_failed", row.name))
      return
    end
    log.info("[notes] deleted " .. path)
    if row.folder then tree.forgetFolder(path) end
    if app.currentFolder == path then app.setCurrentFolder(parent) end
    tree.refresh(parent)
    app.focusActive()
  end)
end

-- Shows `question` in a small window over the main window with Delete (or `confirmLabel`) and Cancel;
-- `onConfirm` runs after Delete (or Enter).
function menus.confirm(question, onConfirm, confirmLabel)
  menus.pendingConfirm = onConfirm
  local popup = BasePopupWindow:CreatePopupWindow(app.window, "confirm.xml", app.scriptService,
                                                  json.encode({text = question, confirm = confirmLabel}))
  local bar = app.window:Get("toolbar"):GetPos(true)
  local origin = app.window:GetScreenPoint(0, 0)
  popup:Show(origin.x + math.max(0, (bar.right - bar.left - 400) // 2), origin.y + 140)
end

-- Called by the confirmation window: runs the pending action once.
function menus.confirmed()
  local fn = menus.pendingConfirm
  menus.pendingConfirm = nil
  if fn then app.later(fn) end
end

function menus.cancelled() menus.pendingConfirm = nil end

-- Opens the history window of the note of `row`; what is typed in it is saved first, so it is in the list.
function menus.history(row)
  local note = app.notes[row.path]
  if note then app.save(note) end
  local window = BaseWindow:CreateBaseWindow("History", app.scriptService,
                                            json.encode({path = row.path, name = row.name}))
  if not window then return end
  window:SetCaption(i18n.t("history"))
  -- It closes with the main window; once closed itself, it is left alone.
  local open = true
  window:AddCloseAction(app.event("ScriptEvent", function() open = false end))
  app.window:AddCloseAction(app.event("ScriptEvent", function()
    if open then
      open = false
      window:Close(0)
    end
  end))
end

-- The menu of a row, below its action button.
function menus.show(row)
  local items = {}
  if row.folder then
    items[#items + 1] = {glyphs.file, "new_note", function() menus.newNote(row.path) end}
    items[#items + 1] = {glyphs.folder, "new_folder", function() menus.newFolder(row.path) end}
  end
  if row.path ~= "." then
    items[#items + 1] = {glyphs.pencil, "rename", function() menus.rename(row) end}
    items[#items + 1] = {glyphs.trash, "delete", function() menus.delete(row) end}
  end
  if not row.folder then items[#items + 1] = {glyphs.history, "history", function() menus.history(row) end} end
  if #items == 0 then return end
  local x, y = tree.screenPointBelow(row.path, 30)
  if not x then return end
  local entries = {}
  for _, item in ipairs(items) do entries[#entries + 1] = {item[1], i18n.t(item[2]), item[2], item[3]} end
  menus.popup(entries, x, y, kMenuWidth)
end

-- A popup menu at a screen point; each item is {icon, text, name, action}. An action runs after the menu has gone.
function menus.popup(items, x, y, width)
  local menu = MenuWindow(app.window, width, kItemHeight)
  local events = {}
  menus.menuEvents = events  -- live as long as the menu may call them
  for _, item in ipairs(items) do
    local entry = MenuItem(item[1], item[2], item[3])
    local action = item[4]
    entry:AddClickAction(app.event("ScriptMouseEvent", function()
      menu:Dismiss()
      app.later(action)
    end, events))
    menu:AddMenuItem(entry)
  end
  menu:Show(x, y)
end

return menus
