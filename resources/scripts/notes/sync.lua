-- Keeps the window of a WebDAV device in step with its server: folders are listed when they are shown and on
-- the sync action, the tree follows each listing, a note whose server copy is newer is downloaded before it is
-- shown, an open note whose server copy became newer takes it (or, with changes of its own, keeps them and the
-- copy is kept beside it), an upload the server turned away because it holds another copy (status 412) keeps
-- both texts the same way, and a change the server refused is told in words. Whether a server copy is newer is
-- told by the service (`remoteState`: the ETag of the copy the note's text comes from against the last
-- listing's). On the local device it does nothing.
local app = require("notes.app")
local tree = require("notes.tree")
local menus = require("notes.menus")
local i18n = require("notes.i18n")
local constants = require("notes.constants")
local util = require("notes.util")

local sync = {
  listings = {},   -- folders asked of the server and not answered yet: folder -> os.time() when asked
  -- notes waiting for their server copy: relative path -> {note, device, shownXml, waited, keepCopy, time, at}
  downloads = {},
  refused = {},    -- changes the server refused: relative path -> {kind, status, reason, refusal, order}
  refusals = 0,    -- refusals told this run: the order of the newest
  retrying = {},   -- uploads that failed and are being tried again: relative path -> status
  copyFailed = {}, -- notes whose server copy could not be kept this run: relative path -> true
  -- of open notes: what keeps the note from being in step, in words
  problems = setmetatable({}, {__mode = "k"}),
  -- of open notes: the server's time (s) of the copy the note's text holds
  shownTimes = setmetatable({}, {__mode = "k"}),
}

local topics = constants.topics
local kQuickFolder = constants.quickFolder
-- How long a note with text of its own waits for its server copy before it takes typing again.
local kDownloadWaitMs = 5000
-- How long (seconds) a timed save of an open note waits for a listing of its folder, or for the server's copy its
-- changes go over: the save would send the note over a newer copy before that copy was seen.
local kHoldSeconds = 3

local function remote()
  return sync.webdav and app.device and not app.closed and not app.device:isLocal()
end

-- What an HTTP status means for the user; `refusal` ("every") tells a server that refused an upload whatever copy it
-- held from one whose copies kept changing right after this computer took them (412).
local function statusWords(status, refusal)
  status = math.tointeger(status) or 0
  if status == 412 and refusal == "every" then return i18n.t("status_412_every") end
  local key = ({[401] = "status_401", [403] = "status_403", [404] = "status_404", [412] = "status_412",
                [413] = "status_413", [507] = "status_507"})[status]
  if key then return i18n.t(key, status) end
  if status == 0 then return i18n.t("status_none") end
  -- A success that answered something else (a look answered about another file) is no error of the server's.
  if status >= 200 and status < 300 then return i18n.t("status_other_file") end
  return i18n.t("status_other", status)
end
sync.statusWords = statusWords

-- The notice of the window while the active note has none of its own.
function sync.windowNotice(note)
  local pending = note and sync.downloads[note.path]
  if pending and not pending.waited and not pending.keepCopy then return i18n.t("downloading", note.name) end
  if note and sync.problems[note] then return sync.problems[note] end
  if sync.keptNotice then return sync.keptNotice end
  if sync.listingProblem then return sync.listingProblem end
  -- The newest refusal: the band says the newest state.
  local path, refusal
  for refusedPath, refused in pairs(sync.refused) do
    if not refusal or refused.order > refusal.order then path, refusal = refusedPath, refused end
  end
  if path and refusal.status == 0 then
    return i18n.t("unsent_" .. refusal.kind, util.noteName(path), refusal.reason or i18n.t("status_none"))
  elseif path and refusal.status < 300 then
    return i18n.t("unsent_" .. refusal.kind, util.noteName(path), statusWords(refusal.status))
  elseif path then
    return i18n.t("refused_" .. refusal.kind, util.noteName(path), statusWords(refusal.status, refusal.refusal),
                  refusal.status)
  end
  return nil
end

-- Drops the notice `field` ("keptNotice" or "listingProblem") of the window, when shown.
local function dropNotice(field)
  if not sync[field] then return end
  sync[field] = nil
  app.focusActive()
end

-- Asks the server for the entries of `folder`; the tree shows them once the listing is mirrored.
function sync.list(folder)
  if not remote() then return end
  sync.listings[folder] = os.time()
  app.device:syncRemoteJotletFiles(folder)
  app.setStatus(i18n.t("syncing"))
end

-- The sync action: the device root, the quick notes, every folder shown open and the folder of every open note.
-- What it finds replaces the notices of the one before.
function sync.all()
  if not remote() then return end
  dropNotice("keptNotice")
  local folders = {["."] = true, [kQuickFolder] = true}
  for folder in pairs(tree.openFolders) do folders[folder] = true end
  for path in pairs(app.notes) do folders[util.parentOf(path)] = true end
  for folder in pairs(folders) do sync.list(folder) end
end

-- The server's modification time (seconds) of `path` as the last listing gave it; 0 when none did.
local function serverTime(path)
  return sync.webdav:queryRemoteModifyTime(app.device:getLocalPath(), path) or 0
end

-- How the note at `path` stands against the server copy its text comes from: "placeholder" (a listing made it and
-- nothing wrote it since: it holds nothing of this computer's), "same", "server" (another copy is on the server),
-- "local" (changed here, not sent yet), "both", or "unknown" (never sent or taken here).
local function remoteState(path)
  return sync.webdav:remoteState(app.device:getLocalPath(), path) or "unknown"
end

local function isPlaceholder(path)
  return remoteState(path) == "placeholder"
end

-- True when the server's copy of the note at `path` is newer than the one on this computer.
function sync.serverIsNewer(path)
  if not remote() then return false end
  local state = remoteState(path)
  if state == "placeholder" then return true end
  if state ~= "unknown" then return state == "server" or state == "both" end
  -- A copy this device never sent or took: by the listing's time.
  local time = serverTime(path)
  if time <= 0 then return false end
  local file = app.device:getJotletFile(path)
  local localMs = file and file:getModifyDate() or 0
  return math.floor(localMs / 1000) < time
end

-- Whether the server holds, of every open note, the copy this device last sent or took; when not, the second answer
-- tells whether every note out of step only holds changes made here (saved, on their way or waiting to be sent).
local function openNotesInStep()
  local inStep, onlyHere = true, true
  for path in pairs(app.notes) do
    local state = remoteState(path)
    if state == "unknown" then
      if sync.serverIsNewer(path) then inStep, onlyHere = false, false
      elseif serverTime(path) <= 0 then inStep = false end
    elseif state ~= "same" then
      inStep, onlyHere = false, onlyHere and state == "local"
    end
  end
  return inStep, onlyHere
end

-- The status of a WebDAV device: "In step with the server" only when nothing is unsaved, asked or on its way,
-- and the server holds the copy of every open note that this device last sent or took.
local function showStatus()
  if not remote() then return end
  local key = "synced"
  if app.anyDirty() then
    key = "saving"
  elseif next(sync.retrying) then
    key = "not_on_server"
  elseif next(sync.listings) or next(sync.downloads) then
    key = "syncing"
  elseif sync.listingProblem or next(sync.problems) then
    -- An open note whose server copy did not come (or came late) is not in step, whatever its file's time says.
    key = "not_synced"
  elseif next(sync.refused) or next(sync.copyFailed) then
    key = "not_sent"
  else
    -- Nothing is asked or on its way from the server: a note out of step is saved here, or not in step.
    local inStep, onlyHere = openNotesInStep()
    if not inStep then key = onlyHere and "saved" or "not_synced" end
  end
  app.setStatus(i18n.t(key))
end

-- Whether the last answer of the server was none: a change that did not reach it waits to be sent again.
local function serverUnreachable()
  for _, refusal in pairs(sync.refused) do
    if refusal.status == 0 then return true end
  end
  return false
end

-- The status right after a save was queued: on a WebDAV device whose upload is failing and being tried again,
-- that the change has not reached the server; nil for the plain "All changes saved".
function sync.savedStatus()
  if remote() and (next(sync.retrying) or sync.listingProblem or serverUnreachable()) then
    return i18n.t("not_on_server")
  end
  return nil
end

-- Downloads the server's copy of the open `note`. Until it arrives the note takes no input, so what the listing
-- left (an empty placeholder, or an older copy) is never saved over it. With `keepCopy` the note has changes of
-- its own: it keeps taking typing, its timed saves wait for the copy (see sync.holdSave), and the copy is kept as
-- a note beside it.
local function fetch(note, keepCopy)
  local path = note.path
  -- A note with no text of this computer's (a placeholder a listing left, nothing typed) has nothing to keep: it
  -- takes the server's text.
  local placeholder = isPlaceholder(path)
  if keepCopy and not note.dirty and placeholder then keepCopy = false end
  -- What the note shows: without unsaved changes, the text it saved last or was read from, so that a long note is
  -- not written out on the UI thread. `savedXml` tells a save made meanwhile.
  local shown = note.dirty and note.editor:GetTFXml() or note.savedXml or app.device:getJotletText(path)
  local pending = {note = note, device = app.device, shownXml = shown, savedXml = note.savedXml, keepCopy = keepCopy,
                   time = serverTime(path), at = os.time(), held = keepCopy}
  sync.downloads[path] = pending
  -- A note that shows no text until its copy arrives is never saved: what it shows is not its text.
  if not keepCopy and placeholder then note.awaiting = true end
  -- With changes of its own the note goes on coming from its copy until the server's is kept (downloaded).
  if keepCopy then sync.webdav:holdServerCopy(app.device:getLocalPath(), path) end
  sync.webdav:downloadFile(app.device:getLocalPath(), path, true)
  log.info("[sync] downloading " .. path .. (keepCopy and " to keep beside the changes made here" or ""))
  showStatus()
  if keepCopy then return end
  note.editor:SetEnabled(false)
  if placeholder then return end
  -- A server that does not answer keeps the copy away: a note with text of its own takes typing again after a
  -- moment, and what is typed then wins over the copy once it arrives.
  app.later(function()
    if sync.downloads[path] ~= pending or app.notes[path] ~= note or not note.editor then return end
    pending.waited = true
    -- What is typed from now on goes over the copy once it arrives: the copy is kept first.
    pending.held = true
    sync.webdav:holdServerCopy(app.device:getLocalPath(), path)
    note.editor:SetEnabled(true)
    sync.problems[note] = i18n.t("download_waiting", note.name)
    if note == app.activeNote() then app.focusActive() end
    showStatus()
  end, kDownloadWaitMs)
end

-- A note is being opened: when the server has a newer copy it is downloaded first.
function sync.beforeShow(note)
  if not remote() then return end
  -- The server's copy the note's text holds: a listing that finds a newer one brings it (catchUp).
  sync.shownTimes[note] = serverTime(note.path)
  -- A change made here that never reached the server, over another copy there: both are kept.
  if remoteState(note.path) == "both" then fetch(note, true)
  elseif sync.serverIsNewer(note.path) then fetch(note) end
end

-- Holds a timed save of `note` back while a listing of its folder is on its way, and while the server's copy its
-- changes go over is being fetched, so that the save does not send the note over a copy not seen yet; at most
-- kHoldSeconds, so that the typing reaches the disk also when the server is slow.
function sync.holdSave(note)
  if not remote() then return false end
  local now, asked, pending = os.time(), sync.listings[util.parentOf(note.path)], sync.downloads[note.path]
  if asked and now - asked < kHoldSeconds then return true end
  return pending ~= nil and pending.keepCopy and now - pending.at < kHoldSeconds
end

-- A file name is at most this many bytes.
local kNameMax = 255

-- The longest start of `text` of at most `budget` bytes that ends at a character boundary.
local function cutToBytes(text, budget)
  if #text <= budget then return text end
  local cut = 0
  local ok = pcall(function()
    for position in utf8.codes(text) do
      if position - 1 > budget then break end
      cut = position - 1
    end
  end)
  return text:sub(1, ok and cut or budget)
end

-- A kept copy's name: the note's name (cut to fit a file name) with the copy's time; a pattern that finds the note's
-- name in it, and a number after it.
local function copyName(name, date)
  return i18n.t("server_copy_name", name, date)
end
local function copyNamePattern()
  local escaped = copyName("\1", "\2"):gsub("[%^%$%(%)%%%.%[%]%*%+%-%?]", "%%%0")
  return "^" .. escaped:gsub("\1", "(.-)", 1):gsub("\2", ".-", 1) .. " ?%d*$"
end

-- The name of the note `name` stands for: a kept copy stands for the note it was kept for.
local function ownerName(name)
  return name:match(copyNamePattern()) or name
end

-- A time as kept copies' names show it.
local kDateShape = "0000-00-00 00:00"

-- The longest name part of a kept copy's name.
local function nameBudget(date)
  -- Room for the suffix, the words around the name and a number.
  return math.max(kNameMax - #constants.noteSuffix - #copyName("", date) - 6, 0)
end

-- Texts of the server's copies kept this run, by the folder and name of the note they were kept for: a copy's
-- file may not be written yet when the next copy comes.
local keptTexts = {}

-- True when `text` is kept already beside the note `name` in `folder`, in a copy of this run or on disk.
local function keptAlready(folder, name, text)
  local key = util.join(folder, name)
  if keptTexts[key] and keptTexts[key][text] then return true end
  local pattern = copyNamePattern()
  for _, entry in ipairs(tree.entries(folder)) do
    local owner = not entry.folder and entry.name:match(pattern)
    if (owner == name or owner == cutToBytes(name, nameBudget(kDateShape))) and
        app.device:getJotletText(entry.path) == text then
      return true
    end
  end
  return false
end

local function rememberKept(folder, name, text)
  local key = util.join(folder, name)
  keptTexts[key] = keptTexts[key] or {}
  keptTexts[key][text] = true
end

-- Writes `text` into a new note beside the note `name` in `folder`, for the server's copy from `time`: "<name> (from
-- the server, <time>)", the name part cut to fit a file name, numbered when a note or folder holds that name already.
-- The note exists only with its text: it is never listed or opened empty. A copy of a kept copy is named after the
-- note the first was kept for. Answers its relative path and name, or nil when no such note could be written.
local function writeCopyNote(folder, name, time, text)
  local date = os.date("%Y-%m-%d %H:%M", time)
  local base = menus.freeName(folder, copyName(cutToBytes(ownerName(name), nameBudget(date)), date))
  for i = 1, 100 do
    local candidate = i == 1 and base or base .. " " .. i
    local path = util.join(folder, util.noteFile(candidate))
    local there = app.device:getJotletFile(path)
    if not there or there:getModifyDate() == 0 then
      if app.device:saveJotlet(path, text) then return path, candidate end
      log.warn("[sync] cannot write the note " .. path .. " for the server's copy")
    end
  end
  return nil
end

-- Keeps `text`, the server's copy from `time` that this computer's text `own` of the note `name` at `path` goes
-- over, as a note beside it named after the note and the copy's time, and says so. True when the copy is kept, or
-- holds nothing not kept already; false when it could not be kept: this computer's text must not go over it then.
local function keepServerCopy(path, name, own, text, time)
  if text == "" or text == own then return true end
  local folder = util.parentOf(path)
  if keptAlready(folder, ownerName(name), text) then
    log.info("[sync] the server's copy of " .. path .. " is kept already")
    return true
  end
  local copy, title = writeCopyNote(folder, name, time, text)
  if not copy then return false end
  rememberKept(folder, ownerName(name), text)
  log.info("[sync] the server's copy of " .. path .. " is kept as " .. copy)
  sync.keptNotice = i18n.t("server_copy_kept", title, name)
  tree.reread(folder == kQuickFolder and "." or folder)
  return true
end

-- The pieces of `run`, cut before each "<r>" in it (its own start, and any "<r>" inside it), last piece first.
local function piecesFromEnd(run)
  local starts, at = {}, 1
  while at do
    starts[#starts + 1] = at
    at = run:find("<r>", at + 3, true)
  end
  local pieces = {}
  for i = #starts, 1, -1 do pieces[#pieces + 1] = run:sub(starts[i], (starts[i + 1] or #run + 1) - 1) end
  return pieces
end

-- How many runs wordsGone looks at in one turn of the UI loop.
local kRunsPerTurn = 2000

-- Whether a text run ("<r>…</r>", up to its first "</r>") of `before` is missing from `after`: words of it went,
-- not only came. A run occurs in `after` exactly where it is a tail of one of after's runs that starts at a "<r>",
-- so after's runs are indexed once, by their pieces from the end (a run with no "<r>" inside is one piece, a key
-- of its own), and each run of `before` is looked up: time in proportion to the texts' length. Runs in a coroutine
-- and yields every kRunsPerTurn runs.
local function wordsGoneSteps(before, after)
  local index, count = {}, 0
  local function counted()
    count = count + 1
    if count % kRunsPerTurn == 0 then coroutine.yield() end
  end
  for run in after:gmatch("<r>.-</r>") do
    if not run:find("<r>", 4, true) then
      index[run] = index[run] or true
    else
      local node = index
      for _, piece in ipairs(piecesFromEnd(run)) do
        if type(node[piece]) ~= "table" then node[piece] = {} end
        node = node[piece]
      end
    end
    counted()
  end
  for run in before:gmatch("<r>.-</r>") do
    if not index[run] then
      if not run:find("<r>", 4, true) then return true end
      local node = index
      for _, piece in ipairs(piecesFromEnd(run)) do
        node = type(node) == "table" and node[piece]
        if not node then return true end
      end
    end
    counted()
  end
  return false
end

-- wordsGone at once.
local function wordsGone(before, after)
  local steps = coroutine.wrap(wordsGoneSteps)
  local gone = steps(before, after)
  while gone == nil do gone = steps() end
  return gone
end
sync.wordsGone = wordsGone

-- wordsGone over turns of the UI loop, so that a long note does not hold the window: `done(gone)` runs at the end.
local function wordsGoneLater(before, after, done)
  local steps = coroutine.create(wordsGoneSteps)
  local function step(...)
    local ok, gone = coroutine.resume(steps, ...)
    if not ok then
      log.error("[sync] " .. tostring(gone))
    elseif coroutine.status(steps) == "dead" then
      done(gone)
    else
      app.later(step, 0)
    end
  end
  step(before, after)
end

-- The open `note` switched from this computer's text `before` to the server's `after`: where another computer
-- saved at the same moment and kept this computer's text as a copy beside the note ("(from the server, …)", its
-- text, or a placeholder of it not downloaded yet), the band says where these words are. Told once the texts are
-- compared, a few turns of the UI loop later for a long note.
local function tellOwnWordsKept(note, before, after)
  if not before or before == after then return end
  wordsGoneLater(before, after, function(gone)
    -- The note may have closed or gone to another device meanwhile.
    if not gone or app.notes[note.path] ~= note or not note.editor then return end
    local folder, pattern, copy = util.parentOf(note.path), copyNamePattern(), nil
    for _, entry in ipairs(tree.entries(folder)) do
      local owner = not entry.folder and entry.name:match(pattern)
      if owner == note.name or owner == cutToBytes(note.name, nameBudget(kDateShape)) then
        local text = app.device:getJotletText(entry.path)
        if text == before then
          copy = entry
          break
        end
        -- Copies' names sort by their time: the newest placeholder stands for the copy just made.
        if isPlaceholder(entry.path) and (not copy or entry.name > copy.name) then copy = entry end
      end
    end
    if not copy then return end
    log.info("[sync] " .. note.path .. " now holds another computer's text; this computer's is in " .. copy.path)
    sync.keptNotice = i18n.t("own_words_in_copy", note.name, copy.name)
    if note == app.activeNote() then app.focusActive() end
  end)
end

-- The server's copy held for the note at `path` is kept: the note comes from it now.
local function takeCopy(device, path)
  sync.webdav:takeServerCopy(device:getLocalPath(), path)
end

-- The server turned the upload of `path` away: it holds a copy this device has not seen. Both texts are kept: the
-- server's copy is downloaded into a file of its own (the note's file keeps this computer's text), kept as a note
-- beside it, and only then does the note come from that copy and go up again. A note whose copy could not be kept
-- this run waits, conflicted, for the next start.
local function keepBoth(path)
  if sync.downloads[path] or sync.copyFailed[path] then return end
  local note = app.notes[path]
  if note and note.editor then
    fetch(note, true)
    return
  end
  sync.downloads[path] = {device = app.device, closed = true, name = util.noteName(path), time = serverTime(path),
                          at = os.time(), held = true}
  sync.webdav:holdServerCopy(app.device:getLocalPath(), path)
  sync.webdav:downloadFile(app.device:getLocalPath(), path, true)
  log.info("[sync] downloading the server's copy of " .. path .. " to keep it beside this computer's text")
end

-- The text of the server's copy a download brought: a held copy waits in a file of its own. A hold made while the
-- download was on its way may have come late: that copy went into the note's file, and the note comes from it.
local function downloadedText(pending, path)
  if not pending.held then return pending.device:getJotletText(path) end
  local root = pending.device:getLocalPath()
  local text = sync.webdav:heldCopyText(root, path)
  if text ~= "" or sync.webdav:takeServerCopy(root, path) then return text end
  pending.held = false
  return pending.device:getJotletText(path)
end

-- The server's copy of `path` could not be kept: this computer's text stays in the note, is not sent over it this
-- run, and the band says so.
local function copyFailed(path, name)
  log.warn("[sync] cannot keep the server's copy of " .. path .. " now")
  sync.copyFailed[path] = true
  sync.keptNotice = i18n.t("server_copy_failed", name)
  app.focusActive()
end

-- The download of the server's copy of a note that is not open ended: the note's file holds this computer's text.
local function closedDownloaded(path, pending, success)
  if app.device ~= pending.device or not success then return end
  local own = app.device:getJotletText(path)
  local server = downloadedText(pending, path)
  if not pending.held then return end
  if isPlaceholder(path) then
    -- A placeholder holds nothing of this computer's: the note takes the server's text, and nothing goes up.
    app.device:saveJotlet(path, server)
    takeCopy(app.device, path)
    return
  end
  if not keepServerCopy(path, pending.name, own, server, pending.time) then
    copyFailed(path, pending.name)
    return
  end
  app.focusActive()
  takeCopy(app.device, path)
  -- The same text on both sides: nothing to send, the server's copy is the note's now.
  if server ~= own then sync.webdav:addUploadFile(app.device:getLocalPath(), path) end
end

-- The open notes in `folder` whose server copy (as just listed) is newer than the one their text holds: a note
-- without unsaved changes takes the copy, as opening it would; one with unsaved changes keeps them, and the copy
-- is kept as a note beside it.
local function catchUp(folder)
  for path, note in pairs(app.notes) do
    if note.editor and util.parentOf(path) == folder and not sync.downloads[path] then
      local state = remoteState(path)
      if state == "server" or state == "both" or state == "placeholder" then
        fetch(note, note.dirty or state == "both")
      elseif state == "unknown" and serverTime(path) > (sync.shownTimes[note] or 0) then
        fetch(note, note.dirty)
      end
    end
  end
end

local function downloaded(path, success, status)
  local pending = sync.downloads[path]
  if not pending then return end
  sync.downloads[path] = nil
  if pending.closed then
    closedDownloaded(path, pending, success)
    showStatus()
    return
  end
  local note, here = pending.note, app.device == pending.device
  local open = here and note.editor ~= nil
  sync.problems[note] = nil
  if success then note.awaiting = nil end
  -- This computer's text that goes over the server's copy: changes made before the copy was asked for, typed while
  -- it was on its way, or saved by a tab closed meanwhile.
  local own
  if not open then
    own = note.savedXml
  elseif pending.keepCopy or note.dirty or
      (note.savedXml ~= pending.savedXml and note.editor:GetTFXml() ~= pending.shownXml) then
    own = note.editor:GetTFXml()
  end
  local text = (here and success) and downloadedText(pending, path) or ""
  local function enable()
    if not open then return end
    note.editor:SetEnabled(true)
    if note == app.activeNote() then app.focusActive() end
  end
  if here and success and own then
    -- The server's copy is kept beside the note first (named after that copy's time). When it cannot be, the note
    -- goes on coming from the copy before: this computer's text stays in its file, and the server refuses it over
    -- the copy not kept.
    if own ~= text and text ~= note.savedXml and not keepServerCopy(path, note.name, own, text, serverTime(path)) then
      copyFailed(path, note.name)
      if open then sync.problems[note] = i18n.t("server_copy_failed", note.name) end
      if open then app.saveAgain(note) else app.saveService:addSaveTask(pending.device, path, own) end
      enable()
      return
    end
    -- The note's file holds this computer's text (a held copy never goes into it): the note comes from the
    -- server's copy from now on, and its text goes over that copy.
    if pending.held then takeCopy(pending.device, path) end
    sync.shownTimes[note] = math.max(sync.shownTimes[note] or 0, pending.time)
    if pending.device:getJotletText(path) ~= own then
      if open then app.saveAgain(note) else app.saveService:addSaveTask(pending.device, path, own) end
    else
      -- This computer's text is in the note's file already: it goes up again, unless the server holds it too.
      if open then note.dirty, note.savedXml = false, own end
      if own ~= text then sync.webdav:addUploadFile(pending.device:getLocalPath(), path) end
    end
    enable()
    if own == text then showStatus() end
    return
  end
  if here and success and pending.held then
    -- Nothing of this computer's to keep: the server's text goes into the note's file first, then the note comes
    -- from that copy (a kill in between leaves the note conflicted, and the same text is found kept).
    pending.device:saveJotlet(path, text)
    takeCopy(pending.device, path)
  elseif pending.held and here and not own then
    -- A copy held while typing was waited for that did not come: nothing of it to keep.
    takeCopy(pending.device, path)
  end
  if not open then return end
  if success then sync.shownTimes[note] = math.max(sync.shownTimes[note] or 0, pending.time) end
  local sending = own ~= nil
  if sending then
    -- Changes made here (before the copy was asked for, or typed while it was on its way) are saved and sent
    -- again, over the copy before: the server refuses them until its copy is kept.
    if pending.keepCopy then sync.problems[note] = i18n.t("download_failed", note.name, statusWords(status)) end
    app.saveAgain(note)
  elseif success then
    app.reload(note, text)
    tellOwnWordsKept(note, pending.shownXml, text)
  else
    sync.problems[note] = i18n.t("download_failed", note.name, statusWords(status))
  end
  -- A failed download leaves the copy on this computer; an empty placeholder stays closed to input.
  if success or not isPlaceholder(path) then note.editor:SetEnabled(true) end
  if note == app.activeNote() then app.focusActive() end
  -- What is being sent is not in step yet: the status says it is saved.
  if not sending then showStatus() end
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
    -- The newest state replaces what the band said before (a copy kept while the server still answered).
    sync.keptNotice = nil
    sync.listingProblem = i18n.t("listing_failed", statusWords(message.status))
    app.setStatus(i18n.t("not_synced"))
    app.focusActive()
    return
  end
  dropNotice("listingProblem")
  if folder then catchUp(folder) end
  if not folder or folder == kQuickFolder then folder = "." end
  tree.reread(folder)
  showStatus()
