#include "simdjsonzero.h"

#include <cstring>

namespace tolvu::lifecycle {

bool holdsZeroDouble(const simdjson::dom::document &document)
{
    using simdjson::internal::tape_type;
    const uint64_t *tape = document.tape.get();
    if (!tape)
        return false;
    // The root word at 0 holds the index of the closing root word; numbers take a second word.
    const uint64_t end = tape[0] & simdjson::internal::JSON_VALUE_MASK;
    for (uint64_t i = 1; i < end; ++i) {
        switch (tape_type(tape[i] >> 56)) {
        case tape_type::DOUBLE: {
            double value;
            std::memcpy(&value, &tape[++i], sizeof value);
            if (value == 0)
                return true;
            break;
        }
        case tape_type::INT64:
        case tape_type::UINT64:
            ++i;
            break;
        default:
            break;
        }
    }
    return false;
}

} // namespace tolvu::lifecycle
