#include <unistd.h>

#include <filesystem>

#include "common/Log.h"
#include "common/PathHelper.h"
#include "services/WebdavRecords.h"
#include "services/WebdavRules.h"
#include "services/WebdavService.h"
#include "storage/RedisDB.h"

namespace service {
using namespace records;

namespace {

// Uploads of a note in a row that may meet another copy on the server before the note is parked: each one is
// answered by taking the server's copy, so more tell of a server that does not keep what it is sent.
constexpr int kConflictsInRow = 3;

// Not an answer of the server: the upload stays queued.
WebDAV::Result Stopped() {
  WebDAV::Result stopped;
  stopped.aborted = true;
  return stopped;
}

// The name of the empty file that tells whether a server honours If-Match.
constexpr char kProbeName[] = ".quorvel-if-match-probe";

}  // namespace

std::optional<WebdavService::Road> WebdavService::uploadRoad(Device& device, Account& account,
                                                             WebDAV::Result& failure) {
  if (account.road) return account.road;
  const std::string key = kConditionalPrefix + device.root;
  const std::string known = store_->get(key);
  const std::string url = account.info.url;
  if (known.size() == url.size() + 2 && known.compare(0, url.size(), url) == 0 && known[url.size()] == '\n') {
    switch (known.back()) {
      case '1':
        return account.road = Road::ifMatch;
      case '2':
        return account.road = Road::lookByTime;
      default:
        return account.road = Road::lookByEtag;
    }
  }
  // An empty file sent on a condition no copy meets: a server that honours it answers 412 and writes nothing;
  // one that ignores it writes the file, which goes again at once.
  std::string empty = (std::filesystem::temp_directory_path() / "quorvel-probe-XXXXXX").string();
  const int fd = ::mkstemp(empty.data());
  if (fd < 0) return Road::lookByEtag;
  ::close(fd);
  WebDAV::Condition never;
  never.ifMatch = "\"quorvel-no-such-copy\"";
  const WebDAV::Result result = account.client->upload(kProbeName, empty, never);
  ::unlink(empty.c_str());
  if (result.status == 412) {
    store_->set(key, url + "\n1");
    LOG_INFO("the server of %s honours If-Match", device.root.c_str());
    return account.road = Road::ifMatch;
  }
  if (result) {
    if (!account.client->remove(kProbeName))
      LOG_WARN("the server of %s did not let the file %s be deleted: it stays on the server (empty)",
               device.root.c_str(), kProbeName);
    keepRoad(device, account, Road::lookByEtag);
    return account.road;
  }
  // No answer (offline, cut off, a failure that may pass): asked again with the next upload. Any other refusal
  // tells nothing of If-Match; the upload looks at the server's copy first meanwhile.
  if (result.unreachable || result.interrupted || result.status == 0 || Repeatable(result.status)) {
    failure = result;
    return std::nullopt;
  }
  return Road::lookByEtag;
}

void WebdavService::keepRoad(Device& device, Account& account, Road road) {
  account.road = road;
  store_->set(kConditionalPrefix + device.root, account.info.url + (road == Road::lookByTime ? "\n2" : "\n0"));
  if (road == Road::lookByTime)
    LOG_WARN("the server of %s gives another ETag at every answer: each upload compares the time and length of "
             "the server's copy first", device.root.c_str());
  else
    LOG_WARN("the server of %s does not honour If-Match: each upload looks at the server's copy first",
             device.root.c_str());
}

WebdavService::Attempt WebdavService::conditionalUpload(Device& device, const std::string& relative,
                                                        const std::string& local) {
  Attempt attempt;
  if (!accountOf(device)) return attempt;
  Account& account = *device.account;
  const std::shared_ptr<const WebDAV::Client> client = account.client;
  const auto finish = [&](const WebDAV::Result& result) {
    attempt.result = result;
    return attempt;
  };
  if (!settings_.conditionalUploads) return finish(client->upload(relative, local));
  const std::string path = PathHelper::concatPath(device.root, relative);
  const std::string key = kEtagPrefix + path;
  nlohmann::json record = ReadRecord(*store_, key);
  std::optional<BaseCopy> base = CopyOf(record, key);
  const std::optional<Road> known = uploadRoad(device, account, attempt.result);
  if (!known) return attempt;
  Road road = *known;
  const auto same = [&](const WebDAV::Result& look) {
    if (!base) return false;
    if (road == Road::lookByTime) return SameCopy({}, base->modified, base->size, {}, look.modified, look.size);
    return SameCopy(*base, look);
  };
  // Another copy is on the server: the caller keeps both texts. A note whose uploads keep meeting another copy
  // right after taking the server's is parked instead: the server does not keep what it is sent.
  const auto conflict = [&](const WebDAV::Result& look) {
    attempt.result = look;
    attempt.result.ok = false;
    attempt.result.status = 412;
    // Counted only while each upload went over the copy the server gave last: one that went over an older copy
    // (the last one was not taken) met the server's copy, nothing more.
    const auto given = device.lastDownloaded.find(relative);
    const std::optional<BaseCopy> last =
        given == device.lastDownloaded.end() ? std::nullopt : CopyOf(given->second, key);
    if (!base || !last || !SameCopy(base->etag, base->modified, base->size, last->etag, last->modified, last->size))
      device.conflictsInRow.erase(relative);
    if (++device.conflictsInRow[relative] > kConflictsInRow) {
      LOG_WARN("uploads of %s keep meeting another copy on the server: given up until the next start",
               relative.c_str());
      attempt.refusal = true;
    } else {
      attempt.conflict = true;
    }
    return attempt;
  };
  // The server refuses the upload whatever copy it holds: not a conflict, nothing to keep.
  const auto refusal = [&](const WebDAV::Result& answer) {
    LOG_WARN("the server refuses every upload of %s (status %ld)", relative.c_str(), answer.status);
    attempt.result = answer;
    attempt.result.ok = false;
    attempt.refusal = true;
    attempt.refusesAll = true;
    return attempt;
  };
  // The server holds the local text now: the note is in step without waiting for a listing. The new base, when
  // given, the listed copy and the end of a conflict go in one write.
  const auto succeeded = [&](const WebDAV::Result& copy, const nlohmann::json* newBase = nullptr) {
    std::vector<std::pair<std::string, std::string>> values;
    if (newBase) values.emplace_back(key, CopyText(*newBase));
    if (!store_->get(kListedPrefix + path).empty())
      values.emplace_back(kListedPrefix + path, CopyText(CopyJson(copy.etag, copy.modified, copy.size)));
    if (store_->setAll(values, {kConflictPrefix + path}) != 0)
      LOG_ERROR("cannot keep the server copy state of %s", path.c_str());
    device.conflictsInRow.erase(relative);
    return finish(copy);
  };
  const auto keepBase = [&](const WebDAV::Result& copy, const struct stat& st, const std::string& hash) {
    record = WriteBase(*store_, key, copy, st, hash);
    base = CopyOf(record, key);
  };
  // Another copy than the base is this device's own when it holds a text sent over the base whose reply was
  // lost (or whose run ended before the reply was recorded), or the base's own text: it becomes the base. True
  // when it did; `done` is set when it also holds the local text, which is then on the server already.
  std::optional<WebDAV::Result> done;
  int adopted = 0;
  const auto takeOwn = [&](const WebDAV::Result& look) {
    if (++adopted > 2) return false;  // a server whose copies change under every look
    std::vector<std::string> own = SentTexts(record);
    if (base && !base->hash.empty()) own.push_back(base->hash);
    std::string hash;
    const std::optional<WebDAV::Result> copy = OwnCopy(*client, relative, look, own, hash);
    if (!copy) return false;
    const std::optional<LocalText> text = ReadLocalText(local);
    LOG_INFO("the server's copy of %s is one this device sent: taken as the base", relative.c_str());
    if (text && text->hash == hash) {
      keepBase(*copy, text->st, hash);
      done = copy;
    } else {
      keepBase(*copy, {}, hash);
    }
    return true;
  };
  // Where the server leaves a window between the look (or its If-Match check) and the write, a write lock on the
  // note, held until the upload is recorded, makes another device's upload of it wait and then meet this copy. Not
  // taken for a note the server does not hold (a LOCK would make an empty file there), nor where If-Match is
  // honoured until an upload's reply showed the server writes apart from its check (lighttpd, which writes in one
  // step, also keeps a lock left by a killed device for good). Without a lock the copy is looked at again after
  // the upload: another device's copy found there is kept as a conflict.
  if (!account.replyTagged) {
    const std::string kept = store_->get(kReplyTagPrefix + device.root);
    if (kept == account.info.url + "\n1") account.replyTagged = true;
    if (kept == account.info.url + "\n0") account.replyTagged = false;
  }
  std::optional<UploadLock> lock;
  bool relocked = false;
  const auto takeLock = [&] {
    if (lock || !base || account.noLocks || (road == Road::ifMatch && account.replyTagged != false)) return true;
    lock.emplace(*client, relative, settings_.lockTiming,
                 [&](std::chrono::milliseconds duration) { return pause(device, duration); });
    if (lock->state() == UploadLock::State::failed) {
      attempt.result = lock->failure();
      return false;
    }
    if (lock->state() == UploadLock::State::none) {
      account.noLocks = lock->unsupported();
      lock.reset();
    }
    return true;
  };
  for (int falseConflicts = 0, resends = 0;;) {
    if (!takeLock()) return attempt;
    WebDAV::Condition condition;
    if (base) condition.ifMatch = base->etag;
    else condition.ifNoneMatch = true;
    if (road != Road::ifMatch || (base && base->etag.empty())) {
      const WebDAV::Result look = client->exists(relative);
      const bool gone = !look && (look.status == 404 || look.status == 410);
      if (!look && !gone) return finish(look);
      if (look && !same(look)) {
        if (!takeOwn(look)) return conflict(look);
        if (done) return succeeded(*done);
        continue;
      }
      // The look is the condition: a server whose ETags If-Match cannot name would refuse one.
      if (gone || road != Road::ifMatch) condition = {};
    }
    if (lock) condition.lockToken = lock->token();
    // What is sent is recorded first, so that its copy is known as this device's own when the reply is lost. The
    // text read is the one sent, also when a save replaces the file meanwhile.
    const std::optional<LocalText> text = ReadLocalText(local);
    if (text && (!base || text->hash != base->hash)) NoteSent(*store_, key, record, text->hash);
    // A file that could not be read is left to the client, whose failure tells why.
    struct stat sent {};
    WebDAV::Result result;
    if (text) {
      sent = text->st;
      result = client->uploadBytes(relative, text->bytes, condition);
    } else {
      result = client->upload(relative, local, condition, &sent);
    }
    if (settings_.faultAfterPutReply && settings_.faultAfterPutReply()) return finish(Stopped());
    const std::string hash = text ? text->hash : std::string();
    if (result) {
      if (road == Road::ifMatch && account.replyTagged != result.replyTagged) {
        account.replyTagged = result.replyTagged;
        store_->set(kReplyTagPrefix + device.root, account.info.url + (result.replyTagged ? "\n1" : "\n0"));
      }
      if (road == Road::lookByTime) {
        // The reply's ETag names nothing: the copy is known by its time and length.
        const WebDAV::Result look = client->exists(relative);
        if (look && !look.collection) {
          result.modified = look.modified;
          result.size = look.size;
        }
      } else if (!lock && road != Road::ifMatch && result.replyTagged) {
        // No lock: another device's upload may have landed right after this one.
        const WebDAV::Result look = client->exists(relative);
        if (look && !look.collection && !SameCopy(result.etag, 0, result.size, look.etag, look.modified, look.size))
          return conflict(look);
      }
      // A reply without an ETag is named by a look, which can find another machine's copy written right after
      // this one: not this device's text, so the caller keeps both rather than taking it as the base.
      if (text && result.size != text->bytes.size()) return conflict(result);
      // A copy whose ETag (or time and length) is the one of the copy it replaced cannot be told from it by
      // another device: it is sent again once the server's second has passed, which gives it a tag of its own.
      const bool sameText = !hash.empty() && base && hash == base->hash;
      const bool alike = base && same(result) && !sameText;
      if (alike && ++resends <= 2) {
        keepBase(result, sent, hash);
        LOG_INFO("the server gave the new copy of %s the tag of the one it replaced: sending it again",
                 relative.c_str());
        if (pause(device, settings_.ambiguousTagPause)) return finish(Stopped());
        continue;
      }
      const nlohmann::json newBase = BaseJson(result, sent, hash);
      return succeeded(result, &newBase);
    }
    if (result.status != 412) return finish(result);
    // Where If-Match is not honoured, a 412 under a lock is the If header of a lock the server dropped meanwhile
    // (it expired during a pause): the lock is taken once more.
    if (lock && !relocked && road != Road::ifMatch) {
      relocked = true;
      lock.reset();
      continue;
    }
    // No condition, or one the server does not honour, and still 412.
    if (road != Road::ifMatch || (condition.ifMatch.empty() && !condition.ifNoneMatch)) return refusal(result);
    // Which copy the server holds tells a real conflict from one the server only thinks it sees.
    const WebDAV::Result look = client->exists(relative);
    const bool gone = !look && (look.status == 404 || look.status == 410);
    if (gone && !condition.ifNoneMatch) {
      base.reset();  // removed on the server: the note goes up again, only where nothing is
      continue;
    }
    // Nothing there, and still refused.
    if (gone) return refusal(result);
    // A look answered about another item tells nothing: the refusal stands for another copy.
    if (!look && look.status >= 200 && look.status < 300) return conflict(result);
    if (!look) return finish(look);
    if (!same(look)) {
      if (takeOwn(look)) {
        if (done) return succeeded(*done);
        continue;
      }
      // A second look tells a server whose ETag changes at every answer from another copy.
      const WebDAV::Result again = client->exists(relative);
      if (!again || WebDAV::SameEtag(again.etag, look.etag) || again.modified != look.modified ||
          again.size != look.size || look.modified == 0)
        return conflict(look);
      keepRoad(device, account, road = Road::lookByTime);
      if (!same(again)) return conflict(again);
      continue;
    }
    // The copy it was based on, refused while its ETag is weak (Apache, about a second after a write). A server
    // that goes on refusing it cannot be given a condition: its uploads look at its copy first from now on.
    if (++falseConflicts > 3) {
      keepRoad(device, account, road = Road::lookByEtag);
      continue;
    }
    if (pause(device, settings_.weakEtagPause)) return finish(Stopped());
  }
}

}  // namespace service
