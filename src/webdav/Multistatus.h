#pragma once
// Reads the multistatus reply of a PROPFIND into listing entries.
#include <optional>
#include <string_view>
#include <vector>

#include "webdav/WebdavEntry.h"

namespace WebDAV {

// The entries of `body` in reply order, without the listed folder itself (`folderPath`, the decoded
// server path of the request) unless `keepFolder`. Element names count by their local part, whatever the namespace.
// Responses whose href is missing, holds an encoded NUL or a "." or ".." segment are dropped.
// An href given as a full URL counts by its path when it names `origin` ("scheme://host:port" of the
// request, CurlUrl::origin) and is dropped (WARN) when it names another scheme, host or port.
// A getetag that is no entity-tag (IsEntityTag) counts as none (one WARN for the reply).
// Nothing when the body is not a complete multistatus document.
std::optional<std::vector<WebdavEntry>> parseMultistatus(std::string_view body, std::string_view folderPath,
                                                        std::string_view origin, bool keepFolder = false);

}  // namespace WebDAV
