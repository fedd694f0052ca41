-- Helpers the modules and dialogs of the note window share: script events, running a function later, relative
-- paths and note names of a device, trimming, decoding options.
local constants = require("notes.constants")

local util = {}

-- Calls `fn(...)`; an error is logged under `tag`.
local function run(tag, fn, ...)
  local ok, err = pcall(fn, ...)
  if not ok then log.error("[" .. tag .. "] " .. tostring(err)) end
end

-- A script event of the script service `service` calling `fn`; `kind` is "ScriptEvent", "ScriptMouseEvent",
-- "ScriptKeyboardEvent" and so on. The host does not own it: it is kept in `list`, which must live as long as
-- the control that calls it. An error is logged under `tag`.
function util.event(service, kind, fn, list, tag)
  local object = _G[kind](service, function(...) run(tag, fn, ...) end)
  list[#list + 1] = object
  return object
end

-- Runs `fn` once the event being handled has returned (on a later turn of the script loop), or after
-- `delayMs` milliseconds; not when `wanted` (when given) answers false by then. An error is logged under `tag`.
function util.later(fn, delayMs, tag, wanted)
  timer.start(delayMs or 0, 0, function()
    if wanted and not wanted() then return end
    run(tag, fn)
  end)
end

-- The folder of a relative path ("." for an entry of the device root).
function util.parentOf(path)
  return path:match("^(.*)/[^/]*$") or "."
end

-- The relative path of `name` in `folder`.
function util.join(folder, name)
  if folder == "." or folder == "" then return name end
  return folder .. "/" .. name
end

-- True when the relative `path` is `folder` or below it; the device root "." holds every path.
function util.within(path, folder)
  return folder == "." or path == folder or path:sub(1, #folder + 1) == folder .. "/"
end

-- `path` (`old` or below it) once `old` moved to `new`.
function util.rebase(path, old, new)
  return new .. path:sub(#old + 1)
end

-- True when the relative `path` names a note file.
function util.isNote(path)
  return path:sub(-#constants.noteSuffix) == constants.noteSuffix
end

-- The file name of the note `name`.
function util.noteFile(name)
  return name .. constants.noteSuffix
end

-- The name a user knows a path by: its last part without the note suffix.
function util.noteName(path)
  local name = tostring(path):match("([^/]*)$") or tostring(path)
  if util.isNote(name) then name = name:sub(1, -#constants.noteSuffix - 1) end
  return name
end

-- The table the JSON `text` holds; nil when it holds none.
function util.decode(text)
  local ok, value = pcall(json.decode, text)
  return ok and type(value) == "table" and value or nil
end

-- `text` without white space at either end ("" for nil).
function util.trim(text)
  return ((text or ""):gsub("^%s+", ""):gsub("%s+$", ""))
end

return util
