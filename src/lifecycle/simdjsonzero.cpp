#include "simdjsonzero.h"

#include <algorithm>

namespace tolvu::lifecycle {

bool holdsZeroDouble(simdjson::dom::element element)
{
    switch (element.type()) {
    case simdjson::dom::element_type::DOUBLE:
        return element.get_double().value_unsafe() == 0;
    case simdjson::dom::element_type::ARRAY: {
        const simdjson::dom::array array = element.get_array().value_unsafe();
        return std::any_of(array.begin(), array.end(), holdsZeroDouble);
    }
    case simdjson::dom::element_type::OBJECT: {
        const simdjson::dom::object object = element.get_object().value_unsafe();
        return std::any_of(object.begin(), object.end(), [](const simdjson::dom::key_value_pair &member) {
            return holdsZeroDouble(member.value);
        });
    }
    default:
        return false;
    }
}

} // namespace tolvu::lifecycle
