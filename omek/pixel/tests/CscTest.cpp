// The colour numbers: coefficient records by standard, range and direction,
// the primaries index, the transfer curves and tables.

#include "omek/pixel/Csc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace QemCore::Csc;

namespace {

struct Expected {
    int standard, range, toYuv;
    double matrix[3][3];
};

// Every record, as the colour tables state them.
const Expected kRecords[] = {
    { 125, 2, 1, { { 0.256788235, 0.504129412, 0.097905882 }, { -0.148222901, -0.290992785, 0.439215686 }, { 0.439215686, -0.367788314, -0.071427373 } } },
    { 601, 2, 1, { { 0.256788235, 0.504129412, 0.097905882 }, { -0.148222901, -0.290992785, 0.439215686 }, { 0.439215686, -0.367788314, -0.071427373 } } },
    { 125, 2, 0, { { 1.164383562, 0.0, 1.596026786 }, { 1.164383562, -0.39176229, -0.812967647 }, { 1.164383562, 2.017232143, 0.0 } } },
    { 601, 2, 0, { { 1.164383562, 0.0, 1.596026786 }, { 1.164383562, -0.39176229, -0.812967647 }, { 1.164383562, 2.017232143, 0.0 } } },
    { 125, 1, 1, { { 0.299, 0.587, 0.114 }, { -0.172588309, -0.338827216, 0.511415525 }, { 0.511415525, -0.428246667, -0.083168859 } } },
    { 601, 1, 1, { { 0.299, 0.587, 0.114 }, { -0.172588309, -0.338827216, 0.511415525 }, { 0.511415525, -0.428246667, -0.083168859 } } },
    { 125, 1, 0, { { 1.0, 0.0, 1.370705357 }, { 1.0, -0.336454673, -0.698195744 }, { 1.0, 1.732446429, 0.0 } } },
    { 601, 1, 0, { { 1.0, 0.0, 1.370705357 }, { 1.0, -0.336454673, -0.698195744 }, { 1.0, 1.732446429, 0.0 } } },
    { 240, 2, 1, { { 0.182070588, 0.602035294, 0.074717647 }, { -0.101986556, -0.33722913, 0.439215686 }, { 0.439215686, -0.390723599, -0.048492087 } } },
    { 240, 2, 0, { { 1.164383562, 0.0, 1.794107143 }, { 1.164383562, -0.25798483, -0.542583045 }, { 1.164383562, 2.078705357, 0.0 } } },
    { 240, 1, 1, { { 0.212, 0.701, 0.087 }, { -0.118751469, -0.392664056, 0.511415525 }, { 0.511415525, -0.454952136, -0.056463389 } } },
    { 240, 1, 0, { { 1.0, 0.0, 1.540821429 }, { 1.0, -0.221563443, -0.465983085 }, { 1.0, 1.785241071, 0.0 } } },
    { 274, 2, 1, { { 0.182585882, 0.614230588, 0.062007059 }, { -0.100643732, -0.338571954, 0.439215686 }, { 0.439215686, -0.398942163, -0.040273524 } } },
    { 709, 2, 1, { { 0.182585882, 0.614230588, 0.062007059 }, { -0.100643732, -0.338571954, 0.439215686 }, { 0.439215686, -0.398942163, -0.040273524 } } },
    { 274, 2, 0, { { 1.164383562, 0.0, 1.792741071 }, { 1.164383562, -0.213248614, -0.532909329 }, { 1.164383562, 2.112401786, 0.0 } } },
    { 709, 2, 0, { { 1.164383562, 0.0, 1.792741071 }, { 1.164383562, -0.213248614, -0.532909329 }, { 1.164383562, 2.112401786, 0.0 } } },
    { 274, 1, 1, { { 0.2126, 0.7152, 0.0722 }, { -0.117187908, -0.394227618, 0.511415525 }, { 0.511415525, -0.464521696, -0.046893829 } } },
    { 709, 1, 1, { { 0.2126, 0.7152, 0.0722 }, { -0.117187908, -0.394227618, 0.511415525 }, { 0.511415525, -0.464521696, -0.046893829 } } },
    { 274, 1, 0, { { 1.0, 0.0, 1.539648214 }, { 1.0, -0.183142928, -0.45767507 }, { 1.0, 1.814180357, 0.0 } } },
    { 709, 1, 0, { { 1.0, 0.0, 1.539648214 }, { 1.0, -0.183142928, -0.45767507 }, { 1.0, 1.814180357, 0.0 } } },
    { 1931, 1, 1, { { 0.408050411, 0.253977468, 0.157922475 }, { 0.192018331, 0.66138629, 0.063150659 }, { 0.0, 0.043169754, 0.831682261 } } },
    { 1931, 2, 1, { { 0.408050411, 0.253977468, 0.157922475 }, { 0.192018331, 0.66138629, 0.063150659 }, { 0.0, 0.043169754, 0.831682261 } } },
    { 1931, 1, 0, { { 2.9731966, -1.110384056, -0.480247204 }, { -0.867498859, 1.843486836, 0.024745218 }, { 0.04502887, -0.095689035, 1.201097826 } } },
    { 1931, 2, 0, { { 2.9731966, -1.110384056, -0.480247204 }, { -0.867498859, 1.843486836, 0.024745218 }, { 0.04502887, -0.095689035, 1.201097826 } } },
};

TEST(Csc, EveryRecordHoldsItsMatrixAndOffsets)
{
    for (const Expected& e : kRecords) {
        SCOPED_TRACE(testing::Message() << e.standard << "/" << e.range << "/" << e.toYuv);
        const Coeffs* c = GetCoeffs(e.standard, e.range, e.toYuv);
        ASSERT_NE(c, nullptr);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(c->matrix[r][k], e.matrix[r][k]) << r << "," << k;
        const bool limited = e.range == 2 && e.standard != 1931;
        EXPECT_EQ(c->lumaOffset8, limited ? 16 : 0);
        EXPECT_EQ(c->lumaOffset16, limited ? 4096 : 0);
        EXPECT_EQ(c->alphaOffset8, limited ? 16 : 0);
        EXPECT_EQ(c->alphaOffset16, limited ? 4096 : 0);
        EXPECT_EQ(c->alphaScale, !limited ? 1.0 : e.toYuv ? 0.858823529 : 1.164383562);
    }
}

TEST(Csc, LookupSharesAndRefuses)
{
    EXPECT_EQ(GetCoeffs(709, 2, 1), GetCoeffs(274, 2, 1));
    EXPECT_NE(GetCoeffs(709, 2, 1), GetCoeffs(709, 2, 0));
    EXPECT_EQ(GetCoeffs(601, 3, 1), nullptr);
    EXPECT_EQ(GetCoeffs(601, 0, 1), nullptr);
    EXPECT_EQ(GetCoeffs(0, 2, 1), nullptr);
    EXPECT_EQ(GetCoeffs(2020, 1, 1), nullptr);
    const Coeffs* a = GetCoeffs(1931, 1, 0);
    const Coeffs* b = GetCoeffs(1931, 2, 0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(0, std::memcmp(a->matrix, b->matrix, sizeof a->matrix));
}

TEST(Csc, PrimariesIndexBySourceAndDestination)
{
    const struct {
        int code, source, destination;
    } cases[] = { { 1931, 0, 0 }, { 240, 1, 2 }, { 274, 3, 4 }, { 3, 5, 6 }, { 7, 7, 8 }, { 709, 1, 2 }, { 0, 1, 2 } };
    for (const auto& c : cases) {
        EXPECT_EQ(PrimariesIndex(c.code, true), c.source) << c.code;
        EXPECT_EQ(PrimariesIndex(c.code, false), c.destination) << c.code;
    }
    EXPECT_EQ(PrimariesMatrices[3][0][0], 0.3780791);
    EXPECT_EQ(PrimariesMatrices[8][1][2], -0.009899451);
    EXPECT_EQ(PrimariesMatrices[5][2][0], 0.0);
}

TEST(Csc, TransferCurvesBranchAtTheirKnees)
{
    EXPECT_EQ(EncodeTransfer(0.018, 274, 0), 1.099 * std::pow(0.018, 0.45) - 0.099);
    EXPECT_EQ(EncodeTransfer(0.0179999, 274, 0), 4.5 * 0.0179999);
    EXPECT_EQ(EncodeTransfer(0.0179999, 0, 0), 4.5 * 0.0179999);
    EXPECT_EQ(EncodeTransfer(0.01, 240, 0), 0.04);
    EXPECT_EQ(EncodeTransfer(0.25, 2, 2.0), 0.5);
    EXPECT_EQ(EncodeTransfer(0.3, 1, 0), 0.3);
    for (int curve : { 0, 1, 2, 240, 274, 99 }) {
        EXPECT_EQ(DecodeTransfer(1.0, curve, 2.6), 1.0) << curve;
        EXPECT_EQ(DecodeTransfer(-0.1, curve, 2.6), 0.0) << curve;
        EXPECT_EQ(EncodeTransfer(1.5, curve, 2.6), 1.0) << curve;
    }
    EXPECT_EQ(DecodeTransfer(0.5, 274, 0), std::pow((0.5 + 0.099) / 1.099, 2.2222222222222223));
    EXPECT_EQ(DecodeTransfer(0.05, 240, 0), 0.05 * 0.25);
    // The curves invert each other.
    for (double x = 0.001; x < 1; x += 0.0373)
        EXPECT_NEAR(DecodeTransfer(EncodeTransfer(x, 274, 0), 274, 0), x, 1e-12);
}

TEST(Csc, TablesSampleBothEndsAndInterpolate)
{
    const TransferTable& t = SharedTable274();
    ASSERT_NE(t.encode, nullptr);
    ASSERT_EQ(t.decode, t.encode + 65536);
    EXPECT_EQ(t.encode[65535], 1.0);
    EXPECT_EQ(t.encode[0], 0.0);
    EXPECT_EQ(t.encode[1000], EncodeTransfer(1000.0 / 65535, 274, 1.0));
    const double a = 65535 * 0.999999;
    const int i = static_cast<int>(a);
    EXPECT_EQ(i, 65534);
    EXPECT_EQ(t.Lookup(0.999999, t.encode), t.encode[i] + (t.encode[i + 1] - t.encode[i]) * (a - i));
    EXPECT_EQ(t.Lookup(1.0, t.encode), 1.0);
    EXPECT_EQ(t.Lookup(-1.0, t.decode), 0.0);

    const TransferTable& g = SharedTableGamma26();
    EXPECT_EQ(g.curve, 2);
    EXPECT_EQ(g.decode[32768], std::pow(32768.0 / 65535, 2.6));

    TransferTable exclusive(2, 2.0, 4, false);
    ASSERT_NE(exclusive.encode, nullptr);
    EXPECT_EQ(exclusive.encode[2], std::sqrt(0.5));  // samples i / N
    TransferTable none(274, 1.0, 0, true);
    EXPECT_EQ(none.encode, nullptr);
}

}  // namespace
