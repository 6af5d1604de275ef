/*
 * Fits raw code-block streams into JPEG 2000 codestreams of limited size without coding the blocks
 * again. Run drives the job: per field it initialises one image, parses the stream into it, lets
 * Jp2kRateControl shorten the blocks and passes the result to Jp2kBuildCodestream. The steps
 * depend on that order because they communicate through the blocks' truncation index, which
 * Jp2kTruncate only lowers. The writer carries the used byte count from the first field to the
 * second, and the sizes end up in the record that Outputs reads.
 */
#include "render/QemRenderJpegRateControl.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The records of a block that its current truncation point still keeps.
int KeptRecords(const Jp2kRawCodeBlock* b)
{
    // The truncation value is the index of the last kept record, so 2 means three records and -1
    // means none.
    return b->truncation + 1;
}

}  // namespace

// Sums bytes from the steepest slope down and returns the upper edge of the bin where the sum
// reaches target. A bin that is still too coarse becomes the range of the next round. With low 0
// and high 6400 the bins are 100 wide, so slope 5950 falls in bin 4, which spans 5901 to 6000. If
// target is reached there, the answer is 6000 or, after narrowing, a value from 5937 to 6000.
int Jp2kFindThreshold(const std::vector<Jp2kRawCodeBlock*>& blocks, int low, int high, std::int64_t target)
{
    // Narrowing overwrites low, but the fallback at the end needs the starting value.
    const int originalLow = low;
    int b = -1;
    for (;;) {
        const int w = (high - low) / 64;
        // Only a starting range below 64 gives width 0, since narrowing requires w above 64.
        if (w <= 0)
            break;
        std::int64_t bytes[64] = {};
        int counts[64] = {};
        for (const Jp2kRawCodeBlock* block : blocks) {
            for (int i = 0; i < KeptRecords(block); ++i) {
                const int slope = block->records[i].slope;
                // Slopes outside the range are still counted. After narrowing, bin 0 also holds
                // the passes above the new high, so the sum keeps starting from the steepest one.
                // Bin 63 takes everything lower, including the remainder of the division: with
                // high 6000 and width 1, slope 5901 gives 99 and is clamped.
                int bin = slope > high ? 0 : (high - slope) / w;
                if (bin > 63)
                    bin = 63;
                bytes[bin] += block->records[i].added;
                ++counts[bin];
            }
        }
        std::int64_t sum = 0;
        b = -1;
        for (int i = 0; i < 64; ++i) {
            sum += bytes[i];
            if (sum >= target) {
                b = i;
                break;
            }
        }
        if (b < 0)
            break;
        // The search ends when the bin holds at most 100 bytes in at most 10 records, or is at
        // most 64 slopes wide. Jp2kTruncate keeps slopes strictly above the result, so the bin
        // that crossed target is cut.
        if ((bytes[b] <= 100 && counts[b] < 11) || w <= 64)
            return high - w * b;
        // The new low is computed from the old high, so high may change only afterwards.
        const int newHigh = high - w * b;
        low = high - w * (b + 1);
        high = newHigh;
    }
    // The target was never reached: every pass is kept.
    return originalLow <= 1 ? originalLow : originalLow - 1;
}

void Jp2kTruncate(const std::vector<Jp2kRawCodeBlock*>& blocks, int threshold)
{
    for (Jp2kRawCodeBlock* block : blocks) {
        // A shortened block must remain a prefix of its passes, so the last match counts. Slopes
        // 900, 400, 600, 200 with threshold 500 give point 2, which keeps the 400 as well. Without
        // a match, -1 empties the block.
        int point = -1;
        for (int i = 0; i < block->record_count; ++i)
            if (block->records[i].slope > threshold)
                point = i;
        if (point < block->truncation)
            block->truncation = point;
    }
}

