-- The dialog that adds a WebDAV account: server address, account and password (the password field shows
-- bullets only). Add (or Enter) asks the server beside the window, which says it is checking meanwhile; the
-- account is added only when the server accepts it, and the dialog then closes and the window switches to the new
-- device. A refusal, or an account there already, is said in words and the fields stay as typed. Tab moves
-- between the fields; Escape or Cancel closes, ending a check on its way (nothing is added then).
Account = Account or {}

local keys = require("notes.constants").keys
local kErrorColor, kInfoColor = "#FFC5221F", "#FF5F6368"

function Account:OnCreate(options)
  local window = this
  local app = require("notes.app")
  local devices = require("notes.devices")
  local i18n = require("notes.i18n")
  local trim = require("notes.util").trim
  local kept = {}
  self.kept = self.kept or {}
  self.kept[window] = kept
  local function event(kind, fn)
    return app.event(kind, fn, kept, "account")
  end

  local fields = {}
  for _, name in ipairs({"url", "account", "password"}) do
    fields[#fields + 1] = tolua.cast(window:Get(name), "RichEdit")
  end
  local url, user, password = fields[1], fields[2], fields[3]
  local message = tolua.cast(window:Get("message"), "LabelTemplate<Control>")
  local add = tolua.cast(window:Get("add"), "ButtonTemplate<Control>")
  local cancel = tolua.cast(window:Get("cancel"), "ButtonTemplate<Control>")
  local busy, closed = false, false
  local check  -- the number of the server's check on its way
  local focusedIndex = 1  -- the field that has the keyboard

  local function say(text, color)
    message:SetAttribute("normaltextcolor", color or kErrorColor)
    message:SetUTF8Text(text or "")
  end

  -- A check on its way ends: its answer is dropped and nothing is added.
  local function endCheck()
    if not check then return end
    app.deviceService:cancelWebdavCheck(check)
    check = nil
    log.info("[account] the check was cancelled: nothing added")
  end

  local function close()
    if closed then return end
    closed = true
    endCheck()
    window:Close(0)
  end

  -- What the dialog says when the account was not added.
  local refusals = {exists = "account_exists", failed = "account_failed"}

  local function submit()
    if busy or closed then return end
    local address, name, secret = trim(url:GetUTF8Text()), trim(user:GetUTF8Text()), password:GetUTF8Text()
    if address == "" or name == "" then
      say(i18n.t("account_incomplete"))
      window:SetFocus(address == "" and url or user)
      return
    end
    if (address .. name .. secret):find("\0", 1, true) then
      say(i18n.t("account_nul"))
      return
    end
    busy = true
    add:SetEnabled(false)
    say(i18n.t("account_checking"), kInfoColor)
    -- The server is asked beside the window, which goes on answering: Cancel or Escape ends the check.
    check = devices.addAccount(address, name, secret, function(outcome, device)
      check, busy = nil, false
      if closed then return end
      add:SetEnabled(true)
      if device then
        close()
      else
        say(i18n.t(refusals[outcome] or "account_refused"))
        log.warn("[account] the account was not added: " .. outcome)
      end
    end)
    -- An answer that came at once ended the check already.
    if not busy then check = nil end
  end

  add:AttachClickEvent(event("ScriptMouseEvent", submit))
  cancel:AttachClickEvent(event("ScriptMouseEvent", close))
  window:AddKeyboardAction(event("ScriptKeyboardEvent", function(e)
    if e.keyCode == keys.enter then
      submit()
    elseif e.keyCode == keys.escape then
      close()
    elseif e.keyCode == keys.tab then
      -- The next field (Shift+Tab the previous one) takes the keyboard.
      local step = e.shiftKey and -1 or 1
      focusedIndex = ((focusedIndex - 1 + step) % #fields) + 1
      window:SetFocus(fields[focusedIndex])
    end
  end))
  for i, field in ipairs(fields) do
    field:AddFocusAction(event("ScriptFocusEvent", function(e)
      if e.focus then focusedIndex = i end
    end))
  end
  window:AddCloseAction(event("ScriptEvent", function()
    closed = true
    endCheck()
  end))
  window:SetFocus(url)
end

function Account:OnDestroy(options)
  if self.kept then self.kept[this] = nil end
end
