// A store of its own for a test: the store file and settings in a temporary folder, and what tests
// read off model lists; the recording fakes of the services come along.
#pragma once

#include "fakes.h"

#include <core/settings.h>
#include <model/modelcontext.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

namespace tolvu::testsupport {

// The store file and the settings (an INI file) in one temporary folder; the settings are the
// process's settings while the store lives.
class TemporaryStore
{
public:
    TemporaryStore() : settings(dir.filePath(QStringLiteral("settings.ini")))
    {
        core::Settings::setInstance(&settings);
        if (!dir.isValid())
            qFatal("no temporary folder for the store");
        const core::Status opened = context.open(storePath());
        if (!opened)
            qFatal("store: %s", qPrintable(opened.error()));
    }
    ~TemporaryStore() { core::Settings::setInstance(nullptr); }
    TemporaryStore(const TemporaryStore &) = delete;
    TemporaryStore &operator=(const TemporaryStore &) = delete;

    QString storePath() const { return dir.filePath(QStringLiteral("store.sqlite")); }

    QTemporaryDir dir;
    core::Settings settings;
    model::ModelContext context;
};

// What `text` reads off each model object, in list order.
template <typename T, typename Text>
QStringList textsOf(const QList<T *> &objects, Text text)
{
    QStringList out;
    for (const T *object : objects)
        out.append(text(object));
    return out;
}

template <typename T>
QStringList titles(const QList<T *> &objects)
{
    return textsOf(objects, [](const T *object) { return object->title(); });
}

template <typename T>
QStringList names(const QList<T *> &objects)
{
    return textsOf(objects, [](const T *object) { return object->name(); });
}

// None for an empty text.
inline std::optional<QString> optionalText(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace tolvu::testsupport
