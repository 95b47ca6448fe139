#include "parts/show.h"

namespace parts {

// Placeholder: returns at once.
void PictureRevealPart(Show&) {}

}  // namespace parts
