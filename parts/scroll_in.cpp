#include "parts/show.h"

namespace parts {

// Placeholder: returns at once.
void ScrollInPart(Show&) {}

}  // namespace parts
