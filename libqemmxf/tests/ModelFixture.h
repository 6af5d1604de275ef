// Building blocks of the object-model tests: descriptors, essence sources
// and a metadata model run through its phases.
#pragma once

#include "libqemmxf/MxfEssenceSource.h"
#include "libqemmxf/MxfMetadata.h"
#include "libqemmxf/MxfTimecodeTrack.h"
#include "platform/mxflib/ULMap.h"

#include <memory>
#include <string>

namespace mxftest {

inline mxflib::UL KeyOf(const char* name)
{
    mxflib::MDOTypePtr type = mxflib::MDOType::Find(std::string(name));
    return type && type->GetTypeUL() ? *type->GetTypeUL() : mxflib::UL();
}

inline mxflib::UL Label(const char* name)
{
    mxflib::ULPtr label = mxflib::FindLabel(name);
    return label ? *label : mxflib::UL();
}

// A descriptor set of the class with its EssenceContainer label and, with
// channels above 0, its ChannelCount.
inline mxflib::MDObjectPtr Descriptor(const char* className, const char* container, int channels = 0,
                                      mxflib::Rational sampleRate = mxflib::Rational(25, 1))
{
    mxflib::MDObjectPtr d(new mxflib::MDObject(std::string(className)));
    if (container) {
        const mxflib::UL label = Label(container);
        d->SetValue(mxflib::EssenceContainer_UL, mxflib::DataChunk(16, label.GetValue()));
    }
    if (channels > 0)
        d->SetUInt(mxflib::ChannelCount_UL, static_cast<mxflib::UInt32>(channels));
    mxflib::MDObjectPtr rate = d->AddChild(mxflib::SampleRate_UL);
    rate->SetInt("Numerator", sampleRate.Numerator);
    rate->SetInt("Denominator", sampleRate.Denominator);
    d->SetInt64(mxflib::ContainerDuration_UL, 0);
    return d;
}

// An essence source that has delivered position edit units.
inline std::shared_ptr<QemMxf::MxfEssenceSource> Source(const mxflib::MDObjectPtr& descriptor, mxflib::Rational rate,
                                                        mxflib::Int64 position)
{
    auto source = std::make_shared<QemMxf::MxfEssenceSource>(descriptor, rate);
    source->SetCurrentPosition(position);
    return source;
}

// A metadata model with a material and a file package, driven through its
// phases into a header partition.
struct Model {
    QemMxf::MxfParameterSet params;
    QemMxf::MxfMetadata metadata;
    QemMxf::MxfMaterialPackage* material = nullptr;
    QemMxf::MxfFilePackage* file = nullptr;
    mxflib::PartitionPtr partition;

    Model()
    {
        params.mEditRate = mxflib::Rational(25, 1);
        params.mSoundEditRate = mxflib::Rational(48000, 1);
        params.mRoundedFrameRate = 25;
        params.mBodySID = 1;
        params.mIndexSID = 2;
        params.mOperationalPattern = mxflib::FindLabel("OP1a");
        metadata.SetMaterialPackage(std::unique_ptr<QemMxf::MxfMaterialPackage>(new QemMxf::MxfMaterialPackage()));
        material = metadata.GetMaterialPackage();
        metadata.AddFilePackage(std::unique_ptr<QemMxf::MxfFilePackage>(new QemMxf::MxfFilePackage()));
        file = metadata.GetFilePackage(0);
        partition.reset(new mxflib::Partition(KeyOf("ClosedCompleteHeaderPartition")));
    }

    // A file-package track of kind T with its material-package partner M.
    template <class T, class M>
    std::pair<T*, M*> AddPair(const mxflib::MDObjectPtr& descriptor, mxflib::Rational sourceRate,
                              mxflib::Int64 delivered)
    {
        T* fp = static_cast<T*>(file->AddTrack(
            std::unique_ptr<QemMxf::MxfTrack>(new T(Source(descriptor, sourceRate, delivered), descriptor))));
        M* mp = static_cast<M*>(material->AddTrack(std::unique_ptr<QemMxf::MxfTrack>(new M())));
        mp->template GetComponent<QemMxf::MxfMpSourceClip>(0)->SetFpTrack(fp);
        return {fp, mp};
    }

    void AddTimecodeTracks()
    {
        material->AddTrack(std::unique_ptr<QemMxf::MxfTrack>(new QemMxf::MxfTimecodeTrack()));
        file->AddTrack(std::unique_ptr<QemMxf::MxfTrack>(new QemMxf::MxfTimecodeTrack()));
    }

    bool Generate() { return metadata.GenerateMxflibObjects(partition, params) && metadata.ArrangeMxflibObjects(); }
    bool RunPhases() { return Generate() && metadata.FinalizeMxflibObjects(); }
};

} // namespace mxftest
