#pragma once

#include <webkit2/webkit2.h>

namespace tesk::platform::gtk {

// Checks spelling in editable fields, in the languages of the user's locale.
void enable_spell_checking(WebKitWebContext* context);

}  // namespace tesk::platform::gtk
