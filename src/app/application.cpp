#include "application.h"

#include "tolvuapp.h"

#include <core/paths.h>
#include <theme/ui/themeapplier.h>

#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>

namespace tolvu::app {

int run(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tolvu"));
    QApplication::setApplicationName(QStringLiteral("Tolvu"));

    TolvuApp tolvu;
    const QString storePath = core::applicationFolder() + QStringLiteral("/Tolvu.store");
    if (const core::Status opened = tolvu.makeModelContainer(storePath); !opened) {
        const QByteArray message = (QStringLiteral("Could not create ModelContainer: ") + opened.error()).toUtf8();
        std::fprintf(stderr, "%s\n", message.constData());
        return 1;
    }
    theme::ui::ThemeApplier themeApplier(tolvu.themeManager());

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tolvu"));
    window.resize(1200, 800);
    window.show();
    tolvu.wireServicesOnAppear();
    QTimer::singleShot(0, &tolvu, [&tolvu] { tolvu.bootstrapAuth(); });
    return app.exec();
}

} // namespace tolvu::app
