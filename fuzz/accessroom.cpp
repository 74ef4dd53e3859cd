// The access room's frames: decoded strictly, then handled by the sharing service on a scratch store.
#include "fuzzsupport.h"

#include <model/documentstore.h>
#include <sharing/sharingservice.h>

#include <cstddef>
#include <cstdint>

using namespace tolvu;

namespace {

struct AccessFuzzRig
{
    fuzz::SilentTokens tokens;
    fuzz::FixedUser user;
    fuzz::ScratchStore store;
    model::DocumentStore documents;
    sharing::SharingService service{&user, &tokens};

    AccessFuzzRig()
    {
        documents.setModelContext(&store.context);
        service.setDocumentStore(&documents);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    static auto *rig = new AccessFuzzRig;
    const QByteArray input = fuzz::bytes(data, size);
    rig->service.handleMessage(QString::fromUtf8(input));
    return 0;
}
