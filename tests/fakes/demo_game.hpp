#pragma once
// A small game version for launches against the loopback vendor mirror: its client jar is a tiny
// Java program (built from tests/java/game) that reports its arguments, and it has no assets.

#include <string>

#include "fakes/vendor_mirror.hpp"

namespace fakes {

// The version `id` whose client jar is `client_jar` (main class VardeenGame). Its arguments
// carry the player name, version, game folder, uuid and access token.
MirrorVersion demo_game_version(const std::string& id, std::string client_jar);

}  // namespace fakes
