/*
 * Carries named notifications over a single signal: every observer is connected to it and compares
 * the name itself, so a post costs one comparison per observer and a name without observers has no
 * effect.
 */
#include "notificationcenter.h"

namespace tolvu::core {

NotificationCenter::NotificationCenter(QObject *parent) : QObject(parent) {}

NotificationCenter *NotificationCenter::defaultCenter()
{
    // Built at the first call and shared by all callers afterwards.
    static NotificationCenter center;
    return &center;
}

void NotificationCenter::post(const QString &name, const QVariant &object, const QVariantMap &userInfo)
{
    emit posted(Notification{name, object, userInfo});
}

QMetaObject::Connection NotificationCenter::observe(const QString &name, const QObject *receiver,
                                                    std::function<void(const Notification &)> fn)
{
    return connect(this, &NotificationCenter::posted, receiver, [name, fn = std::move(fn)](const Notification &n) {
        if (n.name == name)
            fn(n);
    });
}

} // namespace tolvu::core
