// Until the application shell lands: open the database and write the log.
#include "store/Log.h"
#include "store/RealmService.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tavimor"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVIMOR_VERSION));
    globalLog().print(QStringLiteral("\n\n--- New execution v") + QCoreApplication::applicationVersion() + QStringLiteral(" ---"));
    log("init");
    RealmService::shared().realm();
    return 0;
}
