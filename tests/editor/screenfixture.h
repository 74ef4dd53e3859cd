// An editor screen's surroundings for tests: a store on a temporary file, the document manager,
// autosave, the theme, a signed-in (or not) user, a recording registry, and settings of its own.
#pragma once

#include "../support/storefixture.h"

#include <editor/ui/editorhostview.h>

#include <core/clock.h>
#include <core/scheduler.h>
#include <core/settings.h>
#include <core/uuid.h>
#include <lifecycle/autosavemanager.h>
#include <lifecycle/documentmanager.h>
#include <model/document.h>
#include <model/modelcontext.h>
#include <theme/thememanager.h>

#include <QStandardPaths>
#include <memory>

namespace screenfixture {

using namespace tolvu;

struct Surroundings : testsupport::TemporaryStore
{
    lifecycle::DocumentManager documentManager;
    lifecycle::AutosaveManager autosave;
    theme::ThemeManager theme;
    testsupport::FakeAuth auth;
    testsupport::RecordingRegistry registry;
    testsupport::RecordingCoordinator coordinator;

    Surroundings() : theme(&settings)
    {
        coordinator.registry = &registry;
        documentManager.setModelContext(&context);
        documentManager.setSyncCoordinator(&coordinator);
    }

    model::Document *addDocument(const QString &title, const QString &plainText = {},
                                 const std::optional<QByteArray> &content = std::nullopt)
    {
        auto *document = new model::Document(title, QString(), content, plainText, nullptr);
        document->setWordCount(int(plainText.split(QLatin1Char(' '), Qt::SkipEmptyParts).size()));
        context.insert(document);
        if (!context.save())
            qFatal("could not save the document");
        return document;
    }

    editor::EditorEnvironment environment() const
    {
        editor::EditorEnvironment env;
        env.documentManager = const_cast<lifecycle::DocumentManager *>(&documentManager);
        env.autosaveManager = const_cast<lifecycle::AutosaveManager *>(&autosave);
        env.themeManager = const_cast<theme::ThemeManager *>(&theme);
        env.authManager = const_cast<testsupport::FakeAuth *>(&auth);
        return env;
    }
};

} // namespace screenfixture
