/*
 * Implements the layered property store. Each PropSetFile holds a copy-on-write shared map of
 * entries and a parent pointer, and lookups walk from a set up through its parents until the key
 * is found. ReadText splits property-file text into logical lines, joining backslash
 * continuations, and ProcessLine tracks module and if sections before storing assignments. Values
 * may refer to other keys as "$(name)"; these are expanded innermost first within a budget, with a
 * blocked-name list that stops cycles. HasKey, HasKeys, GetExpanded and GetForFileName results go
 * into one process-wide, mutex-guarded memo keyed by a fingerprint of the chain's content; every
 * change bumps a global generation so that fingerprint is rebuilt.
 */
#include "codeedit/PropSetFile.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <mutex>
#include <unordered_map>

#include "codeedit/PropText.h"

namespace {

// The expansion budget caps the substitutions in one expansion; the file-name limit caps the
// rounds in GetForFileNameExpanded.
constexpr int kExpansionBudget = 200;
constexpr int kFileNameExpansionLimit = 1000;

// Space and the ASCII control bytes tab through carriage return count as white space.
bool IsWhite(char ch) { return ch == ' ' || (ch >= 9 && ch <= 13); }

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string Escaped(const std::string& text) {
  static constexpr std::string_view kSpecial = " !\"$&'(),:;<=>[\\]^`{|}";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    if (kSpecial.find(ch) != std::string_view::npos) out += '\\';
    out += ch;
  }
  return out;
}

// Backs "$(= a;b;...)": fewer than two parts gives "", all parts identical gives "1", and any
// difference gives "0". So "x;x" gives "1", "x;y" gives "0" and "x" gives "".
std::string AllEqual(std::string_view list) {
  const std::vector<std::string> parts = [&] {
    std::vector<std::string> result;
    size_t start = 0;
    for (size_t pos = list.find(';'); pos != std::string_view::npos; pos = list.find(';', start)) {
      result.emplace_back(list.substr(start, pos - start));
      start = pos + 1;
    }
    result.emplace_back(list.substr(start));
    return result;
  }();
  if (parts.size() < 2) return {};
  for (const std::string& part : parts) {
    if (part != parts[0]) return "0";
  }
  return "1";
}

// Decimal integer at the start of `text` (white space and sign allowed); no digits gives 0.
long long LeadingInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsWhite(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Digits stop being taken once the value passes INT32_MAX, which keeps the multiplication in
    // range; the partial value is returned as it is.
    if (value > INT32_MAX) break;
  }
  return negative ? -value : value;
}

// Sets this small are named by their content in a fingerprint.
constexpr size_t kSmallSet = 16;
// When the memo reaches this many values or fingerprint names, Fingerprint drops everything in it
// at once.
constexpr size_t kMaxMemo = 50000;
constexpr size_t kMaxFingerprints = 64;  // each keeps its entries alive

// Lookup results shared by every chain with the same content (editors built from the same files).
struct LookupMemo {
  std::mutex mutex;
  std::unordered_map<std::string, std::string> values;
  // Short names of the fingerprints seen, and the entries each one names (kept alive, so that their
  // identity cannot be reused).
  std::unordered_map<std::string, std::string> names;
  // One vector per short name, pushed in the order the names are added.
  std::vector<std::vector<std::shared_ptr<const PropSetFile::Entries>>> held;
  // Numbering starts at 0 and is incremented before use, so the first name is "#1".
  uint64_t lastName = 0;
};

LookupMemo& Memo() {
  static LookupMemo memo;
  return memo;
}

// Writes the length, a colon and then the bytes ("abc" becomes "3:abc"), so "a"+"bc" and "ab"+"c"
// give different keys.
void AppendField(std::string& out, std::string_view field) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, field.size()).ptr;
  out.append(digits, end);
  out += ':';
  out += field;
}

}  // namespace

void ImportFilter::SetLists(std::string_view excludes, std::string_view includes) {
  excludes_.clear();
  includes_.clear();
  for (std::string& name : SplitText(excludes, ' ')) excludes_.insert(std::move(name));
  for (std::string& name : SplitText(includes, ' ')) includes_.insert(std::move(name));
}

// A nonempty include list alone decides and the exclude list is then ignored; otherwise every name
// not excluded is allowed.
bool ImportFilter::Allows(const std::string& name) const {
  if (!includes_.empty()) return includes_.count(name) != 0;
  return excludes_.count(name) == 0;
}

