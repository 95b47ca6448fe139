#include "parts/show.h"

namespace parts {

// Placeholder: returns at once.
void PlasmaPart(Show&) {}

}  // namespace parts
