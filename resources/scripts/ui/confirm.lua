-- The confirmation asked before a note, a folder or an account goes: the question from the options, Delete
-- (or the options' "confirm" text; Enter) goes on, Cancel, Escape or a click elsewhere leaves everything as it was.
confirm = confirm or {}

function confirm:OnCreate(options)
  local window = this
  local menus = require("notes.menus")
  local app = require("notes.app")
  local opts = require("notes.util").decode(options) or {}
  local question = tolua.cast(window:Get("question"), "LabelTemplate<Control>")
  if question then question:SetUTF8Text(tostring(opts.text or "")) end
  local kept = {}
  self.kept = kept
  local answered = false
  local function answer(yes)
    if answered then return end
    answered = true
    if yes then menus.confirmed() else menus.cancelled() end
    window:Dismiss()
  end
  local yes = tolua.cast(window:Get("confirm"), "ButtonTemplate<Control>")
  local no = tolua.cast(window:Get("cancel"), "ButtonTemplate<Control>")
  if yes and type(opts.confirm) == "string" then yes:SetUTF8Text(opts.confirm) end
  if yes then yes:AttachClickEvent(app.event("ScriptMouseEvent", function() answer(true) end, kept)) end
  if no then no:AttachClickEvent(app.event("ScriptMouseEvent", function() answer(false) end, kept)) end
  window:AddKeyboardAction(app.event("ScriptKeyboardEvent", function(e)
    if e.keyCode == require("notes.constants").keys.enter then answer(true) end
  end, kept))
end

function confirm:OnDestroy(options)
  -- Closed without an answer (Escape, a click elsewhere): nothing happens.
  require("notes.menus").cancelled()
end
