-- The main window: the notes at the top of the current device on the left, the chosen note on the right.
main = main or {}

function main:OnCreate(options)
  local window = this
  local list = tolua.cast(window:Get("notes"), "ListBox")
  local editor = tolua.cast(window:Get("editor"), "RichEdit")
  local device = deviceService and deviceService:getCurrentDevice()
  if not (list and editor and device) then return end
  local files = device:listJotletFiles(".")
  for i = 0, files:size() - 1 do
    local path = files[i]:getRelativePath()
    if files[i]:getName():sub(1, 1) ~= "." then
      local item = ListContainerElement:new()
      item:SetUTF8Text(files[i]:getName())
      item:SetFixedHeight(28)
      item:AttachSelectEvent(ScriptControlEvent:new(scriptService, function()
        editor:SetUTF8Text(device:getJotletText(path))
      end))
      list:Add(item)
    end
  end
end

function main:OnDestroy(options)
end
