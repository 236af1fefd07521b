#include "lensfile/install.h"

#include "lens/lens_file_services.h"
#include "lensfile/change_check.h"
#include "lensfile/lens_reader.h"
#include "lensfile/section_writer.h"

void lensfile_install()
{
    lens_file_service.snapshot_save = lens_snapshot_save;
    lens_file_service.snapshot_unchanged = lens_snapshot_unchanged;
    lens_file_service.snapshot_restore = lens_snapshot_restore;
    lens_file_service.save_if_changed = save_if_changed;
    lens_file_service.surface_lines_text = surface_lines_text;
    lens_file_service.insert_lens_file = insert_lens_file;
}
