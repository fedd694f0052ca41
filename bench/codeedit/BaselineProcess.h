#pragma once
// A baseline widget's program (a separate program: it defines the component's platform layer too), asked for
// one timed run at a time: each request line on its standard input is answered with a line holding the seconds
// that run took (-1 for a request it does not know). It ends at the end of its input.
#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <cstdio>
#include <cstdlib>

namespace benchsetup {

class BaselineProcess {
 public:
  // Starts the program of that name beside this one.
  bool Start(const char* program) {
    process_.start(QCoreApplication::applicationDirPath() + "/" + QString::fromLatin1(program), {});
    return process_.waitForStarted();
  }
  // The seconds of one run of `request`; a negative number when the program failed.
  double Run(const char* request) {
    process_.write(request);
    process_.write("\n");
    while (!process_.canReadLine()) {
      if (!process_.waitForReadyRead(600000)) {
        std::fprintf(stderr, "baseline widget failed: %s\n", process_.readAllStandardError().constData());
        failed_ = true;
        return -1;
      }
    }
    const double seconds = std::atof(process_.readLine().constData());
    if (seconds < 0) failed_ = true;
    return seconds;
  }
  // Ends the program; false when it or one of its runs failed.
  bool Finish() {
    process_.closeWriteChannel();
    return process_.waitForFinished(60000) && process_.exitCode() == 0 && !failed_;
  }

 private:
  QProcess process_;
  bool failed_ = false;
};

}  // namespace benchsetup
