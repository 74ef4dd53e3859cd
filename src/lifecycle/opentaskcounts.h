// Unchecked task cards per document, kept from one content write to the next.
#pragma once

#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <model/modelcontext.h>

namespace tolvu::model {
class Document;
} // namespace tolvu::model

namespace tolvu::lifecycle {

class OpenTaskCounts final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OpenTaskCounts)

public:
    explicit OpenTaskCounts(QObject *parent = nullptr);
    ~OpenTaskCounts() override;

    // The context whose documents are counted: a content write through it forgets that document's count.
    model::ModelContext *modelContext() const { return m_context; }
    void setModelContext(model::ModelContext *context);

    // TaskExtractor::openTaskCount of the document, parsed only when no count is kept since its last
    // content write. Documents outside the context are parsed every time.
    int count(const model::Document *document);
    // A count taken by a reader that parsed the content anyway (the task reconciler).
    void record(const model::Document *document, int open);
    bool isKnown(const model::Document *document) const;

    // A pass that records every document's count is coming (the task reconciler's index pass at
    // launch): readers take the counts known and wait for countsRecorded rather than parse.
    void setAwaitsPass(bool awaits);
    bool awaitsPass() const { return m_awaitsPass; }
    // Tells the readers that counts were recorded in bulk.
    void announceRecorded() { emit countsRecorded(); }

signals:
    // Counts were recorded in bulk, or the pass awaited is over (what it did not record, readers count).
    void countsRecorded();

private:
    void objectWritten(model::ModelObject *object, int column);
    bool isCounted(const model::Document *document) const;

    QPointer<model::ModelContext> m_context;
    QMetaObject::Connection m_connection;
    // By row key, which is never reused.
    QHash<qint64, int> m_counts;
    bool m_awaitsPass = false;
};

} // namespace tolvu::lifecycle
