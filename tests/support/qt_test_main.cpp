// Runs GoogleTest inside a Qt application object, so tests can use event
// loops, queued connections, QSignalSpy and (for widget tests) widgets on the
// offscreen platform.
#include <gtest/gtest.h>

#include <cstdlib>

#ifdef VEXA4_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char **argv) {
#ifdef VEXA4_TEST_WIDGETS
    // Widget tests never need a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