// One counter serves all sets, so each change gets a generation no set has had before.
void PropSetFile::Touch() {
  static std::atomic<uint64_t> counter{0};
  generation_ = ++counter;
}

uint64_t PropSetFile::ChainStamp() const {
  // Generations only grow, so any change along the chain makes the sum grow.
  uint64_t stamp = 0;
  for (const PropSetFile* set = this; set; set = set->parent_) stamp += set->generation_;
  return stamp;
}

PropSetFile::Entries& PropSetFile::Writable() {
  Touch();
  frozen_ = false;
  // The map is copied only while someone else still shares it (an adopted snapshot, a fingerprint
  // hold or a ShareEntries caller), so those holders never see this change.
  if (entries_.use_count() > 1) entries_ = std::make_shared<Entries>(*entries_);
  return *entries_;
}

void PropSetFile::AdoptEntries(std::shared_ptr<const Entries> entries) {
  Touch();
  frozen_ = true;
  // Shared read-only: the next change copies (see Writable).
  entries_ = std::const_pointer_cast<Entries>(std::move(entries));
}

// Numbers from every set in the chain are marked in one bitmap, so duplicates collapse and the
// result comes out ascending. For prefix "style." with keys "style.3" and "style.03", the result
// is 3 only.
std::vector<int> PropSetFile::NumberedKeys(const std::string& prefix, int last) const {
  std::vector<bool> held(size_t(last) + 1, false);
  for (const PropSetFile* set = this; set; set = set->parent_) {
    for (auto it = set->entries_->lower_bound(prefix); it != set->entries_->end() && StartsWith(it->first, prefix);
         ++it) {
      const std::string_view number = std::string_view(it->first).substr(prefix.size());
      // A number more than one digit longer than last cannot be in range, so it is skipped before
      // it is parsed.
      if (number.empty() || number.size() > 1 + std::to_string(last).size()) continue;
      if (number.size() > 1 && number[0] == '0') continue;  // only the decimal form the lookups build
      int n = 0;
      bool digits = true;
      for (const char ch : number) {
        digits = digits && ch >= '0' && ch <= '9';
        n = n * 10 + (ch - '0');
      }
      if (digits && n <= last) held[size_t(n)] = true;
    }
  }
  std::vector<int> numbers;
  for (int n = 0; n <= last; ++n) {
    if (held[size_t(n)]) numbers.push_back(n);
  }
  return numbers;
}

// Empty keys are ignored; Writable bumps the generation and unshares the map before the insert.
void PropSetFile::Set(std::string_view key, std::string_view value) {
  if (key.empty()) return;
  Writable().insert_or_assign(std::string(key), std::string(value));
}

// Leading white space and the key's trailing white space are trimmed, but the value is not, and it
// is cut at the first newline: "  size = 4 \n" stores key "size" with value " 4 ".
void PropSetFile::SetFromText(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && IsWhite(text[start])) ++start;
  text.remove_prefix(start);
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    if (!text.empty()) Set(text, "1");
    return;
  }
  std::string_view key = text.substr(0, eq);
  while (!key.empty() && IsWhite(key.back())) key.remove_suffix(1);
  std::string_view value = text.substr(eq + 1);
  if (const size_t lf = value.find('\n'); lf != std::string_view::npos) value = value.substr(0, lf);
  if (!key.empty()) Set(key, value);
}

// A shared map is replaced by a fresh one rather than cleared, so other holders keep their
// snapshot.
void PropSetFile::Clear() {
  Touch();
  frozen_ = false;
  if (entries_.use_count() > 1) {
    entries_ = std::make_shared<Entries>();
  } else {
    entries_->clear();
  }
}

// This lookup is not memoized; the nearest set holding the key wins, even when its value is empty.
std::string PropSetFile::Get(std::string_view key) const {
  const std::string k(key);
  for (const PropSetFile* set = this; set; set = set->parent_) {
    const auto it = set->entries_->find(k);
    if (it != set->entries_->end()) return it->second;
  }
  return {};
}

bool PropSetFile::HasKey(std::string_view key) const {
  // Memo values are strings, so presence is stored as "1" or "" and turned back into a bool here.
  return !Memoized('H', key, {}, [&] { return std::string(FindKey(key) ? "1" : ""); }).empty();
}

