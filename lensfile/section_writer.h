// The lens section writer: the lens-entry lines that rebuild the lens in memory, from the
// "LEN NEW" line to the variable section, and the line helpers every part of it uses. In
// file mode the lines go to the character sink of the lens file; in text-buffer mode they are
// collected, each followed by ";", in command_text_buffer (the surface-data copy).
#pragma once

#include <string>
#include <vector>

#include "lens/surface_texts.h"

// ---- Number and text forms ----

// The text form of a real value in a lens file: "%20.13f" (or "%18.10e" beyond 99999.999999
// and below 1e-5), trailing zeros removed but one decimal kept, leading blanks removed.
std::string lens_file_number(double value);
// The focal length of the LEN NEW line, with five significant digits; 0 for a value that no
// number of the command language carries (not finite, or an exponent beyond 300), so that
// the line, which the rest of the file depends on, reads back.
std::string lens_file_focal_text(double focal);
// The text in double quotes, every double quote and backslash preceded by a backslash.
std::string lens_file_quoted(const char* text);

// ---- Text-buffer mode ----
extern bool text_buffer_mode;
// command_text_buffer itself is the lens data model's (lens/surface_texts.h): the sheet's
// clipboard block travels through the same buffer.
void append_text_buffer(const std::string& text);

// ---- Line helpers ----
// A line written whole: file mode keeps its first 90 characters.
void write_lens_line(const std::string& text);
// A line that is not cut at 90 characters (the LENS_LINE_MAX of a file line still holds):
// lines that carry a quoted text, and lines assembled in pieces.
void write_lens_line_long(const std::string& text);
// A line assembled in pieces: its start, one value and a blank per piece, and its end (file
// mode: the carriage return; text-buffer mode: ";").
void write_line_start(const std::string& text);
void write_value_piece(double value);
void write_line_end();
void write_key_real(const char* keyword, double value, double default_value);
void write_key_real_always(const char* keyword, double value);
void write_key_int(const char* keyword, long long n);
void write_key_int_default(const char* keyword, long long n, long long default_value);
void write_key_quoted(const char* keyword, const char* text);
void write_wavelength_key(int n, double value);
void write_weight_key(int n, double value);

// ---- Sections ----
void write_lens_data();
void write_general_conditions();
void write_surface_lines(int n, const char* first_line);
// The surface-data copy of surfaces first..last in text-buffer mode: the command text, each
// surface starting with "NXT;".
std::string surface_lines_text(int first, int last);

// Parts of the lens section that live in their own files.
void write_config_section();
void write_element_drawing_defaults();
struct element_drawing_record;
void write_element_drawing_lines(const element_drawing_record* record);
void write_variable_section();
void write_drawing_conditions_block();
void write_spot_setup_block();
void write_opt_conditions_block();
void write_config_weight_lines();
void write_image_eval_block();
void write_polarization_block();
void write_surface_tolerance_lines(int n);
void write_user_tolerance_lines();
void write_tolerance_conditions();
void write_special_data_lines(int n);
void write_lens_array_lines(int n);  // the special-data records of surface n, in order

// ---- Sections written by subsystems above the lens files ----
struct lens_file_section_services {
    // Writes the ray-set, spot-diagram-set and operand sections when they differ from their
    // defaults, selecting checksum section OPE (only while a section is selected). Null:
    // the lens file has no optimisation sections.
    void (*write_opt_sections)() = nullptr;
    // Texts of the optimisation data that the writer puts into the condition block: the file
    // names written with "OPFW", "OPPW", "OPCW" and the operand function of "OPOC"
    // (which 0..3). Null: the names are empty and the operand function is the default.
    const char* (*opt_condition_text)(int which) = nullptr;
};
extern lens_file_section_services lens_file_section_service;
void lens_file_section_services_empty(std::vector<std::string>& out);
void write_opt_sections_hook();
