// A store with documents, workspaces and tasks for the filter panel and the tasks window tests, and
// what a test reads off the panel.
#pragma once

#include "../support/storefixture.h"

#include <model/document.h>
#include <model/documentstore.h>
#include <model/taskstore.h>
#include <model/tolvutask.h>
#include <model/workspace.h>
#include <tasks/taskdocumentfilterpanel.h>

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

namespace filterpaneltest {

using namespace tolvu;

// Berlin time comes from the test's environment; the locale is pinned here.
inline void pinLocale()
{
    // The default reaches only QLocale objects constructed afterwards, so call this before
    // building the widgets or models whose text is checked.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// Insert objects with workspace(), document() and task(), then call saveAndRefresh() once before
// reading the two stores. The store member is declared first so that its context outlives the
// document and task stores, which are given a pointer to it.
struct Library
{
    testsupport::TemporaryStore store;
    model::DocumentStore documents;
    model::TaskStore tasks;

    Library()
    {
        documents.setModelContext(&store.context);
        tasks.setModelContext(&store.context);
    }

    model::Workspace *workspace(const QString &name)
    {
        auto *workspace = new model::Workspace(name, QStringLiteral("folder"), QStringLiteral("systemBlue"), nullptr);
        store.context.insert(workspace);
        return workspace;
    }
    model::Document *document(const QString &title, model::Workspace *workspace = nullptr)
    {
        auto *document = new model::Document(title, QString(), std::nullopt, QString(), workspace);
        store.context.insert(document);
        return document;
    }
    // The checked flag and the status are set together so that they agree: true gives "Done",
    // false gives "To Do". A null document leaves the task without a source.
    model::TolvuTask *task(const QString &title, const model::Document *document, bool checked = false)
    {
        model::TolvuTask::Values values;
        values.id = QUuid::createUuid();
        values.title = title;
        values.checked = checked;
        values.status = checked ? QStringLiteral("Done") : QStringLiteral("To Do");
        if (document)
            values.sourceDocumentId = document->id();
        values.createdAt = QDateTime::currentDateTimeUtc();
        // Copied rather than read from the clock again, so the two times are exactly equal.
        values.updatedAt = values.createdAt;
        auto *task = new model::TolvuTask(values);
        store.context.insert(task);
        return task;
    }
    void saveAndRefresh()
    {
        // A failed save ends the process here, so no test goes on with half-prepared data.
        if (!store.context.save())
            qFatal("save failed");
        documents.refresh();
        tasks.refresh();
    }
};

// "Title:count" per card and "[Header]" per section header, in the order shown.
inline QStringList shownRows(const tasks::TaskDocumentFilterPanel &panel)
{
    // A header "Work" followed by a card "Plan" with a count of 2 gives "[Work]", "Plan:2".
    QStringList rows;
    for (const auto &row : panel.filterModel()->rows()) {
        if (row.kind == tasks::TaskDocumentFilterModel::RowKind::Header)
            rows.append(QLatin1Char('[') + row.title + QLatin1Char(']'));
        else
            rows.append(row.title + QLatin1Char(':') + QString::number(row.count));
    }
    return rows;
}

// The index counts headers too: with the rows "[Work]", "Plan:2", asking for "Plan" gives 1. A
// header with the same title is passed over, the first of several equal cards wins, and -1 means
// there is none.
inline int rowTitled(const tasks::TaskDocumentFilterPanel &panel, const QString &title)
{
    const auto &rows = panel.filterModel()->rows();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i).kind == tasks::TaskDocumentFilterModel::RowKind::Card && rows.at(i).title == title)
            return int(i);
    }
    return -1;
}

// Several rounds, since handling an event may post another; the count is fixed so the call returns
// even if events keep coming.
inline void drainEvents()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace filterpaneltest
