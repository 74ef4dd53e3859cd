// The social sign-in providers.
#pragma once

namespace tolvu::account {

enum class SocialProvider { google, apple };

} // namespace tolvu::account
