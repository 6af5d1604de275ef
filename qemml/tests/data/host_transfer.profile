# One video board for the host transfer test: 1080i50 and 2160p60 in real
# time, room in board memory for several 2160p pictures.
[raster 40]
size = 1920x1080
fps = 25
interlace = 2

[raster 45]
size = 1920x1080
fps = 25
interlace = 1

[raster 200]
size = 3840x2160
fps = 60
interlace = 1

[device QEMDriver0]
boardtype = 18
channels = 2
driverversion = 0x00060005
serial = 4712
memory = 0x20000000
rasters = 40, 45, 200
videomode = 0x40000028
clock = realtime
query.82 = 3
query.84 = 5
query.152 = 8
query.15 = 48000
query.0x1000c = 7
query.0x10014 = 0
option.0x10008 = 16
option.148 = 0
option.220 = 0
option.207 = 0
jack.0 = output
jack.0.option.23 = 0
jack.0.query.36 = 8
jack.0.query.0x10000 = 0
jack.0.query.0x10003 = 0
jack.0.query.0x1000b = 0
jack.0.query.0x1000e = 0x4b0b0000
jack.0.query.0x1000f = 5
jack.1 = input
jack.1.option.23 = 0
jack.1.query.36 = 8
jack.1.query.0x10000 = 0
jack.1.query.0x10003 = 0
jack.1.query.0x1000b = 0
jack.1.query.0x1000e = 0x4b0b0000
jack.1.query.0x1000f = 5
