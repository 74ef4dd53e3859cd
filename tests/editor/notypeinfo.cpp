// Built with -fno-rtti (see screen.cmake).
#include "notypeinfo.h"

#include <QObject>

namespace tolvu::testsupport {

namespace {

class WithoutTypeInfo final : public QObject
{
public:
    bool event(QEvent *event) override { return QObject::event(event); }
};

} // namespace

QObject *newObjectWithoutTypeInfo()
{
    return new WithoutTypeInfo;
}

} // namespace tolvu::testsupport
