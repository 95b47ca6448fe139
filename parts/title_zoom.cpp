#include "parts/show.h"

namespace parts {

// Placeholder: returns at once.
void TitleZoomPart(Show&) {}

}  // namespace parts
