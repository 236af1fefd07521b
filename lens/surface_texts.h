// Built-ins that hand lens texts to the command language (a surface's glass name, note,
// coating, interferogram file and extraordinary glass, a system note line) through the
// transfer buffers of their string variables, the lens update as a command, the spreadsheet
// commands posted for the surface sheet, and the clipboard format of copied surface data.
#pragma once

#include <string>
#include <vector>

// The spreadsheet layer above the lens data: posting a sheet command for the main loop, and a
// deferred refresh of the open sheet.
struct sheet_command_services {
    // Posts sheet command code with its argument. Null: nothing is posted.
    void (*post)(int code, int argument) = nullptr;
    // Asks for a refresh of the open sheet with code and argument; its result. Null: 0.
    int (*request_update)(int code, int argument) = nullptr;
};
extern sheet_command_services sheet_command_service;
// Adds "sheet_command_service.<entry>" to out for every empty entry.
void sheet_command_services_empty(std::vector<std::string>& out);

int lens_update_cmd();
int glass_name_cmd();
int surface_note_cmd();
int system_note_cmd();
int coating_name_cmd();
int itf_file_name_cmd();
int extra_glass_name_cmd();
int sheet_open_cmd();

// The command text buffer that surface data travel through: its capacity and text.
extern std::string command_text_buffer;
extern int command_text_capacity;
// Blanks up to the capacity, the first character the end of an empty text.
void text_buffer_clear();
// Name under which the surface-data format is registered, and its identifier.
inline constexpr const char surface_data_format_name[] = "VESK Surface Data";
unsigned surface_data_format();
// Puts length bytes of the buffer on the clipboard in the surface-data format.
void clipboard_put_surface_data(const char* buffer, int length);
// Copies the clipboard's surface-data block into the command text buffer, growing it to the
// block's size + 1 when it is smaller.
void clipboard_get_surface_data();

void surface_texts_install();
