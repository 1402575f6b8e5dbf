# SPDX-License-Identifier: MIT
# The converter's sources apart from main.cpp, relative to this folder: the
# converter's own library and the fuzz build both take them from here, so
# that a file added to one is in the other.
set(PACKCONVERT_CORE_SOURCES
  cellgrid.cpp cellgrid.h
  commandline.cpp commandline.h
  counted.cpp counted.h
  conversion.cpp conversion.h
  driver.cpp driver.h
  iconsetdocument.cpp iconsetdocument.h
  inputfile.cpp inputfile.h
  outcome.h
  packdirectory.cpp packdirectory.h
  packname.cpp packname.h
  packwriter.cpp packwriter.h
  pngencoding.cpp pngencoding.h
  smileinputs.cpp smileinputs.h
  smilelist.cpp smilelist.h
  smilepicture.cpp smilepicture.h
  standarderrorsilenced.cpp standarderrorsilenced.h
  standardstreams.cpp standardstreams.h
  unfinishedfiles.cpp unfinishedfiles.h
  texts.cpp texts.h
  usagehints.cpp usagehints.h
  warnings.cpp warnings.h)
# The archive reader ends the run itself where libzip runs out of memory.
set(PACKCONVERT_ARCHIVE_SOURCES ziparchive.cpp ziparchive.h outofmemory.cpp outofmemory.h)
