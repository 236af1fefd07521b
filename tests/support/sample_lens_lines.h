// The surfaces of the bundled sample lenses as the lens-entry lines that build them, for the
// tests that type a sample lens in (and those that compare a sample file with it).
#pragma once

#include <vector>

// The Cooke triplet (data/len/cooke_triplet.len): from the first "nxt" to the one that
// reaches the image surface; N-SK16, F2 and N-SK16, the stop on surface 4.
inline const std::vector<const char*>& cooke_triplet_surface_lines()
{
    static const std::vector<const char*> lines = {
        "nxt",        "rd 22.73", "th 3.5",    "gla N-SK16", "nxt",       "rd -167.46",
        "th 5.0",     "nxt",      "rd -23.16", "th 1.2",     "gla F2",    "nxt",
        "rd 24.16",   "th 4.5",   "ast",       "nxt",        "rd 171.73", "th 3.0",
        "gla N-SK16", "nxt",      "rd -19.07", "th 41.36",   "nxt",
    };
    return lines;
}
