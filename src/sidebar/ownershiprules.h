// The ownership rules as the sidebar names them; they live in the model so that sharing can use them.
#pragma once

#include <model/ownershiprules.h>

namespace tolvu::sidebar {

using model::applyOwner;
using model::isDescendant;
using model::ItemOwner;
using model::OwnershipRules;

} // namespace tolvu::sidebar
