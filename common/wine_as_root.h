#pragma once

#include "common/file_facts.h"

// The copy engine's older name for file_facts::ReadOnlyRefusal, kept only until the engine
// calls that one: nothing else uses it.
namespace wine_as_root {

using file_facts::ReadOnlyRefusal;

} // namespace wine_as_root
