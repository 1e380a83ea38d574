# cmake -DOUT=<file> -DFILES=<file;file...> -P LumoTestBatch.cmake
# Writes one translation unit holding the given test files, each one's code
# (everything after its leading block of preprocessor lines, comments and
# blank lines) inside a namespace of its own, so the helpers that files keep
# in anonymous namespaces or as static functions under the same name do not
# meet. #line directives keep file names and line numbers of diagnostics and
# of test failures those of the original file.
file(WRITE "${OUT}.tmp" "// Generated: a batch of test files compiled as one unit.\n")
foreach(f ${FILES})
  file(READ "${f}" content)
  string(REGEX MATCH "^([ \t]*([#/*][^\n]*)?\n)*" head "${content}")
  string(LENGTH "${head}" head_length)
  string(SUBSTRING "${content}" ${head_length} -1 body)
  string(REGEX REPLACE "[^\n]" "" newlines "${head}")
  string(LENGTH "${newlines}" head_lines)
  math(EXPR body_line "${head_lines} + 1")
  get_filename_component(stem "${f}" NAME_WE)
  string(MAKE_C_IDENTIFIER "${stem}" stem)
  file(APPEND "${OUT}.tmp" "#line 1 \"${f}\"\n${head}namespace lumo_test_file_${stem} {\n#line ${body_line} \"${f}\"\n${body}\n}  // namespace lumo_test_file_${stem}\n")
endforeach()
# Rewritten only when it changes, so that an unchanged batch is not compiled again.
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
