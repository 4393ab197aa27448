# The man pages veltorw(1) and qd5140-emu(1), made by help2man from each program's own --help and
# --version, and the bash and zsh completions of veltorw, made by `veltorw completion bash|zsh`.
# All are made at build time by running the programs, so not in a cross build; the man pages only
# when help2man is here (Debian package help2man).
#
# Sets VELTO_MAN_PAGES and VELTO_COMPLETION_BASH / VELTO_COMPLETION_ZSH (empty when not made) for
# the install rules.
set(VELTO_MAN_PAGES "")
set(VELTO_COMPLETION_BASH "")
set(VELTO_COMPLETION_ZSH "")
if(CMAKE_CROSSCOMPILING)
  return()
endif()

set(VELTO_GENERATED_DOCS ${PROJECT_BINARY_DIR}/generated/share)
set(velto_docs_outputs "")

if(TARGET veltorw)
  set(VELTO_COMPLETION_BASH ${VELTO_GENERATED_DOCS}/bash-completion/veltorw)
  set(VELTO_COMPLETION_ZSH ${VELTO_GENERATED_DOCS}/zsh/_veltorw)
  foreach(shell bash zsh)
    string(TOUPPER ${shell} upper)
    set(output ${VELTO_COMPLETION_${upper}})
    get_filename_component(output_dir ${output} DIRECTORY)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
      COMMAND $<TARGET_FILE:veltorw> completion ${shell} > ${output}
      DEPENDS veltorw
      COMMENT "Writing the ${shell} completion of veltorw"
      VERBATIM)
    list(APPEND velto_docs_outputs ${output})
  endforeach()
endif()

find_program(VELTO_HELP2MAN help2man)
if(NOT VELTO_HELP2MAN)
  message(STATUS "help2man not found (Debian package help2man): the man pages are not made")
else()
  # program | its one-line summary (the NAME line) | the extra sections (cmake/man/*.h2m)
  set(velto_man_programs
    "veltorw|drive the QD5140 adapter board and its target chip"
    "qd5140-emu|serve an emulated QD5140 adapter board over TCP or a pseudo-terminal")
  foreach(entry IN LISTS velto_man_programs)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 program)
    list(GET fields 1 summary)
    if(NOT TARGET ${program})
      continue()
    endif()
    set(output ${VELTO_GENERATED_DOCS}/man/man1/${program}.1)
    set(include_file ${PROJECT_SOURCE_DIR}/cmake/man/${program}.h2m)
    set(includes --include=${include_file})
    if(program STREQUAL "veltorw")
      # Each verb's synopsis, help and examples, from the verbs themselves.
      set(verbs_file ${PROJECT_BINARY_DIR}/generated/veltorw-verbs.h2m)
      add_custom_command(OUTPUT ${verbs_file}
        COMMAND $<TARGET_FILE:veltorw> --man-sections > ${verbs_file}
        DEPENDS veltorw
        COMMENT "Writing the verbs' sections of veltorw(1)"
        VERBATIM)
      list(APPEND includes --include=${verbs_file})
    else()
      set(verbs_file "")
    endif()
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${VELTO_GENERATED_DOCS}/man/man1
      COMMAND ${VELTO_HELP2MAN} --no-info --no-discard-stderr --name=${summary}
              ${includes} --output=${output} $<TARGET_FILE:${program}>
      DEPENDS ${program} ${include_file} ${verbs_file}
      COMMENT "Writing the man page ${program}(1)"
      VERBATIM)
    list(APPEND VELTO_MAN_PAGES ${output})
    list(APPEND velto_docs_outputs ${output})
  endforeach()
endif()

if(velto_docs_outputs)
  add_custom_target(velto_program_docs ALL DEPENDS ${velto_docs_outputs})
endif()

# veltorw(1) reads well: no warning from man, a NAME line lexgrog finds, its sections, and every
# verb's examples on lines of their own.
if(VELTO_BUILD_TESTS AND VELTO_HELP2MAN AND TARGET veltorw)
  add_test(NAME ManPageReadsWell
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/cli/man_page_check.sh
                   ${VELTO_GENERATED_DOCS}/man/man1/veltorw.1 $<TARGET_FILE:veltorw>)
endif()
