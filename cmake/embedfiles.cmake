# Writes OUTPUT, a C++ file defining a std::string_view for each of the
# viewer's text files:
#   cmake -DOUTPUT=out.cpp -DHEADER=plot/viewerassets.hpp -DVIEWERJS=viewer.js
#         -DVIEWERCSS=viewer.css -P embedfiles.cmake
# (each variable's name is the name defined, its value the file). A file
# becomes a raw string literal; one containing the literal's closing delimiter,
# "</script" or "</style" (the text is placed inside an HTML script or style
# element) is refused.
set(text "// Generated from the viewer's sources by cmake/embedfiles.cmake; edit those.\n")
string(APPEND text "#include \"${HEADER}\"\n\nnamespace ostrelin::plot {\n\n")
foreach(name VIEWERJS VIEWERCSS)
  set(file ${${name}})
  file(READ ${file} content)
  string(FIND "${content}" ")embedded\"" closing)
  string(TOLOWER "${content}" lower)
  string(FIND "${lower}" "</script" endtag)
  string(FIND "${lower}" "</style" endstyle)
  if(NOT closing EQUAL -1 OR NOT endtag EQUAL -1 OR NOT endstyle EQUAL -1)
    message(FATAL_ERROR "${file} contains \")embedded\\\"\", \"</script\" or \"</style\"")
  endif()
  string(APPEND text "extern const std::string_view ${name} = R\"embedded(${content})embedded\";\n")
endforeach()
string(APPEND text "\n}  // namespace ostrelin::plot\n")
file(WRITE ${OUTPUT}.tmp "${text}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
