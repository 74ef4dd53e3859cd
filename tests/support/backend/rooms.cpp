/*
 * Connects the registry and access rooms to the backend's upgrade handling: each room's prefix is
 * registered with one callback that decides on the upgrade and one that takes the accepted socket.
 */
#include "accessroom.h"
#include "registryroom.h"
#include "testbackend.h"

namespace tolvu::testsupport {

void installRooms(TestBackend &backend)
{
    // Both lambdas keep this raw pointer, so the room must exist as long as the backend can call
    // them.
    auto *registry = new RegistryRoom(&backend);
    backend.addRoom(QLatin1String(RegistryRoom::prefix),
                    [registry](const BackendRequest &request) { return registry->checkUpgrade(request); },
                    [registry](BackendSocket *socket, const BackendRequest &) { registry->accept(socket); });
    auto *access = new AccessRoom(&backend);
    backend.addRoom(QLatin1String(AccessRoom::prefix),
                    [access](const BackendRequest &request) { return access->checkUpgrade(request); },
                    [access](BackendSocket *socket, const BackendRequest &) { access->accept(socket); });
}

} // namespace tolvu::testsupport
