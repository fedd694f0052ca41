/*
 * Tests the common file utilities: reading files as bytes or as text, atomic writing,
 * temporary-name rules, MD5 hex digests and file-name cleaning. The read tests separate a missing
 * file from an empty one, refuse non-regular files and files over a size limit, and check how text
 * is decoded. The atomic-write tests check that a file is replaced whole, that its mode is kept,
 * and that long UTF-8 names are saved. The StopWords helper writes the list of characters that
 * getValidFileName replaces, at a path relative to the working directory, so those tests depend on
 * the current directory.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>

#include "common/FileUtil.h"
#include "common/TextCodec.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// The stop-words file is read from the working directory ("resources/stop_words.utf8").
class StopWords {
 public:
  // Creates the folder if needed and overwrites any list already there; the destructor removes
  // only the file and leaves the folder in place.
  explicit StopWords(const std::string& content) {
    fs::create_directories("resources");
    WriteFile("resources/stop_words.utf8", content);
  }
  ~StopWords() { fs::remove("resources/stop_words.utf8"); }
};

}  // namespace

// GetFileContent returns text. It stops at the first NUL, keeps CR LF unchanged, replaces an
// invalid byte with a three-byte sequence, and returns "" for both an empty file and a missing
// one.
TEST(GetFileContent, ReadsTextUpToTheFirstNul) {
  TempDir dir;
  WriteFile(dir.file("nul"), std::string("before\0after", 12));
  EXPECT_EQ(GetFileContent(dir.file("nul")), "before");
  WriteFile(dir.file("crlf"), "a\r\nb\r\n");
  EXPECT_EQ(GetFileContent(dir.file("crlf")), "a\r\nb\r\n");
  WriteFile(dir.file("bad"), "x\xFFy");
  EXPECT_EQ(GetFileContent(dir.file("bad")), "x\xEF\xBF\xBDy");
  WriteFile(dir.file("empty"), "");
  EXPECT_EQ(GetFileContent(dir.file("empty")), "");
  EXPECT_EQ(GetFileContent(dir.file("missing")), "");
  WriteFile(dir.file("utf8"), "中文 😀");
  EXPECT_EQ(GetFileContent(dir.file("utf8")), "中文 😀");
}

// ReadFileBytes signals failure with an empty optional. An empty file gives a value holding "",
// while a missing file, a folder or a file without read permission give no value. Bytes come back
// exactly as stored, including a NUL at offset 123456 of a 300000-byte file.
TEST(ReadFileBytes, TellsMissingFromEmpty) {
  TempDir dir;
  WriteFile(dir.file("empty"), "");
  ASSERT_TRUE(ReadFileBytes(dir.file("empty")).has_value());
  EXPECT_EQ(*ReadFileBytes(dir.file("empty")), "");
  EXPECT_FALSE(ReadFileBytes(dir.file("missing")).has_value());
  EXPECT_FALSE(ReadFileBytes(dir.path()).has_value());  // a folder is not a readable file
  const std::string binary("\0\xFF\r\n\x80", 5);
  WriteFile(dir.file("bin"), binary);
  EXPECT_EQ(ReadFileBytes(dir.file("bin")).value_or("?"), binary);
  std::string big(300000, 'x');
  big[123456] = '\0';
  WriteFile(dir.file("big"), big);
  EXPECT_EQ(ReadFileBytes(dir.file("big")).value_or(""), big);
  if (::geteuid() != 0) {  // root reads anything
    WriteFile(dir.file("locked"), "secret");
    ::chmod(dir.file("locked").c_str(), 0);
    EXPECT_FALSE(ReadFileBytes(dir.file("locked")).has_value());
  }
}

// Each reader runs on its own thread with a 20-second wait, so a read that blocks on open shows up
// as a timeout instead of hanging the whole test.
TEST(ReadFileBytes, AFifoIsRefusedWithoutWaitingForAWriter) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto bytes = std::async(std::launch::async, [&] { return ReadFileBytes(fifo); });
  auto text = std::async(std::launch::async, [&] { return GetFileContent(fifo); });
  const bool returned = bytes.wait_for(std::chrono::seconds(20)) == std::future_status::ready &&
                        text.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!returned) {
    // Free the blocked readers so that the test can end: a writer that comes and goes gives them end of file.
    ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
  }
  EXPECT_TRUE(returned) << "reading a FIFO waited for a writer";
  // get() blocks until its future is ready, which is why the FIFO is briefly opened for writing
  // first when the readers had not returned.
  EXPECT_FALSE(bytes.get().has_value());
  EXPECT_EQ(text.get(), "");
}

// Every kind of file a hostile name can point at: only regular files within the limit are read, and a
// refusal comes back at once, before anything is read.
TEST(ReadFileBytes, ReadsRegularFilesWithinTheLimitOnly) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_TRUE(testsupport::WriteSparseFile(dir.file("sparse")));
  WriteFile(dir.file("ten"), "0123456789");
  ASSERT_EQ(::symlink("/dev/zero", dir.file("zero-link").c_str()), 0);
  // Each case gives a path, a byte limit, the expected failure, and the expected content, which is
  // null where no value should come back.
  const struct {
    std::string path;
    size_t limit;
    ReadFailure failure;
    const char* bytes;
  } cases[] = {
      {dir.file("ten"), 10, ReadFailure::kNone, "0123456789"},
      {dir.file("ten"), 9, ReadFailure::kTooLarge, nullptr},
      {dir.file("ten"), 0, ReadFailure::kTooLarge, nullptr},
      {dir.file("sparse"), kMaxFileRead, ReadFailure::kTooLarge, nullptr},
      {"/dev/zero", kMaxFileRead, ReadFailure::kNotRegular, nullptr},
      {dir.file("zero-link"), kMaxFileRead, ReadFailure::kNotRegular, nullptr},
      {"/proc/self/status", 64, ReadFailure::kTooLarge, nullptr},  // tells no size: counted while read
      {dir.file("fifo"), kMaxFileRead, ReadFailure::kNotRegular, nullptr},
      {dir.path(), kMaxFileRead, ReadFailure::kNotRegular, nullptr},
      {dir.file("missing"), kMaxFileRead, ReadFailure::kMissing, nullptr},
      {dir.file("ten/below-a-file"), kMaxFileRead, ReadFailure::kMissing, nullptr},
  };
  // The limit is inclusive: ten bytes pass with a limit of 10, fail with 9, and any non-empty file
  // fails with 0. failure starts as kUnreadable, so a kNone result proves ReadFileBytes writes it
  // on success and does not just leave it alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " limit " + std::to_string(c.limit));
    ReadFailure failure = ReadFailure::kUnreadable;
    const std::optional<std::string> bytes = ReadFileBytes(c.path, c.limit, &failure);
    EXPECT_EQ(failure, c.failure) << ReadFailureText(failure);
    EXPECT_EQ(bytes.has_value(), c.bytes != nullptr);
    if (bytes && c.bytes) {
      EXPECT_EQ(*bytes, c.bytes);
    }
  }
  // GetFileContent applies a limit as well, so the oversized sparse file and /dev/zero both give
  // "".
  EXPECT_EQ(GetFileContent(dir.file("sparse")), "");
  EXPECT_EQ(GetFileContent("/dev/zero"), "");
}

// The explicit mode applies to a newly created file. A later write without a mode keeps whatever
// mode the file has at that point, here 0640 set by chmod. Writing into a missing folder fails and
// does not create the folder.
TEST(WriteFileAtomic, ReplacesWholeAndKeepsMode) {
  TempDir dir;
  const std::string path = dir.file("note.jotlet");
  ASSERT_TRUE(WriteFileAtomic(path, "first", 0600));
  EXPECT_EQ(ReadFile(path), "first");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::chmod(path.c_str(), 0640);
  ASSERT_TRUE(WriteFileAtomic(path, "second, longer"));
  EXPECT_EQ(ReadFile(path), "second, longer");
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_TRUE(WriteFileAtomic(path, ""));
  EXPECT_EQ(ReadFile(path), "");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary file left behind
  EXPECT_FALSE(WriteFileAtomic(dir.file("missing/x"), "x"));
}

TEST(WriteFileAtomic, NamesUpToTheLimitAreSaved) {
  TempDir dir;
  // Chinese characters are 3 bytes each; one to three ASCII bytes before them move the cut across every byte
  // of a character.
  const auto chinese = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "\xE4\xB8\xAD";
    return text;
  };
  // The names are 240, 244, 245 and 246 bytes of mostly three-byte characters, then 244 bytes
  // ending in ".jotlet", 255 bytes of three-byte characters, and 255 ASCII bytes. The longer ones
  // leave no room for the temporary prefix and suffix, so AtomicTemporaryName has to shorten them.
  for (const std::string& name : {chinese(80), "a" + chinese(81), "ab" + chinese(81), "abc" + chinese(81),
                                  chinese(79) + ".jotlet", chinese(85), std::string(255, 'n')}) {
    SCOPED_TRACE(std::to_string(name.size()) + " bytes");
    const std::string temporary = AtomicTemporaryName(name);
    EXPECT_LE(temporary.size(), 255u);
    EXPECT_TRUE(IsValidUtf8(temporary));  // no character of the name was cut in two
    // Swapping the last six characters for another six-character suffix must still be recognised,
    // which shows the random part is exactly the final six characters.
    EXPECT_TRUE(IsAtomicTemporaryName(temporary.substr(0, temporary.size() - 6) + "Ab3dE9"));
    ASSERT_TRUE(WriteFileAtomic(dir.file(name), "saved"));
    EXPECT_EQ(ReadFile(dir.file(name)), "saved");
  }
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  // Seven names give seven files, so each shortened temporary name was renamed to its own target
  // and nothing else was left in the folder.
  EXPECT_EQ(entries, 7u);
}

// A matching name is a leading '.', at least one character, ".tmp-", then exactly six letters or
// digits. A missing dot, five or seven trailing characters, a '-' among the six, a name without
// the suffix, and "" all fail to match.
TEST(IsAtomicTemporaryName, Table) {
  const struct {
    const char* name;
    bool temporary;
  } cases[] = {
      {".note.jotlet.tmp-Ab3dE9", true},
      {".a.tmp-000000", true},
      {".\xE4\xB8\xAD.tmp-zzzzzz", true},
      {"note.jotlet.tmp-Ab3dE9", false},
      {".note.jotlet.tmp-Ab3dE", false},
      {".note.jotlet.tmp-Ab3dE9x", false},
      {".note.jotlet.tmp-Ab-dE9", false},
      {".note.jotlet", false},
      {".quicknote", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAtomicTemporaryName(c.name), c.temporary) << c.name;
}

// The pointer-and-length overload hashes exactly the bytes it is given, so a length of 0 gives the
// same digest as the empty string.
TEST(Md5Hex, Rfc1321Vectors) {
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("a"), "0cc175b9c0f1b6a831c399e269772661");
  EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Md5Hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
  EXPECT_EQ(Md5Hex("abcdefghijklmnopqrstuvwxyz"), "c3fcd3d76192e4007dfb496cca67e13b");
  EXPECT_EQ(Md5Hex("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
            "d174ab98d277d9f5a5611c2c9f419d9f");
  EXPECT_EQ(Md5Hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
            "57edf4a22be3c955ac49da2e2107b67a");
  const char raw[] = "abc";
  EXPECT_EQ(Md5Hex(raw, 3), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Md5Hex(raw, 0), "d41d8cd98f00b204e9800998ecf8427e");
}

// The list file holds one replaced character per line, and each listed character becomes one
// blank. "/" and NUL are replaced even when there is no list. A non-negative maximum cuts the
// result to that many UTF-16 units and never splits a surrogate pair; for example, "中文:名字" with a
// maximum of 4 becomes "中文 名". A negative maximum means no limit. An empty name becomes "_", and a
// name of one or two dots becomes underscores.
TEST(GetValidFileName, Table) {
  StopWords stop("\\\n:\n*\n?\n\"\n<\n>\n|\n\xF0\x9F\x98\xA1\n");  // ... and U+1F621
  struct Case {
    std::string text;
    int maximum;
    std::string expected;
  };
  const Case cases[] = {
      {"plain name", 100, "plain name"},
      {"a:b*c?d", -1, "a b c d"},
      {"<in>|\"q\"\\", 100, " in   q  "},
      {"abcdef", 3, "abc"},
      {"abcdef", 0, ""},
      {"abc", 10, "abc"},  // not padded
      {"abc", -5, "abc"},  // negative: no limit
      {"a/b", 10, "a b"},
      {std::string("a\0b", 3), 10, "a b"},
      {"a\nb", 10, "a\nb"},  // line feeds only separate the stop words
      {"", 10, "_"},
      {".", 10, "_"},
      {"..", 10, "__"},
      {"..", 1, "_"},
      {"...", 10, "..."},
      {".hidden", 10, ".hidden"},
      {"a\xF0\x9F\x98\x80", 2, "a"},  // U+1F600 takes two units: not split
      {"a\xF0\x9F\x98\x80", 3, "a\xF0\x9F\x98\x80"},
      {"a\xF0\x9F\x98\xA1z", 10, "a z"},  // a listed character outside the BMP becomes one blank
      {"\xF0\x9F\x98\x80", 1, "_"},
      {"中文:名字", 4, "中文 名"},
      {"bad\xFF", 10, "bad\xEF\xBF\xBD"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(getValidFileName(c.text, c.maximum), c.expected) << c.text << " / " << c.maximum;
}

// StopWords is scoped, so the file exists only inside the braces. The call after them finds no
// list, which shows the list is read again on each call and not kept from an earlier one.
TEST(GetValidFileName, StopWordsAreReadOnEveryCall) {
  {
    StopWords stop("a\r\n");  // carriage returns and blanks in the file count like any character
    // With the list "a\r\n", both 'a' and the carriage return are on the list, so "ab\rc" becomes
    // " b c".
    EXPECT_EQ(getValidFileName("ab\rc", -1), " b c");
    EXPECT_EQ(getValidFileName("cab\r", -1), "c b ");
  }
  // Missing file: only "/" and NUL are replaced.
  EXPECT_EQ(getValidFileName("a:b/c", -1), "a:b c");
}
