#include "parts/show.h"

namespace parts {

// Placeholder: returns at once.
void GreetingsPart(Show&) {}

}  // namespace parts
