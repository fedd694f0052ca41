// Where an editor's images come from: the device's ".image" folder and the per-user "cache_image" folder,
// names from notes kept inside those folders, oversized pictures refused, and results that reach only a
// living editor.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "common/PathHelper.h"
#include "data/DataSourceDeviceLocal.h"
#include "support/TestSupport.h"
#include "text/ImageSources.h"
#include "text/PictureDecode.h"
#include "text/TextEditFixture.h"
#include "text/TextResourceManager.h"
#include "thread/NoteThread.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;
using texttest::Png;

// Creates the note worker threads once, before the first test of the program, and stops them after
// the last. The loaders post their work to these threads.
class WorkerThreads : public ::testing::Environment {
 public:
  void SetUp() override { thread::NoteMainLoop::CreateThreads(); }
  void TearDown() override { thread::NoteMainLoop::StopThreads(); }
};
// Registering during static initialisation is what makes the environment run at all; googletest
// owns the object afterwards.
[[maybe_unused]] ::testing::Environment* const kThreads = ::testing::AddGlobalTestEnvironment(new WorkerThreads);

// Polls `done` for up to 10 s, pumping Qt events in 20 ms slices so that results posted back to
// the main thread get applied. The final call means a condition met just at the deadline still
// counts.
bool WaitFor(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Computes the CRC a PNG chunk carries, one bit at a time. The mask 0u - (crc & 1u) is all ones
// when the low bit is set and zero otherwise, so the polynomial is XORed in only after a 1 is
// shifted out.
uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Returns four bytes, most significant first: 0x01020304 gives the bytes 01 02 03 04.
std::string BigEndian(uint32_t value) {
  return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// The length field counts only the data, while the CRC covers type and data. An IEND chunk with no
// data is length 0, then "IEND", then the CRC of "IEND".
std::string Chunk(const std::string& type, const std::string& data) {
  return BigEndian(uint32_t(data.size())) + type + data + BigEndian(Crc32(type + data));
}

// A valid PNG header that claims width x height pixels, followed by a few bytes of (compressed zero) data.
std::string ClaimingPng(uint32_t width, uint32_t height) {
  // Width and height fill the first eight bytes of the header data, each big-endian. Every chunk
  // carries a correct CRC, so the file cannot fail on a checksum.
  const std::string ihdr = BigEndian(width) + BigEndian(height) + std::string("\x08\x06\x00\x00\x00", 5);
  const std::string idat("\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01", 10);
  return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) + Chunk("IDAT", idat) + Chunk("IEND", "");
}

TEST(PictureDecode, DecodesPicturesAndRefusesBombsAndJunk) {
  struct Case {
    const char* what;
    std::string bytes;
    bool decodes;
  } cases[] = {
      {"a small PNG", Png(3, 2, 0xFF102030), true},
      {"a header claiming 100000 x 100000", ClaimingPng(100000, 100000), false},
      {"a header claiming 8001 x 8000", ClaimingPng(8001, 8000), false},
      {"bytes that are no picture", "not a picture at all", false},
      {"nothing", "", false},
  };
  // A null QImage is the refusal: each case holds only when DecodePicture's result is non-null
  // exactly for the pictures expected to decode.
  for (const Case& c : cases) {
    const QImage image = text::DecodePicture(QByteArray::fromStdString(c.bytes), c.what);
    EXPECT_EQ(!image.isNull(), c.decodes) << c.what;
  }
  // Beyond decoding at all, the colour at a known pixel must come through unchanged.
  EXPECT_EQ(text::DecodePicture(QByteArray::fromStdString(Png(3, 2, 0xFF102030)), "png").pixel(1, 1), 0xFF102030u);
}

// A null image has no rows, so it counts as not red, the same as a picture drawn without its red
// part.
bool HasRed(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qRed(image.pixel(x, y)) > 200 && qAlpha(image.pixel(x, y)) > 200) return true;
  return false;
}

