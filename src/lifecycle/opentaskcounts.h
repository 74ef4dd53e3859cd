// Unchecked task cards per document, kept from one content write to the next.
#pragma once

#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>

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

    // A reader that parses the content anyway (a reconcile on its way) will record the document's
    // count: readers wait for countRecorded rather than parse the content themselves. settle() ends
    // the wait when that reader is done, whether or not it recorded.
    void expectRecord(const model::Document *document);
    bool isExpected(const model::Document *document) const;
    void settle(const model::Document *document);

    // A pass that records every document's count is coming (the task reconciler's index pass at
    // launch): readers take the counts known and wait for countsRecorded rather than parse.
    void setAwaitsPass(bool awaits);
    bool awaitsPass() const { return m_awaitsPass; }
    // Tells the readers that counts were recorded in bulk.
    void announceRecorded() { emit countsRecorded(); }

signals:
    // Counts were recorded in bulk, or the pass awaited is over (what it did not record, readers count).
    void countsRecorded();
    // The count of a document expected from a reader was recorded, or that reader is done without it.
    void countRecorded(const tolvu::model::Document *document);

private:
    void objectWritten(model::ModelObject *object, int column);
    bool isCounted(const model::Document *document) const;

    QPointer<model::ModelContext> m_context;
    QMetaObject::Connection m_connection;
    // By row key, which is never reused.
    QHash<qint64, int> m_counts;
    QSet<qint64> m_expected;
    bool m_awaitsPass = false;
};

} // namespace tolvu::lifecycle
