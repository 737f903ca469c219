// Loads one log through the core's load operation and prints the seconds it took, the lines, and
// the peak resident memory of the process in bytes. With --set, loads the files as one log.
#include "core/store/LogSources.h"
#include "core/store/LogStore.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Peak resident memory of this process in bytes, from the kernel's own account.
static long long peakRssBytes()
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long long kib = -1;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kib = std::atoll(line + 6);
    }
    std::fclose(status);
    return kib * 1024;
}

int main(int argc, char **argv)
{
    const bool set = argc >= 3 && std::strcmp(argv[1], "--set") == 0;
    if (argc != 2 && !set) {
        std::fprintf(stderr, "usage: load_bench FILE | load_bench --set FILE...\n");
        return 2;
    }
    QStringList files;
    for (int i = set ? 2 : 1; i < argc; ++i)
        files.append(QString::fromLocal8Bit(argv[i]));
    QElapsedTimer timer;
    timer.start();
    const LoadResult result = set ? loadLogFiles(files) : loadLogFile(files.constFirst());
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (!result.ok()) {
        std::fprintf(stderr, "%s\n", result.error.toUtf8().constData());
        return 1;
    }
    std::printf("%.6f %lld %lld\n", seconds, static_cast<long long>(result.store->lineCount()), peakRssBytes());
    return 0;
}