// An SVG picture (a note's image, a formula's output) draws what it holds and reads nothing else: a
// picture file named by path is not drawn, and a FIFO named there holds nothing up.
TEST(PictureDecode, SvgPicturesReadNothingOutsideThemselves) {
  testsupport::TempDir dir;
  const std::string red = dir.file("red.png");
  WriteFile(red, Png(4, 4, 0xFFFF0000));
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The red PNG inlined as base64 data, the one kind of embedded picture expected to draw.
  const std::string redData = "data:image/png;base64," + QByteArray::fromStdString(Png(4, 4, 0xFFFF0000)).toBase64().toStdString();
  const auto svg = [](const std::string& image, const std::string& namespaces = "") {
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'" + namespaces +
           " width='8' height='8'>" + image + "</svg>";
  };
  // An SVG inside a data URL whose own image names the red file by path, so even a nested picture
  // must not reach that file.
  const std::string innerSvg = "data:image/svg+xml;base64," +
      QByteArray::fromStdString(svg("<image width='8' height='8' xlink:href='" + red + "'/>")).toBase64().toStdString();
  // Each SVG goes through both paths, as a formula's output and as a note's image. The fragment
  // case draws red with no outside file at all, so the false cases show the reference was dropped,
  // not that nothing could be drawn.
  struct Case {
    const char* what;
    std::string svg;
    bool drawsRed;
  } cases[] = {
      {"an absolute path", svg("<image width='8' height='8' href='" + red + "'/>"), false},
      {"xlink:href", svg("<image width='8' height='8' xlink:href='" + red + "'/>"), false},
      {"another prefix", svg("<image width='8' height='8' l:href='" + red + "'/>", " xmlns:l='http://www.w3.org/1999/xlink'"), false},
      {"a file URL", svg("<image width='8' height='8' xlink:href='file://" + red + "'/>"), false},
      {"a FIFO", svg("<image width='8' height='8' xlink:href='" + fifo + "'/>"), false},
      {"an SVG data picture", svg("<image width='8' height='8' xlink:href='" + innerSvg + "'/>"), false},
      {"a PNG data picture", svg("<image width='8' height='8' xlink:href='" + redData + "'/>"), true},
      {"a fragment", svg("<defs><rect id='r' width='8' height='8' fill='red'/></defs><use href='#r'/>"), true},
  };
  // Run under a deadline: a reader stuck on the FIFO is let go by opening its other end.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  // The checks run on a detached thread so that a read stuck on the FIFO cannot stall the test
  // past its deadline. The thread uses `cases` by reference, which is why the loop below waits for
  // it to finish.
  std::thread([&cases, done] {
    for (const Case& c : cases) {
      EXPECT_EQ(HasRed(text::RasterizeSvg(c.svg)), c.drawsRed) << "formula: " << c.what;
      EXPECT_EQ(HasRed(text::DecodePicture(QByteArray::fromStdString(c.svg), c.what)), c.drawsRed) << "image: " << c.what;
    }
    done->set_value();
  }).detach();
  // The result is taken after 30 s, before any rescue, so a blocked read still fails the test.
  const bool inTime = finished.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    // A non-blocking open for writing succeeds only while some reader has the FIFO open, and
    // closing it at once gives that reader end-of-file. Repeating this every 50 ms until the
    // thread ends keeps `cases` alive for it.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  EXPECT_TRUE(inTime) << "a picture thread blocked on a path the SVG names";
}

TEST(ImageFileName, IsTheTextAfterTheLastSeparator) {
  EXPECT_EQ(text::ImageFileName("local://.image/a.png"), "a.png");
  // Both "/" and "\\" count as separators.
  EXPECT_EQ(text::ImageFileName("https://h/x/y\\z.png"), "z.png");
  EXPECT_EQ(text::ImageFileName("plain.png"), "plain.png");
  // A URL ending in a separator has an empty file name.
  EXPECT_EQ(text::ImageFileName("https://h/x/"), "");
}

