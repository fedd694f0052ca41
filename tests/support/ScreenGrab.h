#pragma once
// Reading a shown toolkit window back from the screen (the tests that use it run on Xvfb).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "ui/Window.h"

namespace testsupport {

// Waits up to 5 s for the window to be exposed, lets it paint, and grabs its area of the screen.
inline QImage Screenshot(ui::Window* w) {
  QWidget* host = w->GetHostWidget();
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 5000 && !(host->windowHandle() && host->windowHandle()->isExposed()))
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  const QPoint origin = host->mapToGlobal(QPoint(0, 0));
  return host->screen()->grabWindow(0, origin.x(), origin.y(), host->width(), host->height()).toImage();
}

}  // namespace testsupport
