// The teams of the signed-in user as the views read them; implemented by the sharing module.
#pragma once

#include <QList>
#include <functional>

namespace tolvu::model {

class Organization;

// The teams of the signed-in user.
class OrganizationServiceInterface
{
public:
    virtual ~OrganizationServiceInterface() = default;
    // In the order the service holds them.
    virtual QList<Organization *> organizations() const { return {}; }
    // Reloads the teams from the server; failures are the service's to log. Never fails.
    virtual void fetchOrganizations(std::function<void()> done) { done(); }
};

} // namespace tolvu::model
