// Widget tests need a QApplication (offscreen under the test script) and a scratch data folder.
#include "shared/data_dir.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dataDir;
    velmora::setDataDir(QFile::encodeName(dataDir.path()).toStdString());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
