/*
 * Gives scripts clipboard, skin, URL, file and path helpers, plus wrappers around LevelDB, RedisDB
 * and SimpleIni objects. Module functions go into the text and utils tables. The storage objects
 * get method classes without constructors, while PathHelper adds a constructor and static
 * functions. Most wrappers forward one call; the rest free unused controls, manage curl handles,
 * turn an oversized file into a Lua error, or choose between two put forms by the value's Lua
 * type.
 */
#include "bindings/UtilityBindings.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "bindings/UtilityTypes.h"
#include "common/FileUtil.h"
#include "desktop/Clipboard.h"
#include "desktop/Explorer.h"
#include "script/Binding.h"
#include "ui/SkinBuilder.h"

namespace bindings {
namespace {

using script::Default;
using script::NotNil;
using script::Text;
using TextList = std::vector<std::string>;

// ---- text and utils ----

void ClipboardText(const std::string& text) { SetClipboardText(text); }
void ClipboardHtml(const std::string& text) { SetClipboardHtml(text); }

// The top box of the controls the skin text describes; nobody owns it. Nil when the text builds none, or
// builds a control that is not a box.
ui::Box* CreateBox(const std::string& xml) {
  // A built control that is not a Box is deleted here rather than returned. A null build passes
  // through the cast as null, so it also yields nil.
  ui::SkinBuilder builder;
  ui::Control* built = builder.BuildFromText(xml);
  auto* box = dynamic_cast<ui::Box*>(built);
  if (!box) delete built;
  return box;
}

std::string UrlDecode(std::string& text) {
  // Creates a fresh curl easy handle per call, which the unique_ptr releases on every return. If
  // the handle can't be created, the result is an empty string.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) return {};
  int length = 0;
  // The length is passed so the whole string is decoded, and curl reports the decoded length:
  // 'a%20b' becomes 'a b', length 3.
  char* decoded = curl_easy_unescape(easy.get(), text.data(), static_cast<int>(text.size()), &length);
  if (!decoded) return {};
  // Built from the reported length rather than up to the first NUL, so a decoded '%00' is kept.
  std::string result(decoded, static_cast<size_t>(length));
  curl_free(decoded);
  return result;
}

std::string UrlEncode(std::string& text) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) return {};
  // Every byte other than ASCII letters, digits and -._~ is percent-encoded, so 'a b' becomes
  // 'a%20b'; the result is NUL-terminated.
  char* encoded = curl_easy_escape(easy.get(), text.data(), static_cast<int>(text.size()));
  if (!encoded) return {};
  std::string result(encoded);
  curl_free(encoded);
  return result;
}

// "" for a file that cannot be read; a file over the read limit is an error, named in the script's error.
std::string FileContent(std::string& path) {
  ReadFailure failure = ReadFailure::kNone;
  // Only kTooLarge throws; any other failure that returns no bytes falls to the empty-string
  // branch.
  std::optional<std::string> bytes = ReadFileBytes(path, kMaxFileRead, &failure);
  if (failure == ReadFailure::kTooLarge)
    throw std::length_error(path + " is larger than " + std::to_string(kMaxFileRead) + " bytes");
  return bytes ? FileText(*bytes) : std::string();
}
bool IsDebug() { return false; }
void OpenExplorer(std::string& path) { openExplorer(path); }
std::string ValidFileName(const std::string& text, int count) { return getValidFileName(text, count); }

// ---- LevelDB ----

void Put(storage::LevelDB& db, const std::string& key, const std::string& value) { db.put(key, value); }
// PutDispatch chooses this form when the value is a Lua number.
void PutNumber(storage::LevelDB& db, const std::string& key, int64_t value) { db.put(key, value); }
void SyncPut(storage::LevelDB& db, const std::string& key, const std::string& value) { db.sync_put(key, value); }
void Del(storage::LevelDB& db, const std::string& key) { db.del(key); }
std::string Get(storage::LevelDB& db, const std::string& key) { return db.get(key); }
int GetInt(storage::LevelDB& db, const std::string& key) { return db.getInt(key); }
// Results go into the list the script passes; NotNil<2> in the registration requires that list.
void FindAll(storage::LevelDB& db, const std::string& prefix, TextList* keys) { db.find_all(prefix, *keys); }

