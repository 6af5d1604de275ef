// The physical drives of the machine ("\\.\PhysicalDrive<n>"): their
// numbering, opening for unbuffered reading, geometry and partition layout.
//
// Drive n is the n-th entry of QEM_PHYSICAL_DRIVES (paths separated by ':';
// disk-image files stand for drives there, as the tests use them) when that
// variable is set, else the n-th whole disk of /sys/block in name order
// (loop, RAM, device-mapper, optical and floppy devices are not disks).
//
// Functions that can fail return 0 on success and an errno value otherwise.
#pragma once

#include <cstdint>
#include <string>

namespace qemos {

// The path of drive number; empty when there is no such drive.
std::string PhysicalDrivePath(int number);

// Opens drive number read-only, without the system's cache where the
// device or file system allows it (directUsed says so).
int OpenPhysicalDrive(int number, int& fd, bool& directUsed);

struct DriveGeometry {
    int sectorSize = 512;       // logical sector size in bytes
    int sectorsPerTrack = 63;   // the first track ends at sectorsPerTrack * sectorSize
    bool fixed = true;          // not removable media
    std::int64_t size = 0;      // bytes
};

// The geometry of an open drive: a block device answers for itself; an
// image file counts as a fixed disk of 512-byte sectors and 63 sectors per
// track.
int ReadDriveGeometry(int fd, DriveGeometry& geometry);

// Reads length bytes at position from a drive opened with OpenPhysicalDrive,
// whatever the alignment of position and length (the transfer is widened to
// whole sectors internally). A read past the end of the drive is short.
int ReadDriveBytes(int fd, int sectorSize, std::int64_t position, void* out, int length, int& done);

// The number of used entries of the drive's partition table (master boot
// record: entries with a non-zero type; a protective entry of a GUID table
// counts too); 0 when the first sector holds no partition table.
int CountUsedPartitions(int fd, int sectorSize, int& used);

}  // namespace qemos
