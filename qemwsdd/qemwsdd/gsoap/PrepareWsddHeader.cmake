# Writes the WS-Discovery interface header that soapcpp2 compiles: the
# installed wsdd.h with one change. The installed header reads the Types
# element (a list of QNames) through gSOAP's QName converter, which rewrites
# every name into its own "URI":name form on receipt and so loses the text
# the servers sent (an unprefixed status entry "status_name__active" arrives as
# "\"\":status_name__active"). The library needs the list exactly as it was on
# the wire, so Types is read and written as plain text. The XML on the wire is
# the same either way.
#
# cmake -DIN=<installed wsdd.h> -DOUT=<build tree wsdd.h> -P PrepareWsddHeader.cmake
file(READ "${IN}" text)
set(from "typedef _QName wsdd__QNameListType;")
set(to "typedef char* wsdd__QNameListType;")
string(FIND "${text}" "${from}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${IN}: the Types declaration '${from}' was not found")
endif()
string(REPLACE "${from}" "${to}" text "${text}")
file(WRITE "${OUT}.tmp" "${text}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
