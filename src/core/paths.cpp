/*
 * Joins the platform's data location with the application's folder, creating missing parents on
 * each call.
 */
#include "paths.h"

#include <QDir>
#include <QStandardPaths>

namespace tolvu::core {

QString applicationFolder()
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tolvu");
    QDir().mkpath(folder);
    return folder;
}

} // namespace tolvu::core
