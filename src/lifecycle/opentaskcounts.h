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

private:
    void objectWritten(model::ModelObject *object, int column);
    bool isCounted(const model::Document *document) const;

    QPointer<model::ModelContext> m_context;
    QMetaObject::Connection m_connection;
    // By row key, which is never reused.
    QHash<qint64, int> m_counts;
};

} // namespace tolvu::lifecycle
