// ProcessingCoreFramework::ColorCorrection::AnalyzerBase: what every
// colour-correction analyser shares. It keeps the parameters to analyse, its
// own clone of the device handle, the colour-encoding data set, the
// destination's default pixel and both active areas; Analyze dispatches by
// device type to the software analysis (CPU and GPU handles) or the board
// analysis, which a kind's Analyzer implements and runs once, from its own
// constructor.
#pragma once

#include "pcf/pcf/DeviceHandle.h"
#include "pcf/pcf/ErrorStatus.h"
#include "pcf/pcf/ImageFormat.h"
#include "pcf/pcf/PcfLog.h"
#include "pcf/pcf/pcf_dataset_cec.h"

#include <boost/shared_ptr.hpp>

#include <memory>

namespace ProcessingCoreFramework {
namespace ColorCorrection {

template <typename InputParameters, typename ParametersQemSw, typename ParametersQemHw>
class AnalyzerBase {
public:
    // Not valid: no handle, no data set, invalid areas.
    AnalyzerBase() = default;

    // Copies every argument and checks them in order; a failed check is
    // logged and leaves mIsValidParametersBase false, but the object is built
    // all the same.
    AnalyzerBase(const InputParameters& rInputParams, const DeviceHandle& rDeviceHandle,
                 const boost::shared_ptr<DataSetCEC const>& rpDataSet, const DataTypes::PixelFloat& rDefaultPixelDst,
                 const DataTypes::Area& rActiveAreaSrc, const DataTypes::Area& rActiveAreaDst)
        : mInputParams(rInputParams), mpDeviceHandle(rDeviceHandle.Clone()), mpDataSet(rpDataSet),
          mDefaultPixelDst(rDefaultPixelDst), mActiveAreaSrc(rActiveAreaSrc), mActiveAreaDst(rActiveAreaDst)
    {
        if (!mInputParams.IsValid())
            PCF_FAILED("!mInputParams.IsValid()");
        else if (!mpDeviceHandle.get())
            PCF_FAILED("!mpDeviceHandle.get()");
        else if (!mpDeviceHandle->IsValid())
            PCF_FAILED("!mpDeviceHandle->IsValid()");
        else if (!mpDataSet)
            PCF_FAILED("!mpDataSet");
        else if (!mpDataSet->IsValid())
            PCF_FAILED("!mpDataSet->IsValid()");
        else if (!mActiveAreaSrc.IsValid())
            PCF_FAILED("!mActiveAreaSrc.IsValid()");
        else if (!mActiveAreaDst.IsValid())
            PCF_FAILED("!mActiveAreaDst.IsValid()");
        else
            mIsValidParametersBase = true;
    }

    virtual ~AnalyzerBase() = default;

    AnalyzerBase(const AnalyzerBase& other) { *this = other; }

    AnalyzerBase& operator=(const AnalyzerBase& other)
    {
        if (this == &other)
            return *this;
        mInputParams = other.mInputParams;
        mpDeviceHandle.reset();
        if (other.mpDeviceHandle)
            mpDeviceHandle = other.mpDeviceHandle->Clone();
        mpDataSet = other.mpDataSet;
        mDefaultPixelDst = other.mDefaultPixelDst;
        mActiveAreaSrc = other.mActiveAreaSrc;
        mActiveAreaDst = other.mActiveAreaDst;
        mIsValidParametersBase = other.mIsValidParametersBase;
        mParametersQemSw = other.mParametersQemSw;
        mParametersQemHw = other.mParametersQemHw;
        mErrorStatus = other.mErrorStatus;
        mIsSuccessAnalyze = other.mIsSuccessAnalyze;
        return *this;
    }

    // Runs the analysis for the handle's device: software for CPU and GPU,
    // the board form for the board. mErrorStatus is StatusError unless the
    // kind's analysis succeeds.
    bool Analyze()
    {
        mErrorStatus = StatusError;
        if (!(mpDeviceHandle.get() && mpDeviceHandle->IsValid())) {
            PCF_FAILED("!(mpDeviceHandle.get() && mpDeviceHandle->IsValid())");
            return false;
        }
        switch (mpDeviceHandle->GetDeviceType()) {
        case Resource::DeviceCPU:
        case Resource::DeviceGPU:
            if (!AnalyzeQemSw()) {
                PCF_FAILED("!AnalyzeQemSw()");
                return false;
            }
            return true;
        case Resource::DeviceQEMHW:
            if (!AnalyzeQemHw()) {
                PCF_FAILED("!AnalyzeQemHw()");
                return false;
            }
            return true;
        default:
            PCF_FAILED("switch(mpDeviceHandle->GetDeviceType())");
            return false;
        }
    }

    // Valid arguments, a successful analysis and StatusSuccess; the first
    // condition that fails is logged.
    bool IsValid() const
    {
        if (!mIsValidParametersBase) {
            PCF_FAILED("!mIsValidParametersBase");
            return false;
        }
        if (!mIsSuccessAnalyze) {
            PCF_FAILED("!mIsSuccessAnalyze");
            return false;
        }
        if (mErrorStatus != StatusSuccess) {
            PCF_FAILED("mErrorStatus != ErrorStatus::StatusSuccess");
            return false;
        }
        return true;
    }

    const ParametersQemSw& GetParametersQemSw() const { return mParametersQemSw; }
    const ParametersQemHw& GetParametersQemHw() const { return mParametersQemHw; }
    ErrorStatus GetErrorStatus() const { return mErrorStatus; }

protected:
    // On success they fill the records, set StatusSuccess and return true; on
    // failure they may leave a more specific status than StatusError.
    virtual bool AnalyzeQemSw() = 0;
    virtual bool AnalyzeQemHw() = 0;

public:
    InputParameters mInputParams;
    std::unique_ptr<DeviceHandle> mpDeviceHandle;
    boost::shared_ptr<DataSetCEC const> mpDataSet;
    DataTypes::PixelFloat mDefaultPixelDst;
    DataTypes::Area mActiveAreaSrc;
    DataTypes::Area mActiveAreaDst;
    bool mIsValidParametersBase = false;
    ParametersQemSw mParametersQemSw;
    ParametersQemHw mParametersQemHw;
    ErrorStatus mErrorStatus = StatusUnknown;
    bool mIsSuccessAnalyze = false;
};

}  // namespace ColorCorrection
}  // namespace ProcessingCoreFramework
