#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Log.h"
#include "common/PathHelper.h"
#include "services/WebdavRecords.h"
#include "services/WebdavService.h"
#include "storage/RedisDB.h"

// The conditional upload of a note and its triage: the look at the server's copy, the write lock (UploadLock), the
// upload itself, and the road of a 412.
// Invariant: an upload replaces only the server copy the note's base names (none, for a note never sent or gone from
// the server; the empty copy its own lock made); any other
// copy found is this device's own (a text it sent or its base's text, told by its hash), which becomes the base, or
// another device's, which ends the upload as a conflict so that the caller keeps both texts. What is sent is
// recorded before it goes, so a copy whose reply was lost is still known as this device's own.
// Why it ends: each try ends the upload, or is followed by another only in one of these ways, each bounded:
// - a copy other than the base looked at as this device's own: at most kOwnCopyTries (ownTries_, in takeOwn);
// - a new copy that got the tag of the one it replaced, sent again: at most kAmbiguousResends (resends_, in
//   accepted);
// - a 412 under a lock the server dropped: the lock is taken once more, once (relocked_, in refused);
// - a 423 to an upload sent without a lock: the lock is taken, once, which waits for the other one (lockedOut_);
// - a 412 naming the very copy the upload was based on (a weak ETag): at most kWeakEtagRefusals pauses
//   (falseConflicts_, in refused), then the road changes;
// - a road change: the road only ever leaves Road::ifMatch, and on the other roads a 412 ends the upload;
// - a note gone from the server: its base is forgotten, at most once for each base it had (the first one and those
//   the two limits above set);
// - an empty copy under this upload's lock (the one its LOCK made): gone over as new once (overOwnLock_);
// - a copy looked at late (lookLate) ends the upload: it is the one sent, another device's (a conflict), or gone
//   (moved or removed by another device after the upload landed: the upload succeeded).
// The lock's own waits end by its Timing::wait. Across uploads, a note whose uploads meet another copy more than
// kConflictsInRow times in a row after each took the server's copy, while that copy's length and time stay as they
// were, is parked (Device::conflictsInRow, in conflict).

namespace service {
using namespace records;

namespace {

// Uploads of a note in a row that may meet another copy on the server before the note is parked: each one is
// answered by taking the server's copy, so more tell of a server that does not keep what it is sent.
constexpr int kConflictsInRow = 3;

// Looks at a copy other than the base to tell whether it is this device's own: more tell of a server whose copies
// change under every look.
constexpr int kOwnCopyTries = 2;

// Sends again of a new copy that got the tag of the copy it replaced.
constexpr int kAmbiguousResends = 2;

// Pauses after a 412 naming the copy the upload was based on, before the server's uploads look at its copy first.
constexpr int kWeakEtagRefusals = 3;

// Not an answer of the server: the upload stays queued.
WebDAV::Result Stopped() {
  WebDAV::Result stopped;
  stopped.aborted = true;
  return stopped;
}

bool Gone(const WebDAV::Result& look) { return !look && (look.status == 404 || look.status == 410); }

// A copy named by its second and length only, which two copies of one length written in one second share: no ETag,
// or one made of them (nginx: "<seconds in hex>-<length in hex>").
bool NamedBySecondAndLength(const WebDAV::Result& copy) {
  std::string_view tag = copy.etag;
  if (tag.starts_with("W/")) tag.remove_prefix(2);
  if (tag.size() < 2 || tag.front() != '"' || tag.back() != '"') return true;
  tag = tag.substr(1, tag.size() - 2);
  const size_t dash = tag.find('-');
  if (dash == 0 || dash == std::string_view::npos) return false;
  const std::string_view seconds = tag.substr(0, dash);
  if (seconds.find_first_not_of("0123456789abcdef") != std::string_view::npos) return false;
  char length[32];
  std::snprintf(length, sizeof length, "%llx", static_cast<unsigned long long>(copy.size));
  return tag.substr(dash + 1) == length;
}

}  // namespace

// One conditional upload of a note: the state its tries share.
class WebdavService::ConditionalUpload {
 public:
  ConditionalUpload(WebdavService& service, Device& device, Account& account, const std::string& relative,
                    const std::string& local)
      : service_(service),
        store_(*service.store_),
        device_(device),
        account_(account),
        client_(account.client),
        relative_(relative),
        local_(local),
        path_(PathHelper::concatPath(device.root, relative)),
        key_(kEtagPrefix + path_),
        record_(ReadRecord(store_, key_)),
        base_(CopyOf(record_, key_)) {}

