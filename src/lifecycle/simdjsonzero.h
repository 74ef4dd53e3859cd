// A check shared by the readers that take JSON the fast way (simdjson) and fall back to QJsonDocument.
#pragma once

#include <simdjson.h>

namespace tolvu::lifecycle {

// Whether a double anywhere in the document reads as zero. QJsonDocument refuses a non-zero number too
// small for a double, which simdjson reads as zero; such content goes the QJsonDocument way, so both
// readers agree (integers are read as integers by both). Read straight down the document's tape.
bool holdsZeroDouble(const simdjson::dom::document &document);

} // namespace tolvu::lifecycle
