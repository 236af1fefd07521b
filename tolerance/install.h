// Installs the tolerancing commands and fills the tolerancing services of the lens, the lens
// entry and the listings.
#pragma once

void tolerance_install();
