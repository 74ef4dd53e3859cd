// The pages of the settings window, registered on a view over the application's objects.
#pragma once

#include "settingsservices.h"

namespace tolvu::settings {

class SettingsView;

// The pages of the sections; sections without a page keep their placeholder.
void registerSettingsPages(SettingsView *view, const SettingsServices &services);

} // namespace tolvu::settings