// Cuts in up to three rounds: buffer windows over resolutions 1 to 5, windows over resolution 6
// for wide images, then the component budgets. Each search counts only records that earlier rounds
// left. Run treats a result of 0 as failure, which includes a field with no bytes kept.
std::int64_t Jp2kRateControl(Jp2kRawImage& image, const int budgets[3], int flags)
{
    const int components = image.components;
    const int windowRows = image.width > 2048 ? 128 : 64;
    // A block belongs to a window only if it spans all its rows. One with y 0 and extent 256 is
    // therefore counted in two windows of 128 rows, the second time with the cut made by the
    // first.
    auto windows = [&](int c, int rows, int firstRes, int lastRes, std::int64_t target) {
        Jp2kRawImage::Component& k = image.comp[c];
        for (int top = 0; top < image.height; top += rows) {
            std::vector<Jp2kRawCodeBlock*> blocks;
            for (Jp2kRawCodeBlock* b : k.table)
                if (b && b->record_count > 0 && b->resolution >= firstRes && b->resolution <= lastRes &&
                    b->y <= top && b->y + b->extent >= top + rows)
                    blocks.push_back(b);
            if (!blocks.empty())
                Jp2kTruncate(blocks, Jp2kFindThreshold(blocks, k.low_slope, k.high_slope, target));
        }
    };
    // Width 2048 is a multiple of 64 and gets 130000 bytes per window; width 1998 leaves 14 and
    // gets 115000.
    if (!(flags & 2))
        for (int c = 0; c < components; ++c)
            windows(c, windowRows, 1, 5, image.width % 64 == 0 ? 130000 : 115000);
    if (!(flags & 4) && image.width > 2048)
        for (int c = 0; c < components; ++c)
            windows(c, 64, 6, 6, 15000);
    for (int c = 0; c < components; ++c) {
        // A budget of -1 means no limit for this component; the window cuts still apply.
        if (budgets[c] == -1)
            continue;
        Jp2kRawImage::Component& k = image.comp[c];
        std::vector<Jp2kRawCodeBlock*> blocks;
        for (Jp2kRawCodeBlock* b : k.table)
            if (b && b->record_count > 0)
                blocks.push_back(b);
        // A budget of 400000 with 3000 blocks becomes 400000 - 4472 - 1413 = 394115. The floor
        // keeps the target positive, as a target of zero or less would already be reached in bin
        // 0.
        const std::int64_t budget =
            std::max<std::int64_t>(1024, budgets[c] - 2 * std::min<std::int64_t>(static_cast<std::int64_t>(blocks.size()), 2236) - 1413);
        Jp2kTruncate(blocks, Jp2kFindThreshold(blocks, k.low_slope, k.high_slope, budget));
    }
    // The cumulative length already includes the earlier records, so only the last kept one is
    // added.
    std::int64_t total = 0;
    for (int c = 0; c < components; ++c)
        for (const Jp2kRawCodeBlock* b : image.comp[c].table)
            if (b && b->truncation >= 0)
                total += b->records[b->truncation].cumulative;
    return total;
}

