// One plain char.
#include "VEKChar.h"

#include <ostream>

// Streams a VEKChar as the plain char it converts to.
VEKChar::~VEKChar() = default;

std::ostream& operator<<(std::ostream& out, const VEKChar& c) { return out << static_cast<char>(c); }
