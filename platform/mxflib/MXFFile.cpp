#include "platform/mxflib/MXFFile.h"

#include "platform/mxflib/Klv.h"
#include "platform/mxflib/MxflibLog.h"
#include "platform/mxflib/ULMap.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace mxflib {

namespace {

constexpr UInt8 kHeaderPrefix[14] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                     0x0D, 0x01, 0x02, 0x01, 0x01, 0x02};
constexpr UInt8 kFooterPrefix[14] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                     0x0D, 0x01, 0x02, 0x01, 0x01, 0x04};
constexpr Length kMaxRunIn = 65536;
// The fixed part of a partition pack: everything before its batch of
// essence container labels.
constexpr Length kMinPackLength = 88;

// The 14-byte prefix of a partition pack key, any version byte.
bool MatchesPrefix(const UInt8* p, const UInt8* prefix)
{
    return std::memcmp(p, prefix, 7) == 0 && std::memcmp(p + 8, prefix + 8, 6) == 0;
}

bool IsClosedPack(const PartitionPtr& p)
{
    ULPtr key = p ? p->GetUL() : ULPtr();
    return key && (key->GetValue()[14] == 0x02 || key->GetValue()[14] == 0x04);
}

bool IsFooterPack(const PartitionPtr& p)
{
    ULPtr key = p ? p->GetUL() : ULPtr();
    return key && key->GetValue()[13] == 0x04;
}

// Fill bytes that bring pos to the next multiple of kag, at least minimum
// bytes when any: a fill item takes 17 bytes or more.
Length FillSize(Length pos, Length kag, Length minimum)
{
    if (kag < 1)
        kag = 1;
    Length gap = (kag - pos % kag) % kag;
    if (gap == 0 && minimum == 0)
        return 0;
    while (gap < 17 || gap < minimum)
        gap += kag;
    return gap;
}

bool AppendFill(DataChunk& out, Length size, const UL& key)
{
    if (size == 0)
        return true;
    if (size < 17)
        return false;
    UInt8 ber[4];
    UInt32 used;
    if (size >= 20)
        used = MakeBER(ber, 4, static_cast<UInt64>(size - 20), 4);
    else
        used = MakeBER(ber, 4, static_cast<UInt64>(size - 17), 1);
    if (!used)
        return false;
    const std::size_t start = out.Size;
    if (!out.Append(16, key.GetValue()) || !out.Append(used, ber))
        return false;
    return out.Resize(start + static_cast<std::size_t>(size));
}

} // namespace

PartitionInfoPtr RIP::AddPartition(const PartitionPtr& partition, Position offset, UInt32 bodySid)
{
    PartitionInfoPtr info(new (std::nothrow) PartitionInfo());
    if (!info)
        return info;
    info->ThePartition = partition;
    info->ByteOffset = offset;
    info->BodySID = bodySid;
    (*this)[offset] = info;
    return info;
}

MXFFile::~MXFFile()
{
    Close();
}

bool MXFFile::Attach(std::unique_ptr<OmekFileIf> handle, const std::string& name)
{
    Close();
    if (!handle || !handle->IsOpen()) {
        MxflibError("MXFFile::Open", "cannot open " + name);
        return false;
    }
    mHandle = std::move(handle);
    mName = name;
    mRunIn = 0;
    mCurrentPartition = 0;
    mLastPartition = -1;
    FileRIP.clear();
    return true;
}

