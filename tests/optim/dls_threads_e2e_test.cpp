// Damped least squares gives the same numbers on any number of threads, where the derivative
// columns and the trial steps taken ahead are computed by forked workers (the error functions
// are large enough for the workers to pay) and the rays of each evaluation in blocks over the
// pool: the Cooke triplet sample with a generated error function of three field points, three
// wavelengths and many rays, its six curvatures and five thicknesses variable, with adaptive and
// with fixed damping; and the achromat, whose image distance is a marginal-height solve that
// every step of a variable moves; and the triplet again from the damping 1, whose first search
// lowers the damping sixteen times, past every trial the workers take ahead at once (so that
// they take the next ones ahead again, more than once on 2 and 4 threads). The iteration table, the derivative matrix and the lens after
// the run are the same bytes on 1, 2, 4, 7 and 8 threads, where the workers share a column's
// sides in parts (the triplet's 22 sides in two on 7 threads, the achromat's ten in two on 4
// and 7 and in three on 8) and the damping search's first step and trials (on 4, 7 and 8).
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class DlsThreads : public ProgramRun {};

const std::string triplet_script =
    "VAR NEW\nV 1 1 0 CV\nV 2 2 0 CV\nV 3 3 0 CV\nV 4 4 0 CV\nV 5 5 0 CV\nV 6 6 0 CV\n"
    "V 7 1 0 TH\nV 8 2 0 TH\nV 9 3 0 TH\nV 10 4 0 TH\nV 11 5 0 TH\nEND\n"
    "field_samples 3 1\n"
    "generate_error_function 0 1 0 1 10 0 10 10 12 1 0 1 1 1 0 1 0 0 0\n"
    "iterate 3 6\niterate 0 2\nderivative_list 0 1 40 1 11\n"
    "print 1e9*cv[1] 1e9*cv[2] 1e9*cv[3] 1e9*cv[4] 1e9*cv[5] 1e9*cv[6]\n"
    "print 1e9*th[1] 1e9*th[2] 1e9*th[3] 1e9*th[4] 1e9*th[5]\nope 3\n";

const std::string triplet_long_search_script =
    "VAR NEW\nV 1 1 0 CV\nV 2 2 0 CV\nV 3 3 0 CV\nV 4 4 0 CV\nV 5 5 0 CV\nV 6 6 0 CV\n"
    "V 7 1 0 TH\nV 8 2 0 TH\nV 9 3 0 TH\nV 10 4 0 TH\nV 11 5 0 TH\nEND\n"
    "field_samples 3 1\n"
    "generate_error_function 0 1 0 1 10 0 10 10 12 1 0 1 1 1 0 1 0 0 0\n"
    "opds 1\niterate 3 3\nderivative_list 0 1 40 1 11\n"
    "print 1e9*cv[1] 1e9*cv[2] 1e9*cv[3] 1e9*cv[4] 1e9*cv[5] 1e9*cv[6]\nope 3\n";

const std::string achromat_script =
    "VAR NEW\nV 1 1 0 CV\nV 2 2 0 CV\nV 3 3 0 CV\nV 4 1 0 TH\nV 5 2 0 TH\nEND\n"
    "field_samples 3 1\n"
    "generate_error_function 0 1 0 1 10 0 6 6 8 1 0 1 1 1 0 1 0 0 0\n"
    "iterate 3 5\nderivative_list 0 1 40 1 5\n"
    "print 1e9*cv[1] 1e9*cv[2] 1e9*cv[3] 1e9*th[1] 1e9*th[2] 1e9*th[3]\nope 3\n";

struct dls_case {
    const char* name;
    const char* sample;
    const std::string* script;
};
const dls_case cases[] = {{"triplet", "cooke_triplet", &triplet_script},
                          {"triplet, long search", "cooke_triplet", &triplet_long_search_script},
                          {"achromat", "achromat", &achromat_script}};

}  // namespace

TEST_F(DlsThreads, TheIterationsAreTheSameOnAnyNumberOfThreads)
{
    for (const dls_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string lens =
            copy_sample(c.sample, (std::string(c.sample) + ".len").c_str()).string();
        std::string first;
        for (const char* threads : {"1", "2", "4", "7", "8"}) {
            env = std::string("VESK_THREADS=") + threads + " ";
            ASSERT_EQ(run(*c.script, {lens}), 0) << c.sample << err;
            // the run iterates, lists derivatives and the operands
            ASSERT_NE(out.find("Derivatives of the minimised operands"), std::string::npos)
                << c.sample << out;
            ASSERT_NE(out.find("Error function:"), std::string::npos) << c.sample << out;
            EXPECT_EQ(out.find("nan"), std::string::npos) << c.sample << out;
            if (first.empty()) first = out;
            else EXPECT_EQ(out, first) << c.sample << ": " << threads << " threads";
        }
    }
}
