-- The history of one note: its saved versions, newest first, by their local time; choosing one shows it
-- read-only; Restore saves the shown version as the note's newest version (the history only grows).
History = History or {}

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

  local logs = {}
  local found = device and device:getGitLogs(path)
  for i = 0, (found and found:size() or 0) - 1 do logs[#logs + 1] = found[i] end
  -- A damaged repository gives no versions (or fewer); the reason is told instead.
  local problem = device and device.getGitProblem and device:getGitProblem() or ""
  local shown  -- {id, content, when} of the version in the editor
  local first
  if problem ~= "" then
    log.warn("[history] " .. path .. ": " .. problem)
    status:SetUTF8Text(i18n.t("history_unreadable", problem))
  elseif #logs == 0 then
    status:SetUTF8Text(i18n.t("no_versions"))
  end
  for index, entry in ipairs(logs) do
    local row = ListContainerElement()
    row:SetClass("version")
    row:SetAttribute("name", "version_" .. index)
    local when = os.date("%Y-%m-%d %H:%M:%S", math.tointeger(entry.time) or 0)
    row:SetUTF8Text(index == 1 and i18n.t("latest_version", when) or when)
    local id = entry.id
    row:AttachSelectEvent(event("ScriptControlEvent", function()
      local content = device:getGitContent(path, id)
      shown = {id = id, content = content, when = when}
      editor:SetTFXml(content)
      editor:SetEnabled(false)
      restore:SetEnabled(index ~= 1 and content ~= "")
      status:SetUTF8Text(i18n.t("version_of", when))
    end))
    list:Add(row)
    first = first or row
  end

  restore:AttachClickEvent(event("ScriptMouseEvent", function()
    if not shown or shown.content == "" then return end
    local note = app.notes[path]
    if note then
      -- What is typed in the open note goes into the history first; then the editor shows the restored text.
      app.save(note)
      app.reload(note, shown.content)
    end
    app.saveService:addSaveTask(device, path, shown.content)
    log.info("[history] restored " .. path .. " to " .. shown.id)
    status:SetUTF8Text(i18n.t("restored", shown.when))
    restore:SetEnabled(false)
  end))
  window:AddKeyboardAction(event("ScriptKeyboardEvent", function(e)
    if e.keyCode == require("notes.constants").keys.escape then window:Close(0) end
  end))
  if first then list:Next() end  -- the newest version is shown first
end

function History:OnDestroy(options)
  if self.kept then self.kept[this] = nil end
end
