#pragma once
// A note's versions read for its History window a page at a time, off the UI thread: each page is read on `FILE`
// (one step on the repository's worker, see version::IGitClient::ReadLogPage) and handed to the UI thread, which
// asks for the next one. However long the history, its rows come as they are read; a page git does not answer
// in time (busy with another step, or slow) is asked again after a pause, for as long as the window wants more.
#include <functional>
#include <memory>
#include <string>

#include "data/IDataSourceDevice.h"
#include "version/IGitClient.h"

namespace data {

// Reads the versions of the note at `path` (normalised, relative to the repository) with `client` (none: no
// versions) and calls `page` on the UI thread with each page, until it answers false or the last page is handed
// on. The first page with versions, or the last when there are none, also holds the newest version's text and
// the note's text now (`readNote`, called on `FILE`; "" when it is the newest version's). A `refused` reason is
// the only page's problem. Without
// a running `FILE` thread, every page is read and handed on before the call returns, and a page git does not
// answer in time ends the read.
void ReadHistoryInPages(std::shared_ptr<version::IGitClient> client, const std::string& path,
                        const std::string& refused, std::function<std::string()> readNote,
                        std::function<bool(GitHistory&)> page);

}  // namespace data
