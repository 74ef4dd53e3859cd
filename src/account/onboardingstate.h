// Whether onboarding is done, kept in the user's settings; widget-free.
#pragma once

#include <QString>

namespace tolvu::core {
class Settings;
}

namespace tolvu::account {

// "com.tolvu.onboardingCompleted"; absent means not done, and nothing writes it false.
QString onboardingCompletedKey();
// settings null: the process-wide settings.
bool isOnboardingCompleted(core::Settings *settings = nullptr);
void markOnboardingCompleted(core::Settings *settings = nullptr);

} // namespace tolvu::account
