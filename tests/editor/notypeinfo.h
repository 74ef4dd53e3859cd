// An object made by code built without type information, as the web engine's own objects are: code built
// with the undefined-behaviour sanitizer cannot read its type, so it may be compared but not called into.
#pragma once

class QObject;

namespace tolvu::testsupport {

// Owned by parent, whose destructor (in Qt) deletes it: code built with the sanitizer must not.
QObject *newObjectWithoutTypeInfo(QObject *parent);

} // namespace tolvu::testsupport