// The names are framed with AppendField into one memo key, and the answer is stored as one '1' or
// '0' per name.
std::vector<bool> PropSetFile::HasKeys(const std::vector<std::string_view>& names) const {
  std::string list;
  for (const std::string_view name : names) AppendField(list, name);
  const std::string held = Memoized('K', list, {}, [&] {
    std::string flags;
    for (const std::string_view name : names) flags += FindKey(name) ? '1' : '0';
    return flags;
  });
  std::vector<bool> result;
  for (const char flag : held) result.push_back(flag == '1');
  return result;
}

bool PropSetFile::FindKey(std::string_view key) const {
  const std::string k(key);
  for (const PropSetFile* set = this; set; set = set->parent_) {
    if (set->entries_->count(k)) return true;
  }
  return false;
}

// Rebuilt only when ChainStamp moves; a cached empty name means the last build met an unfrozen big
// set, which is reported as null again. Each set adds '|' and then either all its entries (16 or
// fewer) or '@' and the address of its frozen map. The whole print is then mapped to a short "#n"
// name, which keeps memo keys short.
const std::string* PropSetFile::Fingerprint() const {
  const uint64_t stamp = ChainStamp();
  if (fingerprintValid_ && stamp == fingerprintStamp_) return fingerprint_.empty() ? nullptr : &fingerprint_;
  fingerprintValid_ = true;
  fingerprintStamp_ = stamp;
  fingerprint_.clear();
  fingerprintHeld_.clear();
  std::string print;
  for (const PropSetFile* set = this; set; set = set->parent_) {
    print += '|';
    if (set->entries_->size() <= kSmallSet) {
      for (const auto& [key, value] : *set->entries_) {
        AppendField(print, key);
        AppendField(print, value);
      }
    } else if (set->frozen_) {
      print += '@';
      print += std::to_string(reinterpret_cast<uintptr_t>(set->entries_.get()));
      fingerprintHeld_.push_back(set->entries_);
    } else {
      fingerprintHeld_.clear();
      return nullptr;
    }
  }
  LookupMemo& memo = Memo();
  std::lock_guard<std::mutex> lock(memo.mutex);
  // Values, names and holds are dropped together, so a map's address is released only once no memo
  // key still carries its name.
  if (memo.values.size() >= kMaxMemo || memo.names.size() >= kMaxFingerprints) {
    memo.values.clear();
    memo.names.clear();
    memo.held.clear();
  }
  // A print already seen reuses its name, and this call's holds are dropped; a new print gets the
  // next number, and its holds move into the memo.
  auto [it, added] = memo.names.emplace(std::move(print), std::string());
  if (added) {
    it->second = std::string(1, '#').append(std::to_string(++memo.lastName));  // never reused
    memo.held.push_back(std::move(fingerprintHeld_));
  }
  fingerprintHeld_.clear();
  fingerprint_ = it->second;
  return &fingerprint_;
}

// The key is the fingerprint name, the operation letter, the framed a and then b unframed, since b
// comes last. Without a fingerprint, compute runs on every call. compute runs outside the lock, so
// two threads may compute the same key; emplace keeps the first value stored, and each thread
// returns its own result.
template <typename Compute>
std::string PropSetFile::Memoized(char operation, std::string_view a, std::string_view b, Compute compute) const {
  const std::string* print = Fingerprint();
  if (!print) return compute();
  std::string key;
  key.reserve(print->size() + a.size() + b.size() + 16);
  key += *print;
  key += operation;
  AppendField(key, a);
  key += b;
  LookupMemo& memo = Memo();
  {
    std::lock_guard<std::mutex> lock(memo.mutex);
    if (const auto it = memo.values.find(key); it != memo.values.end()) return it->second;
  }
  std::string value = compute();
  std::lock_guard<std::mutex> lock(memo.mutex);
  memo.values.emplace(std::move(key), value);
  return value;
}

// The blocked list starts with the key itself, so a self-reference such as "a=$(a)x" expands to
// "x".
std::string PropSetFile::GetExpanded(std::string_view key) const {
  return Memoized('E', key, {}, [&] {
    std::string value = Get(key);
    if (value.find("$(") != std::string::npos) {
      std::vector<std::string> blocked{std::string(key)};
      ExpandText(value, kExpansionBudget, blocked);
    }
    return value;
  });
}

// A missing or non-numeric value gives the fallback, while a leading number is taken: "12px" gives
// 12.
int PropSetFile::GetInteger(std::string_view key, int fallback) const {
  return ParseInteger(GetExpanded(key), fallback);
}

