-- Entry script: the host runs this file at start-up, then calls the globals below.

scriptService = nil
deviceService = nil
saveService = nil
webdavService = nil

local topics = require("notes.constants").topics
local util = require("notes.util")

local function service(context, name, class)
  local found = context:GetServiceByName(name)
  return found and tolua.cast(found, class)
end

-- Called once with the service container and the script service.
function OnScriptServiceInit(context, scripts)
  scriptService = service(context, "class service::ScriptService", "IScriptService") or scripts
  deviceService = service(context, "class service::DeviceService", "IDeviceService")
  saveService = service(context, "class service::JotletSaveService", "IJotletSaveService")
  webdavService = service(context, "class service::WebdavService", "IWebdavService")
  -- A save that fails is announced by the save service, a device whose history commit fails by the device
  -- service (the window tells the user); what the WebDAV service and the listings of the server did, by the
  -- WebDAV service (the window follows).
  for _, topic in pairs(topics) do scriptService:RegisterRouter(topic) end
  print("[entry] script service ready")
  BaseWindow:CreateBaseWindow("Quorvel", scriptService, "")
end

-- Called when the services stop (the window closed, or a termination signal): open notes are saved first.
function OnScriptServiceDestroy()
  local ok, err = pcall(function() require("notes.app").windowClosing() end)
  if not ok then log.error("[entry] saving at exit: " .. tostring(err)) end
  print("[entry] script service stopped")
  scriptService = nil
end

-- Called with the topic and the JSON text of every router message the script service subscribed to.
function OnRouterMessage(topic, payload)
  if topic == topics.saveFailed then
    local message = util.decode(payload)
    if message then
      log.warn("[entry] save failed: " .. tostring(message.relativePath) .. ": " .. tostring(message.reason))
      require("notes.app").saveFailed(tostring(message.relativePath or ""), tostring(message.reason or ""))
    end
    return
  end
  if topic == topics.historyFailed then
    local message = util.decode(payload)
    if message then
      if message.reason ~= "" then log.warn("[entry] history not kept: " .. tostring(message.reason)) end
      require("notes.app").historyFailed(tostring(message.device or ""), tostring(message.reason or ""))
    end
    return
  end
  if topic:sub(1, 12) == "Webdav_Event" then
    local message = util.decode(payload)
    if message then require("notes.sync").onMessage(topic, message) end
    return
  end
  print("[entry] message " .. topic .. " " .. payload)
end
