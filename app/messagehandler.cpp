#include "app/messagehandler.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Serialises the writes of every thread that logs.
std::mutex outputMutex;

const char *prefixFor(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return "Debug:    ";
    case QtWarningMsg:
        return "";
    case QtCriticalMsg:
        return "Critical: ";
    case QtFatalMsg:
        return "Fatal:    ";
    case QtInfoMsg:
        return "Info:     ";
    }
    return "";
}

} // namespace

void messageHandler(QtMsgType type, const QMessageLogContext & /*context*/, const QString &message) {
    // The line is assembled before taking the lock, so the lock covers only
    // the write itself.
    QByteArray line(prefixFor(type));
    line += message.toUtf8();
    line += '\n';
    {
        const std::lock_guard<std::mutex> lock(outputMutex);
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
        std::fflush(stdout);
    }
    if (type == QtFatalMsg) {
        // The message is out; nothing can be thrown from here (Qt's logging
        // calls are not exception-safe), so end the process.
        std::abort();
    }
}