// Names taken from notes never lead outside ".image/" or "cache_image/": not to read, not to write.
TEST(ImageSources, HostileNamesStayInsideTheirFolders) {
  testsupport::TempDir dir;
  const std::string root = dir.file("device");
  fs::create_directories(root + "/.image");
  // Pictures where an escaping name would find them.
  WriteFile(dir.file("x"), Png(2, 2, 0xFFFF0000));
  WriteFile(root + "/x", Png(2, 2, 0xFFFF0000));
  WriteFile(testsupport::UserFolder() + "/x", Png(2, 2, 0xFFFF0000));
  const std::string longName(10 * 1024, 'n');
  // The names are: empty, dot, dot-dot, an embedded NUL, percent-encoded dots, a 10 KiB name, and
  // names with directories. Each is tried as a device image, as a bare local URL and as a remote
  // image.
  const std::string names[] = {"..", ".", "", std::string("a\0b", 3), "%2e%2e", longName, "../x", "/etc/passwd"};
  for (const std::string& name : names) {
    for (const std::string& url : {"local://.image/" + name, "local://" + name, "https://h/" + name}) {
      text::ImageRequest request;
      request.url = url;
      request.deviceRoot = root;
      std::optional<QImage> image = url.rfind("local://", 0) == 0 ? text::LoadDeviceImage(request)
                                                                  : text::LoadRemoteImage(request);
      // "../x" and "/etc/passwd" come down to their last component, "x" and "passwd": plain names inside.
      EXPECT_FALSE(image && !image->isNull()) << url.substr(0, 60);
    }
  }
  std::vector<std::string> device;
  for (const auto& entry : fs::recursive_directory_iterator(root)) device.push_back(entry.path().string());
  // Sorted because the iterator yields entries in no fixed order. Only the image folder and the
  // planted picture may exist afterwards.
  std::sort(device.begin(), device.end());
  EXPECT_EQ(device, (std::vector<std::string>{root + "/.image", root + "/x"})) << "nothing written in the device";

  // Links inside the device that lead out of it are not followed, as for notes; one that stays inside is.
  fs::create_symlink(dir.file("x"), root + "/.image/out.png");
  // This relative link, resolved from .image, reaches root/x, which is still inside the device, so
  // it is shown.
  fs::create_symlink("../x", root + "/.image/in.png");
  const std::string linked = dir.file("linked");
  fs::create_directories(linked + "/.image");
  fs::create_symlink(dir.file("x"), linked + "/.image/x.png");
  const std::string folderLink = dir.file("folder-link");
  fs::create_directories(folderLink);
  // Here .image itself links to a folder outside the root. x exists behind it, yet the load must
  // not see it.
  fs::create_symlink(dir.path(), folderLink + "/.image");
  struct Link {
    std::string root, url;
    bool shown;
  } links[] = {{root, "local://.image/out.png", false}, {root, "local://.image/in.png", true},
               {linked, "local://.image/x.png", false}, {folderLink, "local://.image/x", false}};
  for (const Link& link : links) {
    text::ImageRequest request;
    request.url = link.url;
    request.deviceRoot = link.root;
    const std::optional<QImage> image = text::LoadDeviceImage(request);
    EXPECT_EQ(image && !image->isNull(), link.shown) << link.root << " " << link.url;
  }
  // Both loaders ran for every name above, so a non-empty cache here would mean one of them
  // fetched or wrote something.
  EXPECT_FALSE(fs::exists(testsupport::UserFolder() + "/cache_image") &&
               !fs::is_empty(testsupport::UserFolder() + "/cache_image"))
      << "no endpoint set: nothing downloaded or cached";
}

// The device's ".image" folder for "local://" URLs, with that exact lower-case prefix; other URLs use the
// per-user cache, by their file name only.
TEST(ImageLoading, AnEditorShowsDeviceAndCachedImages) {
  data::DataSourceDeviceLocal device;
  const std::string root = device.getLocalPath();
  fs::create_directories(root + "/.image");
  WriteFile(root + "/.image/red.png", Png(30, 20, 0xFFD03030));
  WriteFile(root + "/.image/junk.png", "not a picture");
  fs::create_directories(testsupport::UserFolder() + "/cache_image");
  // The cache holds its own red.png at another size, so the size seen tells which folder an image
  // came from: 30 x 20 from the device, 7 x 5 from the cache.
  WriteFile(testsupport::UserFolder() + "/cache_image/red.png", Png(7, 5, 0xFF3030D0));
  WriteFile(testsupport::UserFolder() + "/cache_image/blue.png", Png(9, 4, 0xFF3030D0));

  texttest::EditorWindow w(400, 300, &device);
  text::TextEdit* e = w.editor;
  e->SetTFXml(texttest::Note("<p><img src=\"local://.image/red.png\"/><img src=\"LOCAL://.image/red.png\"/>"
                             "<img src=\"https://a.example/one/blue.png\"/><img src=\"https://b.example/two/blue.png\"/>"
                             "<img src=\"local://.image/junk.png\"/><img src=\"local://.image/missing.png\"/></p>\n"));
  // Returns the size of the editor's entry, or (-1, -1), an invalid size, while there is none.
  auto size = [e](const char* url) {
    std::shared_ptr<QImage> image = e->GetImage(url);
    return image ? image->size() : QSize(-1, -1);
  };
  // The loop ends once the undecodable file has an entry and the second remote URL has a sized
  // image.
  ASSERT_TRUE(WaitFor([&] { return e->GetImage("local://.image/junk.png") && size("https://b.example/two/blue.png").isValid(); }));
  EXPECT_EQ(size("local://.image/red.png"), QSize(30, 20)) << "from the device";
  EXPECT_EQ(size("LOCAL://.image/red.png"), QSize(7, 5)) << "another letter case is a remote image";
  EXPECT_EQ(size("https://a.example/one/blue.png"), QSize(9, 4));
  EXPECT_EQ(size("https://b.example/two/blue.png"), QSize(9, 4)) << "one cache file per file name";
  EXPECT_TRUE(e->GetImage("local://.image/junk.png")->isNull()) << "an undecodable file is an empty entry";
  // Settling first lets the missing file's load finish, so a null entry means none was made rather
  // than none yet.
  w.Settle();
  EXPECT_EQ(e->GetImage("local://.image/missing.png"), nullptr);
  EXPECT_FALSE(fs::exists(root + "/.image/missing.png"));
}

