// Built with -fno-rtti (see screen.cmake).
#include "notypeinfo.h"

#include <QObject>

namespace tolvu::testsupport {

namespace {

class WithoutTypeInfo final : public QObject
{
public:
    using QObject::QObject;
    bool event(QEvent *event) override { return QObject::event(event); }
};

} // namespace

QObject *newObjectWithoutTypeInfo(QObject *parent)
{
    return new WithoutTypeInfo(parent);
}

} // namespace tolvu::testsupport
