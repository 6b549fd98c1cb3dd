#include "widgets/debugmarker.h"

#include "widgets/appinfo.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>

namespace {

// The remembered answer of the look-up.
enum Marker_t : int { Unknown, Absent, Present };
std::atomic<int> remembered{Unknown};

} // namespace

QString debugMarkerPath() {
    return QDir::homePath() + QStringLiteral("/") + QLatin1String(vx4::appinfo::applicationName) +
           QStringLiteral("_debug.pls");
}

bool debugMarkerPresent() {
    int answer = remembered.load();
    if (answer == Unknown) {
        const int seen = QFileInfo(debugMarkerPath()).isFile() ? Present : Absent;
        // Of two first calls at once, the answer stored first is the run's.
        answer = remembered.compare_exchange_strong(answer, seen) ? seen : answer;
    }
    return answer == Present;
}

void resetDebugMarkerMemory() {
    remembered = Unknown;
}
