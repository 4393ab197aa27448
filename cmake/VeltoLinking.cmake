# How every binary of the tree is linked (docs/architecture.md, "How the binaries are linked"):
# each folder is one static library, and each binary links the libraries it uses, once, so the
# control's process-wide state exists once in it. The programs and modules that hand only C (or
# nothing) across their edge carry the C++ runtime inside as well.

# Each function and datum in a section of its own, so that --gc-sections below can leave out what
# a binary links but never reaches: less code mapped at every start.
add_compile_options(-ffunction-sections -fdata-sections)

# The position-independent binaries' relative relocations packed (DT_RELR) where the linker and the
# C library know them: a table a fiftieth the size for the dynamic loader to read at every start.
include(CheckLinkerFlag)
if(NOT WIN32)
  check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" VELTO_LINKER_PACKS_RELATIVE_RELOCS)
endif()

# A shipped program or module (veltorw, qd5140-emu, veltousb, VELTORW.OCX): the C++ runtime linked
# in, so starting it maps no libstdc++.so; the sections nothing reaches left out; and a shared
# library it names but calls nothing of directly (libveltousb, whose functions velto_driver binds
# at their first call) not loaded at its start.
function(velto_link_self_contained target)
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--gc-sections)
  if(NOT WIN32)
    target_link_options(${target} PRIVATE -Wl,--as-needed)
  endif()
  if(VELTO_LINKER_PACKS_RELATIVE_RELOCS)
    target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
endfunction()
