// screen_grab <file.png> [window id]: saves the X screen, or one window of it, as a PNG. The screenshot
// script of the README uses it under Xvfb.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: screen_grab <file.png> [window id]\n");
    return 2;
  }
  const WId window = argc > 2 ? WId(QByteArray(argv[2]).toULongLong()) : 0;
  const QImage image = QGuiApplication::primaryScreen()->grabWindow(window).toImage();
  if (image.isNull() || !image.save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "screen_grab: cannot grab or save %s\n", argv[1]);
    return 1;
  }
  return 0;
}
