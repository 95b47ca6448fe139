#include "parts/show.h"

namespace parts {

// Placeholder: returns at once.
void ObjectShowPart(Show&) {}

}  // namespace parts
