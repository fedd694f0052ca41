-- Keeps the window of a WebDAV device in step with its server: folders are listed when they are shown and on
-- the sync action, the tree follows each listing, a note whose server copy is newer is downloaded before it is
-- shown, and a change the server refused is told in words. On the local device it does nothing.
local app = require("notes.app")
local tree = require("notes.tree")
local i18n = require("notes.i18n")

local sync = {
  listings = {},   -- folders asked of the server and not answered yet
  downloads = {},  -- notes waiting for their server copy: relative path -> {note, device, shownXml, waited}
  refused = {},    -- changes the server refused: relative path -> {kind, status}
  sent = {},       -- uploads done in this run: relative path -> {mtime (ms) of the file sent, at (s)}
}

sync.topics = {
  upload = "Webdav_EventUploadComplete",
  delete = "Webdav_EventDeleteComplete",
  rename = "Webdav_EventRenameComplete",
  download = "Webdav_EventDownloadComplete",
  folder = "Webdav_EventFolderUpdate",
}

local kQuickFolder = ".quicknote"
local kVkF5 = 0x74
-- How long a note with text of its own waits for its server copy before it takes typing again.
local kDownloadWaitMs = 5000

local function remote()
  return sync.webdav and app.device and not app.closed and not app.device:isLocal()
end

-- The name a user knows a path by: its last part without ".jotlet".
local function displayName(path)
  local name = tostring(path):match("([^/]*)$") or tostring(path)
  return (name:gsub("%.jotlet$", ""))
end

-- What an HTTP status means for the user.
local function statusWords(status)
  status = math.tointeger(status) or 0
  local key = ({[401] = "status_401", [403] = "status_403", [404] = "status_404", [413] = "status_413",
                [507] = "status_507"})[status]
  if key then return i18n.t(key, status) end
  if status == 0 then return i18n.t("status_none") end
  return i18n.t("status_other", status)
end
sync.statusWords = statusWords

-- The notice of the window while the active note has none of its own.
local function windowNotice(note)
  local pending = note and sync.downloads[note.path]
  if pending and not pending.waited then return i18n.t("downloading", note.name) end
  if note and note.syncProblem then return note.syncProblem end
  if sync.listingProblem then return sync.listingProblem end
  local path, refusal = next(sync.refused)
  if path then
    return i18n.t("refused_" .. refusal.kind, displayName(path), statusWords(refusal.status), refusal.status)
  end
  return nil
end

-- Asks the server for the entries of `folder`; the tree shows them once the listing is mirrored.
function sync.list(folder)
  if not remote() then return end
  sync.listings[folder] = true
  app.device:syncRemoteJotletFiles(folder)
  app.setStatus(i18n.t("syncing"))
end

-- The sync action: the device root, the quick notes and every folder shown open.
function sync.all()
  if not remote() then return end
  sync.listingProblem = nil
  sync.list(".")
  sync.list(kQuickFolder)
  for folder in pairs(tree.openFolders) do
    if folder ~= kQuickFolder then sync.list(folder) end
  end
end

-- True when the server's copy of the note at `path` is newer than the one on this computer.
function sync.serverIsNewer(path)
  if not remote() then return false end
  local serverTime = sync.webdav:queryRemoteModifyTime(app.device:getLocalPath(), path) or 0
  if serverTime <= 0 then return false end
  local file = app.device:getJotletFile(path)
  local localMs = file and file:getModifyDate() or 0
  -- The server's copy is the one this run sent, and the file has not changed since.
  local sent = sync.sent[path]
  if sent and sent.mtime == localMs and serverTime <= sent.at + 2 then return false end
  return math.floor(localMs / 1000) < serverTime
end

-- A note is being opened: when the server has a newer copy it is downloaded first. Until it arrives the note
-- takes no input, so what the listing left (an empty placeholder, or an older copy) is never saved over it.
function sync.beforeShow(note)
  local path = note.path
  if not sync.serverIsNewer(path) then return end
  local pending = {note = note, device = app.device, shownXml = note.editor:GetTFXml()}
  sync.downloads[path] = pending
  note.editor:SetEnabled(false)
  sync.webdav:downloadFile(app.device:getLocalPath(), path, true)
  log.info("[sync] downloading " .. path)
  if app.device:getJotletText(path) == "" then return end
  -- A server that does not answer keeps the copy away: a note with text of its own takes typing again after a
  -- moment, and what is typed then wins over the copy once it arrives.
  app.later(function()
    if sync.downloads[path] ~= pending or app.notes[path] ~= note or not note.editor then return end
    pending.waited = true
    note.editor:SetEnabled(true)
    note.syncProblem = i18n.t("download_waiting", note.name)
    if note == app.activeNote() then app.focusActive() end
  end, kDownloadWaitMs)
end

