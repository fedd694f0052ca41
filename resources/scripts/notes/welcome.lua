-- The note a first start shows: a device with nothing in it gets a short welcome note.
local i18n = require("notes.i18n")

local welcome = {}

local function escape(text)
  return (text:gsub("&", "&amp;"):gsub("<", "&lt;"):gsub(">", "&gt;"))
end

-- The welcome note in the note format.
function welcome.xml()
  local lines = i18n.t("welcome_lines")
  local out = {'<?xml version="1.0" encoding="UTF-8"?>', '<tf version="1">'}
  out[#out + 1] = '<p heading="1"><r>' .. escape(lines[1]) .. '</r></p>'
  for i = 2, #lines do
    out[#out + 1] = '<p type="list" level="1"><r>' .. escape(lines[i]) .. '</r></p>'
  end
  out[#out + 1] = '</tf>'
  return table.concat(out, "\n") .. "\n"
end

-- Writes the welcome note when the device root holds nothing; answers its relative path, or nil.
function welcome.ensure(device, entries)
  if #entries > 0 then return nil end
  local quick = device:listQuickJotlets()
  if quick:size() > 0 then return nil end
  local name = i18n.t("welcome_title")
  local file = device:createJotlet(".", name)
  if not file or file:getRelativePath() == "" then return nil end
  device:saveJotlet(file:getRelativePath(), welcome.xml())
  return file:getRelativePath(), name
end

return welcome
