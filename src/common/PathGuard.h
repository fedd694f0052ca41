#pragma once
// The one guard for paths that come from outside (scripts, documents, servers): a name is one
// component; a relative path stays inside its root and never names ".git". Both are valid UTF-8: a name
// of other bytes cannot be told apart from its U+FFFD spelling once converted. Refusals log WARN.
#include <string>
#include <string_view>

namespace pathguard {

// One component: valid UTF-8, not empty, no "/", no NUL, not "." or "..".
bool IsSafeName(std::string_view name);
// Relative, valid UTF-8, no NUL, no ".." or ".git" component. "" and "." name the root itself.
bool IsSafeRelativePath(std::string_view relative);
// `relative` normalised ("a//b/./c" -> "a/b/c", "" for the root); false when refused (nothing logged).
bool NormalizeRelative(std::string_view relative, std::string& out);
// root + "/" + the normalised relative path; "" when refused (WARN logged).
std::string JoinInside(const std::string& root, std::string_view relative);
// Like IsSafeName, logging WARN with `what` when refused.
bool CheckName(std::string_view name, const char* what);

}  // namespace pathguard
