// One user-defined tolerance item; inserting or deleting surfaces renumbers the surfaces it
// names.
#pragma once
#include <cstdint>

struct user_tolerance_record {
    int32_t ugt_type, mode, ugt_fsn, ugt_lsn, ugt_tosn;
    double ugt_dcx, ugt_dcy, ugt_dcz, ugt_tla, ugt_tlb, ugt_tlc, ugt_tox, ugt_toy, ugt_toz;
};
