// Loads one log through the core's load operation and prints the seconds it took and the lines.
#include "LogStore.h"

#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: load_bench FILE\n");
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    const LoadResult result = loadLogFile(QString::fromLocal8Bit(argv[1]));
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (!result.ok()) {
        std::fprintf(stderr, "%s\n", result.error.toUtf8().constData());
        return 1;
    }
    std::printf("%.6f %lld\n", seconds, static_cast<long long>(result.store->lineCount()));
    return 0;
}