  // Tries until the upload ends; see the top of this file for why it does.
  Attempt run(Road road) {
    road_ = road;
    for (;;)
      if (Ending ending = tryOnce()) return *std::move(ending);
  }

 private:
  // The end of the upload; nothing when another try follows.
  using Ending = std::optional<Attempt>;
  static constexpr std::nullopt_t kTryAgain = std::nullopt;

  // A copy other than the base that is this device's own, taken as the base; `holdsLocal` when it also holds the
  // local text, which is then on the server already.
  struct Own {
    bool taken = false;
    std::optional<WebDAV::Result> holdsLocal;
  };

  Ending tryOnce();
  // After a 2xx: the copy is checked to be the one sent before it becomes the base.
  Ending accepted(WebDAV::Result result, const std::optional<LocalText>& text, const struct stat& sent);
  // After a 412: which copy the server holds tells a real conflict from one the server only thinks it sees.
  Ending refused(const WebDAV::Result& result, const WebDAV::Condition& condition);
  // After a 412 where the server holds a copy other than the base.
  Ending otherCopyAfterRefusal(const WebDAV::Result& look);
  // After a 423 to an upload sent without a lock: another device holds the note locked while its upload runs (and
  // keeps it so as long as that runs). This upload takes the lock itself, which waits until the other one ends
  // (UploadLock's wait; then it fails as a failure that may pass), and goes again under it.
  Ending lockedOut(const WebDAV::Result& result);
  // After a 2xx where nothing kept another device's upload from landing at the same moment: no lock kept until
  // the reply, and a server that checks If-Match apart from its write (its upload replies name no copy) or a look
  // of ours as the condition where a copy is named by its second and length only. The server's copy is read once
  // its second has passed, when an upload that passed its check with this one has written too, and told by its
  // bytes: nothing when it holds the bytes sent (`result` then names it), else the end of the upload: another
  // device's copy, a conflict.
  Ending lookLate(WebDAV::Result& result, const LocalText& text);

  // Where the server leaves a window between the look (or its If-Match check) and the write, a write lock on the
  // note, held until the upload is recorded, makes another device's upload of it wait and then meet this copy. Not
  // taken for a note the server does not hold (a LOCK would make an empty file there), nor where If-Match is
  // honoured until an upload's reply showed the server writes apart from its check (lighttpd, which writes in one
  // step, also keeps a lock left by a killed device for good), unless an upload met another device's lock (423).
  // Without a lock the copy is looked at again after the upload: another device's copy found there is kept as a
  // conflict. False when the lock could not be taken.
  bool takeLock();
  // Before a lock is taken where no look follows it (If-Match): whether the server holds the note. A LOCK of an
  // address the server lacks makes an empty file there (Apache's lock-null resource): a note gone goes up as new
  // instead, with no lock.
  bool onServer();
  // A look under this upload's lock that finds an empty copy: the one the lock itself made (the note went between
  // the look and the LOCK). Nobody's text: the note goes up over it as new, under the lock.
  bool madeByOwnLock(const WebDAV::Result& look);
  bool same(const WebDAV::Result& look) const;
  // Another copy than the base is this device's own when it holds a text sent over the base whose reply was lost
  // (or whose run ended before the reply was recorded), or the base's own text: it becomes the base.
  Own takeOwn(const WebDAV::Result& look);
  void keepBase(const WebDAV::Result& copy, const struct stat& st, const std::string& hash);

  static Attempt finish(const WebDAV::Result& result);
  // Another copy is on the server: the caller keeps both texts. A note whose uploads keep meeting another copy
  // right after taking the server's is parked instead: the server does not keep what it is sent.
  Attempt conflict(const WebDAV::Result& look);
  // The server refuses the upload whatever copy it holds: not a conflict, nothing to keep.
  Attempt refusal(const WebDAV::Result& answer);
  // The server holds the local text now: the note is in step without waiting for a listing. The new base, when
  // given, the listed copy and the end of a conflict go in one write.
  Attempt succeeded(const WebDAV::Result& copy, const nlohmann::json* newBase = nullptr);