local function downloaded(path, success, status)
  local pending = sync.downloads[path]
  if not pending then return end
  sync.downloads[path] = nil
  local note = pending.note
  if not note.editor or app.device ~= pending.device then
    -- Closed while the copy was on its way: what was saved meanwhile goes back over the copy.
    if note.savedXml then app.saveService:addSaveTask(pending.device, note.path, note.savedXml) end
    return
  end
  local text = app.device:getJotletText(path)
  note.syncProblem = nil
  if note.dirty or note.editor:GetTFXml() ~= pending.shownXml then
    -- Typed while the copy was on its way: the typing is saved (and sent) again, over the copy.
    note.dirty = true
    note.savedXml = nil
    app.save(note)
  elseif success then
    app.reload(note, text)
  else
    note.syncProblem = i18n.t("download_failed", note.name, statusWords(status))
  end
  -- A failed download leaves the copy on this computer; an empty placeholder stays closed to input.
  if success or text ~= "" then note.editor:SetEnabled(true) end
  if note == app.activeNote() then app.focusActive() end
end

-- A listing came back: the folder it was asked for is read again, or the root when it is not known.
local function listed(message)
  local url = tostring(message.resourcePath or "")
  local folder
  for asked in pairs(sync.listings) do
    if url:sub(-(#asked + 1)) == "/" .. asked and (not folder or #asked > #folder) then folder = asked end
  end
  if folder then sync.listings[folder] = nil end
  -- A folder the server does not have (yet) holds nothing there: that is no problem.
  if not message.success and message.status ~= 404 then
    sync.listingProblem = i18n.t("listing_failed", statusWords(message.status))
    app.setStatus(i18n.t("not_synced"))
    app.focusActive()
    return
  end
  if sync.listingProblem then
    sync.listingProblem = nil
    app.focusActive()
  end
  if not folder or folder == kQuickFolder then folder = "." end
  tree.reread(folder)
  if next(sync.listings) == nil then app.setStatus(i18n.t(next(sync.refused) and "not_sent" or "synced")) end
end

-- An upload, rename or delete finished: a refusal is shown until the same path goes through.
local function changed(kind, message)
  local path = tostring(message.relativePath or "")
  if message.success then
    if kind == "upload" and remote() then
      local file = app.device:getJotletFile(path)
      sync.sent[path] = {mtime = file and file:getModifyDate() or 0, at = os.time()}
    end
    if kind == "rename" and message.newRelativePath and remote() then
      -- What moved may hold notes not downloaded yet: their server times are read again under the new path,
      -- so that they are downloaded before they are shown.
      local target = tostring(message.newRelativePath)
      sync.list(tree.parentOf(target))
      if target:sub(-7) ~= ".jotlet" then sync.list(target) end
    end
    if sync.refused[path] then
      sync.refused[path] = nil
      if kind == "rename" and message.newRelativePath then sync.refused[tostring(message.newRelativePath)] = nil end
      app.focusActive()
    end
    return
  end
  log.warn("[sync] the server did not take the " .. kind .. " of " .. path .. " (status " ..
           tostring(message.status) .. ")")
  sync.refused[path] = {kind = kind, status = math.tointeger(message.status) or 0}
  app.setStatus(i18n.t("not_sent"))
  app.focusActive()
end

-- Called by the entry script with every message of `sync.topics`.
function sync.onMessage(topic, message)
  if app.closed or not app.device or type(message) ~= "table" then return end
  if topic == sync.topics.folder then
    if remote() then listed(message) end
  elseif topic == sync.topics.download then
    downloaded(tostring(message.relativePath or ""), message.success, message.status)
  elseif topic == sync.topics.upload then
    changed("upload", message)
  elseif topic == sync.topics.rename then
    changed("rename", message)
  elseif topic == sync.topics.delete then
    changed("delete", message)
  end
end

-- The window shows the tree of the current device (at start and after a switch): its root is listed.
function sync.shown()
  sync.listings, sync.refused, sync.sent, sync.listingProblem = {}, {}, {}, nil
  if sync.button then sync.button:SetVisible(remote() and true or false) end
  sync.all()
end

-- Wires the sync action (the toolbar button and F5) and the hooks of the tree and the notes.
function sync.attach(window, webdav)
  sync.webdav = webdav
  app.beforeShow = sync.beforeShow
  app.windowNotice = windowNotice
  tree.onFolderOpened = function(folder) sync.list(folder) end
  tree.onBuilt = sync.shown
  sync.button = tolua.cast(window:Get("tool_sync"), "IconButton")
  if sync.button then
    sync.button:AttachClickEvent(app.event("ScriptMouseEvent", function() app.later(sync.all) end))
  end
  window:AddKeyboardAction(app.event("ScriptKeyboardEvent", function(e)
    if e.keyCode == kVkF5 and not e.ctrlKey and not e.altKey then app.later(sync.all) end
  end))
end

return sync
