#pragma once

#include <string>

namespace velmora::Uuid {

/// A fresh random (version 4) UUID in its usual 36-character text form, lower-case hex.
std::string random();

} // namespace velmora::Uuid
