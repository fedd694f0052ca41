// Opening a note of 100 images and 100 formulas whose pictures are on disk and in "latex_cache": from reading the
// note until every picture is in the editor's caches and the first screen is painted, against decoding the same
// 100 PNG files with QImageReader and the 100 SVGs with QSvgRenderer and drawing each once into a QImage.
// The picture file a pasted 200x60 picture is kept as, against the same picture written by Qt with its defaults.
#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/KeyNames.h"
#include "data/DataSourceDeviceLocal.h"
#include "storage/RedisDB.h"
#include "support/BenchReport.h"
#include "text/TextEdit.h"
#include "thread/NoteThread.h"
#include "ui/GlobalManager.h"
#include "ui/Window.h"

namespace {

constexpr int kWidth = 600;
constexpr int kHeight = 400;
constexpr int kPictures = 100;
constexpr int kRuns = 5;

std::string FormulaOf(int i) { return "x_{" + std::to_string(i) + "}^2"; }

// An SVG of the kind dvisvgm writes: a few glyph paths, in points.
std::string SvgOf(int i) {
  std::string svg = "<?xml version='1.0' encoding='UTF-8'?>\n<svg version='1.1' xmlns='http://www.w3.org/2000/svg' "
                    "width='48pt' height='16pt' viewBox='0 0 48 16'>\n";
  for (int g = 0; g < 6; ++g)
    svg += "<path d='M" + std::to_string(2 + g * 7) + " 14 L" + std::to_string(5 + g * 7) + " 2 L" +
           std::to_string(8 + g * 7) + " 14 Z M" + std::to_string(3 + g * 7) + " 9 L" + std::to_string(7 + g * 7) +
           " 9' fill='none' stroke='#000' stroke-width='" + std::to_string(1 + (i % 3) * 0.2) + "'/>\n";
  return svg + "</svg>\n";
}

struct Fixture {
  Fixture() {
    const std::string folder = device.getLocalPath() + "/.image";
    std::filesystem::create_directories(folder);
    QImage picture(240, 160, QImage::Format_ARGB32);
    for (int i = 0; i < kPictures; ++i) {
      picture.fill(QColor::fromHsv(i * 3, 160, 200));
      QPainter(&picture).drawEllipse(20, 20, 200, 120);
      const std::string path = folder + "/p" + std::to_string(i) + ".png";
      picture.save(QString::fromStdString(path), "PNG");
      files.push_back(path);
      svgs.push_back(SvgOf(i));
      RedisDB::GetInstance()->hset("latex_cache", FormulaOf(i), svgs.back());
    }
    note = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tf version=\"1\">\n";
    for (int i = 0; i < kPictures; ++i)
      note += "<p><r>Picture " + std::to_string(i) + " </r><img src=\"local://.image/p" + std::to_string(i) +
              ".png\"/><r> and </r><tex>" + FormulaOf(i) + "</tex></p>\n";
    note += "</tf>\n";
  }
  data::DataSourceDeviceLocal device;
  std::vector<std::string> files, svgs;
  std::string note;
};

// Pictures only ever arrive, so the check goes on from the first one still missing.
bool AllLoaded(text::TextEdit* editor, int& loaded) {
  for (; loaded < 2 * kPictures; ++loaded) {
    const int i = loaded / 2;
    const bool there = loaded % 2 == 0 ? editor->GetImage("local://.image/p" + std::to_string(i) + ".png") != nullptr
                                        : editor->GetLatexImage(FormulaOf(i)) != nullptr;
    if (!there) return false;
  }
  return true;
}

// One opening of the note in a fresh editor window; false when the pictures did not all arrive.
bool OpenNote(const Fixture& fixture) {
  auto* editor = new text::TextEdit(const_cast<data::DataSourceDeviceLocal*>(&fixture.device));
  editor->EnableScrollBar(true, false);
  editor->SetBkColor("#FFFFFFFF");
  auto* window = new ui::Window;
  window->Create(nullptr, std::string("pictures"), ui::kWindowStyleTopLevel, 0, {}, false,
                 ui::UiRect(0, 0, kWidth, kHeight));
  window->AttachRoot(editor);
  window->ShowWindow(true, true);
  editor->SetTFXml(fixture.note);
  // Sleeps until the next result comes in (the overload with a time limit would spin instead, taking a core
  // from the loads it waits for).
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.start(60000);
  int count = 0;
  while (!AllLoaded(editor, count) && deadline.isActive())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  const bool loaded = AllLoaded(editor, count);
  window->ArrangeNow();
  window->PaintInvalidated();
  window->DestroyNow();
  QCoreApplication::processEvents();
  return loaded;
}

void DecodeAndDraw(const Fixture& fixture) {
  QImage canvas(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&canvas);
  for (const std::string& file : fixture.files) {
    QImageReader reader(QString::fromStdString(file));
    const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    painter.drawImage(0, 0, image);
  }
  for (const std::string& svg : fixture.svgs) {
    QSvgRenderer renderer(QByteArray::fromStdString(svg));
    QImage image(renderer.defaultSize() * 4 / 3, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter svgPainter(&image);
    renderer.render(&svgPainter, QRectF(QPointF(0, 0), QSizeF(image.size())));
    svgPainter.end();
    painter.drawImage(0, 0, image);
  }
}

// A 200x60 picture such as a person pastes: a screenshot of a few words on a light band with a coloured mark.
QImage PastedPicture() {
  QImage picture(200, 60, QImage::Format_ARGB32);
  picture.fill(QColor(0xF3, 0xF4, 0xF6));
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0x45, 0x7B, 0x9D));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QRectF(8, 14, 32, 32));
  painter.setPen(QColor(0x20, 0x21, 0x24));
  painter.drawText(QRectF(50, 8, 146, 44), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                   "Chart of the week, pasted from a screenshot");
  return picture;
}

// The size of the picture file the editor keeps for a paste, against Qt's own PNG of the same picture.
bool ComparePastedPictureSize(data::DataSourceDeviceLocal& device) {
  const QImage picture = PastedPicture();
  auto manager = std::make_shared<text::TextResourceManager>(nullptr, &device);
  if (!manager->SaveDeviceImage("pasted.png", "local://.image/pasted.png", picture)) {
    fprintf(stderr, "the pasted picture was not saved\n");
    return false;
  }
  QByteArray qt;
  QBuffer buffer(&qt);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  const auto ours = std::filesystem::file_size(device.getImagePath("pasted.png"));
  return bench::Report("picture file of a pasted 200x60 PNG", double(ours) / 1024, double(qt.size()) / 1024, "KB",
                       1.1);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  thread::UiLoop::Attach();
  thread::NoteMainLoop::CreateThreads();
  InitKeyNames();
  ui::GlobalManager::Startup(QUORVEL_SOURCE_DIR "/resources/", "themes/default", "lang/zh_CN");
  bool ok = true;
  {
    Fixture fixture;
    bool loaded = true;
    auto [ours, baseline] = bench::BestSecondsInTurns(
        kRuns, [&] { loaded &= OpenNote(fixture); }, [&] { DecodeAndDraw(fixture); });
    if (!loaded) {
      fprintf(stderr, "the editor did not get every picture\n");
      return 2;
    }
    ok &= bench::Report("opening a note of 100 cached images and 100 cached formulas", ours * 1e3, baseline * 1e3,
                        "ms", 1.3);
    ok &= ComparePastedPictureSize(fixture.device);
  }
  ui::GlobalManager::Shutdown();
  thread::NoteMainLoop::StopThreads();
  thread::UiLoop::Detach();
  return ok ? 0 : 1;
}
