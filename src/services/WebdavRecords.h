#pragma once
// The upload records of mirrored notes, kept in the store by WebdavService: under "etag_" the base copy (the server
// copy the local text comes from, with the local file's state then) and "sent", the texts sent over it whose reply
// is not known yet; under "listed_etag_" the copy the last listing found; under "conflict_" a copy held for the
// caller. A note's record names only copies the server gave for it or texts this device sent; a text is named by
// its hash and length (TextHash), a server copy by its ETag, or by its time and length where it has none.
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "webdav/WebdavClient.h"

class RedisDB;

namespace service::records {

// The server copy a local text comes from, and the local file's state when it did: its inode, time and
// length, and the hash of its text ("" in records written before hashes were kept).
struct BaseCopy {
  std::string etag;
  int64_t modified = 0;
  uint64_t size = 0;
  uint64_t ino = 0;
  int64_t mtimeNs = 0;
  uint64_t length = 0;
  std::string hash;
};

// A text as the records name it: its hash in hex, then ":" and its length.
std::string TextHash(std::string_view text);

// The text of a local file with the state it was read in; nothing when it cannot be read.
struct LocalText {
  std::string bytes;
  std::string hash;
  struct stat st {};
};

std::optional<LocalText> ReadLocalText(const std::string& path);

// A record of "etag_" as stored: the base copy (absent while none is known) and "sent", the texts sent over
// it whose outcome is not known yet, oldest first.
nlohmann::json ReadRecord(RedisDB& store, const std::string& key);
std::vector<std::string> SentTexts(const nlohmann::json& record);
// Adds the text `hash` to the record's "sent" and keeps the record, unless it is the last one there already.
void NoteSent(RedisDB& store, const std::string& key, nlohmann::json& record, const std::string& hash);
std::optional<BaseCopy> CopyOf(const nlohmann::json& json, const std::string& key);

// A server copy as the store keeps it (an ETag that is no UTF-8 in hex).
nlohmann::json CopyJson(const std::string& etag, int64_t modified, uint64_t size);
std::string CopyText(const nlohmann::json& json);
void WriteCopy(RedisDB& store, const std::string& key, const nlohmann::json& json);
// The server copy a local text now comes from, with the state of the local file holding that text and the
// text's hash ("" when not known).
nlohmann::json BaseJson(const WebDAV::Result& copy, const struct stat& local, const std::string& hash);
nlohmann::json WriteBase(RedisDB& store, const std::string& key, const WebDAV::Result& copy, const struct stat& local,
                         const std::string& hash);

// Two states of a server copy name the same copy: by ETag where both have one, else by time and length.
bool SameCopy(const std::string& etagA, int64_t modifiedA, uint64_t sizeA, const std::string& etagB,
              int64_t modifiedB, uint64_t sizeB);
bool SameCopy(const BaseCopy& base, const WebDAV::Result& look);

// The copy `look` names, as the look named it, when its text (fetched) is one of `own` (hashes of texts); its hash
// goes to `hash`.
std::optional<WebDAV::Result> OwnCopy(const WebDAV::Client& client, const std::string& relative,
                                      const WebDAV::Result& look, const std::vector<std::string>& own,
                                      std::string& hash);

// Whether a note is a listing's placeholder: a file a listing made for a server copy, written by no download and
// no save since. Asked with the note's record path (a device root joined with the relative path) and the file that
// holds the note now. Kept under "note_state_" (WebdavService::kNoteStatePrefix): the placeholder's file by its
// inode and time, so that a file written over it by any means is no placeholder, or "filled" once a download or a
// save wrote the note. A note without that record was mirrored before it was kept: it is a placeholder while its
// file is empty and its server copy, as recorded, has text.
bool IsPlaceholder(RedisDB& store, const std::string& path, const std::string& local);
// A listing made `local`, an empty file, for the note at `path`.
void MarkPlaceholder(RedisDB& store, const std::string& path, const std::string& local);
// A download or a save wrote the note at `path`: no placeholder from now on.
void MarkFilled(RedisDB& store, const std::string& path);

// Removes a conflict mark; looked up first, as a removal costs more than a lookup and marks are rare.
void ClearConflict(RedisDB& store, const std::string& key);
// The file a held server copy of the note `relative` is downloaded into: in the device's hidden folder, named by a
// hash of the note's path, so that it is never listed, committed or sent.
std::string HeldCopyFile(const std::string& root, const std::string& relative);

// A move of `relative` to `target` that met no source was made already: the source is gone and the target holds
// what the source was (a folder; the copy the note's record names, by ETag or by a text this device sent).
bool MovedAlready(const WebDAV::Client& client, RedisDB& store, const std::string& from, const std::string& relative,
                  const std::string& target);
// Moves every record kept for the item `from` of the device `root` and what lies below it (base, listed copy,
// conflict mark, modification time, held copy) to `to` (relative paths).
void MoveRecords(RedisDB& store, const std::string& root, const std::string& from, const std::string& to);
// Drops every record kept for the item `relative` of the device `root` and what lies below it: a note that comes
// back there later is new to the device.
void DropRecords(RedisDB& store, const std::string& root, const std::string& relative);

}  // namespace service::records
