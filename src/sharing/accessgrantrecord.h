// The one place where a grant record of the access room becomes a stored grant row: both the access
// room and the registry store their grants through it.
#pragma once

#include "accessmessages.h"

namespace tolvu::model {
class AccessGrant;
class ModelContext;
} // namespace tolvu::model

namespace tolvu::sharing {

// A new row from the record, inserted nowhere and without a parent. An id or resource id that is not
// UUID text gets a random one; texts outside the known values read as "viewer", "document", "user".
model::AccessGrant *newAccessGrant(const ServerAccessGrant &record);

// Inserts the record's row, or brings the stored row with its id up to date (writing only the fields
// that differ) and stamps its sync time. None, and nothing stored, when the id or the resource id is
// not UUID text. No save.
model::AccessGrant *storeAccessGrant(const ServerAccessGrant &record, model::ModelContext &context);

} // namespace tolvu::sharing
