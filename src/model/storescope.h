// What a store lists its objects for: the signed-in user, the count of refreshes and the model context.
#pragma once

#include <model/modelcontext.h>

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

signals:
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

    qint64 m_refreshId = 0;
    std::optional<QString> m_currentUserId;
    bool m_isAuthResolved = false;
    QPointer<ModelContext> m_modelContext;
};

} // namespace tolvu::model
