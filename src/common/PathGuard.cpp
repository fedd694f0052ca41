/*
 * Checks names and relative paths that come from outside. IsSafeName tests one component;
 * NormalizeRelative splits at "/" and rebuilds the path without empty and "." parts, refusing the
 * whole on any ".." or ".git". IsSafeRelativePath and JoinInside build on it, and JoinInside and
 * CheckName log refusals through Printable.
 */
#include "common/PathGuard.h"

#include "common/Log.h"
#include "common/TextCodec.h"

namespace pathguard {
namespace {

std::string Printable(std::string_view text) {
  std::string out;
  // NULs become '?' because the %s in a log line would end at the first NUL.
  for (char c : SanitizeUtf8(text)) out += (c == '\0') ? '?' : c;
  return out;
}

}  // namespace

bool IsSafeName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos && IsValidUtf8(name);
}

bool NormalizeRelative(std::string_view relative, std::string& out) {
  out.clear();
  if (relative.find('\0') != std::string_view::npos || (!relative.empty() && relative[0] == '/') ||
      !IsValidUtf8(relative))
    return false;
  size_t pos = 0;
  // "<=" lets the part after the last "/" be handled; "x/" gives parts "x" and "", hence "x".
  while (pos <= relative.size()) {
    size_t next = relative.find('/', pos);
    if (next == std::string_view::npos) next = relative.size();
    const std::string_view part = relative.substr(pos, next - pos);
    // ".." is refused anywhere, even where it would stay inside, as in "a/../b".
    if (part == ".." || part == ".git") return false;
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    pos = next + 1;
  }
  return true;
}

bool IsSafeRelativePath(std::string_view relative) {
  std::string ignored;
  return NormalizeRelative(relative, ignored);
}

std::string JoinInside(const std::string& root, std::string_view relative) {
  std::string normal;
  if (root.empty() || !NormalizeRelative(relative, normal)) {
    LOG_WARN("refused path \"%s\"", Printable(relative).c_str());
    return {};
  }
  std::string out = root;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (!normal.empty()) out += "/" + normal;
  return out;
}

bool CheckName(std::string_view name, const char* what) {
  if (IsSafeName(name)) return true;
  LOG_WARN("refused %s \"%s\"", what, Printable(name).c_str());
  return false;
}

}  // namespace pathguard
