// Mutations of the seed files in tests/doc/corpus: the reader never crashes, a refused file leaves the document
// as it was, and whatever it accepts lays out and writes in a form that reads back to the same bytes.
//
// Deterministic: a fixed seed and a fixed number of rounds. QUORVEL_FUZZ_SECONDS=<n> runs it for n seconds
// instead, QUORVEL_FUZZ_SEED=<n> starts from another seed (both are printed when a round fails).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "doc/DocTestSupport.h"
#include "doc/TextDocument.h"

using doctest::Load;
using doctest::TfFile;
using doctest::Xml;

namespace {

constexpr int kRounds = 1000;

// Pieces a damaged or hostile file is made of.
const char* const kTokens[] = {
    "<", ">", "/", "&", "\"", "'", "=", "#", ";", "\n", " ", "\xC3", "\xFF", "\xEF\xBF\xBF", "\xED\xA0\x80",
    "<p>", "</p>", "<p/>", "<r>", "</r>", "<tex>", "</tex>", "<code>", "</code>", "<img src=\"a\"/>",
    "<table><row><cell><p/></cell></row></table>", "<row>", "<cell>", "</cell>", "<tf version=\"1\">", "</tf>",
    " bold=\"1\"", " heading=\"7\"", " type=\"list\"", " level=\"8\"", " width=\"100000\"", " height=\"100000\"",
    " natural_width=\"99999\"", " font_size=\"1000\"", " font_name=\"x\"", " color=\"#FF000000\"",
    "&#0;", "&#x0;", "&#1;", "&#13;", "&#x10FFFF;", "&#xD800;", "&#4294967296;", "&amp;", "&lt;", "&unknown;",
    "<![CDATA[", "]]>", "<!--", "-->", "<?pi x?>", "<!DOCTYPE tf [<!ENTITY e \"x\">]>", "&e;",
    "\xEF\xBF\xBC", "\xE2\x80\xA8", "\t", "\r\n",
};

std::vector<std::string> Seeds() {
  std::vector<std::string> seeds;
  const QDir dir(QUORVEL_SOURCE_DIR "/tests/doc/corpus");
  for (const QString& name : dir.entryList({"*.xml"}, QDir::Files, QDir::Name)) {
    QFile file(dir.filePath(name));
    if (file.open(QIODevice::ReadOnly)) seeds.push_back(file.readAll().toStdString());
  }
  return seeds;
}

std::string Mutate(const std::vector<std::string>& seeds, std::mt19937_64& random) {
  auto pick = [&](size_t n) { return n == 0 ? size_t(0) : size_t(random() % n); };
  std::string xml = seeds[pick(seeds.size())];
  for (int edits = 1 + int(pick(3)); edits > 0; --edits) {
    const size_t at = pick(xml.size() + 1);
    switch (pick(6)) {
      case 0: xml.erase(at, 1 + pick(16)); break;
      case 1: xml.insert(at, kTokens[pick(std::size(kTokens))]); break;
      case 2:
        if (at < xml.size()) xml[at] = char(random());
        break;
      case 3: {  // a slice repeated
        const size_t length = pick(std::min<size_t>(200, xml.size() - at) + 1);
        const std::string slice = xml.substr(at, length);
        for (int times = 1 + int(pick(4)); times > 0; --times) xml.insert(at, slice);
        break;
      }
      case 4: {  // a slice of another seed
        const std::string& other = seeds[pick(seeds.size())];
        const size_t from = pick(other.size());
        xml.insert(at, other.substr(from, pick(300)));
        break;
      }
      default:  // a digit run made long
        xml.insert(at, std::string(1 + pick(12), char('0' + pick(10))));
        break;
    }
  }
  return xml;
}

std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') out += char(c);
    else out += "\\x" + std::string(1, "0123456789ABCDEF"[c >> 4]) + "0123456789ABCDEF"[c & 15];
  }
  return out;
}

long long EnvNumber(const char* name, long long fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoll(text) : fallback;
}

TEST(TfXmlFuzz, MutatedFilesAreRefusedWholeOrReadCleanly) {
  const std::vector<std::string> seeds = Seeds();
  ASSERT_GE(seeds.size(), 3u) << "the seed corpus is missing";
  const long long seconds = EnvNumber("QUORVEL_FUZZ_SECONDS", 0);
  const unsigned long long seed = static_cast<unsigned long long>(EnvNumber("QUORVEL_FUZZ_SEED", 25));
  std::mt19937_64 random(seed);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  const std::string before = TfFile("<p><r>kept</r></p>\n");
  long long round = 0, accepted = 0;
  for (; seconds > 0 ? std::chrono::steady_clock::now() < end : round < kRounds; ++round) {
    const std::string xml = Mutate(seeds, random);
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) + ": " + Printable(xml));
    doc::TextDocument document;
    ASSERT_TRUE(Load(&document, before));
    if (!Load(&document, xml)) {
      ASSERT_EQ(Xml(document), before);
      continue;
    }
    ++accepted;
    document.SetWidth(400);
    ASSERT_GE(document.GetHeight(), 0);
    document.GetText();
    document.ToHtml();
    const std::string written = Xml(document);
    doc::TextDocument again;
    ASSERT_TRUE(Load(&again, written));
    ASSERT_EQ(Xml(again), written);
  }
  // Mutations that keep a file readable exercise the writer too.
  EXPECT_GT(accepted, round / 50);
  if (seconds > 0) std::printf("fuzz: %lld rounds, %lld accepted, seed %llu\n", round, accepted, seed);
}

}  // namespace
