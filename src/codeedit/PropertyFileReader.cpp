#include "codeedit/PropertyFileReader.h"

#include <sys/stat.h>

#include <list>
#include <mutex>
#include <vector>

#include "codeedit/FilePath.h"

namespace {

using Entries = PropSetFile::Entries;

// Sets this small are told apart by their content; bigger ones by the identity of their (then frozen) entries.
constexpr size_t kSmallSet = 16;
constexpr size_t kMaxCached = 32;

struct CachedRead {
  std::string key;
  std::shared_ptr<const Entries> result;
  // Keeps the entries named in `key` alive (and so unchanged: a change copies them).
  std::vector<std::shared_ptr<const Entries>> held;
};

struct Cache {
  std::mutex mutex;
  std::list<CachedRead> reads;  // most recently used first
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

void AppendField(std::string& key, const std::string& field) {
  key += std::to_string(field.size());
  key += ':';
  key += field;
}

// Identifies everything a reading depends on besides the bytes: the filter and the sets below.
std::string DependencyKey(const PropSetFile& set, const ImportFilter& filter,
                          std::vector<std::shared_ptr<const Entries>>& held) {
  std::string key;
  for (const std::string& name : filter.excludes()) AppendField(key, name);
  key += '|';
  for (const std::string& name : filter.includes()) AppendField(key, name);
  for (const PropSetFile* below = set.parent(); below; below = below->parent()) {
    key += '|';
    const std::shared_ptr<const Entries> entries = below->ShareEntries();
    if (entries->size() <= kSmallSet) {
      for (const auto& [k, v] : *entries) {
        AppendField(key, k);
        AppendField(key, v);
      }
    } else {
      key += '@';
      key += std::to_string(reinterpret_cast<uintptr_t>(entries.get()));
      held.push_back(entries);
    }
  }
  return key;
}

std::string ReadBytes(const std::string& path) {
  std::string bytes = FilePath(std::string_view(path)).ReadAll(kMaxPropertyFileSize);
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  return bytes;
}

}  // namespace

void ReadPropertyFile(PropSetFile& set, const std::string& path, const ImportFilter& filter) {
  struct stat st {};
  if (!set.entries().empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    const std::string bytes = ReadBytes(path);
    if (!bytes.empty()) set.ReadText(bytes, filter);
    return;
  }
  std::vector<std::shared_ptr<const Entries>> held;
  std::string key;
  AppendField(key, path);
  key += '|' + std::to_string(st.st_size) + '|' + std::to_string(st.st_mtim.tv_sec) + '.' +
         std::to_string(st.st_mtim.tv_nsec) + '|';
  key += DependencyKey(set, filter, held);

  Cache& cache = TheCache();
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    for (auto it = cache.reads.begin(); it != cache.reads.end(); ++it) {
      if (it->key != key) continue;
      set.AdoptEntries(it->result);
      cache.reads.splice(cache.reads.begin(), cache.reads, it);
      return;
    }
  }
  const std::string bytes = ReadBytes(path);
  if (!bytes.empty()) set.ReadText(bytes, filter);
  set.AdoptEntries(set.ShareEntries());  // frozen from here on: a change copies
  CachedRead read{std::move(key), set.ShareEntries(), std::move(held)};
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.reads.push_front(std::move(read));
  if (cache.reads.size() > kMaxCached) cache.reads.pop_back();
}
