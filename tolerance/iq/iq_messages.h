// The messages both image-quality tolerancing engines print: their refusals and the headings
// of the RMS tables and compensator lists.
#pragma once
