// Observable properties that notify only when the value really changes.
#pragma once

#include <utility>

namespace tolvu::core {

// Assigns and emits `changed` only when the value differs; answers whether it did.
template <typename Object, typename T, typename U>
bool assignIfChanged(Object *object, T &member, U &&value, void (Object::*changed)())
{
    if (member == value)
        return false;
    member = std::forward<U>(value);
    (object->*changed)();
    return true;
}

} // namespace tolvu::core
