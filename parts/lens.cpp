#include "parts/show.h"

namespace parts {

// Placeholder: returns at once.
void LensPart(Show&) {}

}  // namespace parts
