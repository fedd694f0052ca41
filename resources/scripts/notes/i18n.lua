-- The texts the scripts show, one table per language. The language is Chinese when the first of LC_ALL,
-- LC_MESSAGES and LANG that is set starts with "zh_CN", as for the host's own texts.
local texts = {
  en = {
    notes = "Notes",
    quick_notes = "Quick notes",
    new_note = "New note",
    new_folder = "New folder",
    rename = "Rename",
    delete = "Delete",
    cancel = "Cancel",
    untitled_note = "Untitled",
    untitled_folder = "New folder",
    welcome_title = "Welcome",
    welcome_lines = {
      "Welcome to Quorvel",
      "Your notes live in the tree on the left. Hover a row and press its ⋮ button to add a note or a folder, rename or delete.",
      "Notes save themselves a moment after you stop typing; Ctrl+S saves at once.",
      "Format text with the toolbar above: bold, italic, lists, tables, code blocks and formulas.",
    },
    confirm_delete_note = "Delete the note “%s”? This cannot be undone.",
    confirm_delete_folder = "Delete the folder “%s” and everything in it? This cannot be undone.",
    saved = "All changes saved",
    saving = "Unsaved changes…",
    not_saved = "Not saved",
    save_failed = "Could not save “%s”: %s. Your text is still here; fix the problem and press Ctrl+S.",
    refused_note = "This note could not be read as a formatted note and is shown as plain text. It is not saved until you change it.",
    too_large_note = "This note is too large to edit and is shown read-only as plain text.",
    create_failed = "Could not create “%s”.",
    rename_failed = "Could not rename to “%s”: the name is taken or not allowed.",
    delete_failed = "Could not delete “%s”.",
    name_not_allowed = "A name cannot be empty, start with a dot or hold “/”.",
    missing_action = "This action is not available in this build.",
    history = "History",
    history_title = "History of “%s”",
    restore = "Restore",
    latest_version = "%s (current)",
    version_of = "The version of %s, read-only.",
    no_versions = "This note has no saved versions yet.",
    restored = "The version of %s is now the newest version.",
    syncing = "Syncing with the server…",
    synced = "In step with the server",
    not_synced = "Not in step with the server",
    not_sent = "Not sent to the server",
    listing_failed = "Could not get the notes from the server: %s. Shown are the notes on this computer (F5 tries again).",
    downloading = "Getting the newest “%s” from the server…",
    download_failed = "Could not get the newest “%s”: %s. Shown is the copy on this computer.",
    refused_upload = "The server refused the change to “%s”: %s (status %d). It is kept here and sent again at the next start.",
    refused_rename = "The server refused to rename “%s”: %s (status %d). It is kept here and sent again at the next start.",
    refused_delete = "The server refused to delete “%s”: %s (status %d). It is kept here and sent again at the next start.",
    status_401 = "the account or password is wrong",
    status_403 = "it does not allow this",
    status_404 = "it does not have it",
    status_413 = "it is too large for the server",
    status_507 = "the server is full",
    status_none = "the server could not be reached",
    status_other = "the server answered with error %d",
  },
  zh = {
    notes = "笔记",
    quick_notes = "快速笔记",
    new_note = "新建笔记",
    new_folder = "新建文件夹",
    rename = "重命名",
    delete = "删除",
    cancel = "取消",
    untitled_note = "无标题",
    untitled_folder = "新建文件夹",
    welcome_title = "欢迎",
    welcome_lines = {
      "欢迎使用 Quorvel",
      "笔记在左侧的树中。把鼠标移到一行上，按它的 ⋮ 按钮即可新建笔记或文件夹、重命名或删除。",
      "停止输入片刻后笔记会自动保存；按 Ctrl+S 立即保存。",
      "用上方的工具栏设置格式：粗体、斜体、列表、表格、代码块和公式。",
    },
    confirm_delete_note = "删除笔记“%s”？此操作无法撤销。",
    confirm_delete_folder = "删除文件夹“%s”及其中的全部内容？此操作无法撤销。",
    saved = "所有更改已保存",
    saving = "有未保存的更改…",
    not_saved = "未保存",
    save_failed = "无法保存“%s”：%s。文字仍在编辑器中；解决问题后按 Ctrl+S。",
    refused_note = "此笔记无法按格式读取，以纯文本显示。在你修改之前不会保存。",
    too_large_note = "此笔记太大，无法编辑，以只读纯文本显示。",
    create_failed = "无法创建“%s”。",
    rename_failed = "无法重命名为“%s”：名称已被使用或不允许。",
    delete_failed = "无法删除“%s”。",
    name_not_allowed = "名称不能为空、不能以点开头，也不能包含“/”。",
    missing_action = "此版本中没有这个操作。",
    history = "历史版本",
    history_title = "“%s”的历史版本",
    restore = "恢复",
    latest_version = "%s（当前）",
    version_of = "%s 的版本，只读。",
    no_versions = "此笔记还没有保存过的版本。",
    restored = "%s 的版本已成为最新版本。",
    syncing = "正在与服务器同步…",
    synced = "已与服务器同步",
    not_synced = "未与服务器同步",
    not_sent = "未发送到服务器",
    listing_failed = "无法从服务器获取笔记：%s。显示的是本机上的笔记（按 F5 重试）。",
    downloading = "正在从服务器获取最新的“%s”…",
    download_failed = "无法从服务器获取最新的“%s”：%s。这是本机上的副本。",
    refused_upload = "服务器拒绝了对“%s”的更改：%s（状态 %d）。更改保留在本机，下次启动时再次发送。",
    refused_rename = "服务器拒绝重命名“%s”：%s（状态 %d）。重命名保留在本机，下次启动时再次发送。",
    refused_delete = "服务器拒绝删除“%s”：%s（状态 %d）。删除保留在本机，下次启动时再次发送。",
    status_401 = "账户或密码错误",
    status_403 = "服务器不允许此操作",
    status_404 = "服务器上没有它",
    status_413 = "对服务器来说太大",
    status_507 = "服务器已满",
    status_none = "无法连接服务器",
    status_other = "服务器返回错误 %d",
  },
}

local function language()
  for _, name in ipairs({"LC_ALL", "LC_MESSAGES", "LANG"}) do
    local value = os.getenv(name)
    if value and value ~= "" then return value:sub(1, 5) == "zh_CN" and "zh" or "en" end
  end
  return "en"
end

local i18n = {language = language()}
local table_ = texts[i18n.language]

-- The text of `key`, formatted with the further arguments when there are any; the key itself when no
-- table has it.
function i18n.t(key, ...)
  local text = table_[key] or texts.en[key] or key
  if select("#", ...) > 0 then return string.format(text, ...) end
  return text
end

return i18n
