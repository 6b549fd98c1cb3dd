/*
 * Checks, byte for byte, what messageHandler() writes to standard output for each message type,
 * from several threads and on the fatal path. The tests that stay in this process redirect the
 * descriptor with StdoutCapture, log, and take the text back; messages reach the handler through
 * Qt once InstalledHandler has installed it, or by a direct call. The fatal case runs in a child
 * process, because qFatal() ends in an abort, and hands its output back through a named file.
 */
#include "app/messagehandler.h"

#include <gtest/gtest.h>

#include <QString>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Sends standard output (the descriptor, so every writer is caught) to a
// temporary file until text() is called.
class StdoutCapture {
public:
    StdoutCapture() {
        // Text still buffered here belongs to the old target; without the flush it would reach the
        // temporary file later and show up in the capture.
        std::fflush(stdout);
        file_ = std::tmpfile();
        if (file_ != nullptr) {
            // The duplicate keeps the original target open while descriptor 1 points at the file;
            // text() needs it to switch back.
            saved_ = ::dup(STDOUT_FILENO);
            ::dup2(::fileno(file_), STDOUT_FILENO);
        }
    }
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;
    // Restores standard output when a test leaves early, for example on a failed ASSERT. After an
    // explicit text() there is nothing left to restore.
    ~StdoutCapture() { text(); }

    bool active() const { return file_ != nullptr; }

    // Restores standard output and returns what was written meanwhile.
    std::string text() {
        // After the first call file_ is null, so later calls return the stored text and the
        // descriptors are closed just once.
        if (file_ == nullptr) {
            return text_;
        }
        // This has to come before the switch back, or buffered output would go to the real
        // standard output and be absent from the result.
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        // The redirected descriptor shares its file offset with file_, and the writes left that
        // offset at the end.
        std::rewind(file_);
        char buffer[4096];
        std::size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, file_)) > 0) {
            text_.append(buffer, count);
        }
        std::fclose(file_);
        file_ = nullptr;
        return text_;
    }

private:
    std::FILE *file_ = nullptr;
    int saved_ = -1;
    std::string text_;
};

// Installs the handler for the scope, as main() does for the program.
class InstalledHandler {
public:
    // qInstallMessageHandler() returns the handler it replaces, which the destructor installs
    // again.
    InstalledHandler() : previous_(qInstallMessageHandler(messageHandler)) {}
    InstalledHandler(const InstalledHandler &) = delete;
    InstalledHandler &operator=(const InstalledHandler &) = delete;
    ~InstalledHandler() { qInstallMessageHandler(previous_); }

private:
    QtMessageHandler previous_;
};

void logThroughQt(QtMsgType type, const QString &message) {
    // Qt reads a %s argument as UTF-8, and the local array keeps the bytes alive during the call.
    // The fixed "%s" format stops percent signs in a message from being taken as conversions.
    const QByteArray text = message.toUtf8();
    switch (type) {
    case QtDebugMsg:
        qDebug("%s", text.constData());
        break;
    case QtInfoMsg:
        qInfo("%s", text.constData());
        break;
    case QtWarningMsg:
        qWarning("%s", text.constData());
        break;
    case QtCriticalMsg:
        qCritical("%s", text.constData());
        break;
    // qFatal() would abort the test process, so that type is covered by the death test instead.
    case QtFatalMsg:
        break;
    }
}

std::vector<std::string> splitLines(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // For "a\nb\n" start moves from 0 to 2 to 4, which equals the size, so the check below holds.
    // Text after the last line end would leave start short of the size.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "output does not end with a line end";
    return lines;
}

// Google Test runs suites whose names end in DeathTest before the others, so the child is started
// before the test below creates its threads.
TEST(MessageHandlerDeathTest, FatalMessageIsWrittenAndFlushedBeforeTheAbort) {
    const std::string path = testing::TempDir() + "vx4_fatal_" + std::to_string(::getpid()) + ".txt";
    // The child sends its standard output to the file and logs the fatal
    // message through Qt, as any code of the program would.
    EXPECT_EXIT(
        {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, STDOUT_FILENO);
            qInstallMessageHandler(messageHandler);
            qFatal("ring %s", "lost");
        },
        testing::KilledBySignal(SIGABRT), "");

    // abort() need not flush stdio buffers, so the line is in the file only if it was flushed
    // before the abort. A file that cannot be opened leaves this empty and fails the comparison.
    std::string written;
    if (std::FILE *file = std::fopen(path.c_str(), "rb")) {
        char buffer[256];
        std::size_t count;
        while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            written.append(buffer, count);
        }
        std::fclose(file);
    }
    std::remove(path.c_str());
    EXPECT_EQ(written, "Fatal:    ring lost\n");
}

