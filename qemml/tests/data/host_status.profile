# A Torquin video board with a tape machine and a Pelka board that is also
# the security device, for the host status program.
[raster 34]
size = 1920x1080
fps = 30
interlace = 2

[device QEMDriver0]
boardtype = 20
driverversion = 0x00060000
clock = manual
rasters = 34
query.82 = 1
query.84 = 1
option.0x10008 = 2048
option.0x10007 = 4

[device QEMDriver1]
boardtype = 21
driverversion = 0x00060000
serial = 4711
clock = manual
rasters = 34
videomode = 0x40000022
memory = 0x4000000
vtr = 1
query.82 = 1
query.84 = 1
query.15 = 48000
option.0x10008 = 2048
option.0x10007 = 1
option.207 = 0
option.148 = 0
option.220 = 0
jack.0 = output
jack.0.option.23 = 0
jack.0.query.36 = 8
jack.1 = input
jack.1.option.23 = 0
jack.1.query.36 = 8
