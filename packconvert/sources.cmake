# SPDX-License-Identifier: MIT
# The converter's sources apart from main.cpp, relative to this folder, room
# by room in the order a run passes through them: the converter's own library
# and the fuzz build both take them from here, so that a file added to one is
# in the other.
set(PACKCONVERT_CORE_SOURCES
  outcome.h
  counted.cpp counted.h
  filename.cpp filename.h
  run/driver.cpp run/driver.h
  run/commandline.cpp run/commandline.h
  run/texts.cpp run/texts.h
  run/warnings.cpp run/warnings.h
  run/usagehints.cpp run/usagehints.h
  inputs/smileinputs.cpp inputs/smileinputs.h
  inputs/inputfile.cpp inputs/inputfile.h
  inputs/smilepicture.cpp inputs/smilepicture.h
  inputs/decodedpicture.cpp inputs/decodedpicture.h
  inputs/pngpicture.cpp inputs/pngpicture.h
  inputs/builtinpicture.cpp inputs/builtinpicture.h
  inputs/pictureimage.cpp inputs/pictureimage.h
  inputs/jpegpicture.cpp inputs/jpegpicture.h
  inputs/gifpicture.cpp inputs/gifpicture.h
  inputs/webppicture.cpp inputs/webppicture.h
  inputs/tiffpicture.cpp inputs/tiffpicture.h
  inputs/smilelist.cpp inputs/smilelist.h
  inputs/ziparchive.cpp inputs/ziparchive.h
  pack/packwriter.cpp pack/packwriter.h
  pack/packname.cpp pack/packname.h
  pack/cellgrid.cpp pack/cellgrid.h
  pack/conversion.cpp pack/conversion.h
  pack/helperpool.cpp pack/helperpool.h
  pack/pngencoding.cpp pack/pngencoding.h
  pack/packdirectory.cpp pack/packdirectory.h
  pack/documentfile.cpp pack/documentfile.h
  pack/iconsetdocument.cpp pack/iconsetdocument.h
  process/outofmemory.cpp process/outofmemory.h
  process/standardstreams.cpp process/standardstreams.h
  process/waitingstreams.cpp process/waitingstreams.h
  process/unfinishedfiles.cpp process/unfinishedfiles.h)
