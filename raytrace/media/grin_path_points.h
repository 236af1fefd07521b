// The points of a ray's curved path through a gradient medium, recorded for the lens drawing
// when the ray is traced for its path (trace mode 3).
#pragma once

// Rows of three doubles (x, y, z); rows 1 .. capacity - 1 are written. The lens drawing makes
// and empties the buffer; the trace grows it in blocks of 502 rows.
struct grin_path_buffer {
    double (*rows)[3] = nullptr;
    int capacity = 0;
};

// The buffer of the lens drawing; null: nothing is recorded.
extern grin_path_buffer* grin_path_points;

// Records point (x, y, z) as row count, growing the buffer when it is full; false when the
// row could not be written (the point is then not counted).
bool grin_path_record(int count, const double p[3]);

// Frees the rows of a buffer.
void grin_path_release(grin_path_buffer* b);
