-- Entry script: the host runs this file at start-up, then calls the globals below.

scriptService = nil
deviceService = nil

-- Called once with the service container and the script service.
function OnScriptServiceInit(context, service)
  local found = context:GetServiceByName("class service::ScriptService")
  scriptService = found and tolua.cast(found, "IScriptService") or service
  local devices = context:GetServiceByName("class service::DeviceService")
  deviceService = devices and tolua.cast(devices, "IDeviceService")
  print("[entry] script service ready")
  BaseWindow:CreateBaseWindow("main.xml", scriptService, "")
end

-- Called when the services stop.
function OnScriptServiceDestroy()
  print("[entry] script service stopped")
  scriptService = nil
end

-- Called with the topic and the JSON text of every router message the script service subscribed to.
function OnRouterMessage(topic, payload)
  print("[entry] message " .. topic .. " " .. payload)
end
