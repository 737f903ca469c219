#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char *argv[])
{
    // Home is a fresh, empty folder for each run: the tests that store files (range files, CDN
    // lists) run as processes of their own at once, and in one shared folder they took each
    // other's files; none ever lands in the real home.
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    qputenv("HOME", QFile::encodeName(home.path()));
    for (const char *derived : { "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME" })
        qunsetenv(derived);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
