# Compiles through ccache when it is installed (Debian's ccache), so that a
# tree built again, or another tree with the same flags, reuses the objects.
# ccache hashes the preprocessed source, the compiler and its flags, so an
# object it gives back is the one the compiler would make: a build is as
# correct with an empty cache as with a full one. FMC_CCACHE=OFF turns it off;
# a launcher given on the command line is kept.
option(FMC_CCACHE "Compile through ccache when it is installed" ON)
if(FMC_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(FMC_CCACHE_PROGRAM ccache)
  if(FMC_CCACHE_PROGRAM)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${FMC_CCACHE_PROGRAM})
  endif()
endif()
