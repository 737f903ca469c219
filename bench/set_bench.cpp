// Loads of several logs through the real window, offscreen.
//   set_bench gap FILE...          the longest stretch without event processing while the files load
//   set_bench second FIRST SECOND  peak and final resident memory in bytes: FIRST loaded, a crawler
//                                  query on it, then SECOND loaded
#include "BenchDialogs.h"
#include "ui/common/CommandGuard.h"
#include "ui/common/Dialogs.h"
#include "ui/form/Unit1.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

long long procStatusBytes(const char *field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QStringList args = QCoreApplication::arguments();
    if (args.size() < 3 || (args[1] != u"gap" && args[1] != u"second") || (args[1] == u"second" && args.size() != 4)) {
        std::fprintf(stderr, "usage: set_bench gap FILE... | set_bench second FIRST SECOND\n");
        return 2;
    }
    BenchDialogs boxes;
    setDialogs(&boxes);
    TForm1 form;
    form.show();
    QCoreApplication::processEvents();

    if (args[1] == u"gap") {
        // A zero timer fires on every round of event processing; only the rounds while the load runs count.
        QElapsedTimer clock;
        clock.start();
        qint64 last = -1;
        qint64 longest = 0;
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (form.loading() && last >= 0)
                longest = std::max(longest, now - last);
            last = form.loading() ? now : -1;
        });
        ticker.start();
        boxes.paths = args.mid(2);
        form.LoadLogs1Click();
        std::printf("%.3f\n", double(longest) / 1e6);
    } else {
        boxes.paths = { args[2] };
        form.IIS1Click();
        form.ComboBoxSpiderName->setCurrentIndex(4);
        form.Button_ReadSpiderClick();
        boxes.paths = { args[3] };
        form.IIS1Click();
        QCoreApplication::processEvents();
        // The first log goes on a thread of its own: the final figure is the one once it has gone.
        QElapsedTimer waited;
        waited.start();
        while (procStatusBytes("VmRSS:") > procStatusBytes("VmHWM:") / 4 * 3 && waited.elapsed() < 3000)
            QThread::msleep(10);
        std::printf("%lld %lld\n", procStatusBytes("VmHWM:"), procStatusBytes("VmRSS:"));
    }
    setDialogs(nullptr);
    return 0;
}