bool MXFFile::FindRunIn()
{
    mRunIn = 0;
    if (mHandle->Seek(0, 0) != 0)
        return false;
    // Most files have no run-in: the header key stands at 0.
    UInt8 first[14];
    if (mHandle->Read(first, sizeof first) == static_cast<int>(sizeof first) && MatchesPrefix(first, kHeaderPrefix))
        return mHandle->Seek(0, 0) == 0;
    if (mHandle->Seek(0, 0) != 0)
        return false;
    std::vector<UInt8> head(static_cast<std::size_t>(kMaxRunIn + 14));
    std::size_t got = 0;
    while (got < head.size()) {
        const int n = mHandle->Read(head.data() + got, static_cast<unsigned>(head.size() - got));
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    for (std::size_t i = 0; i + 14 <= got; ++i) {
        if (MatchesPrefix(head.data() + i, kHeaderPrefix)) {
            mRunIn = static_cast<Length>(i);
            return mHandle->Seek(mRunIn, 0) == 0;
        }
    }
    return false;
}

bool MXFFile::Open(const std::string& fileName, bool readOnly)
{
    const int flags = OmekOpenBinary | (readOnly ? OmekOpenReadOnly : OmekOpenReadWrite);
    if (!Attach(CreateOmekFile(fileName, mOptions, flags, 0), fileName))
        return false;
    if (!FindRunIn()) {
        MxflibError("MXFFile::Open", fileName + " holds no header partition in its first 65536 bytes");
        Close();
        return false;
    }
    return true;
}

bool MXFFile::OpenNew(const std::string& fileName)
{
    const int flags = OmekOpenBinary | OmekOpenReadWrite | OmekOpenCreate | OmekOpenTruncate;
    return Attach(CreateOmekFile(fileName, std::string(), flags, OmekPermissionRead | OmekPermissionWrite), fileName);
}

bool MXFFile::OpenNewWriteBehind(const std::string& fileName)
{
    return Attach(CreateOmekWriteBehindFile(fileName), fileName);
}

bool MXFFile::OpenMemory(const DataChunkPtr& buffer)
{
    if (!buffer || !Attach(CreateOmekMemoryFile(buffer), "memory"))
        return false;
    if (buffer->Size && !FindRunIn())
        mRunIn = 0;
    return mHandle->Seek(mRunIn, 0) == 0;
}

bool MXFFile::Close()
{
    bool ok = true;
    if (mHandle) {
        mHandle->Close();
        ok = !mHandle->Failed();
        mHandle.reset();
    }
    return ok;
}

bool MXFFile::Seek(Position position)
{
    return mHandle && position >= 0 && mHandle->Seek(position + mRunIn, 0) == 0;
}

bool MXFFile::SeekEnd()
{
    return mHandle && mHandle->Seek(0, 2) == 0;
}

Position MXFFile::Tell()
{
    if (!mHandle)
        return -1;
    const Int64 at = mHandle->Tell();
    return at < 0 ? -1 : at - mRunIn;
}

Length MXFFile::Size()
{
    if (!mHandle)
        return -1;
    const Int64 size = mHandle->Size();
    return size < 0 ? -1 : size - mRunIn;
}

bool MXFFile::Eof()
{
    return !mHandle || mHandle->IsEof();
}

std::size_t MXFFile::Read(UInt8* buffer, std::size_t size)
{
    if (!mHandle || !buffer)
        return 0;
    std::size_t done = 0;
    while (done < size) {
        const unsigned ask = static_cast<unsigned>(std::min<std::size_t>(size - done, 1u << 30));
        const int n = mHandle->Read(buffer + done, ask);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

DataChunkPtr MXFFile::Read(std::size_t size)
{
    const Position at = Tell();
    const Length total = Size();
    if (at < 0 || total < 0)
        return DataChunkPtr();
    const std::size_t left = at < total ? static_cast<std::size_t>(total - at) : 0;
    DataChunkPtr chunk(new (std::nothrow) DataChunk());
    if (!chunk || !chunk->Resize(std::min(size, left)))
        return DataChunkPtr();
    chunk->Size = Read(chunk->Data, chunk->Size);
    return chunk;
}

std::size_t MXFFile::Write(const UInt8* buffer, std::size_t size)
{
    if (!mHandle || (!buffer && size))
        return 0;
    std::size_t done = 0;
    while (done < size) {
        const unsigned ask = static_cast<unsigned>(std::min<std::size_t>(size - done, 1u << 30));
        const int n = mHandle->Write(buffer + done, ask);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

ULPtr MXFFile::ReadKey()
{
    UInt8 key[16];
    if (Read(key, 16) != 16)
        return ULPtr();
    return ULPtr(new (std::nothrow) UL(key));
}

Length MXFFile::ReadBER()
{
    UInt8 bytes[9];
    if (Read(bytes, 1) != 1)
        return -1;
    std::size_t count = 1;
    if (bytes[0] >= 0x80) {
        const std::size_t more = bytes[0] & 0x7F;
        if (more == 0 || more > 8 || Read(bytes + 1, more) != more)
            return -1;
        count += more;
    }
    const UInt8* p = bytes;
    return mxflib::ReadBER(&p, &count);
}

void MXFFile::Flush()
{
    if (mHandle)
        mHandle->Flush();
}

bool MXFFile::WriteBER(UInt64 length, UInt32 size)
{
    UInt8 bytes[9];
    const UInt32 used = MakeBER(bytes, sizeof bytes, length, size);
    return used && Write(bytes, used) == used;
}

bool MXFFile::ReadKLV(UL* key, DataChunk* value)
{
    ULPtr k = ReadKey();
    const Length length = k ? ReadBER() : -1;
    const Position at = Tell();
    if (length < 0 || at < 0 || length > Size() - at)
        return false;
    if (key)
        *key = *k;
    if (value) {
        if (!value->Resize(static_cast<std::size_t>(length)))
            return false;
        if (Read(value->Data, value->Size) != value->Size)
            return false;
    } else if (!Seek(at + length)) {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Partitions

PartitionPtr MXFFile::ReadPartition()
{
    ULPtr key = ReadKey();
    if (!key || !IsPartitionKey(*key))
        return PartitionPtr();
    const Length length = ReadBER();
    const Position at = Tell();
    if (length < kMinPackLength || at < 0 || length > Size() - at) {
        MxflibError("MXFFile::ReadPartition", "partition pack length out of range");
        return PartitionPtr();
    }
    MDOTypePtr type = MDOType::Find(*key);
    if (!type) {
        // Another version byte of a known pack.
        UL normal(*key);
        normal.Value()[7] = 0x01;
        type = MDOType::Find(normal);
    }
    if (!type || type->GetContainerType() != PACK) {
        MxflibError("MXFFile::ReadPartition", key->GetString() + " is not in the dictionary");
        return PartitionPtr();
    }
    DataChunkPtr value = Read(static_cast<std::size_t>(length));
    MDObjectPtr pack(new (std::nothrow) MDObject(type));
    if (!value || static_cast<Length>(value->Size) != length || !pack)
        return PartitionPtr();
    if (!pack->ReadPack(value->Data, value->Size)) {
        MxflibError("MXFFile::ReadPartition", "partition pack does not match its definition");
        return PartitionPtr();
    }
    PartitionPtr partition(new (std::nothrow) Partition(pack));
    if (partition)
        partition->SetSource(weak_from_this().lock(), at + length);
    return partition;
}

PartitionPtr MXFFile::ReadPartitionAt(Position position)
{
    if (!Seek(position))
        return PartitionPtr();
    return ReadPartition();
}

bool MXFFile::ReadRIP()
{
    FileRIP.clear();
    const Length size = Size();
    if (size < 16 + 1 + 4 || !Seek(size - 4))
        return false;
    UInt8 tail[4];
    if (Read(tail, 4) != 4)
        return false;
    const Length total = (Length(tail[0]) << 24) | (Length(tail[1]) << 16) | (Length(tail[2]) << 8) | tail[3];
    if (total < 16 + 1 + 4 || total > size || !Seek(size - total)) {
        MxflibError("MXFFile::ReadRIP", "no random index pack at the end of the file");
        return false;
    }
    ULPtr key = ReadKey();
    if (!key || !IsRIPKey(*key)) {
        MxflibError("MXFFile::ReadRIP", "no random index pack at the end of the file");
        return false;
    }
    const Length length = ReadBER();
    const Position at = Tell();
    if (length < 4 || at < 0 || at + length != size || (length - 4) % 12 != 0) {
        MxflibError("MXFFile::ReadRIP", "random index pack length does not match the file");
        return false;
    }
    DataChunkPtr value = Read(static_cast<std::size_t>(length - 4));
    if (!value || static_cast<Length>(value->Size) != length - 4)
        return false;
    for (std::size_t i = 0; i + 12 <= value->Size; i += 12) {
        const UInt8* e = value->Data + i;
        const UInt32 sid = (UInt32(e[0]) << 24) | (UInt32(e[1]) << 16) | (UInt32(e[2]) << 8) | e[3];
        UInt64 offset = 0;
        for (int b = 4; b < 12; ++b)
            offset = (offset << 8) | e[b];
        if (offset > static_cast<UInt64>(size)) {
            MxflibError("MXFFile::ReadRIP", "random index pack names a partition beyond the file");
            FileRIP.clear();
            return false;
        }
        FileRIP.AddPartition(PartitionPtr(), static_cast<Position>(offset), sid);
    }
    return true;
}

PartitionPtr MXFFile::ReadFooterPartition(Length maxScan)
{
    PartitionPtr header = ReadPartitionAt(0);
    if (header) {
        const Int64 footerAt = header->GetInt64(FooterPartition_UL);
        if (footerAt > 0) {
            PartitionPtr footer = ReadPartitionAt(footerAt);
            if (IsFooterPack(footer))
                return footer;
        }
    }
    if (ReadRIP() && !FileRIP.empty()) {
        PartitionPtr last = ReadPartitionAt(FileRIP.rbegin()->first);
        if (IsFooterPack(last)) {
            FileRIP.rbegin()->second->ThePartition = last;
            return last;
        }
    }
    // No pointer to the footer: look for its key near the end.
    const Length size = Size();
    if (size <= 0 || maxScan <= 0)
        return PartitionPtr();
    const Position from = size > maxScan ? size - maxScan : 0;
    if (!Seek(from))
        return PartitionPtr();
    DataChunkPtr tail = Read(static_cast<std::size_t>(size - from));
    if (!tail)
        return PartitionPtr();
    for (std::size_t i = tail->Size >= 14 ? tail->Size - 14 + 1 : 0; i-- > 0;) {
        if (MatchesPrefix(tail->Data + i, kFooterPrefix)) {
            PartitionPtr footer = ReadPartitionAt(from + static_cast<Position>(i));
            if (footer)
                return footer;
        }
    }
    return PartitionPtr();
}

PartitionPtr MXFFile::ReadMasterPartition(Length maxScan)
{
    PartitionPtr header = ReadPartitionAt(0);
    if (!header) {
        MxflibError("MXFFile::ReadMasterPartition", "no header partition");
        return PartitionPtr();
    }
    const bool headerHasMetadata = header->GetInt64(HeaderByteCount_UL) > 0;
    if (IsClosedPack(header) && headerHasMetadata)
        return header;
    PartitionPtr footer = ReadFooterPartition(maxScan);
    if (footer && footer->GetInt64(HeaderByteCount_UL) > 0)
        return footer;
    for (auto it = FileRIP.rbegin(); it != FileRIP.rend(); ++it) {
        PartitionPtr p = ReadPartitionAt(it->first);
        if (p && IsClosedPack(p) && p->GetInt64(HeaderByteCount_UL) > 0)
            return p;
    }
    if (headerHasMetadata)
        return header;
    MxflibError("MXFFile::ReadMasterPartition", "no partition with header metadata");
    return PartitionPtr();
}

bool MXFFile::BuildPartition(const PartitionPtr& partition, bool includeMetadata, const DataChunkPtr& indexData,
                             UInt32 minPartitionFiller, Length fixedSize, DataChunk& out, UInt32 minPartitionSize,
                             const Primer* primer)
{
    MDObjectPtr pack = partition->Object;
    const Length kag = std::max<Int64>(1, pack->GetInt64(KAGSize_UL));
    DataChunk metadata;
    if (includeMetadata && !partition->WriteMetadata(metadata, primer))
        return false;
    // The pack's length does not depend on its values: write it once to
    // learn where the metadata starts.
    DataChunk packBytes;
    if (!pack->WriteObject(packBytes, nullptr))
        return false;
    const Length metadataAt = static_cast<Length>(packBytes.Size) + FillSize(packBytes.Size, kag, 0);
    Length headerBytes = 0;
    Length end = metadataAt;
    if (fixedSize >= 0) {
        // Over itself: the metadata and its fill take the bytes there are.
        if (fixedSize < metadataAt)
            return false;
        const Length room = fixedSize - metadataAt;
        const Length tail = room - static_cast<Length>(metadata.Size);
        if (tail < 0 || (tail > 0 && tail < 17)) {
            MxflibError("MXFFile::ReWritePartition", "the header metadata no longer fits in its partition");
            return false;
        }
        headerBytes = metadata.Size ? room : 0;
        end = fixedSize;
    } else if (metadata.Size) {
        const Length after = metadataAt + static_cast<Length>(metadata.Size);
        headerBytes = static_cast<Length>(metadata.Size) + FillSize(after, kag, minPartitionFiller);
        end = metadataAt + headerBytes;
    }
    Length indexBytes = 0;
    if (indexData && indexData->Size && fixedSize < 0)
        indexBytes = static_cast<Length>(indexData->Size) +
                     FillSize(end + static_cast<Length>(indexData->Size), kag, 0);
    // A minimum partition size: the fill behind the last part grows (on
    // the grid), so that the part's byte count covers it.
    Length trailing = 0;
    const Length total = end + indexBytes;
    if (fixedSize < 0 && minPartitionSize > 0 && total < static_cast<Length>(minPartitionSize)) {
        const Length extra = FillSize(total, kag, static_cast<Length>(minPartitionSize) - total);
        if (indexBytes)
            indexBytes += extra;
        else if (metadata.Size)
            headerBytes += extra, end += extra;
        else
            trailing = extra;
    }
    pack->SetUInt64(HeaderByteCount_UL, static_cast<UInt64>(headerBytes));
    if (fixedSize < 0)
        pack->SetUInt64(IndexByteCount_UL, static_cast<UInt64>(indexBytes));
    packBytes.Clear();
    if (!pack->WriteObject(packBytes, nullptr) || !out.Append(packBytes) ||
        !AppendFill(out, metadataAt - static_cast<Length>(packBytes.Size), FillKey()))
        return false;
    if (metadata.Size || fixedSize >= 0) {
        if (!out.Append(metadata) || !AppendFill(out, end - static_cast<Length>(out.Size), FillKey()))
            return false;
    }
    if (indexBytes) {
        if (!out.Append(*indexData) || !AppendFill(out, end + indexBytes - static_cast<Length>(out.Size), FillKey()))
            return false;
    }
    return AppendFill(out, trailing, FillKey());
}

bool MXFFile::WritePartition(const PartitionPtr& partition, bool includeMetadata, const DataChunkPtr& indexData,
                             UInt32 minPartitionFiller, UInt32 minPartitionSize)
{
    if (!mHandle || !partition || !partition->Object) {
        MxflibError("MXFFile::WritePartition", "no file or no partition");
        return false;
    }
    const Position at = Tell();
    if (at < 0)
        return false;
    MDObjectPtr pack = partition->Object;
    pack->SetUInt64(ThisPartition_UL, static_cast<UInt64>(at));
    pack->SetUInt64(PreviousPartition_UL, static_cast<UInt64>(mLastPartition < 0 ? 0 : mLastPartition));
    if (IsFooterPack(partition))
        pack->SetUInt64(FooterPartition_UL, static_cast<UInt64>(at));
    DataChunk out;
    if (!BuildPartition(partition, includeMetadata, indexData, minPartitionFiller, -1, out, minPartitionSize))
        return false;
    if (Write(out) != out.Size) {
        MxflibError("MXFFile::WritePartition", "write failed");
        return false;
    }
    mCurrentPartition = at;
    mLastPartition = at;
    FileRIP.AddPartition(partition, at, pack->GetUInt(BodySID_UL));
    return true;
}

bool MXFFile::ReWritePartition(const PartitionPtr& partition)
{
    if (!mHandle || !partition || !partition->Object)
        return false;
    const Position at = partition->Object->GetInt64(ThisPartition_UL);
    const Position resume = Tell();
    PartitionPtr old = ReadPartitionAt(at);
    if (!old) {
        MxflibError("MXFFile::ReWritePartition", "no partition pack at ThisPartition");
        return false;
    }
    // The bytes of the old pack, its fill and its header metadata.
    const Position metadataAt = FindMetadataStart(old->GetPackEnd());
    if (metadataAt < 0)
        return false;
    const Length fixedSize = metadataAt + std::max<Int64>(0, old->GetInt64(HeaderByteCount_UL)) - at;
    DataChunk out;
    if (!BuildPartition(partition, true, DataChunkPtr(), 0, fixedSize, out))
        return false;
    if (!Seek(at) || Write(out) != out.Size) {
        MxflibError("MXFFile::ReWritePartition", "write failed");
        return false;
    }
    return resume < 0 || Seek(resume);
}

Position MXFFile::FindMetadataStart(Position packEnd)
{
    Position metadataAt = packEnd;
    for (int i = 0; i < 16; ++i) {
        if (!Seek(metadataAt))
            return -1;
        ULPtr key = ReadKey();
        if (!key || !IsKLVFill(*key))
            break;
        const Length length = ReadBER();
        if (length < 0)
            return -1;
        metadataAt = Tell() + length;
    }
    return metadataAt;
}

bool MXFFile::WritePartitionOver(const PartitionPtr& partition, const DataChunkPtr& indexData, Length size,
                                 const PrimerPtr& primer)
{
    if (!mHandle || !partition || !partition->Object || size <= 0 || size > 0xFFFFFFFFLL) {
        MxflibError("MXFFile::WritePartitionOver", "no file, no partition or no room");
        return false;
    }
    const Position at = Tell();
    if (at < 0)
        return false;
    partition->Object->SetUInt64(ThisPartition_UL, static_cast<UInt64>(at));
    DataChunk out;
    if (!BuildPartition(partition, true, indexData, 0, -1, out, static_cast<UInt32>(size), primer.get()) ||
        static_cast<Length>(out.Size) != size) {
        MxflibError("MXFFile::WritePartitionOver", "the partition does not fit in the bytes of the one it replaces");
        return false;
    }
    if (Write(out) != out.Size) {
        MxflibError("MXFFile::WritePartitionOver", "write failed");
        return false;
    }
    return true;
}

bool MXFFile::WriteRIP()
{
    if (!mHandle)
        return false;
    DataChunk value;
    for (const auto& entry : FileRIP) {
        const UInt32 sid = entry.second ? entry.second->BodySID : 0;
        const UInt64 offset = static_cast<UInt64>(entry.first);
        UInt8 e[12] = {UInt8(sid >> 24), UInt8(sid >> 16), UInt8(sid >> 8), UInt8(sid)};
        for (int b = 0; b < 8; ++b)
            e[4 + b] = static_cast<UInt8>(offset >> (8 * (7 - b)));
        if (!value.Append(12, e))
            return false;
    }
    const UInt64 length = value.Size + 4;
    const UInt64 total = 16 + 4 + length;
    const UInt8 tail[4] = {UInt8(total >> 24), UInt8(total >> 16), UInt8(total >> 8), UInt8(total)};
    DataChunk out;
    UInt8 ber[4];
    MakeBER(ber, 4, length, 4);
    if (!out.Append(16, RandomIndexPackKey.GetValue()) || !out.Append(4, ber) || !out.Append(value) ||
        !out.Append(4, tail))
        return false;
    return Write(out) == out.Size;
}

bool MXFFile::Align(UInt32 kagSize)
{
    if (kagSize <= 1)
        return true;
    const Position at = Tell();
    if (at < 0)
        return false;
    const Length fill = FillSize(at - mCurrentPartition, kagSize, 0);
    return fill == 0 || WriteFill(fill);
}

bool MXFFile::AppendAlignment(DataChunk& out, Position position, UInt32 kagSize) const
{
    if (kagSize <= 1)
        return true;
    const Length fill = FillSize(position - mCurrentPartition, kagSize, 0);
    return fill == 0 || AppendFill(out, fill, FillKey());
}

bool MXFFile::WriteFill(Length size)
{
    DataChunk out;
    if (size < 17 || !AppendFill(out, size, FillKey()))
        return false;
    return Write(out) == out.Size;
}

UL MXFFile::FillKey() const
{
    if (mFillKeyVersion == 0)
        return KLVFillKey();
    UL key = KLVFillKey();
    UInt8 bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = key.GetValue()[i];
    bytes[7] = mFillKeyVersion == 1 ? 0x01 : 0x02;
    return UL(bytes);
}

} // namespace mxflib
