-- The devices of the window: the switcher above the tree (the local device and one device per WebDAV
-- account), adding an account through its dialog and removing one after a confirmation. Switching saves and
-- closes the open notes and shows the tree of the device switched to.
local app = require("notes.app")
local tree = require("notes.tree")
local menus = require("notes.menus")
local i18n = require("notes.i18n")
local constants = require("notes.constants")

local devices = {}

local kMenuWidth = 260
local glyphs = constants.glyphs

-- The devices in the service's order.
function devices.list()
  local found = app.deviceService:enumDevices()
  local list = {}
  for i = 0, found:size() - 1 do list[#list + 1] = found[i] end
  return list
end

-- What the switcher calls `device`.
function devices.label(device)
  local desc = device:getDesc()
  if device:isLocal() then return desc ~= "" and desc or device:getName() end
  return i18n.t("webdav_device", desc ~= "" and desc or device:getName())
end

local function isCurrent(device)
  return app.device ~= nil and device:getName() == app.device:getName()
end

-- Shows the notes of `device`: the open notes are saved and closed first.
function devices.switchTo(device)
  if not device or isCurrent(device) then return end
  app.saveAll()
  local open = {}
  for _, note in pairs(app.notes) do open[#open + 1] = note end
  for _, note in ipairs(open) do app.close(note, false) end
  app.deviceService:switchDevice(device)
  app.useDevice(device)
  -- Everything is saved; a WebDAV device's sync says more once its tree is shown.
  app.setStatus(i18n.t("saved"))
  tree.rebuild()
  app.showNotice(nil)
  app.focusActive()
  log.info("[notes] switched to device " .. device:getName())
end

-- Adds the account when the server accepts it (asked beside the window) and switches to its device; then calls
-- `done(outcome, device)` with the service's outcome ("added", "exists", "invalid", "refused", "failed") and the new
-- device, or nil. Answers the number of the check, which the service's cancelWebdavCheck ends.
function devices.addAccount(url, account, password, done)
  local before = {}
  for _, device in ipairs(devices.list()) do before[device:getName()] = true end
  return app.deviceService:addWebdavDevice(account, url, password, function(outcome)
    local added
    local ok, err = pcall(function()
      if outcome ~= "added" then return end
      for _, device in ipairs(devices.list()) do
        if not before[device:getName()] then added = device end
      end
      if not added then return end
      log.info("[notes] added WebDAV device " .. added:getName())
      devices.switchTo(added)
      app.setStatus(i18n.t("account_added", account))
    end)
    if not ok then log.error("[account] " .. tostring(err)) end
    done(added and "added" or (outcome == "added" and "failed" or outcome), added)
  end)
end

-- Opens the dialog that adds an account; it closes with the main window.
function devices.openAccountDialog()
  if devices.accountWindow then
    devices.accountWindow:Close(0)
    devices.accountWindow = nil
  end
  local window = BaseWindow:CreateBaseWindow("Account", app.scriptService, "")
  if not window then return end
  window:SetCaption(i18n.t("account_window"))
  devices.accountWindow = window
  window:AddCloseAction(app.event("ScriptEvent", function()
    if devices.accountWindow == window then devices.accountWindow = nil end
  end))
end

-- Asks, then removes the WebDAV device `device`: its local copy goes, the server is left alone.
function devices.remove(device)
  if not device or device:isLocal() then return end
  local name = devices.label(device)
  menus.confirm(i18n.t("confirm_remove_account", name), function()
    if isCurrent(device) then
      for _, other in ipairs(devices.list()) do
        if other:isLocal() then devices.switchTo(other) end
      end
    end
    if not app.deviceService:deleteDevice(device:getLocalPath()) then
      app.showNotice(i18n.t("remove_failed", name))
      return
    end
    log.info("[notes] removed WebDAV device " .. device:getName())
    app.setStatus(i18n.t("account_removed", name))
  end, i18n.t("remove"))
end

-- The switcher's menu below its button: the devices (the current one ticked), then adding and removing.
function devices.showMenu()
  local items = {}
  for _, device in ipairs(devices.list()) do
    local icon = isCurrent(device) and glyphs.check or (device:isLocal() and glyphs.hdd or glyphs.cloud)
    items[#items + 1] = {icon, devices.label(device), "device_" .. #items + 1, function() devices.switchTo(device) end}
  end
  items[#items + 1] = {glyphs.plus, i18n.t("add_account"), "add_account", devices.openAccountDialog}
  if app.device and not app.device:isLocal() then
    local current = app.device
    items[#items + 1] = {glyphs.trash, i18n.t("remove_account"), "remove_account",
                         function() devices.remove(current) end}
  end
  local rect = devices.button:GetPos(true)
  local point = app.window:GetScreenPoint(math.max(0, rect.right - kMenuWidth), rect.bottom + 2)
  menus.popup(items, point.x, point.y, kMenuWidth)
end

-- Called once by the window script.
function devices.init(window)
  devices.button = app.button("device_switch", "ButtonTemplate<Control>", function() app.later(devices.showMenu) end)
  -- The account dialog closes with the main window.
  window:AddCloseAction(app.event("ScriptEvent", function()
    local dialog = devices.accountWindow
    devices.accountWindow = nil
    if dialog then dialog:Close(0) end
  end))
end

return devices
