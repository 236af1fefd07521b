// A line of an image-quality tolerancing table, gathered piece by piece and printed in as few
// calls as the value marks allow. A value recorded in the output ring marks where its text
// starts in the line, and the mark closes at the end of the printing call that follows, so the
// text gathered before a value is printed first and the value's own text in a call of its own;
// the blanks, labels and messages between values go out together. The printed line is the same
// as the one the pieces would give call by call; only the calls are fewer.
#pragma once

struct table_line {
    char text[512];  // gathered, not yet printed
    int length = 0;
};

void line_blanks(table_line& l, int n);
void line_text(table_line& l, const char* s);
// print_int's "%3d".
void line_int(table_line& l, int n);
// A message without arguments, as print_message formats it.
void line_message(table_line& l, int number);
// Prints what is gathered.
void line_flush(table_line& l);
// The gathered text, then value recorded in the output ring and its text.
void line_value(table_line& l, double value, const char* text);
// The same with printf's "%<width>.<decimals>f" (a blank in place of the sign with blank_sign),
// as print_fixed gives it.
void line_value_fixed(table_line& l, double value, int width, int decimals, bool blank_sign);
