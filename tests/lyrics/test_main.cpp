// The lyric tests need a Qt application object for networking and threads, and a data folder of
// their own so that the error log never lands in the user's.
#include "shared/data_dir.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dataDir;
    velmora::setDataDir(dataDir.path().toStdString());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
