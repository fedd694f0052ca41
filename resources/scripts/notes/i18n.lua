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
    -- devices and WebDAV accounts
    webdav_device = "%s (WebDAV)",
    add_account = "Add a WebDAV account…",
    remove_account = "Remove this account…",
    confirm_remove_account = "Remove the account “%s”? Its local copy, with any changes not yet sent, is deleted; the server is untouched.",
    remove = "Remove",
    account_checking = "Connecting to the server…",
    account_incomplete = "Fill in the server address and the account.",
    account_refused = "Not added: could not connect, or the server refused the account: check the address, account and password.",
    account_added = "Account “%s” added.",
    account_removed = "Account “%s” removed; its local copy is deleted.",
    remove_failed = "Could not delete the local copy of “%s”.",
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
    -- devices and WebDAV accounts
    webdav_device = "%s（WebDAV）",
    add_account = "添加 WebDAV 账户…",
    remove_account = "移除此账户…",
    confirm_remove_account = "移除账户“%s”？它的本地副本（包括尚未发送的更改）将被删除；服务器不受影响。",
    remove = "移除",
    account_checking = "正在连接服务器…",
    account_incomplete = "请填写服务器地址和账户。",
    account_refused = "未添加：无法连接，或服务器拒绝了该账户：请检查地址、账户和密码。",
    account_added = "已添加账户“%s”。",
    account_removed = "已移除账户“%s”；其本地副本已删除。",
    remove_failed = "无法删除“%s”的本地副本。",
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
