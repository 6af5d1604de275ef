# One video board of type 18 in real time for the overlay host program:
# 1080i at 29.97 frames a second; its output jack stores pictures in 12 bits
# (I/O storage mode 0x08000000: 12-bit 4:2:2), the layout of a board decode
# of JPEG 2000.
[raster 37]
size = 1920x1080
fps = 30
interlace = 2
dropframe = 1

[raster 45]
size = 1920x1080
fps = 25
interlace = 1

[device QEMDriver0]
boardtype = 18
channels = 2
driverversion = 0x00060005
serial = 4713
memory = 0x20000000
rasters = 37, 45
videomode = 0x40000025
clock = realtime
input = loopback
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
jack.0.query.0x1000e = 0x08000000
jack.0.query.0x1000f = 0
jack.1 = input
jack.1.option.23 = 0
jack.1.query.36 = 8
jack.1.query.0x10000 = 0
jack.1.query.0x10003 = 0
jack.1.query.0x1000b = 0
jack.1.query.0x1000e = 0x4b0b0000
jack.1.query.0x1000f = 5
