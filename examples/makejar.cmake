# SPDX-License-Identifier: MIT
# Packs the sample pack into a jar laid out as the client's is: its manifest,
# its code (one class file standing for all of it) and the smile files in
# images/. Run by the build:
#   cmake -DPICTURE=smiles.png -DLIST=smiles.txt -DSTAGE=dir -DJAR=kalvoq.jar -P makejar.cmake
foreach(variable PICTURE LIST STAGE JAR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "makejar.cmake: -D${variable}=... is missing")
  endif()
endforeach()

file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}/META-INF" "${STAGE}/images" "${STAGE}/kalvoq")
file(WRITE "${STAGE}/META-INF/MANIFEST.MF"
  "Manifest-Version: 1.0\r\nCreated-By: smileconvert sample\r\nMain-Class: kalvoq.Client\r\n\r\n")
# Not a class anyone can run: the class file's magic number and a line of
# text, enough to be taken for code by anything that looks, as a converter
# of the jar must pass it by. string(ASCII) cannot make a zero byte, so the
# version fields a real class file has next are left out.
string(ASCII 202 254 186 190 magic)
file(WRITE "${STAGE}/kalvoq/Client.class" "${magic}sample stand-in for the client's code\n")
file(COPY_FILE "${PICTURE}" "${STAGE}/images/smiles.png")
file(COPY_FILE "${LIST}" "${STAGE}/images/smiles.txt")

# The manifest comes first, as jar tools write it; the time stamps of the
# entries are those of the staged files.
file(REMOVE "${JAR}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${JAR}" --format=zip
                        META-INF/MANIFEST.MF kalvoq/Client.class images/smiles.png images/smiles.txt
                WORKING_DIRECTORY "${STAGE}" COMMAND_ERROR_IS_FATAL ANY)
