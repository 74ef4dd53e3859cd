// What a store lists its objects for: the signed-in user, the count of refreshes and the model context.
#pragma once

#include <core/onceperturn.h>
#include <model/modelcontext.h>
#include <model/storechange.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace tolvu::model {

class StoreScope : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StoreScope)

public:
    ~StoreScope() override;

    // Each setter notifies only when the value differs.
    qint64 refreshId() const { return m_refreshId; }
    void setRefreshId(qint64 refreshId);

    const std::optional<QString> &currentUserId() const { return m_currentUserId; }
    void setCurrentUserId(const std::optional<QString> &userId);
    bool isAuthResolved() const { return m_isAuthResolved; }
    void setIsAuthResolved(bool resolved);

    // Weak: the application owns the context. Its destruction is announced as a change.
    ModelContext *modelContext() const { return m_modelContext; }
    void setModelContext(ModelContext *context);

    // Synchronous: when it returns, the lists hold the rows of the context.
    virtual void refresh() = 0;
    // The same lists as refresh(), for what changed since the last one: a store that follows its rows'
    // changes lists only those; the others list afresh.
    virtual void refreshByChange() { refresh(); }
    // Whether the lists may differ from the rows of the context: a row came, went or had a column
    // written that orders or scopes it since the last refresh, or this context was never listed. A
    // caller that reads the lists at once after its own writes refreshes only then.
    bool listsMayBeStale() const { return m_listsStale || m_listedContext != m_modelContext || !m_modelContext; }
    // Whether changes of the context wait for this turn's announcement (changed).
    bool isAnnouncePending() const { return m_announce.isQueued(); }

signals:
    // At most once per turn of the event loop, for what the context did to the store's models since
    // the last one, after the lists have followed it (rows that may come, go or move are listed again).
    void changed(const tolvu::model::StoreChange &change);

    void refreshIdChanged();
    void currentUserIdChanged();
    void isAuthResolvedChanged();
    void modelContextChanged();

protected:
    explicit StoreScope(QObject *parent = nullptr);

    // Counts a refresh and answers the context to read; without one, logs that none is configured
    // (under the store's name) and answers none without counting.
    ModelContext *beginRefresh(const QString &storeName);

private:
    // Called when the context is about to be replaced, before the change is announced.
    virtual void modelContextWillChange(ModelContext *context) { Q_UNUSED(context) }
    // The models whose rows the store lists or reads.
    virtual bool follows(const ModelSchema &schema) const = 0;
    // Whether a write of the column may bring a row into the lists, take it out or move it.
    virtual bool movesRows(const ModelObject *object, int column) const = 0;

    void followContext(ModelContext *context);
    void noteInserted(ModelObject *object);
    void noteRemoved(ModelObject *object);
    void noteWritten(ModelObject *object, int column);
    void announce();

    StoreChange m_pending;
    bool m_listsStale = false;
    core::OncePerTurn m_announce{this, [this] { announce(); }};
    QList<QMetaObject::Connection> m_contextConnections;

    qint64 m_refreshId = 0;
    std::optional<QString> m_currentUserId;
    bool m_isAuthResolved = false;
    QPointer<ModelContext> m_modelContext;
    QPointer<ModelContext> m_listedContext; // the context of the last refresh
};

} // namespace tolvu::model