TEST(MessageHandler, WritesEachMessageAsOneLineWithTheTypePrefix) {
    // Prefixes are padded to ten characters, and a warning has none. The split literals end the
    // hex escapes: an A or C directly after \xb5 or \xb0 would be read as a further hex digit.
    const struct {
        QtMsgType type;
        QString message;
        std::string line;
    } cases[] = {
        {QtDebugMsg, QStringLiteral("probe"), "Debug:    probe\n"},
        {QtInfoMsg, QStringLiteral("probe"), "Info:     probe\n"},
        {QtWarningMsg, QStringLiteral("probe"), "probe\n"},
        {QtCriticalMsg, QStringLiteral("probe"), "Critical: probe\n"},
        {QtDebugMsg, QString(), "Debug:    \n"},
        {QtWarningMsg, QString::fromUtf8("5 \u00b5A at 37 \u00b0C"),
         "5 \xc2\xb5"
         "A at 37 \xc2\xb0"
         "C\n"},
        {QtInfoMsg, QStringLiteral("  leading blanks kept"), "Info:       leading blanks kept\n"},
    };
    const InstalledHandler handler;
    for (const auto &c : cases) {
        StdoutCapture capture;
        ASSERT_TRUE(capture.active());
        logThroughQt(c.type, c.message);
        // text() runs while the arguments are evaluated, so standard output is back in place
        // before a failure is printed.
        EXPECT_EQ(capture.text(), c.line) << "type " << c.type;
    }
}

TEST(MessageHandler, LinesFromManyThreadsNeverInterleave) {
    constexpr int threadsCount = 8;
    constexpr int linesPerThread = 300;
    const QtMsgType types[] = {QtDebugMsg, QtWarningMsg, QtCriticalMsg, QtInfoMsg};
    const char *prefixes[] = {"Debug:    ", "", "Critical: ", "Info:     "};

    // Long lines, each thread with its own filler, so that a line torn by
    // another thread's write cannot look whole.
    const auto message = [](int thread, int line) {
        return "thread " + std::to_string(thread) + " line " + std::to_string(line) + " " +
               std::string(600, static_cast<char>('a' + thread));
    };
    // Maps each full line to its thread and line number. Both numbers are part of the text, so the
    // 2400 keys are distinct.
    std::map<std::string, std::pair<int, int>> expected;
    for (int t = 0; t < threadsCount; ++t) {
        for (int l = 0; l < linesPerThread; ++l) {
            expected.emplace(prefixes[l % 4] + message(t, l), std::make_pair(t, l));
        }
    }

    StdoutCapture capture;
    ASSERT_TRUE(capture.active());
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < threadsCount; ++t) {
            // t is captured by value because the loop goes on changing it; the other captures
            // outlive the threads, which are joined in this block.
            threads.emplace_back([&, t] {
                const QMessageLogContext context;
                for (int l = 0; l < linesPerThread; ++l) {
                    messageHandler(types[l % 4], context, QString::fromStdString(message(t, l)));
                }
            });
        }
        for (std::thread &thread : threads) {
            thread.join();
        }
    }
    // Read only after the joins, when no thread can still be writing.
    const std::vector<std::string> lines = splitLines(capture.text());

    ASSERT_EQ(lines.size(), std::size_t{threadsCount * linesPerThread});
    // The line number due next from each thread. Threads may mix freely, but within one thread a
    // repeated, skipped or swapped line breaks the count.
    std::vector<int> next(threadsCount, 0);
    for (const std::string &line : lines) {
        const auto found = expected.find(line);
        ASSERT_NE(found, expected.end()) << "torn line: " << line.substr(0, 80);
        const auto [thread, index] = found->second;
        EXPECT_EQ(index, next[thread]) << "thread " << thread << " out of order";
        next[thread] = index + 1;
    }
}

} // namespace
