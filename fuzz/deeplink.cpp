// URLs handed to the application: the deep-link reader, and the frames a second start sends.
#include "fuzzsupport.h"

#include <core/deeplink.h>
#include <core/handoverframe.h>

#include <cstddef>
#include <cstdint>

using namespace tolvu;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    if (size == 0)
        return 0;
    const QByteArray body = fuzz::bytes(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        (void)core::parseDeepLink(QString::fromUtf8(body));
    } else if (const std::optional<QStringList> urls = core::readHandOverFrame(QByteArray(body.constData(), body.size()))) {
        for (const QString &url : *urls)
            (void)core::parseDeepLink(url);
    }
    return 0;
}
