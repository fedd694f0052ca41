#pragma once
// Layered key-value store read from property files. A lookup starts at one set and falls back through its
// parents. Keys and values are byte strings; keys are ordered byte by byte.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Which named module sections of a property file are read.
class ImportFilter {
 public:
  // Each list is split at every single space.
  void SetLists(std::string_view excludes, std::string_view includes);
  bool Allows(const std::string& name) const;
  const std::set<std::string>& excludes() const { return excludes_; }
  const std::set<std::string>& includes() const { return includes_; }

 private:
  std::set<std::string> excludes_;
  std::set<std::string> includes_;
};

class PropSetFile {
 public:
  using Entries = std::map<std::string, std::string>;
  enum class ReadState { Active = 0, ExcludedModule = 1, ConditionFalse = 2 };

  explicit PropSetFile(const PropSetFile* parent = nullptr) : parent_(parent) {}
  PropSetFile(const PropSetFile&) = delete;
  PropSetFile& operator=(const PropSetFile&) = delete;
  virtual ~PropSetFile() = default;

  void SetParent(const PropSetFile* parent) {
    parent_ = parent;
    Touch();
  }
  const PropSetFile* parent() const { return parent_; }

  void Set(std::string_view key, std::string_view value);
  // One "key=value" assignment; a text without "=" stores the text as a key with the value "1".
  void SetFromText(std::string_view text);
  void Clear();

  std::string Get(std::string_view key) const;
  bool HasKey(std::string_view key) const;
  // HasKey for each name, in order.
  std::vector<bool> HasKeys(const std::vector<std::string_view>& names) const;
  std::string GetExpanded(std::string_view key) const;
  int GetInteger(std::string_view key, int fallback = 0) const;
  // Expands the "$(name)" references of `text` in place, innermost first; each substitution costs one of
  // `budget` and a blocked name expands to nothing. Returns the budget left.
  int ExpandText(std::string& text, int budget, std::vector<std::string>& blocked) const;
  std::string EvaluateName(std::string_view name) const;
  // The value of the first key "<prefix><patterns>" with a pattern matching `fileName`.
  std::string GetForFileName(std::string_view prefix, std::string_view fileName) const;
  std::string GetForFileNameExpanded(std::string_view prefix, std::string_view fileName) const;

  // Reads the content of one property file into this set.
  void ReadText(std::string_view bytes, const ImportFilter& filter);

  // This set's own entries.
  const Entries& entries() const { return *entries_; }
  // The numbers of the keys "<prefix><n>" (n decimal, 0 to `last`) that some set along the chain holds.
  std::vector<int> NumberedKeys(const std::string& prefix, int last) const;

  // Shares the entries of another set's snapshot (copied on the next change).
  void AdoptEntries(std::shared_ptr<const Entries> entries);
  std::shared_ptr<const Entries> ShareEntries() const { return entries_; }

 private:
  ReadState ProcessLine(std::string_view line, ReadState state, const ImportFilter& filter);
  Entries& Writable();
  void Touch();
  // Changes whenever any set along the chain changes.
  uint64_t ChainStamp() const;
  // Names the chain's content for the lookup memo shared by all sets: small sets by their entries, big ones
  // by the identity of their frozen (shared, copy-on-write) entries. Null while a big set is still changing.
  const std::string* Fingerprint() const;
  template <typename Compute>
  std::string Memoized(char operation, std::string_view a, std::string_view b, Compute compute) const;
  std::string FindForFileName(std::string_view prefix, std::string_view fileName) const;
  bool FindKey(std::string_view key) const;

  std::shared_ptr<Entries> entries_ = std::make_shared<Entries>();
  const PropSetFile* parent_ = nullptr;
  uint64_t generation_ = 0;
  bool frozen_ = false;  // the entries are a shared snapshot
  mutable std::string fingerprint_;
  mutable std::vector<std::shared_ptr<const Entries>> fingerprintHeld_;
  mutable uint64_t fingerprintStamp_ = 0;
  mutable bool fingerprintValid_ = false;
};
