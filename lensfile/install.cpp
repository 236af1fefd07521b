#include "lensfile/install.h"

#include "editing/beside_surfaces_entry.h"
#include "editing/lens_sheet.h"
#include "lens/lens_file_services.h"
#include "lensfile/change_check.h"
#include "lensfile/lens_file_io.h"
#include "lensfile/lens_reader.h"
#include "lensfile/section_writer.h"
#include "lensfile/test_glass.h"
#include "optim/ei_data.h"
#include "optim/opt_blocks.h"
#include "optim/opt_conditions.h"
#include "optim/opt_sections.h"
#include "raytrace/geometry/manufacturing_lists.h"
#include "runtime/service_tables.h"
#include "lensfile/file_commands.h"
#include "lensfile/import.h"
#include "lensfile/lens_catalog.h"

#include <string>
#include <vector>
#include "defs/lens_entry_3.h"
#include "defs/optimisation.h"
#include "defs/optimisation_sheets.h"

void lensfile_install()
{
    register_service_listers({lens_file_section_services_empty, lens_file_ui_services_empty,
                              file_command_services_empty, import_dialog_services_empty,
                              lens_catalog_window_services_empty});
    fill_given(lens_file_service, {.snapshot_save = lens_snapshot_save,
                                   .snapshot_unchanged = lens_snapshot_unchanged,
                                   .snapshot_restore = lens_snapshot_restore,
                                   .save_if_changed = [] { return save_if_changed(); },
                                   .surface_lines_text = surface_lines_text,
                                   .insert_lens_file = insert_lens_file,
                                   .write_lens_copy =
                                       [](const char* name) {
                                           const int r = lens_file_open_write(name);
                                           if (r != 0) return r;
                                           write_lens_file(nullptr);
                                           return lens_file_close_write();
                                       }});
    // the surface sheet's typed lines are checked as lens-file lines; the test-glass list of
    // the lens-catalog folder gives the surface sheet and the manufacturing lists their radii
    fill_given(lens_sheet_service, {.test_glass_radii =
                                        [](const int** radii) {
                                            *radii = test_glass_table.radius.data();
                                            return int(test_glass_table.radius.size());
                                        },
                                    .lens_entry_line_prepare = lens_file_line_prepare});
    fill_given(manufacturing_service, {.test_glass_radii = []() -> const std::vector<int>* {
                   return &test_glass_table.radius;
               }});
}

void lens_file_optimisation_install()
{
    // the optimisation sections of lens files: the blocks and their lines
    fill_given(lens_file_section_service,
               {.write_opt_sections =
                    [] {
                        if (lens_file_checksums.section != checksum_section_kind::none)
                            lens_file_checksums.section = checksum_section_kind::optimisation;
                        for (const std::string& line : opt_section_lines())
                            write_lens_line_long(line);
                    },
                .opt_condition_text = opt_condition_name});
    for (int allowed :
         {slot::variable_command, slot::variable_standalone_command, slot::rayset_command,
          slot::field_point_standalone, slot::ray_standalone, slot::operand_command,
          slot::operand_standalone, slot::spot_sets_cmd, slot::spot_set_cmd})
        lens_file_allow_handler_slot(allowed);
    lens_file_allow_handler_slot(slot::ei_xi_command);
    // The set-up keys (SDAD ... SDDE) and the polarization parameters (PZDP ... PZDI) are
    // lens data: a lens file sets them again.
    lens_file_allow_handler_slot(slot::spot_setup_cmd);
    lens_file_allow_handler_slot(slot::polarization_conditions_cmd);
    // So are the optimisation conditions (OPDF ... OPIR, OPOC and the weight files): a lens
    // file that names a library for the operand function loads it only once the user allows.
    lens_file_allow_handler_slot(slot::optimisation_conditions_cmd);
}