std::int64_t Jp2kBuildCodestream(QemRenderContext* context, Jp2kRawImage& image,
                                 const qemrender_jpeg2000_codestream_param& param, Jp2kCodestreamWriter& writer)
{
    const int fieldHeight = param.interlaced ? param.height / 2 : param.height;
    if (!param.valid || param.error || !writer.Ready() || image.components != param.components ||
        image.levels != param.levels || image.width != param.width || image.height != fieldHeight)
        return 0;
    QemRenderJpegInstallKakaduHandlers();
    // Starting at the used offset places the second field behind the first and its gap.
    kdu_memory_target target(writer.destination + writer.used, writer.capacity - writer.used);
    kdu_codestream codestream;
    try {
        KakaduCodestreamParamSetter setter(&codestream, &target, &param);
        if (!setter.SetCodestreamParam(&param) || !setter.SetCodestreamRateLayers(&param))
            throw kdu_error_exception;
        codestream.add_comment().put_text(param.comment);
        kdu_tile tile = codestream.open_tile(kdu_coords(0, 0));
        for (int c = 0; c < tile.get_num_components(); ++c) {
            kdu_tile_comp tc = tile.access_component(c);
            for (int r = 0; r < tc.get_num_resolutions(); ++r) {
                kdu_resolution res = tc.access_resolution(r);
                for (int band = res.get_min_band(); band <= res.get_max_band(); ++band) {
                    kdu_subband subband = res.access_subband(band);
                    kdu_dims blocks;
                    subband.get_valid_blocks(blocks);
                    for (int y = 0; y < blocks.size.y; ++y) {
                        for (int x = 0; x < blocks.size.x; ++x) {
                            kdu_block* out = subband.open_block(kdu_coords(blocks.pos.x + x, blocks.pos.y + y));
                            const Jp2kRawCodeBlock* raw = image.Block(c, r, band, y, x, false);
                            // Blocks without raw data or with nothing kept are still opened and
                            // closed, as empty blocks.
                            out->num_passes = 0;
                            if (raw && raw->truncation >= 0) {
                                const Jp2kPassRecord& point = raw->records[raw->truncation];
                                out->missing_msbs = raw->missing_msbs;
                                // With records at passes 4, 7 and 10 and truncation 1, the block
                                // gets 7 passes, slopes at indexes 3 and 6, and its whole length
                                // on index 6. This relies on pass numbers starting at 1 and not
                                // exceeding the last kept one.
                                out->num_passes = point.pass;
                                out->pass_lengths.assign(static_cast<std::size_t>(point.pass), 0);
                                out->pass_slopes.assign(static_cast<std::size_t>(point.pass), 0);
                                for (int i = 0; i < raw->record_count && i <= raw->truncation; ++i)
                                    out->pass_slopes[static_cast<std::size_t>(raw->records[i].pass - 1)] =
                                        raw->records[i].slope;
                                out->pass_lengths.back() = point.cumulative;
                                out->byte_buffer.clear();
                                // Chunks are joined up to the kept length: two of 300 bytes with
                                // 450 kept give 300 and then 150.
                                for (int i = 0; i < raw->chunk_count &&
                                                static_cast<int>(out->byte_buffer.size()) < point.cumulative;
                                     ++i) {
                                    const Jp2kRawChunk& chunk = raw->chunk[i];
                                    const int take = std::min<int>(chunk.length, point.cumulative -
                                                                                     static_cast<int>(out->byte_buffer.size()));
                                    if (!chunk.data || take <= 0)
                                        break;
                                    out->byte_buffer.insert(out->byte_buffer.end(), chunk.data, chunk.data + take);
                                }
                                if (static_cast<int>(out->byte_buffer.size()) < point.cumulative)
                                    kdu_raise_error("Raw code-block holds fewer bytes than its passes.");
                            }
                            subband.close_block(out);
                        }
                    }
                }
            }
        }
        tile.close();
        if (!codestream.ready_for_flush())
            throw kdu_error_exception;
        codestream.flush(setter.LayerBytes(), setter.Layers(), setter.LayerSlopes(), false, false, 0.1);
        // The size has to be read before destroy releases the codestream.
        const std::int64_t bytes = codestream.get_total_bytes();
        codestream.destroy();
        writer.used += bytes;
        return bytes;
    } catch (...) {
        // The used count is not advanced on failure.
        codestream.destroy();
        return 0;
    }
}

QemRenderJpegRateControl::QemRenderJpegRateControl(QemRenderContext* context, void* destination, int capacity,
                                                   int width, int height,
                                                   const qemrender_jpeg2000_ratecontrol_record* record)
    : QemRenderJpegWork(context), mpDest(static_cast<std::uint8_t*>(destination)), mDestsize(capacity), mWidth(width),
      mHeight(height)
{
    if (record)
        mRecord = *record;
    else
        std::memset(&mRecord, 0, sizeof mRecord);
    mRecord.mode[sizeof(mRecord.mode) - 1] = '\0';
    // Started last, so the record is complete before work can read it.
    Start();
}

void QemRenderJpegRateControl::Outputs(int out[4]) const
{
    out[0] = mRecord.total_size;
    out[1] = mRecord.field0_size;
    out[2] = mRecord.field1_size;
    out[3] = mRecord.field_gap;
}

// Does the whole job in one call, whatever the slice arguments.
void QemRenderJpegRateControl::RenderSlice(int, int)
{
    mJpegResult = Run() ? 1 : 0;
}