// `put` with a Lua number stores its whole part as decimal text; anything else goes to the text form
// (a numeric string is stored as given).
int PutDispatch(lua_State* L) {
  // On the stack, 1 is the database, 2 the key and 3 the value.
  if (lua_type(L, 3) == LUA_TNUMBER) {
    return script::detail::Trampoline<script::detail::MethodBody<storage::LevelDB, &PutNumber>>(L);
  }
  // Otherwise the closure's second upvalue is pushed, moved beneath the arguments and called with
  // all of them. The text-form put therefore runs with the same self, key and value.
  lua_pushvalue(L, lua_upvalueindex(2));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  // lua_call pops the callee and its arguments and leaves only its results, so the stack height is
  // the result count.
  return lua_gettop(L);
}

// ---- RedisDB ----

int Set(RedisDB& db, const std::string& key, const std::string& value) { return db.set(key, value); }
std::string RGet(RedisDB& db, const std::string& key) { return db.get(key); }
int RDel(RedisDB& db, const std::string& key) { return db.del(key); }
TextList Keys(RedisDB& db, std::string& prefix) { return db.keys(prefix); }
int LPush(RedisDB& db, const std::string& list, const std::string& value) { return db.lpush(list, value); }
int RPush(RedisDB& db, const std::string& list, const std::string& value) { return db.rpush(list, value); }
int LPop(RedisDB& db, const std::string& list) { return db.lpop(list); }
int RPop(RedisDB& db, const std::string& list) { return db.rpop(list); }
int64_t LLen(RedisDB& db, const std::string& list) { return db.llen(list); }
std::string LIndex(RedisDB& db, const std::string& list, int64_t index) { return db.lindex(list, index); }
int LSet(RedisDB& db, const std::string& list, int64_t index, const std::string& value) {
  return db.lset(list, index, value);
}
// start and stop pass through as int32_t; the values go into the list argument, which NotNil<4>
// requires.
int LRange(RedisDB& db, const std::string& list, int32_t start, int32_t stop, TextList* values) {
  return db.lrange(list, start, stop, *values);
}
int HSet(RedisDB& db, const std::string& hash, const std::string& field, const std::string& value) {
  return db.hset(hash, field, value);
}
// The value argument defaults to an empty string through Default<3, Text("")> in the registration.
int HGet(RedisDB& db, const std::string& hash, const std::string& field, std::string& value) {
  return db.hget(hash, field, value);
}
int HDel(RedisDB& db, const std::string& hash, const std::string& field) { return db.hdel(hash, field); }
// The count comes back as the hash's number of fields.
int HLen(RedisDB& db, const std::string& hash, int64_t& count) { return db.hlen(hash, count); }
int HIncrBy(RedisDB& db, const std::string& hash, const std::string& field, int64_t increment) {
  int64_t value = 0;
  return db.hincrby(hash, field, increment, value);
}
TextList HKeys(RedisDB& db, const std::string& hash) { return db.hkeys(hash); }
TextList HVals(RedisDB& db, const std::string& hash) { return db.hvals(hash); }
int HGetAll(RedisDB&, const std::string&, TextPairList*) { return 0; }

// ---- CSimpleIniA ----

const char* GetValue(CSimpleIniA& ini, const char* section, const char* key) {
  // A nil section or key returns nil without touching the ini. An absent key also yields nil,
  // because nullptr is the default passed to the lookup.
  if (!section || !key) return nullptr;
  return ini.GetValue(section, key, nullptr);
}

void SetValue(CSimpleIniA& ini, const char* section, const char* key, const char* value) {
  if (!section || !key) return;
  // A nil value is stored as an empty string, and a nil section or key stores nothing.
  ini.SetValue(section, key, value ? value : "");
}

void SaveFile(CSimpleIniA& ini, const std::string& path, bool signature) {
  // Opened in binary mode so the bytes SimpleIni writes are not translated; a path that can't be
  // opened returns without saving. signature goes through as SimpleIni's add-signature flag.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return;
  ini.SaveFile(file, signature);
  std::fclose(file);
}

}  // namespace

