#pragma once
// A deterministic mutation loop over a seed corpus, for readers of outside text. Each round takes a corpus
// entry, applies a few random edits (byte flips, inserts, deletions, copies of a range, splices from another
// entry, tokens of the format) and hands the result to the target; a fault shows as a sanitizer report or a
// failed expectation. Seeded, so a run repeats exactly.
//
// Knobs (environment): QUORVEL_FUZZ_SECONDS runs rounds for that long instead of the fixed count (a long run:
// QUORVEL_FUZZ_SECONDS=600); QUORVEL_FUZZ_SEED changes the seed. The round in progress is named in a gtest
// trace, with the seed, so that a failure can be replayed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fuzz {

// Every regular file of `folder`, in name order.
inline std::vector<std::string> LoadCorpus(const std::string& folder) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> corpus;
  for (const auto& path : paths) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    corpus.push_back(bytes.str());
  }
  return corpus;
}

class Mutator {
 public:
  Mutator(uint64_t seed, std::vector<std::string> corpus, std::vector<std::string> tokens)
      : random_(seed), corpus_(std::move(corpus)), tokens_(std::move(tokens)) {}

  // One corpus entry with 1 to 8 edits, mostly few (so that much of the input stays well-formed enough to reach
  // past the parser); at most `maxSize` bytes.
  std::string Next(size_t maxSize) {
    std::string text = corpus_.empty() ? std::string() : corpus_[Below(corpus_.size())];
    const size_t edits = Below(4) == 0 ? 1 + Below(8) : 1 + Below(2);
    for (size_t i = 0; i < edits; ++i) Edit(text);
    if (text.size() > maxSize) text.resize(maxSize);
    return text;
  }

 private:
  size_t Below(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  char Byte() {
    // Mostly the bytes that steer parsers, sometimes any byte at all.
    static const char kSteering[] = "<>/=\"' \t\r\n\\$(){}[]#:;,.-+*?!&%0123456789";
    if (Below(4) == 0) return static_cast<char>(Below(256));
    return kSteering[Below(sizeof kSteering - 1)];
  }

  void Edit(std::string& text) {
    const size_t at = Below(text.size() + 1);
    switch (Below(7)) {
      case 0:  // flip a byte
        if (!text.empty()) text[Below(text.size())] ^= static_cast<char>(1 << Below(8));
        break;
      case 1:  // insert bytes
        text.insert(at, 1 + Below(4), Byte());
        break;
      case 2:  // delete a range
        if (!text.empty()) text.erase(Below(text.size()), 1 + Below(64));
        break;
      case 3: {  // copy a range of the text elsewhere, sometimes many times
        if (text.empty()) break;
        const size_t from = Below(text.size());
        const std::string piece = text.substr(from, 1 + Below(128));
        const size_t times = Below(8) == 0 ? 1 + Below(200) : 1;
        for (size_t i = 0; i < times && text.size() < (1u << 20); ++i) text.insert(Below(text.size() + 1), piece);
        break;
      }
      case 4: {  // splice in a range of another entry
        if (corpus_.empty()) break;
        const std::string& other = corpus_[Below(corpus_.size())];
        if (other.empty()) break;
        text.insert(at, other.substr(Below(other.size()), 1 + Below(256)));
        break;
      }
      case 5:  // a token of the format
        if (!tokens_.empty()) text.insert(at, tokens_[Below(tokens_.size())]);
        break;
      default:  // a byte replaced
        if (!text.empty()) text[Below(text.size())] = Byte();
        break;
    }
  }

  std::mt19937_64 random_;
  std::vector<std::string> corpus_;
  std::vector<std::string> tokens_;
};

// Runs `target` on `rounds` mutated inputs, or for QUORVEL_FUZZ_SECONDS when that is set.
inline void RunLoop(const std::string& corpusFolder, std::vector<std::string> tokens, size_t rounds, size_t maxSize,
                    const std::function<void(const std::string&)>& target) {
  const std::vector<std::string> corpus = LoadCorpus(corpusFolder);
  ASSERT_FALSE(corpus.empty()) << "no seed corpus in " << corpusFolder;
  for (const std::string& seed : corpus) target(seed);  // the seeds themselves first
  const char* seedText = std::getenv("QUORVEL_FUZZ_SEED");
  const uint64_t seed = seedText ? std::strtoull(seedText, nullptr, 10) : 20261213;
  const char* secondsText = std::getenv("QUORVEL_FUZZ_SECONDS");
  const long seconds = secondsText ? std::strtol(secondsText, nullptr, 10) : 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  Mutator mutator(seed, corpus, std::move(tokens));
  size_t done = 0;
  for (; seconds > 0 ? std::chrono::steady_clock::now() < until : done < rounds; ++done) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(done));
    target(mutator.Next(maxSize));
    if (::testing::Test::HasFailure()) break;
  }
  std::printf("fuzz: %zu rounds over %zu seeds (seed %llu)\n", done, corpus.size(),
              static_cast<unsigned long long>(seed));
}

}  // namespace fuzz
