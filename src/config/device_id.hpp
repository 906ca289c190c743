#pragma once
// An installation's device id: a random version-4 UUID, 36 characters,
// lower-case hexadecimal with hyphens.
#include <string>

#include "common/random.hpp"

namespace pondrel::config {

std::string new_device_id(RandomSource& random = os_random());

}  // namespace pondrel::config
