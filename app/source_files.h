// Listing a folder entry by entry (sub-folders and the files of one or two extensions), and
// the start-up check whether a language source is newer than the compiled tables.
#pragma once

#include <string>

// Delivers the next entry of a listing of folder: next 0 starts the listing anew (-1 when the
// folder cannot be listed). A sub-folder comes as " " + its name ("." and ".." both as " ."),
// a file when filter is "*.*" or its extension (from the last '.') equals, ignoring case,
// that of filter or filter2 (both of the form "*.ext"). At the end of the listing name is
// empty, length 0 and the listing is closed. 0, or -1.
int dir_next_file(int next, std::string& name, int* length, const char* folder, const char* filter,
                  const char* filter2);

// Sets sources_newer_flag when a source of the public or private folder that a configured
// compiler translates is newer than the oldest table of its pass ("vk*.amo" in bin/amo of the
// root or the data directory).
void sources_newer_check();
