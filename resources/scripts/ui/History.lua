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

  -- The text the note holds now: what an open note saved last (its save may still be on its way), else its file.
  local function currentText()
    local note = app.notes[path]
    return note and note.savedXml or device:getJotletText(path)
  end

  local shown  -- {id, content, when} of the version in the editor
  local notice  -- why no version is listed
  local reading = 0  -- the number of the last read asked for: the answer of an earlier one is dropped
  local choosing = 0  -- the number of the last version chosen: the text of an earlier one is dropped
  local restoring = false  -- a Restore waits for git to keep the note's text
  local function dateOf(seconds) return os.date("%Y-%m-%d %H:%M:%S", math.tointeger(seconds) or 0) end
  -- Lists the versions, newest first, under a first row that is the note as it is now (`current`): the newest
  -- version, or else its text that is no version yet (saved since the last batch commit), with the time of its
  -- file. A damaged repository gives no versions (or fewer); the reason is told instead. `found`, `newest` and
  -- `problem` are what readGitHistory gives.
  local function listVersions(current, found, newest, problem, wanted)
    local count = found and found:size() or 0
    notice = nil
    if problem ~= "" then
      log.warn("[history] " .. path .. ": " .. problem)
      notice = i18n.t("history_unreadable", problem)
    elseif count == 0 then
      notice = i18n.t("no_versions")
    end
    status:SetUTF8Text(notice or "")
    local above = (problem == "" and current ~= "" and current ~= newest) and 1 or 0  -- the row of the note now
    -- The row `index`: {when, id, content}.
    local function rowAt(index)
      if index <= above then
        local file = device:getJotletFile(path)
        local modified = file and file:getModifyDate() or 0
        return {when = dateOf(modified ~= 0 and modified // 1000 or os.time()), content = current}
      end
      local entry = found[index - above - 1]
      return {when = dateOf(entry.time), id = entry.id, content = index == above + 1 and newest ~= "" and newest or nil}
    end
    list:RemoveAll()
    -- The rows from `from` on, a slice at a time, each on a later turn while the list is still wanted.
    local function addRows(from)
      if not wanted() then return end
      local to = math.min(above + count, from + kRowsPerTurn - 1)
      for index = from, to do
        local entry = rowAt(index)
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
            status:SetUTF8Text(entry.id and i18n.t("version_of", when) or notice or i18n.t("current_text"))
          end
          if entry.content then return show(entry.content) end
          -- A version's text is read off the UI thread; nothing can be restored until it is shown.
          shown = nil
          restore:SetEnabled(false)
          status:SetUTF8Text(i18n.t("reading_version"))
          device:readGitContent(path, entry.id, function(content, problem)
            if self.kept[window] ~= kept or asked ~= choosing then return end
            if problem ~= "" then
              log.warn("[history] " .. path .. " " .. entry.id .. ": " .. problem)
              shown = nil
              editor:SetTFXml("")
              status:SetUTF8Text(i18n.t("history_unreadable", problem))
              return
            end
            entry.content = content
            show(content)
          end)
        end))
        list:Add(row)
      end
      if to < above + count then app.later(function() addRows(to + 1) end, 1) end
    end
    addRows(1)
    if above + count > 0 then list:Next() end  -- the first row is shown
  end
  -- Reads the versions off the UI thread and lists them when they come, then runs `after` (when given); the
  -- window says it is reading meanwhile. A window closed by then, or read again since, is left alone.
  local function fill(current, after)
    if not device then return listVersions(current, nil, "", "", function() return true end) end
    reading = reading + 1
    local asked = reading
    status:SetUTF8Text(i18n.t("reading_versions"))
    local function wanted() return self.kept[window] == kept and asked == reading end
    device:readGitHistory(path, function(found, newest, problem)
      if not wanted() then return end
      listVersions(current, found, newest, problem, wanted)
      if after then after() end
    end)
  end
  fill(device and currentText() or "")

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
  -- thread, then restores `restored`; a text typed meanwhile is kept first too.
  local function keepThenRestore(restored)
    local note = app.notes[path]
    -- What is typed in the open note is saved, and the note's text becomes a version before it is replaced.
    if note then app.save(note) end
    local now = currentText()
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
      if currentText() ~= now then return keepThenRestore(restored) end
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