end

-- An upload, rename or delete finished: a refusal is shown until the same path goes through.
local function changed(kind, message)
  local path = tostring(message.relativePath or "")
  if kind == "upload" then sync.retrying[path] = nil end
  if kind == "upload" and message.conflict and remote() then
    log.info("[sync] the server holds another copy of " .. path .. ": keeping both")
    keepBoth(path)
    showStatus()
    return
  end
  -- A rename whose source the server no longer holds: the service sends the note as new under its new name.
  local sentAsNew = kind == "rename" and message.sentAsNew
  if sentAsNew then log.info("[sync] " .. path .. " is not on the server: it goes up as new under its new name") end
  if message.success or sentAsNew then
    -- The server answers again after a failed listing: what was missed is listed now, which clears the notice.
    if sync.listingProblem and next(sync.listings) == nil then app.later(sync.all) end
    if kind == "rename" and message.newRelativePath and remote() then
      -- What moved may hold notes not downloaded yet: their server times are read again under the new path,
      -- so that they are downloaded before they are shown.
      local target = tostring(message.newRelativePath)
      sync.list(util.parentOf(target))
      if not util.isNote(target) then sync.list(target) end
    end
    if sync.refused[path] then
      sync.refused[path] = nil
      if kind == "rename" and message.newRelativePath then sync.refused[tostring(message.newRelativePath)] = nil end
      app.focusActive()
    end
    if kind == "upload" then showStatus() end
    return
  end
  -- A request that got no answer carries the reason in words instead of a status.
  local reason = type(message.reason) == "string" and message.reason or nil
  log.warn("[sync] the server did not take the " .. kind .. " of " .. path ..
           (reason and (": " .. reason) or (" (status " .. tostring(message.status) .. ")")))
  local status = math.tointeger(message.status) or 0
  -- A change parked behind the note's earlier refusal comes back with that refusal's status only: what the
  -- server did stays told.
  local earlier, refusal = sync.refused[path], message.refusal
  if not refusal and earlier and earlier.kind == kind and earlier.status == status then refusal = earlier.refusal end
  sync.refusals = sync.refusals + 1
  sync.refused[path] = {kind = kind, status = status, reason = reason, refusal = refusal, order = sync.refusals}
  -- The newest state replaces what the band said before (a copy kept before the server refused the note).
  sync.keptNotice = nil
  app.setStatus(i18n.t("not_sent"))
  app.focusActive()