bool QemRenderJpegRateControl::Run()
{
    // A reference, so guard bits set below also reach Jp2kBuildCodestream.
    qemrender_jpeg2000_codestream_param& p = mRecord.param;
    char mode[16];
    std::memcpy(mode, mRecord.mode, 15);
    mode[15] = '\0';
    // Only the part before a slash selects the parser.
    if (char* slash = std::strchr(mode, '/'))
        *slash = '\0';
    std::unique_ptr<Jp2kRawEncoder> parser;
    const std::string name(mode);
    if (name == "INTOP" || name == "INTOP422") {
        parser.reset(new Jp2kRawEncoderIPX());
        p.guardbits = 1;
    } else if (name == "RAW2K") {
        parser.reset(new Jp2kRawEncoderADV(1));
    } else if (name == "RAW4K") {
        parser.reset(new Jp2kRawEncoderADV(2));
        p.guardbits = 2;
    } else if (name == "RAW422") {
        parser.reset(new Jp2kRawEncoderADV(4));
    } else {
        return false;
    }
    const bool interlaced = p.interlaced == 12 || p.interlaced == 21;
    const int fields = interlaced ? 2 : 1;
    const int gap = interlaced ? mRecord.field_gap : 0;
    if (mWidth != p.width) {
        qemrender_message(mContext, "QemRenderJpegRateControl: inconsistent image width %d/%d\n", mWidth, p.width);
        return false;
    }
    if (mHeight != p.height) {
        qemrender_message(mContext, "QemRenderJpegRateControl: inconsistent image height %d/%d\n", mHeight, p.height);
        return false;
    }
    if ((name == "RAW2K" || name == "RAW422") && p.guardbits != 1) {
        qemrender_message(mContext, "QemRenderJpegRateControl: Invalid guardbits %d for ADV_MODE_RAW mode\n",
                          p.guardbits);
        return false;
    }
    int budgets[3] = {p.componentsize[0], p.componentsize[1], p.componentsize[2]};
    if (fields == 2)
        for (int& b : budgets)
            b = b > 0 ? b / 2 : -1;
    // Also catches a budget of 1, which halving turned into 0.
    for (int& b : budgets)
        if (b <= 0)
            b = -1;

    Jp2kRawImage image(mContext);
    Jp2kCodestreamWriter writer;
    writer.destination = mpDest;
    writer.capacity = mpDest ? mDestsize : 0;
    int total = 0;
    int sizes[2] = {0, 0};
    int written = 0;  // the gap bytes that follow the first field
    bool ok = true;
    for (int field = 0; field < fields && ok; ++field) {
        if (!image.Init(&p)) {
            qemrender_message(mContext, "QemRenderJpegRateControl: prawimage->Init() failed");
            ok = false;
            break;
        }
        if (parser->Parse(&image, field, mRecord.stream, mRecord.stream_size) == 0) {
            qemrender_message(mContext, "QemRenderJpegRateControl: prawencoder->Parse() failed");
            ok = false;
            break;
        }
        if (Jp2kRateControl(image, budgets, p.legacymodeflags) == 0) {
            qemrender_message(mContext, "QemRenderJpegRateControl: pratecontrol->RateControl() failed");
            ok = false;
            break;
        }
        const std::int64_t bytes = Jp2kBuildCodestream(mContext, image, p, writer);
        if (bytes == 0) {
            qemrender_message(mContext, "QemRenderJpegRateControl: pcodestream->BuildCodeStream() failed");
            ok = false;
            break;
        }
        sizes[field] = static_cast<int>(bytes);
        total += static_cast<int>(bytes);
        // The gap must be smaller than the remaining space, which leaves at least one byte for the
        // second field.
        if (field == 0 && fields == 2 && gap > 0 && gap < writer.capacity - writer.used) {
            std::memset(writer.destination + writer.used, 0, static_cast<std::size_t>(gap));
            writer.used += gap;
            total += gap;
            written = gap;
        }
    }
    // The total includes the gap: 600000 + 4096 + 590000 gives 1194096.
    mRecord.total_size = total;
    mRecord.field0_size = sizes[0];
    mRecord.field1_size = sizes[1];
    // The gap as written: a gap that did not fit is reported as none, so
    // that the second field is found right after the first.
    mRecord.field_gap = written;
    return ok;
}
