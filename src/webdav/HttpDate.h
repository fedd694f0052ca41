#pragma once
// Dates of WebDAV properties: "Sun, 06 Nov 1994 08:49:37 GMT", "2024-01-15T10:20:30+08:00", "15/01/2024 10:20:30".
#include <cstdint>
#include <string_view>

// Seconds since 1970-01-01T00:00:00Z. The fields are UTC unless a "+hh:mm" or "-hh:mm" offset follows;
// the local time zone never enters. 0 when the text holds no valid date.
int64_t parseHttpDate(std::string_view text);
