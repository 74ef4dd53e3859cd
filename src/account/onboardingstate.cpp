/*
 * Reads and sets one boolean flag in a settings store; both functions fall back to the
 * process-wide store on null, and a flag never written reads as false.
 */
#include "onboardingstate.h"

#include <core/settings.h>

namespace tolvu::account {

QString onboardingCompletedKey()
{
    return QStringLiteral("com.tolvu.onboardingCompleted");
}

bool isOnboardingCompleted(core::Settings *settings)
{
    core::Settings *store = settings ? settings : core::Settings::instance();
    return store->boolean(onboardingCompletedKey(), false);
}

void markOnboardingCompleted(core::Settings *settings)
{
    core::Settings *store = settings ? settings : core::Settings::instance();
    store->setValue(onboardingCompletedKey(), true);
}

} // namespace tolvu::account
