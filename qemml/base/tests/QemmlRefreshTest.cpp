// The board parameter refresh through the simulated board, its fallbacks
// and messages, and the control value mappings.
#include "qemml/base/ml_values.h"
#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_sv.h"
#include "platform/sv/sv.h"

#include "platform/board/SimBoard.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/board/BoardFixture.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using qemboard::SimBoard;

class QemmlRefresh : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mBoard.Loaded()) << mBoard.Error();
        ASSERT_EQ(sv_openex(&mSv, "PCI,card:0,channel:0", 11, 511, 0, 0), SV_OK);
        mPath.sv = mSv;
        mPath.jack = 0;
    }
    void TearDown() override
    {
        EXPECT_EQ(sv_close(mSv), SV_OK);
        EXPECT_EQ(SimBoard::Counters().openHandles, 0);
    }

    qemtest::ScopedBoard mBoard;
    sv_handle* mSv = nullptr;
    qemml_path mPath;
};

TEST_F(QemmlRefresh, AfterAModeChangeThePathCopyMatchesTheBoard)
{
    struct Case {
        int mode;
        int width, height1, height2, interlace, fps;
        double aspect;
        int imageHeight1, imageHeight2, temporal, dominance;
    } cases[] = {
        {0x40000022, 1920, 540, 540, 2, 30, 1.0, 1080, 0, ML_TEMPORAL_SAMPLING_FIELD_BASED, ML_DOMINANCE_F1},
        {0x0000002d, 1920, 1080, 0, 1, 25, 1.0, 540, 540, ML_TEMPORAL_SAMPLING_PROGRESSIVE, ML_DOMINANCE_F1},
        {0x40000000, 720, 288, 288, 2, 25, 16.0 / 15.0, 576, 0, ML_TEMPORAL_SAMPLING_FIELD_BASED, ML_DOMINANCE_F1},
        {0x43000001, 720, 243, 243, 2, 30, 0.9, 486, 0, ML_TEMPORAL_SAMPLING_FIELD_BASED, ML_DOMINANCE_F2},
        {0x4a01006f, 4096, 2160, 0, 1, 24, 1.0, 2160, 0, ML_TEMPORAL_SAMPLING_PROGRESSIVE, ML_DOMINANCE_F1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "mode 0x" << c.mode);
        ASSERT_EQ(sv_jack_option_set(mSv, 0, SV_OPTION_VIDEOMODE, c.mode), SV_OK);
        QemLog::Capture capture;
        qemml_videoparams& video = mPath.params.video;
        EXPECT_EQ(qemml_updateparams_videomode(&mPath, &video, c.mode), 1);
        EXPECT_EQ(qemml_updateparam_imagechannel(&mPath, &mPath.params.image), 0);
        EXPECT_TRUE(capture.CoreTexts().empty());
        EXPECT_EQ(mPath.videomode, c.mode);
        EXPECT_EQ(video.width, c.width);
        EXPECT_EQ(video.height1, c.height1);
        EXPECT_EQ(video.height2, c.height2);
        EXPECT_EQ(video.interlace, c.interlace);
        EXPECT_EQ(video.fps, c.fps);
        EXPECT_DOUBLE_EQ(video.pixelaspect, c.aspect);
        const qemml_imageparams& image = mPath.params.image;
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height1, c.imageHeight1);
        EXPECT_EQ(image.height2, c.imageHeight2);
        EXPECT_EQ(image.temporalsampling, c.temporal);
        EXPECT_EQ(image.dominance, c.dominance);
    }
    // The interlaced 1080 raster without frame storage: two fields.
    ASSERT_EQ(sv_jack_option_set(mSv, 0, SV_OPTION_VIDEOMODE, 0x00000022), SV_OK);
    qemml_updateparam_imagechannel(&mPath, &mPath.params.image);
    EXPECT_EQ(mPath.params.image.height1, 540);
    EXPECT_EQ(mPath.params.image.height2, 540);
    EXPECT_EQ(mPath.params.image.interleave, ML_INTERLEAVE_MODE_SINGLE_FIELD);
    EXPECT_EQ(mPath.params.image.colorspace, ML_COLORSPACE_CBYCR_709_HEAD);
    EXPECT_EQ(mPath.params.image.packing, ML_PACKING_8);
}

