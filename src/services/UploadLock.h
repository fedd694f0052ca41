#pragma once
// A WebDAV write lock held on one note around the look at the server's copy and the upload, so that another
// device's look and upload of that note wait until this one has landed: two devices saving in the same moment
// then meet as a conflict instead of one replacing the other. The lock asks the server to drop it after a
// short timeout, so one left by a device that was killed ends by itself; while it is held, a thread of its own asks
// the server to keep it for another timeout every third of one, so that a slow upload never outlives it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "webdav/WebdavClient.h"

namespace service {

class UploadLock {
 public:
  struct Timing {
    std::chrono::seconds timeout{15};           // asked of the server
    std::chrono::milliseconds wait{20000};      // the longest wait for another device's lock
    std::chrono::milliseconds retryPause{250};  // between tries while another device holds one
  };
  // What taking the lock came to: held; none granted (the server has no locks, or answered the LOCK with a
  // refusal); or no answer, or another device's lock outlasted the wait: `failure()` is then the upload's
  // outcome, a failure that may pass.
  enum class State { held, none, failed };

  // Takes the lock on `remote`, trying again while another device holds one (423) until `timing.wait` has passed.
  // `pause` waits the time it is given and is true when the service stopped meanwhile (the lock is then failed).
  UploadLock(const WebDAV::Client& client, std::string remote, const Timing& timing,
             const std::function<bool(std::chrono::milliseconds)>& pause);
  // Releases a held lock; one that cannot be released expires on the server.
  ~UploadLock();
  UploadLock(const UploadLock&) = delete;
  UploadLock& operator=(const UploadLock&) = delete;

  State state() const { return state_; }
  // The server answered the LOCK with a refusal that will not pass by itself (405, 501, 403, ...), rather than one
  // about the note (404, 409, 410) or one that may pass: it is not asked again.
  bool unsupported() const;
  const std::string& token() const { return token_; }
  const WebDAV::Result& failure() const { return failure_; }
  // The lock is held and the server has certainly kept it until now: the last grant or refresh it answered was
  // sent less than its timeout ago, and no refresh was refused. An upload that lands when this is false may have
  // landed after the lock ended.
  bool kept() const;

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr int kReleaseAttempts = 3;
  // The keeper thread: refreshes the lock every third of its timeout until the lock is released.
  void keep();
  void stopKeeping();

  const WebDAV::Client& client_;
  std::string remote_;
  std::chrono::seconds timeout_;
  std::string token_;
  State state_ = State::none;
  WebDAV::Result failure_;
  mutable std::mutex mutex_;  // guards what the keeper changes: confirmed_, lost_, stopping_
  std::condition_variable wake_;
  Clock::time_point confirmed_;  // when the last grant or refresh the server answered was sent
  bool lost_ = false;
  bool stopping_ = false;
  std::thread keeper_;
};

}  // namespace service
