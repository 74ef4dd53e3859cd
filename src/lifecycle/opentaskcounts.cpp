/*
 * Keeps the number of open task cards per document, so that repeated reads skip the parse. A count
 * enters through count(), which parses on a miss, or through record(), from a reader that has
 * already parsed; a content write drops it. Expected documents are tracked apart, until record()
 * or settle() ends the wait.
 */
#include "opentaskcounts.h"

#include "taskextractor.h"

#include <model/document.h>
#include <model/modelcontext.h>

#include <utility>

namespace tolvu::lifecycle {

using model::Document;

OpenTaskCounts::OpenTaskCounts(QObject *parent) : QObject(parent) {}

OpenTaskCounts::~OpenTaskCounts() = default;

void OpenTaskCounts::setModelContext(model::ModelContext *context)
{
    if (m_context == context)
        return;
    disconnect(m_connection);
    // Row keys kept under the old context could name other documents in the new one.
    m_counts.clear();
    m_expected.clear();
    m_context = context;
    if (context)
        m_connection = connect(context, &model::ModelContext::objectWritten, this, &OpenTaskCounts::objectWritten);
}

bool OpenTaskCounts::isCounted(const Document *document) const
{
    // Documents with row key 0 would all share one entry.
    return document && m_context && document->context() == m_context && document->rowKey() != 0;
}

int OpenTaskCounts::count(const Document *document)
{
    if (!document)
        return 0;
    if (!isCounted(document))
        return TaskExtractor::openTaskCount(document);
    const auto it = m_counts.constFind(document->rowKey());
    if (it != m_counts.cend())
        return *it;
    const int open = TaskExtractor::openTaskCount(document);
    m_counts.insert(document->rowKey(), open);
    return open;
}

void OpenTaskCounts::record(const Document *document, int open)
{
    if (!isCounted(document))
        return;
    // Stored before the signal, so a slot calling count() gets this number without a parse.
    m_counts.insert(document->rowKey(), open);
    if (m_expected.remove(document->rowKey()))
        emit countRecorded(document);
}

void OpenTaskCounts::expectRecord(const Document *document)
{
    if (isCounted(document))
        m_expected.insert(document->rowKey());
}

bool OpenTaskCounts::isExpected(const Document *document) const
{
    return isCounted(document) && m_expected.contains(document->rowKey());
}

void OpenTaskCounts::settle(const Document *document)
{
    // Silent after record(), which has already removed the key.
    if (isCounted(document) && m_expected.remove(document->rowKey()))
        emit countRecorded(document);
}

bool OpenTaskCounts::isKnown(const Document *document) const
{
    return isCounted(document) && m_counts.contains(document->rowKey());
}

void OpenTaskCounts::setAwaitsPass(bool awaits)
{
    // Signals only when true turns to false, with the flag already down.
    if (std::exchange(m_awaitsPass, awaits) && !awaits)
        emit countsRecorded();
}

void OpenTaskCounts::objectWritten(model::ModelObject *object, int column)
{
    // Another schema may use the same column number. An expectation outlives the write.
    if (column == Document::ContentColumn && &object->schema() == &Document::staticSchema())
        m_counts.remove(object->rowKey());
}

} // namespace tolvu::lifecycle
