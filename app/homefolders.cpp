#include "app/homefolders.h"

#include <QDir>
#include <QLatin1String>

void createHomeFolders() {
    static const char *const folders[] = {
        "/Vexa4/Recordings/", "/Vexa4/Protocols/", "/Vexa4/Logs/", "/Vexa4/Analysis/", "/Vexa4/Labbooks/",
    };
    const QString home = QDir::homePath();
    for (const char *folder : folders) {
        // A failure leaves that folder missing; whoever writes there later
        // reports its own error.
        QDir().mkpath(home + QLatin1String(folder));
    }
}
