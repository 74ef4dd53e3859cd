// The backend's replies about invitations addressed to the signed-in user: the first byte picks the
// reply (0: the pending list, 1: an acceptance), the rest is its body.
#include "fuzzsupport.h"

#include <sharing/accessmessages.h>

#include <cstddef>
#include <cstdint>

using namespace tolvu;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    if (size == 0)
        return 0;
    const QByteArray body = fuzz::bytes(data + 1, size - 1);
    if (data[0] % 2 == 0)
        (void)sharing::decodePendingInvitations(body);
    else
        (void)sharing::decodeAcceptResponse(body);
    return 0;
}
