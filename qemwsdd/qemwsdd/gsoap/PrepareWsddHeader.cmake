# Writes the WS-Discovery interface header that soapcpp2 compiles: the
# installed wsdd.h with one change. The installed header reads the Types
# element (a list of QNames) through gSOAP's QName converter, which rewrites
# every name into one of its own forms on receipt ("URI":name, a prefix of
# its namespace table, or "":name for an unprefixed one, so that the status
# entry "status_name__active" arrives as "\"\":status_name__active") and on
# sending takes only those forms. The library resolves the names itself
# (QNameListSerializer.cpp): a namespaced type is "{namespace}local" inside
# it and goes out with a prefix that the Types element declares, and
# unprefixed names pass as they are. So the Types type is declared extern
# here, and its serializer is ours.
#
# cmake -DIN=<installed wsdd.h> -DOUT=<build tree wsdd.h> -P PrepareWsddHeader.cmake
file(READ "${IN}" text)
set(from "typedef _QName wsdd__QNameListType;")
set(to "extern typedef char* wsdd__QNameListType;")
string(FIND "${text}" "${from}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${IN}: the Types declaration '${from}' was not found")
endif()
string(REPLACE "${from}" "${to}" text "${text}")
file(WRITE "${OUT}.tmp" "${text}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
