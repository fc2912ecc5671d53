// fwdload's work: asks for a forward list and adds each station of its
// station blocks to the StationSet of each forward name listed there.
#pragma once

namespace bulletins {

void LoadForwardList();

}  // namespace bulletins
