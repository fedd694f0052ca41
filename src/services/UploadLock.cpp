#include "services/UploadLock.h"

#include <algorithm>

#include "common/Log.h"

namespace service {

UploadLock::UploadLock(const WebDAV::Client& client, std::string remote, const Timing& timing,
                       const std::function<bool(std::chrono::milliseconds)>& pause)
    : client_(client), remote_(std::move(remote)), timeout_(timing.timeout) {
  // Ends: each turn either returns or pauses, and the turns stop once the wait has passed.
  const auto until = std::chrono::steady_clock::now() + timing.wait;
  for (;;) {
    const Clock::time_point asked = Clock::now();
    const WebDAV::Result result = client_.lock(remote_, timing.timeout, token_);
    if (result) {
      state_ = State::held;
      confirmed_ = asked;
      keeper_ = std::thread([this] { keep(); });
      return;
    }
    failure_ = result;
    // No answer: the upload would get none either, and is tried again as such a failure is.
    if (result.unreachable || result.interrupted || result.aborted || result.local || result.status == 0) {
      state_ = State::failed;
      return;
    }
    if (result.status != 423) {
      LOG_INFO("the server grants no lock on %s (status %ld): the upload looks at its copy again after it lands",
               remote_.c_str(), result.status);
      state_ = State::none;
      return;
    }
    if (std::chrono::steady_clock::now() >= until) {
      LOG_WARN("%s stayed locked by another device for %lld ms: the upload is tried again later", remote_.c_str(),
               static_cast<long long>(timing.wait.count()));
      state_ = State::failed;
      return;
    }
    if (pause(timing.retryPause)) {
      state_ = State::failed;
      failure_.aborted = true;
      return;
    }
  }
}

bool UploadLock::unsupported() const {
  if (state_ != State::none) return false;
  switch (const long status = failure_.status) {
    case 404:
    case 408:
    case 409:
    case 410:
    case 429:
      return false;
    default:
      return status == 501 || (status >= 400 && status < 500);
  }
}

bool UploadLock::kept() const {
  if (state_ != State::held) return false;
  std::lock_guard<std::mutex> guard(mutex_);
  return !lost_ && Clock::now() - confirmed_ < timeout_;
}

void UploadLock::keep() {
  const auto every = std::max(std::chrono::milliseconds(timeout_) / 3, std::chrono::milliseconds(200));
  std::unique_lock<std::mutex> guard(mutex_);
  // Ends: each turn waits on stopping_, which the destructor sets before it joins; a refresh ends by the
  // client's limits or its abort flag.
  while (!wake_.wait_for(guard, every, [this] { return stopping_; })) {
    guard.unlock();
    const Clock::time_point asked = Clock::now();
    const WebDAV::Result refreshed = client_.refreshLock(remote_, timeout_, token_);
    guard.lock();
    if (refreshed) {
      confirmed_ = asked;
      continue;
    }
    // No answer, or one that may pass: asked again at the next turn, while the lock may still hold.
    const bool passing = refreshed.unreachable || refreshed.interrupted || refreshed.aborted ||
                         refreshed.status == 0 || refreshed.status >= 500;
    if (passing) continue;
    LOG_WARN("the server no longer keeps the lock on %s (status %ld): the upload looks at its copy after it lands",
             remote_.c_str(), refreshed.status);
    lost_ = true;
    return;
  }
}

void UploadLock::stopKeeping() {
  if (!keeper_.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  keeper_.join();
}

UploadLock::~UploadLock() {
  stopKeeping();
  if (state_ != State::held) return;
  // A lock left on the server holds up moves and deletes of the note and its folders until it expires: a release
  // that got no answer, or a passing failure, is sent again a few times.
  WebDAV::Result released;
  for (int attempt = 0; attempt < kReleaseAttempts; ++attempt) {
    released = client_.unlock(remote_, token_);
    const bool passing = released.unreachable || released.interrupted || released.status == 0 ||
                         released.status >= 500;
    if (released || released.aborted || !passing) break;
  }
  if (!released && !released.aborted)
    LOG_WARN("cannot release the lock on %s (status %ld): the server drops it after its timeout", remote_.c_str(),
             released.status);
}

}  // namespace service
