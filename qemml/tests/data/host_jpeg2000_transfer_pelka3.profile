# Two Pelka3 JPEG 2000 boards (cards 0 and 1, memory window 0 of 16 MiB) and a video board of type 18
# (card 2) in real time for the JPEG 2000 transfer host program: 1080i at
# 25 frames a second. The JPEG 2000 boards need no clock of their own: they
# answer each job as it comes.
[raster 40]
size = 1920x1080
fps = 25
interlace = 2

[device QEMDriver0]
boardtype = 31
devicetype = 10
driverversion = 0x00060000
memory = 0x2000000
render = 1
windows = 1
windowsize = 0x1000000
rendercap.188 = 1
rendercap.28 = 1
clock = manual
rasters = 40
query.82 = 1
query.84 = 1
option.0x10008 = 2048
option.0x10007 = 4

[device QEMDriver1]
boardtype = 31
devicetype = 10
driverversion = 0x00060000
memory = 0x2000000
render = 1
windows = 1
windowsize = 0x1000000
rendercap.188 = 1
rendercap.28 = 1
clock = manual
rasters = 40
query.82 = 1
query.84 = 1
option.0x10008 = 2048
option.0x10007 = 4

[device QEMDriver2]
boardtype = 18
channels = 2
driverversion = 0x00060005
serial = 4715
memory = 0x20000000
rasters = 40
videomode = 0x40000028
clock = realtime
input = loopback
query.82 = 1
query.84 = 1
query.152 = 8
query.15 = 48000
query.0x1000c = 7
query.0x10014 = 0
option.0x10008 = 2048
option.0x10007 = 1
option.148 = 0
option.220 = 0
option.207 = 0
jack.0 = output
jack.0.option.23 = 0
jack.0.query.36 = 8
jack.0.query.0x10000 = 0
jack.0.query.0x10003 = 0
jack.0.query.0x1000b = 0
jack.0.query.0x1000e = 0
jack.0.query.0x1000f = 0
jack.1 = input
jack.1.option.23 = 0
jack.1.query.36 = 8
jack.1.query.0x10000 = 0
jack.1.query.0x10003 = 0
jack.1.query.0x1000b = 0
jack.1.query.0x1000e = 0x4b0b0000
jack.1.query.0x1000f = 5
