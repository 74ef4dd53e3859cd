// The stored toolbar layout.
#include "fuzzsupport.h"

#include <editor/toolbarconfiguration.h>

#include <cstddef>
#include <cstdint>

using namespace tolvu;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    // Input that does not decode ends here without complaint. The check compares decoded entries,
    // not bytes, so the input need not be in the form encode() writes.
    const std::optional<QList<editor::ToolbarEntry>> entries = editor::ToolbarConfiguration::decode(fuzz::bytes(data, size));
    if (entries && editor::ToolbarConfiguration::decode(editor::ToolbarConfiguration::encode(*entries)) != entries)
        __builtin_trap(); // what decodes encodes back to itself
    return 0;
}
