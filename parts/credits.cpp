#include "parts/show.h"

namespace parts {

// Placeholder: returns at once.
void CreditsPart(Show&) {}

}  // namespace parts
