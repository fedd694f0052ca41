-- Entry script: the host runs this file at start-up, then calls the globals below.

local scriptService

-- Called once with the service container and the script service.
function OnScriptServiceInit(context, service)
  local found = context:GetServiceByName("class service::ScriptService")
  scriptService = found and tolua.cast(found, "IScriptService") or service
  print("[entry] script service ready")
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