// A formula that could not be rendered shows its source in its place, in red in a frame: no blank gap.
TEST(ImageLoading, AFormulaThatFailsShowsItsSource) {
  testsupport::TempDir fakes, scratch;
  // Both programs exit with 1 at once, so the formula fails without delay.
  for (const char* name : {"xelatex", "dvisvgm"}) {
    WriteFile(fakes.file(name), "#!/bin/sh\nexit 1\n");
    ::chmod(fakes.file(name).c_str(), 0755);
  }
  text::LatexRenderer renderer;
  renderer.templatePath = testsupport::SourceDir() + "/resources/tex_templates/ctex_template.tex";
  renderer.programFolder = fakes.path();
  renderer.scratchRoot = scratch.path();
  texttest::EditorWindow w(400, 300);
  w.editor->GetTextResourceManager()->SetLatexRenderer(renderer);
  w.editor->SetTFXml(texttest::Note("<p><tex>\\broken{failing formula}</tex></p>\n"));
  doc::TextDocument* d = w.editor->GetTextDocument();
  // The formula is the first element's embedded LaTeX; a null here ends the test before any wait.
  ft::InlineEmbedLatex* latex = d->ElementAt(0) ? d->ElementAt(0)->GetEmbedLatex() : nullptr;
  ASSERT_NE(latex, nullptr);
  ASSERT_TRUE(WaitFor([&] { return latex->failed; }));
  w.Settle();
  QImage page(400, 100, QImage::Format_ARGB32_Premultiplied);
  page.fill(Qt::white);
  {
    QPainter painter(&page);
    d->Paint(&painter, QRectF(0, 0, 400, 100));
  }
  if (const char* dir = std::getenv("QUORVEL_SCREENSHOT_DIR")) page.save(QString("%1/failed_formula.png").arg(dir));
  // Counts strongly red pixels and records the rightmost column any of them reaches.
  int red = 0, right = 0;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) {
      const QRgb pixel = page.pixel(x, y);
      if (qRed(pixel) > 150 && qGreen(pixel) < 120 && qBlue(pixel) < 120) {
        ++red;
        right = std::max(right, x);
      }
    }
  EXPECT_GT(red, 100) << "the source in red";
  EXPECT_GT(right, 100) << "as wide as its text, not a small placeholder";
}

// An editor closed while its pictures load: the results find nothing to apply to, and nothing faults.
TEST(ImageLoading, AnEditorClosedWhileItsImagesLoad) {
  data::DataSourceDeviceLocal device;
  const std::string root = device.getLocalPath();
  fs::create_directories(root + "/.image");
  std::string blocks;
  for (int i = 0; i < 30; ++i) {
    // Each of the 30 blocks pairs a 400 x 300 picture with a formula, so both kinds of work are
    // queued when the editor goes away.
    WriteFile(root + "/.image/p" + std::to_string(i) + ".png", Png(400, 300, 0xFF20A020));
    blocks += "<p><img src=\"local://.image/p" + std::to_string(i) + ".png\"/><tex>x</tex></p>\n";
  }
  for (int round = 0; round < 3; ++round) {
    // Each editor is deleted straight after SetTFXml, three times over, while its loads are still
    // queued.
    auto* w = new texttest::EditorWindow(400, 300, &device);
    w->editor->SetTFXml(texttest::Note(blocks));
    delete w;
  }
  // Every load has ended once a task posted after them has run on each thread, and its results have arrived.
  std::vector<thread::NoteThread::ID> threads(std::begin(text::kImageThreads), std::end(text::kImageThreads));
  // The process launcher thread is drained as well as the image threads.
  threads.push_back(thread::NoteThread::PROCESS_LAUNCHER);
  for (thread::NoteThread::ID id : threads) {
    std::atomic<bool> reached{false};
    // The flag lives on this loop's stack; the wait below keeps it alive until the task has set
    // it.
    thread::NoteThread::PostTask(id, thread::Location(), [&reached] { reached = true; });
    ASSERT_TRUE(WaitFor([&] { return reached.load(); }));
  }
  // One more round of events delivers the results the finished loads posted back, aimed at editors
  // that no longer exist.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

}  // namespace
