#pragma once

namespace wv2 {

// Raises a network change, as the system's thread would, to the program's subscription; false
// when the program follows none.
bool raise_network_change();

}  // namespace wv2
