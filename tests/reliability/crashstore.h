// What a store holds, as the driver and the supervisor compare it: documents and workspaces as states.
#pragma once

#include "crashstate.h"

#include <core/uuid.h>
#include <model/document.h>
#include <model/modelcontext.h>
#include <model/workspace.h>

#include <QRegularExpression>

namespace tolvu::reliability {

// The version a document's title carries ("v12"), or -1.
inline int documentVersion(const model::Document *document)
{
    static const QRegularExpression form(QStringLiteral("^v(\\d+)$"));
    const QRegularExpressionMatch match = form.match(document->title());
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

inline ItemState documentState(const model::Document *document)
{
    const model::Workspace *workspace = document->workspace();
    return {QStringLiteral("d"), core::uuidText(document->id()),
            QStringLiteral("v%1 t%2 w%3")
                .arg(documentVersion(document))
                .arg(document->isTrashed() ? 1 : 0)
                .arg(workspace ? core::uuidText(workspace->id()) : QStringLiteral("-"))};
}

inline ItemState workspaceState(const model::Workspace *workspace)
{
    const model::Workspace *parent = workspace->parentWorkspace();
    return {QStringLiteral("w"), core::uuidText(workspace->id()),
            QStringLiteral("p") + (parent ? core::uuidText(parent->id()) : QStringLiteral("-"))};
}

// Every live document and workspace of the context, keyed by itemKey.
inline QHash<QString, QString> storeStates(model::ModelContext &context)
{
    QHash<QString, QString> out;
    if (auto documents = context.fetch<model::Document>()) {
        for (const model::Document *document : *documents) {
            const ItemState state = documentState(document);
            out.insert(itemKey(state), state.value);
        }
    }
    if (auto workspaces = context.fetch<model::Workspace>()) {
        for (const model::Workspace *workspace : *workspaces) {
            const ItemState state = workspaceState(workspace);
            out.insert(itemKey(state), state.value);
        }
    }
    return out;
}

} // namespace tolvu::reliability
