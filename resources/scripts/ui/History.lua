-- The history of one note: its saved versions, newest first, by their local time; choosing one shows it
-- read-only; Restore saves the shown version as the note's newest version (the history only grows).
History = History or {}

-- Rows listed on one turn of the loop: a long history is listed over several, the window answering between them.
local kRowsPerTurn = 50

function History:OnCreate(options)
  local window = this
  local app = require("notes.app")
  local i18n = require("notes.i18n")
  local opts = require("notes.util").decode(options)
  if not opts or type(opts.path) ~= "string" then
    log.error("[history] no note given")
    return
  end
  local device = app.device
  local path, name = opts.path, tostring(opts.name or opts.path)
  local kept = {}
  self.kept = self.kept or {}
  self.kept[window] = kept  -- one entry per open history window
  local function event(kind, fn)
    return app.event(kind, fn, kept, "history")
  end

  local title = tolua.cast(window:Get("title"), "LabelTemplate<Control>")
  local status = tolua.cast(window:Get("status"), "LabelTemplate<Control>")
  local restore = tolua.cast(window:Get("restore"), "ButtonTemplate<Control>")
  local list = tolua.cast(window:Get("versions"), "ListBox")
  local preview = tolua.cast(window:Get("preview"), "Box")
  title:SetUTF8Text(i18n.t("history_title", name))
  restore:SetUTF8Text(i18n.t("restore"))
  restore:SetEnabled(false)

  -- The shown version sits in an editor that takes no input and is never saved.
  local editor = TextEdit(device)
  preview:Add(editor)
  editor:SetEnabled(false)

  local shown  -- {id, content, when} of the version in the editor
  local described = ""  -- what the status says of the shown row
  local reading = 0  -- the number of the last read asked for: the pages of an earlier one are dropped
  local busy = false  -- a read is under way: the status tells its progress
  local choosing = 0  -- the number of the last version chosen: the text of an earlier one is dropped
  local restoring = false  -- a Restore waits for git to keep the note's text
  local function dateOf(seconds) return os.date("%Y-%m-%d %H:%M:%S", math.tointeger(seconds) or 0) end
  -- Starts the list anew, under a first row that is the note as it is now (`current`) when that is no version:
  -- not the newest version (`newest`) but its text saved since the last batch commit, with the time of its file.
  -- A read that failed from its start (`problem`: a damaged repository) lists no such row.
  -- Pages of versions are added as they come (`add`), their rows a slice at a time, each on a later turn while
  -- the list is still wanted.
  local function startList(current, newest, problem, wanted)
    list:RemoveAll()
    local pages, page, inPage = {}, 1, 0  -- the pages of versions, and where the next row to list is
    local rows, versions, pumping = 0, 0, false
    local above = (problem == "" and current ~= "" and current ~= newest) and 1 or 0
    local function addRow(entry)
      rows = rows + 1
      local index = rows
      local row = ListContainerElement()
      row:SetClass("version")
      row:SetAttribute("name", "version_" .. index)
      local when = entry.when
      row:SetUTF8Text(index == 1 and i18n.t("latest_version", when) or when)
      row:AttachSelectEvent(event("ScriptControlEvent", function()
        choosing = choosing + 1
        local asked = choosing
        local function show(content)
          shown = {id = entry.id, content = content, when = when}
          editor:SetTFXml(content)
          editor:SetEnabled(false)
          restore:SetEnabled(index ~= 1 and content ~= "" and not restoring)
          described = entry.id and i18n.t("version_of", when) or i18n.t("current_text")
          if not busy then status:SetUTF8Text(described) end
        end
        if entry.content then return show(entry.content) end
        -- A version's text is read off the UI thread; nothing can be restored until it is shown.
        shown = nil
        restore:SetEnabled(false)
        if not busy then status:SetUTF8Text(i18n.t("reading_version")) end
        device:readGitContent(path, entry.id, function(content, problem)
          if self.kept[window] ~= kept or asked ~= choosing then return end
          if problem ~= "" then
            log.warn("[history] " .. path .. " " .. entry.id .. ": " .. problem)
            editor:SetTFXml("")
            described = i18n.t("history_unreadable", problem)
            if not busy then status:SetUTF8Text(described) end
            return
          end
          entry.content = content
          show(content)
        end)
      end))
      list:Add(row)
    end
    local function pump()
      pumping = false
      if not wanted() then return end
      local first = rows == 0
      if first and above == 1 then
        local file = device:getJotletFile(path)
        local modified = file and file:getModifyDate() or 0
        addRow({when = dateOf(modified ~= 0 and modified // 1000 or os.time()), content = current})
      end
      for _ = 1, kRowsPerTurn do
        local found = pages[page]
        if not found then break end
        if inPage >= found:size() then
          page, inPage = page + 1, 0
        else
          local entry = found[inPage]
          inPage = inPage + 1
          local isNewest = rows == above
          addRow({when = dateOf(entry.time), id = entry.id, content = isNewest and newest ~= "" and newest or nil})
        end
      end
      if first and rows > 0 then list:Next() end  -- the first row is shown
      if pages[page] then
        pumping = true
        app.later(pump, 1)
      end
    end
    return {
      add = function(found)
        versions = versions + found:size()
        if found:size() > 0 then pages[#pages + 1] = found end
        if not pumping then pump() end
      end,
      versions = function() return versions end,
    }
  end
  -- Reads the versions off the UI thread and lists each page as it comes, then runs `after` (when given); the
  -- window tells the progress meanwhile. A window closed by then, or read again since, is left alone and its
  -- read ends. `current` is the note's text now, when known here.
  local function fill(current, after)
    reading = reading + 1
    local asked = reading
    local function wanted() return self.kept[window] == kept and asked == reading end
    if not device then
      startList(current or "", "", "", wanted)
      status:SetUTF8Text(i18n.t("no_versions"))
      return
    end
    busy = true
    status:SetUTF8Text(i18n.t("reading_versions"))
    local listing, waited
    device:readGitHistory(path, function(found, newest, problem, more, fileText)
      if not wanted() then return false end
      if more and found:size() == 0 and problem ~= "" then  -- git is busy or slow: asked again after a pause
        if not waited then log.warn("[history] " .. path .. ": " .. problem) end
        waited = true
        status:SetUTF8Text(i18n.t("reading_versions_waiting", problem))
        return true
      end
      listing = listing or startList(current or fileText, newest, problem, wanted)
      listing.add(found)
      if more then
        status:SetUTF8Text(i18n.t("reading_versions_count", listing.versions()))
        return true
      end
      busy = false
      log.info(string.format("[history] %s: %d versions read", path, listing.versions()))
      local notice
      if problem ~= "" then
        log.warn("[history] " .. path .. ": " .. problem)
        notice = i18n.t("history_unreadable", problem)
      elseif listing.versions() == 0 then
        notice = i18n.t("no_versions")
      end
      status:SetUTF8Text(notice or described)
      if after then after() end
      return false
    end)
  end
  local note = app.notes[path]
  fill(note and note.savedXml)

  -- Makes the version `restored` the note's text, once the note's text now is a version.
  local function restoreNow(restored)
    local note = app.notes[path]
    if note then app.reload(note, restored.content) end
    app.saveService:addSaveTask(device, path, restored.content)
    log.info("[history] restored " .. path .. " to " .. restored.id)
    -- The list follows: the restored text is the note now (saved, no version yet), the text it replaced the
    -- newest version.
    restore:SetEnabled(false)
    fill(restored.content, function()
      status:SetUTF8Text(i18n.t("restored", restored.when))
      restore:SetEnabled(false)
    end)
  end
  -- Keeps the note's text now as a version (or for the next commit, while git is busy), asking git off the UI
  -- thread, then restores `restored`; a text typed meanwhile is kept first too. The text of a note that is not
  -- open is read from its file there too (nil).
  local function keepThenRestore(restored)
    local note = app.notes[path]
    -- What is typed in the open note is saved, and the note's text becomes a version before it is replaced.
    if note then app.save(note) end
    local now = note and note.savedXml
    if now == "" then return restoreNow(restored) end
    restoring = true
    restore:SetEnabled(false)
    device:keepVersionThen(path, now, function(done, why)
      restoring = false
      if self.kept[window] ~= kept then return end
      if not done then
        log.warn("[history] not restoring " .. path .. ": its text could not be kept as a version (" .. why .. ")")
        status:SetUTF8Text(i18n.t("restore_refused", why ~= "" and why or i18n.t("repository_busy")))
        restore:SetEnabled(shown == restored)
        return
      end
      if note then app.save(note) end
      if note and note.savedXml ~= now then return keepThenRestore(restored) end
      restoreNow(restored)
    end)
  end
  restore:AttachClickEvent(event("ScriptMouseEvent", function()
    if not shown or shown.content == "" or not shown.id or restoring then return end
    keepThenRestore(shown)
  end))
  window:AddKeyboardAction(event("ScriptKeyboardEvent", function(e)
    if e.keyCode == require("notes.constants").keys.escape then window:Close(0) end
  end))
end

function History:OnDestroy(options)
  if self.kept then self.kept[this] = nil end
end