// For "$(a$(b))" the first ')' closes "$(b", and start moves to the last "$(" before it, so "$(b)"
// is replaced before the outer reference. Each substitution costs one unit, and its value is
// expanded recursively while the name is blocked. Once the budget reaches zero the loop stops, and
// the references left stay as literal text.
int PropSetFile::ExpandText(std::string& text, int budget, std::vector<std::string>& blocked) const {
  for (;;) {
    size_t start = text.find("$(");
    if (start == std::string::npos || budget <= 0) break;
    const size_t end = text.find(')', start + 2);
    if (end == std::string::npos) break;
    for (size_t inner = text.find("$(", start + 2); inner != std::string::npos && inner < end;
         inner = text.find("$(", start + 2)) {
      start = inner;
    }
    const std::string name = text.substr(start + 2, end - start - 2);
    std::string value;
    if (std::find(blocked.begin(), blocked.end(), name) == blocked.end()) value = EvaluateName(name);
    --budget;
    if (budget >= 0) {
      blocked.push_back(name);
      budget = ExpandText(value, budget, blocked);
      blocked.pop_back();
    }
    text.replace(start, end - start + 1, value);
  }
  return budget;
}

// A name without a space is a plain key, and otherwise its first word picks a function. "star p"
// joins the values of all keys starting with p in key order, with nearer sets shadowing their
// parents. "scale n" multiplies by ScaleFactor percent, so with 150 "scale 10" gives "15"; at 100
// the text comes back unchanged, even when it is not a number. An unknown function gives "".
std::string PropSetFile::EvaluateName(std::string_view name) const {
  if (name.find(' ') == std::string_view::npos) return Get(name);
  if (StartsWith(name, "escape ")) return Escaped(Get(name.substr(7)));
  if (StartsWith(name, "= ")) return AllEqual(name.substr(2));
  if (StartsWith(name, "star ")) {
    const std::string prefix(name.substr(5));
    std::map<std::string, std::string> taken;
    for (const PropSetFile* set = this; set; set = set->parent_) {
      for (auto it = set->entries_->lower_bound(prefix); it != set->entries_->end() && StartsWith(it->first, prefix);
           ++it) {
        taken.emplace(it->first, it->second);
      }
    }
    std::string joined;
    for (const auto& [key, value] : taken) joined += value;
    return joined;
  }
  if (StartsWith(name, "scale ")) {
    const std::string_view number = name.substr(6);
    const int factor = GetInteger("ScaleFactor", 100);
    if (factor == 100) return std::string(number);
    return std::to_string(LeadingInteger(number) * factor / 100);
  }
  return {};
}

std::string PropSetFile::GetForFileName(std::string_view prefix, std::string_view fileName) const {
  return Memoized('F', prefix, fileName, [&] { return FindForFileName(prefix, fileName); });
}

// For each key starting with the prefix, the rest is a ';'-separated list of wildcard patterns, or
// "$(name)" whose expanded value is that list. With prefix "lexer.", the key "lexer.*.cpp;*.h"
// matches "a.h". A key equal to the bare prefix matches any file, and because it sorts first in
// its set, it is reached before that set's pattern keys.
std::string PropSetFile::FindForFileName(std::string_view prefix, std::string_view fileName) const {
  const std::string start(prefix);
  for (const PropSetFile* set = this; set; set = set->parent_) {
    for (auto it = set->entries_->lower_bound(start); it != set->entries_->end() && StartsWith(it->first, prefix);
         ++it) {
      std::string_view rest = std::string_view(it->first).substr(prefix.size());
      std::string expanded;
      if (StartsWith(rest, "$(")) {
        if (const size_t close = rest.find(')'); close != std::string_view::npos) {
          expanded = GetExpanded(rest.substr(2, close - 2));
          rest = expanded;
        }
      }
      for (size_t from = 0; from < rest.size();) {
        size_t semicolon = rest.find(';', from);
        if (semicolon == std::string_view::npos) semicolon = rest.size();
        if (WildcardMatch(rest.substr(from, semicolon - from), fileName)) return it->second;
        from = semicolon + 1;
      }
      if (it->first.size() == prefix.size()) return it->second;
    }
  }
  return {};
}

