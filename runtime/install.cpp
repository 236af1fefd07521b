/*
 * Passes twelve lister functions, one for each service table, to the registry in a single call.
 */
#include "runtime/install.h"

#include "runtime/arguments.h"
#include "runtime/command_form.h"
#include "runtime/command_help.h"
#include "runtime/command_record.h"
#include "runtime/command_texts.h"
#include "runtime/dispatch.h"
#include "runtime/menu_items.h"
#include "runtime/messages.h"
#include "runtime/preferences.h"
#include "runtime/qdl_print.h"
#include "runtime/user_database_commands.h"
#include "runtime/service_tables.h"

void runtime_install()
{
    // The listers go in as function pointers and are not called in this function, so it does not
    // read the tables itself. A further table needs its lister added here.
    register_service_listers(
        {preference_services_empty, command_record_services_empty, dispatch_services_empty,
         command_text_services_empty, command_form_services_empty, message_line_services_empty,
         print_input_services_empty, command_help_services_empty, user_database_services_empty,
         argument_prompt_services_empty, menu_item_services_empty, message_output_services_empty});
}
