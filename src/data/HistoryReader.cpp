#include "data/HistoryReader.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "common/Log.h"
#include "common/TextCodec.h"
#include "thread/NoteThread.h"

namespace data {
namespace {

constexpr std::chrono::milliseconds kFirstPause{100}, kLongestPause{2000};

struct HistoryRead {
  HistoryRead(std::shared_ptr<version::IGitClient> git, const std::string& path) : client(std::move(git)), walk(path) {}
  const std::shared_ptr<version::IGitClient> client;
  version::LogWalk walk;
  std::string refused;
  std::function<std::string()> readNote;
  std::function<bool(GitHistory&)> page;
  bool shown = false;  // a page with versions (or the last) went out
  std::chrono::milliseconds pause = kFirstPause;
};

// The next page. Pages with no version that end nothing are read through at once.
GitHistory ReadPage(HistoryRead& read) {
  GitHistory history;
  history.complete = true;
  if (!read.refused.empty()) {
    history.problem = read.refused;
  } else if (read.client) {
    for (;;) {
      version::GitResult<GitLogList> page = read.client->ReadLogPage(read.walk);
      history.logs = std::move(page.value);
      history.problem = std::move(page.problem);
      history.complete = read.walk.complete;
      history.waiting = page.missed;
      if (read.shown || !history.logs.empty() || history.complete || history.waiting) break;
    }
  }
  if (!read.shown && (!history.logs.empty() || history.complete)) {
    read.shown = true;
    if (!history.logs.empty())
      history.newest = read.client->GetRevisionContent(read.walk.path, history.logs.front()->id).value;
    history.current = read.readNote();
    // The note is its newest version: its text need not go to the UI thread twice (a note may be huge).
    if (history.current == history.newest) history.current.clear();
  }
  return history;
}

void ReadNext(std::shared_ptr<HistoryRead> read);

// On UI: hands the page on and asks for the next one, after a pause when git gave no answer.
void HandOn(const std::shared_ptr<HistoryRead>& read, GitHistory& history) {
  if (!read->page(history) || history.complete) return;
  std::chrono::milliseconds pause{0};
  if (history.waiting) {
    pause = read->pause;
    read->pause = std::min(read->pause * 2, kLongestPause);
  } else {
    read->pause = kFirstPause;
  }
  const thread::Location from("data::ReadHistoryInPages");
  const auto next = [read]() mutable { ReadNext(std::move(read)); };
  if (!(pause.count() ? thread::NoteThread::PostDelayedTask(thread::NoteThread::FILE, from, next, pause)
                      : thread::NoteThread::PostTask(thread::NoteThread::FILE, from, next)))
    LOG_DEBUG("FILE thread not running; the history of %s is not read on", SanitizeUtf8(read->walk.path).c_str());
}

// On FILE: reads a page and posts it to UI, with the read: the window's function ends on the UI thread.
void ReadNext(std::shared_ptr<HistoryRead> read) {
  auto history = std::make_shared<GitHistory>(ReadPage(*read));
  const std::string path = read->walk.path;
  if (!thread::NoteThread::PostTask(thread::NoteThread::UI, thread::Location("data::ReadHistoryInPages"),
                                    [read = std::move(read), history] { HandOn(read, *history); }))
    LOG_DEBUG("UI loop not running; the history of %s is not shown", SanitizeUtf8(path).c_str());
}

}  // namespace

void ReadHistoryInPages(std::shared_ptr<version::IGitClient> client, const std::string& path,
                        const std::string& refused, std::function<std::string()> readNote,
                        std::function<bool(GitHistory&)> page) {
  auto read = std::make_shared<HistoryRead>(std::move(client), path);
  read->refused = refused;
  read->readNote = std::move(readNote);
  read->page = std::move(page);
  if (thread::NoteThread::PostTask(thread::NoteThread::FILE, thread::Location("data::ReadHistoryInPages"),
                                   [read]() mutable { ReadNext(std::move(read)); }))
    return;
  for (;;) {
    GitHistory history = ReadPage(*read);
    if (history.waiting) history.complete = true;  // nobody to ask again later
    if (!read->page(history) || history.complete) return;
  }
}

}  // namespace data
