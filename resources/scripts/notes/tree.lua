-- The note tree of the current device: folders first, then notes, each sorted by name; the quick notes on
-- top; folders show whether they are open. A folder's entries are read when it is first opened, and a folder
-- is read again whenever the program changes something in it.
local app = require("notes.app")
local i18n = require("notes.i18n")
local constants = require("notes.constants")
local util = require("notes.util")

local tree = {
  rows = {},        -- the row of each shown path: {node, path, name, folder, parent, read, events}
  openFolders = {}, -- paths of the folders shown open
}

-- What other modules do for the tree, given to `tree.init`: `onMenu(row)` shows the menu of a row,
-- `onFolderOpened(path)` follows a folder shown open, `onBuilt()` follows a tree built.
local hooks = {}

local kRowHeight = 30
local glyphs = constants.glyphs
local kQuickFolder = constants.quickFolder

-- A folder of more entries than this is read and shown in steps of this many, one UI task each, so that the
-- window keeps answering while a folder of thousands of notes opens.
local kEntriesPerStep = 250

-- Appends the entries `first` .. `last` of `files` to `list`, without hidden ones and files that are no notes.
local function readEntries(files, first, last, list)
  for i = first, last do
    local f = files[i]
    local name, path, isFolder = f:getName(), f:getRelativePath(), f:isFolder()
    if name:sub(1, 1) ~= "." and (isFolder or util.isNote(path)) then
      list[#list + 1] = {name = name, path = path, folder = isFolder, key = name:lower()}
    end
  end
end

-- Folders first, then by name.
local function sortEntries(list)
  table.sort(list, function(a, b)
    if a.folder ~= b.folder then return a.folder end
    if a.key ~= b.key then return a.key < b.key end
    return a.name < b.name
  end)
end

-- The folder's entries without hidden ones and files that are no notes, folders first, then by name.
function tree.entries(folder)
  local files = app.device:listJotletFiles(folder)
  local list = {}
  readEntries(files, 0, files:size() - 1, list)
  sortEntries(list)
  return list
end

local function setFolderIcon(row)
  if row.node and row.folder and row.path ~= "." and row.path ~= kQuickFolder then
    row.node:SetIcon(tree.openFolders[row.path] and glyphs.folderOpen or glyphs.folder)
  end
end

-- Drops the rows below `row` (their nodes leave the tree and are collected).
local function dropChildren(row)
  for path, child in pairs(tree.rows) do
    if child.parent == row.path and child ~= row then
      if child.folder then dropChildren(child) end
      row.node:DeleteNode(child.node)
      tree.rows[path] = nil
    end
  end
end

local fill

local function onClick(row, event)
  if event and event.button == 2 then
    app.later(function() hooks.onMenu(row) end)
    return
  end
  if row.folder then
    app.setCurrentFolder(row.path ~= kQuickFolder and row.path or ".")
    if row.path == "." then return end
    local open = not tree.openFolders[row.path]
    tree.openFolders[row.path] = open or nil
    if open and not row.read then fill(row) end
    row.node:SetFold(not open)
    setFolderIcon(row)
    if open and hooks.onFolderOpened then hooks.onFolderOpened(row.path) end
  else
    app.setCurrentFolder(util.parentOf(row.path))
    app.open(row.path, row.name)
  end
end

local function addRow(parentRow, entry, index)
  local node = NoteTreeNode(entry.name, tree.view, kRowHeight)
  local row = {node = node, path = entry.path, name = entry.name, folder = entry.folder,
               parent = parentRow.path, events = {}}
  tree.rows[entry.path] = row
  node:SetTagId(entry.path)
  if entry.folder then
    setFolderIcon(row)
    if entry.icon then node:SetIcon(entry.icon) end
  else
    node:SetIcon(glyphs.fileText)
  end
  node:AddClickAction(app.event("ScriptMouseEvent", function(e) onClick(row, e) end, row.events))
  if not entry.noMenu then
    node:AddActionButton(glyphs.ellipsisVertical, app.event("ScriptMouseEvent", function()
      app.later(function() hooks.onMenu(row) end)
    end, row.events))
  end
  if index then parentRow.node:InsertNode(index, node) else parentRow.node:AddNode(node) end
  return row
end

-- Reads the entries of the folder `row` and shows them below it; open sub-folders are read too. A large folder
-- fills in steps; filling it again (or its row going) ends the steps of the fill before.
fill = function(row)
  dropChildren(row)
  row.read = true
  row.fills = (row.fills or 0) + 1
  local fills = row.fills
  local function current() return row.fills == fills and tree.rows[row.path] == row end
  local function show(entries, first, last)
    for i = first, last do
      local entry = entries[i]
      local child = addRow(row, entry)
      if entry.folder and tree.openFolders[entry.path] then
        fill(child)
        child.node:SetFold(false)
      end
    end
  end
  local files = app.device:listJotletFiles(row.path)
  local count = files:size()
  if count <= kEntriesPerStep then
    local entries = {}
    readEntries(files, 0, count - 1, entries)
    sortEntries(entries)
    show(entries, 1, #entries)
    if row.path == "." then tree.addQuickNotes(row) end
    return
  end
  local entries, read, shown = {}, 0, 0
  local step
  step = function()
    if not current() then return end
    if read < count then
      local last = math.min(count, read + kEntriesPerStep)
      readEntries(files, read, last - 1, entries)
      read = last
      if read == count then sortEntries(entries) end
    else
      local last = math.min(#entries, shown + kEntriesPerStep)
      show(entries, shown + 1, last)
      shown = last
      tree.view:Invalidate()
      if shown == #entries then
        if row.path == "." then tree.addQuickNotes(row) end
        return
      end
    end
    app.later(step, 1)
  end
  step()
end

-- The quick notes of the device, when it has any, in a folder of their own at the top.
function tree.addQuickNotes(root)
  local files = app.device:listQuickJotlets()
  local list = {}
  for i = 0, files:size() - 1 do
    local f = files[i]
    if not f:isFolder() and util.isNote(f:getRelativePath()) then
      list[#list + 1] = {name = f:getName(), path = f:getRelativePath(), folder = false, key = f:getName():lower()}
    end
  end
  if #list == 0 then return end
  table.sort(list, function(a, b) return a.key < b.key end)
  local quick = addRow(root, {name = i18n.t("quick_notes"), path = kQuickFolder, folder = true, icon = glyphs.bolt,
                              noMenu = true}, 0)
  quick.read = true
  for _, entry in ipairs(list) do addRow(quick, entry) end
  quick.node:SetFold(not tree.openFolders[kQuickFolder])
end

-- Builds the tree of the current device in `tree.host`.
local function build()
  local device = app.device
  local title = device:getDesc()
  tree.view = NoteTreeView(title ~= "" and title or device:getName())
  tree.view:SetAttribute("name", "note_tree")
  tree.view:SetColor(TreeViewColorTypeNodeBackgroundHover, "#FFE2E6EB")
  tree.host:Add(tree.view)
  app.setCurrentFolder(".")
  local rootNode = tolua.cast(tree.view:GetTreeRoot(), "NoteTreeNode")
  rootNode:SetIcon(device:isLocal() and glyphs.hdd or glyphs.cloud)
  local root = {node = rootNode, path = ".", name = title, folder = true, parent = nil, events = {}}
  tree.root = root
  tree.rows["."] = root
  rootNode:AddClickAction(app.event("ScriptMouseEvent", function(e) onClick(root, e) end, root.events))
  rootNode:AddActionButton(glyphs.ellipsisVertical, app.event("ScriptMouseEvent", function()
    app.later(function() hooks.onMenu(root) end)
  end, root.events))
  fill(root)
  -- A view lists its rows once a node came or went: a device with nothing in it still shows its own row.
  local probe = NoteTreeNode("", tree.view, kRowHeight)
  rootNode:AddNode(probe)
  rootNode:DeleteNode(probe)
  if hooks.onBuilt then hooks.onBuilt() end
end

-- Shows the tree of the current device in place of the one shown (after a switch of device).
function tree.rebuild()
  if tree.root then dropChildren(tree.root) end
  tree.rows = {}
  tree.openFolders = {}
  tree.root = nil
  if tree.view then tree.host:Remove(tree.view) end
  tree.view = nil
  build()
end

-- Called once by the window script: builds the tree in the box `host`.
function tree.init(host, withHooks)
  hooks = withHooks or {}
  tree.host = host
  build()
end

-- Reads `folder` again (after a change the program made in it) and shows it open.
function tree.refresh(folder)
  local row = tree.rows[folder]
  if not row then
    -- A folder not shown yet: open the way down to it.
    local parent = util.parentOf(folder)
    if parent == folder then return end
    tree.openFolders[folder] = true
    tree.refresh(parent)
    return
  end
  if folder ~= "." then tree.openFolders[folder] = true end
  fill(row)
  row.node:SetFold(false)
  setFolderIcon(row)
  tree.view:Invalidate()
end

-- Reads `folder` again after it changed on its own (a listing of the server), keeping it open or closed as
-- it is; nothing when its entries are not shown.
function tree.reread(folder)
  local row = tree.rows[folder]
  if not row or not row.read or not tree.view then return end
  fill(row)
  if folder ~= "." then row.node:SetFold(not tree.openFolders[folder]) end
  tree.view:Invalidate()
end

-- A folder moved or went: forget the open state of it and everything below it.
function tree.forgetFolder(path, newPath)
  local moved = {}
  for p in pairs(tree.openFolders) do
    if util.within(p, path) then moved[#moved + 1] = p end
  end
  for _, p in ipairs(moved) do
    tree.openFolders[p] = nil
    if newPath then tree.openFolders[util.rebase(p, path, newPath)] = true end
  end
end

-- The row of `path` and its rectangle in the window; nil when the row is not shown.
local function shownRow(path)
  local row = tree.rows[path]
  if not row then return nil end
  local index = tree.view:GetDrawNodeIndex(row.node)
  if index < 0 then return nil end
  return row, tree.view:GetDrawNodeRect(index)
end

-- The screen point below the row of `path`, `dx` pixels from its left edge; nil when the row is not shown.
function tree.screenPointBelow(path, fromRight)
  local row, rect = shownRow(path)
  if not row then return nil end
  local x = fromRight and rect.right - fromRight or rect.left
  local point = app.window:GetScreenPoint(x, rect.bottom)
  return point.x, point.y, rect
end

-- The screen rectangle of the name of the row of `path`: left, top, width, height; nil when not shown.
function tree.nameRect(path)
  local row, rect = shownRow(path)
  if not row then return nil end
  local depth = 0
  local p = row.parent
  while p do
    depth = depth + 1
    p = tree.rows[p] and tree.rows[p].parent
  end
  local left = rect.left + 10 * depth + 34
  local point = app.window:GetScreenPoint(left, rect.top)
  return point.x, point.y, math.max(80, rect.right - left - 6), rect.bottom - rect.top
end

return tree