TEST_F(QemmlRefresh, FailedQueriesFallBackWithTheirMessages)
{
    SimBoard::InjectResult(102, SV_ERROR_NOTSUPPORTED);
    SimBoard::InjectResult(71, SV_ERROR_NOTSUPPORTED);
    SimBoard::InjectResult(74, SV_ERROR_NOTSUPPORTED);
    qemml_videoparams& video = mPath.params.video;
    video.private2 = 77;
    QemLog::Capture capture;
    EXPECT_EQ(qemml_updateparams_videomode(&mPath, &video, 0x40000022), 1);
    const char* text = "SV_ERROR_NOTSUPPORTED. The operation is not supported.";
    const std::string code = "41 '" + std::string(text) + "'";
    for (const std::string& line : {
             "QEMML-Error:qemml_updateparams_videomode: sv_jack_query(private1) returned " + code,
             "QEMML-Error:qemml_updateparams_videomode: sv_jack_query(private2) returned " + code,
             "QEMML-Error:qemml_updateparams_videomode: sv_jack_query(private3) returned " + code,
             std::string("QEMML-Error:qemml_updateparams_videomode: sv_jack_query(SV_QUERY_RASTER_XSIZE) failed ") + text,
             std::string("QEMML-Error:qemml_updateparams_videomode: sv_jack_query(SV_QUERY_RASTER_YSIZE) failed ") + text,
             std::string("QEMML-Error:qemml_updateparams_videomode: sv_jack_query(SV_QUERY_RASTER_INTERLACE) failed ") + text,
             std::string("QEMML-Error:qemml_updateparams_videomode: sv_jack_query(SV_QUERY_RASTER_FPS) failed ") + text,
             std::string("QEMML-Error:qemml_updateparams_videomode: sv_jack_query(SV_QUERY_RASTER_DROPFRAME) failed ") + text,
             std::string("QEMML-Error:qemml_updateparams_videomode: sv_option_get(SV_OPTION_FIELD_DOMINANCE) failed ") + text,
             std::string("QEMML-Error:qemml_updateparams_videomode: sv_option_get(SV_OPTION_HDMIOUTPUT) failed ") + text,
             std::string("QEMML-Error:qemml_updateparams_videomode: sv_query(SV_QUERY_PRIVATE_NOHWRENDER) failed ") + text,
         })
        EXPECT_TRUE(capture.Has(line)) << line;
    EXPECT_EQ(video.private2, 77);  // kept when its query failed
    EXPECT_EQ(video.width, 720);
    EXPECT_EQ(video.height1, 288);
    EXPECT_EQ(video.height2, 288);
    EXPECT_EQ(video.fps, 24);
    EXPECT_DOUBLE_EQ(video.pixelaspect, 16.0 / 15.0);

    capture.Clear();
    EXPECT_EQ(qemml_updateparam_imagechannel(&mPath, &mPath.params.image), 0);
    EXPECT_TRUE(capture.Has(std::string("QEMML-Error:qemml_updateparam_imagechannel: sv_jack_option_get(SV_OPTION_VIDEOMODE) failed ") + text));
    EXPECT_TRUE(capture.Has(std::string("QEMML-Error:qemml_updateparam_imagechannel: sv_jack_query(SV_QUERY_INTERLACEID_VIDEO) failed ") + text));
    EXPECT_EQ(mPath.params.image.width, 720);
    EXPECT_EQ(mPath.params.image.height1, 288);  // mode 0: two fields of the fallback height

    capture.Clear();
    qemml_updateparams_iomode(&mPath, 0);
    EXPECT_TRUE(capture.Has("QEMML-Error:qemml_updateparams_iomode: sv_jack_query(SV_QUERY_PRIVATE_IOSTORAGEMODE) returned " + code));
    EXPECT_EQ(mPath.iostoragemode, 0);
}

TEST_F(QemmlRefresh, IoStorageAndTheHdcamAudioBuffer)
{
    mPath.iostoragematrix = 3;
    qemml_updateparams_iomode(&mPath, 0);
    EXPECT_EQ(mPath.iostoragemode, 0x4b0b0000);
    EXPECT_EQ(mPath.iostoragematrix, 5);
    SimBoard::InjectResult(102, SV_ERROR_NOTSUPPORTED, 1);  // the storage mode query only
    qemml_updateparams_iomode(&mPath, 0);
    EXPECT_EQ(mPath.iostoragemode, 0);
    EXPECT_EQ(mPath.iostoragematrix, 5);
    SimBoard::InjectResult(102, SV_OK, 1);
    SimBoard::InjectResult(102, SV_ERROR_NOTSUPPORTED, 1);  // then the matrix query
    qemml_updateparams_iomode(&mPath, 0);
    EXPECT_EQ(mPath.iostoragemode, 0);
    EXPECT_EQ(mPath.iostoragematrix, 0);
    SimBoard::ResetControls();

    // The HDCAM audio layout flag brings the demultiplex buffer.
    ASSERT_TRUE(SimBoard::SetJackQuery("QEMDriver0", 0, 0x10000, 1));
    mPath.outputwindow.active = 1;
    EXPECT_EQ(qemml_updateparams_videomode(&mPath, &mPath.params.video, 0x40000022), 1);
    ASSERT_NE(mPath.audiodemux, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(mPath.audiodemux) % 4096, 0u);
    EXPECT_EQ(mPath.audiodemuxcapacity, 129024);
    EXPECT_EQ(mPath.outputwindow.active, 0);
    EXPECT_DOUBLE_EQ(mPath.outputwindow.scalex, 1.0);
    std::uint8_t* first = mPath.audiodemux;
    qemml_updateparams_videomode(&mPath, &mPath.params.video, 0x40000022);
    EXPECT_EQ(mPath.audiodemux, first);  // made once
}

