// demotool/player_path: where the player that `demotool live` starts is.
#pragma once

#include <string>

namespace demotool {

// The installed player in the configured player folder (found from this
// demotool's folder, so a staging root works too), else the player beside
// this demotool, else the one of the build tree it was built in, else
// "demoplay" for PATH.
std::string findPlayer();

} // namespace demotool