  WebdavService& service_;
  RedisDB& store_;
  Device& device_;
  Account& account_;
  const std::shared_ptr<const WebDAV::Client> client_;
  const std::string& relative_;
  const std::string& local_;
  const std::string path_, key_;
  nlohmann::json record_;
  std::optional<BaseCopy> base_;
  Road road_ = Road::ifMatch;
  std::optional<UploadLock> lock_;
  // The limits of the tries (see the top of this file).
  int ownTries_ = 0;
  int resends_ = 0;
  bool relocked_ = false;
  bool lockedOut_ = false;
  int falseConflicts_ = 0;
  bool overOwnLock_ = false;  // once, by madeByOwnLock
  // Whether the lock was kept until the last PUT's reply.
  bool lockKept_ = false;
};

WebdavService::ConditionalUpload::Ending WebdavService::ConditionalUpload::tryOnce() {
  if (!takeLock()) return finish(lock_->failure());
  WebDAV::Condition condition;
  if (base_) condition.ifMatch = base_->etag;
  else condition.ifNoneMatch = true;
  if (!overOwnLock_ && (road_ != Road::ifMatch || (base_ && base_->etag.empty()))) {
    const WebDAV::Result look = client_->exists(relative_);
    if (madeByOwnLock(look)) return kTryAgain;
    const bool gone = Gone(look);
    if (!look && !gone) return finish(look);
    if (look && !same(look)) {
      const Own own = takeOwn(look);
      if (!own.taken) return conflict(look);
      if (own.holdsLocal) return succeeded(*own.holdsLocal);
      return kTryAgain;
    }
    // The look is the condition: a server whose ETags If-Match cannot name would refuse one.
    if (gone || road_ != Road::ifMatch) condition = {};
  }
  if (overOwnLock_) condition = {};
  if (lock_) condition.lockToken = lock_->token();
  // What is sent is recorded first, so that its copy is known as this device's own when the reply is lost. The
  // text read is the one sent, also when a save replaces the file meanwhile.
  const std::optional<LocalText> text = ReadLocalText(local_);
  if (text && (!base_ || text->hash != base_->hash)) NoteSent(store_, key_, record_, text->hash);
  // A file that could not be read is left to the client, whose failure tells why.
  struct stat sent {};
  WebDAV::Result result;
  if (text) {
    sent = text->st;
    result = client_->uploadBytes(relative_, text->bytes, condition);
  } else {
    result = client_->upload(relative_, local_, condition, &sent);
  }
  lockKept_ = lock_ && lock_->kept();
  const Settings& settings = service_.settings_;
  if (settings.faultAfterPutReply && settings.faultAfterPutReply()) return finish(Stopped());
  if (result) return accepted(std::move(result), text, sent);
  if (result.status == 423) return lockedOut(result);
  if (result.status != 412) return finish(result);
  return refused(result, condition);
}

WebdavService::ConditionalUpload::Ending WebdavService::ConditionalUpload::accepted(
    WebDAV::Result result, const std::optional<LocalText>& text, const struct stat& sent) {
  const std::string hash = text ? text->hash : std::string();
  if (road_ == Road::ifMatch && account_.replyTagged != result.replyTagged) {
    account_.replyTagged = result.replyTagged;
    store_.set(kReplyTagPrefix + device_.root, account_.info.url + (result.replyTagged ? "\n1" : "\n0"));
  }
  if (road_ == Road::lookByTime) {
    // The reply's ETag names nothing: the copy is known by its time and length.
    const WebDAV::Result look = client_->exists(relative_);
    if (look && !look.collection) {
      result.modified = look.modified;
      result.size = look.size;
    }
  } else if (!lock_ && road_ != Road::ifMatch && result.replyTagged) {
    // No lock: another device's upload may have landed right after this one.
    const WebDAV::Result look = client_->exists(relative_);
    if (look && !look.collection && !SameCopy(result.etag, 0, result.size, look.etag, look.modified, look.size))
      return conflict(look);
  }
  // A reply without an ETag is named by a look, which can find another machine's copy written right after
  // this one: not this device's text, so the caller keeps both rather than taking it as the base.
  if (text && result.size != text->bytes.size()) return conflict(result);
  // A copy whose ETag (or time and length) is the one of the copy it replaced cannot be told from it by
  // another device: it is sent again once the server's second has passed, which gives it a tag of its own.
  const bool sameText = !hash.empty() && base_ && hash == base_->hash;
  const bool alike = base_ && same(result) && !sameText;
  if (alike && ++resends_ <= kAmbiguousResends) {
    keepBase(result, sent, hash);
    LOG_INFO("the server gave the new copy of %s the tag of the one it replaced: sending it again",
             relative_.c_str());
    if (service_.pause(device_, service_.settings_.ambiguousTagPause)) return finish(Stopped());
    return kTryAgain;
  }
  if (text)
    if (Ending late = lookLate(result, *text)) return late;
  const nlohmann::json newBase = BaseJson(result, sent, hash);
  return succeeded(result, &newBase);
}

WebdavService::ConditionalUpload::Ending WebdavService::ConditionalUpload::lookLate(WebDAV::Result& result,
                                                                                     const LocalText& text) {
  // A server that checks If-Match and writes in one step (its reply names the copy) keeps the copies apart.
  if (lockKept_ || (road_ == Road::ifMatch && result.replyTagged)) return std::nullopt;
  if (road_ == Road::lookByEtag && !NamedBySecondAndLength(result)) return std::nullopt;
  if (lock_ && !lockKept_)
    LOG_WARN("the upload of %s may have landed after its lock ended: its copy is looked at again", relative_.c_str());
  if (service_.pause(device_, service_.settings_.ambiguousTagPause)) return finish(Stopped());
  std::string copy = (std::filesystem::temp_directory_path() / "quorvel-late-XXXXXX").string();
  const int fd = ::mkstemp(copy.data());
  if (fd < 0) {
    WebDAV::Result failed;
    failed.local = true;
    failed.reason = "cannot make a temporary file";
    return finish(failed);
  }
  ::close(fd);
  const WebDAV::Result fetched = client_->download(relative_, copy);
  const std::optional<LocalText> there = fetched ? ReadLocalText(copy) : std::nullopt;
  ::unlink(copy.c_str());
  if (Gone(fetched)) {
    // The server took the upload (its reply said so); another device moved or removed the note since. The copy
    // sent is the base: the note was on the server, and is not sent again as new.
    LOG_INFO("%s went from the server after its upload landed (another device moved or removed it)",
             relative_.c_str());
    if (store_.get(kModifyTimePrefix + path_).empty())
      store_.set(kModifyTimePrefix + path_, std::to_string(result.modified != 0 ? result.modified : std::time(nullptr)));
    return std::nullopt;
  }
  if (!fetched) return finish(fetched);
  if (!there) {
    WebDAV::Result failed;
    failed.local = true;
    failed.reason = "cannot read the server's copy";
    return finish(failed);
  }
  if (there->hash != text.hash) {
    LOG_INFO("the server's copy of %s is another device's, written with this upload: keeping both", relative_.c_str());
    return conflict(fetched);
  }
  result.etag = fetched.etag;
  result.modified = fetched.modified;
  result.size = fetched.size;
  return std::nullopt;
}

WebdavService::ConditionalUpload::Ending WebdavService::ConditionalUpload::refused(
    const WebDAV::Result& result, const WebDAV::Condition& condition) {
  // Where If-Match is not honoured, a 412 under a lock is the If header of a lock the server dropped meanwhile
  // (it expired during a pause): the lock is taken once more.
  if (lock_ && !relocked_ && road_ != Road::ifMatch) {
    relocked_ = true;
    lock_.reset();
    return kTryAgain;
  }
  // No condition, or one the server does not honour, and still 412.
  if (road_ != Road::ifMatch || (condition.ifMatch.empty() && !condition.ifNoneMatch)) return refusal(result);
  const WebDAV::Result look = client_->exists(relative_);
  if (madeByOwnLock(look)) return kTryAgain;
  const bool gone = Gone(look);
  if (gone && !condition.ifNoneMatch) {
    base_.reset();  // removed on the server: the note goes up again, only where nothing is
    return kTryAgain;
  }
  // Nothing there, and still refused.
  if (gone) return refusal(result);
  // A look answered about another item tells nothing: the refusal stands for another copy.
  if (!look && look.status >= 200 && look.status < 300) return conflict(result);
  if (!look) return finish(look);
  if (!same(look)) return otherCopyAfterRefusal(look);
  // The copy it was based on, refused while its ETag is weak (Apache, about a second after a write). A server
  // that goes on refusing it cannot be given a condition: its uploads look at its copy first from now on.
  if (++falseConflicts_ > kWeakEtagRefusals) {
    service_.keepRoad(device_, account_, road_ = Road::lookByEtag);
    return kTryAgain;
  }
  if (service_.pause(device_, service_.settings_.weakEtagPause)) return finish(Stopped());
  return kTryAgain;
}

WebdavService::ConditionalUpload::Ending WebdavService::ConditionalUpload::otherCopyAfterRefusal(
    const WebDAV::Result& look) {
  const Own own = takeOwn(look);
  if (own.taken) {
    if (own.holdsLocal) return succeeded(*own.holdsLocal);
    return kTryAgain;
  }
  // A second look tells a server whose ETag changes at every answer from another copy.
  const WebDAV::Result again = client_->exists(relative_);
  if (!again || WebDAV::SameEtag(again.etag, look.etag) || again.modified != look.modified ||
      again.size != look.size || look.modified == 0)
    return conflict(look);
  service_.keepRoad(device_, account_, road_ = Road::lookByTime);
  if (!same(again)) return conflict(again);
  return kTryAgain;
}

WebdavService::ConditionalUpload::Ending WebdavService::ConditionalUpload::lockedOut(const WebDAV::Result& result) {
  if (lock_ || lockedOut_ || !base_ || account_.noLocks) return finish(result);
  lockedOut_ = true;
  LOG_INFO("%s is locked by another device's upload: this upload waits for the lock", relative_.c_str());
  return kTryAgain;
}

bool WebdavService::ConditionalUpload::takeLock() {
  if (lock_ || !base_ || account_.noLocks ||
      (road_ == Road::ifMatch && account_.replyTagged != false && !lockedOut_))
    return true;
  if (!onServer()) return true;
  lock_.emplace(*client_, relative_, service_.settings_.lockTiming,
                [this](std::chrono::milliseconds duration) { return service_.pause(device_, duration); });
  if (lock_->state() == UploadLock::State::failed) return false;
  if (lock_->state() == UploadLock::State::none) {
    account_.noLocks = lock_->unsupported();
    lock_.reset();
  }
  return true;
}

bool WebdavService::ConditionalUpload::onServer() {
  if (!Gone(client_->exists(relative_))) return true;
  LOG_INFO("%s is not on the server: it goes up as a new note", relative_.c_str());
  base_.reset();
  return false;
}

bool WebdavService::ConditionalUpload::madeByOwnLock(const WebDAV::Result& look) {
  if (!lock_ || overOwnLock_ || !look || look.collection || look.size != 0) return false;
  LOG_INFO("the copy of %s under this device's lock is empty (the lock made it): the note goes up as new over it",
           relative_.c_str());
  overOwnLock_ = true;
  base_.reset();
  return true;
}

bool WebdavService::ConditionalUpload::same(const WebDAV::Result& look) const {
  if (!base_) return false;
  if (road_ == Road::lookByTime) return SameCopy({}, base_->modified, base_->size, {}, look.modified, look.size);
  return SameCopy(*base_, look);
}

WebdavService::ConditionalUpload::Own WebdavService::ConditionalUpload::takeOwn(const WebDAV::Result& look) {
  if (++ownTries_ > kOwnCopyTries) return {};
  std::vector<std::string> own = SentTexts(record_);
  if (base_ && !base_->hash.empty()) own.push_back(base_->hash);
  std::string hash;
  const std::optional<WebDAV::Result> copy = OwnCopy(*client_, relative_, look, own, hash);
  if (!copy) return {};
  const std::optional<LocalText> text = ReadLocalText(local_);
  LOG_INFO("the server's copy of %s is one this device sent: taken as the base", relative_.c_str());
  if (text && text->hash == hash) {
    keepBase(*copy, text->st, hash);
    return {true, copy};
  }
  keepBase(*copy, {}, hash);
  return {true, std::nullopt};
}

void WebdavService::ConditionalUpload::keepBase(const WebDAV::Result& copy, const struct stat& st,
                                                const std::string& hash) {
  record_ = WriteBase(store_, key_, copy, st, hash);
  base_ = CopyOf(record_, key_);
}

WebdavService::Attempt WebdavService::ConditionalUpload::finish(const WebDAV::Result& result) {
  Attempt attempt;
  attempt.result = result;
  return attempt;
}

WebdavService::Attempt WebdavService::ConditionalUpload::conflict(const WebDAV::Result& look) {
  Attempt attempt = finish(look);
  attempt.result.ok = false;
  attempt.result.status = 412;
  // Counted while each upload went over the copy the server gave last, or no copy came at all (none could be
  // downloaded): one that went over an older copy (the last one was not taken) met the server's copy, nothing more.
  const auto given = device_.lastDownloaded.find(relative_);
  const std::optional<BaseCopy> last =
      given == device_.lastDownloaded.end() ? std::nullopt : CopyOf(given->second, key_);
  if (last && (!base_ || !SameCopy(base_->etag, base_->modified, base_->size, last->etag, last->modified, last->size)))
    device_.conflictsInRow.erase(relative_);
  // A copy of another length or time than the one taken last was written since: another machine saving at the
  // same time, not a server that keeps refusing the copy it gave.
  else if (last && look && !look.collection && (look.size != last->size || look.modified != last->modified))
    device_.conflictsInRow.erase(relative_);
  if (++device_.conflictsInRow[relative_] > kConflictsInRow) {
    LOG_WARN("uploads of %s keep meeting another copy on the server: given up until the next start",
             relative_.c_str());
    attempt.refusal = true;
  } else {
    attempt.conflict = true;
  }
  return attempt;
}

WebdavService::Attempt WebdavService::ConditionalUpload::refusal(const WebDAV::Result& answer) {
  LOG_WARN("the server refuses every upload of %s (status %ld)", relative_.c_str(), answer.status);
  Attempt attempt = finish(answer);
  attempt.result.ok = false;
  attempt.refusal = true;
  attempt.refusesAll = true;
  return attempt;
}

WebdavService::Attempt WebdavService::ConditionalUpload::succeeded(const WebDAV::Result& copy,
                                                                   const nlohmann::json* newBase) {
  std::vector<std::pair<std::string, std::string>> values;
  if (newBase) values.emplace_back(key_, CopyText(*newBase));
  if (!store_.get(kListedPrefix + path_).empty())
    values.emplace_back(kListedPrefix + path_, CopyText(CopyJson(copy.etag, copy.modified, copy.size)));
  if (store_.setAll(values, {kConflictPrefix + path_}) != 0)
    LOG_ERROR("cannot keep the server copy state of %s", path_.c_str());
  device_.conflictsInRow.erase(relative_);
  return finish(copy);
}

WebdavService::Attempt WebdavService::conditionalUpload(Device& device, const std::string& relative,
                                                        const std::string& local) {
  Attempt attempt;
  if (!accountOf(device)) return attempt;
  Account& account = *device.account;
  if (!settings_.conditionalUploads) {
    attempt.result = account.client->upload(relative, local);
    return attempt;
  }
  ConditionalUpload upload(*this, device, account, relative, local);
  const std::optional<Road> road = uploadRoad(device, account, attempt.result);
  if (!road) return attempt;
  if (!account.replyTagged) {
    const std::string kept = store_->get(kReplyTagPrefix + device.root);
    if (kept == account.info.url + "\n1") account.replyTagged = true;
    if (kept == account.info.url + "\n0") account.replyTagged = false;
  }
  return upload.run(*road);
}

}  // namespace service
