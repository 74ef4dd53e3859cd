// The registry room's frames: decoded, then applied to a scratch store as the live service does
// (single changes and full states, with the outbox attached to the same store).
#include "fuzzsupport.h"

#include <model/documentstore.h>
#include <model/taskstore.h>
#include <sync/nativeregistryservice.h>
#include <sync/registryrecords.h>

#include <cstddef>
#include <cstdint>

using namespace tolvu;

namespace {

struct RegistryFuzzRig
{
    fuzz::SilentTokens tokens;
    fuzz::ScratchStore store;
    model::DocumentStore documents;
    model::TaskStore tasks;
    sync::NativeRegistryService service{&tokens};

    RegistryFuzzRig()
    {
        documents.setModelContext(&store.context);
        tasks.setModelContext(&store.context);
        service.setUserId(QStringLiteral("user_fuzz"));
        service.setModelContext(&store.context);
        service.setDocumentStore(&documents);
        service.setTaskStore(&tasks);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    static auto *rig = new RegistryFuzzRig;
    const core::Result<sync::ServerMessage> message = sync::decodeServerMessage(fuzz::bytes(data, size));
    if (message)
        rig->service.dispatchMessage(*message);
    return 0;
}