void RegisterTextModule(lua_State* L) {
  script::Module(L, "text").Function<&ClipboardText>("SetClipboardText").Function<&ClipboardHtml>("SetClipboardHtml");
}

void RegisterUtilsModule(lua_State* L) {
  // The Lua names differ from the C++ helpers: stringUnescape decodes and stringEscape encodes.
  script::Module(L, "utils")
      .Function<&CreateBox>("CreateBox")
      .Function<&UrlDecode>("stringUnescape")
      .Function<&UrlEncode>("stringEscape")
      .Function<&FileContent>("GetFileContent")
      .Function<&IsDebug>("IsDebug")
      .Function<&OpenExplorer>("openExplorer")
      .Function<&ValidFileName>("getValidFileName");
}

void RegisterLevelDB(lua_State* L) {
  // Kept in a named object so the put closure can be registered between method calls.
  script::Class<storage::LevelDB> db(L, "LevelDB");
  db.Method<&Put>("put");
  // Registered after the text-form put, under the same Lua name.
  script::detail::RegisterClosure(L, "put", "put", &PutDispatch);
  db.Method<&SyncPut>("sync_put")
      .Method<&Del>("del")
      .Method<&Get>("get")
      .Method<&GetInt>("getInt")
      .Method<&FindAll, NotNil<2>>("find_all");
}

void RegisterRedisDB(lua_State* L) {
  // Most methods return the store's int status. keys, hkeys and hvals return lists, and get and
  // lindex return text.
  script::Class<RedisDB>(L, "RedisDB")
      .Method<&Set>("set")
      .Method<&RGet>("get")
      .Method<&RDel>("del")
      .Method<&Keys>("keys")
      .Method<&LPush>("lpush")
      .Method<&RPush>("rpush")
      .Method<&LPop>("lpop")
      .Method<&RPop>("rpop")
      .Method<&LLen>("llen")
      .Method<&LIndex>("lindex")
      .Method<&LSet>("lset")
      .Method<&LRange, NotNil<4>>("lrange")
      .Method<&HSet>("hset")
      .Method<&HGet, Default<3, Text("")>>("hget")
      .Method<&HDel>("hdel")
      .Method<&HLen>("hlen")
      .Method<&HIncrBy>("hincrby")
      .Method<&HKeys>("hkeys")
      .Method<&HVals>("hvals")
      .Method<&HGetAll, NotNil<2>>("hgetall");
}

void RegisterSimpleIni(lua_State* L) {
  script::Class<CSimpleIniA>(L, "CSimpleIniA")
      .Method<&GetValue>("GetValue")
      .Method<&SetValue>("SetValue")
      .Method<&SaveFile>("SaveFile");
}

void RegisterPathHelper(lua_State* L) {
  // The only class in this file with a constructor and kDeletes; every other entry is a static
  // function called on the class.
  script::Class<PathHelper>(L, "PathHelper", script::kDeletes)
      .Constructor<PathHelper()>()
      .Static<&PathHelper::getPathExt>("getPathExt")
      .Static<&PathHelper::getPathFilename>("getPathFilename")
      .Static<&PathHelper::Exist>("Exist")
      .Static<&PathHelper::getWritePath>("getWritePath")
      .Static<&PathHelper::getExecuteRelative>("getExecuteRelative")
      .Static<&PathHelper::getCurrentRelative>("getCurrentRelative")
      .Static<&PathHelper::findAvailableRelative>("findAvailableRelative")
      .Static<&PathHelper::getWriteRelative>("getWriteRelative")
      .Static<&PathHelper::createWriteDirectory>("createWriteDirectory")
      .Static<&PathHelper::createDirectory>("createDirectory")
      .Static<&PathHelper::parent>("parent")
      .Static<&PathHelper::fullpath>("fullpath")
      .Static<&PathHelper::concatPath>("concatPath")
      .Static<&PathHelper::relative>("relative")
      .Static<&PathHelper::relativeUrl>("relativeUrl")
      .Static<&PathHelper::isDir>("isDir")
      .Static<&PathHelper::isFile>("isFile")
      .Static<&PathHelper::modifyDate>("modifyDate")
      .Static<&PathHelper::exist>("exist")
      .Static<&PathHelper::getDeviceFile>("getDeviceFile");
}

}  // namespace bindings
