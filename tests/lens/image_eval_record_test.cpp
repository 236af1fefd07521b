// The image-evaluation record made on first use holds the defaults of the bar target.
#include "lens/image_eval_record.h"

#include <gtest/gtest.h>

#include "lens/condition_records.h"
#include "lens/surface_record.h"
#include "numeric/memory.h"

TEST(ImageEvalRecord, AFreshRecordHoldsTheDefaults)
{
    mem_free(lens.image_eval_params);
    lens.image_eval_params = nullptr;
    image_eval_params_record* p = image_eval_params_ensure();
    ASSERT_NE(p, nullptr);
    const double doubles[] = {p->pcsg, p->pcxs, p->pcys, p->pcia, p->pcgx, p->pcgy,
                              p->pcbw, p->pcbp, p->pcmi, p->pcsp, p->pcbg};
    const double expected[] = {0, 0, 0, 0, 0, 0, 0.01, 0.02, 0, 0, 0};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(doubles[i], expected[i]) << i;
    EXPECT_EQ(p->pcip, 64);
    EXPECT_EQ(p->pcnb, 3);
    EXPECT_EQ(p->pcen, 0);
    EXPECT_EQ(p->pcis, 0);
    // An existing record is kept as it is.
    p->pcsg = 0.5;
    EXPECT_EQ(image_eval_params_ensure(), p);
    EXPECT_EQ(p->pcsg, 0.5);
    mem_free(lens.image_eval_params);
    lens.image_eval_params = nullptr;
}
