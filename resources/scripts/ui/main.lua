-- The main window: the folders and notes of the current device as a tree on the left, the chosen note on
-- the right. A folder's entries are read when it is first opened.
main = main or {}

local kRowHeight = 30
local kFolderIcon = 0xf07b  -- Font Awesome glyphs
local kNoteIcon = 0xf15c
local kDeviceIcon = 0xf0a0

function main:OnCreate(options)
  local window = this
  local host = tolua.cast(window:Get("notes"), "Box")
  local editor = tolua.cast(window:Get("editor"), "RichEdit")
  local device = deviceService and deviceService:getCurrentDevice()
  if not (host and editor and device) then return end

  -- The window owns the tree; the script keeps its nodes and their click events while the window is open.
  local kept = {}
  self.kept = kept
  local title = device:getDesc()
  local tree = NoteTreeView:new(title ~= "" and title or device:getName())
  tolua.cast(tree:GetTreeRoot(), "NoteTreeNode"):SetIcon(kDeviceIcon)
  tree:SetColor(TreeViewColorTypeNodeBackgroundHover, "#FFE2E6EB")
  host:Add(tree)

  local function onClick(node, action)
    local event = ScriptMouseEvent(scriptService, action)
    kept[#kept + 1] = event
    node:AddClickAction(event)
  end

  local function addEntries(parent, folder)
    local files = device:listJotletFiles(folder)
    for i = 0, files:size() - 1 do
      local name, path = files[i]:getName(), files[i]:getRelativePath()
      if name:sub(1, 1) ~= "." then
        local node = NoteTreeNode(name, tree, kRowHeight)
        kept[#kept + 1] = node
        parent:AddNode(node)
        if files[i]:isFolder() then
          node:SetIcon(kFolderIcon)
          local read = false
          onClick(node, function()
            if not read then
              read = true
              addEntries(node, path)
            end
            node:ToggleFold()
          end)
        else
          node:SetIcon(kNoteIcon)
          onClick(node, function() editor:SetUTF8Text(device:getJotletText(path)) end)
        end
      end
    end
  end
  addEntries(tree:GetTreeRoot(), ".")
end

function main:OnDestroy(options)
  self.kept = nil
end
