-- Numbers and names the host defines, under names of their own: key codes, the load statuses of an editor,
-- the topics of the save, device and WebDAV services, the folder and file names of a device and the Font Awesome 4.7 glyphs the
-- window draws. tests/bindings/ScriptConstantsTest.cpp compares each with the host's value.
return {
  keys = {tab = 0x09, enter = 0x0D, escape = 0x1B, f5 = 0x74, n = 0x4E, s = 0x53, w = 0x57},

  -- What `TextEdit:GetLoadStatus()` answers.
  loadStatus = {loaded = 0, refused = 1, tooLarge = 2, notText = 3},

  topics = {
    saveFailed = "JotletSave_EventSaveFailed",
    historyFailed = "Device_EventHistoryFailed",
    upload = "Webdav_EventUploadComplete",
    uploadRetry = "Webdav_EventUploadRetry",
    delete = "Webdav_EventDeleteComplete",
    rename = "Webdav_EventRenameComplete",
    download = "Webdav_EventDownloadComplete",
    folder = "Webdav_EventFolderUpdate",
  },

  noteSuffix = ".jotlet",
  quickFolder = ".quicknote",

  glyphs = {
    hdd = 0xf0a0, cloud = 0xf0c2, folder = 0xf07b, folderOpen = 0xf07c, fileText = 0xf15c, file = 0xf15b,
    bolt = 0xf0e7, ellipsisVertical = 0xf142, pencil = 0xf040, trash = 0xf1f8, history = 0xf1da, check = 0xf00c,
    plus = 0xf067,
  },
}
