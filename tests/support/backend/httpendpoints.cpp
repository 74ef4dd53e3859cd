/*
 * Hands requests under "/identity/" and "/api/" to one service object each; the route lambdas hold
 * plain pointers, so both services must live as long as the routes.
 */
#include "apiendpoints.h"
#include "identityservice.h"
#include "testbackend.h"

namespace tolvu::testsupport {

void installHttpEndpoints(TestBackend &backend)
{
    auto *identity = new IdentityService(&backend);
    auto *api = new ApiEndpoints(&backend);
    backend.addRoute("*", QStringLiteral("/identity/"),
                     [identity](const BackendRequest &request) { return identity->handle(request); });
    backend.addRoute("*", QStringLiteral("/api/"), [api](const BackendRequest &request) { return api->handle(request); });
}

} // namespace tolvu::testsupport