TEST(QemmlMappings, GenlockSyncOutputAndTimings)
{
    qemml_path path;
    for (int genlock : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9})
        EXPECT_EQ(qemml_genlock_from_sv(&path, qemml_genlock_to_sv(&path, genlock)), genlock) << genlock;
    EXPECT_EQ(qemml_genlock_from_sv(&path, 0x10009), ML_VIDEO_GENLOCK_TYPE_HVTTL_HRVF);
    EXPECT_EQ(qemml_genlock_from_sv(&path, 0x40009), ML_VIDEO_GENLOCK_TYPE_HVTTL_HFVF);
    for (int syncout = 0; syncout <= 11; ++syncout)
        EXPECT_EQ(qemml_syncout_from_sv(&path, qemml_syncout_to_sv(&path, syncout)), syncout) << syncout;
    EXPECT_EQ(qemml_syncout_from_sv(&path, 0x284001), ML_VIDEO_SYNCOUT_TYPE_BILEVEL4GRN);
    QemLog::Capture capture;
    EXPECT_EQ(qemml_genlock_from_sv(&path, 5), 0);
    EXPECT_EQ(qemml_genlock_to_sv(&path, 12), 0);
    EXPECT_EQ(qemml_syncout_from_sv(&path, 4), ML_VIDEO_SYNCOUT_TYPE_HVTTL_HFVF);
    EXPECT_EQ(qemml_syncout_to_sv(&path, 12), 0);
    EXPECT_EQ(capture.CoreTexts().size(), 4u);

    EXPECT_EQ(qemml_timing_from_raster(4116), ML_TIMING_525_720x486_5994p);
    EXPECT_EQ(qemml_timing_from_raster(7), ML_TIMING_UNKNOWN);
    EXPECT_EQ(qemml_timing_from_raster(-1), ML_TIMING_NONE);
    EXPECT_EQ(qemml_timing_from_raster(0x40000022), ML_TIMING_1125_1920x1080_60i);
    // Every raster with a timing comes back from it, but rasters 59 and 60.
    std::set<int> timings;
    for (int raster = 0; raster < 8192; ++raster) {
        const int timing = qemml_timing_from_raster(raster);
        if (timing == ML_TIMING_UNKNOWN)
            continue;
        EXPECT_TRUE(timings.insert(timing).second) << raster;
        EXPECT_EQ(qemml_raster_from_timing(timing), raster == 59 || raster == 60 ? -1 : raster) << raster;
    }
    EXPECT_EQ(timings.size(), 92u);
    EXPECT_EQ(qemml_raster_from_timing(ML_TIMING_UNKNOWN), -1);
}

TEST(QemmlMappings, RasterIndexClockAndSyncStop)
{
    qemml_path path;
    path.device.rastertable[0] = 34;
    path.device.rastertable[1] = 45;
    path.device.rastertable[2] = 45;
    EXPECT_EQ(qemml_raster_index(&path, 0x8005), 5);
    EXPECT_EQ(qemml_raster_index(&path, 0x4000002d), 1);
    EXPECT_EQ(qemml_raster_index(&path, 0x4000006f), -1);
    EXPECT_EQ(qemml_raster_index(&path, -1), -1);

    double first = 0, second = 0;
    EXPECT_EQ(qemml_time_seconds(&first), 0);
    EXPECT_EQ(qemml_time_seconds(&second), 0);
    EXPECT_GE(second, first);
    EXPECT_GT(first, 0.0);
    EXPECT_EQ(qemml_time_seconds(nullptr), SV_ERROR_NOTAVAILABLE);

    for (int role : {0, 1, 2, 3}) {
        path.syncrole = role;
        path.syncstate = 1;
        qemml_tcpip_stop(&path);
        const bool stopped = role == 1 || role == 2;
        EXPECT_EQ(path.syncrole, stopped ? 0 : role);
        EXPECT_EQ(path.syncstate, stopped ? 3 : 1);
    }
}

}  // namespace
