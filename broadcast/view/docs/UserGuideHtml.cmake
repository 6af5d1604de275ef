# Makes the user's guide page that the DOCUMENTATION button opens:
#   cmake -DCMARK=<cmark program or empty> -DINPUT=<guide.md> -DOUTPUT=<index.html> -P UserGuideHtml.cmake
# With cmark (CommonMark; raw HTML in the guide is left out) the Markdown
# becomes HTML; without it the page shows the Markdown text as it is, so that
# the button still opens a readable guide.
cmake_minimum_required(VERSION 3.25)

file(READ "${INPUT}" markdown)

function(escape_html text out)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The page's title: the guide's first heading, without its Markdown marks.
set(title "User's guide")
if(markdown MATCHES "(^|\n)#[ \t]+([^\n]+)")
  string(STRIP "${CMAKE_MATCH_2}" title)
  string(REGEX REPLACE "[`*_]" "" title "${title}")
endif()
escape_html("${title}" title)

if(CMARK)
  execute_process(COMMAND "${CMARK}" --to html "${INPUT}"
                  OUTPUT_VARIABLE body RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmark could not convert ${INPUT}: ${error}")
  endif()
else()
  message(WARNING "cmark is not installed (scripts/deps installs it): the user's guide is shown as plain text")
  escape_html("${markdown}" body)
  set(body "<pre>${body}</pre>\n")
endif()

file(WRITE "${OUTPUT}.part"
"<!DOCTYPE html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<title>${title}</title>
<style>
body { font-family: sans-serif; max-width: 50em; margin: 2em auto; padding: 0 1em; line-height: 1.45; }
code, pre { font-family: monospace; background: #f2f2f2; }
pre { padding: 0.6em; overflow-x: auto; }
table { border-collapse: collapse; }
th, td { border: 1px solid #bbb; padding: 0.2em 0.5em; }
</style>
</head>
<body>
${body}</body>
</html>
")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
