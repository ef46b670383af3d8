# Helpers shared by every folder of the build.
#
# zirp_add_dual_library(NAME SOURCES ... [LIBS ...])
#   Builds the same sources twice: NAME_seq without the thread run time and
#   NAME_par with OpenMP. Used for code that holds parallel loops.
#
# zirp_add_program(NAME [THREADED] SOURCES ... [LIBS ...] [SEQ_LIBS ...] [PAR_LIBS ...])
#   A program. THREADED programs are built twice from the same sources:
#   NAME without OpenMP (linked with SEQ_LIBS) and NAME_par with OpenMP
#   (linked with PAR_LIBS). Both link LIBS and the matching thread wrapper.

function(zirp_add_dual_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name}_seq STATIC ${A_SOURCES})
  target_link_libraries(${name}_seq PUBLIC ${A_LIBS} zirp_threads_seq)
  # The parallel loops' OpenMP pragmas are meant to be ignored here.
  target_compile_options(${name}_seq PRIVATE -Wno-unknown-pragmas)
  add_library(${name}_par STATIC ${A_SOURCES})
  target_link_libraries(${name}_par PUBLIC ${A_LIBS} zirp_threads_par OpenMP::OpenMP_CXX)
endfunction()

function(zirp_add_program name)
  cmake_parse_arguments(A "THREADED" "" "SOURCES;LIBS;SEQ_LIBS;PAR_LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} ${A_SEQ_LIBS} zirp_threads_seq)
  if(A_THREADED)
    add_executable(${name}_par ${A_SOURCES})
    target_link_libraries(${name}_par PRIVATE ${A_LIBS} ${A_PAR_LIBS} zirp_threads_par OpenMP::OpenMP_CXX)
  endif()
endfunction()
