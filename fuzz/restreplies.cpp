// The REST replies: the first byte picks the decoder, the rest is the reply body.
#include "fuzzsupport.h"

#include <account/apierror.h>
#include <account/credentialstore.h>
#include <account/httpidentityclient.h>
#include <account/jsoncoding.h>
#include <account/queuedoperation.h>
#include <account/tolvuuser.h>
#include <editor/collabserverapi.h>
#include <sharing/teamrecords.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <cstddef>
#include <cstdint>

using namespace tolvu;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    // An empty input has no selector byte: data[0] would lie outside the buffer and size - 1 would
    // wrap around.
    if (size == 0)
        return 0;
    // Wraps the fuzzer's buffer without copying, so nothing that outlives this call may keep it.
    const QByteArray body = fuzz::bytes(data + 1, size - 1);
    const account::JsonDecoder decoder;
    // The remainder gives every byte value a decoder: byte 16 picks case 7, and '{' (123) picks
    // case 6. A new case needs the divisor raised with it, or it is never reached.
    switch (data[0] % 9) {
    case 0:
        (void)decoder.decode<account::ErrorResponse>(body);
        break;
    case 1:
        (void)decoder.decode<account::QueuedOperation>(body);
        break;
    case 2:
        (void)sharing::decodeOrganization(body);
        break;
    case 3:
        (void)sharing::decodeOrganizationList(body);
        break;
    case 4:
        (void)sharing::decodeOrgDetail(body);
        break;
    case 5:
        (void)decoder.decode<sharing::APIMember>(body);
        break;
    // A body that does not parse as a JSON object reaches fromJson() as an empty object.
    case 6:
        (void)account::TolvuUser::fromJson(QJsonDocument::fromJson(body).object());
        break;
    case 7: {
        // The action's answer under each kind of status.
        for (const std::optional<int> status : {std::optional<int>(200), std::optional<int>(409),
                                                std::optional<int>(500), std::optional<int>()})
            editor::CollabServerAPI::handleResponse(body, status, std::nullopt,
                                                    [](const std::optional<editor::CollabServerError> &) {});
        break;
    }
    case 8: {
        // The identity service's client state: attempts, session and user.
        static auto *credentials = new account::MemoryCredentialStore;
        // These statics are made by the first input that picks this case and are never deleted, so
        // the client state one input applies is still there for the next.
        static auto *network = new QNetworkAccessManager;
        static auto *identity = new account::HttpIdentityClient(std::nullopt, credentials, network);
        (void)identity->applyClientState(QJsonDocument::fromJson(body).object());
        break;
    }
    }
    return 0;
}
