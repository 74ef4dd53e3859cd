#include "application.h"

#include <core/log.h>
#include <core/paths.h>
#include <model/modelcontext.h>

#include <QApplication>
#include <QMainWindow>
#include <cstdio>

namespace tolvu::app {

int run(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tolvu"));
    QApplication::setApplicationName(QStringLiteral("Tolvu"));
    QApplication::setStyle(QStringLiteral("Fusion"));

    model::ModelContext context;
    const QString storePath = core::applicationFolder() + QStringLiteral("/Tolvu.store");
    if (const core::Status opened = context.open(storePath); !opened) {
        const QByteArray message = (QStringLiteral("Could not create ModelContainer: ") + opened.error()).toUtf8();
        std::fprintf(stderr, "%s\n", message.constData());
        return 1;
    }
    core::Log::write(QStringLiteral("🖥️ [macOS App] Tolvu started"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tolvu"));
    window.resize(1200, 800);
    window.show();
    return app.exec();
}

} // namespace tolvu::app
