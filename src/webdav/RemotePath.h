#pragma once
// Remote paths of WebDAV requests: UTF-8 texts with "/" between segments, taken below the server URL.
// A normalised path begins with "/" and holds no "//" and no "." segment; its folder form ends in "/".
#include <string>
#include <string_view>
#include <vector>

#include "common/RemotePathConstants.h"

namespace RemotePath {

using remotepath::root;
using remotepath::separator;

enum class Form { file, folder };

// The file form keeps a trailing "/" that the path already has; the folder form adds one.
std::string normalize(std::string_view path, Form form);
// The non-empty segments, in order.
std::vector<std::string> split(std::string_view path);
// Each segment percent-escaped (every byte but letters, digits and "-._~"), separators kept.
std::string escape(std::string_view normalized);
bool endsWithSeparator(std::string_view path);
// Equal once one trailing "/" is dropped from each: "/Notes" names the same resource as "/Notes/".
bool sameResource(std::string_view a, std::string_view b);
// False for a path that may not reach a request: a ".." segment or a NUL byte.
bool isRequestable(std::string_view path);
// `text` with every "%XY" decoded ("+" stays "+"); may hold NUL bytes.
std::string percentDecode(std::string_view text);

}  // namespace RemotePath
