// Builds the application context from the constants of the executable.
#pragma once

#include "shell/app/app_context.h"

namespace lib {

// Reads nothing from outside the executable. Throws when one of its constants
// does not parse, which a correct build never has.
shell::AppContext create_app_context();

}  // namespace lib