// Each round replaces the first "$(name)" with the file-specific value of name, and a reference to
// the prefix itself becomes empty. It stops after the round limit, once no reference is left, or
// at an unclosed "$(".
std::string PropSetFile::GetForFileNameExpanded(std::string_view prefix, std::string_view fileName) const {
  std::string text = GetForFileName(prefix, fileName);
  for (int i = 0; i < kFileNameExpansionLimit; ++i) {
    const size_t start = text.find("$(");
    if (start == std::string::npos) break;
    const size_t end = text.find(')', start + 2);
    if (end == std::string::npos) break;
    const std::string name = text.substr(start + 2, end - start - 2);
    const std::string value = name == prefix ? std::string() : GetForFileName(name, fileName);
    text.replace(start, end - start + 1, value);
  }
  return text;
}

// A NUL byte ends the line. ConditionFalse covers only the indented lines after an "if", and the
// first unindented or empty line ends it. "module" lines are handled in every state: the filter
// picks the new state, and an empty name reactivates. "if" expands its expression, treats "" and
// "0" as false and "1" as true, and otherwise reads the expression as a key and tests its integer
// value.
PropSetFile::ReadState PropSetFile::ProcessLine(std::string_view line, ReadState state, const ImportFilter& filter) {
  if (const size_t zero = line.find('\0'); zero != std::string_view::npos) line = line.substr(0, zero);
  if (state == ReadState::ConditionFalse && (line.empty() || (line[0] != ' ' && line[0] != '\t')))
    state = ReadState::Active;
  if (StartsWith(line, "module ")) {
    const std::string name(line.substr(7));
    if (name.empty()) return ReadState::Active;
    return filter.Allows(name) ? ReadState::Active : ReadState::ExcludedModule;
  }
  if (state != ReadState::Active) return state;
  if (StartsWith(line, "if ")) {
    std::string expression(line.substr(3));
    std::vector<std::string> blocked;
    ExpandText(expression, kExpansionBudget, blocked);
    if (expression.empty() || expression == "0") return ReadState::ConditionFalse;
    if (expression == "1") return ReadState::Active;
    return GetInteger(expression, 0) != 0 ? ReadState::Active : ReadState::ConditionFalse;
  }
  if (StartsWith(line, "import ")) return state;  // other files are never read
  const size_t first = line.find_first_not_of(" \t");
  // A line whose first non-blank byte is '#' is a comment.
  if (first != std::string_view::npos && line[first] == '#') return state;
  SetFromText(line);
  return state;
}

// continuation starts true and is set again after each line, so blank lines and the line end right
// after a continuing backslash are skipped. A backslash before a line end is dropped, and the line
// continues unless a blank line follows; a backslash anywhere else is kept. Example: "a=1\\\n2\n"
// stores "a=12", and CR LF counts as one line end.
void PropSetFile::ReadText(std::string_view bytes, const ImportFilter& filter) {
  std::string line;
  line.reserve(256);
  ReadState state = ReadState::Active;
  bool continuation = true;
  const size_t n = bytes.size();
  const auto isLineEnd = [](char ch) { return ch == '\r' || ch == '\n'; };
  for (size_t i = 0; i < n;) {
    const char ch = bytes[i];
    if (ch != '\r' && ch != '\n' && ch != '\\') {
      // A run of ordinary bytes.
      size_t end = i + 1;
      while (end < n && bytes[end] != '\r' && bytes[end] != '\n' && bytes[end] != '\\') ++end;
      line.append(bytes.data() + i, end - i);
      continuation = false;
      i = end;
      continue;
    }
    if (isLineEnd(ch)) {
      ++i;
      if (continuation) continue;
      if (ch == '\r' && i < n && bytes[i] == '\n') ++i;
      state = ProcessLine(line, state, filter);
      line.clear();
      continuation = true;
      continue;
    }
    if (i + 1 < n && isLineEnd(bytes[i + 1])) {
      const char a = bytes[i + 1];
      const bool doubled = i + 2 < n && bytes[i + 2] == a;
      const bool crlfThenEnd = a == '\r' && i + 2 < n && bytes[i + 2] == '\n' && i + 3 < n && isLineEnd(bytes[i + 3]);
      if (!doubled && !crlfThenEnd) continuation = true;
      ++i;
      continue;
    }
    line += ch;
    continuation = false;
    ++i;
  }
  // A last line without a line end is still processed.
  if (!line.empty()) ProcessLine(line, state, filter);
}
