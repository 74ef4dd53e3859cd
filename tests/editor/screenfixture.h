// An editor screen's surroundings for tests: a store on a temporary file, the document manager,
// autosave, the task reconciler, the menu commands, the theme and toolbar layout, a signed-in (or
// not) user, a recording registry, and settings of its own.
#pragma once

#include "../support/storefixture.h"

#include <editor/ui/editorhostview.h>
#include <editor/toolbarconfiguration.h>

#include <core/clock.h>
#include <core/commands.h>
#include <core/scheduler.h>
#include <core/settings.h>
#include <core/uuid.h>
#include <lifecycle/autosavemanager.h>
#include <lifecycle/documentmanager.h>
#include <lifecycle/taskreconciler.h>
#include <model/document.h>
#include <model/modelcontext.h>
#include <theme/thememanager.h>

#include <QStandardPaths>
#include <memory>

namespace screenfixture {

using namespace tolvu;

// Gathers the objects an editor screen needs into one value that can live on the stack, on top of
// the context and settings inherited from TemporaryStore. The base is built before the members, so
// the theme and toolbar configuration can take the address of the settings in the constructor.
// Callers add documents with addDocument(), then take environment(), whose pointers lead into this
// object, so it has to outlive each screen built from them.
struct Surroundings : testsupport::TemporaryStore
{
    lifecycle::DocumentManager documentManager;
    lifecycle::AutosaveManager autosave;
    lifecycle::TaskReconciler reconciler;
    core::Commands commands;
    theme::ThemeManager theme;
    editor::ToolbarConfiguration toolbarConfiguration;
    testsupport::FakeAuth auth;
    testsupport::FakeRegistry registry;
    testsupport::FakeCoordinator coordinator;

    Surroundings() : theme(&settings), toolbarConfiguration(&settings)
    {
        // The registry goes in before the document manager is given the coordinator, so the
        // manager is not handed one that lacks it.
        coordinator.registry = &registry;
        documentManager.setModelContext(&context);
        documentManager.setSyncCoordinator(&coordinator);
    }

    model::Document *addDocument(const QString &title, const QString &plainText = {},
                                 const std::optional<QByteArray> &content = std::nullopt)
    {
        auto *document = new model::Document(title, QString(), content, plainText, nullptr);
        // Only the space character splits and empty parts are dropped, so "a  b" counts 2 and an
        // empty text counts 0.
        document->setWordCount(int(plainText.split(QLatin1Char(' '), Qt::SkipEmptyParts).size()));
        context.insert(document);
        if (!context.save())
            qFatal("could not save the document");
        return document;
    }

    // Const here, while the environment's fields point to non-const objects, hence the casts.
    // Fields not set here, such as the spell checker, are for the caller to fill in on the
    // returned copy.
    editor::ui::EditorEnvironment environment() const
    {
        editor::ui::EditorEnvironment env;
        env.documentManager = const_cast<lifecycle::DocumentManager *>(&documentManager);
        env.autosaveManager = const_cast<lifecycle::AutosaveManager *>(&autosave);
        env.themeManager = const_cast<theme::ThemeManager *>(&theme);
        env.toolbarConfiguration = const_cast<editor::ToolbarConfiguration *>(&toolbarConfiguration);
        env.authManager = const_cast<testsupport::FakeAuth *>(&auth);
        env.taskReconciler = const_cast<lifecycle::TaskReconciler *>(&reconciler);
        env.commands = const_cast<core::Commands *>(&commands);
        return env;
    }
};

} // namespace screenfixture