end

-- Called by the entry script with every message of the WebDAV topics.
function sync.onMessage(topic, message)
  if app.closed or not app.device or type(message) ~= "table" then return end
  if topic == topics.folder then
    if remote() then listed(message) end
  elseif topic == topics.download then
    downloaded(tostring(message.relativePath or ""), message.success, message.status)
  elseif topic == topics.upload then
    changed("upload", message)
  elseif topic == topics.uploadRetry then
    -- Saved here, not on the server yet: said at once, until the upload goes through.
    sync.retrying[tostring(message.relativePath or "")] = math.tointeger(message.status) or 0
    if remote() and not app.anyDirty() then app.setStatus(i18n.t("not_on_server")) end
  elseif topic == topics.rename then
    changed("rename", message)
  elseif topic == topics.delete then
    changed("delete", message)
  end
end

-- The window shows the tree of the current device (at start and after a switch): its root is listed.
function sync.shown()
  sync.listings, sync.refused, sync.retrying, sync.listingProblem, sync.keptNotice = {}, {}, {}, nil, nil
  sync.copyFailed = {}
  if sync.button then sync.button:SetVisible(remote() and true or false) end
  sync.all()
  -- Uploads turned away by a copy on the server when nobody could keep both texts (the program was ending).
  if remote() then
    local conflicted = sync.webdav:conflictedNotes(app.device:getLocalPath())
    for i = 0, conflicted:size() - 1 do keepBoth(conflicted[i]) end
  end
end

-- Called once by the window script: the sync action (the toolbar button and F5) over the WebDAV service `webdav`.
function sync.init(window, webdav)
  sync.webdav = webdav
  sync.button = app.button("tool_sync", "IconButton", function() app.later(sync.all) end)
  window:AddKeyboardAction(app.event("ScriptKeyboardEvent", function(e)
    if e.keyCode == constants.keys.f5 and not e.ctrlKey and not e.altKey then app.later(sync.all) end
  end))
end

return sync
