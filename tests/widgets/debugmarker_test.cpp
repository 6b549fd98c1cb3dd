// The developer's marker file: only a regular file in the home folder counts,
// and the answer is looked up once per run.
#include "widgets/debugmarker.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

namespace {

enum Marker_t { NoMarker, MarkerFolder, MarkerFile };

// A fresh home folder for each test, and a fresh run of the look-up.
class DebugMarker : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        savedHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        resetDebugMarkerMemory();
    }
    void TearDown() override {
        qputenv("HOME", savedHome);
        resetDebugMarkerMemory();
    }

    void place(Marker_t kind) const {
        const QString path = home.path() + QStringLiteral("/Vexa4_debug.pls");
        if (kind == MarkerFolder) {
            ASSERT_TRUE(QDir().mkdir(path));
        } else if (kind == MarkerFile) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }

    QTemporaryDir home;
    QByteArray savedHome;
};

TEST_F(DebugMarker, OnlyARegularFileInTheHomeFolderCounts) {
    EXPECT_EQ(debugMarkerPath(), home.path() + QStringLiteral("/Vexa4_debug.pls"));
    const struct {
        Marker_t kind;
        bool present;
    } cases[] = {{NoMarker, false}, {MarkerFolder, false}, {MarkerFile, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE("marker " + std::to_string(c.kind));
        QFile::remove(debugMarkerPath());
        QDir().rmdir(debugMarkerPath());
        ASSERT_NO_FATAL_FAILURE(place(c.kind));
        resetDebugMarkerMemory();
        EXPECT_EQ(debugMarkerPresent(), c.present);
    }
}

TEST_F(DebugMarker, TheFirstAnswerHoldsForTheRun) {
    EXPECT_FALSE(debugMarkerPresent());
    ASSERT_NO_FATAL_FAILURE(place(MarkerFile));
    EXPECT_FALSE(debugMarkerPresent()) << "looked up again after the first call";
    resetDebugMarkerMemory();
    EXPECT_TRUE(debugMarkerPresent());
}

} // namespace
