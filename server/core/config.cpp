#include "core/config.h"

namespace kestoval {

Config qivReadConfig(const std::string&) { return Config(); }

}  // namespace kestoval
