// Documents whose access ended in this run (the signed-in person may no longer see them, or they were
// deleted elsewhere): every page of one leaves its collaboration room at once, drops what it has not
// posted and takes no more typing.
#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

namespace tolvu::editor {

class EndedAccess final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EndedAccess)

public:
    explicit EndedAccess(QObject *parent = nullptr);
    ~EndedAccess() override;

    // Tells every page of the documents, at once.
    void end(const QList<QUuid> &documentIds);
    // The document came back (shared again): a page opened for it from now on joins its room.
    void restore(const QUuid &documentId);
    bool hasEnded(const QUuid &documentId) const { return m_ended.contains(documentId); }

signals:
    void ended(const QUuid &documentId);

private:
    QSet<QUuid> m_ended;
};

} // namespace tolvu::editor
