/*
 * Derives sampling, bit depths and the Y'CbCr flag from a pixel type number, using range tables in
 * the constructor. The depth table decides first whether the type is known at all; the other
 * properties are looked up for known types.
 */
#include "omek/io/OmekPixel.h"

#include <initializer_list>

namespace {

struct Range {
    int first;
    int last;
};

// Both ends of a range count, so a single type is written as {n, n}.
bool In(int type, std::initializer_list<Range> ranges)
{
    for (const Range& range : ranges)
        if (type >= range.first && type <= range.last)
            return true;
    return false;
}

struct Depths {
    int bits;
    int alphaBits;
    std::initializer_list<Range> types;
};

}  // namespace

OmekPixel::OmekPixel(int type) : mType(type)
{
    // Rows by colour and alpha bits; a type in none of them has no row and
    // keeps 0 bits, sampling 444 and no Y'CbCr flag.
    static const Depths depths[] = {
        {0, 0, {{0, 0}, {18, 18}, {46, 46}, {49, 50}, {52, 52}}},
        {8, 0, {{1, 1}, {3, 3}, {10, 10}, {16, 16}, {31, 31}, {35, 35}, {44, 44}, {48, 48}, {60, 61}, {63, 64},
                {67, 68}, {71, 72}}},
        {8, 8, {{11, 12}, {17, 17}, {39, 39}, {51, 51}, {79, 80}, {83, 84}, {87, 88}}},
        {10, 0, {{2, 2}, {13, 15}, {21, 24}, {27, 28}, {42, 43}, {53, 59}, {65, 66}, {69, 70}, {73, 74}}},
        {10, 10, {{40, 41}, {81, 82}, {85, 86}, {89, 90}}},
        {12, 0, {{8, 8}, {29, 29}, {32, 32}, {45, 45}, {47, 47}, {75, 76}, {130, 130}, {139, 139}}},
        {12, 12, {{30, 30}, {91, 92}}},
        {14, 0, {{131, 131}}},
        {16, 0, {{4, 5}, {9, 9}, {19, 20}, {25, 26}, {33, 34}, {36, 36}, {62, 62}, {77, 78}, {132, 132}, {205, 205}}},
        {16, 16, {{6, 7}, {37, 38}, {93, 95}, {113, 120}}},
    };
    // The rows share no type, so at most one matches and their order does not matter. A new type
    // must go into a single row.
    const Depths* row = nullptr;
    for (const Depths& candidate : depths)
        if (In(type, candidate.types))
            row = &candidate;
    if (!row)
        return;
    mBits = row->bits;
    mAlphaBits = row->alphaBits;

    // Type 40, for example, has 10 colour and 10 alpha bits, sampling 4224 and the Y'CbCr flag. A
    // type in none of these lists, such as 2, keeps 444.
    if (In(type, {{19, 20}, {31, 34}, {53, 58}, {139, 139}}))
        mSampling = 400;
    else if (type == 60)
        mSampling = 411;
    else if (type == 48)
        mSampling = 420;
    else if (In(type, {{3, 5}, {15, 15}, {21, 21}, {24, 24}, {28, 28}, {43, 43}, {61, 66}}))
        mSampling = 422;
    else if (In(type, {{37, 40}, {79, 82}}))
        mSampling = 4224;
    else if (In(type, {{6, 7}, {11, 12}, {17, 17}, {30, 30}, {41, 41}, {51, 51}, {83, 95}}))
        mSampling = 4444;

    mIsYuv = In(type, {{3, 5}, {15, 15}, {21, 21}, {24, 24}, {28, 28}, {37, 40}, {42, 43}, {48, 48}, {60, 70},
                       {79, 86}});
}
