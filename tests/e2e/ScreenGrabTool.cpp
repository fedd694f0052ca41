// screen_grab <file.png> [x y width height]: saves the X screen, or a rectangle of it, as a PNG. The
// screenshot script of the README uses it under Xvfb.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  if (argc != 2 && argc != 6) {
    std::fprintf(stderr, "usage: screen_grab <file.png> [x y width height]\n");
    return 2;
  }
  int r[4] = {0, 0, -1, -1};
  for (int i = 0; argc == 6 && i < 4; ++i) r[i] = QByteArray(argv[2 + i]).toInt();
  const QImage image = QGuiApplication::primaryScreen()->grabWindow(0, r[0], r[1], r[2], r[3]).toImage();
  if (image.isNull() || !image.save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "screen_grab: cannot grab or save %s\n", argv[1]);
    return 1;
  }
  return 0;
}
