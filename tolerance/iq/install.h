// Installs the image-quality tolerancing commands (both engines) and the lens's release of
// engine 2's records.
#pragma once

void tolerance_iq_install();
