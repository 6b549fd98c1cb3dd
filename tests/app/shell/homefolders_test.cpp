/*
 * Runs createHomeFolders() against a throwaway home and checks the tree it leaves under Vexa4. The
 * fixture points HOME at a temporary folder before the test body and restores it afterwards, so
 * the tests change the environment of the whole process. Where a test needs a starting tree it
 * builds one first, makes the call, and then looks at the disk, either folder by folder or by
 * comparing two snapshots of everything below the home.
 */
#include "app/homefolders.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <map>

namespace {

const char *const dataFolders[] = {"Recordings", "Protocols", "Logs", "Analysis", "Labbooks"};

// HOME points at an empty temporary folder for each test.
class HomeFolders : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        // qgetenv() returns an empty array both for an unset and for an empty HOME, so this flag
        // is what lets TearDown() put an unset variable back as unset.
        hadHome_ = qEnvironmentVariableIsSet("HOME");
        savedHome_ = qgetenv("HOME");
        qputenv("HOME", home_.path().toUtf8());
    }
    void TearDown() override {
        if (hadHome_) {
            qputenv("HOME", savedHome_);
        } else {
            qunsetenv("HOME");
        }
    }

    QString path(const QString &relative) const { return home_.path() + QStringLiteral("/") + relative; }

    static void writeFile(const QString &name, const QByteArray &content) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), content.size());
    }

    // Every entry below the home folder with its kind, size and time.
    std::map<QString, QString> snapshot() const {
        // Keyed by path, so the order in which the iterator visits entries does not matter. With
        // size and modification time in the value, comparing two maps shows added, removed and
        // rewritten entries.
        std::map<QString, QString> entries;
        QDirIterator it(home_.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            entries[info.filePath()] = QStringLiteral("%1 %2 %3")
                                           .arg(info.isDir() ? "dir" : "file")
                                           .arg(info.size())
                                           .arg(info.lastModified().toMSecsSinceEpoch());
        }
        return entries;
    }

    QTemporaryDir home_;
    bool hadHome_ = false;
    QByteArray savedHome_;
};

TEST_F(HomeFolders, CreatesEveryDataFolderAndTheirParent) {
    createHomeFolders();

    QStringList expected;
    for (const char *folder : dataFolders) {
        EXPECT_TRUE(QFileInfo(path(QStringLiteral("Vexa4/") + folder)).isDir()) << folder;
        expected << folder;
    }
    // entryList() returns the names sorted, while dataFolders is not in alphabetical order.
    expected.sort();
    EXPECT_EQ(QDir(path(QStringLiteral("Vexa4"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), expected);
    EXPECT_EQ(QDir(home_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Vexa4"});
}

TEST_F(HomeFolders, ExistingFoldersAndTheirFilesAreLeftAsTheyAre) {
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Vexa4/Recordings/day1"))));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Vexa4/Protocols"))));
    writeFile(path(QStringLiteral("Vexa4/Recordings/day1/cell.dat")), QByteArray(4096, '\x5a'));
    writeFile(path(QStringLiteral("Vexa4/Protocols/lastSessionParams.txt")), "protocol");

    // A partial tree gets what is missing; the rest is untouched.
    createHomeFolders();
    // Taken after the first call, because adding the missing folders changes the entries; the
    // second call is measured against this state.
    const auto complete = snapshot();
    for (const char *folder : dataFolders) {
        EXPECT_TRUE(QFileInfo(path(QStringLiteral("Vexa4/") + folder)).isDir()) << folder;
    }
    // The text "file 4096" is nine characters long, so left(9) drops the modification time.
    EXPECT_EQ(complete.at(path(QStringLiteral("Vexa4/Recordings/day1/cell.dat"))).left(9), "file 4096");

    // A complete tree: nothing changes on disk.
    createHomeFolders();
    EXPECT_EQ(snapshot(), complete);
}

TEST_F(HomeFolders, AFolderThatCannotBeCreatedDoesNotStopTheOthers) {
    // A file where the Logs folder belongs: that folder fails, silently.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Vexa4"))));
    writeFile(path(QStringLiteral("Vexa4/Logs")), "not a folder");

    createHomeFolders();

    EXPECT_TRUE(QFileInfo(path(QStringLiteral("Vexa4/Logs"))).isFile());
    for (const char *folder : {"Recordings", "Protocols", "Analysis", "Labbooks"}) {
        EXPECT_TRUE(QFileInfo(path(QStringLiteral("Vexa4/") + folder)).isDir()) << folder;
    }
}

TEST_F(HomeFolders, AHomeThatIsNoFolderCreatesNothing) {
    writeFile(path(QStringLiteral("plain")), "x");
    qputenv("HOME", path(QStringLiteral("plain")).toUtf8());
    // snapshot() walks home_ and not HOME, so it still covers the temporary folder, including the
    // plain file that HOME now names.
    const auto before = snapshot();

    createHomeFolders();

    EXPECT_EQ(snapshot(), before);
}

} // namespace
