// Placeholder until the host layer lands.
#pragma once
