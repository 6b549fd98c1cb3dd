#ifndef VX4_APP_MESSAGEHANDLER_H
#define VX4_APP_MESSAGEHANDLER_H

#include <QString>
#include <QtGlobal>

// The process-wide sink of Qt's logging calls, installed by main() with
// qInstallMessageHandler. Writes one line per message to standard output:
// a prefix padded to 10 characters ("Debug:    ", "Info:     ",
// "Critical: ", "Fatal:    "; warnings have none), the message as UTF-8 and a
// line end, then flushes. Lines written from different threads never
// interleave. A fatal message is written and flushed, then the process
// aborts; the handler never throws. The context is not used.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

#endif
